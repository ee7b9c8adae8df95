// The point-cloud payload as a consumer reads it: the three parts of a delivered buffer equal the
// simulator's cloud point for point, with the layout, formats and descriptions of every query,
// and the buffer's time stamp is the end of the frame's capture.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "MorloCameraRegisters.h"
#include "stream_fixture.h"

namespace stream_test {
namespace {

// The part info commands of a part's region and data purpose, the GenTL 1.6 numbers and the
// ones before them.
constexpr BUFFER_PART_INFO_CMD kPartRegionIds[] = {12, 3300};
constexpr BUFFER_PART_INFO_CMD kPartDataPurposeIds[] = {13, 3301};

// Component registers of the camera.
constexpr uint64_t kRegComponentSelector =
    MorloGenTL::CameraRegisterAddress("ComponentSelector_Val");
constexpr uint64_t kRegComponentEnable = MorloGenTL::CameraRegisterAddress("ComponentEnable_Val");

// The cloud the camera captures first after the seed is set, with its default settings: what the
// producer's first SingleFrame capture must deliver.
Morlo::PointCloud ReferenceCloud() {
  Morlo::Simulation::setSeed(kSeed);
  for (Morlo::Camera& camera : Morlo::Application("stream tests").cameras()) {
    if (camera.info().serialNumber().toString() != kSerial) continue;
    Morlo::Settings settings = Morlo::Detail::defaultValue<Morlo::Settings>(camera.info());
    settings.set(Morlo::Settings::Acquisitions{
        Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera.info())});
    camera.connect();
    Morlo::Frame frame = camera.capture(settings);
    camera.disconnect();
    return frame.pointCloud();
  }
  throw std::runtime_error("no simulated camera");
}

uint64_t WallClockNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

class Payload : public StreamTest {
 protected:
  // A capture the simulator still holds would keep the stop in the close waiting.
  void TearDown() override {
    Morlo::Simulation::stopHoldingCaptures(kSerial);
    StreamTest::TearDown();
  }
};

TEST_F(Payload, DeliveredPartsEqualTheCameraCloudPointForPoint) {
  uint32_t payload = 0;
  ASSERT_EQ(ReadPort(remote_, kRegPayloadSize, &payload), GC_ERR_SUCCESS);
  ASSERT_EQ(payload, kPayload);
  // Consumer memory, one byte larger than the payload, with a marker that must stay untouched.
  std::vector<unsigned char> memory(kPayload + 1, 0xA5);
  BUFFER_HANDLE buffer = nullptr;
  ASSERT_EQ(fn.DSAnnounceBuffer(stream_, memory.data(), memory.size(), &memory, &buffer),
            GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  AcquisitionStart();
  ASSERT_EQ(Next(), buffer);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);

  // Buffer-level answers.
  EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_PAYLOADTYPE), size_t{PAYLOAD_TYPE_MULTI_PART});
  EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), kPayload);
  EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_DATA_SIZE), kPayload);
  EXPECT_FALSE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE));
  EXPECT_FALSE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_DATA_LARGER_THAN_BUFFER));
  EXPECT_FALSE(BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_CONTAINS_CHUNKDATA));
  EXPECT_EQ(BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_FRAMEID), 1u);
  EXPECT_EQ(BufferInfoOk<int32_t>(buffer, BUFFER_INFO_PIXEL_ENDIANNESS), PIXELENDIANNESS_LITTLE);
  EXPECT_EQ(BufferInfoOk<void*>(buffer, BUFFER_INFO_USER_PTR), &memory);
  for (BUFFER_INFO_CMD cmd :
       {BUFFER_INFO_WIDTH, BUFFER_INFO_HEIGHT, BUFFER_INFO_XOFFSET, BUFFER_INFO_YOFFSET,
        BUFFER_INFO_XPADDING, BUFFER_INFO_YPADDING, BUFFER_INFO_DELIVERED_IMAGEHEIGHT,
        BUFFER_INFO_IMAGEPRESENT, BUFFER_INFO_IMAGEOFFSET, BUFFER_INFO_PIXELFORMAT,
        BUFFER_INFO_PIXELFORMAT_NAMESPACE, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE,
        BUFFER_INFO_CHUNKLAYOUTID}) {
    uint64_t value = 0;
    EXPECT_EQ(BufferInfo(buffer, cmd, &value), GC_ERR_NOT_AVAILABLE) << cmd;
  }
  size_t chunks = 0;
  EXPECT_EQ(fn.DSGetBufferChunkData(stream_, buffer, nullptr, &chunks), GC_ERR_NO_DATA);

  // Part descriptions.
  uint32_t parts = 0;
  ASSERT_EQ(fn.DSGetNumBufferParts(stream_, buffer, &parts), GC_ERR_SUCCESS);
  ASSERT_EQ(parts, 3u);
  struct Expected {
    size_t offset;
    size_t size;
    size_t type;
    uint64_t format;
  };
  const Expected expected[3] = {
      {0, 12 * kPoints, PART_DATATYPE_3D_IMAGE, 0x026000C0},
      {12 * kPoints, 4 * kPoints, PART_DATATYPE_CONFIDENCE_MAP, 0x012000C8},
      {16 * kPoints, 4 * kPoints, PART_DATATYPE_2D_IMAGE, 0x02200017}};
  for (uint32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    void* base = nullptr;
    size_t value = 0;
    uint64_t value64 = 0;
    ASSERT_EQ(PartInfo(buffer, p, BUFFER_PART_INFO_BASE, &base), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory.data() + expected[p].offset);
    EXPECT_EQ(PartInfo(buffer, p, BUFFER_PART_INFO_DATA_SIZE, &value), GC_ERR_SUCCESS);
    EXPECT_EQ(value, expected[p].size);
    EXPECT_EQ(PartInfo(buffer, p, BUFFER_PART_INFO_DATA_TYPE, &value), GC_ERR_SUCCESS);
    EXPECT_EQ(value, expected[p].type);
    EXPECT_EQ(PartInfo(buffer, p, BUFFER_PART_INFO_DATA_FORMAT, &value64), GC_ERR_SUCCESS);
    EXPECT_EQ(value64, expected[p].format);
    EXPECT_EQ(PartInfo(buffer, p, BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, &value64),
              GC_ERR_SUCCESS);
    EXPECT_EQ(value64, uint64_t{PIXELFORMAT_NAMESPACE_PFNC_32BIT});
    for (BUFFER_PART_INFO_CMD cmd : {BUFFER_PART_INFO_WIDTH, BUFFER_PART_INFO_HEIGHT,
                                     BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT}) {
      EXPECT_EQ(PartInfo(buffer, p, cmd, &value), GC_ERR_SUCCESS);
      EXPECT_EQ(value, cmd == BUFFER_PART_INFO_WIDTH ? kWidth : kHeight);
    }
    for (BUFFER_PART_INFO_CMD cmd :
         {BUFFER_PART_INFO_XOFFSET, BUFFER_PART_INFO_YOFFSET, BUFFER_PART_INFO_XPADDING}) {
      value = 99;
      EXPECT_EQ(PartInfo(buffer, p, cmd, &value), GC_ERR_SUCCESS);
      EXPECT_EQ(value, 0u);
    }
    for (BUFFER_PART_INFO_CMD cmd :
         {BUFFER_PART_INFO_CMD{BUFFER_PART_INFO_SOURCE_ID}, kPartRegionIds[0], kPartRegionIds[1]}) {
      value64 = 99;
      EXPECT_EQ(PartInfo(buffer, p, cmd, &value64), GC_ERR_SUCCESS);
      EXPECT_EQ(value64, 0u);
    }
    // The data purpose is the ComponentIDValue of the part's component: 1, 2, 3.
    for (BUFFER_PART_INFO_CMD cmd : kPartDataPurposeIds) {
      EXPECT_EQ(PartInfo(buffer, p, cmd, &value64), GC_ERR_SUCCESS);
      EXPECT_EQ(value64, p + 1);
    }
  }
  uint64_t format = 0;
  EXPECT_EQ(PartInfo(buffer, 3, BUFFER_PART_INFO_DATA_FORMAT, &format), GC_ERR_INVALID_INDEX);
  void* base = nullptr;
  EXPECT_EQ(PartInfo(buffer, 3, BUFFER_PART_INFO_BASE, &base), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(memory[kPayload], 0xA5) << "a byte after the payload was written";

  // The data itself, against the camera's own cloud for the same seed and settings.
  ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
  const Morlo::PointCloud cloud = ReferenceCloud();
  ASSERT_EQ(cloud.width(), kWidth);
  ASSERT_EQ(cloud.height(), kHeight);
  const auto points = cloud.copyData<Morlo::PointXYZColorRGBA>();
  const auto snrs = cloud.copySNRs();
  const unsigned char* xyz = memory.data();
  const unsigned char* snr = memory.data() + 12 * kPoints;
  const unsigned char* colour = memory.data() + 16 * kPoints;
  size_t nan_points = 0;
  size_t mismatches = 0;
  for (size_t i = 0; i < kPoints && mismatches < 10; ++i) {
    const Morlo::PointXYZColorRGBA& point = points[i];
    float expected_xyz[3] = {point.point.x, point.point.y, point.point.z};
    if (point.point.isNaN()) {
      ++nan_points;
      expected_xyz[0] = expected_xyz[1] = expected_xyz[2] = 0.0f;
    }
    const unsigned char expected_colour[4] = {point.color.b, point.color.g, point.color.r,
                                              point.color.a};
    const float expected_snr = snrs[i];
    const bool same = std::memcmp(xyz + 12 * i, expected_xyz, 12) == 0 &&
                      std::memcmp(snr + 4 * i, &expected_snr, 4) == 0 &&
                      std::memcmp(colour + 4 * i, expected_colour, 4) == 0;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "point " << i << " differs";
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The scene has points the camera does not measure: the zeroing above was exercised.
  EXPECT_GT(nan_points, 0u);
  EXPECT_LT(nan_points, kPoints);
}

// Every non-empty set of components: one part per component in the order Range, Confidence,
// Intensity, back to back, with its format and data purpose, the payload size following, and the
// data equal to the camera's cloud.
TEST_F(Payload, EverySetOfComponentsGivesItsParts) {
  struct Component {
    size_t bytes;
    uint64_t format;
    size_t type;
  };
  const Component components[3] = {{12, 0x026000C0, PART_DATATYPE_3D_IMAGE},
                                   {4, 0x012000C8, PART_DATATYPE_CONFIDENCE_MAP},
                                   {4, 0x02200017, PART_DATATYPE_2D_IMAGE}};
  // The camera's cloud, taken while the device is closed.
  ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
  const Morlo::PointCloud cloud = ReferenceCloud();
  ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
  const auto points = cloud.copyData<Morlo::PointXYZColorRGBA>();
  const auto snrs = cloud.copySNRs();
  // The expected bytes of point i of component c.
  const auto expected_bytes = [&](uint32_t c, size_t i, unsigned char* out) {
    const Morlo::PointXYZColorRGBA& point = points[i];
    if (c == 0) {
      float xyz[3] = {point.point.x, point.point.y, point.point.z};
      if (point.point.isNaN()) xyz[0] = xyz[1] = xyz[2] = 0.0f;
      std::memcpy(out, xyz, 12);
    } else if (c == 1) {
      std::memcpy(out, &snrs[i], 4);
    } else {
      const unsigned char bgra[4] = {point.color.b, point.color.g, point.color.r, point.color.a};
      std::memcpy(out, bgra, 4);
    }
  };

  for (uint32_t mask = 1; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    // Enable the wanted components first, so that at no moment is none enabled.
    for (bool enable : {true, false}) {
      for (uint32_t c = 0; c < 3; ++c) {
        if (((mask >> c) & 1u) != static_cast<uint32_t>(enable)) continue;
        ASSERT_EQ(WritePort(remote_, kRegComponentSelector, c), GC_ERR_SUCCESS);
        ASSERT_EQ(WritePort(remote_, kRegComponentEnable, uint8_t{enable}), GC_ERR_SUCCESS);
      }
    }
    size_t bytes_per_point = 0;
    for (uint32_t c = 0; c < 3; ++c)
      if ((mask >> c) & 1u) bytes_per_point += components[c].bytes;
    uint32_t payload = 0;
    ASSERT_EQ(ReadPort(remote_, kRegPayloadSize, &payload), GC_ERR_SUCCESS);
    ASSERT_EQ(payload, bytes_per_point * kPoints);

    Morlo::Simulation::setSeed(kSeed);
    std::vector<unsigned char> memory(payload + 1, 0xA5);
    BUFFER_HANDLE buffer = nullptr;
    ASSERT_EQ(fn.DSAnnounceBuffer(stream_, memory.data(), memory.size(), nullptr, &buffer),
              GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
    AcquisitionStart();
    ASSERT_EQ(Next(), buffer);
    AcquisitionStop();
    ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_DATA_SIZE), payload);
    EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), payload);

    uint32_t parts = 0;
    ASSERT_EQ(fn.DSGetNumBufferParts(stream_, buffer, &parts), GC_ERR_SUCCESS);
    ASSERT_EQ(parts, static_cast<uint32_t>(std::popcount(mask)));
    size_t offset = 0;
    uint32_t part = 0;
    for (uint32_t c = 0; c < 3; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      SCOPED_TRACE(c);
      void* base = nullptr;
      size_t size = 0;
      uint64_t format = 0;
      size_t type = 0;
      uint64_t purpose = 0;
      ASSERT_EQ(PartInfo(buffer, part, BUFFER_PART_INFO_BASE, &base), GC_ERR_SUCCESS);
      EXPECT_EQ(base, memory.data() + offset);
      ASSERT_EQ(PartInfo(buffer, part, BUFFER_PART_INFO_DATA_SIZE, &size), GC_ERR_SUCCESS);
      EXPECT_EQ(size, components[c].bytes * kPoints);
      ASSERT_EQ(PartInfo(buffer, part, BUFFER_PART_INFO_DATA_FORMAT, &format), GC_ERR_SUCCESS);
      EXPECT_EQ(format, components[c].format);
      ASSERT_EQ(PartInfo(buffer, part, BUFFER_PART_INFO_DATA_TYPE, &type), GC_ERR_SUCCESS);
      EXPECT_EQ(type, components[c].type);
      ASSERT_EQ(PartInfo(buffer, part, kPartDataPurposeIds[0], &purpose), GC_ERR_SUCCESS);
      EXPECT_EQ(purpose, c + 1);
      size_t mismatches = 0;
      unsigned char expected[12];
      for (size_t i = 0; i < kPoints && mismatches < 5; ++i) {
        expected_bytes(c, i, expected);
        if (std::memcmp(memory.data() + offset + components[c].bytes * i, expected,
                        components[c].bytes) != 0) {
          ++mismatches;
          ADD_FAILURE() << "point " << i << " differs";
        }
      }
      offset += components[c].bytes * kPoints;
      ++part;
    }
    EXPECT_EQ(memory[payload], 0xA5) << "a byte after the payload was written";
    ASSERT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
  }
}

