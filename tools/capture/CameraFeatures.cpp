/*
 * Reads the camera's GenICam description through a GenTL port, builds an Aravis device and node
 * tree over it, and lets callers inspect, list, read and write the camera's features. The
 * constructor calls ReadPortDescription, which uses ParseDescriptionUrl to decide between a file
 * on disk and a block of port memory. It then hands the XML, the port and the producer's
 * GCReadPort and GCWritePort to morlo_aravis_device_new. Inspect sorts each node into a Kind with
 * KindOf and reports its access, value and limits. Describe walks the categories calling Inspect,
 * and Set checks text against the Kind and the limits before writing. Failures surface as
 * std::runtime_error, carrying GError text through ErrorHolder.
 */
#include "CameraFeatures.h"

#include <arv.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "aravis_gentl_device.h"

namespace morlo_capture {
namespace {

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size check comes first so the subtraction below cannot wrap when the tail is longer than the
// text.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Accepts an optional 0x prefix, then requires every remaining character to be a hex digit. For
// example "0x1000" gives 4096. A bare "0x" keeps its prefix because the size test needs more than
// two characters, so from_chars stops after the "0" and the call throws. Empty text, overflow or
// trailing characters throw, naming `what`.
uint64_t ParseHex(const std::string& text, const std::string& url, const char* what) {
  uint64_t value = 0;
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw std::runtime_error("the description URL \"" + url + "\" has no valid " + what);
  return value;
}

// Owns a GError and turns it into a message.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  // Pass this to a GLib call that reports failure through a GError**.
  GError** out() { return &error; }
  explicit operator bool() const { return error != nullptr; }
  std::string message() const {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
  }
};

enum class Kind { Category, Integer, Float, Enumeration, Boolean, Command, String, Other };

// The checks run in a fixed order and the first match wins. Enumeration, command and boolean are
// tested before the integer interface. Float, FloatReg, Converter and SwissKnife elements are
// classed by element name before the integer test, so they count as Float even if they also pass
// it. IntConverter and IntSwissKnife do not match those names and fall through to the integer
// check.
Kind KindOf(ArvGcNode* node) {
  if (ARV_IS_GC_CATEGORY(node)) return Kind::Category;
  if (ARV_IS_GC_ENUMERATION(node)) return Kind::Enumeration;
  if (ARV_IS_GC_COMMAND(node)) return Kind::Command;
  if (ARV_IS_GC_BOOLEAN(node)) return Kind::Boolean;
  const std::string element = arv_dom_node_get_node_name(ARV_DOM_NODE(node));
  if (element == "Float" || element == "FloatReg" || element == "Converter" ||
      element == "SwissKnife")
    return Kind::Float;
  if (ARV_IS_GC_INTEGER(node)) return Kind::Integer;
  if (ARV_IS_GC_FLOAT(node)) return Kind::Float;
  if (ARV_IS_GC_STRING(node)) return Kind::String;
  return Kind::Other;
}

// Other leaves the switch and reaches the shared return, so every Kind maps to a name.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Category:
      return "Category";
    case Kind::Integer:
      return "Integer";
    case Kind::Float:
      return "Float";
    case Kind::Enumeration:
      return "Enumeration";
    case Kind::Boolean:
      return "Boolean";
    case Kind::Command:
      return "Command";
    case Kind::String:
      return "String";
    case Kind::Other:
      break;
  }
  return "Other";
}

