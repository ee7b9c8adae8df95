/*
 * Models one transport interface and the devices found on it, and answers consumer queries about
 * both. Its identity comes from the InterfaceTag given at construction, and DoPostConstruct lays
 * out the register map and offers the error event. all_devs_ holds the device objects built by
 * discovery, nr_published_devs_ the count reported to the consumer, and nodemap_dev_sel_ the
 * selector written through the register map; the child_list helpers work on these three together.
 * Discovery passes each newly built device through AdmitDevice. DoClose drops the list and resets
 * the count and the selector.
 */
#include "GenTLInterface.h"

#include <algorithm>
#include <new>
#include <set>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLChildList.h"
#include "GenTLLocalDevice.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {

// Log channel for the discovery messages written by AdmitDevice.
constexpr const char* kDiscoveryChannel = "DevDisc";

// Register ids of the Interface map.
enum InterfaceRegister : uint32_t {
  // Ids passed to the Add*Register calls and switched on in DoReadRegister and DoWriteRegister; a
  // new id needs a case in the hook matching its type and access, or that hook's default case
  // asserts.
  kRegInterfaceID = 2001,
  kRegInterfaceDisplayName = 2002,
  kRegDeviceUpdateList = 2003,
  kRegNrDevices = 2004,
  kRegDeviceSelector = 2005,
  kRegDeviceAccessStatus = 2006,
  kRegDeviceID = 2007,
  kRegDeviceVendorName = 2008,
  kRegDeviceModelName = 2009,
  kRegDeviceSerialNumber = 2010,
  kRegDeviceUserID = 2011,
  kRegDeviceUserIDAvail = 2012,
  kRegDescription = 2013,
  // Same id and address as the local device's empty selector register; it always reads 0.
  kRegEmptySelector = 6000
};

constexpr uint64_t kEmptySelectorAddress = 0x0F000000ULL;

// Runs in the constructor's initializer list, so the assertion on the tag comes before the tag is
// dereferenced and before id_ is built from it.
std::string CheckedUniqueString(const SharedPointer<InterfaceTag>& tag) {
  MORLO_ASSERT_MSG(static_cast<bool>(tag), "itf_tag");
  return tag->GetUniqueString();
}

}  // namespace

// itf_tag_ must stay non-null from here on: IsSameInterface and GetDisplayName dereference it
// without a check.
GenTLInterface::GenTLInterface(const SharedPointer<InterfaceTag>& tag)
    : itf_tag_(tag), id_(BuildInterfaceID(CheckedUniqueString(tag))) {}

// The device objects go with the interface; by then none of them is open.
GenTLInterface::~GenTLInterface() = default;

std::string GenTLInterface::GetID() const {
  return id_;
}

void GenTLInterface::DoPostConstruct() {
  const GenTLBranding* branding = GetBranding();
  // Each string register starts where the previous one ends: 0x10000010 plus 32 gives 0x10000030,
  // plus 64 gives 0x10000070, and so on up to 0x10000130.
  AddStringRegister(0x0, 32, REG_ACCESS_RO, kRegInterfaceID);
  AddStringRegister(0x20, 32, REG_ACCESS_RO, kRegInterfaceDisplayName);
  AddUint32Register(kEmptySelectorAddress, REG_ACCESS_RO, kRegEmptySelector);
  AddUint32Register(0x10000000, REG_ACCESS_WO, kRegDeviceUpdateList);
  AddUint32Register(0x10000004, REG_ACCESS_RO, kRegNrDevices);
  AddUint32Register(0x10000008, REG_ACCESS_RW, kRegDeviceSelector);
  AddUint32Register(0x1000000C, REG_ACCESS_RO, kRegDeviceAccessStatus);
  AddStringRegister(0x10000010, 32, REG_ACCESS_RO, kRegDeviceID);
  AddStringRegister(0x10000030, 64, REG_ACCESS_RO, kRegDeviceVendorName);
  AddStringRegister(0x10000070, 64, REG_ACCESS_RO, kRegDeviceModelName);
  AddStringRegister(0x100000B0, 64, REG_ACCESS_RO, kRegDeviceSerialNumber);
  AddStringRegister(0x100000F0, 64, REG_ACCESS_RO, kRegDeviceUserID);
  AddUint32Register(0x10000130, REG_ACCESS_RO, kRegDeviceUserIDAvail);
  CompleteRegMap(branding->XMLFileInterface(), branding->XMLNameInterface(),
                 branding->XMLSha1Interface(), kRegDescription);

  // Kept so DoOpen can tell the event that its owner module opened; DoOpen tolerates it being
  // null.
  error_event_ = OfferEvent(MakeSharedPointer<GenTLErrorEvent>());
}

