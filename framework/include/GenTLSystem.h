// The System module: the root of the module tree. It answers the transport-layer info queries,
// keeps the list of interfaces, runs interface discovery, hands interfaces out for opening and
// serves the System register map with its description.
//
// The camera layer says which interfaces exist (ListCurrentInterfaces) and builds them
// (CreateInterface). Every public operation and every register hook runs under the System's
// instance lock; discovery takes an interface's lock only after the System's.
#ifndef MORLO_GENTL_SYSTEM_H
#define MORLO_GENTL_SYSTEM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLDeviceTag.h"
#include "GenTLModule.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

class GenTLInterface;

class GenTLSystem : public GenTLModule {
 public:
  GenTLSystem();
  ~GenTLSystem() override;

  std::string GetID() const override;
  std::string GetSimpleID() const override;
  std::string GetModuleName() const override { return "TLSystem"; }
  std::string GetPortName() const override { return "TLPort"; }

  // The operations behind the System's GenTL functions (TLGetInfo and GCGetInfo,
  // TLGetNumInterfaces, TLGetInterfaceID, TLGetInterfaceInfo, TLOpenInterface,
  // TLUpdateInterfaceList).
  virtual GC_ERROR GetSystemInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  virtual GC_ERROR GetNumInterfaces(uint32_t* count);
  virtual GC_ERROR GetInterfaceID(uint32_t index, char* id, size_t* size);
  virtual GC_ERROR GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type,
                                    void* buffer, size_t* size);
  // `itf` must be empty on entry. An interface can be opened by its ID before any update: it is
  // then in the list without being published.
  virtual GC_ERROR GetInterfaceToOpen(const char* id, SharedPointer<GenTLInterface>& itf);
  virtual GC_ERROR UpdateInterfaceList(bool8_t* changed, uint64_t timeout_ms);

 protected:
  // Info commands from 1000 on (other than the two fixed ones).
  virtual GC_ERROR GetSystemInfoCustom(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size) const;
  // Appends one record per interface that exists now to `tags` (empty on entry).
  virtual GC_ERROR ListCurrentInterfaces(std::vector<SharedPointer<InterfaceTag>>& tags,
                                         uint64_t timeout_ms) = 0;
  // A new interface object for `tag`; the System runs its post-construction.
  virtual SharedPointer<GenTLInterface> CreateInterface(const SharedPointer<InterfaceTag>& tag) = 0;

  GC_ERROR DoOpen() override;
  GC_ERROR DoClose() override;
  void DoPostConstruct() override;

  using GenTLRegMapPort::DoReadRegister;
  using GenTLRegMapPort::DoWriteRegister;
  GC_ERROR DoReadRegister(uint32_t id, std::string& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, const std::string& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t value) override;

 private:
  GC_ERROR DiscoverInterfaces(bool publish, uint64_t timeout_ms);
  // The selector, lowered to the last published interface when it points past the list.
  uint32_t ClampedInterfaceSelector();
  // The published interface at the selector; empty while none is published.
  SharedPointer<GenTLInterface> GetSelectedInterface();
  std::string GetDisplayName() const;

  std::string id_;
  SharedPointer<GenTLErrorEvent> error_event_;
  std::vector<SharedPointer<GenTLInterface>> all_itfs_;
  uint32_t nr_published_itfs_ = 0;
  uint32_t nodemap_itf_sel_ = 0;
  // Behind the test registers at dbg_reg_base.
  uint32_t test_value_readback_ = 0;
  uint32_t test_value_scratch_ = 0;
  std::string test_text_readback_;
  std::string test_text_scratch_;
};

#endif  // MORLO_GENTL_SYSTEM_H