// Ten significant digits in general format, so 12345.678901234 prints as "12345.6789" and 0.1 as
// "0.1".
std::string FormatDouble(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

// Returns the entries the camera offers now, not every entry in the description. When the call
// fails, the result is empty and the error is dropped. Only the returned array is freed here.
std::vector<std::string> EnumerationEntries(ArvGcEnumeration* enumeration) {
  std::vector<std::string> entries;
  ErrorHolder error;
  guint count = 0;
  const char** values =
      arv_gc_enumeration_dup_available_string_values(enumeration, &count, error.out());
  if (values != nullptr) {
    for (guint i = 0; i < count; ++i) entries.emplace_back(values[i]);
    g_free(static_cast<gpointer>(values));
  }
  return entries;
}

// Puts the separator only between parts; an empty list joins to an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

// Takes an optional sign, then an optional 0x prefix, and parses the magnitude as unsigned in base
// 10 or 16. The whole string must be used, so "12abc" fails and "-0x10" gives -16.
bool ParseInteger(const std::string& text, int64_t& value) {
  std::string digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.erase(0, 2);
  }
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return false;
  if (negative) {
    // Parsing the magnitude unsigned lets "-9223372036854775808" reach INT64_MIN. That is
    // INT64_MAX + 1, which cannot be negated as a signed value, so it gets its own branch.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN
                                                              : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

// std::from_chars does not accept a leading '+', so it is skipped here. Empty text, trailing
// characters, overflow such as "1e400", and "inf" or "nan" all return false.
bool ParseDouble(const std::string& text, double& value) {
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  return begin != text.data() + text.size() && error == std::errc() &&
         end == text.data() + text.size() && std::isfinite(value);
}

// Matches case-insensitively, so "Yes" and "ON" are true. Any other text returns false and leaves
// `value` unchanged.
bool ParseBoolean(const std::string& text, bool& value) {
  const std::string lower = Lower(text);
  if (lower == "true" || lower == "1" || lower == "on" || lower == "yes") {
    value = true;
    return true;
  }
  if (lower == "false" || lower == "0" || lower == "off" || lower == "no") {
    value = false;
    return true;
  }
  return false;
}

}  // namespace

// The scheme is matched in lowercase, but the path and fields are cut from the original URL so
// their case is kept.
DescriptionLocation ParseDescriptionUrl(const std::string& url) {
  DescriptionLocation location;
  const std::string lower = Lower(url);
  if (lower.rfind("file:", 0) == 0) {
    location.scheme = DescriptionLocation::Scheme::File;
    std::string path = url.substr(5);
    if (path.rfind("///", 0) == 0) path.erase(0, 2);
    if (path.empty()) throw std::runtime_error("the description URL \"" + url + "\" has no path");
    location.file_name = path;
    return location;
  }
  if (lower.rfind("local:", 0) != 0)
    throw std::runtime_error("the description URL \"" + url +
                             "\" uses a scheme this tool does not read (only local: and file:)");
  // Drops leading slashes and any query after '?', then needs name;address;length. For example
  // "local:cam.xml;0x1000;0x200" gives cam.xml at 4096 with length 512.
  std::string rest = url.substr(6);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  const size_t query = rest.find('?');
  if (query != std::string::npos) rest.erase(query);
  const size_t first = rest.find(';');
  // The second semicolon is looked for only after the first, so a URL with one semicolon or none
  // fails here.
  const size_t second = first == std::string::npos ? first : rest.find(';', first + 1);
  if (second == std::string::npos)
    throw std::runtime_error("the description URL \"" + url +
                             "\" is not of the form local:name;address;length");
  location.file_name = rest.substr(0, first);
  location.address = ParseHex(rest.substr(first + 1, second - first - 1), url, "address");
  // Everything after the second semicolon must parse as hex, so a fourth field makes ParseHex
  // throw.
  location.length = ParseHex(rest.substr(second + 1), url, "length");
  if (location.length == 0)
    throw std::runtime_error("the description URL \"" + url + "\" gives a length of 0");
  return location;
}

// Uses only the port's first URL. Compressed descriptions are refused before any read. The file
// scheme reads the whole file from disk, and the local scheme reads `length` bytes at `address`
// from the port.
std::string ReadPortDescription(const Producer& producer, PORT_HANDLE port) {
  const CtiFunctions& fn = producer.fn();
  uint32_t urls = 0;
  producer.Check(fn.GCGetNumPortURLs(port, &urls), "GCGetNumPortURLs");
  if (urls == 0) throw std::runtime_error("the port publishes no description URL");
  const std::string url = producer.InfoString(
      [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
        return fn.GCGetPortURLInfo(port, 0, URL_INFO_URL, type, buffer, size);
      },
      "GCGetPortURLInfo");
  const DescriptionLocation location = ParseDescriptionUrl(url);
  if (EndsWith(Lower(location.file_name), ".zip"))
    throw std::runtime_error("the description " + location.file_name +
                             " is compressed; this tool reads uncompressed descriptions only");
  if (location.scheme == DescriptionLocation::Scheme::File) {
    std::ifstream file(location.file_name, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("cannot read the description file " + location.file_name);
    // The file was opened at its end, so tellg gives its size. The read then starts again from
    // offset 0.
    std::string xml(static_cast<size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(xml.data(), static_cast<std::streamsize>(xml.size())))
      throw std::runtime_error("cannot read the description file " + location.file_name);
    return xml;
  }
  // Caps a port read at 64 MiB (67,108,864 bytes), so a bad length cannot force a huge allocation.
  constexpr uint64_t kMaxDescription = 64ull << 20;
  if (location.length > kMaxDescription)
    throw std::runtime_error("the description URL \"" + url + "\" gives an implausible length");
  std::string xml(location.length, '\0');
  size_t size = xml.size();
  producer.Check(fn.GCReadPort(port, location.address, xml.data(), &size), "GCReadPort");
  // The producer may report fewer bytes than were asked for; the text is cut to that count and
  // never grown.
  xml.resize(std::min(size, xml.size()));
  return xml;
}

// The description is read first, so a bad URL or read throws before any device exists. Range and
// access checking are switched on, so Aravis itself also refuses writes outside the limits or to
// features that are not writable.
CameraFeatures::CameraFeatures(const Producer& producer, PORT_HANDLE port) {
  const std::string xml = ReadPortDescription(producer, port);
  ErrorHolder error;
  device_ = morlo_aravis_device_new(port, producer.fn().GCReadPort, producer.fn().GCWritePort,
                                    xml.data(), xml.size(), error.out());
  if (device_ == nullptr)
    throw std::runtime_error("the camera's description is not usable: " + error.message());
  morlo_aravis_device_set_last_error_fn(device_, producer.fn().GCGetLastError);
  genicam_ = arv_device_get_genicam(device_);
  arv_gc_set_range_check_policy(genicam_, ARV_RANGE_CHECK_POLICY_ENABLE);
  arv_gc_set_access_check_policy(genicam_, ARV_ACCESS_CHECK_POLICY_ENABLE);
}

CameraFeatures::~CameraFeatures() {
  if (device_ != nullptr) g_object_unref(device_);
}

// A name that resolves to a node that is not a feature node counts as absent.
bool CameraFeatures::Has(const std::string& name) const {
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  return node != nullptr && ARV_IS_GC_FEATURE_NODE(node);
}

// Never throws for an unknown name; it reports type "Missing" and access "NI" instead. Access is
// "NI" when the feature is not implemented, "NA" when it is implemented but unavailable, and
// otherwise the node's actual mode. Errors from these queries are dropped.
FeatureInfo CameraFeatures::Inspect(const std::string& name) const {
  FeatureInfo info;
  info.name = name;
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node)) {
    info.type = "Missing";
    info.access = "NI";
    return info;
  }
  ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(node);
  const Kind kind = KindOf(node);
  info.type = KindName(kind);
  {
    ErrorHolder error;
    const bool implemented = arv_gc_feature_node_is_implemented(feature, error.out());
    ErrorHolder error2;
    // Availability is only asked for when the feature is implemented, because of the short
    // circuit.
    const bool available = implemented && arv_gc_feature_node_is_available(feature, error2.out());
    if (!implemented)
      info.access = "NI";
    else if (!available)
      info.access = "NA";
  }
  if (info.access.empty()) {
    switch (arv_gc_feature_node_get_actual_access_mode(feature)) {
      case ARV_GC_ACCESS_MODE_RO:
        info.access = "RO";
        break;
      case ARV_GC_ACCESS_MODE_WO:
        info.access = "WO";
        break;
      case ARV_GC_ACCESS_MODE_RW:
        info.access = "RW";
        break;
      // Any mode other than RO, WO and RW is reported as RW, so the limits are still filled in.
      default:
        info.access = "RW";
        break;
    }
  }
  // Commands are never read, and values are read only for RO and RW features. Booleans and floats
  // use their typed getters; every other kind uses its string form.
  const bool readable = (info.access == "RO" || info.access == "RW") && kind != Kind::Command;
  if (readable) {
    ErrorHolder error;
    switch (kind) {
      case Kind::Boolean: {
        const gboolean value = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), error.out());
        if (!error) info.value = value ? "true" : "false";
        break;
      }
      case Kind::Float: {
        const double value = arv_gc_float_get_value(ARV_GC_FLOAT(node), error.out());
        if (!error) info.value = FormatDouble(value);
        break;
      }
      default: {
        const char* value = arv_gc_feature_node_get_value_as_string(feature, error.out());
        if (!error && value != nullptr) info.value = value;
        break;
      }
    }
    // A failed read becomes readable text in the value instead of an exception, so one bad feature
    // does not stop a full listing.
    if (error) info.value = "(unreadable: " + error.message() + ")";
  }
  // Limits matter where a value can be written.
  if (info.access != "RW" && info.access != "WO") return info;
  // The three integer limit calls share one holder, so if any of them fails the range stays empty.
  ErrorHolder error;
  switch (kind) {
    case Kind::Integer: {
      ArvGcInteger* integer = ARV_GC_INTEGER(node);
      const int64_t min = arv_gc_integer_get_min(integer, error.out());
      const int64_t max = arv_gc_integer_get_max(integer, error.out());
      const int64_t inc = arv_gc_integer_get_inc(integer, error.out());
      if (!error) {
        info.range = "[" + std::to_string(min) + ", " + std::to_string(max) + "]";
        // A step is shown only when it is above 1.
        if (inc > 1) info.range += " step " + std::to_string(inc);
        const char* unit = arv_gc_integer_get_unit(integer);
        if (unit != nullptr && *unit != '\0') info.range += std::string(" ") + unit;
      }
      break;
    }
    case Kind::Float: {
      ArvGcFloat* number = ARV_GC_FLOAT(node);
      const double min = arv_gc_float_get_min(number, error.out());
      const double max = arv_gc_float_get_max(number, error.out());
      // The full range of the register type is no limit worth showing.
      const bool unlimited =
          min <= -std::numeric_limits<float>::max() && max >= std::numeric_limits<float>::max();
      if (!error && !unlimited) {
        info.range = "[" + FormatDouble(min) + ", " + FormatDouble(max) + "]";
        ErrorHolder inc_error;
        const double inc = arv_gc_float_get_inc(number, inc_error.out());
        // The step is shown only when it is positive and smaller than the span of the range.
        if (!inc_error && inc > 0 && inc < max - min) info.range += " step " + FormatDouble(inc);
        const char* unit = arv_gc_float_get_unit(number);
        if (unit != nullptr && *unit != '\0') info.range += std::string(" ") + unit;
      }
      break;
    }
    case Kind::Enumeration:
      // Lists only the entries available now, as EnumerationEntries returns them.
      info.range = "{" + Join(EnumerationEntries(ARV_GC_ENUMERATION(node)), ", ") + "}";
      break;
    case Kind::Boolean:
      info.range = "{true, false}";
      break;
    default:
      break;
  }
  return info;
}

