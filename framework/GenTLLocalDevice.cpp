/*
 * Represents one camera as a GenTL device module. It answers identity and status queries from its
 * DeviceTag and, while open, owns the data streams and the remote device built for that session.
 * SetNextOpenFlags precedes opening. DoOpen connects with those flags, builds and checks the
 * streams and then the remote device, and on any failure UndoOpen tears the partial session down.
 * The remote-device event is fed through DeliverRemoteDeviceEvent by the event engine, which
 * DoRegisterEvent starts and DoUnregisterEvent stops. The register hooks map the ids laid out in
 * DoPostConstruct onto these queries.
 */
#include "GenTLLocalDevice.h"

#include <new>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLChildList.h"
#include "GenTLDataStream.h"
#include "GenTLRemoteDevice.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {

// Register ids of the Device map.
enum DeviceRegister : uint32_t {
  // Ids bound to addresses in DoPostConstruct and switched on by the read and write hooks; a new
  // id needs a case in the hook matching its type, or the default case asserts.
  kRegDeviceID = 3001,
  kRegDeviceSerialNumber = 3002,
  kRegDeviceUserID = 3003,
  kRegDeviceVendorName = 3004,
  kRegDeviceModelName = 3005,
  kRegDeviceVersion = 3006,
  kRegDeviceManufacturerInfo = 3007,
  kRegDeviceDisplayName = 3008,
  kRegDeviceAccessStatus = 3009,
  kRegDeviceUserIDAvail = 3010,
  kRegNrStreams = 3011,
  kRegStreamSelector = 3012,
  kRegStreamID = 3013,
  kRegDescription = 3014,
  kRegEmptySelector = 6000
};

constexpr uint64_t kEmptySelectorAddress = 0x0F000000ULL;

// A null tag still yields an ID, built from three empty strings, so device_id_ is filled before
// the constructor marks the object dead.
std::string IdOf(const SharedPointer<DeviceTag>& tag) {
  if (!tag) return BuildDeviceID(std::string(), std::string(), std::string());
  return BuildDeviceID(tag->GetUniqueString(), tag->GetVendor(), tag->GetManufacturerInfo());
}

}  // namespace

GenTLLocalDevice::GenTLLocalDevice(const SharedPointer<DeviceTag>& tag)
    : device_tag_(tag), device_id_(IdOf(tag)) {
  // A device without a tag is kept but marked dead: DoOpen refuses it and GetAccessStatus reports
  // NOACCESS.
  if (!device_tag_) {
    TLLOG("Assert", TLLOG_INFO, "Local device not fully constructed due to an internal error.");
    MarkDead();
  }
}

// By now the device is closed: its remote device and stream list are empty.
GenTLLocalDevice::~GenTLLocalDevice() = default;

std::string GenTLLocalDevice::GetID() const {
  return device_id_;
}

void GenTLLocalDevice::DoPostConstruct() {
  const GenTLBranding* branding = GetBranding();
  AddStringRegister(0x0, 32, REG_ACCESS_RO, kRegDeviceID);
  AddStringRegister(0x20, 64, REG_ACCESS_RO, kRegDeviceSerialNumber);
  AddStringRegister(0x60, 64, REG_ACCESS_RO, kRegDeviceUserID);
  AddStringRegister(0xA0, 64, REG_ACCESS_RO, kRegDeviceVendorName);
  AddStringRegister(0xE0, 64, REG_ACCESS_RO, kRegDeviceModelName);
  AddStringRegister(0x120, 64, REG_ACCESS_RO, kRegDeviceVersion);
  AddStringRegister(0x160, 64, REG_ACCESS_RO, kRegDeviceManufacturerInfo);
  AddStringRegister(0x1A0, 32, REG_ACCESS_RO, kRegDeviceDisplayName);
  AddUint32Register(0x1C0, REG_ACCESS_RO, kRegDeviceAccessStatus);
  AddUint32Register(0x1C4, REG_ACCESS_RO, kRegDeviceUserIDAvail);
  // Same id and address as the interface's empty selector register; it always reads 0.
  AddUint32Register(kEmptySelectorAddress, REG_ACCESS_RO, kRegEmptySelector);
  AddUint32Register(0x10000000, REG_ACCESS_RO, kRegNrStreams);
  AddUint32Register(0x10000004, REG_ACCESS_RW, kRegStreamSelector);
  AddStringRegister(0x10000008, 32, REG_ACCESS_RO, kRegStreamID);
  CompleteRegMap(branding->XMLFileLocalDevice(), branding->XMLNameLocalDevice(),
                 branding->XMLSha1LocalDevice(), kRegDescription);

  error_event_ = OfferEvent(MakeSharedPointer<GenTLErrorEvent>());
  // The remote-device event is optional; when CreateRemoteDeviceEvent returns null, only the error
  // event is offered, and DoOpen and DeliverRemoteDeviceEvent check for null.
  remote_device_event_ = CreateRemoteDeviceEvent();
  if (remote_device_event_) OfferEvent(remote_device_event_);
}