// The components are part of the camera's settings: they cannot change while the stream acquires,
// an acquisition needs one of them, and UserSetLoad enables all three again.
TEST_F(Payload, ComponentChangesAreRefusedWhereTheyCannotWork) {
  // No component: the start is refused with a text that says what to do.
  for (uint32_t c = 0; c < 3; ++c) {
    ASSERT_EQ(WritePort(remote_, kRegComponentSelector, c), GC_ERR_SUCCESS);
    ASSERT_EQ(WritePort(remote_, kRegComponentEnable, uint8_t{0}), GC_ERR_SUCCESS);
  }
  uint32_t payload = 99;
  ASSERT_EQ(ReadPort(remote_, kRegPayloadSize, &payload), GC_ERR_SUCCESS);
  EXPECT_EQ(payload, 0u);
  AllocQueued(1);
  EXPECT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(),
            "StartAcquisition: no component is enabled; enable at least one of Range, Confidence "
            "and Intensity (ComponentSelector, ComponentEnable).");
  EXPECT_FALSE(IsGrabbing());

  // UserSetLoad brings all three back.
  ASSERT_EQ(WritePort(remote_, kRegUserSetLoad, uint32_t{1}), GC_ERR_SUCCESS);
  ASSERT_EQ(ReadPort(remote_, kRegPayloadSize, &payload), GC_ERR_SUCCESS);
  EXPECT_EQ(payload, kPayload);

  // While the stream acquires, enables cannot change; a write of the same value and the
  // selector can.
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  ASSERT_EQ(WritePort(remote_, kRegComponentSelector, uint32_t{1}), GC_ERR_SUCCESS);
  EXPECT_EQ(WritePort(remote_, kRegComponentEnable, uint8_t{0}), GC_ERR_BUSY);
  EXPECT_EQ(LastError(),
            "ComponentEnable: the components cannot change while the data stream acquires; stop "
            "the acquisition (DSStopAcquisition) first.");
  EXPECT_EQ(WritePort(remote_, kRegComponentEnable, uint8_t{1}), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(WritePort(remote_, kRegComponentEnable, uint8_t{0}), GC_ERR_SUCCESS);

  // Selectors take only the values they have, and name them.
  for (const uint64_t selector :
       {kRegComponentSelector, MorloGenTL::CameraRegisterAddress("Scan3dCoordinateSelector_Val")}) {
    EXPECT_EQ(WritePort(remote_, selector, uint32_t{3}), GC_ERR_INVALID_VALUE);
    EXPECT_NE(LastError().find("the values are"), std::string::npos) << LastError();
  }
  uint32_t selected = 99;
  ASSERT_EQ(ReadPort(remote_, kRegComponentSelector, &selected), GC_ERR_SUCCESS);
  EXPECT_EQ(selected, 1u);
}