GC_ERROR GenTLInterface::DoOpen() {
  if (error_event_) error_event_->OnOwnerModuleOpen();
  return RetOK();
}

GC_ERROR GenTLInterface::DoClose() {
  // The pool has closed every device opened under this interface already.
  all_devs_.clear();
  // The count and the selector are reset together with the list, so no index from the previous
  // session points into the now empty list.
  nr_published_devs_ = 0;
  nodemap_dev_sel_ = 0;
  return RetOK();
}

bool GenTLInterface::IsSameInterface(const SharedPointer<InterfaceTag>& tag) const {
  // A null tag never matches; any other tag is compared by the stored tag.
  if (!tag) return false;
  return itf_tag_->IsSameInterface(tag);
}

std::string GenTLInterface::GetDisplayName() const {
  const std::string info = itf_tag_->GetInfoString();
  std::string name = GetBranding()->ItfDisplayName(itf_tag_->GetUniqueString(), info);
  // Fallback when the branding gives no name: an info string "usb" and ID "itf0" give "usb
  // (itf0)".
  if (name.empty()) name = info + " (" + GetID() + ")";
  return name;
}

GC_ERROR GenTLInterface::GetInterfaceInfo(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                          size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (cmd) {
    case INTERFACE_INFO_ID:
      return ReportStringInfo(type, buffer, size, GetID());
    case INTERFACE_INFO_DISPLAYNAME:
      return ReportStringInfo(type, buffer, size, GetDisplayName());
    case INTERFACE_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, GetBranding()->TLTypeName());
    default:
      // Command values at or above INTERFACE_INFO_CUSTOM_ID go to the GetInterfaceInfoCustom hook;
      // by default it answers NOT_IMPLEMENTED, as unknown standard commands do.
      if (cmd >= INTERFACE_INFO_CUSTOM_ID) return GetInterfaceInfoCustom(cmd, type, buffer, size);
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetInterfaceInfo: unknown interface info command requested");
  }
}

GC_ERROR GenTLInterface::GetInterfaceInfoCustom(INTERFACE_INFO_CMD /*cmd*/, INFO_DATATYPE* /*type*/,
                                                void* /*buffer*/, size_t* /*size*/) const {
  return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                   "GetInterfaceInfo: unknown interface info command requested");
}

GC_ERROR GenTLInterface::GetNumDevices(uint32_t* count) {
  ScopeLock<GenTLHandle> lock(*this);
  // Reports nr_published_devs_ rather than the size of all_devs_; GetDeviceID and GetDeviceInfo
  // use this same count as their bound.
  return child_list::ReportCount(count, nr_published_devs_,
                                 "GetNumDevices: invalid num_devices pointer");
}

GC_ERROR GenTLInterface::GetDeviceID(uint32_t index, char* id, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  return child_list::ReportID(all_devs_, nr_published_devs_, index, id, size,
                              "GetDeviceID: invalid device index, exceeding number of devices");
}

GC_ERROR GenTLInterface::GetDeviceInfo(const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type,
                                       void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLLocalDevice> device;
  const GC_ERROR status = child_list::FindPublished(
      all_devs_, nr_published_devs_, id, device, "GetDeviceInfo: invalid device ID pointer",
      "GetDeviceInfo: invalid device ID, no such device exists");
  if (status != GC_ERR_SUCCESS) return status;
  return device->GetDeviceInfo(cmd, type, buffer, size);
}

