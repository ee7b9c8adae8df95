/*
 * Implements the port for a remote device. It takes its identity from a device tag and configures
 * its description URLs from the manifest table. Register reads and writes go straight to memory
 * access, and it answers port info queries. A null tag or an empty manifest marks the port dead.
 * DoGetPortInfo then reports that state through the access flags: read false, write false, NA
 * true.
 */
#include "GenTLRemoteDevice.h"

#include "ErrorHandling.h"
#include "InfoCommandHandling.h"
#include "Logger.h"
#include "MiscUtils.h"

namespace {

// The answer of the port's module and port name queries.
constexpr const char* kModuleName = "Device";

}  // namespace

// A null tag leaves id_ empty and the object dead. GetSimpleID and DoGetPortInfo test tag_ before
// every use, so on a dead port they return empty strings instead of dereferencing null.
GenTLRemoteDevice::GenTLRemoteDevice(const SharedPointer<DeviceTag>& tag) : tag_(tag) {
  if (!tag_) {
    TLLOG("Assert", TLLOG_INFO, "Remote device not fully constructed due to an internal error.");
    MarkDead();
    return;
  }
  // The ID is computed once from the unique string, vendor and manufacturer info, so GetID never
  // touches the tag again.
  id_ = BuildDeviceID(tag_->GetUniqueString(), tag_->GetVendor(), tag_->GetManufacturerInfo());
}

std::string GenTLRemoteDevice::GetID() const {
  return id_;
}

std::string GenTLRemoteDevice::GetSimpleID() const {
  return tag_ ? BuildRemoteID(tag_->GetUniqueString()) : std::string();
}

// A non-empty manifest table is handed whole to ConfigurePort, while an empty one leaves the port
// unconfigured and dead.
void GenTLRemoteDevice::DoPostConstruct() {
  const std::vector<URLInfo_> urls = GetManifestTable();
  if (urls.empty()) {
    // Without a description the port is of no use to a consumer; it stays without URLs and refuses
    // to be taken for a working port instead of stopping the consumer's process.
    TLLOG("Assert", TLLOG_ERROR, "Remote device has no XML description; the port is marked dead.");
    MarkDead();
    return;
  }
  ConfigurePort(urls);
}

GC_ERROR GenTLRemoteDevice::DoReadPort(uint64_t address, void* buffer, size_t* size) {
  return ReadMemory(address, buffer, *size);
}

GC_ERROR GenTLRemoteDevice::DoWritePort(uint64_t address, const void* buffer, size_t* size) {
  return WriteMemory(address, buffer, *size);
}

GC_ERROR GenTLRemoteDevice::DoGetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                          size_t* size) const {
  // dead is sampled once so that the read, write and NA flags of one query agree with each other
  // even if the state changes meanwhile.
  const bool dead = IsDead();
  switch (cmd) {
    case PORT_INFO_ID:
      return ReportStringInfo(type, buffer, size, GetID());
    case PORT_INFO_VENDOR:
      return ReportStringInfo(type, buffer, size, tag_ ? tag_->GetVendor() : std::string());
    case PORT_INFO_MODEL:
      return ReportStringInfo(type, buffer, size, tag_ ? tag_->GetModel() : std::string());
    case PORT_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, GetBranding()->TLTypeName());
    case PORT_INFO_MODULE:
    case PORT_INFO_PORTNAME:
      return ReportStringInfo(type, buffer, size, kModuleName);
    case PORT_INFO_LITTLE_ENDIAN:
      return ReportBool8Info(type, buffer, size, IsLittleEndianPort());
    case PORT_INFO_BIG_ENDIAN:
      // Big endian is the negation of little endian, so exactly one of the two flags is true for
      // any port.
      return ReportBool8Info(type, buffer, size, !IsLittleEndianPort());
    case PORT_INFO_ACCESS_READ:
      return ReportBool8Info(type, buffer, size, !dead);
    case PORT_INFO_ACCESS_WRITE:
      // Write access needs both a live port and IsWritablePort, so a dead writable port reports
      // false.
      return ReportBool8Info(type, buffer, size, !dead && IsWritablePort());
    case PORT_INFO_ACCESS_NA:
      return ReportBool8Info(type, buffer, size, dead);
    case PORT_INFO_ACCESS_NI:
      return ReportBool8Info(type, buffer, size, false);
    case PORT_INFO_VERSION:
      return ReportStringInfo(type, buffer, size, tag_ ? tag_->GetVersion() : std::string());
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetPortInfo: unknown port info command requested for remote device");
  }
}
