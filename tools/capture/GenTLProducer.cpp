/*
 * Loads a GenTL producer and drives it through its exported C functions. It finds .cti files, ties
 * GCInitLib and GCCloseLib to the Producer's lifetime, and turns failing GC_ERROR results into
 * GenTLError with the producer's own text. Info values are read with the protocol that asks for
 * the size first and the value second. System opens the transport layer and Discover walks it: it
 * updates and counts the interfaces, opens each one through the cache in interfaces_, and then
 * updates and lists its devices. Descriptive fields are optional reads, while failures in
 * searching an interface are stored in that interface's entry.
 */
#include "GenTLProducer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "gentl_error_names.h"

namespace morlo_capture {

std::string ErrorName(GC_ERROR code) {
  const char* name = morlo_gc_error_name(code);
  // Falls back to the number when the name table gives null. For example, code -1234 gives
  // "GC_ERR_-1234".
  return name != nullptr ? name : "GC_ERR_" + std::to_string(code);
}

std::string AccessStatusName(int32_t status) {
  switch (status) {
    case DEVICE_ACCESS_STATUS_UNKNOWN:
      return "Unknown";
    case DEVICE_ACCESS_STATUS_READWRITE:
      return "ReadWrite";
    case DEVICE_ACCESS_STATUS_READONLY:
      return "ReadOnly";
    case DEVICE_ACCESS_STATUS_NOACCESS:
      return "NoAccess";
    case DEVICE_ACCESS_STATUS_BUSY:
      return "Busy";
    case DEVICE_ACCESS_STATUS_OPEN_READWRITE:
      return "OpenReadWrite";
    case DEVICE_ACCESS_STATUS_OPEN_READONLY:
      return "OpenReadOnly";
    // Any status outside the standard values is shown as "Custom".
    default:
      return "Custom";
  }
}

// Empty pieces from "::" or an edge colon are skipped. The error_code overloads mean a missing or
// unreadable folder ends its loop instead of throwing. A file path already found in an earlier
// folder is not added again. For example, "/a:/b:/a" lists the files of /a sorted, then those of
// /b, and the second /a adds nothing.
std::vector<std::string> FindProducerFiles(const std::string& search_path) {
  std::vector<std::string> found;
  std::stringstream folders(search_path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::error_code error;
    std::vector<std::string> here;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::filesystem::path& file = it->path();
      std::error_code type_error;
      // type_error keeps an entry whose type cannot be read from throwing; it then counts as not a
      // directory.
      if (file.extension() == ".cti" && !it->is_directory(type_error)) here.push_back(file);
    }
    std::sort(here.begin(), here.end());
    for (std::string& file : here)
      if (std::find(found.begin(), found.end(), file) == found.end())
        found.push_back(std::move(file));
  }
  return found;
}

// library_ is loaded in the member initializer, before GCInitLib. If the throw below happens,
// initialized_ stays false and the destructor does not run, so GCCloseLib is only ever called
// after a successful GCInitLib.
Producer::Producer(const std::string& path) : path_(path), library_(path) {
  const GC_ERROR result = fn().GCInitLib();
  if (result != GC_ERR_SUCCESS) {
    const std::string text = LastErrorText(result);
    throw GenTLError("GCInitLib failed for " + path + ": " + ErrorName(result) + " (" +
                         std::to_string(result) + ")" + (text.empty() ? "" : ": " + text),
                     result);
  }
  initialized_ = true;
}

Producer::~Producer() {
  if (initialized_) fn().GCCloseLib();
}

std::string Producer::LastErrorText(GC_ERROR code) const {
  GC_ERROR recorded = GC_ERR_SUCCESS;
  char text[1024] = {};
  size_t size = sizeof text;
  // Returns an empty text when GCGetLastError itself fails or records a different code.
  if (fn().GCGetLastError(&recorded, text, &size) != GC_ERR_SUCCESS || recorded != code) return "";
  // Forces a terminator in case the producer filled the whole buffer without one.
  text[sizeof text - 1] = '\0';
  return text;
}

void Producer::Check(GC_ERROR result, const char* call) const {
  if (result == GC_ERR_SUCCESS) return;
  const std::string text = LastErrorText(result);
  throw GenTLError(std::string(call) + " failed: " + ErrorName(result) + " (" +
                       std::to_string(result) + ")" +
                       (text.empty() ? " (the producer gave no text)" : ": " + text),
                   result);
}

