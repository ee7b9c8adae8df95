// The camera layer's library object: no single-instance lock, no extra start-up, and a System that
// owns the camera SDK's application object.
#ifndef MORLO_GENTL_MORLO_LIBRARY_H
#define MORLO_GENTL_MORLO_LIBRARY_H

#include "GenTLLibrary.h"

namespace MorloGenTL {

class MorloGenTLLibrary : public GenTLLibrary {
 public:
  MorloGenTLLibrary();

 protected:
  bool SingleProducerInstanceEnforced() const override;
  bool TLSpecificInit() override;
  bool TLSpecificUninit() override;
  void LogHostTLOverview() override;
  SharedPointer<GenTLSystem> CreateSystem() override;
};

SharedPointer<GenTLLibrary> createLibraryMorlo();

// Builds the camera layer's System (with the SDK application object). Throws on failure.
SharedPointer<GenTLSystem> CreateMorloSystem();

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_LIBRARY_H
