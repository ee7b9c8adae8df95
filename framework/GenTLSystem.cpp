/*
 * Implements the System module: it answers TL info queries, serves a register map built in
 * DoPostConstruct, keeps the list of interfaces and queues error events. Register reads and writes
 * arrive as register ids and are dispatched by the DoReadRegister and DoWriteRegister overloads
 * for strings and 32-bit values. The interfaces live in all_itfs_, with nr_published_itfs_ as the
 * published count. Counting, ID lookup, discovery, updating and selection are delegated to
 * child_list helpers, which call back into ListCurrentInterfaces and CreateInterface. Public entry
 * points take the handle lock, and DoClose resets the list, the count and the selector.
 */
#include "GenTLSystem.h"

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLChildList.h"
#include "GenTLInterface.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {

// Register ids of the System map.
enum SystemRegister : uint32_t {
  // Ids are keys for the register callbacks, separate from the addresses chosen in
  // DoPostConstruct; the read and write switches below carry a case for each id whose access mode
  // allows that direction.
  kRegTLID = 1001,
  kRegTLPath = 1002,
  kRegTLVendorName = 1003,
  kRegTLModelName = 1004,
  kRegTLFileName = 1005,
  kRegTLDisplayName = 1006,
  kRegTLVersion = 1007,
  kRegGenTLVersionMajor = 1008,
  kRegGenTLVersionMinor = 1009,
  kRegInterfaceUpdateList = 1010,
  kRegNrInterfaces = 1011,
  kRegInterfaceSelector = 1012,
  kRegInterfaceID = 1013,
  kRegDescription = 1014,
  kRegTestRaiseErrorEvent = 1015,
  kRegTestValueWrite = 1016,
  kRegTestValueScratch = 1017,
  kRegTestValueReadBack = 1018,
  kRegTestTextWrite = 1019,
  kRegTestTextScratch = 1020,
  kRegTestTextReadBack = 1021,
  // Registered at kEmptySelectorAddress and always reads as 0.
  kRegEmptySelector = 6000
};

// Reported both through TL info and through the version registers.
constexpr uint32_t kGenTLVersionMajor = 1;
constexpr uint32_t kGenTLVersionMinor = 5;
constexpr uint64_t kEmptySelectorAddress = 0x0F000000ULL;

// Info commands with fixed answers beyond the standard range.
constexpr TL_INFO_CMD kInfoCoreName = 3300;
constexpr TL_INFO_CMD kInfoCoreFlags = 3301;

// Number of live processes of this module; there is at most one System at a time.
std::atomic<int> system_instances{0};

}  // namespace

// id_ is built once here with BuildSystemID(true), while GetSimpleID builds with false on every
// call. The instance counter only raises a warning, so construction goes ahead even with a second
// instance.
GenTLSystem::GenTLSystem() : id_(BuildSystemID(true)) {
  if (++system_instances > 1) {
    // Only the library creates the System, and it releases the old one first; a call still
    // running on the old System from another thread can keep it alive for a moment.
    TLLOG("Library", TLLOG_WARNING,
          "A second System object exists while the first is still in use");
  }
}

GenTLSystem::~GenTLSystem() {
  // Balances the constructor's increment, so a later System starts from the right count.
  --system_instances;
}

std::string GenTLSystem::GetID() const {
  return id_;
}

std::string GenTLSystem::GetSimpleID() const {
  return BuildSystemID(false);
}