// ---- Open and close ----

GC_ERROR GenTLLocalDevice::DoOpen() {
  ScopeLock<GenTLHandle> lock(*this);
  // GenTLHandle::Open sets open_ only after this returns, so GetAccessStatus here takes the closed
  // branch and judges the device by its tag.
  if (!device_tag_ || GetAccessStatus() == DEVICE_ACCESS_STATUS_NOACCESS)
    return RetErrMsg(GC_ERR_ACCESS_DENIED, "DeviceOpen: the device is currently not accessible");
  error_event_->OnOwnerModuleOpen();
  if (remote_device_event_) remote_device_event_->OnOwnerModuleOpen();

  // Connects with the flags stored by SetNextOpenFlags; a failed connect returns before anything
  // is built, so there is nothing to undo.
  const GC_ERROR connected = Connect(next_open_flags_);
  if (connected != GC_ERR_SUCCESS) return RetRethrow(connected);

  try {
    if (HasStreamingInterface()) {
      std::vector<SharedPointer<GenTLDataStream>> streams = CreateDataStreams();
      // Every object built must complete its construction, also those that are dropped below.
      for (const SharedPointer<GenTLDataStream>& stream : streams) {
        if (stream) stream->PostConstruct();
      }
      // Reserved up front, so none of the push_back calls below reallocates; a bad_alloc from the
      // reserve is turned by the catch into UndoOpen and OUT_OF_MEMORY.
      all_streams_.reserve(streams.size());
      for (const SharedPointer<GenTLDataStream>& stream : streams) {
        if (!stream) {
          UndoOpen();
          return RetErrMsg(GC_ERR_ERROR, "DeviceOpen: a data stream could not be created");
        }
        // Two streams with the ID "s0" fail the open: GetStreamToOpen finds streams by ID and
        // could only ever reach the first of them.
        for (const SharedPointer<GenTLDataStream>& listed : all_streams_) {
          if (listed->GetID() == stream->GetID()) {
            UndoOpen();
            return RetErrMsg(GC_ERR_ERROR, "DeviceOpen: two data streams with the same ID");
          }
        }
        all_streams_.push_back(stream);
      }
      // A device with a streaming interface that built no stream failed to build it.
      if (all_streams_.empty()) {
        UndoOpen();
        return RetErrMsg(GC_ERR_ERROR, "DeviceOpen: a data stream could not be created");
      }
    }
    // Built only after the streams have passed their checks; its PostConstruct runs inside the
    // try, so a bad_alloc there also undoes the open.
    remote_device_ = CreateRemoteDevice();
    if (!remote_device_) {
      UndoOpen();
      return RetErrMsg(GC_ERR_ERROR, "DeviceOpen: the remote device could not be created");
    }
    remote_device_->PostConstruct();
  } catch (const std::bad_alloc&) {
    UndoOpen();
    return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "DeviceOpen: out of memory");
  }

  // Recorded only on success; GetAccessStatus derives the open status from it.
  current_open_flags_ = next_open_flags_;
  return RetOK();
}

// Drops what DoOpen built and disconnects. It leaves the object as DoClose would, apart from
// current_open_flags_, which a failed open never set.
void GenTLLocalDevice::UndoOpen() {
  remote_device_.reset();
  all_streams_.clear();
  stream_selector_ = 0;
  Disconnect(device_tag_);
}

GC_ERROR GenTLLocalDevice::DoClose() {
  ScopeLock<GenTLHandle> lock(*this);
  current_open_flags_ = 0;
  // The pool has closed the streams and the remote port opened under this device already; a call
  // still running on one of them keeps its own reference.
  all_streams_.clear();
  stream_selector_ = 0;
  remote_device_.reset();
  Disconnect(device_tag_);
  return RetOK();
}

// ---- Events ----

