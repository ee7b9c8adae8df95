// Product identity and policies. The framework is generic; everything that makes it one product
// (names, versions, identifier prefix, policies, module descriptions) is read through GetBranding().
#ifndef MORLO_GENTL_BRANDING_H
#define MORLO_GENTL_BRANDING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "SmartPointers.h"

// Abstract, read-only interface of const pure virtual queries that a product implements in full,
// so the framework needs no product-specific code; GetBranding hands out whichever implementation
// is in force.
class GenTLBranding {
 public:
  virtual ~GenTLBranding() = default;
  virtual std::string TLTypeName() const = 0;
  virtual int32_t ChunkDataLayout() const = 0;
  virtual int32_t EventDataLayout() const = 0;
  // When false, the buffer's multi-part hooks (DoGetNumBufferParts and the GetPart* family) are
  // not reached, so such a product need not override them.
  virtual bool MultiPartAware() const = 0;
  // Returns the name of an environment variable, not its value; the neutral branding returns an
  // empty name.
  virtual std::string EnvvarGenTLLogging() const = 0;
  virtual std::string EnvvarLogLevel() const = 0;
  virtual std::string TLVendorName() const = 0;
  virtual std::string TLModelName() const = 0;
  virtual std::string TLVersionString() const = 0;
  virtual std::string ModIDPrefix() const = 0;
  // Composes a device ID from the device's unique string, vendor and manufacturer info; the
  // framework only passes the strings through.
  virtual std::string DevID(const std::string& unique, const std::string& vendor,
                            const std::string& manufacturer_info) const = 0;
  // The stream ID that a buffer's ID text is built on ("<stream ID>_BUF<serial>"); its inputs
  // match StreamTag's GetDeviceUniqueString and GetUniqueString.
  virtual std::string StmID(const std::string& device_unique, const std::string& stream_unique) const = 0;
  virtual std::string SysDisplayName() const = 0;
  virtual std::string ItfDisplayName(const std::string& unique, const std::string& info) const = 0;
  virtual std::string DevDisplayName(const std::string& unique, const std::string& vendor,
                                     const std::string& model) const = 0;
  virtual std::string SingleInstLockName() const = 0;
  // Policy switches; all three are false in DefaultBranding, so a product must opt in to each
  // relaxed behaviour.
  virtual bool RelaxedErrorHandling() const = 0;
  virtual bool AllowAnnounceDuringAcq() const = 0;
  virtual bool TolerateDoubleStopAcq() const = 0;
  // The unit is not fixed here; DefaultBranding returns 0.
  virtual uint64_t DefaultDiscoveryTimeout() const = 0;
  // The number of auxiliary buffers a stream gets by default; auxiliary buffers are never queued
  // and are copied into consumer buffers.
  virtual uint32_t DefaultNumAuxBuffers() const = 0;
  virtual std::string XMLFileSystem() const = 0;
  virtual std::string XMLFileInterface() const = 0;
  virtual std::string XMLFileLocalDevice() const = 0;
  virtual std::string XMLFileDataStream() const = 0;
  virtual int32_t XMLVersionMajor() const = 0;
  virtual int32_t XMLVersionMinor() const = 0;
  virtual int32_t XMLVersionSubminor() const = 0;
  // Each digest is 20 bytes, the same length that EmbeddedXml::Sha1 returns for an embedded
  // description.
  virtual std::vector<unsigned char> XMLSha1System() const = 0;
  virtual std::vector<unsigned char> XMLSha1Interface() const = 0;
  virtual std::vector<unsigned char> XMLSha1LocalDevice() const = 0;
  virtual std::vector<unsigned char> XMLSha1DataStream() const = 0;
  virtual std::string XMLNameSystem() const = 0;
  virtual std::string XMLNameInterface() const = 0;
  virtual std::string XMLNameLocalDevice() const = 0;
  virtual std::string XMLNameDataStream() const = 0;
  virtual std::string XMLNamePrefixRemoteDevice() const = 0;
};

