// The camera layer's System: it owns the camera SDK's application object and reports exactly one
// interface, "main", through which every camera is reached.
#ifndef MORLO_GENTL_MORLO_SYSTEM_H
#define MORLO_GENTL_MORLO_SYSTEM_H

#include <vector>

#include "GenTLSystem.h"
#include "MorloConcurrent.h"

namespace MorloGenTL {

class MorloGenTLSystem : public GenTLSystem {
 public:
  // Creates the SDK application object. Throws what the SDK throws.
  MorloGenTLSystem();

 protected:
  GC_ERROR ListCurrentInterfaces(std::vector<SharedPointer<InterfaceTag>>& tags,
                                 uint64_t timeout_ms) override;
  SharedPointer<GenTLInterface> CreateInterface(const SharedPointer<InterfaceTag>& tag) override;

 private:
  // Shared with the interfaces, so that a call still running on an interface after the System
  // went away finds the application alive.
  SharedPointer<ConcurrentApplication> application_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_SYSTEM_H