void GenTLSystem::DoPostConstruct() {
  const GenTLBranding* branding = GetBranding();
  // The string registers lie back to back without overlap: two 512-byte ones from 0x0 to 0x400,
  // four of 32 bytes up to 0x480, then 16 bytes up to 0x490, ahead of the two uint32 values at
  // 0x490 and 0x494.
  AddStringRegister(0x0, 512, REG_ACCESS_RO, kRegTLID);
  AddStringRegister(0x200, 512, REG_ACCESS_RO, kRegTLPath);
  AddStringRegister(0x400, 32, REG_ACCESS_RO, kRegTLVendorName);
  AddStringRegister(0x420, 32, REG_ACCESS_RO, kRegTLModelName);
  AddStringRegister(0x440, 32, REG_ACCESS_RO, kRegTLFileName);
  AddStringRegister(0x460, 32, REG_ACCESS_RO, kRegTLDisplayName);
  AddStringRegister(0x480, 16, REG_ACCESS_RO, kRegTLVersion);
  AddUint32Register(0x490, REG_ACCESS_RO, kRegGenTLVersionMajor);
  AddUint32Register(0x494, REG_ACCESS_RO, kRegGenTLVersionMinor);
  AddUint32Register(kEmptySelectorAddress, REG_ACCESS_RO, kRegEmptySelector);
  // The interface controls start at 0x10000000; the ID string at 0x10000010 shows the interface
  // chosen by the selector at 0x10000008.
  AddUint32Register(0x10000000, REG_ACCESS_WO, kRegInterfaceUpdateList);
  AddUint32Register(0x10000004, REG_ACCESS_RO, kRegNrInterfaces);
  AddUint32Register(0x10000008, REG_ACCESS_RW, kRegInterfaceSelector);
  AddStringRegister(0x10000010, 32, REG_ACCESS_RO, kRegInterfaceID);
  // Test registers: the uint32 ones take offsets 0x00 to 0x0C from dbg_reg_base, and the 32-byte
  // strings start at 0x20, 0x40 and 0x60, so none overlap.
  AddUint32Register(dbg_reg_base + 0x00, REG_ACCESS_WO, kRegTestRaiseErrorEvent);
  AddUint32Register(dbg_reg_base + 0x04, REG_ACCESS_WO, kRegTestValueWrite);
  AddUint32Register(dbg_reg_base + 0x08, REG_ACCESS_RW, kRegTestValueScratch);
  AddUint32Register(dbg_reg_base + 0x0C, REG_ACCESS_RO, kRegTestValueReadBack);
  AddStringRegister(dbg_reg_base + 0x20, 32, REG_ACCESS_WO, kRegTestTextWrite);
  AddStringRegister(dbg_reg_base + 0x40, 32, REG_ACCESS_RW, kRegTestTextScratch);
  AddStringRegister(dbg_reg_base + 0x60, 32, REG_ACCESS_RO, kRegTestTextReadBack);
  // Runs after every register has been added and registers the XML description under
  // kRegDescription.
  CompleteRegMap(branding->XMLFileSystem(), branding->XMLNameSystem(), branding->XMLSha1System(),
                 kRegDescription);

  // Kept so that register writes can queue test events and DoOpen can notify it.
  error_event_ = OfferEvent(MakeSharedPointer<GenTLErrorEvent>());
}

GC_ERROR GenTLSystem::DoOpen() {
  // Skipped when no error event was created.
  if (error_event_) error_event_->OnOwnerModuleOpen();
  return RetOK();
}

GC_ERROR GenTLSystem::DoClose() {
  // The pool has closed every interface opened under this System already.
  all_itfs_.clear();
  // With the count at zero, GetNumInterfaces and kRegNrInterfaces report no interfaces until a
  // later update publishes some.
  nr_published_itfs_ = 0;
  nodemap_itf_sel_ = 0;
  return RetOK();
}

std::string GenTLSystem::GetDisplayName() const {
  return GetBranding()->SysDisplayName();
}

GC_ERROR GenTLSystem::GetSystemInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                    size_t* size) {
  // Held for the whole query, the custom branch included.
  ScopeLock<GenTLHandle> lock(*this);
  const GenTLBranding* branding = GetBranding();
  switch (cmd) {
    case TL_INFO_ID:
      return ReportStringInfo(type, buffer, size, GetID());
    case TL_INFO_VENDOR:
      return ReportStringInfo(type, buffer, size, branding->TLVendorName());
    case TL_INFO_MODEL:
      return ReportStringInfo(type, buffer, size, branding->TLModelName());
    case TL_INFO_VERSION:
      return ReportStringInfo(type, buffer, size, branding->TLVersionString());
    case TL_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, branding->TLTypeName());
    case TL_INFO_NAME:
    case TL_INFO_PATHNAME: {
      const std::string path = GetCtiPath();
      const std::string answer = cmd == TL_INFO_NAME ? FilenameFromPath(path) : path;
      // An empty answer, whether the path itself or the name taken from it, is reported as
      // GC_ERR_ERROR instead of as an empty string.
      if (answer.empty())
        return RetErrMsg(GC_ERR_ERROR, "Internal error: failed to query the producer path");
      return ReportStringInfo(type, buffer, size, answer);
    }
    case TL_INFO_DISPLAYNAME:
      return ReportStringInfo(type, buffer, size, GetDisplayName());
    case TL_INFO_CHAR_ENCODING:
      return ReportInt32Info(type, buffer, size, TL_CHAR_ENCODING_UTF8);
    case TL_INFO_GENTL_VER_MAJOR:
      return ReportUint32Info(type, buffer, size, kGenTLVersionMajor);
    case TL_INFO_GENTL_VER_MINOR:
      return ReportUint32Info(type, buffer, size, kGenTLVersionMinor);
    // Two fixed answers outside the standard command set: a name string and a flags value of 0.
    case kInfoCoreName:
      return ReportStringInfo(type, buffer, size, "gentl_core");
    case kInfoCoreFlags:
      return ReportUint32Info(type, buffer, size, 0);
    default:
      // Commands from TL_INFO_CUSTOM_ID upward go to GetSystemInfoCustom; any other command
      // without a case is unknown.
      if (cmd >= TL_INFO_CUSTOM_ID) return GetSystemInfoCustom(cmd, type, buffer, size);
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "GetTLInfo: unknown system info command requested");
  }
}

