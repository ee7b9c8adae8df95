// The service interface behind the exported functions: one operation per GenTL function, named and
// typed like the export. The direct service resolves handles and calls the modules; the logged
// service wraps it and writes every call and result to the log.
#ifndef MORLO_GENTL_SRV_H
#define MORLO_GENTL_SRV_H

#include "GenTLCInterface.h"

class GenTLSrv {
 public:
  virtual ~GenTLSrv() = default;
#define MORLO_GENTL_SRV_OP(name, params, args) virtual GC_ERROR name params = 0;
  MORLO_GENTL_FUNCTIONS(MORLO_GENTL_SRV_OP)
#undef MORLO_GENTL_SRV_OP
};

#endif  // MORLO_GENTL_SRV_H
