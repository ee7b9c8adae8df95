/*
 * Provides the System module for Morlo cameras. The constructor creates the SDK application object
 * with the producer version. ListCurrentInterfaces reports the single "main" interface tag and
 * ignores the timeout. CreateInterface turns that tag into a MorloInterface that shares the
 * application object.
 */
#include "MorloGenTLSystem.h"

#include <string>

#include "ErrorHandling.h"
#include "MorloGenTLBranding.h"
#include "MorloGenTLInterface.h"
#include "MorloGenTLLibrary.h"

namespace MorloGenTL {
namespace {
constexpr const char* kChannel = "MorloSystem";
// The unique string of the one interface.
constexpr const char* kMainInterface = "main";
}  // namespace

MorloGenTLSystem::MorloGenTLSystem()
    : application_(MakeSharedPointer<ConcurrentApplication>(kProducerVersion)) {}

GC_ERROR MorloGenTLSystem::ListCurrentInterfaces(std::vector<SharedPointer<InterfaceTag>>& tags,
                                                 uint64_t /*timeout_ms*/) {
  return GuardedCodeHook(kChannel, "ListCurrentInterfaces", [&tags]() -> GC_ERROR {
    // The caller must pass an empty vector. Otherwise the call throws, with the current size in
    // the message.
    if (!tags.empty()) {
      throw Morlo::Exceptions::GCStandardException("Current interface vector is not empty. Size: " +
                                                   std::to_string(tags.size()));
    }
    tags.push_back(MakeSharedPointer<MorloInterfaceTag>(kMainInterface));
    return GC_ERR_SUCCESS;
  });
}

SharedPointer<GenTLInterface> MorloGenTLSystem::CreateInterface(
    const SharedPointer<InterfaceTag>& tag) {
  return GuardedCreateHook<SharedPointer<GenTLInterface>>(
      kChannel, "CreateInterface", SharedPointer<GenTLInterface>(),
      [this, &tag]() -> SharedPointer<GenTLInterface> {
        // The cast yields empty both for a null tag and for a tag of another type, so both throw.
        SharedPointer<MorloInterfaceTag> morlo_tag = DynamicPointerCast<MorloInterfaceTag>(tag);
        if (!morlo_tag)
          throw Morlo::Exceptions::GCStandardException("Interface tag is null pointer.");
        return MakeSharedPointer<MorloInterface>(morlo_tag, application_);
      });
}

// Not wrapped in a hook, so an exception from constructing the application object reaches the
// caller.
SharedPointer<GenTLSystem> CreateMorloSystem() {
  return MakeSharedPointer<MorloGenTLSystem>();
}

}  // namespace MorloGenTL
