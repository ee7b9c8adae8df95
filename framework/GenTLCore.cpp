/*
 * Builds the single GenTL service when the library is loaded and tears it down when it is
 * unloaded, counting GenTLCoreInitializer instances so only the first start and the last end act.
 * Start-up first creates the logging, error-handling and branding controls. It then wraps the
 * configured library in a direct service, and in a logged one when the branding's environment
 * switch is set. Each control receives the branding. The finished service is published with
 * release ordering, and exports load it with acquire. Shutdown clears it before anything is
 * destroyed, then prepares every control, deletes the services and destroys the controls.
 */
#include "GenTLCore.h"

#include <cstdlib>
#include <new>

#include "ErrorHandling.h"
#include "GenTLSrvDirect.h"
#include "GenTLSrvLogged.h"
#include "Logger.h"
#include "MorloAssert.h"

namespace {
// The one pointer the exports read; it is null before configuration, after a failed configuration
// and after shutdown.
std::atomic<GenTLSrv*> srv{nullptr};
GenTLSrvDirect* direct_gentl_srv = nullptr;
GenTLSrv* logged_gentl_srv = nullptr;
GenTLSrv* public_srv = nullptr;

LoggerInit* logging_init_control = nullptr;
TLSControl* error_handling_init_control = nullptr;
BrandingControl* branding_init_control = nullptr;
StaticInitializationHelper* client_init_control = nullptr;

int nifty_counter = 0;
int config_counter = 0;

void ResetServices() {
  delete logged_gentl_srv;
  delete direct_gentl_srv;
  logged_gentl_srv = nullptr;
  direct_gentl_srv = nullptr;
  public_srv = nullptr;
}

GenTLSrv* ConfigureGenTLCore(const CoreConfig& config) {
  // Configuration may run only once per load.
  MORLO_ASSERT_MSG(++config_counter == 1, "GenTL core configured more than once");
  // If any control failed to be created, no service is published.
  if (logging_init_control == nullptr || error_handling_init_control == nullptr || branding_init_control == nullptr) {
    return nullptr;
  }
  if (!ValidateCoreConfig(config)) return nullptr;
  if (config.fn_create_client_init != nullptr) {
    try {
      client_init_control = config.fn_create_client_init();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (client_init_control == nullptr) return nullptr;
  }
  try {
    SharedPointer<GenTLBranding> branding = config.fn_create_branding();
    SharedPointer<GenTLLibrary> library = config.fn_create_library();
    direct_gentl_srv = new GenTLSrvDirect(library);
    public_srv = direct_gentl_srv;
    const std::string logging_switch = branding->EnvvarGenTLLogging();
    // An empty switch name skips the environment lookup; otherwise the variable only has to exist,
    // and its value is not read. If creating the logged service fails, the direct one is published
    // instead.
    if (!logging_switch.empty() && std::getenv(logging_switch.c_str()) != nullptr) {
      logged_gentl_srv = CreateLoggedService(direct_gentl_srv);
      if (logged_gentl_srv != nullptr) public_srv = logged_gentl_srv;
    }
    logging_init_control->StartupConfigure(branding);
    error_handling_init_control->StartupConfigure(branding);
    branding_init_control->StartupConfigure(branding);
    if (client_init_control != nullptr) client_init_control->StartupConfigure(branding);
  } catch (...) {
    // A partly built set of services is deleted before the exception is rethrown, so no service
    // survives a failed start-up.
    ResetServices();
    throw;
  }
  return public_srv;
}
}  // namespace

bool ValidateCoreConfig(const CoreConfig& config) {
  return config.fn_create_branding != nullptr && config.fn_create_library != nullptr;
}

GenTLSrv* GetGenTLService() { return srv.load(std::memory_order_acquire); }

GenTLCoreInitializer::GenTLCoreInitializer() {
  // Only the first instance configures.
  if (++nifty_counter != 1) return;
  try {
    logging_init_control = InitLogging();
    error_handling_init_control = InitErrorHandling();
    branding_init_control = InitBranding();
  } catch (const std::bad_alloc&) {
    // The controls that were created stay, and `srv` stays null, so every export refuses.
    return;
  }
  srv.store(ConfigureGenTLCore(CreateGenTLCoreConfig()), std::memory_order_release);
}

GenTLCoreInitializer::~GenTLCoreInitializer() {
  // Only the last instance to end tears down.
  if (--nifty_counter != 0) return;
  // Calls arriving after this point find no service and are refused.
  srv.store(nullptr, std::memory_order_release);
  if (logging_init_control != nullptr) logging_init_control->PrepareForShutdown();
  if (error_handling_init_control != nullptr) error_handling_init_control->PrepareForShutdown();
  if (branding_init_control != nullptr) branding_init_control->PrepareForShutdown();
  if (client_init_control != nullptr) client_init_control->PrepareForShutdown();
  ResetServices();
  delete client_init_control;
  client_init_control = nullptr;
  DestroyBrandingControl();
  DestroyErrorHandlingControl();
  DestroyLoggingControl();
  branding_init_control = nullptr;
  error_handling_init_control = nullptr;
  logging_init_control = nullptr;
}

namespace {
// The producer's start-up runs when the library is loaded; its shutdown when it is unloaded.
GenTLCoreInitializer core_initializer;
}  // namespace