// The first call, with a null buffer, learns the size, and the second fills a string of that size.
// A size of 0 skips the second call. The text is cut at the first NUL, since the size normally
// counts the terminator: a size of 6 for "Hello" ends as "Hello". Taking the smaller size keeps a
// larger size reported by the second call from growing the string.
std::string Producer::InfoString(const InfoQuery& query, const char* call) const {
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = 0;
  Check(query(&type, nullptr, &size), call);
  std::string text(size, '\0');
  if (size == 0) return text;
  Check(query(&type, text.data(), &size), call);
  text.resize(std::min(size, text.size()));
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// Eight bytes hold the widest integer type listed, and memcpy reads the value without alignment
// concerns. Signed types are sign-extended before the cast, so an INT16 of -1 becomes
// 0xFFFFFFFFFFFFFFFF. String, float and unknown types throw with GC_ERR_ERROR.
uint64_t Producer::InfoNumber(const InfoQuery& query, const char* call) const {
  unsigned char bytes[8] = {};
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = sizeof bytes;
  Check(query(&type, bytes, &size), call);
  auto load = [&](auto zero) {
    decltype(zero) value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
  };
  switch (type) {
    case INFO_DATATYPE_BOOL8:
      return bytes[0] != 0 ? 1 : 0;
    case INFO_DATATYPE_INT16:
      return static_cast<uint64_t>(load(int16_t{}));
    case INFO_DATATYPE_UINT16:
      return load(uint16_t{});
    case INFO_DATATYPE_INT32:
      return static_cast<uint64_t>(load(int32_t{}));
    case INFO_DATATYPE_UINT32:
      return load(uint32_t{});
    case INFO_DATATYPE_INT64:
    case INFO_DATATYPE_PTRDIFF:
      return static_cast<uint64_t>(load(int64_t{}));
    case INFO_DATATYPE_UINT64:
    case INFO_DATATYPE_SIZET:
    case INFO_DATATYPE_PTR:
      return load(uint64_t{});
    default:
      throw GenTLError(std::string(call) + " answered with INFO_DATATYPE " + std::to_string(type) +
                           " where a number was expected",
                       GC_ERR_ERROR);
  }
}

std::string Producer::PlainString(const StringQuery& query, const char* call) const {
  size_t size = 0;
  Check(query(nullptr, &size), call);
  std::string text(size, '\0');
  if (size == 0) return text;
  Check(query(text.data(), &size), call);
  text.resize(std::min(size, text.size()));
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// The ScopedHandle is made only after TLOpen succeeds; on failure Check throws and nothing is left
// to close.
System::System(Producer& producer) : producer_(producer) {
  TL_HANDLE tl = nullptr;
  producer_.Check(producer_.fn().TLOpen(&tl), "TLOpen");
  tl_ = ScopedHandle(tl, producer_.fn().TLClose);
}

namespace {

// Runs `read` and keeps its answer, or leaves `out` as it was when the producer refuses it.
template <class Read, class T>
void TryRead(Read&& read, T& out) {
  // Only GenTLError is swallowed, and other exceptions still propagate. out keeps its prior value:
  // an empty string, or 0 for access_status.
  try {
    out = read();
  } catch (const GenTLError&) {
  }
}

}  // namespace

// Failures in TLUpdateInterfaceList, TLGetNumInterfaces or TLGetInterfaceID propagate and end the
// whole discovery. The changed flags are not used.
SystemEntry System::Discover(uint64_t timeout_ms) {
  const CtiFunctions& fn = producer_.fn();
  TL_HANDLE tl = handle();
  SystemEntry system;
  system.path = producer_.path();
  auto tl_string = [&](TL_INFO_CMD cmd) {
    return producer_.InfoString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
          return fn.TLGetInfo(tl, cmd, type, buffer, size);
        },
        "TLGetInfo");
  };
  TryRead([&] { return tl_string(TL_INFO_ID); }, system.id);
  TryRead([&] { return tl_string(TL_INFO_VENDOR); }, system.vendor);
  TryRead([&] { return tl_string(TL_INFO_MODEL); }, system.model);
  TryRead([&] { return tl_string(TL_INFO_VERSION); }, system.version);
  TryRead([&] { return tl_string(TL_INFO_TLTYPE); }, system.tl_type);
  TryRead([&] { return tl_string(TL_INFO_DISPLAYNAME); }, system.display_name);

  bool8_t changed = false;
  producer_.Check(fn.TLUpdateInterfaceList(tl, &changed, timeout_ms), "TLUpdateInterfaceList");
  uint32_t count = 0;
  producer_.Check(fn.TLGetNumInterfaces(tl, &count), "TLGetNumInterfaces");
  for (uint32_t index = 0; index < count; ++index) {
    InterfaceEntry itf;
    itf.id = producer_.PlainString(
        [&](char* buffer, size_t* size) { return fn.TLGetInterfaceID(tl, index, buffer, size); },
        "TLGetInterfaceID");
    auto if_string = [&](INTERFACE_INFO_CMD cmd) {
      return producer_.InfoString(
          [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return fn.TLGetInterfaceInfo(tl, itf.id.c_str(), cmd, type, buffer, size);
          },
          "TLGetInterfaceInfo");
    };
    TryRead([&] { return if_string(INTERFACE_INFO_DISPLAYNAME); }, itf.display_name);
    TryRead([&] { return if_string(INTERFACE_INFO_TLTYPE); }, itf.tl_type);
    // A failure while opening or searching an interface is stored in itf.error, and the interface
    // is still listed. Devices pushed before the failure stay in itf.devices.
    try {
      IF_HANDLE iface = OpenInterface(itf.id);
      producer_.Check(fn.IFUpdateDeviceList(iface, &changed, timeout_ms), "IFUpdateDeviceList");
      uint32_t devices = 0;
      producer_.Check(fn.IFGetNumDevices(iface, &devices), "IFGetNumDevices");
      for (uint32_t d = 0; d < devices; ++d) {
        DeviceEntry device;
        device.id = producer_.PlainString(
            [&](char* buffer, size_t* size) { return fn.IFGetDeviceID(iface, d, buffer, size); },
            "IFGetDeviceID");
        auto dev_string = [&](DEVICE_INFO_CMD cmd) {
          return producer_.InfoString(
              [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                // device.id stays alive and unmoved until the push_back below, so the c_str
                // pointer is valid for every query made through dev_string.
                return fn.IFGetDeviceInfo(iface, device.id.c_str(), cmd, type, buffer, size);
              },
              "IFGetDeviceInfo");
        };
        TryRead([&] { return dev_string(DEVICE_INFO_VENDOR); }, device.vendor);
        TryRead([&] { return dev_string(DEVICE_INFO_MODEL); }, device.model);
        TryRead([&] { return dev_string(DEVICE_INFO_SERIAL_NUMBER); }, device.serial_number);
        TryRead([&] { return dev_string(DEVICE_INFO_DISPLAYNAME); }, device.display_name);
        TryRead([&] { return dev_string(DEVICE_INFO_VERSION); }, device.version);
        TryRead(
            [&] {
              // The producer is given a four-byte buffer, and the INFO_DATATYPE it reports is not
              // checked.
              return producer_.InfoValue<int32_t>(
                  [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                    return fn.IFGetDeviceInfo(iface, device.id.c_str(), DEVICE_INFO_ACCESS_STATUS,
                                              type, buffer, size);
                  },
                  "IFGetDeviceInfo");
            },
            device.access_status);
        itf.devices.push_back(std::move(device));
      }
    } catch (const GenTLError& error) {
      itf.error = error.what();
    }
    system.interfaces.push_back(std::move(itf));
  }
  return system;
}

// Looks through the open interfaces by ID, so asking twice for one ID gives the same handle
// instead of opening it again.
IF_HANDLE System::OpenInterface(const std::string& id) {
  for (const auto& [open_id, handle] : interfaces_)
    if (open_id == id) return handle.get();
  IF_HANDLE iface = nullptr;
  producer_.Check(producer_.fn().TLOpenInterface(handle(), id.c_str(), &iface), "TLOpenInterface");
  // interfaces_ is declared after tl_, so on destruction every IFClose runs before TLClose.
  interfaces_.emplace_back(id, ScopedHandle(iface, producer_.fn().IFClose));
  return iface;
}

}  // namespace morlo_capture
