// The 57 exported GenTL functions: each loads the service once and forwards its arguments
// unchanged. Without a service every export answers GC_ERR_NOT_INITIALIZED, GCInitLib GC_ERR_ERROR,
// and no argument is touched. Running out of memory ends a call with GC_ERR_OUT_OF_MEMORY.
#include <new>
#include <string_view>

#include "ErrorHandling.h"
#include "GenTLCInterface.h"
#include "GenTLCore.h"
#include "GenTLSrv.h"

namespace {
constexpr GC_ERROR NoServiceCode(std::string_view function) {
  return function == "GCInitLib" ? GC_ERR_ERROR : GC_ERR_NOT_INITIALIZED;
}

// Running out of memory below an export ends the call with a code: no exception may cross the C
// interface into the consumer. Recording the text may itself fail; the code is returned anyway.
GC_ERROR OutOfMemory() noexcept {
  try {
    SetTLErrorInfo(GC_ERR_OUT_OF_MEMORY, "The producer ran out of memory.");
  } catch (...) {
  }
  return GC_ERR_OUT_OF_MEMORY;
}
}  // namespace

extern "C" {
#define MORLO_GENTL_EXPORT(name, params, args)           \
  GENTL_EXPORT GC_ERROR name params {                    \
    GenTLSrv* service = GetGenTLService();               \
    if (service == nullptr) return NoServiceCode(#name); \
    try {                                                \
      return service->name args;                         \
    } catch (const std::bad_alloc&) {                    \
      return OutOfMemory();                              \
    }                                                    \
  }
MORLO_GENTL_FUNCTIONS(MORLO_GENTL_EXPORT)
#undef MORLO_GENTL_EXPORT
}
