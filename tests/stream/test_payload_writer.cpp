// The payload writer on its own: small clouds with chosen points, written at every alignment of
// the buffer base, against the layout computed here byte by byte. The writer converts inside the
// buffer when the base is aligned for floats and stores bytewise otherwise; both must give the
// same bytes, write exactly the payload, and (under the sanitizers) never store through a
// misaligned pointer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Morlo/Point.h"
#include "Morlo/Simulation.h"
#include "MorloPayload.h"

namespace {

using Morlo::PointXYZColorRGBA;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr unsigned char kGuard = 0xA5;

struct Cloud {
  size_t width;
  size_t height;
  std::vector<PointXYZColorRGBA> points;
  std::vector<float> snrs;
};

void PutFloat(std::vector<unsigned char>& out, size_t at, float value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// The payload as the format defines it, built independently of the writer.
std::vector<unsigned char> ExpectedPayload(const Cloud& cloud) {
  const size_t n = cloud.points.size();
  std::vector<unsigned char> out(20 * n);
  for (size_t i = 0; i < n; ++i) {
    const PointXYZColorRGBA& p = cloud.points[i];
    const bool nan = std::isnan(p.point.x) || std::isnan(p.point.y) || std::isnan(p.point.z);
    PutFloat(out, 12 * i, nan ? 0.0f : p.point.x);
    PutFloat(out, 12 * i + 4, nan ? 0.0f : p.point.y);
    PutFloat(out, 12 * i + 8, nan ? 0.0f : p.point.z);
    PutFloat(out, 12 * n + 4 * i, cloud.snrs[i]);
    out[16 * n + 4 * i] = p.color.b;
    out[16 * n + 4 * i + 1] = p.color.g;
    out[16 * n + 4 * i + 2] = p.color.r;
    out[16 * n + 4 * i + 3] = p.color.a;
  }
  return out;
}

// A cloud whose points cycle through valid values, NaN in one, two or all coordinates, infinities
// and negative zero, with colours and SNRs that differ from point to point.
Cloud MixedCloud(size_t width, size_t height) {
  Cloud cloud{width, height, {}, {}};
  for (size_t i = 0; i < width * height; ++i) {
    const float f = static_cast<float>(i);
    PointXYZColorRGBA p{{f + 0.5f, -f, 1000.0f + f},
                        {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                         static_cast<uint8_t>(3 * i + 1), static_cast<uint8_t>(255 - i % 7)}};
    switch (i % 9) {
      case 1:
        p.point.x = kNaN;
        break;
      case 2:
        p.point.y = kNaN;
        break;
      case 3:
        p.point.z = -kNaN;
        break;
      case 4:
        p.point = {kNaN, kNaN, kNaN};
        break;
      case 5:
        p.point = {kInf, -kInf, -0.0f};
        break;
      default:
        break;
    }
    cloud.points.push_back(p);
    cloud.snrs.push_back(i % 5 == 0 ? 0.0f : 0.25f * f);
  }
  return cloud;
}

Cloud AllNaNCloud(size_t width, size_t height) {
  Cloud cloud = MixedCloud(width, height);
  for (PointXYZColorRGBA& p : cloud.points) p.point = {kNaN, kNaN, kNaN};
  return cloud;
}

struct Case {
  std::string name;
  Cloud cloud;
};

std::vector<Case> Cases() {
  return {
      {"one point", MixedCloud(1, 1)},
      {"one point not a number", AllNaNCloud(1, 1)},
      {"three points", MixedCloud(3, 1)},
      // The pass converts four points at a time: groups with two and three points left over.
      {"six points", MixedCloud(6, 1)},
      {"seven points", MixedCloud(7, 1)},
      {"all points not a number", AllNaNCloud(40, 30)},
      {"rows and columns", MixedCloud(37, 29)},
      {"many groups", MixedCloud(1024, 2)},
      {"many groups and one point", MixedCloud(1025, 1)},
  };
}

TEST(PayloadWriter, BytesEqualTheFormatAtEveryBaseAlignment) {
  for (const Case& c : Cases()) {
    const Morlo::PointCloud cloud = Morlo::Simulation::makePointCloud(c.cloud.width, c.cloud.height,
                                                                      c.cloud.points, c.cloud.snrs);
    const std::vector<unsigned char> expected = ExpectedPayload(c.cloud);
    ASSERT_EQ(expected.size(), MorloGenTL::PayloadBytes(c.cloud.width, c.cloud.height));
    for (size_t offset : {0, 1, 2, 3, 4, 8}) {
      SCOPED_TRACE(c.name + ", base offset " + std::to_string(offset));
      // Guard bytes before and after the payload must stay untouched.
      std::vector<unsigned char> memory(offset + expected.size() + 16, kGuard);
      unsigned char* base = memory.data() + offset;
      EXPECT_EQ(MorloGenTL::WritePointCloudPayload(cloud, base), expected.size());
      EXPECT_EQ(std::memcmp(base, expected.data(), expected.size()), 0);
      for (size_t i = 0; i < offset; ++i) EXPECT_EQ(memory[i], kGuard) << "before, byte " << i;
      for (size_t i = offset + expected.size(); i < memory.size(); ++i)
        EXPECT_EQ(memory[i], kGuard) << "after, byte " << i;
    }
  }
}

// Writing again into a buffer holding another cloud's payload leaves nothing of the old one.
TEST(PayloadWriter, OverwritesAPreviousPayloadCompletely) {
  const Cloud first = MixedCloud(64, 3);
  const Cloud second = AllNaNCloud(64, 3);
  std::vector<unsigned char> memory(MorloGenTL::PayloadBytes(64, 3));
  MorloGenTL::WritePointCloudPayload(
      Morlo::Simulation::makePointCloud(64, 3, first.points, first.snrs), memory.data());
  MorloGenTL::WritePointCloudPayload(
      Morlo::Simulation::makePointCloud(64, 3, second.points, second.snrs), memory.data());
  EXPECT_EQ(memory, ExpectedPayload(second));
}

TEST(PayloadWriter, EmptyCloudWritesNothing) {
  unsigned char memory[4] = {kGuard, kGuard, kGuard, kGuard};
  EXPECT_EQ(MorloGenTL::WritePointCloudPayload(Morlo::PointCloud{}, memory), 0u);
  for (unsigned char byte : memory) EXPECT_EQ(byte, kGuard);
}

}  // namespace
