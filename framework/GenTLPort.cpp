/*
 * Implements the common GenTL port entry points on top of the module-specific DoReadPort,
 * DoWritePort and DoGetPortInfo hooks. Each public entry point holds the handle's ScopeLock for
 * the whole call, checks its pointer arguments and only then calls the hook. ConfigurePort records
 * the URL descriptions once. GetNumPortURLs, GetPortURLInfo and GetPortURL then answer from that
 * list, and until it runs the first two report GC_ERR_NOT_IMPLEMENTED. The stacked read and write
 * calls run each entry through the same hooks, stop at the first failure and report how many
 * entries completed.
 */
#include "GenTLPort.h"

#include <cstring>
#include <sstream>

#include "ErrorHandling.h"
#include "InfoCommandHandling.h"
#include "MorloAssert.h"

// Copies every argument into the matching field. The three availability flags decide which version
// and hash queries ReportURLInfo answers and which it refuses with GC_ERR_NOT_AVAILABLE.
URLInfo_ MakeURLInfo(const std::string& url, int32_t file_major, int32_t file_minor,
                     int32_t file_subminor, int32_t schema_major, int32_t schema_minor,
                     const std::vector<unsigned char>& sha1, int32_t scheme, uint64_t address,
                     uint64_t size, const std::string& filename, bool file_ver_available,
                     bool sch_ver_available, bool sha1_available) {
  URLInfo_ info;
  info.url = url;
  info.file_ver_major = file_major;
  info.file_ver_minor = file_minor;
  info.file_ver_subminor = file_subminor;
  info.sch_ver_major = schema_major;
  info.sch_ver_minor = schema_minor;
  info.sha1_hash = sha1;
  info.scheme = scheme;
  info.reg_address = address;
  info.reg_size = size;
  info.filename = filename;
  info.file_ver_available = file_ver_available;
  info.sch_ver_available = sch_ver_available;
  info.sha1_available = sha1_available;
  return info;
}

// std::hex stays set on the stream, so both the address and the text size come out in lower-case
// hex. For example, "dev.xml" at address 4096 with 300 bytes of text gives
// "local:dev.xml;1000;12c".
std::string BuildLocalURL(const std::string& file_name, const std::string& xml_text,
                          uint64_t address) {
  std::ostringstream url;
  url << "local:" << file_name << ';' << std::hex << std::nouppercase << address << ';'
      << static_cast<uint64_t>(xml_text.size());
  return url.str();
}

namespace {

// Sets the entry count of a stacked request to 0 when the request ends, unless disarmed.
class StackedCountGuard {
 public:
  // A null pointer makes the guard inert. That is the case when the caller passed no count at all.
  explicit StackedCountGuard(size_t* count) : count_(count) {}
  ~StackedCountGuard() {
    if (count_ != nullptr) *count_ = 0;
  }
  StackedCountGuard(const StackedCountGuard&) = delete;
  StackedCountGuard& operator=(const StackedCountGuard&) = delete;
  // Called on every return made after the argument check, so the count already written on those
  // paths is kept.
  void Disarm() { count_ = nullptr; }

 private:
  size_t* count_;
};

// Runs the entries of a stacked request one after the other. *num_entries ends as the number of
// entries completed; an argument error leaves it 0.
template <class Transfer>
GC_ERROR RunStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* num_entries,
                    const std::string& name, Transfer&& transfer) {
  // Built before the argument check so that a null entries array with a valid count pointer still
  // ends with the count zeroed.
  StackedCountGuard guard(num_entries);
  if (entries == nullptr || num_entries == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                     name + ": invalid pointer to register entries or their size");
  // The count is read once. Later writes to *num_entries only report progress and do not bound the
  // loop.
  const size_t count = *num_entries;
  for (size_t i = 0; i < count; ++i) {
    PORT_REGISTER_STACK_ENTRY& entry = entries[i];
    // The transfer works on a local copy of the size, and Size is written back only after the
    // entry succeeds. A failure at entry 2 of 5 leaves *num_entries at 2 and entry 2's Size
    // untouched, while entries 0 and 1 carry their updated sizes.
    size_t entry_size = entry.Size;
    // A single request with a null buffer is refused before the register space is consulted; an
    // entry of a stacked request is refused the same way instead of being handed on.
    const GC_ERROR status = entry.pBuffer == nullptr
                                ? RetErrMsg(GC_ERR_INVALID_PARAMETER,
                                            name + ": invalid buffer pointer in a register entry")
                                : transfer(entry, &entry_size);
    if (status != GC_ERR_SUCCESS) {
      *num_entries = i;
      guard.Disarm();
      return status;
    }
    entry.Size = entry_size;
  }
  guard.Disarm();
  return RetOK();
}

}  // namespace