GC_ERROR GenTLSystem::GetSystemInfoCustom(TL_INFO_CMD /*cmd*/, INFO_DATATYPE* /*type*/,
                                          void* /*buffer*/, size_t* /*size*/) const {
  // This version answers every custom command as not implemented.
  return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "GetTLInfo: unknown system info command requested");
}

GC_ERROR GenTLSystem::GetNumInterfaces(uint32_t* count) {
  ScopeLock<GenTLHandle> lock(*this);
  // The count is nr_published_itfs_, the same value that kRegNrInterfaces reads.
  return child_list::ReportCount(count, nr_published_itfs_,
                                 "GetNumInterfaces: invalid num_interfaces pointer");
}

GC_ERROR GenTLSystem::GetInterfaceID(uint32_t index, char* id, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  // Indexes are bounded by nr_published_itfs_, which is passed along with the list.
  return child_list::ReportID(
      all_itfs_, nr_published_itfs_, index, id, size,
      "GetInterfaceID: invalid interface index, exceeding number of interfaces");
}

GC_ERROR GenTLSystem::GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type,
                                       void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLInterface> itf;
  // On failure, the helper's status is returned unchanged.
  const GC_ERROR status = child_list::FindPublished(
      all_itfs_, nr_published_itfs_, id, itf, "GetInterfaceInfo: invalid interface ID pointer",
      "GetInterfaceInfo: invalid interface ID, no such interface exists");
  if (status != GC_ERR_SUCCESS) return status;
  return itf->GetInterfaceInfo(cmd, type, buffer, size);
}

GC_ERROR GenTLSystem::GetInterfaceToOpen(const char* id, SharedPointer<GenTLInterface>& itf) {
  // itf must arrive empty and is set only on success.
  MORLO_ASSERT_MSG(!itf, "!itf");
  ScopeLock<GenTLHandle> lock(*this);
  SharedPointer<GenTLInterface> found;
  // The callback passed to the helper discovers without publishing and uses the branding's default
  // timeout; an entry marked inaccessible is refused with the dead message.
  const GC_ERROR status = child_list::FindToOpen<GenTLInterface>(
      all_itfs_, id,
      [this] { DiscoverInterfaces(false, GetBranding()->DefaultDiscoveryTimeout()); }, found,
      {.invalid_pointer = "ItfOpen: invalid interface ID pointer",
       .invalid_id = "ItfOpen: invalid interface ID, no such interface exists",
       .dead = "ItfOpen: the requested interface exists in the list, but is marked as "
               "inaccessible"});
  if (status != GC_ERR_SUCCESS) return status;
  itf = found;
  return RetOK();
}

GC_ERROR GenTLSystem::UpdateInterfaceList(bool8_t* changed, uint64_t timeout_ms) {
  ScopeLock<GenTLHandle> lock(*this);
  // Discovery here publishes and uses the consumer's timeout; the helper reports changes through
  // changed and maps out-of-memory and discovery failures to the listed messages.
  return child_list::Update<GenTLInterface>(
      all_itfs_, nr_published_itfs_, changed,
      [this, timeout_ms] { return DiscoverInterfaces(true, timeout_ms); },
      {.out_of_memory = "UpdateInterfaceList: out of memory",
       .out_of_memory_in_discovery =
           "UpdateInterfaceList: out of memory during interface discovery",
       .discovery_failed = "UpdateInterfaceList: the interface discovery failed"});
}

