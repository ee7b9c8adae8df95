/*
 * Turns the argument list into an Options value, throwing UsageError with a readable message for
 * anything that cannot run. ParseCommandLine walks the arguments once: a word without a leading
 * "--" names the command, and a word with one is an option whose value follows "=" or is the next
 * argument. Numbers go through ParseCount and component lists through ParseComponents. Local flags
 * record which options were seen, so that after the loop, once the command is known, options that
 * do not belong to it are refused.
 */
#include "CommandLine.h"

#include <cctype>
#include <charconv>

namespace morlo_capture {
namespace {

// Accepts only a whole decimal number in [min, max], bounds included. from_chars refuses a sign or
// leading space, reports overflow as result_out_of_range, and leaves end short of the text on
// trailing characters. For example, "5x" fails, "0" fails with min 1, and "16" passes with max 16.
uint64_t ParseCount(const std::string& option, const std::string& text, uint64_t min,
                    uint64_t max) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
      value > max)
    throw UsageError(option + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + text + "\"");
  return value;
}

constexpr const char* kComponentValues = "range, confidence, intensity";

// The cast to unsigned char keeps isspace defined for bytes above 127. "  range " gives "range",
// and text made only of spaces gives "".
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Lets "Range" and "RANGE" match the lowercase names in ParseComponents. The cast has the same
// reason as in Trimmed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Returns an empty name only for a value outside the three enumerators.
const char* ComponentFeatureName(Component component) {
  switch (component) {
    case Component::Range:
      return "Range";
    case Component::Confidence:
      return "Confidence";
    case Component::Intensity:
      return "Intensity";
  }
  return "";
}

bool ComponentChoice::Has(Component component) const {
  switch (component) {
    case Component::Range:
      return range;
    case Component::Confidence:
      return confidence;
    case Component::Intensity:
      return intensity;
  }
  return false;
}