// Throws when there is no Root category. Features listed directly under Root go into a "Root"
// entry at depth 0, and only if there are any. Each category lists only its non-category children,
// and subcategories follow at depth + 1. Example: Root lists A and B, and A lists C; the order is
// A(0), C(1), B(0).
std::vector<CategoryInfo> CameraFeatures::Describe() const {
  std::vector<CategoryInfo> categories;
  std::set<std::string> visited;
  // Depth first from Root; a category reached twice is shown once.
  std::vector<std::pair<std::string, int>> pending;
  ArvGcNode* root = arv_gc_get_node(genicam_, "Root");
  if (root == nullptr || !ARV_IS_GC_CATEGORY(root))
    throw std::runtime_error("the camera's description has no Root category");
  const auto children = [&](const std::string& name) {
    std::vector<std::string> names;
    ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
    if (node == nullptr || !ARV_IS_GC_CATEGORY(node)) return names;
    for (const GSList* item = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); item != nullptr;
         item = item->next)
      names.emplace_back(static_cast<const char*>(item->data));
    return names;
  };
  // Marking Root as visited stops a category that lists Root from walking the tree again.
  visited.insert("Root");
  const std::vector<std::string> top = children("Root");
  // Children are pushed in reverse so that popping the stack yields them in description order.
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.emplace_back(*it, 0);
  CategoryInfo loose{"Root", 0, {}};
  for (const std::string& name : top) {
    ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
    if (node != nullptr && !ARV_IS_GC_CATEGORY(node)) loose.features.push_back(Inspect(name));
  }
  if (!loose.features.empty()) categories.push_back(std::move(loose));
  while (!pending.empty()) {
    const auto [name, depth] = pending.back();
    pending.pop_back();
    ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
    // The visited set drops repeats and cycles. A category under two parents appears once, at the
    // depth of its first visit.
    if (node == nullptr || !ARV_IS_GC_CATEGORY(node) || !visited.insert(name).second) continue;
    CategoryInfo category{name, depth, {}};
    const std::vector<std::string> names = children(name);
    for (const std::string& child : names) {
      ArvGcNode* child_node = arv_gc_get_node(genicam_, child.c_str());
      if (child_node != nullptr && !ARV_IS_GC_CATEGORY(child_node))
        category.features.push_back(Inspect(child));
    }
    categories.push_back(std::move(category));
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      ArvGcNode* child_node = arv_gc_get_node(genicam_, it->c_str());
      if (child_node != nullptr && ARV_IS_GC_CATEGORY(child_node))
        pending.emplace_back(*it, depth + 1);
    }
  }
  return categories;
}

