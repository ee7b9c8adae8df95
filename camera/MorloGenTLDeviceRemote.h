// The camera's remote device port: forwards every access to the device's shared camera state.
#ifndef MORLO_GENTL_MORLO_DEVICE_REMOTE_H
#define MORLO_GENTL_MORLO_DEVICE_REMOTE_H

#include <string>
#include <vector>

#include "GenTLDeviceTag.h"
#include "GenTLRemoteDevice.h"
#include "MorloGenTLDeviceState.h"

namespace MorloGenTL {

class MorloDeviceRemote : public GenTLRemoteDevice {
 public:
  // Throws GCStandardException "SharedState is null pointer." for an empty state.
  MorloDeviceRemote(const SharedPointer<DeviceTag>& tag,
                    const SharedPointer<MorloDeviceState>& state);

 protected:
  // Each hook runs in the camera layer's guard (channel "MorloDeviceRemote"): a GCException of the
  // state returns its code, any other failure GC_ERR_ERROR; the text goes to the log only.
  bool IsLittleEndianPort() const override;
  bool IsWritablePort() const override;
  std::vector<URLInfo_> GetManifestTable() override;
  GC_ERROR ReadMemory(uint64_t address, void* buffer, size_t& size) override;
  GC_ERROR WriteMemory(uint64_t address, const void* buffer, size_t& size) override;

 private:
  SharedPointer<MorloDeviceState> state_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DEVICE_REMOTE_H
