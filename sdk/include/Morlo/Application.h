// The SDK's application object and its start-up state.
#pragma once

#include <string>
#include <vector>

#include "Morlo/Api.h"
#include "Morlo/Camera.h"

namespace Morlo {

/// Entry point of the SDK: lists the cameras that are attached. Several applications may exist;
/// they see the same cameras. Non-copyable, movable.
class MORLO_API Application {
 public:
  explicit Application(std::string name = {});
  Application(Application&&) noexcept;
  Application& operator=(Application&&) noexcept;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  const std::string& name() const { return name_; }

  /// One handle per attached camera, in the order the cameras were attached. May be called from
  /// several threads. Fails with Morlo::Exception when the camera configuration is invalid.
  std::vector<Camera> cameras() const;

 private:
  std::string name_;
};

namespace Detail {

/// Makes the SDK usable before any other call, for example from static initialisers. Harmless
/// to construct any number of times, from any thread; never throws.
class MORLO_API InitializeStaticState {
 public:
  InitializeStaticState() noexcept;
  ~InitializeStaticState();
  InitializeStaticState(const InitializeStaticState&) = delete;
  InitializeStaticState& operator=(const InitializeStaticState&) = delete;
};

}  // namespace Detail
}  // namespace Morlo
