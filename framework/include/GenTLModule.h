// GenTLModule: the base of the System, Interface, Device, DataStream and Buffer modules, a
// register-map port and an event source guarded by the one instance lock of the handle object.
#ifndef MORLO_GENTL_MODULE_H
#define MORLO_GENTL_MODULE_H

#include "GenTLEventSrc.h"
#include "GenTLRegMapPort.h"

class GenTLModule : public GenTLRegMapPort, public GenTLEventSrc {
 public:
  SimpleLock& GetInstLock() override { return InstanceLock(); }
};

#endif  // MORLO_GENTL_MODULE_H