// The time stamp of a delivered buffer is the moment its capture ended, on the wall clock: later
// than the moment the simulator lets a held capture end, and, with the camera's realistic capture
// time, at least that capture time after the AcquisitionStart that began it; never later than the
// delivery. SingleFrame: one frame per AcquisitionStart.
TEST_F(Payload, TheTimeStampIsTheEndOfTheCapture) {
  constexpr uint64_t kRegExposureTime = MorloGenTL::CameraRegisterAddress("ExposureTime_Val");
  constexpr uint64_t kExposureUs = 10000;
  ASSERT_EQ(WritePort(remote_, kRegExposureTime, kExposureUs), GC_ERR_SUCCESS);
  SetMode(0);
  AllocQueued(2);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  const auto stamp_of = [&](BUFFER_HANDLE buffer) {
    const uint64_t stamp = BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_TIMESTAMP_NS);
    EXPECT_EQ(BufferInfoOk<uint64_t>(buffer, BUFFER_INFO_TIMESTAMP), stamp);
    EXPECT_EQ(fn.DSQueueBuffer(stream_, buffer), GC_ERR_SUCCESS);
    return stamp;
  };

  // A capture held open in the simulator ends only when released.
  Morlo::Simulation::holdCaptures(kSerial);
  AcquisitionStart();
  ASSERT_TRUE(
      Morlo::Simulation::waitForHeldCapture(kSerial, std::chrono::milliseconds(kPatienceMs)));
  const uint64_t released = WallClockNs();
  Morlo::Simulation::releaseHeldCapture(kSerial);
  BUFFER_HANDLE held = Next();
  const uint64_t held_delivered = WallClockNs();
  Morlo::Simulation::stopHoldingCaptures(kSerial);
  ASSERT_NE(held, nullptr);
  const uint64_t held_stamp = stamp_of(held);
  EXPECT_GE(held_stamp, released) << "stamped before the capture ended";
  EXPECT_LE(held_stamp, held_delivered);

  // The realistic capture time: the simulator's capture of this frame lasts at least its modelled
  // duration from the AcquisitionStart on.
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::realistic);
  const Morlo::CameraInfo camera = Morlo::Simulation::defaultCamera();
  Morlo::Settings::Acquisition acquisition =
      Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(camera);
  acquisition.set(
      Morlo::Settings::Acquisition::ExposureTime{std::chrono::microseconds(kExposureUs)});
  Morlo::Settings settings = Morlo::Detail::defaultValue<Morlo::Settings>(camera);
  settings.set(Morlo::Settings::Acquisitions{acquisition});
  const auto duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
      Morlo::Simulation::captureDuration(settings));
  ASSERT_GT(duration.count(), 0);
  const uint64_t started = WallClockNs();
  AcquisitionStart();
  BUFFER_HANDLE timed = Next();
  const uint64_t delivered = WallClockNs();
  ASSERT_NE(timed, nullptr);
  const uint64_t stamp = stamp_of(timed);
  EXPECT_GE(stamp, started + static_cast<uint64_t>(duration.count()))
      << "stamped " << (stamp - started) / 1000 << " us after AcquisitionStart, the capture takes "
      << duration.count() / 1000 << " us";
  EXPECT_LE(stamp, delivered);
  ASSERT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace stream_test