// Checks everything it can before touching the camera. That means existence and not being a
// category, then access, then parsing by kind, then limits. It returns the value read back
// afterwards, or an empty string for commands.
std::string CameraFeatures::Set(const std::string& name, const std::string& value) {
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node) || ARV_IS_GC_CATEGORY(node))
    throw std::runtime_error("unknown feature \"" + name +
                             "\": the camera's description has no such feature");
  const FeatureInfo info = Inspect(name);
  if (info.access == "NI" || info.access == "NA")
    throw std::runtime_error("feature " + name + " is not available on this camera now");
  if (info.access == "RO") throw std::runtime_error("feature " + name + " is read-only");
  const Kind kind = KindOf(node);
  ErrorHolder error;
  switch (kind) {
    case Kind::Integer: {
      int64_t number = 0;
      if (!ParseInteger(value, number))
        throw std::runtime_error(name + " takes an integer; \"" + value + "\" is not one");
      ArvGcInteger* integer = ARV_GC_INTEGER(node);
      ErrorHolder limits;
      const int64_t min = arv_gc_integer_get_min(integer, limits.out());
      const int64_t max = arv_gc_integer_get_max(integer, limits.out());
      const int64_t inc = arv_gc_integer_get_inc(integer, limits.out());
      if (limits)
        throw std::runtime_error("cannot read the limits of " + name + ": " + limits.message());
      if (number < min || number > max)
        throw std::runtime_error(name + " = " + value + " is out of range: " + name +
                                 " takes values in [" + std::to_string(min) + ", " +
                                 std::to_string(max) + "]");
      // Works in unsigned arithmetic so a negative minimum works. With min -10 and inc 4, -2 gives
      // an offset of 8 and passes, while -1 gives 9 and is refused.
      if (inc > 1 && (static_cast<uint64_t>(number) - static_cast<uint64_t>(min)) %
                             static_cast<uint64_t>(inc) !=
                         0)
        throw std::runtime_error(name + " = " + value + " is not a valid value: " + name +
                                 " moves in steps of " + std::to_string(inc) + " from " +
                                 std::to_string(min));
      arv_gc_integer_set_value(integer, number, error.out());
      break;
    }
    case Kind::Float: {
      double number = 0;
      if (!ParseDouble(value, number))
        throw std::runtime_error(name + " takes a number; \"" + value + "\" is not one");
      ArvGcFloat* real = ARV_GC_FLOAT(node);
      ErrorHolder limits;
      const double min = arv_gc_float_get_min(real, limits.out());
      const double max = arv_gc_float_get_max(real, limits.out());
      if (limits)
        throw std::runtime_error("cannot read the limits of " + name + ": " + limits.message());
      // Floats get a range check only; they get no step check.
      if (number < min || number > max)
        throw std::runtime_error(name + " = " + value + " is out of range: " + name +
                                 " takes values in [" + FormatDouble(min) + ", " +
                                 FormatDouble(max) + "]");
      arv_gc_float_set_value(real, number, error.out());
      break;
    }
    case Kind::Enumeration: {
      const std::vector<std::string> entries = EnumerationEntries(ARV_GC_ENUMERATION(node));
      bool known = false;
      // The match is exact and case-sensitive against the entries available now.
      for (const std::string& entry : entries) known = known || entry == value;
      if (!known)
        throw std::runtime_error(name + " = " + value + " is not a valid value: " + name +
                                 " takes one of {" + Join(entries, ", ") + "}");
      arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(node), value.c_str(), error.out());
      break;
    }
    case Kind::Boolean: {
      bool flag = false;
      if (!ParseBoolean(value, flag))
        throw std::runtime_error(name + " takes true or false; \"" + value + "\" is neither");
      arv_gc_boolean_set_value(ARV_GC_BOOLEAN(node), flag, error.out());
      break;
    }
    case Kind::Command:
      // A command runs for "1" or for "execute" in any case; any other text is refused without
      // running it.
      if (value != "1" && Lower(value) != "execute")
        throw std::runtime_error(name + " is a command: write " + name + "=1 to execute it");
      arv_gc_command_execute(ARV_GC_COMMAND(node), error.out());
      break;
    case Kind::String:
      // Strings are passed on without any checking here.
      arv_gc_string_set_value(ARV_GC_STRING(node), value.c_str(), error.out());
      break;
    default:
      throw std::runtime_error("feature " + name + " is of a kind this tool cannot set");
  }
  if (error) {
    std::string message = "setting " + name + " to " + value + " failed: " + error.message();
    // The hint is added only when the port recorded a failure and the message does not contain "):
    // ".
    if (morlo_aravis_device_get_last_port_error(device_) != GC_ERR_SUCCESS &&
        message.find("): ") == std::string::npos)
      message +=
          " (the producer recorded no text; with MORLO_LOG_LEVEL=2 the Morlo producer "
          "logs the reason)";
    throw std::runtime_error(message);
  }
  // Reading back shows the value in the camera's own formatting, which may differ from the text
  // given.
  return kind == Kind::Command ? std::string() : Inspect(name).value;
}

