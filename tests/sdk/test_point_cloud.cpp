// The captured clouds: size and layout, the scene, determinism, and how each setting acts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "simulation_fixture.h"

namespace {

using Morlo::CameraInfo;
using Morlo::PointXYZ;
using Morlo::PointXYZColorRGBA;
using Morlo::Settings;
using Acquisition = Settings::Acquisition;
using Filters = Settings::Processing::Filters;
using Color = Settings::Processing::Color;
using Box = Settings::RegionOfInterest::Box;
using Depth = Settings::RegionOfInterest::Depth;
namespace Simulation = Morlo::Simulation;

// A plain copy of one captured cloud, filled by SdkCapture::capture. points and snrs hold
// width*height entries in row-major order, and removed or unmeasured points have NaN positions.
struct Cloud {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<PointXYZColorRGBA> points;
  std::vector<float> snrs;

  std::size_t validCount() const {
    std::size_t count = 0;
    for (const auto& p : points) {
      count += p.point.isNaN() ? 0 : 1;
    }
    return count;
  }
};

// Captures with the default camera; the noise seed is set anew before the capture unless
// `reseed` is false, so that clouds of different settings share the same noise.
class SdkCapture : public SdkSimulationTest {
 protected:
  // The base SetUp runs first, so the clean simulation with the default camera exists before
  // enumerating. camera_ stays connected for the whole test.
  void SetUp() override {
    SdkSimulationTest::SetUp();
    camera_ = Morlo::Application("test").cameras().at(0);
    camera_->connect();
  }

  // settings is taken by value, so adding a default acquisition when none is given does not touch
  // the caller's object; for example, capture(Settings{Color::Gamma{0.5}}) captures one default
  // acquisition.
  Cloud capture(Settings settings, bool reseed = true) {
    if (settings.acquisitions().isEmpty()) {
      settings.set(Settings::Acquisitions{Acquisition{}});
    }
    // Reseeding to 1234 makes captures with the same settings identical. capture(s, false)
    // continues from the previous frame's noise instead.
    if (reseed) {
      Simulation::setSeed(1234);
    }
    const Morlo::Frame frame = camera_->capture(settings);
    const Morlo::PointCloud& cloud = frame.pointCloud();
    Cloud result{cloud.width(), cloud.height(), {}, {}};
    result.points.resize(cloud.size());
    result.snrs.resize(cloud.size());
    // Both buffers were sized to cloud.size() just above, which is what copyData and copySNRs
    // write.
    cloud.copyData(result.points.data());
    cloud.copySNRs(result.snrs.data());
    return result;
  }

  // All filters off: every point the camera measures is valid.
  static Settings unfiltered() {
    // Only noise and outlier removal are named; smoothing is switched per test where it matters.
    return Settings{Filters::Noise::Removal::Enabled{false},
                    Filters::Outlier::Removal::Enabled{false}};
  }

  std::optional<Morlo::Camera> camera_;
};

// Only positive SNRs are averaged. NaN points carry SNR 0, as SceneLooksLikeATableWithObjects
// checks, so they are left out, and the result is 0.0 when no SNR is positive.
double meanSnr(const Cloud& cloud) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < cloud.points.size(); ++i) {
    if (cloud.snrs[i] > 0.0F) {
      sum += cloud.snrs[i];
      ++count;
    }
  }
  return count ? sum / static_cast<double>(count) : 0.0;
}

// channel is a pointer to member that selects r, g or b. Every point is averaged, including NaN
// points, whose colours count too.
double meanChannel(const Cloud& cloud, std::uint8_t Morlo::ColorRGBA::*channel) {
  double sum = 0.0;
  for (const auto& p : cloud.points) {
    sum += p.color.*channel;
  }
  return sum / static_cast<double>(cloud.points.size());
}