GC_ERROR GenTLInterface::GetDeviceToOpen(const char* id, DEVICE_ACCESS_FLAGS flags,
                                         SharedPointer<GenTLLocalDevice>& dev) {
  MORLO_ASSERT_MSG(!dev, "!dev");
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLLocalDevice> found;
  // The callback runs discovery with publish false at the branding's default timeout, unlike
  // UpdateDeviceList, which publishes and uses the consumer's timeout.
  const GC_ERROR status = child_list::FindToOpen<GenTLLocalDevice>(
      all_devs_, id, [this] { DiscoverDevices(false, GetBranding()->DefaultDiscoveryTimeout()); },
      found,
      {.invalid_pointer = "DevOpen: invalid device ID pointer",
       .invalid_id = "DevOpen: invalid device ID, no such device exists",
       .dead = "DevOpen: the requested device exists in the list, but is marked as "
               "inaccessible"});
  if (status != GC_ERR_SUCCESS) return status;
  // The flags are stored on the device before it is handed back; its DoOpen connects with them
  // when GenTLHandle::Open runs.
  found->SetNextOpenFlags(flags);
  dev = found;
  return RetOK();
}

GC_ERROR GenTLInterface::UpdateDeviceList(bool8_t* changed, uint64_t timeout_ms) {
  ScopeLock<GenTLHandle> lock(*this);
  return child_list::Update<GenTLLocalDevice>(
      all_devs_, nr_published_devs_, changed,
      [this, timeout_ms] { return DiscoverDevices(true, timeout_ms); },
      {.out_of_memory = "UpdateDeviceList: out of memory",
       .out_of_memory_in_discovery = "UpdateDeviceList: out of memory during device discovery",
       .discovery_failed = "UpdateDeviceList: the device discovery failed to list the devices"});
}

GC_ERROR GenTLInterface::DiscoverDevices(bool publish, uint64_t timeout_ms) {
  ScopeLock<GenTLHandle> lock(*this);
  // The hooks give child_list::Discover the device-specific steps: listing the tags within the
  // timeout, comparing a tag with an existing device, building a device from a tag, refreshing a
  // rediscovered device's tag and admitting a new one.
  return child_list::Discover<GenTLLocalDevice, DeviceTag>(
      all_devs_, nr_published_devs_, publish,
      {.kind = "device",
       .missing_identity =
           "A device could not be added to the list due to missing identity (unique string).",
       // Its camera went away between the listing and the creation.
       .create_failure_level = TLLOG_WARNING,
       .list =
           [this, timeout_ms](std::vector<SharedPointer<DeviceTag>>& tags) {
             return ListCurrentDevices(tags, timeout_ms);
           },
       .is_same = [](GenTLLocalDevice& device,
                     const SharedPointer<DeviceTag>& tag) { return device.IsSameDevice(tag); },
       .create = [this](const SharedPointer<DeviceTag>& tag) { return CreateDevice(tag); },
       // The record now holds the camera handle of this listing.
       .rediscovered = [](GenTLLocalDevice& device,
                          const SharedPointer<DeviceTag>& tag) { device.UpdateDeviceTag(tag); },
       .admit =
           [this](const SharedPointer<GenTLLocalDevice>& created, const std::string& unique,
                  const std::set<std::string>& confirmed) {
             return AdmitDevice(created, unique, confirmed);
           },
       .settling = "Checking for existing device objects that were not rediscovered"});
}

