// The point-cloud payload as a consumer reads it: the three parts of a delivered buffer equal the
// simulator's cloud point for point, with the layout, formats and descriptions of every query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "stream_fixture.h"

namespace stream_test {
namespace {

// The part info commands of a part's region and data purpose.
constexpr BUFFER_PART_INFO_CMD kPartRegionId = 3300;
constexpr BUFFER_PART_INFO_CMD kPartDataPurposeId = 3301;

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

using Payload = StreamTest;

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
         {BUFFER_PART_INFO_CMD{BUFFER_PART_INFO_SOURCE_ID}, kPartRegionId}) {
      value64 = 99;
      EXPECT_EQ(PartInfo(buffer, p, cmd, &value64), GC_ERR_SUCCESS);
      EXPECT_EQ(value64, 0u);
    }
    EXPECT_EQ(PartInfo(buffer, p, kPartDataPurposeId, &value64), GC_ERR_NOT_IMPLEMENTED);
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

}  // namespace
}  // namespace stream_test