GC_ERROR GenTLLocalDevice::DoRegisterEvent(EVENT_TYPE type) {
  ScopeLock<GenTLHandle> lock(*this);
  // Only the remote-device event needs device work; every other type registers with nothing to
  // prepare.
  if (type != EVENT_REMOTE_DEVICE) return RetOK();
  // A device without a message channel does not implement the event: GenTL's code for an event
  // type a module does not support, which consumers accept and go on.
  if (!HasEventInterface()) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "RegisterEvent: the message channel not available on this device.");
  }
  // The engine's start status becomes the registration result, and GetEventToRegister hands the
  // event out only when it succeeds.
  return StartEventEngine(remote_device_event_);
}

bool GenTLLocalDevice::DoUnregisterEvent(EVENT_TYPE type) {
  ScopeLock<GenTLHandle> lock(*this);
  if (type != EVENT_REMOTE_DEVICE) return true;
  if (!HasEventInterface()) return false;
  // The event is flushed whether or not the engine stopped; a failed stop shows only in the return
  // value.
  const GC_ERROR stopped = StopEventEngine();
  remote_device_event_->Flush();
  return stopped == GC_ERR_SUCCESS;
}

bool GenTLLocalDevice::DeliverRemoteDeviceEvent(const void* packet, size_t size) {
  // Returns false when the packet is dropped: for empty input, with no event object, with no
  // message channel, or when the event is not open.
  if (packet == nullptr || size == 0 || !remote_device_event_) return false;
  if (!HasEventInterface() || !remote_device_event_->IsOpen()) return false;
  return remote_device_event_->AddRemoteDeviceEvents(packet, size);
}

// ---- Identity and status ----

DEVICE_ACCESS_STATUS GenTLLocalDevice::GetAccessStatus() {
  ScopeLock<GenTLHandle> lock(*this);
  // Open: the status follows the connection and this session's flags. Example: opened with
  // DEVICE_ACCESS_CONTROL gives OPEN_READWRITE, with DEVICE_ACCESS_READONLY gives OPEN_READONLY,
  // and a lost connection gives NOACCESS whatever the flags.
  if (IsOpen()) {
    if (IsConnectionLost()) return DEVICE_ACCESS_STATUS_NOACCESS;
    switch (current_open_flags_) {
      case DEVICE_ACCESS_READONLY:
        return DEVICE_ACCESS_STATUS_OPEN_READONLY;
      case DEVICE_ACCESS_CONTROL:
      case DEVICE_ACCESS_EXCLUSIVE:
        return DEVICE_ACCESS_STATUS_OPEN_READWRITE;
      default:
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    }
  }
  // Closed: a missing or misconfigured tag means NOACCESS; otherwise the result is READWRITE when
  // the tag reports control ready, else BUSY.
  if (!device_tag_ || device_tag_->IsMisconfigured()) return DEVICE_ACCESS_STATUS_NOACCESS;
  return device_tag_->IsControlReady() ? DEVICE_ACCESS_STATUS_READWRITE : DEVICE_ACCESS_STATUS_BUSY;
}

void GenTLLocalDevice::ReportDeviceError(GC_ERROR code, const std::string& text) {
  // A false return from AddErrorEvent is logged as out of memory; the error itself goes no
  // further.
  if (!error_event_->AddErrorEvent(code, text))
    TLLOG("Device", TLLOG_ERROR, "Out of memory for the error event: " << text);
}

// Only stored here; it takes effect at the next DoOpen, while current_open_flags_ keeps the flags
// of the session in progress.
void GenTLLocalDevice::SetNextOpenFlags(DEVICE_ACCESS_FLAGS flags) {
  ScopeLock<GenTLHandle> lock(*this);
  next_open_flags_ = flags;
}

// False whenever either tag is null.
bool GenTLLocalDevice::IsSameDevice(const SharedPointer<DeviceTag>& tag) const {
  return device_tag_ && tag && device_tag_->IsSameDevice(tag);
}

void GenTLLocalDevice::UpdateDeviceTag(const SharedPointer<DeviceTag>& tag) {
  ScopeLock<GenTLHandle> lock(*this);
  // Refreshes the stored tag in place from a newer listing; skipped when either tag is null.
  if (device_tag_ && tag) device_tag_->UpdateTag(tag);
}

std::string GenTLLocalDevice::GetVendor() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ ? device_tag_->GetVendor() : std::string();
}

std::string GenTLLocalDevice::GetModel() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ ? device_tag_->GetModel() : std::string();
}

