// The System module: the root of the module tree, its interface list and discovery.
// The operations below are what the service layer calls for the module's GenTL functions.
#ifndef MORLO_GENTL_SYSTEM_H
#define MORLO_GENTL_SYSTEM_H

#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "SmartPointers.h"

class GenTLInterface;

class GenTLSystem : public GenTLModule {
 public:
  virtual GC_ERROR GetSystemInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR GetNumInterfaces(uint32_t* count) = 0;
  virtual GC_ERROR GetInterfaceID(uint32_t index, char* id, size_t* size) = 0;
  virtual GC_ERROR GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                    size_t* size) = 0;
  virtual GC_ERROR GetInterfaceToOpen(const char* id, SharedPointer<GenTLInterface>& itf) = 0;
  virtual GC_ERROR UpdateInterfaceList(bool8_t* changed, uint64_t timeout_ms) = 0;
};

#endif  // MORLO_GENTL_SYSTEM_H
