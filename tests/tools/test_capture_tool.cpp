// morlo-capture run end to end, as a user runs it, against the built producer and the simulated
// camera: it finds the producer through GENICAM_GENTL64_PATH, lists, shows features, refuses
// what it must with a clear message and a non-zero exit, and captures files that standard
// readers accept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "Acquisition.h"
#include "ply_reader.h"
#include "png_reader.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string text(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The environment of every run: the simulator without latency and with a fixed seed, the
// producer's folder as the search path, and the test's own empty folder for the cameras' user
// sets, shared by the runs of one test. `env` adds or replaces variables ("NAME=VALUE") or removes
// them ("-NAME").
class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("morlo_capture_" + std::to_string(getpid()) + "_" +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  ToolRun Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> unset = {"MORLO_SIM_CAMERAS", "MORLO_GENTL_LOGGING",
                                      "MORLO_LOG_LEVEL"};
    std::map<std::string, std::string> set = {
        {"MORLO_SIM_LATENCY", "none"},
        {"MORLO_SIM_SEED", "7"},
        {"GENICAM_GENTL64_PATH", fs::path(MORLO_CTI_PATH).parent_path().string()},
        {"XDG_CONFIG_HOME", (dir_ / "config").string()}};
    for (const std::string& e : env) {
      if (e[0] == '-') {
        set.erase(e.substr(1));
        unset.push_back(e.substr(1));
      } else {
        const size_t equals = e.find('=');
        set[e.substr(0, equals)] = e.substr(equals + 1);
      }
    }
    // Appended piece by piece: GCC 12 at -O3 takes " " + std::string&& for an overlapping copy
    // (-Wrestrict, a false positive of its string concatenation).
    std::string command = "env";
    const auto append = [&command](const char* separator, const std::string& word) {
      command += separator;
      command += Quote(word);
    };
    for (const std::string& name : unset) append(" -u ", name);
    for (const auto& [name, value] : set) append(" ", name + "=" + value);
    append(" ", MORLO_CAPTURE_PATH);
    for (const std::string& arg : args) append(" ", arg);
    append(" >", (dir_ / "stdout").string());
    append(" 2>", (dir_ / "stderr").string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(dir_ / "stdout");
    run.err = ReadFile(dir_ / "stderr");
    return run;
  }

  fs::path dir_;
};

#define EXPECT_CONTAINS(text, part) \
  EXPECT_NE((text).find(part), std::string::npos) << "missing \"" << (part) << "\" in:\n" << (text)

