// The Morlo product branding: names, versions, policies and the four module descriptions.
#ifndef MORLO_GENTL_MORLO_BRANDING_H
#define MORLO_GENTL_MORLO_BRANDING_H

#include "GenTLBranding.h"
#include "MorloGenTLVersion.h"

namespace MorloGenTL {

// The producer's version, also the name the camera SDK's application object is given.

class MorloBranding : public GenTLBranding {
 public:
  // Every override below is defined in MorloGenTLBranding.cpp, most through one-line macros that
  // wrap a constant in Guard.
  std::string TLTypeName() const override;
  int32_t ChunkDataLayout() const override;
  int32_t EventDataLayout() const override;
  bool MultiPartAware() const override;
  std::string EnvvarGenTLLogging() const override;
  std::string EnvvarLogLevel() const override;
  std::string TLVendorName() const override;
  std::string TLModelName() const override;
  std::string TLVersionString() const override;
  std::string ModIDPrefix() const override;
  // The definition uses none of the parameters and answers an empty string for any input.
  std::string DevID(const std::string& unique, const std::string& vendor,
                    const std::string& manufacturer_info) const override;
  std::string StmID(const std::string& device_unique,
                    const std::string& stream_unique) const override;
  std::string SysDisplayName() const override;
  std::string ItfDisplayName(const std::string& unique, const std::string& info) const override;
  std::string DevDisplayName(const std::string& unique, const std::string& vendor,
                             const std::string& model) const override;
  std::string SingleInstLockName() const override;
  bool RelaxedErrorHandling() const override;
  bool AllowAnnounceDuringAcq() const override;
  bool TolerateDoubleStopAcq() const override;
  // Answers GENTL_INFINITE, with 0 passed as the hook's fallback.
  uint64_t DefaultDiscoveryTimeout() const override;
  uint32_t DefaultNumAuxBuffers() const override;
  // Each text comes from the EmbeddedXml object of the same module, and the matching XMLSha1
  // getter reads the same object's Sha1.
  std::string XMLFileSystem() const override;
  std::string XMLFileInterface() const override;
  std::string XMLFileLocalDevice() const override;
  std::string XMLFileDataStream() const override;
  // All three have fallback -1; their values are kVersionMajor, kVersionMinor and
  // kVersionSubminor.
  int32_t XMLVersionMajor() const override;
  int32_t XMLVersionMinor() const override;
  int32_t XMLVersionSubminor() const override;
  std::vector<unsigned char> XMLSha1System() const override;
  std::vector<unsigned char> XMLSha1Interface() const override;
  std::vector<unsigned char> XMLSha1LocalDevice() const override;
  std::vector<unsigned char> XMLSha1DataStream() const override;
  // The name is built from the module name and kXmlStamp, not read from the embedded text.
  std::string XMLNameSystem() const override;
  std::string XMLNameInterface() const override;
  std::string XMLNameLocalDevice() const override;
  std::string XMLNameDataStream() const override;
  std::string XMLNamePrefixRemoteDevice() const override;
};

// Returns a new MorloBranding owned by the returned SharedPointer.
SharedPointer<GenTLBranding> createBrandingMorlo();

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_BRANDING_H
