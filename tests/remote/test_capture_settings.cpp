// Capture settings: the checks and texts of every setting, the settings of each acquisition mode,
// the multi-acquisition list, and captures through the simulated camera with those settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "MorloCameraRegisters.h"
#include "MorloGenTLCaptureSettings.h"
#include "remote_fixture.h"

namespace {

using Morlo::Settings;
using MorloGenTL::AcquisitionMode;
using MorloGenTL::CaptureSettings;
using remote_test::ExpectThrown;
using remote_test::RemoteTest;

constexpr uint64_t kAperture = MorloGenTL::CameraRegisterAddress("Aperture_Val");
constexpr uint64_t kBrightness = MorloGenTL::CameraRegisterAddress("Brightness_Val");
constexpr uint64_t kExposureTime = MorloGenTL::CameraRegisterAddress("ExposureTime_Val");
constexpr uint64_t kGain = MorloGenTL::CameraRegisterAddress("Gain_Val");
constexpr uint64_t kColorMode =
    MorloGenTL::CameraRegisterAddress("ProcessingColorExperimentalMode_Val");
constexpr uint64_t kStrictness =
    MorloGenTL::CameraRegisterAddress("ProcessingFiltersExperimentalHoleFillingStrictness_Val");
constexpr uint64_t kBoxEnabled =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxEnabled_Val");
constexpr uint64_t kExtentsMin =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxExtentsMin_Val");
constexpr uint64_t kExtentsMax =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxExtentsMax_Val");
constexpr uint64_t kPointAX = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointAX_Val");
constexpr uint64_t kPointBX = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointBX_Val");
constexpr uint64_t kPointOX = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointOX_Val");
constexpr uint64_t kDepthEnabled =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestDepthEnabled_Val");
constexpr uint64_t kDepthMin =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestDepthRangeMin_Val");
constexpr uint64_t kDepthMax =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestDepthRangeMax_Val");
constexpr uint64_t kAddAcquisition = MorloGenTL::CameraRegisterAddress("AddAcquisition_Val");
constexpr uint64_t kResetAcquisitions = MorloGenTL::CameraRegisterAddress("ResetAcquisitions_Val");

template <class T>
std::vector<unsigned char> Bytes(T value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

CaptureSettings Defaults() {
  return CaptureSettings(Settings{}, Settings::Acquisition{});
}

TEST(AcquisitionModes, HaveTheirNames) {
  EXPECT_EQ(toString(AcquisitionMode::SingleFrame), "SingleFrame");
  EXPECT_EQ(toString(AcquisitionMode::Continuous), "Continuous");
  EXPECT_EQ(toString(AcquisitionMode::MultiFrame), "MultiFrame");
  EXPECT_EQ(toString(AcquisitionMode::MultiAcquisitionFrame), "MultiAcquisitionFrame");
  ExpectThrown([] { toString(static_cast<AcquisitionMode>(9)); }, GC_ERR_NOT_IMPLEMENTED,
               "Acquisition mode 9 is not supported");
}

// The settings registers lie back to back from the start of the register space, each at its own
// address, up to the first control register.
TEST(SettingsRegisters, ArePackedInAddressOrder) {
  const auto& registers = CaptureSettings::Registers();
  ASSERT_EQ(registers.size(), 44u);
  EXPECT_EQ(registers.front().address, MorloGenTL::kCameraRegisters[0].address);
  for (size_t i = 1; i < registers.size(); ++i) {
    EXPECT_EQ(registers[i].address, registers[i - 1].address + registers[i - 1].length)
        << registers[i].name;
  }
  EXPECT_EQ(registers.back().address + registers.back().length,
            MorloGenTL::CameraRegisterAddress("AddAcquisition_Val"));
}

TEST(SettingsChecks, RefuseWithTheSettingsText) {
  struct Case {
    uint64_t address;
    std::vector<unsigned char> bytes;
    std::string text;
  };
  const Case cases[] = {
      {kExposureTime, Bytes(uint64_t{1676}), "ExposureTime{ 1676 } is not in range [1677, 100000]"},
      {kExposureTime, Bytes(uint64_t{100001}),
       "ExposureTime{ 100001 } is not in range [1677, 100000]"},
      {kExposureTime, Bytes(~uint64_t{0}),
       "ExposureTime{ 18446744073709551615 } is not in range [1677, 100000]"},
      {kBrightness, Bytes(3.0), "Brightness{ 3.000000 } is not in range [0.000000, 2.500000]"},
      {kAperture, Bytes(1.399), "Aperture{ 1.399000 } is not in range [1.400000, 32.000000]"},
      {kStrictness, Bytes(int32_t{-1}), "Strictness{ -1 } is not in range [1, 4]"},
      {kColorMode, Bytes(uint64_t{3}), "Invalid value: Mode{ 3 }"},
      {kColorMode, Bytes(uint64_t{0xFFFFFFFE}), "Invalid value: Mode{ -2 }"},
      {kExtentsMin, Bytes(501.0), "Range is expected to have min <= max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CaptureSettings settings = Defaults();
    ExpectThrown<std::exception>([&] { settings.write(c.address, c.bytes.data()); }, c.text);
    EXPECT_EQ(settings.build(AcquisitionMode::SingleFrame),
              Defaults().build(AcquisitionMode::SingleFrame));
  }
  // The edges themselves are accepted.
  CaptureSettings settings = Defaults();
  settings.write(kExposureTime, Bytes(uint64_t{1677}).data());
  settings.write(kExposureTime, Bytes(uint64_t{100000}).data());
  settings.write(kColorMode, Bytes(uint64_t{2}).data());
  EXPECT_EQ(settings.acquisition().exposureTime().value().count(), 100000);
}

TEST(SettingsOfAMode, SingleFrameCapturesTheCurrentAcquisitionAlone) {
  CaptureSettings settings = Defaults();
  settings.write(kGain, Bytes(2.0).data());
  settings.addAcquisition();
  settings.write(kGain, Bytes(3.0).data());
  settings.addAcquisition();
  settings.write(kGain, Bytes(5.0).data());  // changes neither acquisition already added

  const Settings single = settings.build(AcquisitionMode::SingleFrame);
  ASSERT_EQ(single.acquisitions().size(), 1u);
  EXPECT_EQ(single.acquisitions()[0], settings.acquisition());
  EXPECT_EQ(single.acquisitions()[0].gain().value(), 5.0);

  const Settings multi = settings.build(AcquisitionMode::MultiAcquisitionFrame);
  ASSERT_EQ(multi.acquisitions().size(), 2u);
  EXPECT_EQ(multi.acquisitions()[0].gain().value(), 2.0);
  EXPECT_EQ(multi.acquisitions()[1].gain().value(), 3.0);

  // Both share the sequence-wide settings.
  Settings sequence_only = multi;
  sequence_only.set(Settings::Acquisitions{});
  Settings single_sequence = single;
  single_sequence.set(Settings::Acquisitions{});
  EXPECT_EQ(sequence_only, single_sequence);

  settings.resetAcquisitions();
  EXPECT_TRUE(settings.build(AcquisitionMode::MultiAcquisitionFrame).acquisitions().isEmpty());
  EXPECT_EQ(settings.build(AcquisitionMode::SingleFrame).acquisitions().size(), 1u);
}

// The fixture's camera is connected, as the device connects it.
class CaptureThroughTheState : public RemoteTest {
 protected:
  void TearDown() override {
    Morlo::Simulation::stopHoldingCaptures(remote_test::kDefaultSerial);
    RemoteTest::TearDown();
  }

  Morlo::Frame Capture(AcquisitionMode mode) {
    Morlo::Frame frame;
    state_->capture(state_->settings(mode), frame, quiet_);
    return frame;
  }
  // Every measured point.
  static std::vector<Morlo::PointXYZ> PointsOf(const Morlo::Frame& frame) {
    std::vector<Morlo::PointXYZ> points;
    for (const Morlo::PointXYZ& p : frame.pointCloud().copyData<Morlo::PointXYZ>())
      if (!p.isNaN()) points.push_back(p);
    return points;
  }
  // The z of every measured point.
  static std::vector<float> DepthsOf(const Morlo::Frame& frame) {
    std::vector<float> depths;
    for (const Morlo::PointXYZ& p : PointsOf(frame)) depths.push_back(p.z);
    return depths;
  }
  // The signal-to-noise ratios of a frame, as one number that differs when any of them does.
  static size_t SnrDigest(const Morlo::Frame& frame) {
    const Morlo::Array2D<float> snrs = frame.pointCloud().copySNRs();
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(snrs.data()), snrs.size() * sizeof(float)));
  }
  // A point through its three single-precision coordinate registers (x, y, z back to back).
  void WritePoint(uint64_t x_address, const Morlo::PointXYZ& p) {
    ASSERT_EQ(Write<float>(x_address, p.x), GC_ERR_SUCCESS);
    ASSERT_EQ(Write<float>(x_address + 4, p.y), GC_ERR_SUCCESS);
    ASSERT_EQ(Write<float>(x_address + 8, p.z), GC_ERR_SUCCESS);
  }

  std::atomic<bool> quiet_{false};
};

TEST_F(CaptureThroughTheState, WrittenValuesReachTheCamera) {
  // The same seed before each capture: the same noise, so that only the settings differ.
  Morlo::Simulation::setSeed(7);
  const Morlo::Frame before = Capture(AcquisitionMode::SingleFrame);
  const std::vector<float> all = DepthsOf(before);
  ASSERT_FALSE(all.empty());

  // A depth range narrower than the scene removes the points outside it; a higher gain raises
  // the signal-to-noise ratio of every measured point.
  ASSERT_EQ(Write<double>(kDepthMax, 900.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<double>(kDepthMin, 800.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint8_t>(kDepthEnabled, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<double>(kGain, 2.5), GC_ERR_SUCCESS);
  Morlo::Simulation::setSeed(7);
  const Morlo::Frame frame = Capture(AcquisitionMode::SingleFrame);
  const std::vector<float> inside = DepthsOf(frame);
  ASSERT_FALSE(inside.empty());
  EXPECT_LT(inside.size(), all.size());
  for (float z : inside) {
    ASSERT_GE(z, 800.0F);
    ASSERT_LE(z, 900.0F);
  }
  const Morlo::Array2D<float> snr_before = before.pointCloud().copySNRs();
  const Morlo::Array2D<float> snr_after = frame.pointCloud().copySNRs();
  ASSERT_EQ(snr_after.size(), snr_before.size());
  size_t measured = 0;
  for (size_t i = 0; i < snr_before.size(); ++i) {
    if (!(snr_before[i] > 0.0F)) continue;
    ++measured;
    ASSERT_GT(snr_after[i], snr_before[i])
        << "point " << i << ": the gain did not reach the camera";
  }
  EXPECT_GT(measured, 0u);
}

// A box of 200 mm around a measured point: its base spans x and y from corner O, its extents run
// along z, so only the points of that cube are left.
TEST_F(CaptureThroughTheState, BoxRegionOfInterestKeepsOnlyThePointsInside) {
  const std::vector<Morlo::PointXYZ> all = PointsOf(Capture(AcquisitionMode::SingleFrame));
  ASSERT_FALSE(all.empty());
  const Morlo::PointXYZ centre = all[all.size() / 2];
  const Morlo::PointXYZ o{centre.x - 100.0F, centre.y - 100.0F, centre.z};
  WritePoint(kPointOX, o);
  WritePoint(kPointAX, {o.x + 200.0F, o.y, o.z});
  WritePoint(kPointBX, {o.x, o.y + 200.0F, o.z});
  ASSERT_EQ(Write<double>(kExtentsMin, -100.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<double>(kExtentsMax, 100.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint8_t>(kBoxEnabled, 1), GC_ERR_SUCCESS);

  const std::vector<Morlo::PointXYZ> inside = PointsOf(Capture(AcquisitionMode::SingleFrame));
  ASSERT_FALSE(inside.empty());
  EXPECT_LT(inside.size(), all.size());
  constexpr float kSlack = 0.01F;
  for (const Morlo::PointXYZ& p : inside) {
    ASSERT_LE(std::abs(p.x - centre.x), 100.0F + kSlack) << p.x;
    ASSERT_LE(std::abs(p.y - centre.y), 100.0F + kSlack) << p.y;
    ASSERT_LE(std::abs(p.z - centre.z), 100.0F + kSlack) << p.z;
  }
}

TEST_F(CaptureThroughTheState, MultiAcquisitionFrameCapturesEveryAddedAcquisition) {
  ASSERT_EQ(Write<double>(kGain, 2.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint8_t>(kAddAcquisition, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<double>(kGain, 4.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint8_t>(kAddAcquisition, 1), GC_ERR_SUCCESS);
  const Morlo::Frame frame = Capture(AcquisitionMode::MultiAcquisitionFrame);
  ASSERT_EQ(frame.settings().acquisitions().size(), 2u);
  EXPECT_EQ(frame.settings().acquisitions()[0].gain().value(), 2.0);
  EXPECT_EQ(frame.settings().acquisitions()[1].gain().value(), 4.0);

  // An empty list is the camera's to refuse; the failure reaches the caller.
  ASSERT_EQ(Write<uint8_t>(kResetAcquisitions, 1), GC_ERR_SUCCESS);
  EXPECT_THROW(Capture(AcquisitionMode::MultiAcquisitionFrame), std::exception);
  ASSERT_EQ(Write<double>(kGain, 3.0), GC_ERR_SUCCESS);  // the state lock is free again
}

TEST_F(CaptureThroughTheState, SdkFailuresReachTheCallerAndFreeTheLock) {
  Morlo::Simulation::failNextCaptures(remote_test::kDefaultSerial);
  EXPECT_THROW(Capture(AcquisitionMode::SingleFrame), Morlo::Exception);
  ASSERT_EQ(Write<double>(kGain, 3.0), GC_ERR_SUCCESS);
  EXPECT_FALSE(DepthsOf(Capture(AcquisitionMode::SingleFrame)).empty());
}

// Captures and register writes from two threads: the writes go on while a capture is in progress
// (no write waits for a capture), and every frame is captured with one whole value that was
// written, as its cloud shows: its signal-to-noise ratios are those the camera gives for one of
// the gains written.
TEST_F(CaptureThroughTheState, CapturesAndWritesFromTwoThreads) {
  constexpr uint64_t kSeed = 11;
  const std::vector<double> gains = {1.5, 3.0, 6.0};
  // The camera's own clouds for each gain, the first capture after the seed is set, with
  // settings the test makes itself from the ones the camera starts with.
  const Morlo::Settings initial = state_->settings(AcquisitionMode::SingleFrame);
  std::vector<size_t> expected;
  for (double gain : gains) {
    Morlo::Settings::Acquisition acquisition = initial.acquisitions()[0];
    acquisition.set(Settings::Acquisition::Gain{gain});
    Morlo::Settings settings = initial;
    settings.set(Settings::Acquisitions{acquisition});
    Morlo::Simulation::setSeed(kSeed);
    expected.push_back(SnrDigest(camera_->withCamera(
        [&settings](Morlo::Camera& camera) { return camera.capture(settings); })));
  }
  ASSERT_EQ(std::set<size_t>(expected.begin(), expected.end()).size(), gains.size());
  const auto captured_with_a_written_gain = [&](const Morlo::Frame& frame) {
    return std::find(expected.begin(), expected.end(), SnrDigest(frame)) != expected.end();
  };

  std::atomic<bool> done{false};
  std::atomic<uint64_t> writes{0};
  std::thread writer([&] {
    for (size_t i = 0; !done.load(); ++i) {
      const double gain = gains[i % gains.size()];
      size_t size = sizeof gain;
      EXPECT_EQ(remote_->WritePort(kGain, &gain, &size), GC_ERR_SUCCESS);
      writes.fetch_add(1);
    }
  });
  // Waits (bounded: never reached when the writes go on) until `count` more writes are done.
  const auto more_writes = [&writes](uint64_t count) {
    const uint64_t target = writes.load() + count;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (writes.load() < target) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::yield();
    }
    return true;
  };

  // A capture held open in the simulator, while the writes go on.
  Morlo::Simulation::holdCaptures(remote_test::kDefaultSerial);
  EXPECT_TRUE(more_writes(1));
  Morlo::Simulation::setSeed(kSeed);
  std::future<Morlo::Frame> held =
      std::async(std::launch::async, [this] { return Capture(AcquisitionMode::SingleFrame); });
  EXPECT_TRUE(
      Morlo::Simulation::waitForHeldCapture(remote_test::kDefaultSerial, std::chrono::seconds(20)));
  EXPECT_TRUE(more_writes(3)) << "the writes waited for the capture in progress";
  Morlo::Simulation::stopHoldingCaptures(remote_test::kDefaultSerial);
  EXPECT_TRUE(captured_with_a_written_gain(held.get()));

  // Captures between writes.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(more_writes(1)) << "the writer stopped";
    Morlo::Simulation::setSeed(kSeed);
    EXPECT_TRUE(captured_with_a_written_gain(Capture(AcquisitionMode::SingleFrame)));
  }
  done = true;
  writer.join();
}

}  // namespace

namespace concurrent_test {

// Every holder of one physical camera (copies, and the cameras of later enumerations) shares one
// SDK handle and one mutex, so SDK calls on that camera from different holders never overlap. The
// counter below is unguarded on purpose: were the holders' mutexes different, ThreadSanitizer
// reports the race and increments may be lost.
TEST(ConcurrentCamera, OneMutexPerPhysicalCamera) {
  remote_test::ResetSimulation();
  MorloGenTL::ConcurrentApplication application("concurrent camera test");
  const std::vector<MorloGenTL::ConcurrentCamera> first = application.cameras();
  const std::vector<MorloGenTL::ConcurrentCamera> second = application.cameras();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const MorloGenTL::ConcurrentCamera copy = first[0];
  EXPECT_TRUE(second[0].isSameCamera(copy));

  constexpr int kCalls = 20000;
  int calls = 0;
  const auto hammer = [&calls](const MorloGenTL::ConcurrentCamera& camera) {
    for (int i = 0; i < kCalls; ++i) camera.withCamera([&calls](Morlo::Camera&) { ++calls; });
  };
  std::thread a(hammer, std::cref(copy));
  std::thread b(hammer, std::cref(second[0]));
  a.join();
  b.join();
  EXPECT_EQ(calls, 2 * kCalls);

  // A holder that lets go keeps the others' camera intact.
  MorloGenTL::ConcurrentCamera released = first[0];
  released.clear();
  EXPECT_FALSE(released.isSameCamera(copy));
  EXPECT_EQ(copy.serialNumber(), remote_test::kDefaultSerial);
}

}  // namespace concurrent_test
