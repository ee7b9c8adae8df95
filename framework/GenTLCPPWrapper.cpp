// The 57 exported GenTL functions: each loads the service once and forwards its arguments
// unchanged. Without a service every export answers GC_ERR_NOT_INITIALIZED, GCInitLib GC_ERR_ERROR,
// and no argument is touched.
#include <string_view>

#include "GenTLCInterface.h"
#include "GenTLCore.h"
#include "GenTLSrv.h"

namespace {
constexpr GC_ERROR NoServiceCode(std::string_view function) {
  return function == "GCInitLib" ? GC_ERR_ERROR : GC_ERR_NOT_INITIALIZED;
}
}  // namespace

extern "C" {
#define MORLO_GENTL_EXPORT(name, params, args)                  \
  GENTL_EXPORT GC_ERROR name params {                           \
    GenTLSrv* service = GetGenTLService();                      \
    if (service == nullptr) return NoServiceCode(#name);        \
    return service->name args;                                  \
  }
MORLO_GENTL_FUNCTIONS(MORLO_GENTL_EXPORT)
#undef MORLO_GENTL_EXPORT
}