std::string GenTLLocalDevice::GetVersion() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ ? device_tag_->GetVersion() : std::string();
}

std::string GenTLLocalDevice::GetSerialNumber() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ ? device_tag_->GetSerialNumber() : std::string();
}

std::string GenTLLocalDevice::GetManufacturerInfo() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ ? device_tag_->GetManufacturerInfo() : std::string();
}

bool GenTLLocalDevice::SupportsUserID() {
  ScopeLock<GenTLHandle> lock(*this);
  return device_tag_ && device_tag_->SupportsUserID();
}

std::string GenTLLocalDevice::GetUserID() {
  ScopeLock<GenTLHandle> lock(*this);
  return GetCurrentUserID();
}

std::string GenTLLocalDevice::GetDisplayName() {
  // A device without a tag shows only its ID. Otherwise, when the branding gives no name, vendor
  // "V", model "M" and ID "d0" give "V M (d0)".
  if (!device_tag_) return GetID();
  const std::string vendor = device_tag_->GetVendor();
  const std::string model = device_tag_->GetModel();
  std::string name = GetBranding()->DevDisplayName(device_tag_->GetUniqueString(), vendor, model);
  if (name.empty()) name = vendor + " " + model + " (" + GetID() + ")";
  return name;
}

// ---- Info queries ----

GC_ERROR GenTLLocalDevice::GetDeviceInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                         size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (cmd) {
    case DEVICE_INFO_ID:
      return ReportStringInfo(type, buffer, size, GetID());
    case DEVICE_INFO_VENDOR:
      return ReportStringInfo(type, buffer, size, GetVendor());
    case DEVICE_INFO_MODEL:
      return ReportStringInfo(type, buffer, size, GetModel());
    case DEVICE_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, GetBranding()->TLTypeName());
    case DEVICE_INFO_DISPLAYNAME:
      return ReportStringInfo(type, buffer, size, GetDisplayName());
    case DEVICE_INFO_ACCESS_STATUS:
      return ReportInt32Info(type, buffer, size, GetAccessStatus());
    case DEVICE_INFO_USER_DEFINED_NAME:
      // A device without user-ID support answers NOT_AVAILABLE, whereas unknown commands answer
      // NOT_IMPLEMENTED.
      if (!SupportsUserID()) {
        return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                         "GetDeviceInfo: user defined name not supported by the device");
      }
      return ReportStringInfo(type, buffer, size, GetUserID());
    case DEVICE_INFO_SERIAL_NUMBER:
      return ReportStringInfo(type, buffer, size, GetSerialNumber());
    case DEVICE_INFO_VERSION:
      return ReportStringInfo(type, buffer, size, GetVersion());
    case DEVICE_INFO_TIMESTAMP_FREQUENCY: {
      uint64_t frequency = 0;
      // A failing GetTimestampFrequency is passed on, and nothing is written to the buffer.
      const GC_ERROR status = GetTimestampFrequency(frequency);
      if (status != GC_ERR_SUCCESS) return RetRethrow(status);
      return ReportUint64Info(type, buffer, size, frequency);
    }
    default:
      // Command values at or above DEVICE_INFO_CUSTOM_ID go to the GetDeviceInfoCustom hook, which
      // by default answers NOT_IMPLEMENTED.
      if (cmd >= DEVICE_INFO_CUSTOM_ID) return GetDeviceInfoCustom(cmd, type, buffer, size);
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetDeviceInfo: unknown device info command requested");
  }
}

GC_ERROR GenTLLocalDevice::GetDeviceInfoCustom(DEVICE_INFO_CMD /*cmd*/, INFO_DATATYPE* /*type*/,
                                               void* /*buffer*/, size_t* /*size*/) {
  return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "GetDeviceInfo: unknown device info command requested");
}

// ---- Streams and the remote port ----

GC_ERROR GenTLLocalDevice::GetNumDataStreams(uint32_t* count) {
  ScopeLock<GenTLHandle> lock(*this);
  if (count == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                     "GetNumDataStreams: invalid num_datastreams pointer");
  *count = static_cast<uint32_t>(all_streams_.size());
  return RetOK();
}

GC_ERROR GenTLLocalDevice::GetDataStreamID(uint32_t index, char* id, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  // An empty list, as when the device is closed or has no streaming interface, is NOT_IMPLEMENTED
  // rather than INVALID_INDEX.
  if (all_streams_.empty()) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "GetDataStreamID: no data stream available for this device");
  }
  if (index >= all_streams_.size()) {
    return RetErrMsg(GC_ERR_INVALID_INDEX,
                     "GetDataStreamID: invalid stream index, exceeding number of streams");
  }
  return ReportSimpleString(id, size, all_streams_[index]->GetID());
}