// May run only once on an unconfigured port. Every URL must be non-empty, carry a full-length
// SHA-1 when one is flagged, and, for the local scheme, name a file with a non-zero register size.
void GenTLPort::ConfigurePort(const std::vector<URLInfo_>& url_list) {
  ScopeLock<GenTLHandle> lock(*this);
  MORLO_ASSERT_MSG(!configured_ && urls_.empty(), "!configured && urls.empty ()");
  for (const URLInfo_& info : url_list) {
    MORLO_ASSERT_MSG(!info.url.empty(), "!url.empty ()");
    MORLO_ASSERT_MSG(!info.sha1_available || info.sha1_hash.size() == sha1_hash_size,
                     "sha1_hash.size () == 20");
    MORLO_ASSERT_MSG(
        info.scheme != URL_SCHEME_LOCAL || (info.reg_size != 0 && !info.filename.empty()),
        "local URL with file name and size");
  }
  urls_ = url_list;
  configured_ = true;
}

// A zero size is refused here, before the hook is called. Any failure from the hook sets *size to
// 0, so the caller never sees a partial count.
GC_ERROR GenTLPort::ReadPort(uint64_t address, void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  if (buffer == nullptr || size == nullptr || *size == 0)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "ReadPort: invalid buffer/size pointer");
  const GC_ERROR status = DoReadPort(address, buffer, size);
  if (status != GC_ERR_SUCCESS) *size = 0;
  return status;
}

GC_ERROR GenTLPort::WritePort(uint64_t address, const void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  if (buffer == nullptr || size == nullptr || *size == 0)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "WritePort: invalid buffer/size pointer");
  const GC_ERROR status = DoWritePort(address, buffer, size);
  if (status != GC_ERR_SUCCESS) *size = 0;
  return status;
}

// No arguments are checked here; command handling and validation are left entirely to
// DoGetPortInfo.
GC_ERROR GenTLPort::GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  return DoGetPortInfo(cmd, type, buffer, size);
}

GC_ERROR GenTLPort::GetNumPortURLs(uint32_t* num_urls) {
  ScopeLock<GenTLHandle> lock(*this);
  // The configured check comes first, so a module without URLs reports GC_ERR_NOT_IMPLEMENTED even
  // when num_urls is null.
  if (!configured_)
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "GetNumPortURLs: this module does not implement a port");
  if (num_urls == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetNumPortURLs: invalid num_urls pointer");
  *num_urls = static_cast<uint32_t>(urls_.size());
  return RetOK();
}

GC_ERROR GenTLPort::GetPortURLInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type,
                                   void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  if (!configured_)
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "GetPortURLInfo: this module does not implement a port");
  if (index >= urls_.size())
    return RetErrMsg(GC_ERR_INVALID_INDEX,
                     "GetPortURLInfo: invalid URL index, not that many URLs available");
  return ReportURLInfo(urls_[index], cmd, type, buffer, size);
}