// Unlike Inspect, throws for an unknown name. A write-only feature gives an empty string, and an
// unreadable one gives its "(unreadable: ...)" text.
std::string CameraFeatures::Get(const std::string& name) const {
  if (!Has(name)) throw std::runtime_error("unknown feature \"" + name + "\"");
  return Inspect(name).value;
}

// Throws unless the name is an enumeration; returns only the entries available now.
std::vector<std::string> CameraFeatures::Entries(const std::string& name) const {
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  if (node == nullptr || !ARV_IS_GC_ENUMERATION(node))
    throw std::runtime_error("the camera has no enumeration " + name);
  return EnumerationEntries(ARV_GC_ENUMERATION(node));
}

// Throws when the node does not pass the integer check or the read fails, so the caller never gets
// a made-up value.
int64_t CameraFeatures::GetInteger(const std::string& name) const {
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  if (node == nullptr || !ARV_IS_GC_INTEGER(node))
    throw std::runtime_error("the camera has no integer feature " + name);
  ErrorHolder error;
  const int64_t value = arv_gc_integer_get_value(ARV_GC_INTEGER(node), error.out());
  if (error) throw std::runtime_error("reading " + name + " failed: " + error.message());
  return value;
}

// Runs the command directly, without Set's access check or its read-back.
void CameraFeatures::Execute(const std::string& name) {
  ArvGcNode* node = arv_gc_get_node(genicam_, name.c_str());
  if (node == nullptr || !ARV_IS_GC_COMMAND(node))
    throw std::runtime_error("the camera has no command " + name);
  ErrorHolder error;
  arv_gc_command_execute(ARV_GC_COMMAND(node), error.out());
  if (error) throw std::runtime_error(name + " failed: " + error.message());
}

}  // namespace morlo_capture
