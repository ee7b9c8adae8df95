/*
 * Each MorloBranding answer is a constant or a small computed string, passed to GuardedHook
 * through Guard with the "MorloBranding" channel, the getter's name and a fallback value. The four
 * module descriptions come from EmbeddedXml objects, each declared only when its MORLO_HAVE_*
 * macro is defined. If any of the four macros is undefined, the build stops at #error, so the XML
 * getters never name an undeclared symbol.
 */
#include "MorloGenTLBranding.h"

#include "EmbeddedXml.h"
#include "ErrorHandling.h"

namespace MorloGenTL {
namespace Embedded {
#ifdef MORLO_HAVE_SYSTEMXML
// Each declaration sits under the same macro that the #if before the XML getters checks.
extern const EmbeddedXml SystemXml;
#endif
#ifdef MORLO_HAVE_INTERFACEXML
extern const EmbeddedXml InterfaceXml;
#endif
#ifdef MORLO_HAVE_LOCALDEVICEXML
extern const EmbeddedXml LocalDeviceXml;
#endif
#ifdef MORLO_HAVE_DATASTREAMXML
extern const EmbeddedXml DataStreamXml;
#endif
}  // namespace Embedded

namespace {
constexpr const char* kChannel = "MorloBranding";
constexpr const char* kXmlStamp = "_2_9_0_230331141349.xml";

// R must be given at the call, because the fallback is often written {}, which cannot deduce a
// type. The fallback is moved into GuardedHook and the body is forwarded.
template <class R, class Body>
R Guard(const char* name, R fallback, Body&& body) {
  return GuardedHook<R>(kChannel, name, std::move(fallback), std::forward<Body>(body));
}

// Example: XmlName("System") gives "Morlo_Labs_Morlo_System_" followed by kXmlStamp, and that
// string's leading underscore makes a double underscore.
std::string XmlName(const char* module) {
  return std::string("Morlo_Labs_Morlo_") + module + "_" + kXmlStamp;
}
}  // namespace

// clang-format off
#define MORLO_STRING_GETTER(name, value) \
  std::string MorloBranding::name() const { return Guard<std::string>(#name, {}, [&] { return std::string(value); }); }
// #name turns the method name into the hook's name. String getters pass {} as the fallback. Value
// getters pass their own, e.g. -1 for the XML version numbers, or 0 for DefaultDiscoveryTimeout,
// whose body answers GENTL_INFINITE.
#define MORLO_VALUE_GETTER(type, name, fallback, value) \
  type MorloBranding::name() const { return Guard<type>(#name, fallback, [&] { return static_cast<type>(value); }); }
// clang-format on

MORLO_STRING_GETTER(TLTypeName, "Custom")
MORLO_VALUE_GETTER(int32_t, ChunkDataLayout, 1, 1)
MORLO_VALUE_GETTER(int32_t, EventDataLayout, 1, 1)
MORLO_VALUE_GETTER(bool, MultiPartAware, true, true)
MORLO_STRING_GETTER(EnvvarGenTLLogging, "MORLO_GENTL_LOGGING")
MORLO_STRING_GETTER(EnvvarLogLevel, "MORLO_LOG_LEVEL")
MORLO_STRING_GETTER(TLVendorName, "Morlo")
MORLO_STRING_GETTER(TLModelName, std::string("Morlo_GenTL_") + kProducerVersion)
MORLO_STRING_GETTER(TLVersionString, kProducerVersion)
MORLO_STRING_GETTER(ModIDPrefix, "Morlo")
MORLO_STRING_GETTER(SysDisplayName, "")
MORLO_STRING_GETTER(SingleInstLockName, "MorloTL.lock")
MORLO_VALUE_GETTER(bool, RelaxedErrorHandling, false, false)
MORLO_VALUE_GETTER(bool, AllowAnnounceDuringAcq, false, false)
MORLO_VALUE_GETTER(bool, TolerateDoubleStopAcq, false, false)
MORLO_VALUE_GETTER(uint64_t, DefaultDiscoveryTimeout, 0, GENTL_INFINITE)
MORLO_VALUE_GETTER(uint32_t, DefaultNumAuxBuffers, 0, 0)
MORLO_VALUE_GETTER(int32_t, XMLVersionMajor, -1, kVersionMajor)
MORLO_VALUE_GETTER(int32_t, XMLVersionMinor, -1, kVersionMinor)
MORLO_VALUE_GETTER(int32_t, XMLVersionSubminor, -1, kVersionSubminor)
MORLO_STRING_GETTER(XMLNameSystem, XmlName("System"))
MORLO_STRING_GETTER(XMLNameInterface, XmlName("Interface"))
MORLO_STRING_GETTER(XMLNameLocalDevice, XmlName("LocalDevice"))
MORLO_STRING_GETTER(XMLNameDataStream, XmlName("DataStream"))
MORLO_STRING_GETTER(XMLNamePrefixRemoteDevice, "Morlo_Labs_Morlo_RemoteDevice_")

std::string MorloBranding::DevID(const std::string&, const std::string&, const std::string&) const {
  // All three identity arguments are ignored and the answer is an empty string, as in StmID,
  // ItfDisplayName and DevDisplayName below.
  return Guard<std::string>("DevID", {}, [] { return std::string(); });
}
std::string MorloBranding::StmID(const std::string&, const std::string&) const {
  return Guard<std::string>("StmID", {}, [] { return std::string(); });
}
std::string MorloBranding::ItfDisplayName(const std::string&, const std::string&) const {
  return Guard<std::string>("ItfDisplayName", {}, [] { return std::string(); });
}
std::string MorloBranding::DevDisplayName(const std::string&, const std::string&,
                                          const std::string&) const {
  return Guard<std::string>("DevDisplayName", {}, [] { return std::string(); });
}

// Token pasting builds XMLFile<module> and XMLSha1<module> from one symbol, so a module's text and
// its digest always come from the same Embedded object.
#define MORLO_XML_GETTERS(module, symbol)                                                     \
  std::string MorloBranding::XMLFile##module() const {                                        \
    return Guard<std::string>("XMLFile" #module, {}, [] { return Embedded::symbol.Text(); }); \
  }                                                                                           \
  std::vector<unsigned char> MorloBranding::XMLSha1##module() const {                         \
    return Guard<std::vector<unsigned char>>("XMLSha1" #module, {},                           \
                                             [] { return Embedded::symbol.Sha1(); });         \
  }

#if defined(MORLO_HAVE_SYSTEMXML) && defined(MORLO_HAVE_INTERFACEXML) && \
    defined(MORLO_HAVE_LOCALDEVICEXML) && defined(MORLO_HAVE_DATASTREAMXML)
MORLO_XML_GETTERS(System, SystemXml)
MORLO_XML_GETTERS(Interface, InterfaceXml)
MORLO_XML_GETTERS(LocalDevice, LocalDeviceXml)
MORLO_XML_GETTERS(DataStream, DataStreamXml)
#else
#error \
    "The four module descriptions camera/xml/{System,Interface,LocalDevice,DataStream}.xml are missing"
#endif

SharedPointer<GenTLBranding> createBrandingMorlo() {
  // The branding is handed out as SharedPointer<GenTLBranding>, so callers reach it only through
  // the base interface.
  return SharedPointer<GenTLBranding>(new MorloBranding());
}

}  // namespace MorloGenTL