GC_ERROR GenTLSystem::DiscoverInterfaces(bool publish, uint64_t timeout_ms) {
  ScopeLock<GenTLHandle> lock(*this);
  // The callbacks plug this System into the generic discovery: list the current interface tags,
  // match an existing interface to a tag, and create a new interface from a tag.
  return child_list::Discover<GenTLInterface, InterfaceTag>(
      all_itfs_, nr_published_itfs_, publish,
      {.kind = "interface",
       .missing_identity =
           "An interface could not be added to the list due to missing identity (unique string).",
       .create_failure_level = TLLOG_ERROR,
       .list =
           [this, timeout_ms](std::vector<SharedPointer<InterfaceTag>>& tags) {
             return ListCurrentInterfaces(tags, timeout_ms);
           },
       .is_same = [](GenTLInterface& itf,
                     const SharedPointer<InterfaceTag>& tag) { return itf.IsSameInterface(tag); },
       .create = [this](const SharedPointer<InterfaceTag>& tag) { return CreateInterface(tag); }});
}

uint32_t GenTLSystem::ClampedInterfaceSelector() {
  // The stored selector keeps whatever was written; the clamp against the published count is
  // applied each time it is read.
  return child_list::ClampSelector(nodemap_itf_sel_, nr_published_itfs_);
}

SharedPointer<GenTLInterface> GenTLSystem::GetSelectedInterface() {
  return child_list::Selected(all_itfs_, nodemap_itf_sel_, nr_published_itfs_);
}

GC_ERROR GenTLSystem::DoReadRegister(uint32_t id, std::string& value) {
  ScopeLock<GenTLHandle> lock(*this);
  const GenTLBranding* branding = GetBranding();
  switch (id) {
    case kRegTLID:
      value = GetID();
      break;
    case kRegTLPath:
      value = GetCtiPath();
      break;
    case kRegTLVendorName:
      value = branding->TLVendorName();
      break;
    case kRegTLModelName:
      value = branding->TLModelName();
      break;
    case kRegTLFileName:
      value = FilenameFromPath(GetCtiPath());
      break;
    case kRegTLDisplayName:
      value = GetDisplayName();
      break;
    case kRegTLVersion:
      value = branding->TLVersionString();
      break;
    case kRegInterfaceID: {
      SharedPointer<GenTLInterface> itf = GetSelectedInterface();
      // With no selected interface, the ID register reads as an empty string.
      value = itf ? itf->GetID() : std::string();
      break;
    }
    case kRegTestTextScratch:
      value = test_text_scratch_;
      break;
    case kRegTestTextReadBack:
      value = test_text_readback_;
      break;
    default:
      // Only the readable string registers have cases here; any other id trips the assertion.
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLSystem::DoReadRegister(uint32_t id, uint32_t& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegGenTLVersionMajor:
      value = kGenTLVersionMajor;
      break;
    case kRegGenTLVersionMinor:
      value = kGenTLVersionMinor;
      break;
    case kRegNrInterfaces:
      value = nr_published_itfs_;
      break;
    case kRegInterfaceSelector:
      // Reads return the clamped selector, so the value read back can differ from the one written.
      value = ClampedInterfaceSelector();
      break;
    case kRegTestValueScratch:
      value = test_value_scratch_;
      break;
    case kRegTestValueReadBack:
      value = test_value_readback_;
      break;
    case kRegEmptySelector:
      value = 0;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLSystem::DoWriteRegister(uint32_t id, const std::string& value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegTestTextWrite:
      // Text written to the write-only register appears at the read-back register, while the
      // scratch register returns what was written to it.
      test_text_readback_ = value;
      break;
    case kRegTestTextScratch:
      test_text_scratch_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}

GC_ERROR GenTLSystem::DoWriteRegister(uint32_t id, uint32_t value) {
  ScopeLock<GenTLHandle> lock(*this);
  switch (id) {
    case kRegInterfaceUpdateList:
      // The write succeeds whatever the discovery finds.
      DiscoverInterfaces(true, GetBranding()->DefaultDiscoveryTimeout());
      break;
    case kRegInterfaceSelector:
      // Stored unclamped; the clamp happens in ClampedInterfaceSelector on read.
      nodemap_itf_sel_ = value;
      break;
    case kRegTestRaiseErrorEvent:
      // A false result from AddErrorEvent is reported as GC_ERR_OUT_OF_MEMORY.
      if (!error_event_->AddErrorEvent("This is a test event"))
        return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "WritePort: the test event could not be queued");
      break;
    case kRegTestValueWrite:
      // Mirrors the text registers: a value written here is read back at kRegTestValueReadBack.
      test_value_readback_ = value;
      break;
    case kRegTestValueScratch:
      test_value_scratch_ = value;
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unknown register");
  }
  return RetOK();
}