TEST_F(SdkCapture, LayoutAndCopiesAgree) {
  const Morlo::Frame frame = camera_->capture(Settings{Settings::Acquisitions{Acquisition{}}});
  const Morlo::PointCloud cloud = frame.pointCloud();
  ASSERT_EQ(cloud.width(), 1920U);
  ASSERT_EQ(cloud.height(), 1200U);
  EXPECT_EQ(frame.settings().acquisitions().size(), 1U);

  // The template argument picks the layout, and the three copies must agree point for point.
  const auto all = cloud.copyData<PointXYZColorRGBA>();
  const auto xyz = cloud.copyData<PointXYZ>();
  const auto rgba = cloud.copyData<Morlo::ColorRGBA>();
  const auto snrs = cloud.copySNRs();
  ASSERT_EQ(all.width(), 1920U);
  ASSERT_EQ(all.height(), 1200U);
  // Samples every 997th index of the 2304000 points; captured points always have alpha 255.
  for (std::size_t i = 0; i < cloud.size(); i += 997) {
    EXPECT_EQ(std::memcmp(&all[i].point, &xyz[i], sizeof(PointXYZ)), 0);
    EXPECT_EQ(all[i].color, rgba[i]);
    EXPECT_EQ(all[i].color.a, 255);
  }
  // Row-major: (row, column) is index row * width + column.
  EXPECT_EQ(std::memcmp(&all(600, 17), &all[600 * 1920 + 17], sizeof(PointXYZColorRGBA)), 0);
  // (1199, 1919) is index 1199*1920 + 1919 = 2303999, the last point.
  EXPECT_EQ(snrs(1199, 1919), snrs[cloud.size() - 1]);
  // at() checks bounds, and row 1200 is one past the last row.
  EXPECT_THROW(static_cast<void>(snrs.at(1200, 0)), std::out_of_range);

  // An empty frame has an empty cloud.
  EXPECT_TRUE(Morlo::Frame{}.pointCloud().isEmpty());
}

TEST_F(SdkCapture, ResolutionFollowsTheRevision) {
  Simulation::plug(CameraInfo{CameraInfo::SerialNumber{"L1"}, CameraInfo::ModelName{"Morlo L110"},
                              CameraInfo::Revision{4, 1}});
  // L1 is listed after the default camera, hence index 1.
  Morlo::Camera wide = Morlo::Application("test").cameras().at(1);
  wide.connect();
  const auto cloud = wide.capture(Settings{Settings::Acquisitions{Acquisition{}}}).pointCloud();
  EXPECT_EQ(cloud.width(), 1944U);
  EXPECT_EQ(cloud.height(), 1200U);
}

// With filters off, NaN points must have SNR 0, and valid points a positive SNR with depth between
// 500 and 1800. Rows 0 to 119 count as missing the table, and NaN points below them count as
// shadows.
TEST_F(SdkCapture, SceneLooksLikeATableWithObjects) {
  const Cloud cloud = capture(unfiltered());
  std::size_t valid = 0;
  std::size_t missedTopRows = 0;
  std::size_t shadowed = 0;
  for (std::size_t i = 0; i < cloud.points.size(); ++i) {
    const auto& p = cloud.points[i].point;
    const std::size_t row = i / cloud.width;
    if (p.isNaN()) {
      EXPECT_EQ(cloud.snrs[i], 0.0F);
      // The view misses the table only near the top; NaN points lower down are shadows.
      (row < 120 ? missedTopRows : shadowed) += 1;
      continue;
    }
    ++valid;
    EXPECT_GT(cloud.snrs[i], 0.0F);
    EXPECT_TRUE(p.z > 500.0F && p.z < 1800.0F) << p.z;
  }
  // Between 70% and 98% of all 2304000 points must be valid, and each NaN kind must exceed 10000
  // points.
  const double share = static_cast<double>(valid) / static_cast<double>(cloud.points.size());
  EXPECT_GT(share, 0.7);
  EXPECT_LT(share, 0.98);
  EXPECT_GT(missedTopRows, 10000U);
  EXPECT_GT(shadowed, 10000U);
}

TEST_F(SdkCapture, SameSeedSameCloudBitForBit) {
  const Settings settings{Settings::Acquisitions{Acquisition{}}};
  // first and again both reseed to 1234 and must match byte for byte, NaN points included; next
  // skips the reseed, so its noise differs.
  const Cloud first = capture(settings);
  const Cloud again = capture(settings);
  const Cloud next = capture(settings, false);  // the following frame: new noise
  ASSERT_EQ(first.points.size(), again.points.size());
  EXPECT_EQ(std::memcmp(first.points.data(), again.points.data(),
                        first.points.size() * sizeof(PointXYZColorRGBA)),
            0);
  EXPECT_EQ(std::memcmp(first.snrs.data(), again.snrs.data(), first.snrs.size() * sizeof(float)),
            0);
  EXPECT_NE(std::memcmp(first.points.data(), next.points.data(),
                        first.points.size() * sizeof(PointXYZColorRGBA)),
            0);
}

