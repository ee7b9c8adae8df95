// Loads a GenTL producer (.cti) the way a consumer does: dlopen by path, every GenTL function by
// name. One loader for morlo-capture, the tests and the benchmarks.
#ifndef MORLO_CONSUMER_CTI_LOADER_H
#define MORLO_CONSUMER_CTI_LOADER_H

#include <stdexcept>
#include <string>

#include "GenTLCInterface.h"

// Every exported function of the GenTL C interface, resolved by name.
struct CtiFunctions {
#define MORLO_CTI_MEMBER(name, params, args) P##name name = nullptr;
  MORLO_GENTL_FUNCTIONS(MORLO_CTI_MEMBER)
#undef MORLO_CTI_MEMBER
};

// A loaded producer file: loaded by the constructor, unloaded by the destructor. It neither
// initializes nor closes the producer (GCInitLib, GCCloseLib); that is the caller's.
class CtiLibrary {
 public:
  // Loads the file and resolves every GenTL function. Throws std::runtime_error, with nothing
  // left loaded, when the file does not load ("cannot load the producer <path>: <reason>") or
  // lacks a function ("<path> is not a GenTL producer: it does not export <name> and N other
  // GenTL function(s)").
  explicit CtiLibrary(const std::string& path);
  ~CtiLibrary();
  CtiLibrary(const CtiLibrary&) = delete;
  CtiLibrary& operator=(const CtiLibrary&) = delete;

  // Any symbol of the loaded file by name; nullptr when it has none of that name.
  void* Symbol(const char* name) const;

  CtiFunctions fn;

 private:
  void* handle_ = nullptr;
};

#ifdef MORLO_CTI_PATH
// The process-wide instance of the built producer. It stays loaded for the life of the process,
// as in most consumers: it is never destroyed, so nothing unloads the producer at exit while
// threads of it might still run.
inline CtiLibrary& Cti() {
  static CtiLibrary& library = *new CtiLibrary(MORLO_CTI_PATH);
  return library;
}
#endif

// The calling thread's last error text, through GCGetLastError.
std::string LastErrorText(const CtiFunctions& fn, GC_ERROR* code = nullptr);

// The GenApi description that a port's first URL points at, read with GCReadPort as a consumer
// reads it; empty when any of the calls fails (their code in `status`).
std::string ReadPortDescription(const CtiFunctions& fn, void* port, GC_ERROR* status = nullptr);

#endif  // MORLO_CONSUMER_CTI_LOADER_H
