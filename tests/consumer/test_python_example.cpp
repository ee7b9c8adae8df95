// The Python example (examples/capture_numpy.py) run as a user runs it: Debian's Python with
// Aravis' GObject introspection bindings, the producer found through GENICAM_GENTL64_PATH. The
// arrays it saves must be the simulator's cloud for the same seed and frame, and every failure
// must be one clear line with its exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "aravis_consumer.h"
#include "child_process.h"

namespace consumer_test {
namespace {

namespace fs = std::filesystem;

const std::string kPython = MORLO_SYSTEM_PYTHON;
const std::string kExample = std::string(MORLO_SOURCE_DIR) + "/examples/capture_numpy.py";
const std::string kArvTool = std::string(MORLO_ARAVIS_BIN) + "/arv-tool-0.10";
constexpr uint64_t kSeed = 2025;
const std::string kCameras = SimEntry(kM70) + ";" + SimEntry(kL110);

// The example's environment as a user sets it up for the built producer and Aravis, with the
// simulated cameras, no capture time and a fixed noise seed. In the ASan build the sanitizer
// runtime is preloaded into Python, which is not instrumented while the producer is, and the C++
// runtime with it: ASan finds the __cxa_throw it intercepts only in libraries loaded at start, and
// Python loads libstdc++ later, with Aravis, so the producer's first exception would abort.
using Environment = std::map<std::string, std::optional<std::string>>;
Environment ExampleEnvironment() {
  Environment env = {{"GENICAM_GENTL64_PATH", ProducerFolder()},
                     {"GI_TYPELIB_PATH", std::string(MORLO_ARAVIS_LIB) + "/girepository-1.0"},
                     {"LD_LIBRARY_PATH", MORLO_ARAVIS_LIB},
                     {"MORLO_SIM_CAMERAS", kCameras},
                     {"MORLO_SIM_LATENCY", "none"},
                     {"MORLO_SIM_SEED", std::to_string(kSeed)},
                     {"MORLO_SIM_FAULTS", std::nullopt},
                     // Debian's Python with its own packages, whatever Python the caller uses.
                     {"PYTHONPATH", std::nullopt},
                     {"PYTHONHOME", std::nullopt}};
  if (*MORLO_ASAN_RUNTIME != '\0') {
    env["LD_PRELOAD"] = std::string(MORLO_ASAN_RUNTIME) + ":libstdc++.so.6";
    // Python and Aravis exit without releasing everything; leaks are judged in the programs
    // that drive the producer through Aravis' C API.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  }
  return env;
}

ChildResult RunExample(const std::vector<std::string>& args, const Environment& env) {
  std::vector<std::string> argv = {kPython, kExample};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunChild(argv, env);
}

// A fresh empty folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    char path[] = "/tmp/morlo-python-example-XXXXXX";
    if (mkdtemp(path) != nullptr) path_ = path;
  }
  ~TempFolder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A .npy file: a magic string, a version, the length of a header that is a Python dict literal,
// the header, then the raw array.
struct NpyArray {
  std::string error;  // empty when the file was read
  std::string descr;
  bool fortran_order = true;
  std::vector<size_t> shape;
  std::string data;
};

NpyArray ReadNpy(const fs::path& path) {
  NpyArray array;
  const std::string file = ReadFile(path);
  if (file.size() < 10 || file.compare(0, 6, "\x93NUMPY") != 0) {
    array.error = path.string() + " is not a .npy file";
    return array;
  }
  const auto byte = [&](size_t i) {
    return static_cast<size_t>(static_cast<unsigned char>(file[i]));
  };
  const bool v1 = byte(6) == 1;
  const size_t length_size = v1 ? 2 : 4;
  if (file.size() < 8 + length_size) {
    array.error = path.string() + " is cut short";
    return array;
  }
  size_t header_length = 0;
  for (size_t i = 0; i < length_size; ++i) header_length |= byte(8 + i) << (8 * i);
  const size_t data_offset = 8 + length_size + header_length;
  if (file.size() < data_offset) {
    array.error = path.string() + " is cut short in its header";
    return array;
  }
  const std::string header = file.substr(8 + length_size, header_length);
  std::smatch m;
  if (!std::regex_search(header, m, std::regex(R"('descr':\s*'([^']*)')"))) {
    array.error = "no descr in " + header;
    return array;
  }
  array.descr = m[1];
  if (!std::regex_search(header, m, std::regex(R"('fortran_order':\s*(True|False))"))) {
    array.error = "no fortran_order in " + header;
    return array;
  }
  array.fortran_order = m[1] == "True";
  if (!std::regex_search(header, m, std::regex(R"('shape':\s*\(([^)]*)\))"))) {
    array.error = "no shape in " + header;
    return array;
  }
  const std::string dims = m[1];
  const std::regex number(R"(\d+)");
  for (std::sregex_iterator d(dims.begin(), dims.end(), number), end; d != end; ++d)
    array.shape.push_back(std::stoul(d->str()));
  array.data = file.substr(data_offset);
  return array;
}

std::string Format1(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

// The example's summary line, by part.
struct Summary {
  std::string camera;
  uint64_t frame = 0;
  size_t width = 0, height = 0, valid = 0;
  std::string z_min, z_max, folder;
};

std::optional<Summary> ParseSummary(const std::string& output) {
  const std::regex line(R"((?:^|\n)(.+): frame (\d+), (\d+) x (\d+) points, (\d+) valid, )"
                        R"(z (\S+) to (\S+) mm; saved in (.+)\n)");
  std::smatch m;
  if (!std::regex_search(output, m, line)) return std::nullopt;
  return Summary{
      m[1], std::stoull(m[2]), std::stoul(m[3]), std::stoul(m[4]), std::stoul(m[5]), m[6], m[7],
      m[8]};
}

// The example captures one frame of the camera it is given (the first one listed without --camera)
// and saves it: the three arrays, laid end to end, are the producer's payload for that frame, so
// they must be the simulator's capture of that number for the seed, bit for bit. The summary
// line and the PLY file must tell the same cloud.
TEST(PythonExample, SavesTheSimulatorsCloudAsNumpyArraysAndPly) {
  ASSERT_TRUE(fs::exists(kPython)) << kPython << " is missing: scripts/install-deps.sh aravis";
  // The reference clouds are captured in this process, from the same cameras.
  setenv("MORLO_SIM_CAMERAS", kCameras.c_str(), 1);
  setenv("MORLO_SIM_LATENCY", "none", 1);
  const struct {
    std::vector<std::string> args;
    SimCamera camera;
  } cases[] = {
      {{}, kL110},  // Aravis lists the devices sorted by ID
      {{"--camera", kM70.serial}, kM70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera.serial);
    const TempFolder out;
    ASSERT_FALSE(out.path().empty());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--ply", out.path()});
    const ChildResult run = RunExample(args, ExampleEnvironment());
    ASSERT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();
    const std::optional<Summary> summary = ParseSummary(run.output);
    ASSERT_TRUE(summary) << run.output;
    EXPECT_EQ(summary->camera, AravisID(c.camera));
    EXPECT_EQ(summary->folder, out.path());
    EXPECT_EQ(summary->width, c.camera.width);
    EXPECT_EQ(summary->height, c.camera.height);
    // Frames captured before Aravis queued the buffer are lost; the stream numbers every frame.
    ASSERT_GE(summary->frame, 1u);

    const size_t h = c.camera.height, w = c.camera.width, n = w * h;
    const NpyArray xyz = ReadNpy(fs::path(out.path()) / "xyz.npy");
    const NpyArray snr = ReadNpy(fs::path(out.path()) / "snr.npy");
    const NpyArray bgra = ReadNpy(fs::path(out.path()) / "bgra.npy");
    for (const NpyArray* array : {&xyz, &snr, &bgra}) {
      ASSERT_EQ(array->error, "");
      EXPECT_FALSE(array->fortran_order);
    }
    EXPECT_EQ(xyz.descr, "<f4");
    EXPECT_EQ(xyz.shape, (std::vector<size_t>{h, w, 3}));
    EXPECT_EQ(snr.descr, "<f4");
    EXPECT_EQ(snr.shape, (std::vector<size_t>{h, w}));
    EXPECT_EQ(bgra.descr, "|u1");
    EXPECT_EQ(bgra.shape, (std::vector<size_t>{h, w, 4}));
    ASSERT_EQ(xyz.data.size(), 12 * n);
    ASSERT_EQ(snr.data.size(), 4 * n);
    ASSERT_EQ(bgra.data.size(), 4 * n);

    const std::string payload = xyz.data + snr.data + bgra.data;
    const std::vector<size_t> reference =
        ReferenceDigests(c.camera, kSeed, static_cast<unsigned>(summary->frame));
    EXPECT_EQ(std::hash<std::string_view>()(payload), reference.back())
        << "the arrays are not the simulator's capture " << summary->frame << " for seed " << kSeed;

    // Valid points are those with a coordinate other than 0; the summary counts them and gives
    // their z range, and the PLY file holds them in order.
    struct Point {
      float xyz[3];
      unsigned char rgb[3];
      float snr;
    };
    std::vector<Point> valid;
    for (size_t p = 0; p < n; ++p) {
      Point point;
      std::memcpy(point.xyz, xyz.data.data() + 12 * p, 12);
      if (point.xyz[0] == 0 && point.xyz[1] == 0 && point.xyz[2] == 0) continue;
      for (int k = 0; k < 3; ++k)
        point.rgb[k] = static_cast<unsigned char>(bgra.data[4 * p + 2 - k]);
      std::memcpy(&point.snr, snr.data.data() + 4 * p, 4);
      valid.push_back(point);
    }
    ASSERT_FALSE(valid.empty());
    float z_min = valid[0].xyz[2], z_max = valid[0].xyz[2];
    for (const Point& point : valid) {
      z_min = std::min(z_min, point.xyz[2]);
      z_max = std::max(z_max, point.xyz[2]);
    }
    EXPECT_EQ(summary->valid, valid.size());
    EXPECT_EQ(summary->z_min, Format1(z_min));
    EXPECT_EQ(summary->z_max, Format1(z_max));

    const std::string ply = ReadFile(fs::path(out.path()) / "cloud.ply");
    const std::string header =
        "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(valid.size()) +
        "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
        "property uchar green\nproperty uchar blue\nproperty float snr\nend_header\n";
    ASSERT_EQ(ply.substr(0, header.size()), header);
    constexpr size_t kRecord = 12 + 3 + 4;
    ASSERT_EQ(ply.size(), header.size() + kRecord * valid.size());
    size_t differing = 0;
    for (size_t v = 0; v < valid.size(); ++v) {
      const char* record = ply.data() + header.size() + kRecord * v;
      if (std::memcmp(record, valid[v].xyz, 12) != 0 ||
          std::memcmp(record + 12, valid[v].rgb, 3) != 0 ||
          std::memcmp(record + 15, &valid[v].snr, 4) != 0)
        ++differing;
    }
    EXPECT_EQ(differing, 0u) << "PLY vertices that differ from the arrays";
  }
}

// Every failure is one line naming what is wrong, with the exit status the example documents,
// never a Python traceback or a hang.
TEST(PythonExample, ReportsEachFailureInOneLineWithItsStatus) {
  ASSERT_TRUE(fs::exists(kPython)) << kPython << " is missing: scripts/install-deps.sh aravis";
  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.path() + "/out";
  const std::string not_a_folder = folder.path() + "/file";
  std::ofstream(not_a_folder) << "a file\n";

  // A camera whose default user set waits for a software trigger: the example executes none, so
  // no frame ever comes.
  const std::string trigger_config = folder.path() + "/config";
  fs::create_directory(trigger_config);
  Environment arv_tool_env = ExampleEnvironment();
  arv_tool_env["XDG_CONFIG_HOME"] = trigger_config;
  const ChildResult saved =
      RunChild({kArvTool, "-n", AravisID(kM70), "control", "TriggerMode=On",
                "UserSetSelector=UserSet1", "UserSetSave", "UserSetDefault=UserSet1"},
               arv_tool_env);
  ASSERT_TRUE(saved.EndedCleanly() && saved.exit_code == 0) << saved.Describe();
  ASSERT_NE(saved.output.find("UserSetDefault = UserSet1"), std::string::npos) << saved.output;

  // The first captures fail: the buffer comes back empty, whichever of them it was queued for.
  std::string failing_captures;
  for (int i = 1; i <= 20; ++i) failing_captures += "capture:" + std::to_string(i) + ";";

  const struct {
    const char* what;
    std::vector<std::string> args;
    Environment env;  // changes to the example's environment
    int status;
    std::string message;
  } cases[] = {
      {"no camera", {out}, {{"MORLO_SIM_CAMERAS", ""}}, 1, "no Morlo camera found"},
      {"no producer", {out}, {{"GENICAM_GENTL64_PATH", std::nullopt}}, 1, "GENICAM_GENTL64_PATH"},
      {"unknown camera",
       {"--camera", "00000000", out},
       {},
       1,
       "cannot open camera '00000000': Device '00000000' not found"},
      {"no typelib", {out}, {{"GI_TYPELIB_PATH", std::nullopt}}, 3, "set GI_TYPELIB_PATH"},
      {"no library", {out}, {{"LD_LIBRARY_PATH", std::nullopt}}, 3, "set LD_LIBRARY_PATH"},
      {"output is a file", {not_a_folder}, {}, 1, not_a_folder + " is not a folder"},
      {"wrong timeout", {"--timeout", "0", out}, {}, 2, "is not a number of seconds"},
      {"no output folder", {}, {}, 2, "OUTPUT_DIR"},
      {"waiting for a trigger",
       {"--camera", kM70.serial, "--timeout", "1", out},
       {{"XDG_CONFIG_HOME", trigger_config}},
       1,
       "no frame within 1 s"},
      {"failing captures",
       {out},
       {{"MORLO_SIM_FAULTS", failing_captures}},
       1,
       "the capture of frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    Environment env = ExampleEnvironment();
    for (const auto& [name, value] : c.env) env[name] = value;
    const ChildResult run = RunExample(c.args, env);
    ASSERT_TRUE(run.EndedCleanly()) << run.Describe();
    EXPECT_EQ(run.exit_code, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Traceback"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(fs::path(out) / "xyz.npy")) << run.output;
  }
}

}  // namespace
}  // namespace consumer_test
