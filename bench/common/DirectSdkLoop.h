// The baseline side of the acquisition benchmarks: what a consumer of the SDK itself would do for
// each frame (the SDK captures one cloud with the camera's default settings, user code copies it
// out into the three planar arrays the producer's payload holds: x/y/z floats, SNR floats, BGRa
// colours), and consumer memory for buffers.
#ifndef MORLO_BENCH_COMMON_DIRECT_SDK_LOOP_H
#define MORLO_BENCH_COMMON_DIRECT_SDK_LOOP_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morlo/Morlo.h"

namespace morlo_bench {

// The direct SDK loops' own cameras, beside the producer's.
inline constexpr const char* kDirectSerial = "21104C40";
inline constexpr const char* kSecondDirectSerial = "21104C41";

// Consumer memory for the buffers of one stream, faulted in before use.
struct BufferMemory {
  explicit BufferMemory(size_t bytes) : data(new unsigned char[bytes]) {
    std::memset(data.get(), 0, bytes);
  }
  std::unique_ptr<unsigned char[]> data;
};

// The direct loop: the SDK captures, user code converts into the three planar arrays; Frame() is
// one frame.
class DirectLoop {
 public:
  explicit DirectLoop(const std::string& serial) {
    for (Morlo::Camera& candidate : application_.cameras()) {
      if (candidate.info().serialNumber().toString() == serial) camera_.emplace(candidate);
    }
    if (!camera_) throw std::runtime_error("no simulated camera " + serial);
    camera_->connect();
    // The defaults, as the producer's camera starts with them.
    settings_ = Morlo::Settings{Morlo::Detail::defaultValue<Morlo::Settings>(camera_->info())}.set(
        Morlo::Settings::Acquisitions{
            Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera_->info())});
  }
  ~DirectLoop() { camera_->disconnect(); }
  DirectLoop(const DirectLoop&) = delete;
  DirectLoop& operator=(const DirectLoop&) = delete;

  void Frame() {
    const Morlo::Frame frame = camera_->capture(settings_);
    const Morlo::PointCloud cloud = frame.pointCloud();
    const size_t count = cloud.size();
    if (points_.size() != count) {
      points_.assign(count, Morlo::PointXYZColorRGBA{});
      xyz_.assign(3 * count, 0.0f);
      snr_.assign(count, 0.0f);
      bgra_.assign(count, 0u);
    }
    cloud.copyData(points_.data());
    cloud.copySNRs(snr_.data());
    for (size_t i = 0; i < count; ++i) {
      const Morlo::PointXYZColorRGBA& p = points_[i];
      const bool nan = p.point.isNaN();
      xyz_[3 * i] = nan ? 0.0f : p.point.x;
      xyz_[3 * i + 1] = nan ? 0.0f : p.point.y;
      xyz_[3 * i + 2] = nan ? 0.0f : p.point.z;
      bgra_[i] = uint32_t{p.color.a} << 24 | uint32_t{p.color.r} << 16 | uint32_t{p.color.g} << 8 |
                 uint32_t{p.color.b};
    }
    benchmark::DoNotOptimize(xyz_.data());
    benchmark::DoNotOptimize(snr_.data());
    benchmark::DoNotOptimize(bgra_.data());
    benchmark::ClobberMemory();
  }

 private:
  Morlo::Application application_{"benchmark direct loop"};
  std::optional<Morlo::Camera> camera_;
  Morlo::Settings settings_;
  std::vector<Morlo::PointXYZColorRGBA> points_;
  std::vector<float> xyz_;
  std::vector<float> snr_;
  std::vector<uint32_t> bgra_;
};

}  // namespace morlo_bench

#endif  // MORLO_BENCH_COMMON_DIRECT_SDK_LOOP_H
