// The Interface module: the object behind an IF handle. It answers the interface info queries,
// keeps the list of devices reachable through the interface, runs device discovery, hands devices
// out for opening and serves the Interface register map with its description.
//
// The camera layer says which devices exist (ListCurrentDevices) and builds them (CreateDevice).
// Discovery keeps each device object across updates, matched through its discovery record, and
// refreshes the record; a device whose camera disappeared while it was open stays in the list,
// dead and unpublished, until a publishing discovery finds it closed.
//
// Every public operation and every register hook runs under the interface's instance lock; inside
// discovery the camera layer's locks and then a device's lock are taken after it.
#ifndef MORLO_GENTL_INTERFACE_H
#define MORLO_GENTL_INTERFACE_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLDeviceTag.h"
#include "GenTLModule.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

class GenTLLocalDevice;

class GenTLInterface : public GenTLModule {
 public:
  // `tag` identifies the interface and must not be empty.
  explicit GenTLInterface(const SharedPointer<InterfaceTag>& tag);
  ~GenTLInterface() override;

  std::string GetID() const override;
  std::string GetModuleName() const override { return "TLInterface"; }
  std::string GetPortName() const override { return "InterfacePort"; }

  // The operations behind the interface's GenTL functions (IFGetInfo, IFGetNumDevices,
  // IFGetDeviceID, IFUpdateDeviceList, IFGetDeviceInfo, IFOpenDevice).
  virtual GC_ERROR GetInterfaceInfo(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                    size_t* size);
  virtual GC_ERROR GetNumDevices(uint32_t* count);
  virtual GC_ERROR GetDeviceID(uint32_t index, char* id, size_t* size);
  virtual GC_ERROR UpdateDeviceList(bool8_t* changed, uint64_t timeout_ms);
  virtual GC_ERROR GetDeviceInfo(const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type,
                                 void* buffer, size_t* size);
  // `dev` must be empty on entry. A device that was never listed is looked for by a silent
  // discovery first; it then opens without being counted until the next update.
  virtual GC_ERROR GetDeviceToOpen(const char* id, DEVICE_ACCESS_FLAGS flags,
                                   SharedPointer<GenTLLocalDevice>& dev);

  // True when `tag` denotes this interface.
  bool IsSameInterface(const SharedPointer<InterfaceTag>& tag) const;
  std::string GetDisplayName() const;

 protected:
  // Info commands from 1000 on.
  virtual GC_ERROR GetInterfaceInfoCustom(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                          size_t* size) const;
  // Appends one record per device that exists now to `tags` (empty on entry).
  virtual GC_ERROR ListCurrentDevices(std::vector<SharedPointer<DeviceTag>>& tags,
                                      uint64_t timeout_ms) = 0;
  // A new device object for `tag`, or an empty pointer when it cannot be built (for example its
  // camera disappeared meanwhile); the interface runs its post-construction.
  virtual SharedPointer<GenTLLocalDevice> CreateDevice(const SharedPointer<DeviceTag>& tag) = 0;

  GC_ERROR DoOpen() override;
  GC_ERROR DoClose() override;
  void DoPostConstruct() override;

  using GenTLRegMapPort::DoReadRegister;
  using GenTLRegMapPort::DoWriteRegister;
  GC_ERROR DoReadRegister(uint32_t id, std::string& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t value) override;

 private:
  GC_ERROR DiscoverDevices(bool publish, uint64_t timeout_ms);
  // Enters a device that discovery created for the candidate tagged `unique` into the list, in
  // place of a closed device of the same ID whose camera is another; false when it cannot be used
  // or its ID belongs to a device in use.
  bool AdmitDevice(const SharedPointer<GenTLLocalDevice>& created, const std::string& unique,
                   const std::set<std::string>& confirmed);
  // The selector, lowered to the last published device when it points past the list.
  uint32_t ClampedDeviceSelector();
  // The published device at the selector; empty while none is published.
  SharedPointer<GenTLLocalDevice> GetSelectedDevice();

  SharedPointer<InterfaceTag> itf_tag_;
  std::string id_;
  SharedPointer<GenTLErrorEvent> error_event_;
  std::vector<SharedPointer<GenTLLocalDevice>> all_devs_;
  uint32_t nr_published_devs_ = 0;
  uint32_t nodemap_dev_sel_ = 0;
};

#endif  // MORLO_GENTL_INTERFACE_H
