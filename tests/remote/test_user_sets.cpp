// User sets through the exports, as a consumer saves and loads them: each set with values of every
// kind, the choice of the set loaded at open, broken files refused whole, failed saves that keep
// the old file, and the folder the files go to. Each test has a configuration folder of its own
// (XDG_CONFIG_HOME), set before the device opens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "cti_loader.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr const char* kSerial = "20077B66";
constexpr const char* kModel = "Morlo M70";

uint64_t Address(const std::string& name) {
  const MorloGenTL::CameraRegister& reg = MorloGenTL::CameraRegisterNamed(name + "_Val");
  EXPECT_NE(reg.length, 0u) << name;
  return reg.address;
}

template <class T>
Bytes BytesOf(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class UserSets : public testing::Test {
 protected:
  void SetUp() override {
    const char* previous = getenv("XDG_CONFIG_HOME");
    if (previous != nullptr) previous_config_ = previous;
    char pattern[] = "/tmp/morlo-user-sets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directory(root_ / "config");
    unsetenv(Morlo::Simulation::camerasVariable);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpen(&system_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLUpdateInterfaceList(system_, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpenInterface(system_, "Morlo_ITF_main", &itf_), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(fn.IFUpdateDeviceList(itf_, &changed, 1000), GC_ERR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  void TearDown() override {
    fn.GCCloseLib();
    Morlo::Simulation::reset();
    if (previous_config_)
      setenv("XDG_CONFIG_HOME", previous_config_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Opens the camera anew: the device's open loads the set UserSetDefault names.
  void Open() {
    ASSERT_EQ(fn.IFOpenDevice(itf_, (std::string("Morlo_DEV_") + kSerial).c_str(),
                              DEVICE_ACCESS_CONTROL, &device_),
              GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DevGetPort(device_, &remote_), GC_ERR_SUCCESS);
  }
  void Reopen() {
    ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Open());
  }

  fs::path Folder() const { return root_ / "config" / "morlo-gentl" / kSerial; }

  GC_ERROR WriteBytes(const std::string& name, const Bytes& bytes) {
    size_t size = bytes.size();
    return fn.GCWritePort(remote_, Address(name), bytes.data(), &size);
  }
  template <class T>
  GC_ERROR Write(const std::string& name, T value) {
    return WriteBytes(name, BytesOf(value));
  }
  Bytes Read(const std::string& name) {
    Bytes bytes(MorloGenTL::CameraRegisterNamed(name + "_Val").length);
    size_t size = bytes.size();
    EXPECT_EQ(fn.GCReadPort(remote_, Address(name), bytes.data(), &size), GC_ERR_SUCCESS) << name;
    return bytes;
  }
  GC_ERROR Execute(const std::string& name) { return Write(name, uint32_t{1}); }
  GC_ERROR Select(uint32_t set) { return Write("UserSetSelector", set); }
  GC_ERROR SaveAs(uint32_t set) {
    const GC_ERROR selected = Select(set);
    return selected != GC_ERR_SUCCESS ? selected : Execute("UserSetSave");
  }
  GC_ERROR LoadSet(uint32_t set) {
    const GC_ERROR selected = Select(set);
    return selected != GC_ERR_SUCCESS ? selected : Execute("UserSetLoad");
  }
  std::string LastError(GC_ERROR* code = nullptr) { return LastErrorText(fn, code); }

  // Every register a consumer can read, except the user-set choices: what a load may change.
  std::map<std::string, Bytes> Snapshot() {
    std::map<std::string, Bytes> values;
    for (const MorloGenTL::CameraRegister& reg : MorloGenTL::kCameraRegisters) {
      const std::string name = std::string(reg.name).substr(0, std::strlen(reg.name) - 4);
      if (!reg.readable() || name.rfind("UserSet", 0) == 0) continue;
      values[name] = Read(name);
    }
    return values;
  }

  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system_ = nullptr;
  IF_HANDLE itf_ = nullptr;
  DEV_HANDLE device_ = nullptr;
  PORT_HANDLE remote_ = nullptr;
  fs::path root_;
  std::optional<std::string> previous_config_;
};

// Values that differ from the factory ones, of every kind a set holds.
struct Change {
  const char* feature;
  Bytes value;
};
std::vector<Change> Changes(int set) {
  const double offset = set;  // each set its own values
  return {
      {"Gain", BytesOf(2.0 + offset)},                                  // float
      {"ExposureTime", BytesOf(uint64_t{5000} + uint64_t(set))},        // integer
      {"DiagnosticsEnabled", BytesOf(uint8_t{1})},                      // boolean
      {"ExperimentalEngine", BytesOf(uint64_t{1})},                     // enumeration
      {"ProcessingColorExperimentalMode", BytesOf(uint64_t(set % 3))},  // enumeration
      {"ProcessingFiltersExperimentalHoleFillingStrictness", BytesOf(int32_t{3})},
      {"RegionOfInterestBoxPointAY", BytesOf(float(-12.25f * float(set)))},  // single
      // A depth range wholly above the factory one: its bounds must be applied in the right order.
      {"RegionOfInterestDepthRangeMax", BytesOf(3000.0 + offset)},
      {"RegionOfInterestDepthRangeMin", BytesOf(2500.0 + offset)},
      {"AcquisitionMode", BytesOf(uint16_t{2})},  // MultiFrame
      {"AcquisitionFrameCount", BytesOf(uint32_t(4 + set))},
      {"TriggerMode", BytesOf(uint32_t{1})},
  };
}

TEST_F(UserSets, EachSetKeepsEveryKindOfFeatureAcrossLoads) {
  const std::map<std::string, Bytes> factory = Snapshot();
  std::map<int, std::map<std::string, Bytes>> saved;
  std::map<int, std::string> files;
  for (int set = 1; set <= 3; ++set) {
    SCOPED_TRACE(set);
    ASSERT_EQ(LoadSet(0), GC_ERR_SUCCESS);
    for (const Change& change : Changes(set))
      ASSERT_EQ(WriteBytes(change.feature, change.value), GC_ERR_SUCCESS) << change.feature;
    // The components: Intensity off in set 1, Confidence in set 2, none off in set 3.
    if (set < 3) {
      ASSERT_EQ(Write("ComponentSelector", uint32_t(3 - set)), GC_ERR_SUCCESS);
      ASSERT_EQ(Write("ComponentEnable", uint8_t{0}), GC_ERR_SUCCESS);
    }
    // The multi-acquisition list: `set` acquisitions, each with its own gain.
    ASSERT_EQ(Execute("ResetAcquisitions"), GC_ERR_SUCCESS);
    for (int i = 0; i < set; ++i) {
      ASSERT_EQ(Write("Gain", 1.5 + i), GC_ERR_SUCCESS);
      ASSERT_EQ(Write("AddAcquisition", uint8_t{1}), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(Write("Gain", 2.0 + set), GC_ERR_SUCCESS);
    saved[set] = Snapshot();
    ASSERT_EQ(SaveAs(set), GC_ERR_SUCCESS) << LastError();
    files[set] = FileText(Folder() / ("UserSet" + std::to_string(set) + ".txt"));
    EXPECT_NE(files[set].find("# Model = Morlo M70"), std::string::npos) << files[set];
    EXPECT_NE(files[set].find("\nAcquisitionMode\tMultiFrame\n"), std::string::npos);
  }
  // Default is the factory settings again, but for what Default keeps (mode, trigger).
  ASSERT_EQ(LoadSet(0), GC_ERR_SUCCESS);
  EXPECT_EQ(Read("Gain"), factory.at("Gain"));
  EXPECT_EQ(Read("RegionOfInterestDepthRangeMin"), factory.at("RegionOfInterestDepthRangeMin"));

  for (int set : {2, 1, 3}) {
    SCOPED_TRACE(set);
    ASSERT_EQ(LoadSet(static_cast<uint32_t>(set)), GC_ERR_SUCCESS) << LastError();
    const std::map<std::string, Bytes> loaded = Snapshot();
    for (const auto& [name, value] : saved[set]) {
      // The selectors are back at their first entry after a load.
      if (name == "ComponentSelector" || name == "ComponentEnable" || name == "ComponentIDValue" ||
          name == "PixelFormat")
        continue;
      EXPECT_EQ(loaded.at(name), value) << name;
    }
    for (uint32_t component = 0; component < 3; ++component) {
      ASSERT_EQ(Write("ComponentSelector", component), GC_ERR_SUCCESS);
      EXPECT_EQ(Read("ComponentEnable")[0], set < 3 && component == uint32_t(3 - set) ? 0 : 1)
          << component;
    }
    // The multi-acquisition list and everything else came back: saving again writes the same.
    ASSERT_EQ(Select(static_cast<uint32_t>(set)), GC_ERR_SUCCESS);
    ASSERT_EQ(Execute("UserSetSave"), GC_ERR_SUCCESS);
    EXPECT_EQ(FileText(Folder() / ("UserSet" + std::to_string(set) + ".txt")), files[set]);
    size_t added = 0;
    for (size_t at = files[set].find("\nAddAcquisition\t"); at != std::string::npos;
         at = files[set].find("\nAddAcquisition\t", at + 1))
      ++added;
    EXPECT_EQ(added, static_cast<size_t>(set));
  }
}

TEST_F(UserSets, DefaultCannotBeSavedNorAnUnknownSetSelected) {
  EXPECT_EQ(SaveAs(0), GC_ERR_ACCESS_DENIED);
  EXPECT_NE(LastError().find("UserSetSave: Default holds the factory settings"), std::string::npos)
      << LastError();
  EXPECT_FALSE(fs::exists(Folder())) << "saving Default wrote something";
  for (const char* feature : {"UserSetSelector", "UserSetDefault"}) {
    EXPECT_EQ(Write(feature, uint32_t{4}), GC_ERR_INVALID_VALUE) << feature;
    EXPECT_EQ(Read(feature), BytesOf(uint32_t{0})) << feature;
  }
}

// The set UserSetDefault names is loaded when the device opens; Default gives the factory values.
TEST_F(UserSets, TheDefaultSetIsLoadedAtEveryOpen) {
  const Bytes factory_gain = Read("Gain");
  ASSERT_EQ(Write("Gain", 7.5), GC_ERR_SUCCESS);
  ASSERT_EQ(SaveAs(2), GC_ERR_SUCCESS);
  ASSERT_EQ(Write("UserSetDefault", uint32_t{2}), GC_ERR_SUCCESS);
  EXPECT_EQ(FileText(Folder() / "UserSetDefault.txt"), "UserSet2\n");
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Read("Gain"), BytesOf(7.5));
  EXPECT_EQ(Read("UserSetDefault"), BytesOf(uint32_t{2}));
  ASSERT_EQ(Write("UserSetDefault", uint32_t{0}), GC_ERR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Read("Gain"), factory_gain);
}

// A broken default set never keeps the camera from opening: it opens with the factory settings.
TEST_F(UserSets, ABrokenDefaultSetLeavesTheFactorySettings) {
  const Bytes factory_gain = Read("Gain");
  ASSERT_EQ(Write("Gain", 7.5), GC_ERR_SUCCESS);
  ASSERT_EQ(SaveAs(1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write("UserSetDefault", uint32_t{1}), GC_ERR_SUCCESS);
  const std::string good = FileText(Folder() / "UserSet1.txt");
  for (const std::string& broken : {good.substr(0, good.rfind('\n', good.size() / 2) + 1),
                                    std::string("\x01\x02garbage"), std::string()}) {
    WriteFile(Folder() / "UserSet1.txt", broken);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    EXPECT_EQ(Read("Gain"), factory_gain);
    EXPECT_EQ(Read("UserSetDefault"), BytesOf(uint32_t{1}));
    EXPECT_EQ(FileText(Folder() / "UserSet1.txt"), broken) << "the open changed the file";
  }
  WriteFile(Folder() / "UserSetDefault.txt", "UserSet9\n");
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Read("Gain"), factory_gain);
}

// A load is all or nothing: a broken file is refused with its path and line, and neither the
// settings nor the file change.
TEST_F(UserSets, BrokenFilesAreRefusedWholeAtLoad) {
  ASSERT_EQ(Write("Gain", 3.0), GC_ERR_SUCCESS);
  ASSERT_EQ(SaveAs(1), GC_ERR_SUCCESS);
  const fs::path file = Folder() / "UserSet1.txt";
  const std::string good = FileText(file);
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const size_t gain_line = static_cast<size_t>(
      std::count(good.begin(), good.begin() + static_cast<long>(good.find("\nGain\t")) + 1, '\n') +
      1);
  const std::string at_gain = "line " + std::to_string(gain_line) + ": ";
  struct Case {
    const char* what;
    std::string text;
    std::string why;  // in the refusal, after the path
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.rfind('\n', good.size() / 2) + 1), "is missing"},
      {"another model", replaced("# Model = Morlo M70", "# Model = Morlo L110"),
       "made for a Morlo L110"},
      {"unknown format version", replaced("# FormatVersion = 1", "# FormatVersion = 7"),
       "format version 7"},
      {"no header", good.substr(good.find("AcquisitionMode")), "no \"# FormatVersion = \" line"},
      {"unknown feature", replaced("\nGain\t", "\nGainx\t"),
       at_gain + "\"Gainx\" is not a feature"},
      {"bad value", replaced("\nGain\t3\n", "\nGain\tthree\n"), at_gain + "Gain: \"three\""},
      {"out of range", replaced("\nGain\t3\n", "\nGain\t17\n"), at_gain + "Gain: Gain{ 17"},
      {"twice", replaced("\nGain\t3\n", "\nGain\t3\nGain\t3\n"), "Gain appears a second time"},
      {"malformed line", replaced("\nGain\t3\n", "\nGain 3\n"), at_gain + "not a line of"},
      {"unknown entry", replaced("\nExperimentalEngine\tphase\n", "\nExperimentalEngine\tlaser\n"),
       "\"laser\" is not one of phase, stripe"},
      {"a bad added acquisition", good + "AddAcquisition\tAperture=4 Gain=2\n",
       "AddAcquisition without Brightness"},
      {"binary garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00",
                   9),
       "not a text file"},
      {"empty", "", "no \"# FormatVersion = \" line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(LoadSet(0), GC_ERR_SUCCESS);
    ASSERT_EQ(Write("Gain", 5.0), GC_ERR_SUCCESS);
    const std::map<std::string, Bytes> before = Snapshot();
    WriteFile(file, c.text);
    EXPECT_EQ(LoadSet(1), GC_ERR_INVALID_VALUE);
    const std::string error = LastError();
    EXPECT_EQ(error.rfind("UserSetLoad: " + file.string(), 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(FileText(file), c.text) << "the load changed the file";
  }
  WriteFile(file, good);
  ASSERT_EQ(LoadSet(1), GC_ERR_SUCCESS);
  EXPECT_EQ(Read("Gain"), BytesOf(3.0));
}

// A save that fails midway (the file size limit stops the write) leaves the old file whole and no
// temporary file; a folder that cannot be made refuses the save naming it.
TEST_F(UserSets, AFailedSaveKeepsTheOldFile) {
  ASSERT_EQ(Write("Gain", 3.0), GC_ERR_SUCCESS);
  ASSERT_EQ(SaveAs(1), GC_ERR_SUCCESS);
  const std::string old = FileText(Folder() / "UserSet1.txt");
  ASSERT_EQ(Write("Gain", 4.0), GC_ERR_SUCCESS);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const GC_ERROR status = Execute("UserSetSave");
  std::string error = LastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(status, GC_ERR_IO);
  EXPECT_NE(error.find(Folder().string()), std::string::npos) << error;
  EXPECT_EQ(FileText(Folder() / "UserSet1.txt"), old);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(Folder()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"UserSet1.txt"});

  // The configuration's morlo-gentl is a file: nothing can be saved there.
  fs::remove_all(root_ / "config" / "morlo-gentl");
  WriteFile(root_ / "config" / "morlo-gentl", "not a folder");
  EXPECT_EQ(SaveAs(2), GC_ERR_IO);
  error = LastError();
  EXPECT_NE(error.find((root_ / "config" / "morlo-gentl").string()), std::string::npos) << error;
  EXPECT_EQ(FileText(root_ / "config" / "morlo-gentl"), "not a folder");
}

// A save only reads the settings: it is allowed while the stream acquires.
TEST_F(UserSets, SavingWhileAcquiringIsAllowed) {
  DS_HANDLE stream = nullptr;
  char stream_id[256] = {};
  size_t size = sizeof stream_id;
  ASSERT_EQ(fn.DevGetDataStreamID(device_, 0, stream_id, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DevOpenDataStream(device_, stream_id, &stream), GC_ERR_SUCCESS);
  uint32_t payload = 0;
  size = sizeof payload;
  ASSERT_EQ(fn.GCReadPort(remote_, Address("PayloadSize"), &payload, &size), GC_ERR_SUCCESS);
  BUFFER_HANDLE buffer = nullptr;
  ASSERT_EQ(fn.DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(Execute("AcquisitionStart"), GC_ERR_SUCCESS);
  EXPECT_EQ(SaveAs(3), GC_ERR_SUCCESS) << LastError();
  // A load that would change the components waits for the stream to stop.
  ASSERT_EQ(Write("ComponentEnable", uint8_t{0}), GC_ERR_BUSY);
  EXPECT_EQ(LoadSet(3), GC_ERR_SUCCESS) << LastError();
  ASSERT_EQ(fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// Serial numbers that are not plain names still get a folder directly inside morlo-gentl, and
// nothing is written anywhere else.
TEST_F(UserSets, AnySerialNumberStaysInsideTheFolder) {
  for (const std::string serial : {"../../evil/x", "..", "a\x01b"}) {
    SCOPED_TRACE(serial);
    ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS);
    setenv(Morlo::Simulation::camerasVariable, (serial + ":Morlo M70:0.7").c_str(), 1);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    bool8_t changed = 0;
    ASSERT_EQ(fn.IFUpdateDeviceList(itf_, &changed, 1000), GC_ERR_SUCCESS);
    ASSERT_EQ(
        fn.IFOpenDevice(itf_, ("Morlo_DEV_" + serial).c_str(), DEVICE_ACCESS_CONTROL, &device_),
        GC_ERR_SUCCESS)
        << LastError();
    ASSERT_EQ(fn.DevGetPort(device_, &remote_), GC_ERR_SUCCESS);
    ASSERT_EQ(SaveAs(1), GC_ERR_SUCCESS) << LastError();
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "UserSet1.txt");
    EXPECT_EQ(files[0].parent_path().parent_path(), root_ / "config" / "morlo-gentl");
    fs::remove_all(root_ / "config" / "morlo-gentl");
  }
}

}  // namespace
