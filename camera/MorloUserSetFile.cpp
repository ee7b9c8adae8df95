/*
 * Turns a user set (capture settings with their multi-acquisition list, the component mask and the
 * acquisition and trigger features) into the file's tab-separated text and back. FormatUserSet
 * writes the header, the acquisition controls, a selector and enable line per component, each
 * capture settings register rendered by its kind, then one AddAcquisition line per list entry.
 * ParseUserSet runs a one-shot Parser: it splits the text into lines, checks the header's format
 * version and model, sorts each line into features, components or additions while refusing unknown
 * names and duplicates, checks that nothing is missing, and only then applies the values through
 * the registers' own write checks.
 */
#include "MorloUserSetFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "MorloGenTLVersion.h"
#include "MorloRegisterBytes.h"

namespace MorloGenTL {
namespace {

using Morlo::Exceptions::GCException;
using Kind = CaptureSettings::Kind;
using Register = CaptureSettings::Register;

// The title has no " = ", so checkHeader skips it; only FormatVersion and Model are read back.
constexpr const char* kTitle = "# Morlo GenTL producer user set";
// FeatureOf drops this many characters from the end of a register's name, whatever they are, to
// get its feature name.
constexpr std::string_view kVal = "_Val";

// The entries of the enumerations a set holds, by feature, in value order.
const std::vector<std::string>& EntriesOf(std::string_view feature) {
  // Built once on first use. An entry's position is its value, so the ComponentSelector list,
  // taken from kComponents, gives each component its own number.
  static const std::map<std::string_view, std::vector<std::string>> entries = {
      {"ExperimentalEngine", {"phase", "stripe"}},
      {"ProcessingColorExperimentalMode", {"automatic", "useFirstAcquisition", "toneMapping"}},
      {"ProcessingFiltersReflectionRemovalExperimentalMode", {"global", "local"}},
      {"AcquisitionMode", {"SingleFrame", "Continuous", "MultiFrame", "MultiAcquisitionFrame"}},
      {"TriggerSelector", {"FrameStart"}},
      {"TriggerMode", {"Off", "On"}},
      {"TriggerSource", {"Software"}},
      {"ComponentSelector", {kComponents[0].name, kComponents[1].name, kComponents[2].name}},
  };
  // Returned for features without entries, so EntryName falls back to digits and EntryValue finds
  // nothing.
  static const std::vector<std::string> none;
  const auto it = entries.find(feature);
  return it == entries.end() ? none : it->second;
}

// For example ("TriggerMode", 1) gives "On" and ("TriggerMode", 7) gives "7".
std::string EntryName(std::string_view feature, uint32_t value) {
  const std::vector<std::string>& names = EntriesOf(feature);
  // A value without a name cannot be stored by a register write; written as a number all the same,
  // so that a read names it.
  return value < names.size() ? names[value] : std::to_string(value);
}

// Exact, case-sensitive match; "Continuous" for AcquisitionMode gives 1.
std::optional<uint32_t> EntryValue(std::string_view feature, const std::string& name) {
  const std::vector<std::string>& names = EntriesOf(feature);
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<uint32_t>(it - names.begin());
}

// Joins the entry names with ", ", for example "Off, On"; empty for a feature without entries.
std::string Choices(std::string_view feature) {
  std::string text;
  for (const std::string& name : EntriesOf(feature)) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// No check that the suffix is really there; the length alone decides.
std::string FeatureOf(const Register& reg) {
  const std::string_view name = reg.name;
  return std::string(name.substr(0, name.size() - kVal.size()));
}

// A linear search on each call; a name without a register is a logic_error, not a refusal naming a
// line.
const Register& SettingsRegister(std::string_view feature) {
  for (const Register& reg : CaptureSettings::Registers()) {
    if (FeatureOf(reg) == feature) return reg;
  }
  throw std::logic_error("no settings register for " + std::string(feature));
}

// The shortest text that reads back as the same double or float.
template <class T>
std::string Printed(T value) {
  // std::to_chars without a precision gives the shortest text that reads back as the same value,
  // which fits easily in 64 characters.
  char text[64];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The register's value as the file writes it.
std::string RegisterText(const CaptureSettings& settings, const Register& reg) {
  // Zeroed so that narrower kinds leave the upper bytes 0 and Unsigned, which loads all eight,
  // sees no garbage.
  unsigned char bytes[8] = {};
  settings.read(reg.address, bytes);
  switch (reg.kind) {
    case Kind::Double:
      return Printed(Load<double>(bytes));
    case Kind::Single:
      return Printed(Load<float>(bytes));
    case Kind::Unsigned:
      return std::to_string(Load<uint64_t>(bytes));
    case Kind::Signed:
      return std::to_string(Load<int32_t>(bytes));
    case Kind::Bool:
      // Any nonzero first byte is written as "1".
      return bytes[0] != 0 ? "1" : "0";
    case Kind::Enum:
      return EntryName(FeatureOf(reg), Load<uint32_t>(bytes));
  }
  // Reached only for a kind outside the enumerators handled above.
  return "";
}

// A whole decimal number, or nothing.
std::optional<double> ParseDouble(const std::string& text) {
  // strtod would skip leading whitespace itself, so it is refused here; the end check refuses
  // trailing text such as "1.5x" or "1.5 ".
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseUnsigned(const std::string& text) {
  // Digits only, so strtoull's own acceptance of a sign or spaces never applies; 20 digits is the
  // length of UINT64_MAX, and a longer or larger number is refused.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // strtoull sets errno only on failure, so it is cleared first.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseSigned(const std::string& text) {
  // Only a leading '-' is taken off; "+5" and "--5" then fail the digit check.
  const bool negative = !text.empty() && text[0] == '-';
  const std::optional<uint64_t> magnitude = ParseUnsigned(negative ? text.substr(1) : text);
  // Magnitudes above 2^62 are refused so that the cast and negation stay within int64_t; the
  // Signed case narrows further to 32 bits.
  if (!magnitude || *magnitude > uint64_t{1} << 62) return std::nullopt;
  return negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
}

// The register bytes for `text`, or a reason why it is not a value of the register's kind. The
// register's own check (range, pair, entry) comes with the write.
std::optional<std::string> RegisterBytes(const Register& reg, const std::string& text,
                                         unsigned char* bytes) {
  // The caller passes a zeroed 8-byte buffer; each case stores only the width of its kind.
  switch (reg.kind) {
    case Kind::Double: {
      const std::optional<double> value = ParseDouble(text);
      if (!value) return "\"" + text + "\" is not a number";
      Store<double>(bytes, *value);
      return std::nullopt;
    }
    case Kind::Single: {
      const std::optional<double> value = ParseDouble(text);
      if (!value) return "\"" + text + "\" is not a number";
      // Parsed as a double, then rounded to the nearest float.
      Store<float>(bytes, static_cast<float>(*value));
      return std::nullopt;
    }
    case Kind::Unsigned: {
      const std::optional<uint64_t> value = ParseUnsigned(text);
      if (!value) return "\"" + text + "\" is not a whole number of 0 or more";
      Store<uint64_t>(bytes, *value);
      return std::nullopt;
    }
    case Kind::Signed: {
      const std::optional<int64_t> value = ParseSigned(text);
      // For example "-2147483649" parses but lies below INT32_MIN and is refused.
      if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return "\"" + text + "\" is not a 32-bit whole number";
      Store<int32_t>(bytes, static_cast<int32_t>(*value));
      return std::nullopt;
    }
    case Kind::Bool:
      if (text != "0" && text != "1") return "\"" + text + "\" is not 1 or 0";
      // Only byte 0 is set; the rest stays zero from the caller.
      bytes[0] = text == "1" ? 1 : 0;
      return std::nullopt;
    case Kind::Enum: {
      const std::optional<uint32_t> value = EntryValue(FeatureOf(reg), text);
      if (!value) return "\"" + text + "\" is not one of " + Choices(FeatureOf(reg));
      // The entry number goes in as 64 bits into the 8-byte buffer.
      Store<uint64_t>(bytes, *value);
      return std::nullopt;
    }
  }
  return "unknown kind of value";
}

// A control character would break the line it is written in.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Control characters and DEL become spaces; checkHeader applies the same to the camera's
    // model, so a model with such characters still matches the header it was written into.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

// The four acquisition settings of an AddAcquisition line, in this order.
constexpr const char* kAcquisitionFeatures[] = {"Aperture", "Brightness", "ExposureTime", "Gain"};

// The register pairs whose two bounds are checked together.
constexpr std::pair<const char*, const char*> kPairs[] = {
    {"RegionOfInterestBoxExtentsMin", "RegionOfInterestBoxExtentsMax"},
    {"RegionOfInterestDepthRangeMin", "RegionOfInterestDepthRangeMax"},
};

// The features a set holds once each, besides the capture settings, in the order of the file.
constexpr const char* kAcquisitionControls[] = {"AcquisitionMode", "AcquisitionFrameCount",
                                                "TriggerSelector", "TriggerMode", "TriggerSource"};

// Meant for one parse: lines_ and the maps only grow, so a second parse on the same object would
// see the first file's lines.
class Parser {
 public:
  Parser(const std::string& path, const std::string& model) : path_(path), model_(model) {}

  void parse(const std::string& text, UserSetValues& values) {
    // A NUL byte is refused before anything else is looked at.
    if (text.find('\0') != std::string::npos) refuseFile("not a text file");
    splitLines(text);
    checkHeader();
    // Line numbers in refusals are 1-based.
    for (size_t i = 0; i < lines_.size(); ++i) readLine(i + 1, lines_[i]);
    // Completeness is checked before apply writes anything, so a missing feature is named ahead of
    // any value error.
    checkComplete();
    apply(values);
  }

 private:
  // A value keeps its line so that checks made later, in apply, can still name the line.
  struct Value {
    std::string text;
    size_t line;
  };

  [[noreturn]] void refuseFile(const std::string& why) const {
    throw GCException(GC_ERR_INVALID_VALUE, path_ + ": " + why);
  }
  [[noreturn]] void refuse(size_t line, const std::string& why) const {
    throw GCException(GC_ERR_INVALID_VALUE, path_ + " line " + std::to_string(line) + ": " + why);
  }

  // A final '\n' yields no empty last line; "a\n\nb" yields three lines, the middle one empty,
  // which readLine skips.
  void splitLines(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      start = end + 1;
    }
  }

  // The header's "# Key = Value" lines, before the features are read: a file of another format
  // version or another camera model is refused as a whole.
  void checkHeader() const {
    // Every "# Key = Value" line anywhere in the file counts, and emplace keeps the first of a
    // repeated key.
    std::map<std::string, std::string> header;
    for (const std::string& line : lines_) {
      if (line.rfind("# ", 0) != 0) continue;
      const size_t equals = line.find(" = ");
      if (equals == std::string::npos) continue;
      header.emplace(line.substr(2, equals - 2), line.substr(equals + 3));
    }
    const auto version = header.find("FormatVersion");
    if (version == header.end())
      refuseFile("not a user set file of this producer (no \"# FormatVersion = \" line)");
    // The comparison is textual, so "01" is refused even though it names version 1.
    if (version->second != std::to_string(kUserSetFormatVersion)) {
      refuseFile("format version " + version->second +
                 " is not one this producer reads (it reads version " +
                 std::to_string(kUserSetFormatVersion) + ")");
    }
    const auto model = header.find("Model");
    if (model == header.end()) refuseFile("no \"# Model = \" line");
    if (model->second != OneLine(model_))
      refuseFile("made for a " + model->second + ", not for this " + OneLine(model_));
  }

  void readLine(size_t number, const std::string& line) {
    // Header and other comment lines start with '#' and are skipped here.
    if (line.empty() || line[0] == '#') return;
    const size_t tab = line.find('\t');
    // Exactly one tab, not at the start: a name, a tab, a value.
    if (tab == std::string::npos || tab == 0 || line.find('\t', tab + 1) != std::string::npos)
      refuse(number, "not a line of a feature, a tab and its value");
    const std::string name = line.substr(0, tab);
    const std::string value = line.substr(tab + 1);
    if (value.empty()) refuse(number, name + " has no value");

    // A selector enters its component with empty text; the ComponentEnable line that follows fills
    // it in.
    if (name == "ComponentSelector") {
      const std::optional<uint32_t> component = EntryValue(name, value);
      if (!component)
        refuse(number, "ComponentSelector \"" + value + "\" is not one of " + Choices(name));
      if (components_.count(*component) != 0) refuse(number, value + " appears a second time");
      components_[*component] = Value{"", number};
      selected_ = *component;
      return;
    }
    if (name == "ComponentEnable") {
      // Non-empty text means this selector's enable was already given, so a second ComponentEnable
      // under one selector is refused.
      if (!selected_ || !components_[*selected_].text.empty())
        refuse(number, "ComponentEnable without a ComponentSelector line before it");
      if (value != "0" && value != "1") refuse(number, "\"" + value + "\" is not 1 or 0");
      components_[*selected_] = Value{value, number};
      return;
    }
    // Kept in file order and parsed only in apply, since they need the register writes.
    if (name == "AddAcquisition") {
      additions_.push_back(Value{value, number});
      return;
    }
    const bool control =
        std::any_of(std::begin(kAcquisitionControls), std::end(kAcquisitionControls),
                    [&name](const char* known) { return name == known; });
    const bool setting =
        std::any_of(CaptureSettings::Registers().begin(), CaptureSettings::Registers().end(),
                    [&name](const Register& reg) { return FeatureOf(reg) == name; });
    if (!control && !setting) refuse(number, "\"" + name + "\" is not a feature a user set holds");
    // emplace does not overwrite, so a false second means the name was already seen.
    if (!features_.emplace(name, Value{value, number}).second)
      refuse(number, name + " appears a second time");
  }

  void checkComplete() const {
    // refuseFile never returns, so each missing name ends the parse at the first one found.
    const auto missing = [this](const std::string& what) {
      refuseFile(what + " is missing (a user set holds every feature once)");
    };
    for (const char* name : kAcquisitionControls) {
      if (features_.count(name) == 0) missing(name);
    }
    for (uint32_t c = 0; c < kComponentCount; ++c) {
      // find rather than operator[], which a const method cannot use and which would insert.
      const auto it = components_.find(c);
      if (it == components_.end() || it->second.text.empty())
        missing(std::string("ComponentEnable of ") + kComponents[c].name);
    }
    for (const Register& reg : CaptureSettings::Registers()) {
      if (features_.count(FeatureOf(reg)) == 0) missing(FeatureOf(reg));
    }
  }

  // An entry of an acquisition control, checked as its register write checks it.
  template <class Check>
  uint32_t control(const char* name, Check check) const {
    // at cannot throw here: checkComplete has already required every control.
    const Value& value = features_.at(name);
    // AcquisitionFrameCount has no entries, so its EntryValue is empty and is replaced by the
    // parsed count.
    std::optional<uint32_t> number = EntryValue(name, value.text);
    if (std::string(name) == "AcquisitionFrameCount") {
      const std::optional<uint64_t> count = ParseUnsigned(value.text);
      // The count must fit in 32 bits; for example 4294967296 is refused.
      if (!count || *count > UINT32_MAX)
        refuse(value.line, "\"" + value.text + "\" is not a count");
      number = static_cast<uint32_t>(*count);
    }
    if (!number)
      refuse(value.line,
             std::string(name) + " \"" + value.text + "\" is not one of " + Choices(name));
    try {
      // The check throws std::exception on a refused value; its message becomes this line's
      // refusal.
      check(*number);
    } catch (const std::exception& e) {
      refuse(value.line, e.what());
    }
    return *number;
  }

  void write(CaptureSettings& settings, const Register& reg, const std::string& text,
             size_t line) const {
    unsigned char bytes[8] = {};
    // The kind check comes first; a value of the right kind then meets the register's own check in
    // settings.write.
    if (const std::optional<std::string> why = RegisterBytes(reg, text, bytes))
      refuse(line, FeatureOf(reg) + ": " + *why);
    try {
      settings.write(reg.address, bytes);
    } catch (const std::exception& e) {
      refuse(line, FeatureOf(reg) + ": " + e.what());
    }
  }

  void apply(UserSetValues& values) const {
    // Controls, then components, then the multi-acquisition list, then the registers.
    values.acquisition.mode =
        static_cast<AcquisitionMode>(control("AcquisitionMode", AcquisitionControl::checkMode));
    values.acquisition.frame_count =
        control("AcquisitionFrameCount", AcquisitionControl::checkFrameCount);
    // TriggerSelector and TriggerSource are only checked, not stored; FormatUserSet writes them
    // from kFrameStart and kSoftware.
    control("TriggerSelector", AcquisitionControl::checkTriggerSelector);
    values.acquisition.trigger_mode = control("TriggerMode", AcquisitionControl::checkTriggerMode);
    control("TriggerSource", AcquisitionControl::checkTriggerSource);

    // Starts from an empty mask; only a "1" sets a component's bit.
    values.components = 0;
    for (const auto& [component, value] : components_) {
      if (value.text == "1") values.components |= MaskOf(static_cast<Component>(component));
    }

    // The multi-acquisition list first: each entry sets the four acquisition settings and adds
    // them; the current ones follow with the other settings.
    for (const Value& addition : additions_) addAcquisition(values.settings, addition);

    // The second of a pair is skipped here and written together with its first.
    for (const Register& reg : CaptureSettings::Registers()) {
      const std::string feature = FeatureOf(reg);
      if (isSecondOfPair(feature)) continue;
      const Value& value = features_.at(feature);
      // For the minimum of a pair this returns the maximum's feature name.
      if (const char* partner = firstOfPair(feature)) {
        writePair(values.settings, reg, value, SettingsRegister(partner), features_.at(partner));
      } else {
        write(values.settings, reg, value.text, value.line);
      }
    }
  }

  void addAcquisition(CaptureSettings& settings, const Value& addition) const {
    // For example "Aperture=4 Brightness=1.8 ExposureTime=10000 Gain=2" gives four parts; a
    // doubled or trailing space gives a piece without '=', which is refused.
    std::map<std::string, std::string> parts;
    size_t start = 0;
    const std::string& text = addition.text;
    // <= so that the piece after the last space is read; start then passes the end.
    while (start <= text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string part = text.substr(start, end - start);
      const size_t equals = part.find('=');
      if (equals == std::string::npos ||
          !parts.emplace(part.substr(0, equals), part.substr(equals + 1)).second)
        refuse(addition.line,
               "AddAcquisition takes Aperture=<f-number> Brightness=<value> "
               "ExposureTime=<microseconds> Gain=<value>, each once");
      start = end + 1;
    }
    // Each of the four is written as the current acquisition setting before
    // settings.addAcquisition takes them.
    for (const char* feature : kAcquisitionFeatures) {
      const auto it = parts.find(feature);
      if (it == parts.end())
        refuse(addition.line, std::string("AddAcquisition without ") + feature);
      write(settings, SettingsRegister(feature), it->second, addition.line);
    }
    // All four are present and each key appears once, so more parts than four means some other
    // key.
    if (parts.size() != std::size(kAcquisitionFeatures))
      refuse(addition.line, "AddAcquisition holds another setting than " +
                                std::string("Aperture, Brightness, ExposureTime and Gain"));
    settings.addAcquisition();
  }

  static const char* firstOfPair(const std::string& feature) {
    for (const auto& [min, max] : kPairs) {
      if (feature == min) return max;
    }
    return nullptr;
  }
  // True for the maximum of a pair.
  static bool isSecondOfPair(const std::string& feature) {
    return std::any_of(std::begin(kPairs), std::end(kPairs),
                       [&feature](const auto& pair) { return feature == pair.second; });
  }

  // Both bounds of a pair, in an order in which neither write meets the other's old value: when the
  // new minimum lies above the current maximum, the maximum goes first.
  void writePair(CaptureSettings& settings, const Register& min_reg, const Value& min,
                 const Register& max_reg, const Value& max) const {
    // Example: current maximum 100, new minimum 150, new maximum 200. Writing 150 first would meet
    // the old 100, so 200 goes first. If the new minimum does not parse, it goes first and its own
    // write refuses it.
    unsigned char current[8] = {};
    settings.read(max_reg.address, current);
    const std::optional<double> new_min = ParseDouble(min.text);
    const bool max_first = new_min && *new_min > Load<double>(current);
    if (max_first) write(settings, max_reg, max.text, max.line);
    write(settings, min_reg, min.text, min.line);
    if (!max_first) write(settings, max_reg, max.text, max.line);
  }

  // References, so a Parser must not outlive the strings it was built with.
  const std::string& path_;
  const std::string& model_;
  std::vector<std::string> lines_;
  std::map<std::string, Value> features_;
  std::map<uint32_t, Value> components_;  // text "" until its ComponentEnable line
  std::optional<uint32_t> selected_;
  std::vector<Value> additions_;
};

}  // namespace

// The reverse of ParseUserSet: it writes every feature once, in the order and spelling the parser
// accepts.
std::string FormatUserSet(const UserSetValues& values, const std::string& model,
                          const std::string& serial) {
  std::string text;
  const auto line = [&text](const std::string& name, const std::string& value) {
    text += name + "\t" + value + "\n";
  };
  // SerialNumber and ProducerVersion are written for people; reading does not check them.
  text += std::string(kTitle) + "\n";
  text += "# FormatVersion = " + std::to_string(kUserSetFormatVersion) + "\n";
  text += "# Model = " + OneLine(model) + "\n";
  text += "# SerialNumber = " + OneLine(serial) + "\n";
  text += std::string("# ProducerVersion = ") + kProducerVersion + "\n";

  const AcquisitionControl::Features& acquisition = values.acquisition;
  // The mode is written by its entry name, its value being the entry's index.
  line("AcquisitionMode", EntryName("AcquisitionMode", static_cast<uint32_t>(acquisition.mode)));
  line("AcquisitionFrameCount", std::to_string(acquisition.frame_count));
  line("TriggerSelector", EntryName("TriggerSelector", AcquisitionControl::kFrameStart));
  line("TriggerMode", EntryName("TriggerMode", acquisition.trigger_mode));
  line("TriggerSource", EntryName("TriggerSource", AcquisitionControl::kSoftware));
  // Selector before enable, the order readLine requires.
  for (uint32_t c = 0; c < kComponentCount; ++c) {
    line("ComponentSelector", kComponents[c].name);
    line("ComponentEnable",
         (values.components & MaskOf(static_cast<Component>(c))) != 0 ? "1" : "0");
  }
  // Every register in register order, rendered from its own bytes by RegisterText.
  for (const Register& reg : CaptureSettings::Registers())
    line(FeatureOf(reg), RegisterText(values.settings, reg));

  // Each added acquisition through a copy whose current acquisition settings are set to it.
  CaptureSettings scratch = values.settings;
  // Each entry is loaded into the scratch copy's current acquisition and read back through the
  // same registers, so added acquisitions print as the current settings do while values.settings
  // stays unchanged.
  for (const Morlo::Settings::Acquisition& acquisition_settings :
       values.settings.multiAcquisitionFrame().acquisitions()) {
    scratch.setAcquisition(acquisition_settings);
    std::string parts;
    for (const char* feature : kAcquisitionFeatures) {
      // Appended piece by piece: GCC 12 at -O3 takes "" + std::string&& for an overlapping copy
      // (-Wrestrict, a false positive of its string concatenation).
      if (!parts.empty()) parts += ' ';
      parts += feature;
      parts += '=';
      // The four parts come out in kAcquisitionFeatures order, the order addAcquisition refuses
      // nothing on.
      parts += RegisterText(scratch, SettingsRegister(feature));
    }
    line("AddAcquisition", parts);
  }
  return text;
}

void ParseUserSet(const std::string& text, const std::string& path, const std::string& model,
                  UserSetValues& values) {
  // The temporary Parser lasts only to the end of this statement, while path and model are still
  // alive.
  Parser(path, model).parse(text, values);
}

}  // namespace MorloGenTL
