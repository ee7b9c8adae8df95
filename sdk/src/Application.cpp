/*
 * Application keeps a name and hands out Camera handles for the registry's attached simulated
 * cameras. Its constructor and InitializeStaticState both create the registry singleton, so the
 * environment configuration is read at that point.
 */
#include "Morlo/Application.h"

#include "Registry.h"

namespace Morlo {

Application::Application(std::string name) : name_(std::move(name)) {
  // The registry constructor parses the environment. A configuration error is stored there and
  // only surfaces when cameras() calls attached().
  Detail::Registry::instance();
}
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

// Each call builds new handles that share the registry's cameras. Registry::attached throws
// Morlo::Exception for an invalid configuration, and that propagates out of here.
std::vector<Camera> Application::cameras() const {
  std::vector<Camera> cameras;
  for (auto& camera : Detail::Registry::instance().attached()) {
    cameras.push_back(Detail::CameraAccess::make(std::move(camera)));
  }
  return cameras;
}

namespace Detail {

InitializeStaticState::InitializeStaticState() noexcept {
  Registry::instance();
}
InitializeStaticState::~InitializeStaticState() = default;

}  // namespace Detail
}  // namespace Morlo
