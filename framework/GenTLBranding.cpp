/*
 * Keeps the branding injected at start-up in one lazily created, process-wide control and answers
 * branding queries from it. When no control exists or nothing was injected, queries fall back to a
 * built-in default.
 */
#include "GenTLBranding.h"

#include <mutex>

void BrandingControl::StartupConfigure(const SharedPointer<GenTLBranding>& branding) {
  injected_ = branding;
  // Readers load only the raw atomic copy, while the shared pointer keeps the object alive as long
  // as the control holds it.
  injected_raw_.store(injected_.get());
}

GenTLBranding* BrandingControl::GetInjectedBranding() const { return injected_raw_.load(); }

namespace {
std::once_flag branding_control_once;
std::atomic<BrandingControl*> branding_control{nullptr};
}  // namespace

BrandingControl* GetBrandingControlInst() {
  // With nothrow allocation a failed `new` leaves the control null, and the assertion below
  // reports that instead of an exception.
  std::call_once(branding_control_once, [] { branding_control.store(new (std::nothrow) BrandingControl()); });
  BrandingControl* control = branding_control.load();
  MORLO_ASSERT_MSG(control != nullptr, "brand_ctrl");
  return control;
}

BrandingControl* InitBranding() { return GetBrandingControlInst(); }

void DestroyBrandingControl() {
  delete branding_control.exchange(nullptr);
}

const GenTLBranding* GetBranding() {
  static const DefaultBranding default_branding;
  BrandingControl* control = branding_control.load();
  if (control != nullptr) {
    if (const GenTLBranding* injected = control->GetInjectedBranding()) return injected;
  }
  return &default_branding;
}
