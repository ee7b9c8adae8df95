// Checks of the settings leaves: accepted and refused values with their exact texts, defaults,
// and that a refused value changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Morlo/Settings.h"

namespace {

using Morlo::CameraInfo;
using Morlo::Settings;
using Acquisition = Settings::Acquisition;
using Filters = Settings::Processing::Filters;
using Color = Settings::Processing::Color;
using Box = Settings::RegionOfInterest::Box;
using Depth = Settings::RegionOfInterest::Depth;
using std::chrono::microseconds;

// Which way a construction is expected to end: accepted means the constructor returns normally,
// and the other two name the standard exception it must throw.
enum class Outcome { accepted, outOfRange, invalidArgument };

// One leaf construction, held in a closure so that the test can run it later and catch what it
// throws, together with the expected outcome and the exact what() text; accepted cases carry an
// empty text, which must equal the empty caught string.
struct Case {
  std::string label;
  std::function<void()> construct;
  Outcome outcome;
  std::string text;
};

// The lambda captures the arguments by value, so the closure stays usable after this helper
// returns; the temporary leaf is discarded, since only whether its constructor throws matters.
template <typename Leaf, typename... Args>
Case accepted(const std::string& label, Args... args) {
  return {label, [=] { static_cast<void>(Leaf(args...)); }, Outcome::accepted, ""};
}

// Same closure as accepted(), but expecting std::out_of_range carrying `text`.
template <typename Leaf, typename... Args>
Case outOfRange(const std::string& label, const std::string& text, Args... args) {
  return {label, [=] { static_cast<void>(Leaf(args...)); }, Outcome::outOfRange, text};
}

// Same closure again, expecting std::invalid_argument carrying `text`, as the enum and pair checks
// throw.
template <typename Leaf, typename... Args>
Case invalid(const std::string& label, const std::string& text, Args... args) {
  return {label, [=] { static_cast<void>(Leaf(args...)); }, Outcome::invalidArgument, text};
}

// Casts any 32-bit number to an enum type, so that values outside its named members (such as 7 or
// all bits set) can reach the leaf's invalid-value check.
template <typename Enum>
Enum raw(std::uint32_t value) {
  return static_cast<Enum>(value);
}

// NaN fails every comparison; the cases below expect it refused both by the range checks and by
// the min <= max check of two-value leaves.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The single text every two-value leaf gives when refused, whether its bounds are reversed or
// either bound is NaN.
const std::string kPair = "Range is expected to have min <= max";

// Each range is probed at its bounds, which must be accepted exactly, and just past them. The
// expected texts show doubles printed with six decimals and integers and microsecond durations as
// whole counts, e.g. microseconds{1676} as "ExposureTime{ 1676 }".
std::vector<Case> cases() {
  using Engine = Settings::Experimental::Engine;
  using ColorMode = Color::Experimental::Mode;
  using ReflectionMode = Filters::Reflection::Removal::Experimental::Mode;
  using Strictness = Filters::Experimental::HoleFilling::Strictness;
  // For two-value leaves, equal bounds pass: Extents{1.0, 1.0} is accepted while {2.0, 1.0} is
  // refused. Enums with all bits set print as -1 in their text.
  return {
      accepted<Acquisition::Aperture>("aperture min", 1.4),
      accepted<Acquisition::Aperture>("aperture max", 32.0),
      outOfRange<Acquisition::Aperture>(
          "aperture below", "Aperture{ 1.399000 } is not in range [1.400000, 32.000000]", 1.399),
      outOfRange<Acquisition::Aperture>(
          "aperture above", "Aperture{ 32.001000 } is not in range [1.400000, 32.000000]", 32.001),
      accepted<Acquisition::Brightness>("brightness min", 0.0),
      accepted<Acquisition::Brightness>("brightness max", 2.5),
      outOfRange<Acquisition::Brightness>(
          "brightness above", "Brightness{ 3.000000 } is not in range [0.000000, 2.500000]", 3.0),
      outOfRange<Acquisition::Brightness>(
          "brightness negative", "Brightness{ -0.010000 } is not in range [0.000000, 2.500000]",
          -0.01),
      outOfRange<Acquisition::Brightness>(
          "brightness NaN", "Brightness{ nan } is not in range [0.000000, 2.500000]", kNaN),
      accepted<Acquisition::ExposureTime>("exposure min", microseconds{1677}),
      accepted<Acquisition::ExposureTime>("exposure max", microseconds{100000}),
      outOfRange<Acquisition::ExposureTime>("exposure below",
                                            "ExposureTime{ 1676 } is not in range [1677, 100000]",
                                            microseconds{1676}),
      outOfRange<Acquisition::ExposureTime>("exposure above",
                                            "ExposureTime{ 100001 } is not in range [1677, 100000]",
                                            microseconds{100001}),
      accepted<Acquisition::Gain>("gain min", 1.0),
      accepted<Acquisition::Gain>("gain max", 16.0),
      outOfRange<Acquisition::Gain>("gain infinite",
                                    "Gain{ inf } is not in range [1.000000, 16.000000]", kInf),
      outOfRange<Color::Balance::Blue>(
          "blue below", "Blue{ 0.999000 } is not in range [1.000000, 8.000000]", 0.999),
      accepted<Color::Balance::Green>("green max", 8.0),
      outOfRange<Color::Balance::Green>(
          "green above", "Green{ 8.500000 } is not in range [1.000000, 8.000000]", 8.5),
      accepted<Color::Balance::Red>("red min", 1.0),
      outOfRange<Color::Balance::Red>("red NaN", "Red{ nan } is not in range [1.000000, 8.000000]",
                                      kNaN),
      accepted<Color::Gamma>("gamma min", 0.25),
      accepted<Color::Gamma>("gamma max", 1.5),
      outOfRange<Color::Gamma>("gamma below",
                               "Gamma{ 0.240000 } is not in range [0.250000, 1.500000]", 0.24),
      accepted<Filters::Cluster::Removal::MaxNeighborDistance>("neighbour distance min", 4.0),
      outOfRange<Filters::Cluster::Removal::MaxNeighborDistance>(
          "neighbour distance above",
          "MaxNeighborDistance{ 10.500000 } is not in range [4.000000, 10.000000]", 10.5),
      accepted<Filters::Cluster::Removal::MinArea>("min area max", 1500.0),
      outOfRange<Filters::Cluster::Removal::MinArea>(
          "min area negative", "MinArea{ -1.000000 } is not in range [0.000000, 1500.000000]",
          -1.0),
      accepted<Filters::Experimental::ContrastDistortion::Correction::Strength>("strength max",
                                                                                1.0),
      outOfRange<Filters::Experimental::ContrastDistortion::Correction::Strength>(
          "strength above", "Strength{ 1.100000 } is not in range [0.000000, 1.000000]", 1.1),
      outOfRange<Filters::Experimental::ContrastDistortion::Removal::Threshold>(
          "contrast threshold negative",
          "Threshold{ -0.100000 } is not in range [0.000000, 1.000000]", -0.1),
      accepted<Filters::Experimental::HoleFilling::HoleSize>("hole size min", 0.0),
      outOfRange<Filters::Experimental::HoleFilling::HoleSize>(
          "hole size above", "HoleSize{ 1.010000 } is not in range [0.000000, 1.000000]", 1.01),
      accepted<Strictness>("strictness min", 1),
      accepted<Strictness>("strictness max", 4),
      outOfRange<Strictness>("strictness zero", "Strictness{ 0 } is not in range [1, 4]", 0),
      outOfRange<Strictness>("strictness negative", "Strictness{ -1 } is not in range [1, 4]", -1),
      accepted<Filters::Noise::Removal::Threshold>("noise threshold max", 100.0),
      outOfRange<Filters::Noise::Removal::Threshold>(
          "noise threshold above", "Threshold{ 100.010000 } is not in range [0.000000, 100.000000]",
          100.01),
      outOfRange<Filters::Outlier::Removal::Threshold>(
          "outlier threshold negative",
          "Threshold{ -0.500000 } is not in range [0.000000, 100.000000]", -0.5),
      accepted<Filters::Smoothing::Gaussian::Sigma>("sigma min", 0.5),
      accepted<Filters::Smoothing::Gaussian::Sigma>("sigma max", 5.0),
      outOfRange<Filters::Smoothing::Gaussian::Sigma>(
          "sigma below", "Sigma{ 0.490000 } is not in range [0.500000, 5.000000]", 0.49),
      accepted<Engine>("engine stripe", raw<Engine::ValueType>(1)),
      invalid<Engine>("engine 7", "Invalid value: Engine{ 7 }", raw<Engine::ValueType>(7)),
      invalid<Engine>("engine all bits", "Invalid value: Engine{ -1 }",
                      raw<Engine::ValueType>(0xFFFFFFFFU)),
      accepted<ColorMode>("colour mode toneMapping", raw<ColorMode::ValueType>(2)),
      invalid<ColorMode>("colour mode 3", "Invalid value: Mode{ 3 }", raw<ColorMode::ValueType>(3)),
      accepted<ReflectionMode>("reflection mode local", raw<ReflectionMode::ValueType>(1)),
      invalid<ReflectionMode>("reflection mode 2", "Invalid value: Mode{ 2 }",
                              raw<ReflectionMode::ValueType>(2)),
      accepted<Box::Extents>("extents equal bounds", 1.0, 1.0),
      invalid<Box::Extents>("extents reversed", kPair, 2.0, 1.0),
      invalid<Box::Extents>("extents NaN", kPair, kNaN, 1.0),
      accepted<Depth::Range>("depth range", -5.0, 5.0),
      invalid<Depth::Range>("depth range reversed", kPair, 5.0, -5.0),
      invalid<Depth::Range>("depth range NaN max", kPair, 0.0, kNaN),
  };
}

// std::out_of_range and std::invalid_argument both derive from std::logic_error and not from each
// other, so the order of the handlers does not change which one matches; any other exception
// leaves the loop and fails the test.
TEST(SdkSettingsChecks, AcceptAndRefuseWithExactTexts) {
  for (const Case& c : cases()) {
    // Labels any failure below with the case's label, since all cases share one test.
    SCOPED_TRACE(c.label);
    std::string caught;
    // Stays accepted when the construction returns, and then `caught` stays empty.
    Outcome outcome = Outcome::accepted;
    try {
      c.construct();
    } catch (const std::out_of_range& e) {
      outcome = Outcome::outOfRange;
      caught = e.what();
    } catch (const std::invalid_argument& e) {
      outcome = Outcome::invalidArgument;
      caught = e.what();
    }
    // Both are compared, so the right exception type with a different text fails, as does the
    // right text with the wrong type.
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(caught, c.text);
  }
}

// What the producer does for one register write: build the new leaf from the written value and
// the current other bound, then store it. A refusal must leave the object as it was.
TEST(SdkSettingsChecks, RefusedValueChangesNothing) {
  // Starts from extents [-10, 20], gamma 0.8 and one acquisition whose gain is 2, so that each
  // field has something a refused write could overwrite.
  Settings settings{Box::Extents{-10.0, 20.0}, Color::Gamma{0.8},
                    Settings::Acquisitions{Acquisition{Acquisition::Gain{2.0}}}};
  // A copy to compare against after the refused writes.
  const Settings before = settings;

  // Builds the leaf from the new min and the stored max: min 25 with max 20 gives Extents{25, 20},
  // whose constructor throws before set() is reached.
  const auto writeExtentsMin = [&](double min) {
    settings.set(Box::Extents{min, settings.get<Box::Extents>().value().max()});
  };
  EXPECT_THROW(writeExtentsMin(25.0), std::invalid_argument);
  // Gamma 2.0 lies above its range [0.25, 1.5] and strictness 9 above [1, 4]; both throw while the
  // leaf is built.
  EXPECT_THROW(settings.set(Color::Gamma{2.0}), std::out_of_range);
  EXPECT_THROW(settings.set(Filters::Experimental::HoleFilling::Strictness{9}), std::out_of_range);
  // The object must compare equal to the copy taken before the three refusals.
  EXPECT_EQ(settings, before);

  // Min 20 equals the stored max 20, which min <= max allows, so this write goes through.
  writeExtentsMin(20.0);
  EXPECT_EQ(settings.get<Box::Extents>().value(), (Morlo::Range<double>{20.0, 20.0}));
}

// Points of the box and on/off switches carry no range check.
TEST(SdkSettingsChecks, BoxPointsAndSwitchesAcceptAnyValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // PointA takes NaN and values of ±1e30 without throwing.
  EXPECT_NO_THROW(Box::PointA(nan, -1e30F, 1e30F));
  Settings settings;
  // set() returns an object that set() can be called on again, so writes chain.
  settings.set(Box::PointB{1.0F, 2.0F, 3.0F}).set(Filters::Noise::Removal::Enabled{false});
  EXPECT_EQ(settings.get<Box::PointB>().value(), (Morlo::PointXYZ{1.0F, 2.0F, 3.0F}));
  EXPECT_FALSE(settings.get<Filters::Noise::Removal::Enabled>().value());
}

// Rebuilding a leaf from its own value runs its check again.
template <typename Leaf, typename Holder>
void expectValid(const Holder& holder) {
  // Names the leaf type in any failure, since one call checks many leaves.
  SCOPED_TRACE(typeid(Leaf).name());
  // `template` is needed because Holder is a dependent type and get is a member template.
  const auto value = holder.template get<Leaf>().value();
  // `value` is declared const auto, so a range value has type const Range<double>; such values are
  // rebuilt through the two-argument constructor, and all others from the single value.
  if constexpr (std::is_same_v<decltype(value), const Morlo::Range<double>>) {
    EXPECT_NO_THROW(Leaf(value.min(), value.max()));
  } else {
    EXPECT_NO_THROW(Leaf{value});
  }
}

// The comma fold calls expectValid once per leaf, left to right.
template <typename... Leaves, typename Holder>
void expectAllValid(const Holder& holder) {
  (expectValid<Leaves>(holder), ...);
}

// Four hardware revisions, since the defaults are computed from the camera info and may differ
// between models.
TEST(SdkSettingsDefaults, LieInsideEveryRangeForEveryModel) {
  for (const auto& revision : {CameraInfo::Revision{0, 7}, CameraInfo::Revision{3, 1},
                               CameraInfo::Revision{4, 1}, CameraInfo::Revision{9, 0}}) {
    // Labels failures with the revision being checked.
    SCOPED_TRACE(revision.toString());
    const CameraInfo info{CameraInfo::SerialNumber{"S1"}, CameraInfo::ModelName{"M"}, revision};
    // Acquisition defaults come from the camera info, so each revision gets its own set.
    const auto acquisition = Morlo::Detail::defaultValue<Acquisition>(info);
    expectAllValid<Acquisition::Aperture, Acquisition::Brightness, Acquisition::ExposureTime,
                   Acquisition::Gain>(acquisition);

    const auto settings = Morlo::Detail::defaultValue<Settings>(info);
    // Default settings hold no acquisitions, so only the settings' own leaves are checked below.
    EXPECT_TRUE(settings.acquisitions().isEmpty());
    // Extents and Depth::Range are Range<double> values and go through the min/max constructor in
    // expectValid.
    expectAllValid<
        Settings::Experimental::Engine, Color::Balance::Blue, Color::Balance::Green,
        Color::Balance::Red, Color::Experimental::Mode, Color::Gamma,
        Filters::Cluster::Removal::MaxNeighborDistance, Filters::Cluster::Removal::MinArea,
        Filters::Experimental::ContrastDistortion::Correction::Strength,
        Filters::Experimental::ContrastDistortion::Removal::Threshold,
        Filters::Experimental::HoleFilling::HoleSize,
        Filters::Experimental::HoleFilling::Strictness, Filters::Noise::Removal::Threshold,
        Filters::Outlier::Removal::Threshold, Filters::Reflection::Removal::Experimental::Mode,
        Filters::Smoothing::Gaussian::Sigma, Box::Extents, Depth::Range>(settings);
  }
}

}  // namespace
