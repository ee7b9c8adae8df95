// The logged service: put in front of the direct service when the logging switch variable exists
// at load; writes every GenTL call with its arguments before it runs and its result after.
//
// Both lines go to the channel "TLCall" at Info, so they appear only at log level 4 or more; below
// that, each operation costs two level tests around the forwarded call. Arguments, results and
// error records pass through unchanged. The service keeps no state and may be entered from any
// number of threads at once.
#ifndef MORLO_GENTL_SRV_LOGGED_H
#define MORLO_GENTL_SRV_LOGGED_H

#include "GenTLSrv.h"

class GenTLSrvLogged : public GenTLSrv {
 public:
  // `direct` is not owned and must outlive this service; the start-up code deletes both.
  explicit GenTLSrvLogged(GenTLSrv* direct) : direct_(direct) {}
  GenTLSrvLogged(const GenTLSrvLogged&) = delete;
  GenTLSrvLogged& operator=(const GenTLSrvLogged&) = delete;

#define MORLO_GENTL_SRV_LOGGED_OP(name, params, args) GC_ERROR name params override;
  MORLO_GENTL_FUNCTIONS(MORLO_GENTL_SRV_LOGGED_OP)
#undef MORLO_GENTL_SRV_LOGGED_OP

 private:
  GenTLSrv* const direct_;
};

// Creates the logged service over `direct` (not owned). Returns null when `direct` is null or the
// service cannot be allocated; the caller then keeps the direct service in front.
GenTLSrv* CreateLoggedService(GenTLSrv* direct);

#endif  // MORLO_GENTL_SRV_LOGGED_H
