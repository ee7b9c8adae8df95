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

#endif  // MORLO_TESTS_CTI_LOADER_H
