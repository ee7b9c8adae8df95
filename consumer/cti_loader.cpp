/*
 * Loads a GenTL producer with dlopen and resolves each function in the MORLO_GENTL_FUNCTIONS list
 * into CtiFunctions, failing whole when any is missing. Two helpers work on the resolved
 * functions: one fetches the calling thread's last error text, the other reads the GenApi
 * description that a port's first URL points at, using the same calls a consumer makes.
 */
#include "cti_loader.h"

#include <dlfcn.h>

#include <vector>

CtiLibrary::CtiLibrary(const std::string& path) {
  // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here and
  // not on a later call; RTLD_LOCAL keeps the producer's symbols out of the global namespace.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error("cannot load the producer " + path + ": " +
                             (reason != nullptr ? reason : "unknown reason"));
  }
  // Every missing name is collected first, so three absent functions give "<first> and 2 other
  // GenTL function(s)".
  std::vector<std::string> missing;
#define MORLO_CTI_RESOLVE(name, params, args)                 \
  fn.name = reinterpret_cast<P##name>(dlsym(handle_, #name)); \
  if (fn.name == nullptr) missing.push_back(#name);
  MORLO_GENTL_FUNCTIONS(MORLO_CTI_RESOLVE)
#undef MORLO_CTI_RESOLVE
  if (!missing.empty()) {
    // The library is closed here because a destructor does not run for a constructor that throws.
    dlclose(handle_);
    handle_ = nullptr;
    std::string names = missing.front();
    if (missing.size() > 1)
      names += " and " + std::to_string(missing.size() - 1) + " other GenTL function(s)";
    throw std::runtime_error(path + " is not a GenTL producer: it does not export " + names);
  }
}

CtiLibrary::~CtiLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* CtiLibrary::Symbol(const char* name) const {
  return dlsym(handle_, name);
}

std::string LastErrorText(const CtiFunctions& fn, GC_ERROR* code) {
  GC_ERROR recorded = 0;
  char text[1024] = {};
  size_t size = sizeof text;
  // On failure the caller's code is left untouched.
  if (fn.GCGetLastError(&recorded, text, &size) != GC_ERR_SUCCESS) return "<GCGetLastError failed>";
  if (code != nullptr) *code = recorded;
  text[sizeof text - 1] = '\0';
  return text;
}

std::string ReadPortDescription(const CtiFunctions& fn, void* port, GC_ERROR* status) {
  INFO_DATATYPE type = 0;
  uint64_t address = 0;
  uint64_t length = 0;
  size_t size = sizeof address;
  GC_ERROR result =
      fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size);
  // Reset because the first query replaced it with the byte count it wrote.
  size = sizeof length;
  if (result == GC_ERR_SUCCESS)
    result = fn.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size);
  // Each step runs only when the one before it succeeded, and status receives the first failing
  // code.
  std::string text(result == GC_ERR_SUCCESS ? length : 0, '\0');
  size = text.size();
  if (result == GC_ERR_SUCCESS) result = fn.GCReadPort(port, address, text.data(), &size);
  if (status != nullptr) *status = result;
  if (result != GC_ERR_SUCCESS) return {};
  // Trimmed to the count GCReadPort reports, which can be smaller than the file size.
  text.resize(size);
  return text;
}