// Decides whether a newly built device enters all_devs_, and returns true if it does. Example: the
// list holds a closed "cam1" whose ID is not in confirmed; a new "cam1" replaces it in place. Had
// the old "cam1" been open, or "cam1" been in confirmed, the new object would be dropped and false
// returned. A dead new object is always dropped.
bool GenTLInterface::AdmitDevice(const SharedPointer<GenTLLocalDevice>& created,
                                 const std::string& unique,
                                 const std::set<std::string>& confirmed) {
  const std::string created_id = created->GetID();
  const auto same_id = std::find_if(
      all_devs_.begin(), all_devs_.end(),
      [&](const SharedPointer<GenTLLocalDevice>& device) { return device->GetID() == created_id; });
  if (created->IsDead() ||
      (same_id != all_devs_.end() && (confirmed.count(created_id) != 0 || (*same_id)->IsOpen()))) {
    // Not usable, or its ID belongs to a listed device that is in use; that device's camera is
    // another one (it did not match), so it is not confirmed and goes dead when settled.
    TLLOG(kDiscoveryChannel, TLLOG_WARNING,
          "The device tagged as " << unique << " could not be added to the list, skipping.");
    return false;
  }
  if (same_id != all_devs_.end()) {
    // A closed device of the same ID whose camera is not this one: the new object replaces it.
    *same_id = created;
  } else {
    all_devs_.push_back(created);
  }
  TLLOG(kDiscoveryChannel, TLLOG_INFO, "Added the device to the list as " << created_id);
  return true;
}

uint32_t GenTLInterface::ClampedDeviceSelector() {
  // The selector keeps the raw written value; every read bounds it by the published count through
  // ClampSelector.
  return child_list::ClampSelector(nodemap_dev_sel_, nr_published_devs_);
}

SharedPointer<GenTLLocalDevice> GenTLInterface::GetSelectedDevice() {
  // Used by the device registers; a null result makes them read an empty string or 0.
  return child_list::Selected(all_devs_, nodemap_dev_sel_, nr_published_devs_);
}

GC_ERROR GenTLInterface::DoReadRegister(uint32_t id, std::string& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegInterfaceID:
      value = GetID();
      return RetOK();
    case kRegInterfaceDisplayName:
      value = GetDisplayName();
      return RetOK();
    default:
      break;
  }
  // The registers below describe the selected device; with none selected, the string registers
  // read empty and still succeed.
  SharedPointer<GenTLLocalDevice> device = GetSelectedDevice();
  value.clear();
  if (!device) return RetOK();
  switch (id) {
    case kRegDeviceID:
      value = device->GetID();
      break;
    case kRegDeviceVendorName:
      value = device->GetVendor();
      break;
    case kRegDeviceModelName:
      value = device->GetModel();
      break;
    case kRegDeviceSerialNumber:
      value = device->GetSerialNumber();
      break;
    case kRegDeviceUserID:
      value = device->GetUserID();
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLInterface::DoReadRegister(uint32_t id, uint32_t& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegNrDevices:
      value = nr_published_devs_;
      break;
    case kRegDeviceSelector:
      value = ClampedDeviceSelector();
      break;
    case kRegDeviceAccessStatus: {
      SharedPointer<GenTLLocalDevice> device = GetSelectedDevice();
      const DEVICE_ACCESS_STATUS status =
          device ? device->GetAccessStatus() : DEVICE_ACCESS_STATUS_UNKNOWN;
      // Only statuses from READWRITE to OPEN_READONLY pass through; UNKNOWN, which covers the
      // no-device case, and any other value read as 0.
      const bool known =
          status >= DEVICE_ACCESS_STATUS_READWRITE && status <= DEVICE_ACCESS_STATUS_OPEN_READONLY;
      value = known ? static_cast<uint32_t>(status) : 0;
      break;
    }
    case kRegDeviceUserIDAvail: {
      SharedPointer<GenTLLocalDevice> device = GetSelectedDevice();
      value = device && device->SupportsUserID() ? 1 : 0;
      break;
    }
    case kRegEmptySelector:
      value = 0;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLInterface::DoWriteRegister(uint32_t id, uint32_t value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegDeviceUpdateList:
      // The write succeeds whatever the discovery finds.
      DiscoverDevices(true, GetBranding()->DefaultDiscoveryTimeout());
      break;
    case kRegDeviceSelector:
      // Stored unchecked; reads go through the clamp, so an out-of-range write is not rejected
      // here.
      nodemap_dev_sel_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}
