// A GenTL producer as a consumer sees it: a .cti file found on the search path, loaded with
// dlopen, driven only through its exported C functions.
#ifndef MORLO_TOOLS_CAPTURE_GENTL_PRODUCER_H
#define MORLO_TOOLS_CAPTURE_GENTL_PRODUCER_H

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "GenTLCInterface.h"
#include "cti_loader.h"

namespace morlo_capture {

// A failed GenTL call: the message names the call, the code and the producer's own text.
class GenTLError : public std::runtime_error {
 public:
  GenTLError(const std::string& message, GC_ERROR code)
      : std::runtime_error(message), code_(code) {}
  GC_ERROR code() const { return code_; }

 private:
  GC_ERROR code_;
};

// "GC_ERR_TIMEOUT" and so on; "GC_ERR_<code>" for codes the standard does not name.
std::string ErrorName(GC_ERROR code);

// "ReadWrite", "OpenReadWrite", ... for DEVICE_INFO_ACCESS_STATUS values.
std::string AccessStatusName(int32_t status);

// Every file ending in ".cti" in the colon-separated folders of `search_path`, folder by folder
// in the order given, files sorted by name within a folder; missing folders are skipped.
std::vector<std::string> FindProducerFiles(const std::string& search_path);

class Producer {
 public:
  // Loads the file and resolves every GenTL function (CtiLibrary), then calls GCInitLib. Throws
  // std::runtime_error naming the file when it does not load or lacks a function, and
  // GenTLError when GCInitLib fails; the file is unloaded again in both cases.
  explicit Producer(const std::string& path);
  // GCCloseLib, then unloads the file.
  ~Producer();
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  const std::string& path() const { return path_; }
  const CtiFunctions& fn() const { return library_.fn; }

  // Throws GenTLError for a failing result: "<call> failed: <name> (<code>): <producer text>".
  void Check(GC_ERROR result, const char* call) const;

  // The text GCGetLastError gives for the calling thread when its code matches `code`, so that
  // a stale text of an earlier failure is never shown as the cause of this one.
  std::string LastErrorText(GC_ERROR code) const;

  // Info queries with the size protocol: `query(type, buffer, size)` is asked for the size
  // first, then for the value.
  using InfoQuery = std::function<GC_ERROR(INFO_DATATYPE*, void*, size_t*)>;
  std::string InfoString(const InfoQuery& query, const char* call) const;
  template <class T>
  T InfoValue(const InfoQuery& query, const char* call) const {
    T value{};
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof value;
    Check(query(&type, &value, &size), call);
    return value;
  }

  // A numeric answer of any integer type (the producer's INFO_DATATYPE says which), widened.
  uint64_t InfoNumber(const InfoQuery& query, const char* call) const;

  // The same for the ID functions that return a bare string (TLGetInterfaceID and so on).
  using StringQuery = std::function<GC_ERROR(char*, size_t*)>;
  std::string PlainString(const StringQuery& query, const char* call) const;

 private:
  std::string path_;
  CtiLibrary library_;
  bool initialized_ = false;
};

// Closes a GenTL handle when it goes out of scope (TLClose, IFClose, DevClose, DSClose).
class ScopedHandle {
 public:
  using Close = GC_ERROR (*)(void*);
  ScopedHandle() = default;
  ScopedHandle(void* handle, Close close) : handle_(handle), close_(close) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), close_(other.close_) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
      close_ = other.close_;
    }
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  void* get() const { return handle_; }
  // Gives up ownership without closing.
  void* Release() { return std::exchange(handle_, nullptr); }
  void Reset() {
    if (handle_ != nullptr && close_ != nullptr) close_(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_ = nullptr;
  Close close_ = nullptr;
};

// What `list` shows, and what the other commands search for a camera.
struct DeviceEntry {
  std::string id;
  std::string vendor;
  std::string model;
  std::string serial_number;
  std::string display_name;
  std::string version;
  int32_t access_status = 0;
};

struct InterfaceEntry {
  std::string id;
  std::string display_name;
  std::string tl_type;
  std::vector<DeviceEntry> devices;
  std::string error;  // set when the interface could not be opened or searched
};

struct SystemEntry {
  std::string path;
  std::string id;
  std::string vendor;
  std::string model;
  std::string version;
  std::string tl_type;
  std::string display_name;
  std::vector<InterfaceEntry> interfaces;
};

// The producer's system module, open for as long as this object lives.
class System {
 public:
  explicit System(Producer& producer);

  Producer& producer() const { return producer_; }
  TL_HANDLE handle() const { return tl_.get(); }

  // Updates the interface and device lists and describes everything found. A device whose
  // information cannot be read is still listed with what could be read.
  SystemEntry Discover(uint64_t timeout_ms);

  // Opens the interface with this ID (kept open until the system is released).
  IF_HANDLE OpenInterface(const std::string& id);

 private:
  Producer& producer_;
  ScopedHandle tl_;
  std::vector<std::pair<std::string, ScopedHandle>> interfaces_;
};

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_GENTL_PRODUCER_H
