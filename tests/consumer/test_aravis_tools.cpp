// Aravis' command-line tools run against the built producer as a user runs them: arv-tool lists
// the cameras and reads and writes their features, arv-camera-test streams. Each run is a process
// of its own with the producer found through GENICAM_GENTL64_PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aravis_consumer.h"
#include "child_process.h"

namespace consumer_test {
namespace {

namespace fs = std::filesystem;

const std::string kArvTool = std::string(MORLO_ARAVIS_BIN) + "/arv-tool-0.10";
const std::string kArvCameraTest = std::string(MORLO_ARAVIS_BIN) + "/arv-camera-test-0.10";

// The tools' environment: the producer's folder, the simulated cameras, the folder of the
// cameras' user sets when one is given (else the one the test runs with), and in the ASan build
// the sanitizer runtime preloaded (the tools are not instrumented, the producer is).
using Environment = std::map<std::string, std::optional<std::string>>;
Environment ToolEnvironment(const std::string& cameras = SimEntry(kM70),
                            const std::string& path = ProducerFolder(),
                            const std::string& latency = "none",
                            const std::string& config_home = "") {
  Environment env = {{"GENICAM_GENTL64_PATH", path},
                     {"MORLO_SIM_CAMERAS", cameras},
                     {"MORLO_SIM_LATENCY", latency},
                     {"MORLO_SIM_SEED", std::nullopt},
                     {"MORLO_SIM_FAULTS", std::nullopt}};
  if (!config_home.empty()) env["XDG_CONFIG_HOME"] = config_home;
  if (*MORLO_ASAN_RUNTIME != '\0') {
    env["LD_PRELOAD"] = MORLO_ASAN_RUNTIME;
    // Leaks are judged in the test programs that drive the producer through Aravis' C API; the
    // tools exit without releasing what Aravis holds.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
  }
  return env;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The device lines of arv-tool's listing that name a Morlo camera.
std::set<std::string> MorloDevices(const std::string& output) {
  std::set<std::string> devices;
  for (const std::string& line : Lines(output))
    if (line.rfind("Morlo-", 0) == 0) devices.insert(line);
  return devices;
}

std::string Listed(const SimCamera& camera) {
  return AravisID(camera) + " (Custom)";
}

TEST(AravisTools, ArvToolListsTheSimulatedCamerasByVendorModelAndSerial) {
  const struct {
    std::string cameras;
    std::set<std::string> listed;
  } cases[] = {
      {SimEntry(kM70), {Listed(kM70)}},
      {SimEntry(kM70) + ";" + SimEntry(kL110), {Listed(kM70), Listed(kL110)}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("MORLO_SIM_CAMERAS=" + c.cameras);
    const ChildResult run = RunChild({kArvTool}, ToolEnvironment(c.cameras));
    ASSERT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();
    EXPECT_EQ(MorloDevices(run.output), c.listed) << run.output;
  }
}

// Every feature below Root in the camera's description.
std::set<std::string> DescribedFeatures() {
  std::ifstream in(fs::path(MORLO_SOURCE_DIR) / "camera" / "xml" / "MorloGenICam.xml",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  ArvGc* gc = arv_gc_new(nullptr, xml.data(), xml.size());
  std::set<std::string> features;
  std::vector<std::string> pending = {"Root"};
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    ArvGcNode* node = arv_gc_get_node(gc, name.c_str());
    if (node == nullptr || !ARV_IS_GC_CATEGORY(node)) {
      features.insert(name);
      continue;
    }
    for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
         f = f->next)
      pending.push_back(static_cast<const char*>(f->data));
  }
  g_object_unref(gc);
  return features;
}

// `arv-tool -n ID features` lists every feature of the description with its type and access,
// and `values` reads every readable one without an error.
TEST(AravisTools, ArvToolShowsEveryFeatureWithItsValue) {
  const std::set<std::string> described = DescribedFeatures();
  ASSERT_GE(described.size(), 60u);
  const std::regex feature_line(R"(^\s+(\w+)\s+: \[(RO|RW|WO)\] '(\w+)'(?: = (.*))?$)");
  for (const char* command : {"features", "values"}) {
    SCOPED_TRACE(command);
    const ChildResult run = RunChild({kArvTool, "-n", AravisID(kM70), command}, ToolEnvironment());
    ASSERT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();
    std::set<std::string> listed;
    for (const std::string& line : Lines(run.output)) {
      std::smatch m;
      if (!std::regex_match(line, m, feature_line)) continue;
      listed.insert(m[3]);
      if (std::string(command) == "values" && m[1] != "Command") {
        EXPECT_TRUE(m[4].matched) << line;
        EXPECT_EQ(m[4].str().find("rror"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(listed, described) << run.output;
  }
}

// `arv-tool control` writes and reads features; a value outside the range is refused with an
// error, and the feature keeps its value.
TEST(AravisTools, ArvToolControlWritesReadsAndRefuses) {
  const ChildResult run = RunChild(
      {kArvTool, "-n", AravisID(kM70), "control", "ExposureTime=5000", "ExposureTime",
       "Aperture=40", "Aperture", "AcquisitionMode=MultiAcquisitionFrame", "AcquisitionMode"},
      ToolEnvironment());
  ASSERT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();
  const std::vector<std::string> lines = Lines(run.output);
  const auto has = [&](const std::string& wanted) {
    for (const std::string& line : lines)
      if (line.rfind(wanted, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("ExposureTime = 5000 min:1677 max:100000")) << run.output;
  EXPECT_TRUE(has("Aperture write error:")) << run.output;
  EXPECT_TRUE(has("Aperture = 5.66")) << run.output;
  EXPECT_TRUE(has("AcquisitionMode = MultiAcquisitionFrame")) << run.output;
}

// A fresh empty folder for the user sets of one test, removed with everything in it at the end.
class UserSetFolder {
 public:
  UserSetFolder() {
    char path[] = "/tmp/morlo-user-sets-XXXXXX";
    if (mkdtemp(path) != nullptr) path_ = path;
  }
  ~UserSetFolder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  UserSetFolder(const UserSetFolder&) = delete;
  UserSetFolder& operator=(const UserSetFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The value that `arv-tool control` printed for `feature` ("Feature = value ..."), or what it
// printed instead when it printed no value.
std::string ControlValue(const std::string& output, const std::string& feature) {
  for (const std::string& line : Lines(output))
    if (line.rfind(feature + " = ", 0) == 0) {
      const std::string rest = line.substr(feature.size() + 3);
      return rest.substr(0, rest.find(' '));
    }
  return "(no value for " + feature + " in: " + output + ")";
}

// A user set saved through arv-tool and made the default is what every later process opens the
// camera with, until the factory set is the default again; each run is a process of its own.
TEST(AravisTools, ArvToolSavesAUserSetThatLaterProcessesOpenWith) {
  const UserSetFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const Environment env = ToolEnvironment(SimEntry(kM70), ProducerFolder(), "none", folder.path());
  const auto control = [&](const std::vector<std::string>& features) {
    std::vector<std::string> argv = {kArvTool, "-n", AravisID(kM70), "control"};
    argv.insert(argv.end(), features.begin(), features.end());
    ChildResult run = RunChild(argv, env);
    EXPECT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    return run.output;
  };

  // A command given without a value is executed; arv-tool says so.
  const std::string saved = control(
      {"ExposureTime=5000", "UserSetSelector=UserSet1", "UserSetSave", "UserSetDefault=UserSet1"});
  EXPECT_EQ(ControlValue(saved, "ExposureTime"), "5000");
  EXPECT_NE(saved.find("UserSetSave executed\n"), std::string::npos) << saved;
  EXPECT_EQ(ControlValue(saved, "UserSetDefault"), "UserSet1");
  EXPECT_TRUE(
      fs::is_regular_file(fs::path(folder.path()) / "morlo-gentl" / kM70.serial / "UserSet1.txt"));

  const std::string reopened = control({"ExposureTime", "UserSetDefault"});
  EXPECT_EQ(ControlValue(reopened, "ExposureTime"), "5000");
  EXPECT_EQ(ControlValue(reopened, "UserSetDefault"), "UserSet1");

  EXPECT_EQ(ControlValue(control({"UserSetDefault=Default"}), "UserSetDefault"), "Default");
  EXPECT_EQ(ControlValue(control({"ExposureTime"}), "ExposureTime"), "10000");
}

// The statistics arv-camera-test prints when it ends, by name.
std::map<std::string, std::string> Statistics(const std::string& output) {
  std::map<std::string, std::string> values;
  const std::regex statistic(R"(^([a-z_ ]+?)\s+= (.*)$)");
  for (const std::string& line : Lines(output)) {
    std::smatch m;
    if (std::regex_match(line, m, statistic)) values[m[1]] = m[2];
  }
  return values;
}

// The frame counts of the rate lines that arv-camera-test prints every second ("  5 frames/s -
// 230 MiB/s").
std::vector<unsigned> Rates(const std::string& output) {
  std::vector<unsigned> rates;
  const std::regex rate(R"(^\s*(\d+) frames?/s\b.*)");
  for (const std::string& line : Lines(output)) {
    std::smatch m;
    if (std::regex_match(line, m, rate)) rates.push_back(static_cast<unsigned>(std::stoul(m[1])));
  }
  return rates;
}

// arv-camera-test streams until interrupted (after two seconds with frames): completed buffers,
// no failure, and the camera's identity and payload as it printed them.
TEST(AravisTools, ArvCameraTestStreamsWithoutFailures) {
  const ChildResult run = RunChild(
      {kArvCameraTest, "-n", AravisID(kM70)}, ToolEnvironment(), [](const std::string& output) {
        const std::vector<unsigned> rates = Rates(output);
        return std::count_if(rates.begin(), rates.end(), [](unsigned r) { return r > 0; }) >= 2;
      });
  ASSERT_TRUE(run.EndedCleanly()) << run.Describe();
  const std::map<std::string, std::string> stats = Statistics(run.output);
  EXPECT_EQ(stats.count("vendor name") ? stats.at("vendor name") : "", "Morlo") << run.output;
  EXPECT_EQ(stats.count("model name") ? stats.at("model name") : "", kM70.model);
  EXPECT_EQ(stats.count("device serial number") ? stats.at("device serial number") : "",
            kM70.serial);
  EXPECT_EQ(stats.count("payload") ? stats.at("payload") : "",
            std::to_string(20 * kM70.width * kM70.height) + " bytes");
  ASSERT_EQ(stats.count("n_completed_buffers"), 1u) << run.output;
  EXPECT_GT(std::stoull(stats.at("n_completed_buffers")), 0u);
  EXPECT_EQ(stats.count("n_failures") ? stats.at("n_failures") : "", "0");
}

// arv-camera-test triggering twice a second, with the camera's realistic capture time (several
// frames a second when free-running), completes about two frames a second: far fewer than the
// free-running camera gives, and at least one a second.
TEST(AravisTools, ArvCameraTestWithSoftwareTriggerCompletesAFrameForEachTrigger) {
  const ChildResult run =
      RunChild({kArvCameraTest, "-n", AravisID(kM70), "--software-trigger=2", "--duration=5"},
               ToolEnvironment(SimEntry(kM70), ProducerFolder(), "realistic"));
  ASSERT_TRUE(run.EndedCleanly() && run.exit_code == 0) << run.Describe();

  const std::map<std::string, std::string> stats = Statistics(run.output);
  ASSERT_EQ(stats.count("n_completed_buffers"), 1u) << run.output;
  const double seconds = static_cast<double>(Rates(run.output).size());
  ASSERT_GE(seconds, 5.0) << run.output;
  const double per_second =
      static_cast<double>(std::stoull(stats.at("n_completed_buffers"))) / seconds;
  EXPECT_LE(per_second, 3.5) << "the camera ignores the trigger:\n" << run.output;
  EXPECT_GE(per_second, 1.0) << "the triggers give too few frames:\n" << run.output;
  EXPECT_EQ(stats.count("n_failures") ? stats.at("n_failures") : "", "0") << run.output;
}

// The camera unplugged during its third capture while arv-camera-test streams: the tool goes on
// running without frames, and ends cleanly when interrupted, having received exactly the three
// frames: two whole ones and the empty one of the capture that lost the camera (Aravis counts it
// as completed). The realistic capture time leaves Aravis' stream thread ample time to queue its
// buffers before the first capture ends, so none of the three is lost for want of a buffer.
TEST(AravisTools, ArvCameraTestSurvivesTheCameraUnpluggedWhileStreaming) {
  Environment env = ToolEnvironment(SimEntry(kM70), ProducerFolder(), "realistic");
  env["MORLO_SIM_FAULTS"] = "unplug:3";
  const ChildResult run =
      RunChild({kArvCameraTest, "-n", AravisID(kM70)}, env,
               [](const std::string& output) { return Rates(output).size() >= 3; });
  ASSERT_TRUE(run.EndedCleanly()) << run.Describe();
  const std::map<std::string, std::string> stats = Statistics(run.output);
  ASSERT_EQ(stats.count("n_completed_buffers"), 1u) << run.output;
  EXPECT_EQ(std::stoull(stats.at("n_completed_buffers")), 3u) << run.output;
  EXPECT_EQ(stats.count("n_failures") ? stats.at("n_failures") : "", "0") << run.output;
}

// ---------------------------------------------------------------------------------------------
// Consumer mistakes

TEST(AravisTools, AWrongIdentifierIsReportedAsNotFound) {
  for (const std::string& id : {std::string("Morlo-Morlo-Morlo M70-00000000"),
                                std::string("Nothing"), std::string(500, 'M')}) {
    SCOPED_TRACE(id.substr(0, 40));
    const ChildResult tool = RunChild({kArvTool, "-n", id, "features"}, ToolEnvironment());
    ASSERT_TRUE(tool.EndedCleanly()) << tool.Describe();
    EXPECT_NE(tool.output.find("Device '" + id + "' not found"), std::string::npos) << tool.output;
    const ChildResult stream = RunChild({kArvCameraTest, "-n", id}, ToolEnvironment());
    ASSERT_TRUE(stream.EndedCleanly()) << stream.Describe();
    EXPECT_TRUE(Rates(stream.output).empty()) << stream.output;
  }
}

// A producer path with folders that hold no producer, a file that is not one, and a folder that
// does not exist: Aravis skips them, and finds and drives the camera through the folder that
// holds the producer; with no producer at all it finds nothing.
TEST(AravisTools, FoldersWithoutAProducerAreSkipped) {
  char dir_template[] = "/tmp/morlo-cti-path-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const fs::path base = dir_template;
  fs::create_directories(base / "empty");
  fs::create_directories(base / "broken");
  std::ofstream(base / "broken" / "NotAProducer.cti") << "not a shared library\n";
  const std::string others = (base / "empty").string() + ":" + (base / "broken").string() + ":" +
                             (base / "missing").string();

  const ChildResult none = RunChild({kArvTool}, ToolEnvironment(SimEntry(kM70), others));
  EXPECT_TRUE(none.EndedCleanly() && none.exit_code == 0) << none.Describe();
  EXPECT_TRUE(MorloDevices(none.output).empty()) << none.output;
  const ChildResult not_found = RunChild({kArvTool, "-n", AravisID(kM70), "features"},
                                         ToolEnvironment(SimEntry(kM70), others));
  EXPECT_TRUE(not_found.EndedCleanly()) << not_found.Describe();
  EXPECT_NE(not_found.output.find("not found"), std::string::npos) << not_found.output;

  const std::string path = others + ":" + ProducerFolder();
  const ChildResult list = RunChild({kArvTool}, ToolEnvironment(SimEntry(kM70), path));
  EXPECT_TRUE(list.EndedCleanly() && list.exit_code == 0) << list.Describe();
  EXPECT_EQ(MorloDevices(list.output), std::set<std::string>{Listed(kM70)}) << list.output;
  const ChildResult control =
      RunChild({kArvTool, "-n", AravisID(kM70), "control", "DeviceSerialNumber"},
               ToolEnvironment(SimEntry(kM70), path));
  EXPECT_TRUE(control.EndedCleanly() && control.exit_code == 0) << control.Describe();
  EXPECT_NE(control.output.find(std::string("DeviceSerialNumber = ") + kM70.serial),
            std::string::npos)
      << control.output;
  fs::remove_all(base);
}

}  // namespace
}  // namespace consumer_test
