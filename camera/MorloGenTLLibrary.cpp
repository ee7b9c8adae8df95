/*
 * Hooks the Morlo camera layer into the GenTL core. The library object lowers logging to critical
 * and does no extra work on init or uninit. It lets more than one producer instance exist and
 * builds the system through CreateMorloSystem. CreateGenTLCoreConfig hands the core the branding
 * and library factories and no client init.
 */
#include "MorloGenTLLibrary.h"

#include "ErrorHandling.h"
#include "GenTLCore.h"
#include "Logger.h"
#include "MorloGenTLBranding.h"

namespace MorloGenTL {
namespace {
constexpr const char* kChannel = "MorloGenTLLibrary";
}  // namespace

MorloGenTLLibrary::MorloGenTLLibrary() {
  // Only critical messages are logged from the library's construction on.
  tllog_severity_level.store(TLLOG_CRITICAL);
}

bool MorloGenTLLibrary::SingleProducerInstanceEnforced() const {
  // Reports false: a single producer instance is not enforced.
  return GuardedHook<bool>(kChannel, "SingleProducerInstanceEnforced", false, [] { return false; });
}

bool MorloGenTLLibrary::TLSpecificInit() {
  return GuardedHook<bool>(kChannel, "TLSpecificInit", false, [] { return true; });
}

bool MorloGenTLLibrary::TLSpecificUninit() {
  return GuardedHook<bool>(kChannel, "TLSpecificUninit", false, [] { return true; });
}

void MorloGenTLLibrary::LogHostTLOverview() {
  GuardedVoidHook(kChannel, "LogHostTLOverview", [] {});
}

SharedPointer<GenTLSystem> MorloGenTLLibrary::CreateSystem() {
  return GuardedHook<SharedPointer<GenTLSystem>>(
      kChannel, "CreateSystem", SharedPointer<GenTLSystem>(), [] { return CreateMorloSystem(); });
}

SharedPointer<GenTLLibrary> createLibraryMorlo() {
  return SharedPointer<GenTLLibrary>(new MorloGenTLLibrary());
}

}  // namespace MorloGenTL

CoreConfig CreateGenTLCoreConfig() {
  CoreConfig config;
  config.fn_create_branding = &MorloGenTL::createBrandingMorlo;
  config.fn_create_library = &MorloGenTL::createLibraryMorlo;
  // No client init function is supplied.
  config.fn_create_client_init = nullptr;
  return config;
}