// All three flags are cleared first, so only the names listed end up true. For example, "Range,
// intensity" gives range and intensity but not confidence. A name given twice is accepted. An
// empty piece, as in "range,,intensity" or "range,", throws. A value of only spaces is caught
// earlier, with its own message.
ComponentChoice ParseComponents(const std::string& text) {
  if (Trimmed(text).empty())
    throw UsageError(std::string("--components needs at least one of ") + kComponentValues);
  ComponentChoice choice;
  choice.given = true;
  choice.range = choice.confidence = choice.intensity = false;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    // For the last name comma is npos, and substr then takes the rest of the text.
    const std::string name =
        Trimmed(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    const std::string lower = Lower(name);
    if (lower == "range")
      choice.range = true;
    else if (lower == "confidence")
      choice.confidence = true;
    else if (lower == "intensity")
      choice.intensity = true;
    else if (name.empty())
      throw UsageError("--components has an empty name in \"" + text + "\"; it takes a " +
                       "comma-separated list of " + kComponentValues);
    else
      throw UsageError("--components: unknown component \"" + name + "\"; the components are " +
                       kComponentValues);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return choice;
}

std::string UsageText() {
  return "Usage: morlo-capture [--cti FILE] COMMAND [OPTIONS]\n"
         "\n"
         "Commands:\n"
         "  list                      the systems, interfaces and devices of every producer\n"
         "  features [--device ID]    the camera's features: type, access, value and range\n"
         "  capture  [--device ID] [--user-set NAME] [--components LIST]\n"
         "           [--set NAME=VALUE ...] [--frames N] [--out DIR] [--timeout MS]\n"
         "           [--buffers N]\n"
         "                            loads a user set, sets features, acquires N frames\n"
         "                            (default 1) and writes for each a PLY and PNG previews\n"
         "                            into DIR (default ./morlo-capture)\n"
         "\n"
         "Producers are the .cti files in the folders of GENICAM_GENTL64_PATH, unless --cti\n"
         "names one. --timeout is the longest wait for one frame (default 10000 ms).\n"
         "--user-set loads one of the camera's user sets (UserSetSelector, then UserSetLoad:\n"
         "Default is the factory settings, UserSet1... those saved with UserSetSave) before\n"
         "--components and --set are applied.\n"
         "--components chooses what the camera sends: a comma-separated list of range,\n"
         "confidence, intensity (default all three). Without range no PLY and no depth image\n"
         "are written.\n";
}

// Options may come before or after the command, because the checks that depend on the command run
// only after the loop. "-h" or "--help" returns at once, unless an earlier argument has already
// thrown.
Options ParseCommandLine(const std::vector<std::string>& args) {
  Options options;
  bool have_command = false;
  bool device_given = false, set_given = false, frames_given = false, out_given = false,
       timeout_given = false, buffers_given = false, components_given = false,
       user_set_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "-h" || arg == "--help") {
      options.command = Command::Help;
      return options;
    }
    // Any word without a leading "--" is taken as the command, so a single-dash word such as "-v"
    // ends as an unknown command. Only one command word is allowed.
    if (arg.rfind("--", 0) != 0) {
      if (have_command) throw UsageError("unexpected argument \"" + arg + "\"");
      if (arg == "list")
        options.command = Command::List;
      else if (arg == "features")
        options.command = Command::Features;
      else if (arg == "capture")
        options.command = Command::Capture;
      else if (arg == "help")
        options.command = Command::Help;
      else
        throw UsageError("unknown command \"" + arg + "\"");
      have_command = true;
      continue;
    }
    std::string value;
    bool inline_value = false;
    // The option is split at its first '=' only. "--set=Gain=5" becomes option "--set" with value
    // "Gain=5", which the --set branch splits again.
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.erase(equals);
      inline_value = true;
    }
    static const char* const kKnown[] = {"--cti",     "--device",     "--set",
                                         "--frames",  "--out",        "--timeout",
                                         "--buffers", "--components", "--user-set"};
    bool known = false;
    for (const char* name : kKnown) known = known || arg == name;
    // The name is checked before any value is taken, so an unknown option never consumes the
    // argument after it.
    if (!known) throw UsageError("unknown option \"" + arg + "\"");
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        if (arg == "--components")
          throw UsageError(std::string("--components needs a list of ") + kComponentValues);
        throw UsageError(arg + " needs a value");
      }
      // Without '=', the next argument is always the value, even when it starts with "--". The ++i
      // keeps that value from being read again as a command or option.
      value = args[++i];
    }
    if (arg == "--cti") {
      if (value.empty()) throw UsageError("--cti needs a file");
      options.cti = value;
    } else if (arg == "--device") {
      if (value.empty()) throw UsageError("--device needs a device ID");
      options.device_id = value;
      device_given = true;
    } else if (arg == "--user-set") {
      // The name is checked by the camera, against the entries of its UserSetSelector.
      if (value.empty()) throw UsageError("--user-set needs the name of a user set");
      options.user_set = value;
      user_set_given = true;
    } else if (arg == "--set") {
      const size_t equals = value.find('=');
      // "Gain=" is accepted with an empty value, and "=5" is refused for lacking a name. Each
      // --set is appended, so repeats are kept in order, while the other options keep their last
      // value.
      if (equals == std::string::npos || equals == 0)
        throw UsageError("--set takes NAME=VALUE, not \"" + value + "\"");
      options.settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
      set_given = true;
    } else if (arg == "--frames") {
      // The upper bound fits in uint32_t, so the cast loses nothing.
      options.frames = static_cast<uint32_t>(ParseCount(arg, value, 1, 1000000));
      frames_given = true;
    } else if (arg == "--out") {
      if (value.empty()) throw UsageError("--out needs a folder");
      options.out_dir = value;
      out_given = true;
    } else if (arg == "--timeout") {
      options.timeout_ms = ParseCount(arg, value, 1, 3600000);
      timeout_given = true;
    } else if (arg == "--buffers") {
      options.buffers = static_cast<uint32_t>(ParseCount(arg, value, 1, 16));
      buffers_given = true;
    } else if (arg == "--components") {
      options.components = ParseComponents(value);
      components_given = true;
    }
  }
  if (!have_command) throw UsageError("no command given");
  if (device_given && options.command == Command::List)
    throw UsageError("--device is not an option of list");
  // An option of capture given with list, features or help is refused here. The --device check
  // above lets --device through with features, capture and help.
  if ((set_given || frames_given || out_given || timeout_given || buffers_given ||
       components_given || user_set_given) &&
      options.command != Command::Capture)
    throw UsageError(
        "--user-set, --components, --set, --frames, --out, --timeout and --buffers are options "
        "of capture");
  return options;
}

}  // namespace morlo_capture
