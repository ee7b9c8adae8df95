// The direct service: reserves the object behind each handle from the library's pool and calls the
// module operation of the same name, returning its code unchanged.
#ifndef MORLO_GENTL_SRV_DIRECT_H
#define MORLO_GENTL_SRV_DIRECT_H

#include "GenTLLibrary.h"
#include "GenTLSrv.h"
#include "SmartPointers.h"

class GenTLSrvDirect : public GenTLSrv {
 public:
  explicit GenTLSrvDirect(const SharedPointer<GenTLLibrary>& library);
  // Uninitializes a library that is still initialized, as GCCloseLib would.
  ~GenTLSrvDirect() override;

#define MORLO_GENTL_SRV_OVERRIDE(name, params, args) GC_ERROR name params override;
  MORLO_GENTL_FUNCTIONS(MORLO_GENTL_SRV_OVERRIDE)
#undef MORLO_GENTL_SRV_OVERRIDE

  GenTLLibrary& Library() { return *library_; }

 private:
  SharedPointer<GenTLLibrary> library_;
};

#endif  // MORLO_GENTL_SRV_DIRECT_H
