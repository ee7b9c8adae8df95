// morlo-capture's command line: what runs and what is refused before anything is loaded.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"

namespace {

// Passes every capture option at once, mixing the "--name value" and "--name=value" forms and
// putting --cti before the command word, so options may come before or after it. In "--set=Gain=2"
// the text after "--set=" is split at its own '=', and both --set values are kept in the order
// given.
TEST(CommandLine, ParsesEveryOptionInEitherForm) {
  const morlo_capture::Options options = morlo_capture::ParseCommandLine(
      {"--cti", "/x/a.cti", "capture", "--device=DEV", "--set", "ExposureTime=5000", "--set=Gain=2",
       "--frames", "3", "--out=dir", "--timeout", "250", "--buffers=2", "--user-set", "UserSet1"});
  EXPECT_EQ(options.command, morlo_capture::Command::Capture);
  EXPECT_EQ(options.cti, "/x/a.cti");
  EXPECT_EQ(options.device_id, "DEV");
  const std::vector<std::pair<std::string, std::string>> settings = {{"ExposureTime", "5000"},
                                                                     {"Gain", "2"}};
  EXPECT_EQ(options.settings, settings);
  EXPECT_EQ(options.frames, 3u);
  EXPECT_EQ(options.out_dir, "dir");
  EXPECT_EQ(options.timeout_ms, 250u);
  EXPECT_EQ(options.buffers, 2u);
  EXPECT_EQ(options.user_set, "UserSet1");
  // --user-set is accepted before the command word as well, and a plain "capture" leaves user_set
  // empty.
  EXPECT_EQ(morlo_capture::ParseCommandLine({"--user-set=Default", "capture"}).user_set, "Default");
  EXPECT_EQ(morlo_capture::ParseCommandLine({"capture"}).user_set, "");
}

// Without --components all three components are chosen but given stays false, so a caller can tell
// the default apart from an explicit full list.
TEST(CommandLine, ComponentsTakeAnyNonEmptySubset) {
  const morlo_capture::Options plain = morlo_capture::ParseCommandLine({"capture"});
  EXPECT_FALSE(plain.components.given);
  EXPECT_TRUE(plain.components.range && plain.components.confidence && plain.components.intensity);
  struct Case {
    std::vector<std::string> args;
    bool range, confidence, intensity;
  };
  // The cases show that names ignore case, a blank after a comma is dropped, a repeated name
  // counts once, and the option may come before the command word.
  const std::vector<Case> cases = {
      {{"capture", "--components", "range"}, true, false, false},
      {{"capture", "--components=confidence"}, false, true, false},
      {{"--components", "intensity", "capture"}, false, false, true},
      {{"capture", "--components", "intensity,range"}, true, false, true},
      {{"capture", "--components", "confidence,intensity"}, false, true, true},
      {{"capture", "--components", "range,confidence,intensity"}, true, true, true},
      {{"capture", "--components", "Range, CONFIDENCE"}, true, true, false},
      {{"capture", "--components", "range,range"}, true, false, false},
      // The last one given counts, as for every option that takes one value.
      {{"capture", "--components", "range", "--components", "intensity"}, false, false, true},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined arguments only label failure messages, so a failing case can be told apart.
    for (const std::string& arg : c.args) line += arg + " ";
    const morlo_capture::ComponentChoice choice =
        morlo_capture::ParseCommandLine(c.args).components;
    // given must be true in every case here, because each case passes --components.
    EXPECT_TRUE(choice.given) << line;
    EXPECT_EQ(choice.range, c.range) << line;
    EXPECT_EQ(choice.confidence, c.confidence) << line;
    EXPECT_EQ(choice.intensity, c.intensity) << line;
  }
}

TEST(CommandLine, ComponentsRefusedNameTheValidOnes) {
  // Only commas separate names, so "range confidence" is a single unknown name. An empty or
  // blank-only list fails with "needs at least one of", a list with an empty piece between commas
  // fails with "empty name", and a missing value fails with "needs a list of".
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"capture", "--components", "depth"}, "unknown component \"depth\""},
      {{"capture", "--components", "range,colour"}, "unknown component \"colour\""},
      {{"capture", "--components", "range confidence"}, "unknown component \"range confidence\""},
      {{"capture", "--components", ""}, "needs at least one of"},
      {{"capture", "--components= "}, "needs at least one of"},
      {{"capture", "--components", ","}, "empty name"},
      {{"capture", "--components", "range,"}, "empty name"},
      {{"capture", "--components"}, "needs a list of"},
      {{"features", "--components", "range"}, "options of capture"},
  };
  for (const auto& [args, reason] : refused) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    try {
      morlo_capture::ParseCommandLine(args);
      ADD_FAILURE() << line << "accepted";
    } catch (const morlo_capture::UsageError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(reason), std::string::npos) << line << ": " << message;
      // Every refusal under capture must also list the valid names. The features case is refused
      // only because the option belongs to capture, so the list is not required there.
      if (args[0] == "capture") {
        EXPECT_NE(message.find("range, confidence, intensity"), std::string::npos)
            << line << ": " << message;
      }
    }
  }
}

TEST(CommandLine, RefusesWhatCannotRun) {
  // Refused are: no command word, an unknown command, two command words, a frame count that is
  // zero, negative, has trailing text or is missing, --set without '=' or with an empty name, 17
  // buffers (2 are accepted above), an unknown option, capture options given to list or features,
  // and an empty --user-set.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"grab"},
      {"list", "features"},
      {"capture", "--frames", "0"},
      {"capture", "--frames", "-1"},
      {"capture", "--frames", "2x"},
      {"capture", "--frames"},
      {"capture", "--set", "Gain"},
      {"capture", "--set", "=2"},
      {"capture", "--buffers", "17"},
      {"capture", "--colour"},
      {"list", "--device", "X"},
      {"features", "--set", "Gain=2"},
      {"list", "--frames", "2"},
      {"capture", "--user-set"},
      {"capture", "--user-set="},
      {"features", "--user-set", "UserSet1"},
  };
  for (const std::vector<std::string>& args : refused) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    EXPECT_THROW(morlo_capture::ParseCommandLine(args), morlo_capture::UsageError) << line;
  }
  // --help takes precedence over the command word: "list --help" parses as Help, not List.
  EXPECT_EQ(morlo_capture::ParseCommandLine({"list", "--help"}).command,
            morlo_capture::Command::Help);
}

}  // namespace