GC_ERROR GenTLPort::ReportURLInfo(const URLInfo_& info, URL_INFO_CMD cmd, INFO_DATATYPE* type,
                                  void* buffer, size_t* size) const {
  // The first pass only refuses data that this URL lacks. Commands not listed here, including
  // unknown ones, fall through to the second switch, which reports the value or rejects the
  // command.
  switch (cmd) {
    case URL_INFO_SCHEMA_VER_MAJOR:
    case URL_INFO_SCHEMA_VER_MINOR:
      if (!info.sch_ver_available)
        return RetErrMsg(GC_ERR_NOT_AVAILABLE, "GetPortURLInfo: schema version not available");
      break;
    case URL_INFO_FILE_VER_MAJOR:
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR:
      if (!info.file_ver_available)
        return RetErrMsg(GC_ERR_NOT_AVAILABLE, "GetPortURLInfo: XML version not available");
      break;
    case URL_INFO_FILE_SHA1_HASH:
      if (!info.sha1_available)
        return RetErrMsg(GC_ERR_NOT_AVAILABLE, "GetPortURLInfo: SHA1 hash not available");
      break;
    case URL_INFO_FILE_REGISTER_ADDRESS:
    case URL_INFO_FILE_SIZE:
      // The register address and size describe a file held in the port's own registers, so they
      // exist only for local URLs.
      if (info.scheme != URL_SCHEME_LOCAL)
        return RetErrMsg(
            GC_ERR_NOT_AVAILABLE,
            "GetPortURLInfo: XML file register address/size  available only for local URL scheme");
      break;
    case URL_INFO_FILENAME:
      if (info.scheme != URL_SCHEME_LOCAL && info.scheme != URL_SCHEME_FILE)
        return RetErrMsg(
            GC_ERR_NOT_AVAILABLE,
            "GetPortURLInfo: XML file name available only for local and file URL schemes");
      break;
    default:
      break;
  }

  switch (cmd) {
    case URL_INFO_URL:
      return ReportStringInfo(type, buffer, size, info.url);
    case URL_INFO_SCHEMA_VER_MAJOR:
      return ReportInt32Info(type, buffer, size, info.sch_ver_major);
    case URL_INFO_SCHEMA_VER_MINOR:
      return ReportInt32Info(type, buffer, size, info.sch_ver_minor);
    case URL_INFO_FILE_VER_MAJOR:
      return ReportInt32Info(type, buffer, size, info.file_ver_major);
    case URL_INFO_FILE_VER_MINOR:
      return ReportInt32Info(type, buffer, size, info.file_ver_minor);
    case URL_INFO_FILE_VER_SUBMINOR:
      return ReportInt32Info(type, buffer, size, info.file_ver_subminor);
    case URL_INFO_FILE_SHA1_HASH:
      return ReportBufferInfo(type, buffer, size, info.sha1_hash.data(), info.sha1_hash.size());
    case URL_INFO_FILE_REGISTER_ADDRESS:
      return ReportUint64Info(type, buffer, size, info.reg_address);
    case URL_INFO_FILE_SIZE:
      return ReportUint64Info(type, buffer, size, info.reg_size);
    case URL_INFO_SCHEME:
      return ReportInt32Info(type, buffer, size, info.scheme);
    case URL_INFO_FILENAME:
      return ReportStringInfo(type, buffer, size, info.filename);
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetPortURLInfo: unknown URL info command requested");
  }
}

// Reports all URLs as one block of NUL-terminated strings followed by an extra NUL. A single URL
// "u" with schema 1.2 gives "u?SchemaVersion=1.2.0\0\0", which is 24 bytes.
GC_ERROR GenTLPort::GetPortURL(char* url, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  if (size == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetPortURL: invalid buffer size pointer");
  if (urls_.empty())
    return RetErrMsg(GC_ERR_NO_DATA, "GetPortURL: no URL's available for this port");

  std::string text;
  for (const URLInfo_& info : urls_) {
    text += info.url;
    text += "?SchemaVersion=";
    text += std::to_string(info.sch_ver_major);
    text += '.';
    text += std::to_string(info.sch_ver_minor);
    text += ".0";
    text += '\0';
  }
  text += '\0';

  // A null url makes this a size query: only *size is set. A buffer that is too small leaves *size
  // unchanged and returns GC_ERR_BUFFER_TOO_SMALL.
  if (url != nullptr) {
    if (*size < text.size())
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "GetPortURL: the buffer is not sufficient for the URL string.");
    std::memcpy(url, text.data(), text.size());
  }
  *size = text.size();
  return RetOK();
}

GC_ERROR GenTLPort::ReadPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* num_entries) {
  ScopeLock<GenTLHandle> lock(*this);
  // The lock is held across the whole stack, and each entry goes straight to DoReadPort. A
  // zero-size entry is therefore judged by the hook rather than by ReadPort's own zero check.
  return RunStacked(entries, num_entries, "ReadPortStacked",
                    [this](PORT_REGISTER_STACK_ENTRY& entry, size_t* size) {
                      return DoReadPort(entry.Address, entry.pBuffer, size);
                    });
}

GC_ERROR GenTLPort::WritePortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* num_entries) {
  ScopeLock<GenTLHandle> lock(*this);
  // Same flow as the stacked read. Entries written before a failure stay written, and *num_entries
  // tells how many there were.
  return RunStacked(entries, num_entries, "WritePortStacked",
                    [this](PORT_REGISTER_STACK_ENTRY& entry, size_t* size) {
                      return DoWritePort(entry.Address, entry.pBuffer, size);
                    });
}
