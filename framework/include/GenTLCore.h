// Load-time start-up and unload-time shutdown of the producer, and the service the exports call.
#ifndef MORLO_GENTL_CORE_H
#define MORLO_GENTL_CORE_H

#include "GenTLBranding.h"
#include "GenTLLibrary.h"
#include "GenTLSrv.h"
#include "SmartPointers.h"

// The recipe of the core: which branding and library the product brings.
struct CoreConfig {
  SharedPointer<GenTLBranding> (*fn_create_branding)() = nullptr;
  SharedPointer<GenTLLibrary> (*fn_create_library)() = nullptr;
  // Optional client start-up control; null when the product has none.
  StaticInitializationHelper* (*fn_create_client_init)() = nullptr;
};

// Provided by the product layer.
CoreConfig CreateGenTLCoreConfig();
bool ValidateCoreConfig(const CoreConfig& config);

// The service the exports call; null until configuration succeeded and after shutdown began.
GenTLSrv* GetGenTLService();

// Counted initializer: the first instance configures the core, the last one shuts it down.
class GenTLCoreInitializer {
 public:
  GenTLCoreInitializer();
  ~GenTLCoreInitializer();
  GenTLCoreInitializer(const GenTLCoreInitializer&) = delete;
  GenTLCoreInitializer& operator=(const GenTLCoreInitializer&) = delete;
};

#endif  // MORLO_GENTL_CORE_H