TEST_F(SdkCapture, SnrRisesWithLightAndAcquisitionsAndFallsWithDistance) {
  using std::chrono::microseconds;
  // In each case one parameter of base is changed, and the mean SNR must rise by more than 20%.
  // Aperture 8 becomes 4 in the case labelled wider.
  const Acquisition base{Acquisition::Brightness{1.0}, Acquisition::Gain{2.0},
                         Acquisition::Aperture{8.0},
                         Acquisition::ExposureTime{microseconds{10000}}};
  const double baseline = meanSnr(capture(Settings{Settings::Acquisitions{base}}));
  struct Case {
    const char* label;
    Settings::Acquisitions acquisitions;
  };
  const Case cases[] = {
      {"brighter", {Acquisition{base}.set(Acquisition::Brightness{2.0})}},
      {"longer exposure", {Acquisition{base}.set(Acquisition::ExposureTime{microseconds{30000}})}},
      {"more gain", {Acquisition{base}.set(Acquisition::Gain{6.0})}},
      {"wider aperture", {Acquisition{base}.set(Acquisition::Aperture{4.0})}},
      {"two acquisitions", {base, base}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_GT(meanSnr(capture(Settings{c.acquisitions})), baseline * 1.2);
  }

  // Along the table, near points are brighter than far ones.
  const Cloud cloud = capture(Settings{Settings::Acquisitions{base}});
  // Depth below 950 is near and above 1400 is far; the points between are left out.
  double nearSum = 0.0, farSum = 0.0;
  std::size_t nearCount = 0, farCount = 0;
  for (std::size_t i = 0; i < cloud.points.size(); ++i) {
    const float z = cloud.points[i].point.z;
    if (cloud.snrs[i] <= 0.0F || std::isnan(z)) {
      continue;
    }
    if (z < 950.0F) {
      nearSum += cloud.snrs[i];
      ++nearCount;
    } else if (z > 1400.0F) {
      farSum += cloud.snrs[i];
      ++farCount;
    }
  }
  // Both bands need over 1000 points for their means to count.
  ASSERT_GT(nearCount, 1000U);
  ASSERT_GT(farCount, 1000U);
  EXPECT_GT(nearSum / static_cast<double>(nearCount), 1.2 * farSum / static_cast<double>(farCount));
}

// A filter keeps exactly the points of the unfiltered cloud (same noise) that pass it.
TEST_F(SdkCapture, FiltersRemoveExactlyThePointsOutsideThem) {
  // The reference and every filtered capture reseed to 1234, so a point index refers to the same
  // measurement in each.
  const Cloud reference = capture(unfiltered());
  // O->A spans x from -200 to 250 and O->B spans y from -150 to 300, all at z 900.
  const Box::PointO o{-200.0F, -150.0F, 900.0F};
  const Box::PointA a{250.0F, -150.0F, 900.0F};
  const Box::PointB b{-200.0F, 300.0F, 900.0F};

  struct Case {
    const char* label;
    std::function<void(Settings&)> configure;
    // 1: passes, 0: removed, -1: too close to a boundary to tell in float arithmetic.
    std::function<int(const PointXYZ&, float snr)> passes;
  };
  // within returns 1 when inside by more than 0.01, 0 when outside by more than 0.01, and -1 in
  // between. For example, x = 249.995 against 250 gives -1, and that point is skipped.
  const auto within = [](float v, float lo, float hi) {
    constexpr float margin = 0.01F;
    if (v < lo - margin || v > hi + margin) {
      return 0;
    }
    return (v > lo + margin && v < hi - margin) ? 1 : -1;
  };
  const Case cases[] = {
      {"box",
       [&](Settings& s) {
         // The extents -100 and 250, taken along the +z normal from z 900, give z from 800 to
         // 1150.
         s.set(Box::Enabled{true}).set(o).set(a).set(b).set(Box::Extents{-100.0, 250.0});
       },
       // O->A is +x, O->B is +y, so the normal is +z: x, y, z are the box's own axes here.
       [&](const PointXYZ& p, float) {
         const int verdicts[] = {within(p.x, -200.0F, 250.0F), within(p.y, -150.0F, 300.0F),
                                 within(p.z, 800.0F, 1150.0F)};
         if (std::find(std::begin(verdicts), std::end(verdicts), 0) != std::end(verdicts)) {
           return 0;
         }
         return std::find(std::begin(verdicts), std::end(verdicts), -1) != std::end(verdicts) ? -1
                                                                                              : 1;
       }},
      {"depth range",
       [](Settings& s) {
         // The range includes both of its ends.
         s.set(Depth::Enabled{true}).set(Depth::Range{1000.0, 1200.0});
       },
       [](const PointXYZ& p, float) { return (p.z >= 1000.0F && p.z <= 1200.0F) ? 1 : 0; }},
      {"noise threshold",
       [](Settings& s) {
         s.set(Filters::Noise::Removal::Enabled{true})
             .set(Filters::Noise::Removal::Threshold{20.0});
       },
       [](const PointXYZ&, float snr) { return snr >= 20.0F ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings = unfiltered();
    c.configure(settings);
    const Cloud filtered = capture(settings);
    std::size_t kept = 0;
    std::size_t outside = 0;
    for (std::size_t i = 0; i < reference.points.size(); ++i) {
      const auto& before = reference.points[i].point;
      // A point that was NaN before stays NaN, so a filter never adds points.
      if (before.isNaN()) {
        ASSERT_TRUE(filtered.points[i].point.isNaN());
        continue;
      }
      const int verdict = c.passes(before, reference.snrs[i]);
      if (verdict < 0) {
        continue;
      }
      const bool passes = verdict == 1;
      outside += passes ? 0 : 1;
      if (passes) {
        ++kept;
        // A kept point must be byte-identical to the reference, colour included.
        ASSERT_EQ(std::memcmp(&filtered.points[i], &reference.points[i], sizeof(PointXYZColorRGBA)),
                  0)
            << "point " << i << " was removed";
      } else {
        ASSERT_TRUE(filtered.points[i].point.isNaN()) << "point " << i << " was kept";
      }
    }
    // The filter made a difference both ways.
    EXPECT_GT(kept, 10000U);
    EXPECT_GT(outside, 10000U);
  }

  // The outlier filter removes the points far off the surface: a few, not many.
  Settings outliers = unfiltered();
  outliers.set(Filters::Outlier::Removal::Enabled{true});
  // Outlier removal must remove more than 100 points but fewer than 1% of the valid ones.
  const std::size_t removed = reference.validCount() - capture(outliers).validCount();
  EXPECT_GT(removed, 100U);
  EXPECT_LT(removed, reference.validCount() / 100);

  // A degenerate box (O->A parallel to O->B) holds nothing.
  Settings flat = unfiltered();
  // B at (700, -150, 900) lies on the line through O and A, so the box has no area and every point
  // goes.
  flat.set(Box::Enabled{true}).set(o).set(a).set(Box::PointB{700.0F, -150.0F, 900.0F});
  EXPECT_EQ(capture(flat).validCount(), 0U);
}

// Depth noise between two successive frames of the same scene.
double frameToFrameNoise(const Cloud& a, const Cloud& b) {
  // Root mean square of the z difference over the points valid in both frames; the scene is the
  // same, so the differences are noise.
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const float za = a.points[i].point.z;
    const float zb = b.points[i].point.z;
    if (std::isnan(za) || std::isnan(zb)) {
      continue;
    }
    sum += (za - zb) * (za - zb);
    ++count;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

TEST_F(SdkCapture, SmoothingLowersTheNoise) {
  Settings raw = unfiltered();
  // The first capture of each pair reseeds and the second is the following frame, so the two
  // differ only by noise. A sigma of 3 must at least halve that noise.
  raw.set(Filters::Smoothing::Gaussian::Enabled{false});
  Settings smooth = unfiltered();
  smooth.set(Filters::Smoothing::Gaussian::Enabled{true})
      .set(Filters::Smoothing::Gaussian::Sigma{3.0});
  // Outliers stay outliers; measure with the outlier filter on.
  raw.set(Filters::Outlier::Removal::Enabled{true}).set(Filters::Outlier::Removal::Threshold{5.0});
  smooth.set(Filters::Outlier::Removal::Enabled{true})
      .set(Filters::Outlier::Removal::Threshold{5.0});

  const double rawNoise = frameToFrameNoise(capture(raw), capture(raw, false));
  const double smoothNoise = frameToFrameNoise(capture(smooth), capture(smooth, false));
  EXPECT_GT(rawNoise, 0.0);
  EXPECT_LT(smoothNoise, 0.5 * rawNoise);
}

TEST_F(SdkCapture, ColourBalanceGammaAndModeChangeTheColours) {
  using Morlo::ColorRGBA;
  // Settings{} gets one default acquisition from capture(); with the same seed, colours differ
  // between these clouds only by the settings.
  const Cloud neutral = capture(Settings{});
  const Cloud redder = capture(Settings{Color::Balance::Red{2.0}});
  EXPECT_GT(meanChannel(redder, &ColorRGBA::r), 1.3 * meanChannel(neutral, &ColorRGBA::r));
  // Red balance leaves green and blue exactly equal, not merely close.
  EXPECT_EQ(meanChannel(redder, &ColorRGBA::g), meanChannel(neutral, &ColorRGBA::g));
  EXPECT_EQ(meanChannel(redder, &ColorRGBA::b), meanChannel(neutral, &ColorRGBA::b));

  // Gamma 0.5 must brighten and 1.5 darken each channel's mean by more than 10.
  const Cloud brighter = capture(Settings{Color::Gamma{0.5}});
  const Cloud darker = capture(Settings{Color::Gamma{1.5}});
  for (auto channel : {&ColorRGBA::r, &ColorRGBA::g, &ColorRGBA::b}) {
    EXPECT_GT(meanChannel(brighter, channel), meanChannel(neutral, channel) + 10.0);
    EXPECT_LT(meanChannel(darker, channel), meanChannel(neutral, channel) - 10.0);
  }

  // A longer exposure brightens the colours, unless tone mapping normalises them.
  const Settings::Acquisitions longExposure{
      Acquisition{Acquisition::ExposureTime{std::chrono::microseconds{40000}}}};
  const Cloud exposed = capture(Settings{longExposure});
  EXPECT_GT(meanChannel(exposed, &ColorRGBA::g), meanChannel(neutral, &ColorRGBA::g) + 10.0);
  const Cloud toneMapped = capture(
      Settings{longExposure, Color::Experimental::Mode{Color::Experimental::Mode::toneMapping}});
  // Tone mapping gives exactly the neutral green mean despite the longer exposure.
  EXPECT_EQ(meanChannel(toneMapped, &ColorRGBA::g), meanChannel(neutral, &ColorRGBA::g));
}

TEST(SdkMadePointCloud, HoldsWhatItWasGiven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second point's position is NaN and its colour is arbitrary; only the first is compared in
  // full.
  const std::vector<PointXYZColorRGBA> points = {{{1.0F, 2.0F, 3.0F}, {0x11, 0x22, 0x33, 0xFF}},
                                                 {{nan, 0.0F, 0.0F}, {1, 2, 3, 4}}};
  const std::vector<float> snrs = {5.0F, 6.0F};
  const Morlo::Frame frame = Simulation::makeFrame(Simulation::makePointCloud(2, 1, points, snrs));
  const auto copy = frame.pointCloud().copyData<PointXYZColorRGBA>();
  EXPECT_EQ(copy[0], points[0]);
  EXPECT_TRUE(copy[1].point.isNaN());
  EXPECT_EQ(frame.pointCloud().copySNRs()[1], 6.0F);
  // Width 3 times height 1 calls for 3 points, but 2 are given, so this is refused.
  EXPECT_THROW(Simulation::makePointCloud(3, 1, points, snrs), std::invalid_argument);
}

}  // namespace
