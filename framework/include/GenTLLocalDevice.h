// The local Device module: device info, its remote port and its data streams.
// The operations below are what the service layer calls for the module's GenTL functions.
#ifndef MORLO_GENTL_LOCAL_DEVICE_H
#define MORLO_GENTL_LOCAL_DEVICE_H

#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "SmartPointers.h"

class GenTLRemoteDevice;
class GenTLDataStream;

class GenTLLocalDevice : public GenTLModule {
 public:
  virtual GC_ERROR GetDeviceInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR GetRemoteToOpen(SharedPointer<GenTLRemoteDevice>& remote) = 0;
  virtual GC_ERROR GetNumDataStreams(uint32_t* count) = 0;
  virtual GC_ERROR GetDataStreamID(uint32_t index, char* id, size_t* size) = 0;
  virtual GC_ERROR GetStreamToOpen(const char* id, SharedPointer<GenTLDataStream>& stream) = 0;
};

#endif  // MORLO_GENTL_LOCAL_DEVICE_H
