// Loads the built producer the way a consumer does: dlopen by path, every GenTL function by name.
#ifndef MORLO_TESTS_CTI_LOADER_H
#define MORLO_TESTS_CTI_LOADER_H

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "GenTLCInterface.h"

struct CtiFunctions {
#define MORLO_CTI_MEMBER(name, params, args) P##name name = nullptr;
  MORLO_GENTL_FUNCTIONS(MORLO_CTI_MEMBER)
#undef MORLO_CTI_MEMBER
};

class CtiLibrary {
 public:
  explicit CtiLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
#define MORLO_CTI_RESOLVE(name, params, args)                 \
  fn.name = reinterpret_cast<P##name>(dlsym(handle_, #name)); \
  if (fn.name == nullptr) throw std::runtime_error("missing export: " #name);
    MORLO_GENTL_FUNCTIONS(MORLO_CTI_RESOLVE)
#undef MORLO_CTI_RESOLVE
  }
  // The producer stays loaded for the life of the process, as in most consumers.
  CtiLibrary(const CtiLibrary&) = delete;
  CtiLibrary& operator=(const CtiLibrary&) = delete;

  void* Symbol(const char* name) const {
    return dlsym(handle_, name);
  }

  CtiFunctions fn;

 private:
  void* handle_ = nullptr;
};

// The process-wide instance of the built producer.
inline CtiLibrary& Cti() {
  static CtiLibrary library(MORLO_CTI_PATH);
  return library;
}

// The calling thread's last error text, through GCGetLastError.
inline std::string LastErrorText(const CtiFunctions& fn, GC_ERROR* code = nullptr) {
  GC_ERROR recorded = 0;
  char text[1024] = {};
  size_t size = sizeof text;
  if (fn.GCGetLastError(&recorded, text, &size) != GC_ERR_SUCCESS) return "<GCGetLastError failed>";
  if (code != nullptr) *code = recorded;
  return text;
}

// The GenApi description that a port's first URL points at, read with GCReadPort as a consumer
// reads it; empty when any of the calls fails (their code in `status`).
inline std::string ReadPortDescription(const CtiFunctions& fn, void* port,
                                       GC_ERROR* status = nullptr) {
  INFO_DATATYPE type = 0;
  uint64_t address = 0;
  uint64_t length = 0;
  size_t size = sizeof address;
  GC_ERROR result =
      fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size);
  size = sizeof length;
  if (result == GC_ERR_SUCCESS)
    result = fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size);
  std::string text(result == GC_ERR_SUCCESS ? length : 0, '\0');
  size = text.size();
  if (result == GC_ERR_SUCCESS) result = fn.GCReadPort(port, address, text.data(), &size);
  if (status != nullptr) *status = result;
  if (result != GC_ERR_SUCCESS) return {};
  text.resize(size);
  return text;
}

#endif  // MORLO_TESTS_CTI_LOADER_H
