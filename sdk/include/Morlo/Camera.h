// A camera handle.
#pragma once

#include <memory>

#include "Morlo/Api.h"
#include "Morlo/CameraInfo.h"
#include "Morlo/Frame.h"
#include "Morlo/Settings.h"

namespace Morlo {

namespace Detail {
class SimulatedCamera;
struct CameraAccess;
}  // namespace Detail

/// A handle to one physical camera, obtained from Application::cameras(). Copies denote the same
/// camera and share its state; operator== is true for handles of the same camera, also across
/// enumerations. A connected camera is controlled exclusively: connect() fails while it is
/// connected, from this handle or any other, until disconnect().
///
/// Calls on one camera may come from any thread; the camera's own state is guarded inside.
/// Failures throw Morlo::Exception.
class MORLO_API Camera {
 public:
  Camera(const Camera&);
  Camera(Camera&&) noexcept;
  Camera& operator=(const Camera&);
  Camera& operator=(Camera&&) noexcept;
  ~Camera();

  /// Serial number, model name and hardware revision.
  CameraInfo info() const;

  /// Takes exclusive control. Fails when the camera is already connected or has been unplugged.
  void connect();
  /// Gives up control. Does nothing when the camera is not connected; never fails.
  void disconnect() noexcept;
  bool isConnected() const;

  /// Captures one frame with the given settings, which must hold at least one acquisition. Fails
  /// when the camera is not connected, has been unplugged (also while the capture ran) or the
  /// device reports an error. Takes time: the exposures and processing of the acquisitions.
  Frame capture(const Settings& settings);

  bool operator==(const Camera& other) const;

 private:
  friend struct Detail::CameraAccess;
  explicit Camera(std::shared_ptr<Detail::SimulatedCamera> camera);

  std::shared_ptr<Detail::SimulatedCamera> camera_;
};

}  // namespace Morlo
