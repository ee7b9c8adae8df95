// The files morlo-capture writes for a point cloud, read back by an independent PLY reader and
// by libpng.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "PointCloudFiles.h"
#include "ply_reader.h"
#include "png_reader.h"

namespace {

namespace fs = std::filesystem;
using morlo_capture::PointCloudView;

// NaN and infinity mark two of the fixture's invalid points; the third invalid point is all zeros.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Three packed floats, matching the 12 bytes each point takes in the xyz array that SetUp copies
// into.
struct TestPoint {
  float x, y, z;
};

// A 4 x 3 cloud whose three arrays start at odd addresses, as nothing guarantees alignment of
// buffer parts. Points 1, 2 and 4 are invalid (NaN, all zero, infinite).
class CloudFixture : public testing::Test {
 protected:
  // 4 columns by 3 rows gives 12 points.
  static constexpr size_t kWidth = 4, kHeight = 3, kCount = kWidth * kHeight;
  const std::vector<TestPoint> points = {
      {1, 2, 3},   {kNaN, 0, 500}, {0, 0, 0},   {-10, 20, 1000}, {5, 6, kInf}, {0, 0, 700},
      {1, 1, 400}, {2, 2, 450},    {3, 3, 500}, {4, 4, 550},     {5, 5, 600},  {6.5F, -7.25F, 650}};
  // The valid points in row order; each PLY row r must hold point valid[r], so row 1 holds point
  // 3.
  const std::vector<size_t> valid = {0, 3, 5, 6, 7, 8, 9, 10, 11};

