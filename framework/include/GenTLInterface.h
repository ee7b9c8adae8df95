// The Interface module: its device list and device discovery.
// The operations below are what the service layer calls for the module's GenTL functions.
#ifndef MORLO_GENTL_INTERFACE_H
#define MORLO_GENTL_INTERFACE_H

#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "SmartPointers.h"

class GenTLLocalDevice;

class GenTLInterface : public GenTLModule {
 public:
  virtual GC_ERROR GetInterfaceInfo(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR GetNumDevices(uint32_t* count) = 0;
  virtual GC_ERROR GetDeviceID(uint32_t index, char* id, size_t* size) = 0;
  virtual GC_ERROR UpdateDeviceList(bool8_t* changed, uint64_t timeout_ms) = 0;
  virtual GC_ERROR GetDeviceInfo(const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                 size_t* size) = 0;
  virtual GC_ERROR GetDeviceToOpen(const char* id, DEVICE_ACCESS_FLAGS flags, SharedPointer<GenTLLocalDevice>& dev) = 0;
};

#endif  // MORLO_GENTL_INTERFACE_H