GC_ERROR GenTLLocalDevice::GetStreamToOpen(const char* id, SharedPointer<GenTLDataStream>& stream) {
  MORLO_ASSERT_MSG(!stream, "!stream");
  ScopeLock<GenTLHandle> lock(*this);
  // Checks run in this order, so a device with no streams reports NOT_IMPLEMENTED even for a null
  // ID.
  if (all_streams_.empty())
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "StmOpen: no data stream available for this device");
  if (id == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "StmOpen: invalid datastream ID pointer");
  if (IsDead()) {
    return RetErrMsg(
        GC_ERR_ACCESS_DENIED,
        "StmOpen: the device is marked as inaccessible, refusing to open the datastream");
  }
  // IDs are compared as strings; DoOpen made sure they are unique, so the first match is the only
  // one.
  for (const SharedPointer<GenTLDataStream>& candidate : all_streams_) {
    if (candidate->GetID() == id) {
      stream = candidate;
      return RetOK();
    }
  }
  return RetErrMsg(GC_ERR_INVALID_ID, "StmOpen: invalid datastream ID, no such datastream exists");
}

GC_ERROR GenTLLocalDevice::GetRemoteToOpen(SharedPointer<GenTLRemoteDevice>& remote) {
  MORLO_ASSERT_MSG(!remote, "!remote");
  ScopeLock<GenTLHandle> lock(*this);
  if (IsDead()) {
    return RetErrMsg(
        GC_ERR_ACCESS_DENIED,
        "DevGetPort: the device is marked as inaccessible, refusing to open the remote "
        "port");
  }
  // remote_device_ exists only between a successful DoOpen and the next DoClose or UndoOpen.
  if (!remote_device_) {
    return RetErrMsg(GC_ERR_ERROR,
                     "DevGetPort: no remote device instantiated for this local device");
  }
  remote = remote_device_;
  return RetOK();
}

uint32_t GenTLLocalDevice::ClampedStreamSelector() {
  // The written value stays raw in stream_selector_; reads and selection bound it by the current
  // stream count through the child_list helpers.
  return child_list::ClampSelector(stream_selector_, all_streams_.size());
}

SharedPointer<GenTLDataStream> GenTLLocalDevice::GetSelectedStream() {
  ScopeLock<GenTLHandle> lock(*this);
  return child_list::Selected(all_streams_, stream_selector_, all_streams_.size());
}

// ---- Register hooks ----

GC_ERROR GenTLLocalDevice::DoReadRegister(uint32_t id, std::string& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegDeviceID:
      value = GetID();
      break;
    case kRegDeviceSerialNumber:
      value = GetSerialNumber();
      break;
    case kRegDeviceUserID:
      value = GetUserID();
      break;
    case kRegDeviceVendorName:
      value = GetVendor();
      break;
    case kRegDeviceModelName:
      value = GetModel();
      break;
    case kRegDeviceVersion:
      value = GetVersion();
      break;
    case kRegDeviceManufacturerInfo:
      value = GetManufacturerInfo();
      break;
    case kRegDeviceDisplayName:
      value = GetDisplayName();
      break;
    case kRegStreamID: {
      SharedPointer<GenTLDataStream> stream = GetSelectedStream();
      // With no selected stream, the register reads as an empty string rather than failing.
      value = stream ? stream->GetID() : std::string();
      break;
    }
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLLocalDevice::DoReadRegister(uint32_t id, uint32_t& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegDeviceAccessStatus:
      // The status is passed through as it is, whereas the interface register maps statuses
      // outside READWRITE to OPEN_READONLY to 0.
      value = static_cast<uint32_t>(GetAccessStatus());
      break;
    case kRegDeviceUserIDAvail:
      value = SupportsUserID() ? 1 : 0;
      break;
    case kRegNrStreams:
      value = static_cast<uint32_t>(all_streams_.size());
      break;
    case kRegStreamSelector:
      value = ClampedStreamSelector();
      break;
    case kRegEmptySelector:
      value = 0;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLLocalDevice::DoWriteRegister(uint32_t id, uint32_t value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegStreamSelector:
      // Stored unchecked, as on the interface; the register reads back the clamped value.
      stream_selector_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}