  void SetUp() override {
    // Each point needs 12 bytes of xyz, 4 of SNR and 4 of BGRA, 20 in all. With one lead byte the
    // buffer is 241 bytes, and the arrays start at offsets 1, 145 and 193.
    storage_.assign(1 + kCount * 20, 0);
    unsigned char* xyz = storage_.data() + 1;
    unsigned char* snr = xyz + kCount * 12;
    unsigned char* bgra = snr + kCount * 4;
    for (size_t i = 0; i < kCount; ++i) {
      std::memcpy(xyz + i * 12, &points[i], 12);
      // The SNR is 1.5 times the index, so point 0 has SNR 0 and point 11 has 16.5, rising
      // steadily in between.
      const float s = static_cast<float>(i) * 1.5F;
      std::memcpy(snr + i * 4, &s, 4);
      // The bytes are in BGRA order: blue i, green 10+i, red 100+i, alpha 255. Point 3 is
      // therefore B 3, G 13, R 103.
      const unsigned char colour[4] = {static_cast<unsigned char>(i),
                                       static_cast<unsigned char>(10 + i),
                                       static_cast<unsigned char>(100 + i), 255};
      std::memcpy(bgra + i * 4, colour, 4);
    }
    // Aggregate order is width, height, xyz, snr, bgra.
    cloud_ = {kWidth, kHeight, xyz, snr, bgra};
    // The folder name uses the process id and the test name, so concurrent runs and tests never
    // share files. It is removed first to clear anything left by an earlier run.
    dir_ = fs::path(testing::TempDir()) /
           ("morlo_files_" + std::to_string(getpid()) + "_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<unsigned char> storage_;
  PointCloudView cloud_;
  fs::path dir_;
};

TEST_F(CloudFixture, PlyHoldsTheValidPointsInRowOrderWithColourAndSnr) {
  const fs::path file = dir_ / "cloud.ply";
  // WritePly returns the number of vertices written, 9 for this fixture, and must agree with
  // CountValidPoints.
  ASSERT_EQ(morlo_capture::WritePly(file, cloud_, "test cloud"), valid.size());
  EXPECT_EQ(morlo_capture::CountValidPoints(cloud_), valid.size());

  const ply_test::PlyFile ply = ply_test::ReadPly(file);
  EXPECT_EQ(ply.format, "binary_little_endian");
  EXPECT_EQ(ply.comments, std::vector<std::string>{"test cloud"});
  ASSERT_EQ(ply.elements.size(), 1u);
  const ply_test::Element& vertex = ply.element("vertex");
  const std::vector<std::pair<std::string, std::string>> expected_properties = {
      {"float", "x"},     {"float", "y"},    {"float", "z"},  {"uchar", "red"},
      {"uchar", "green"}, {"uchar", "blue"}, {"float", "snr"}};
  ASSERT_EQ(vertex.properties.size(), expected_properties.size());
  for (size_t p = 0; p < expected_properties.size(); ++p) {
    EXPECT_EQ(vertex.properties[p].type, expected_properties[p].first);
    EXPECT_EQ(vertex.properties[p].name, expected_properties[p].second);
  }
  ASSERT_EQ(vertex.count, valid.size());
  for (size_t row = 0; row < valid.size(); ++row) {
    const size_t i = valid[row];
    const std::vector<double>& v = vertex.rows[row];
    EXPECT_EQ(v[0], points[i].x) << "point " << i;
    EXPECT_EQ(v[1], points[i].y) << "point " << i;
    EXPECT_EQ(v[2], points[i].z) << "point " << i;
    // Red comes from byte 2 of each BGRA value and blue from byte 0, so the PLY is checked to hold
    // RGB and not the buffer's byte order.
    EXPECT_EQ(v[3], 100 + i) << "red of point " << i;
    EXPECT_EQ(v[4], 10 + i) << "green of point " << i;
    EXPECT_EQ(v[5], i) << "blue of point " << i;
    // The float SNR is compared with a tolerance, since the reader returns each value as a double.
    EXPECT_FLOAT_EQ(v[6], static_cast<float>(i) * 1.5F) << "snr of point " << i;
  }
  EXPECT_FALSE(fs::exists(dir_ / "cloud.ply.part"));
}

// With all-zero coordinates every point is invalid, as point 2 is. The file must still declare a
// vertex element, with count 0, and an empty comment string must add no comment line.
TEST_F(CloudFixture, PlyOfACloudWithoutValidPointsIsWellFormedAndEmpty) {
  std::vector<unsigned char> zeros(kCount * 12, 0);
  cloud_.xyz = zeros.data();
  const fs::path file = dir_ / "empty.ply";
  EXPECT_EQ(morlo_capture::WritePly(file, cloud_, ""), 0u);
  const ply_test::PlyFile ply = ply_test::ReadPly(file);
  EXPECT_EQ(ply.element("vertex").count, 0u);
  EXPECT_TRUE(ply.comments.empty());
}

// A camera sends only the components it is asked for: the PLY has a column for each part the
// cloud holds, and the values stay those of their own points.
TEST_F(CloudFixture, PlyHoldsOnlyTheColumnsOfThePartsCaptured) {
  struct Case {
    bool colour, snr;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {false, false, {"x", "y", "z"}},
      {true, false, {"x", "y", "z", "red", "green", "blue"}},
      {false, true, {"x", "y", "z", "snr"}},
  };
  // Each case copies the fixture view and nulls the parts left out. Column positions shift with
  // them: SNR is column 3 when colour is absent, and blue is column 5 when colour is present.
  for (const Case& c : cases) {
    PointCloudView cloud = cloud_;
    if (!c.colour) cloud.bgra = nullptr;
    if (!c.snr) cloud.snr = nullptr;
    const fs::path file = dir_ / "part.ply";
    ASSERT_EQ(morlo_capture::WritePly(file, cloud, ""), valid.size());
    const ply_test::PlyFile ply = ply_test::ReadPly(file);
    const ply_test::Element& vertex = ply.element("vertex");
    std::vector<std::string> names;
    for (const ply_test::Property& property : vertex.properties) names.push_back(property.name);
    EXPECT_EQ(names, c.names);
    ASSERT_EQ(vertex.count, valid.size());
    for (size_t row = 0; row < valid.size(); ++row) {
      const size_t i = valid[row];
      const std::vector<double>& v = vertex.rows[row];
      EXPECT_EQ(v[2], points[i].z) << "point " << i;
      if (c.colour) {
        EXPECT_EQ(v[5], i) << "blue of point " << i;
      }
      if (c.snr) {
        EXPECT_FLOAT_EQ(v[3], static_cast<float>(i) * 1.5F) << "snr of point " << i;
      }
    }
  }
}

// Each file needs its own part: asked without it, a writer refuses naming the file and what is
// missing, and leaves nothing behind.
TEST_F(CloudFixture, FilesWithoutTheirPartAreRefused) {
  using Writer = void (*)(const fs::path&, const PointCloudView&);
  // A lambda without captures converts to a plain function pointer, which adapts WritePly's
  // three-argument, value-returning form to Writer.
  const Writer ply = [](const fs::path& f, const PointCloudView& c) {
    morlo_capture::WritePly(f, c, "");
  };
  // Each entry holds the file name, its writer, a pointer to the PointCloudView member to clear,
  // and the word the error message must contain.
  const std::vector<std::tuple<const char*, Writer, const void * PointCloudView::*, const char*>>
      writers = {{"cloud.ply", ply, &PointCloudView::xyz, "coordinates"},
                 {"depth.png", morlo_capture::WriteDepthPng, &PointCloudView::xyz, "coordinates"},
                 {"color.png", morlo_capture::WriteColorPng, &PointCloudView::bgra, "colour"},
                 {"snr.png", morlo_capture::WriteSnrPng, &PointCloudView::snr, "signal-to-noise"}};
  for (const auto& [name, write, part, what] : writers) {
    PointCloudView cloud = cloud_;
    // Clears the one part named by the member pointer and leaves the other two in place.
    cloud.*part = nullptr;
    try {
      write(dir_ / name, cloud);
      ADD_FAILURE() << name << " written without its part";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find((dir_ / name).string()), std::string::npos) << message;
      EXPECT_NE(message.find(what), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
  PointCloudView colour_only = cloud_;
  // With neither coordinates nor SNR, counting returns 0 rather than throwing.
  colour_only.xyz = colour_only.snr = nullptr;
  EXPECT_EQ(morlo_capture::CountValidPoints(colour_only), 0u);
}

// The writers do not create a missing folder: each throws with the full path in its message, and
// the folder still does not exist afterwards.
TEST_F(CloudFixture, FilesInAMissingFolderFailNamingTheFileAndLeaveNothing) {
  const fs::path missing = dir_ / "missing";
  const std::vector<std::pair<const char*, void (*)(const fs::path&, const PointCloudView&)>>
      writers = {{"cloud.ply", [](const fs::path& f,
                                  const PointCloudView& c) { morlo_capture::WritePly(f, c, ""); }},
                 {"color.png", morlo_capture::WriteColorPng},
                 {"depth.png", morlo_capture::WriteDepthPng},
                 {"snr.png", morlo_capture::WriteSnrPng}};
  for (const auto& [name, write] : writers) {
    try {
      write(missing / name, cloud_);
      ADD_FAILURE() << name << " written into a missing folder";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find((missing / name).string()), std::string::npos)
          << error.what();
    }
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(CloudFixture, ColourPngHoldsTheRgbOfEveryPoint) {
  const fs::path file = dir_ / "color.png";
  morlo_capture::WriteColorPng(file, cloud_);
  const png_test::RgbImage image = png_test::ReadPng(file);
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_FALSE(image.grey);
  // The colour image covers all 12 points, invalid ones included, with RGB (100+i, 10+i, i).
  for (size_t i = 0; i < kCount; ++i) {
    const std::array<unsigned char, 3> expected = {static_cast<unsigned char>(100 + i),
                                                   static_cast<unsigned char>(10 + i),
                                                   static_cast<unsigned char>(i)};
    EXPECT_EQ(image.at(i), expected) << "point " << i;
  }
}

TEST_F(CloudFixture, DepthPngIsBlackExactlyAtInvalidPointsAndTellsNearFromFar) {
  const fs::path file = dir_ / "depth.png";
  morlo_capture::WriteDepthPng(file, cloud_);
  const png_test::RgbImage image = png_test::ReadPng(file);
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  for (size_t i = 0; i < kCount; ++i) {
    // A pixel must be black if and only if its point is invalid, so no valid depth may map to
    // black.
    const bool is_valid = std::find(valid.begin(), valid.end(), i) != valid.end();
    EXPECT_EQ(image.black(i), !is_valid) << "point " << i;
  }
  // Nearest (z 3) and farthest (z 1000) valid points lie at the two ends of the colour map.
  EXPECT_NE(image.at(0), image.at(3));
  // Points 6 (z 400) and 11 (z 650) must also get different colours, not just the two extremes.
  EXPECT_NE(image.at(6), image.at(11));
}

TEST_F(CloudFixture, DepthPngOfOneDepthHasNoBlackValidPoint) {
  // Every valid point has z 800, so the nearest and farthest depths are equal. All 11 valid points
  // must still be drawn non-black, and only point 2 is black.
  std::vector<TestPoint> flat(kCount, TestPoint{1, 1, 800});
  flat[2] = {kNaN, kNaN, kNaN};
  cloud_.xyz = flat.data();
  const fs::path file = dir_ / "flat.png";
  morlo_capture::WriteDepthPng(file, cloud_);
  const png_test::RgbImage image = png_test::ReadPng(file);
  for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(image.black(i), i == 2) << "point " << i;
}

// SNR rises with the index from 0 at point 0 to 16.5 at point 11. The grey image must therefore be
// black at point 0, white at point 11, and never darker at a higher index.
TEST_F(CloudFixture, SnrPngIsGreyFromZeroToTheTopPercentile) {
  const fs::path file = dir_ / "snr.png";
  morlo_capture::WriteSnrPng(file, cloud_);
  const png_test::RgbImage image = png_test::ReadPng(file);
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_TRUE(image.grey);
  EXPECT_TRUE(image.black(0));  // SNR 0
  EXPECT_EQ(image.at(kCount - 1)[0], 255);
  for (size_t i = 1; i < kCount; ++i) EXPECT_GE(image.at(i)[0], image.at(i - 1)[0]) << i;
}

}  // namespace
