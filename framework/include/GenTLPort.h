// GenTLPort: the consumer-facing side of every port (the modules and the camera's remote device).
// It checks the arguments, holds the object's instance lock for every call, runs the stacked
// variants and serves the URL list with its info queries. The register access itself and the port
// information come from the subclass through DoReadPort, DoWritePort and DoGetPortInfo.
#ifndef MORLO_GENTL_PORT_H
#define MORLO_GENTL_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLHandle.h"

// One URL of a port: where the consumer finds the XML description of the port's register space.
struct URLInfo_ {
  std::string url;
  int32_t file_ver_major = 0;
  int32_t file_ver_minor = 0;
  int32_t file_ver_subminor = 0;
  int32_t sch_ver_major = 0;
  int32_t sch_ver_minor = 0;
  std::vector<unsigned char> sha1_hash;
  int32_t scheme = URL_SCHEME_LOCAL;
  uint64_t reg_address = 0;
  uint64_t reg_size = 0;
  std::string filename;
  bool file_ver_available = false;
  bool sch_ver_available = false;
  bool sha1_available = false;
};

// Every XML description of this producer is served from its port's own register space at this
// address, with this GenApi schema version.
constexpr uint64_t xml_port_address = 0xF0000000ULL;
constexpr int32_t sch_version_major = 1;
constexpr int32_t sch_version_minor = 1;

// Length of a SHA-1 digest in bytes.
constexpr size_t sha1_hash_size = 20;

URLInfo_ MakeURLInfo(const std::string& url, int32_t file_major, int32_t file_minor,
                     int32_t file_subminor, int32_t schema_major, int32_t schema_minor,
                     const std::vector<unsigned char>& sha1, int32_t scheme, uint64_t address,
                     uint64_t size, const std::string& filename, bool file_ver_available,
                     bool sch_ver_available, bool sha1_available);

// "local:<file name>;<address>;<length of the XML text>", numbers in lower-case hex without prefix.
std::string BuildLocalURL(const std::string& file_name, const std::string& xml_text,
                          uint64_t address);

class GenTLPort : public GenTLHandle {
 public:
  // Stores the URL list; called once, at post-construction. Every record must be complete: a
  // non-empty URL text; a 20-byte SHA-1 when the SHA-1 is marked available; for the local scheme a
  // file name and a non-zero size.
  void ConfigurePort(const std::vector<URLInfo_>& url_list);

  GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size);
  GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size);
  GC_ERROR GetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  GC_ERROR GetNumPortURLs(uint32_t* num_urls);
  GC_ERROR GetPortURLInfo(uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                          size_t* size);
  GC_ERROR GetPortURL(char* url, size_t* size);
  // Entries run one after the other under one hold of the lock; *num_entries ends as the number of
  // entries completed (0 on an argument error).
  GC_ERROR ReadPortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* num_entries);
  GC_ERROR WritePortStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* num_entries);

 protected:
  // Called with the instance lock held and with a non-null buffer. *size is the byte count; on
  // success it is left as the number of bytes transferred.
  virtual GC_ERROR DoReadPort(uint64_t address, void* buffer, size_t* size) = 0;
  virtual GC_ERROR DoWritePort(uint64_t address, const void* buffer, size_t* size) = 0;
  virtual GC_ERROR DoGetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                 size_t* size) const = 0;

 private:
  GC_ERROR ReportURLInfo(const URLInfo_& info, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                         size_t* size) const;

  std::vector<URLInfo_> urls_;
  bool configured_ = false;
};

#endif  // MORLO_GENTL_PORT_H