// Neutral values, in force until a product branding is installed.
class DefaultBranding : public GenTLBranding {
 public:
  // Every query returns an empty string, 0 or false, except the SHA-1 queries, which keep the
  // 20-byte length.
  std::string TLTypeName() const override { return {}; }
  int32_t ChunkDataLayout() const override { return 0; }
  int32_t EventDataLayout() const override { return 0; }
  bool MultiPartAware() const override { return false; }
  std::string EnvvarGenTLLogging() const override { return {}; }
  std::string EnvvarLogLevel() const override { return {}; }
  std::string TLVendorName() const override { return {}; }
  std::string TLModelName() const override { return {}; }
  std::string TLVersionString() const override { return {}; }
  std::string ModIDPrefix() const override { return {}; }
  std::string DevID(const std::string&, const std::string&, const std::string&) const override { return {}; }
  std::string StmID(const std::string&, const std::string&) const override { return {}; }
  std::string SysDisplayName() const override { return {}; }
  std::string ItfDisplayName(const std::string&, const std::string&) const override { return {}; }
  std::string DevDisplayName(const std::string&, const std::string&, const std::string&) const override {
    return {};
  }
  std::string SingleInstLockName() const override { return {}; }
  bool RelaxedErrorHandling() const override { return false; }
  bool AllowAnnounceDuringAcq() const override { return false; }
  bool TolerateDoubleStopAcq() const override { return false; }
  uint64_t DefaultDiscoveryTimeout() const override { return 0; }
  uint32_t DefaultNumAuxBuffers() const override { return 0; }
  std::string XMLFileSystem() const override { return {}; }
  std::string XMLFileInterface() const override { return {}; }
  std::string XMLFileLocalDevice() const override { return {}; }
  std::string XMLFileDataStream() const override { return {}; }
  int32_t XMLVersionMajor() const override { return 0; }
  int32_t XMLVersionMinor() const override { return 0; }
  int32_t XMLVersionSubminor() const override { return 0; }
  std::vector<unsigned char> XMLSha1System() const override { return ZeroSha1(); }
  std::vector<unsigned char> XMLSha1Interface() const override { return ZeroSha1(); }
  std::vector<unsigned char> XMLSha1LocalDevice() const override { return ZeroSha1(); }
  std::vector<unsigned char> XMLSha1DataStream() const override { return ZeroSha1(); }
  std::string XMLNameSystem() const override { return {}; }
  std::string XMLNameInterface() const override { return {}; }
  std::string XMLNameLocalDevice() const override { return {}; }
  std::string XMLNameDataStream() const override { return {}; }
  std::string XMLNamePrefixRemoteDevice() const override { return {}; }

 private:
  // Gives a digest of the correct length even when no description is embedded, so callers can rely
  // on the size.
  static std::vector<unsigned char> ZeroSha1() { return std::vector<unsigned char>(20, 0); }
};

// A start-up control of the library: configured once at load, told to stop at unload.
class StaticInitializationHelper {
 public:
  // Controls are deleted through this base class, so the destructor must stay virtual.
  virtual ~StaticInitializationHelper() = default;
  // Called once at load with the product branding; the default ignores it, so a control overrides
  // only the steps it needs.
  virtual void StartupConfigure(const SharedPointer<GenTLBranding>& /*branding*/) {}
  // The default does nothing; TLSControl overrides it to stop all recording, reading and logging
  // of error records.
  virtual void PrepareForShutdown() {}
};

// Holds the branding injected at start-up.
class BrandingControl : public StaticInitializationHelper {
 public:
  void StartupConfigure(const SharedPointer<GenTLBranding>& branding) override;
  // Returns a raw pointer that does not own the branding; it stays valid only while injected_
  // holds it.
  GenTLBranding* GetInjectedBranding() const;

 private:
  // Owns the injected branding and keeps it alive until the control is destroyed.
  SharedPointer<GenTLBranding> injected_;
  // Starts null; being atomic, it can be read without a lock while injected_ keeps the object it
  // points to alive.
  std::atomic<GenTLBranding*> injected_raw_{nullptr};
};

BrandingControl* GetBrandingControlInst();
BrandingControl* InitBranding();
// Releases the process-wide control at unload (the control's destructor drops the injected branding).
void DestroyBrandingControl();

// The branding in force: the injected product branding, or the process-wide DefaultBranding.
const GenTLBranding* GetBranding();

#endif  // MORLO_GENTL_BRANDING_H
