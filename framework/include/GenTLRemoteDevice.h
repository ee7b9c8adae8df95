// The remote device port: the port of the device itself, reached through DevGetPort. It carries no
// register map of its own; a subclass supplies the URL list and serves every memory access.
#ifndef MORLO_GENTL_REMOTE_DEVICE_H
#define MORLO_GENTL_REMOTE_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLDeviceTag.h"
#include "GenTLPort.h"
#include "SmartPointers.h"

class GenTLRemoteDevice : public GenTLPort {
 public:
  // The port ID is the device ID of the tag (the same text as the local device's ID). An empty tag
  // leaves the port dead.
  explicit GenTLRemoteDevice(const SharedPointer<DeviceTag>& tag);

  std::string GetID() const override;
  std::string GetSimpleID() const override;
  const SharedPointer<DeviceTag>& GetDeviceTag() const { return tag_; }

 protected:
  virtual bool IsLittleEndianPort() const = 0;
  virtual bool IsWritablePort() const = 0;
  // The URL list of the port, asked once at post-construction.
  virtual std::vector<URLInfo_> GetManifestTable() = 0;
  // Called with the instance lock held and a non-null buffer of `size` bytes.
  virtual GC_ERROR ReadMemory(uint64_t address, void* buffer, size_t& size) = 0;
  virtual GC_ERROR WriteMemory(uint64_t address, const void* buffer, size_t& size) = 0;

  void DoPostConstruct() override;
  GC_ERROR DoReadPort(uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR DoWritePort(uint64_t address, const void* buffer, size_t* size) override;
  GC_ERROR DoGetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                         size_t* size) const override;

 private:
  SharedPointer<DeviceTag> tag_;
  std::string id_;
};

#endif  // MORLO_GENTL_REMOTE_DEVICE_H
