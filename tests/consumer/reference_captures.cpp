// The simulator's clouds, captured in this process through the shared libMorloCore.so, as the
// payload that the producer must deliver for them.
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "aravis_consumer.h"

namespace consumer_test {

// Finds the simulated camera by serial number among the cameras an Application lists, connects it
// with default settings holding one default acquisition, and captures `count` clouds. Each cloud
// is laid out in three planes, 20 bytes per point: 12 for x, y, z, then 4 for the SNR, then 4 for
// blue, green, red, alpha. Each layout is hashed the way Digest does it. A serial with no match
// throws.
std::vector<size_t> ReferenceDigests(const SimCamera& camera, uint64_t seed, unsigned count) {
  Morlo::Simulation::setSeed(seed);
  std::vector<size_t> digests;
  Morlo::Application application("consumer tests");
  for (Morlo::Camera& candidate : application.cameras()) {
    if (candidate.info().serialNumber().toString() != camera.serial) continue;
    Morlo::Settings settings = Morlo::Detail::defaultValue<Morlo::Settings>(candidate.info());
    settings.set(Morlo::Settings::Acquisitions{
        Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(candidate.info())});
    candidate.connect();
    std::vector<unsigned char> payload;
    for (unsigned i = 0; i < count; ++i) {
      const Morlo::PointCloud cloud = candidate.capture(settings).pointCloud();
      const size_t n = cloud.width() * cloud.height();
      const auto points = cloud.copyData<Morlo::PointXYZColorRGBA>();
      const auto snrs = cloud.copySNRs();
      // Zero-filling before each capture keeps x, y, z at zero for NaN points, which are skipped
      // below. For 1920x1200, n=2304000: the payload is 46080000 bytes, SNRs start at 27648000 and
      // colours at 36864000.
      payload.assign(20 * n, 0);
      unsigned char* xyz = payload.data();
      unsigned char* snr = payload.data() + 12 * n;
      unsigned char* colour = payload.data() + 16 * n;
      for (size_t p = 0; p < n; ++p) {
        const Morlo::PointXYZColorRGBA& point = points[p];
        if (!point.point.isNaN()) {
          const float coordinates[3] = {point.point.x, point.point.y, point.point.z};
          std::memcpy(xyz + 12 * p, coordinates, 12);
        }
        std::memcpy(snr + 4 * p, &snrs[p], 4);
        const unsigned char bgra[4] = {point.color.b, point.color.g, point.color.r, point.color.a};
        std::memcpy(colour + 4 * p, bgra, 4);
      }
      digests.push_back(std::hash<std::string_view>()(
          std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
    }
    candidate.disconnect();
    Morlo::Simulation::setSeed(seed);
    return digests;
  }
  throw std::runtime_error(std::string("no simulated camera ") + camera.serial);
}

}  // namespace consumer_test
