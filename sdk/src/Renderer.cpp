/*
 * Renders a simulated capture from a precomputed scene. Each pixel's SNR follows from the total
 * light of the acquisitions. The point is displaced along its ray by seeded pseudo-random depth
 * noise with rare outliers, and the enabled noise, outlier, depth and box filters replace rejected
 * points with NaN. Colours pass through per-channel lookup tables. Randomness comes only from the
 * seed and the pixel index, so identical inputs give identical clouds, and a separate function
 * models how long a capture takes.
 */
#include "Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace Morlo::Detail {
namespace {

using Acquisition = Settings::Acquisition;
using Filters = Settings::Processing::Filters;
using Color = Settings::Processing::Color;
using Box = Settings::RegionOfInterest::Box;
using Depth = Settings::RegionOfInterest::Depth;

/// Light gathered by one acquisition, relative units: projector brightness over a little
/// ambient light, exposure time, the square root of the gain (gain amplifies the noise too) and
/// the lens opening (inverse square of the f-number).
double acquisitionLight(const Acquisition& acquisition) {
  // Example: brightness 1, exposure count 10000, gain 1 and aperture 5.66 give (0.15 + 1) x 1 x 1
  // x 1 x 1 = 1.15.
  const double exposure = static_cast<double>(acquisition.exposureTime().value().count()) / 10000.0;
  const double opening = 5.66 / acquisition.aperture().value();
  return (0.15 + acquisition.brightness().value()) * exposure *
         std::sqrt(acquisition.gain().value()) * opening * opening;
}

/// The light of the generic default acquisition: the colour image is calibrated for it.
double referenceLight() {
  // Computed once from a default-constructed Acquisition, and all SNR and colour scaling is
  // relative to it.
  static const double light = acquisitionLight(Acquisition{});
  return light;
}

/// SNR of a point of signal 1 at the reference light.
constexpr double kSnrAtUnitSignal = 34.4;
/// Depth noise (mm, one standard deviation) of a point at 1 m with SNR 1.
constexpr float kNoiseAtOneMetre = 4.0F;
constexpr float kMaxNoise = 25.0F;
/// One point in 2048 is an outlier, 20 to 80 mm off the surface.
constexpr unsigned kOutlierShift = 53;

struct Vec3f {
  float x, y, z;
};

float dot(Vec3f a, Vec3f b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// Membership test of the region-of-interest box, see Settings::RegionOfInterest::Box.
class BoxTest {
 public:
  explicit BoxTest(const Settings& settings) {
    const PointXYZ o = settings.get<Box::PointO>().value();
    const PointXYZ a = settings.get<Box::PointA>().value();
    const PointXYZ b = settings.get<Box::PointB>().value();
    const double ux = double{a.x} - o.x, uy = double{a.y} - o.y, uz = double{a.z} - o.z;
    const double vx = double{b.x} - o.x, vy = double{b.y} - o.y, vz = double{b.z} - o.z;
    // n is the cross product u x v, so the direction of "height" and the sign of the extents
    // follow the right-hand rule from u to v.
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double nLength = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double uu = ux * ux + uy * uy + uz * uz;
    const double vv = vx * vx + vy * vy + vz * vz;
    const double uv = ux * vx + uy * vy + uz * vz;
    // det is the Gram determinant of u and v, which is zero exactly when they are parallel.
    // Example: o = (0,0,0), a = (100,0,0) and b = (0,50,0) give det 2.5e7, dualU (0.01,0,0), dualV
    // (0,0.02,0) and normal (0,0,1).
    const double det = uu * vv - uv * uv;
    // Parallel or zero edges span no base: the box holds nothing. NaN corners do the same.
    empty_ = !(nLength > 1e-9 * std::max(uu, vv) && det > 0.0);
    if (empty_) {
      return;
    }
    origin_ = {o.x, o.y, o.z};
    // Dual basis of (u, v) in their plane: alpha = (p - o) . dualU, beta = (p - o) . dualV.
    dualU_ = {static_cast<float>((vv * ux - uv * vx) / det),
              static_cast<float>((vv * uy - uv * vy) / det),
              static_cast<float>((vv * uz - uv * vz) / det)};
    dualV_ = {static_cast<float>((uu * vx - uv * ux) / det),
              static_cast<float>((uu * vy - uv * uy) / det),
              static_cast<float>((uu * vz - uv * uz) / det)};
    normal_ = {static_cast<float>(nx / nLength), static_cast<float>(ny / nLength),
               static_cast<float>(nz / nLength)};
    const Range<double> extents = settings.get<Box::Extents>().value();
    extentMin_ = static_cast<float>(extents.min());
    extentMax_ = static_cast<float>(extents.max());
  }

  // The test runs in float, and points on the faces count as inside. Example: with the box above,
  // p = (50,25,h) gives alpha 0.5 and beta 0.5, so it is inside when h lies within the extents.
  bool contains(const PointXYZ& p) const {
    if (empty_) {
      return false;
    }
    const Vec3f d{p.x - origin_.x, p.y - origin_.y, p.z - origin_.z};
    const float alpha = dot(d, dualU_);
    const float beta = dot(d, dualV_);
    const float height = dot(d, normal_);
    return alpha >= 0.0F && alpha <= 1.0F && beta >= 0.0F && beta <= 1.0F && height >= extentMin_ &&
           height <= extentMax_;
  }

 private:
  bool empty_ = true;
  Vec3f origin_{}, dualU_{}, dualV_{}, normal_{};
  float extentMin_ = 0.0F, extentMax_ = 0.0F;
};

using Lut = std::array<std::uint8_t, 256>;

// Example: exposureScale 1, balance 1 and gamma 1 give the identity table. With exposureScale 2,
// every input from 128 up saturates at 255.
Lut colourLut(double exposureScale, double balance, double gamma) {
  Lut lut{};
  for (std::size_t i = 0; i < lut.size(); ++i) {
    const double v = std::clamp(static_cast<double>(i) / 255.0 * exposureScale * balance, 0.0, 1.0);
    lut[i] = static_cast<std::uint8_t>(std::lround(std::pow(v, gamma) * 255.0));
  }
  return lut;
}

}  // namespace

void renderPointCloud(const SceneGeometry& scene, const Settings& settings, std::uint64_t noiseSeed,
                      PointCloudData& out) {
  const auto& acquisitions = settings.acquisitions();
  double totalLight = 0.0;
  for (const auto& acquisition : acquisitions) {
    totalLight += acquisitionLight(acquisition);
  }
  // The floor keeps the square roots and divisions below away from zero light.
  totalLight = std::max(totalLight, 1e-9);
  const double kReferenceLight = referenceLight();
  // SNR grows with the square root of the light, so four times the reference light doubles it.
  const float snrScale =
      static_cast<float>(kSnrAtUnitSignal * std::sqrt(totalLight / kReferenceLight));

  float noiseFactor = 1.0F;
  if (settings.get<Settings::Experimental::Engine>().value() ==
      Settings::Experimental::Engine::stripe) {
    noiseFactor *= 0.85F;
  }
  if (settings.get<Filters::Smoothing::Gaussian::Enabled>().value()) {
    // A Gaussian of sigma pixels averages about (2 sqrt(pi) sigma)^2 points.
    const double sigma = settings.get<Filters::Smoothing::Gaussian::Sigma>().value();
    // Example: sigma 1 divides the noise by about 3.54, and sigmas under about 0.28 leave it
    // unchanged.
    noiseFactor /= static_cast<float>(std::max(1.0, 2.0 * std::sqrt(std::numbers::pi) * sigma));
  }

  const bool noiseFilter = settings.get<Filters::Noise::Removal::Enabled>().value();
  const float noiseThreshold =
      static_cast<float>(settings.get<Filters::Noise::Removal::Threshold>().value());
  const bool outlierFilter = settings.get<Filters::Outlier::Removal::Enabled>().value();
  const float outlierThreshold =
      static_cast<float>(settings.get<Filters::Outlier::Removal::Threshold>().value());
  const bool depthFilter = settings.get<Depth::Enabled>().value();
  const float depthMin = static_cast<float>(settings.get<Depth::Range>().value().min());
  const float depthMax = static_cast<float>(settings.get<Depth::Range>().value().max());
  const bool boxFilter = settings.get<Box::Enabled>().value();
  const BoxTest box(settings);

  // Colour: the exposure of the acquisitions the colour image comes from, then balance and gamma.
  double colourLight = kReferenceLight;
  // With no acquisitions, or in toneMapping mode, colour keeps the reference exposure.
  if (!acquisitions.isEmpty()) {
    switch (settings.get<Color::Experimental::Mode>().value()) {
      case Color::Experimental::Mode::automatic:
        colourLight = totalLight / static_cast<double>(acquisitions.size());
        break;
      case Color::Experimental::Mode::useFirstAcquisition:
        colourLight = acquisitionLight(acquisitions[0]);
        break;
      case Color::Experimental::Mode::toneMapping:
        break;
    }
  }
  const double exposureScale = std::clamp(std::sqrt(colourLight / kReferenceLight), 0.05, 6.0);
  const double gamma = settings.get<Color::Gamma>().value();
  const Lut lutRed = colourLut(exposureScale, settings.get<Color::Balance::Red>().value(), gamma);
  const Lut lutGreen =
      colourLut(exposureScale, settings.get<Color::Balance::Green>().value(), gamma);
  const Lut lutBlue = colourLut(exposureScale, settings.get<Color::Balance::Blue>().value(), gamma);

  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  const std::size_t count = scene.width * scene.height;
  const PointXYZColorRGBA* base = scene.points.data();
  const float* signal = scene.signal.data();
  const float* inverseRange = scene.inverseRange.data();
  PointXYZColorRGBA* points = out.points.get();
  float* snrs = out.snrs.get();

  for (std::size_t i = 0; i < count; ++i) {
    const PointXYZColorRGBA& b = base[i];
    // Colour is mapped for every pixel, including invalid and filtered ones.
    const ColorRGBA colour{lutRed[b.color.r], lutGreen[b.color.g], lutBlue[b.color.b], b.color.a};
    const float s = signal[i];
    // Pixels with zero, negative or NaN signal are written as NaN with SNR 0 and skip the noise
    // and filters.
    if (!(s > 0.0F)) {
      points[i] = {{kNaN, kNaN, kNaN}, colour};
      snrs[i] = 0.0F;
      continue;
    }

    // Each pixel's hash depends only on the seed and its index, so results do not depend on loop
    // order.
    const std::uint64_t h = mix64(noiseSeed + i * kGolden);
    // Approximately normal: the sum of four uniform 12-bit numbers, centred and scaled to 1.
    const auto sum = static_cast<float>((h & 0xFFFU) + ((h >> 12U) & 0xFFFU) +
                                        ((h >> 24U) & 0xFFFU) + ((h >> 36U) & 0xFFFU));
    // Each 12-bit part has mean 2047.5 and variance (4096^2 - 1)/12. Four of them sum to mean 8190
    // with standard deviation about 2364.8.
    const float gauss = (sum - 8190.0F) * (1.0F / 2364.8F);
    const auto fiveBits = static_cast<float>((h >> 48U) & 31U);
    // Five further hash bits jitter the SNR by up to 4%: 0 gives a factor of 0.96 and 31 gives
    // 1.04.
    const float snr = s * snrScale * (1.0F + (fiveBits - 15.5F) * (0.04F / 15.5F));

    const float zMetres = b.point.z * 0.001F;
    // Noise grows with the square of depth and falls with SNR. Example: z = 2000 mm, SNR 16 and
    // factor 1 give 4 x 2 x 2 / 16 = 1 mm, and the result is capped at 25 mm.
    const float sigma =
        std::min(kNoiseAtOneMetre * zMetres * zMetres / snr * noiseFactor, kMaxNoise);
    float offset = gauss * sigma;
    // The shift leaves only the top 11 hash bits. The outlier keeps the sign of the normal noise
    // and reuses fiveBits for its size.
    if ((h >> kOutlierShift) == 0U) {
      offset += std::copysign(20.0F + 60.0F * fiveBits / 31.0F, gauss);
    }
    // Scaling all three coordinates moves the point along its line through the origin, and
    // inverseRange turns the millimetre offset into that factor.
    const float scale = 1.0F + offset * inverseRange[i];
    const PointXYZ p{b.point.x * scale, b.point.y * scale, b.point.z * scale};

    // The outlier filter tests the injected offset itself, while the depth and box filters test
    // the displaced point. A rejected point still gets its SNR written.
    bool keep = true;
    if (noiseFilter && snr < noiseThreshold) {
      keep = false;
    }
    if (outlierFilter && std::abs(offset) > outlierThreshold) {
      keep = false;
    }
    if (depthFilter && !(p.z >= depthMin && p.z <= depthMax)) {
      keep = false;
    }
    if (boxFilter && !box.contains(p)) {
      keep = false;
    }
    points[i] = {keep ? p : PointXYZ{kNaN, kNaN, kNaN}, colour};
    snrs[i] = snr;
  }
}

// Example: one acquisition, a non-stripe engine and a 10 ms exposure give 40 + 8 + 8 x 10 = 128
// ms.
std::chrono::microseconds modelledCaptureDuration(const Settings& settings) {
  const bool stripe = settings.get<Settings::Experimental::Engine>().value() ==
                      Settings::Experimental::Engine::stripe;
  const std::int64_t patterns = stripe ? 12 : 8;
  std::chrono::microseconds total{40000};
  for (const auto& acquisition : settings.acquisitions()) {
    total += std::chrono::microseconds{8000} + patterns * acquisition.exposureTime().value();
  }
  return total;
}

}  // namespace Morlo::Detail