TEST_F(ToolTest, ListShowsEveryCameraWithItsInfo) {
  const ToolRun run =
      Tool({"list"}, {"MORLO_SIM_CAMERAS=20077B66:Morlo M70:0.7;21104C3E:Morlo L110:4.1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_CONTAINS(run.out, "Producer " + std::string(MORLO_CTI_PATH));
  EXPECT_CONTAINS(run.out, "Interface Morlo_ITF_main");
  for (const char* part :
       {"Device Morlo_DEV_20077B66", "Serial number: 20077B66", "Model:         Morlo M70",
        "Device Morlo_DEV_21104C3E", "Model:         Morlo L110", "Vendor:        Morlo",
        "Access status: ReadWrite (1)", "1 producer(s), 2 device(s)"})
    EXPECT_CONTAINS(run.out, part);
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(ToolTest, FeaturesShowTypeAccessValueAndRangeByCategory) {
  const ToolRun run = Tool({"features", "--device", "20077B66"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (
      const char* pattern :
      {R"(\nAcquisitionSettingsControl\n)",
       R"(\n  ExposureTime +Integer +RW += 10000  \[1677, 100000\]\n)",
       R"(\n  Gain +Float +RW += 1  \[1, 16\] step 0.001\n)",
       R"(\n  AcquisitionMode +Enumeration +RW += Continuous  \{SingleFrame, Continuous, MultiFrame, MultiAcquisitionFrame\}\n)",
       R"(\n  TriggerMode +Enumeration +RW += Off  \{Off, On\}\n)",
       R"(\n  AcquisitionStart +Command +WO)",
       R"(\n  DeviceSerialNumber +String +RO += 20077B66\n)",
       R"(\nUserSetControl\n  UserSetSelector +Enumeration +RW += Default  \{Default, UserSet1, UserSet2, UserSet3\}\n  UserSetLoad +Command +WO *\n  UserSetSave +Command +WO *\n  UserSetDefault +Enumeration +RW += Default  \{Default, UserSet1, UserSet2, UserSet3\}\n)",
       R"(\n  PayloadSize +Integer +RO += 46080000\n)",
       // The standard 3D features that tell a consumer what the payload holds.
       R"(\n  ComponentSelector +Enumeration +RW += \w+  \{[^}\n]*Confidence[^}\n]*\}\n)",
       R"(\n  ComponentEnable +Boolean +RW += true  \{true, false\}\n)",
       R"(\n  ComponentIDValue +Integer +RO += [123]\n)",
       R"(\n  PixelFormat +Enumeration +RO += (Coord3D_ABC32f|Confidence32f|BGRa8)\n)",
       R"(\n *Scan3dControl\n)", R"(\n *Scan3dDistanceUnit +Enumeration +R[OW] += Millimeter)",
       R"(\n *Scan3dCoordinateSelector +Enumeration +RW += Coordinate[ABC] )",
       R"(\n *Scan3dCoordinateScale +Float +R[OW] += 1\b)"})
    EXPECT_TRUE(std::regex_search(run.out, std::regex(pattern))) << pattern << "\n" << run.out;
}

TEST_F(ToolTest, FailuresExitNonZeroWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::vector<std::string> message;
  };
  const std::string out = (dir_ / "out").string();
  const fs::path broken_config = dir_ / "broken";
  const fs::path broken_set = broken_config / "morlo-gentl" / "20077B66" / "UserSet3.txt";
  fs::create_directories(broken_set.parent_path());
  std::ofstream(broken_set) << "not a user set\n";
  const std::vector<Case> cases = {
      {{"list"}, {"-GENICAM_GENTL64_PATH"}, 1, {"GENICAM_GENTL64_PATH is not set"}},
      {{"capture"}, {"GENICAM_GENTL64_PATH=/nonexistent"}, 1, {"no GenTL producer found"}},
      {{"--cti", "/nonexistent/x.cti", "list"}, {}, 1, {"cannot load the producer"}},
      {{"--cti", "/nonexistent/x.cti", "capture"},
       {},
       1,
       {"no GenTL producer could be loaded", "cannot load the producer"}},
      {{"--cti", (fs::path(MORLO_CTI_PATH).parent_path() / "libMorloCore.so").string(), "features"},
       {},
       1,
       {"is not a GenTL producer: it does not export GCGetInfo and"}},
      {{"list"}, {"MORLO_SIM_CAMERAS="}, 1, {"no camera found"}},
      {{"capture", "--out", out}, {"MORLO_SIM_CAMERAS="}, 1, {"no camera found"}},
      {{"features", "--device", "NOPE"},
       {},
       1,
       {"no camera with ID or serial number \"NOPE\"", "Morlo_DEV_20077B66"}},
      {{"capture", "--set", "Gainx=2", "--out", out}, {}, 1, {"unknown feature \"Gainx\""}},
      {{"capture", "--set", "Gain=20", "--out", out},
       {},
       1,
       {"Gain = 20 is out of range", "[1, 16]"}},
      {{"capture", "--set", "ExposureTime=1676", "--out", out},
       {},
       1,
       {"ExposureTime = 1676 is out of range", "[1677, 100000]"}},
      {{"capture", "--set", "AcquisitionMode=Burst", "--out", out},
       {},
       1,
       {"not a valid value", "{SingleFrame, Continuous, MultiFrame, MultiAcquisitionFrame}"}},
      {{"capture", "--set", "Width=100", "--out", out}, {}, 1, {"Width is read-only"}},
      // Refused by the camera itself: the port write's GenTL code is named.
      {{"capture", "--set", "RegionOfInterestBoxExtentsMin=600", "--out", out},
       {},
       1,
       {"GCWritePort", "GC_ERR_ERROR (-1001)"}},
      // A set the camera does not have is refused as any enumeration value is; one it has but
      // cannot load (never saved, a file that is no user set) with the producer's code and text.
      {{"capture", "--user-set", "UserSet4", "--out", out},
       {},
       1,
       {"--user-set UserSet4: UserSetSelector = UserSet4 is not a valid value",
        "{Default, UserSet1, UserSet2, UserSet3}"}},
      {{"capture", "--user-set", "UserSet2", "--out", out},
       {},
       1,
       {"--user-set UserSet2: UserSetLoad failed", "GCWritePort", "GC_ERR_NOT_AVAILABLE (-1014)",
        "UserSet2 has not been saved"}},
      {{"capture", "--user-set", "UserSet3", "--out", out},
       {"XDG_CONFIG_HOME=" + broken_config.string()},
       1,
       {"--user-set UserSet3: UserSetLoad failed", "GCWritePort", "GC_ERR_INVALID_VALUE (-1019)",
        broken_set.string()}},
      {{"capture", "--user-set"}, {}, 2, {"--user-set needs a value"}},
      {{"capture", "--frames", "0"}, {}, 2, {"--frames takes a whole number"}},
      // A wrong component list is refused before any camera is touched.
      {{"capture", "--components", "range,depth", "--out", out},
       {},
       2,
       {"unknown component \"depth\"", "range, confidence, intensity"}},
      {{"capture", "--components", "", "--out", out},
       {},
       2,
       {"--components needs at least one of range, confidence, intensity"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    const ToolRun run = Tool(c.args, c.env);
    EXPECT_EQ(run.exit_code, c.exit_code) << line << "\n" << run.out << run.err;
    for (const std::string& part : c.message) EXPECT_CONTAINS(run.err, part) << line;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out" / "frame_0001.ply"));
  EXPECT_EQ(ReadFile(broken_set), "not a user set\n");
}

// The default camera's data stream opens through the tool's own code: the capture tests need it,
// and every build has it, so a failure here is a fault, never a reason to skip.
testing::AssertionResult StreamOpens() {
  try {
    morlo_capture::LocatedDevice located = morlo_capture::LocateDevice({MORLO_CTI_PATH}, "");
    morlo_capture::OpenDevice device(located);
    morlo_capture::DataStream stream(device.producer(), device.handle());
    stream.Close();
    return testing::AssertionSuccess();
  } catch (const std::exception& error) {
    return testing::AssertionFailure() << "the producer opens no data stream: " << error.what();
  }
}

// The valid-point counts that the tool reports per frame.
std::vector<size_t> ReportedCounts(const std::string& out) {
  std::vector<size_t> counts;
  const std::regex line(R"(frame \d+/\d+: 1920 x 1200 points, (\d+) valid -> )");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    counts.push_back(std::stoul((*it)[1]));
  return counts;
}

// Reads a captured PLY without keeping its rows: the number of points and their mean SNR.
struct PlySummary {
  size_t count = 0;
  double mean_snr = 0;
};
PlySummary SummarizePly(const fs::path& file) {
  double sum = 0;
  const ply_test::PlyFile ply = ply_test::ReadPly(
      file, [&](const std::string&, const std::vector<double>& row) { sum += row.at(6); });
  const ply_test::Element& vertex = ply.element("vertex");
  EXPECT_EQ(vertex.properties.size(), 7u);
  EXPECT_EQ(vertex.properties.at(6).name, "snr");
  return {vertex.count, vertex.count == 0 ? 0 : sum / static_cast<double>(vertex.count)};
}

TEST_F(ToolTest, CaptureWritesPlyAndPngsThatReadersAccept) {
  ASSERT_TRUE(StreamOpens());
  const fs::path out = dir_ / "frames";
  const ToolRun run = Tool({"capture", "--frames", "2", "--out", out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::vector<size_t> counts = ReportedCounts(run.out);
  ASSERT_EQ(counts.size(), 2u) << run.out;
  const size_t total = std::accumulate(counts.begin(), counts.end(), size_t{0});
  EXPECT_CONTAINS(run.out, "captured 2 frame(s), " + std::to_string(total) + " valid points");
  for (int frame = 1; frame <= 2; ++frame) {
    const std::string stem = (out / ("frame_000" + std::to_string(frame))).string();
    const PlySummary ply = SummarizePly(stem + ".ply");
    EXPECT_EQ(ply.count, counts[frame - 1]);
    EXPECT_GT(ply.count, 100000u);  // the scene fills most of the view
    EXPECT_LT(ply.count, 1920u * 1200u);
    for (const char* suffix : {"_color.png", "_depth.png", "_snr.png"}) {
      const png_test::RgbImage image = png_test::ReadPng(stem + suffix);
      EXPECT_EQ(image.width, 1920u) << suffix;
      EXPECT_EQ(image.height, 1200u) << suffix;
    }
    // In the depth image exactly the invalid points are black.
    const png_test::RgbImage depth = png_test::ReadPng(stem + "_depth.png");
    size_t black = 0;
    for (size_t i = 0; i < depth.width * depth.height; ++i) black += depth.black(i) ? 1 : 0;
    EXPECT_EQ(black, 1920u * 1200u - ply.count);
  }
}

// The column names of a captured PLY, its number of points and a checksum of their coordinates.
struct PlyDigest {
  std::vector<std::string> names;
  size_t count = 0;
  uint64_t xyz = 14695981039346656037ull;
};
PlyDigest DigestPly(const fs::path& file) {
  PlyDigest digest;
  const ply_test::PlyFile ply =
      ply_test::ReadPly(file, [&](const std::string&, const std::vector<double>& row) {
        for (size_t i = 0; i < 3; ++i) {
          const auto bits = std::bit_cast<uint32_t>(static_cast<float>(row.at(i)));
          digest.xyz = (digest.xyz ^ bits) * 1099511628211ull;
        }
      });
  const ply_test::Element& vertex = ply.element("vertex");
  for (const ply_test::Property& property : vertex.properties)
    digest.names.push_back(property.name);
  digest.count = vertex.count;
  return digest;
}

// Each chosen set of components gives the files of its parts and no others, with the same content
// as the same frame captured with all three: the tool finds every part wherever it lies.
TEST_F(ToolTest, CaptureWritesTheFilesOfTheComponentsChosen) {
  ASSERT_TRUE(StreamOpens());
  const fs::path all = dir_ / "all";
  const ToolRun reference = Tool({"capture", "--out", all.string()});
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
  const PlyDigest full = DigestPly(all / "frame_0001.ply");
  ASSERT_EQ(full.names.size(), 7u);

  const std::vector<std::string> xyz = {"x", "y", "z"};
  const std::vector<std::string> xyz_rgb = {"x", "y", "z", "red", "green", "blue"};
  struct Case {
    std::string components;
    std::vector<std::string> ply_names;  // empty: no PLY
    std::vector<std::string> pngs;
  };
  const std::vector<Case> cases = {
      {"range", xyz, {"_depth"}},
      {"confidence", {}, {"_snr"}},
      {"intensity", {}, {"_color"}},
      {"range,intensity", xyz_rgb, {"_color", "_depth"}},
      {"confidence,intensity", {}, {"_color", "_snr"}},
      {"intensity,confidence,range", full.names, {"_color", "_depth", "_snr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--components " + c.components);
    const fs::path out = dir_ / ("some_" + std::to_string(&c - cases.data()));
    const ToolRun run = Tool({"capture", "--components", c.components, "--out", out.string()});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    // Every component is set, and all that are switched on are so before any is switched off.
    size_t last_on = 0, first_off = std::string::npos;
    for (const char* name : {"Range", "Confidence", "Intensity"}) {
      const bool wanted = c.components.find(Lower(name)) != std::string::npos;
      const std::string line =
          "set ComponentEnable[" + std::string(name) + "] = " + (wanted ? "true" : "false") + "\n";
      const size_t at = run.out.find(line);
      ASSERT_NE(at, std::string::npos) << line << run.out;
      if (wanted)
        last_on = std::max(last_on, at);
      else
        first_off = std::min(first_off, at);
    }
    if (first_off != std::string::npos) {
      EXPECT_LT(last_on, first_off) << run.out;
    }

    if (c.ply_names.empty()) {
      EXPECT_FALSE(fs::exists(out / "frame_0001.ply"));
      EXPECT_CONTAINS(run.out, "1920 x 1200 points, no coordinates -> ");
      EXPECT_CONTAINS(run.out, "captured 1 frame(s), no coordinates, in ");
    } else {
      const PlyDigest ply = DigestPly(out / "frame_0001.ply");
      EXPECT_EQ(ply.names, c.ply_names);
      EXPECT_EQ(ply.count, full.count);
      EXPECT_EQ(ply.xyz, full.xyz);
      EXPECT_EQ(ReportedCounts(run.out), std::vector<size_t>{full.count}) << run.out;
    }
    for (const char* suffix : {"_color", "_depth", "_snr"}) {
      const fs::path png = out / ("frame_0001" + std::string(suffix) + ".png");
      const bool expected = std::find(c.pngs.begin(), c.pngs.end(), suffix) != c.pngs.end();
      ASSERT_EQ(fs::exists(png), expected) << png;
      if (expected) {
        EXPECT_TRUE(png_test::ReadPng(png).pixels == png_test::ReadPng(all / png.filename()).pixels)
            << png << " differs from the capture of all components";
      }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

TEST_F(ToolTest, ExposureTimeAndGainChangeWhatTheCameraCaptures) {
  ASSERT_TRUE(StreamOpens());
  const ToolRun plain = Tool({"capture", "--out", (dir_ / "plain").string()});
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  const ToolRun set = Tool({"capture", "--set", "ExposureTime=5000", "--set", "Gain=2", "--out",
                            (dir_ / "set").string()});
  ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
  EXPECT_CONTAINS(set.out, "set ExposureTime = 5000\n");
  EXPECT_CONTAINS(set.out, "set Gain = 2\n");
  // Half the exposure at twice the gain gathers less signal (exposure x sqrt(gain) = 0.71 of
  // the default): the signal-to-noise ratio falls.
  const double plain_snr = SummarizePly(dir_ / "plain" / "frame_0001.ply").mean_snr;
  const double set_snr = SummarizePly(dir_ / "set" / "frame_0001.ply").mean_snr;
  EXPECT_LT(set_snr, plain_snr * 0.95) << plain_snr << " vs " << set_snr;
  EXPECT_GT(set_snr, plain_snr * 0.5) << plain_snr << " vs " << set_snr;
}

// A user set saved in one run is what --user-set loads in the next: the same frame as the run that
// saved it. The set is loaded before --components and --set, which override what it holds.
TEST_F(ToolTest, CaptureLoadsAUserSetBeforeTheComponentsAndSettings) {
  ASSERT_TRUE(StreamOpens());
  const fs::path saved = dir_ / "saved";
  const ToolRun save =
      Tool({"capture", "--components", "range,confidence", "--set", "ExposureTime=5000", "--set",
            "UserSetSelector=UserSet1", "--set", "UserSetSave=1", "--out", saved.string()});
  ASSERT_EQ(save.exit_code, 0) << save.out << save.err;
  ASSERT_TRUE(fs::exists(saved / "frame_0001_snr.png")) << save.out;

  const fs::path loaded = dir_ / "loaded";
  const ToolRun load = Tool({"capture", "--user-set", "UserSet1", "--out", loaded.string()});
  ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  const size_t load_line = load.out.find("loaded user set UserSet1\n");
  ASSERT_NE(load_line, std::string::npos) << load.out;
  EXPECT_LT(load_line, load.out.find("frame 1/1:")) << load.out;
  EXPECT_FALSE(fs::exists(loaded / "frame_0001_color.png"));
  for (const char* file : {"frame_0001.ply", "frame_0001_depth.png", "frame_0001_snr.png"})
    EXPECT_TRUE(ReadFile(loaded / file) == ReadFile(saved / file))
        << file << " differs from the capture of the run that saved the set";

  const fs::path later = dir_ / "later";
  const ToolRun overridden =
      Tool({"capture", "--user-set", "UserSet1", "--components", "intensity,confidence", "--set",
            "ExposureTime=10000", "--out", later.string()});
  ASSERT_EQ(overridden.exit_code, 0) << overridden.out << overridden.err;
  const size_t first_load = overridden.out.find("loaded user set UserSet1\n");
  ASSERT_NE(first_load, std::string::npos) << overridden.out;
  EXPECT_LT(first_load, overridden.out.find("set ComponentEnable[")) << overridden.out;
  EXPECT_LT(first_load, overridden.out.find("set ExposureTime = 10000\n")) << overridden.out;
  EXPECT_FALSE(fs::exists(later / "frame_0001.ply"));
  EXPECT_TRUE(fs::exists(later / "frame_0001_color.png"));
  EXPECT_FALSE(ReadFile(later / "frame_0001_snr.png") == ReadFile(saved / "frame_0001_snr.png"))
      << "the exposure set after the load did not count";
}

// The modes that end by themselves are started again for the frames still wanted; a camera that
// waits for triggers is triggered for each frame.
TEST_F(ToolTest, EveryModeAndTheSoftwareTriggerDeliverTheFramesAskedFor) {
  ASSERT_TRUE(StreamOpens());
  const std::vector<std::vector<std::string>> settings = {
      {"AddAcquisition=1", "Gain=4", "AddAcquisition=1", "AcquisitionMode=MultiAcquisitionFrame"},
      {"AcquisitionMode=SingleFrame"},
      {"AcquisitionMode=MultiFrame", "AcquisitionFrameCount=2"},
      {"TriggerMode=On"},
      {"AcquisitionMode=SingleFrame", "TriggerMode=On"},
  };
  int run_number = 0;
  for (const std::vector<std::string>& set : settings) {
    std::vector<std::string> args = {"capture"};
    for (const std::string& feature : set) args.insert(args.end(), {"--set", feature});
    args.insert(args.end(), {"--frames", "3", "--timeout", "10000", "--out",
                             (dir_ / ("modes" + std::to_string(++run_number))).string()});
    const ToolRun run = Tool(args);
    SCOPED_TRACE(set.back());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(ReportedCounts(run.out).size(), 3u) << run.out;
  }
}

TEST_F(ToolTest, AFrameThatFailsIsReported) {
  ASSERT_TRUE(StreamOpens());
  // MultiAcquisitionFrame without any added acquisition: the camera refuses to capture, and the
  // producer delivers the frame's buffer incomplete instead of leaving the tool waiting.
  const ToolRun run = Tool({"capture", "--set", "AcquisitionMode=MultiAcquisitionFrame",
                            "--timeout", "10000", "--out", (dir_ / "none").string()});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_CONTAINS(run.err, "the producer delivered an incomplete buffer");
}

}  // namespace
