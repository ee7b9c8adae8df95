/*
 * Serves the camera's control registers from one static table, sorted by address, that ties each
 * register of the camera description to functions that read it as a number or as text, or write
 * it. read and write find the address, check its access and the caller's size, then call through
 * the entry. Writes change the capture settings and acquisition control passed to the constructor,
 * or this object's selectors, component mask and user-set choices. Loading a user set parses the
 * whole file into a copy before anything changes. Any change to the enabled components is refused
 * while stream_active_ is set. loadDefaultUserSet applies the set named in the UserSetDefault file
 * and falls back to factory settings on any failure.
 */
#include "MorloGenTLDeviceControls.h"

#include <Morlo/Morlo.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "ErrorHandling.h"
#include "Logger.h"
#include "MorloAssert.h"
#include "MorloRegisterBytes.h"
#include "MorloUserSetFile.h"

namespace MorloGenTL {

namespace {

constexpr const char* kChannel = "MorloDeviceState";
// The camera's vendor as its identity registers report it.
constexpr const char* kCameraVendor = "Morlo";

// The lens of every Morlo camera: its focal length in pixels at a width of 1920 points (about
// 60 x 40 degrees field of view); it scales with the width.
constexpr double kFocalLengthAt1920 = 1663.0;

// The user sets by index (UserSetSelector, UserSetDefault), and the store's name for the choice of
// UserSetDefault.
constexpr const char* kUserSetNames[DeviceControls::kUserSetCount] = {"Default", "UserSet1",
                                                                      "UserSet2", "UserSet3"};
constexpr const char* kUserSetDefaultName = "UserSetDefault";

// The selector value names of the two selectors, for refusals.
constexpr const char* kComponentChoices = "Range (0), Confidence (1) and Intensity (2)";
constexpr const char* kCoordinateChoices = "CoordinateA (0), CoordinateB (1) and CoordinateC (2)";

// Every refused access ends here, including a caller's buffer shorter than the register, so the
// caller sees GC_ERR_INVALID_ADDRESS in each of those cases.
[[noreturn]] void ThrowUnknownAddress() {
  throw Morlo::Exceptions::GCException(GC_ERR_INVALID_ADDRESS, "Unknown register address.");
}

}  // namespace

// Which of value, text and write are set follows the register's access, as make in Entries
// asserts; read prefers text when it is set.
struct DeviceControls::Entry {
  const CameraRegister* reg;
  // A numeric register's value; its low `reg->length` bytes are served (little-endian).
  uint64_t (*value)(const DeviceControls&) = nullptr;
  // A text register's text.
  std::string (*text)(const DeviceControls&) = nullptr;
  // Takes exactly `reg->length` bytes.
  void (*write)(DeviceControls&, const Entry&, const unsigned char*) = nullptr;

  uint64_t address() const { return reg->address; }
  // The feature the register stands for: its name in the camera description without "_Val".
  std::string feature() const {
    // For example "Width_Val" gives "Width"; the name is expected to end in "_Val".
    const std::string_view name = reg->name;
    return std::string(name.substr(0, name.size() - std::string_view("_Val").size()));
  }
};

// Built once, on the first call (a function-local static), and sorted by address so Find can
// search it. The lambdas capture nothing, so they convert to the plain function pointers that
// Entry holds.
const std::vector<DeviceControls::Entry>& DeviceControls::Entries() {
  using C = DeviceControls;
  // The register the camera description calls `name`, with what reading and writing it do; what
  // the entry can do must be what the register's access says.
  const auto make = [](const char* name, auto value, auto text, auto write) {
    // The assertion treats a zero length as a name the camera description lacks.
    Entry entry{&CameraRegisterNamed(name), value, text, write};
    MORLO_ASSERT_MSG(entry.reg->length != 0, "control register named in the camera description");
    // Readable means there is a reader and writable means there is a writer, and the reverse, so
    // read and write may call through the pointers once they have checked access.
    MORLO_ASSERT_MSG(entry.reg->readable() == (value != nullptr || text != nullptr) &&
                         entry.reg->writable() == (write != nullptr),
                     "control register served as its access says");
    return entry;
  };
  using Value = uint64_t (*)(const C&);
  using Text = std::string (*)(const C&);
  using Write = void (*)(C&, const Entry&, const unsigned char*);
  // Three kinds: numbers (read-only unless a writer is given), texts (read-only) and commands
  // (write-only; the bytes written are not looked at).
  const auto number_register = [&](const char* name, Value value, Write write = nullptr) {
    return make(name, value, Text{}, write);
  };
  const auto text_register = [&](const char* name, Text read) {
    return make(name, Value{}, read, Write{});
  };
  const auto command_register = [&](const char* name, Write write) {
    return make(name, Value{}, Text{}, write);
  };

  static const std::vector<Entry> entries = [&] {
    std::vector<Entry> list = {
        command_register(
            "AddAcquisition_Val",
            [](C& c, const Entry&, const unsigned char*) { c.settings_.addAcquisition(); }),
        command_register(
            "ResetAcquisitions_Val",
            [](C& c, const Entry&, const unsigned char*) { c.settings_.resetAcquisitions(); }),
        number_register(
            "AcquisitionMode_Val",
            [](const C& c) -> uint64_t { return static_cast<uint32_t>(c.acquisition_.mode()); },
            [](C& c, const Entry&, const unsigned char* in) {
              // Only the first two bytes written are taken as the mode, though the mode is read
              // back as a 32-bit value.
              c.acquisition_.setMode(Load<uint16_t>(in));
            }),
        number_register(
            "AcquisitionFrameCount_Val",
            [](const C& c) -> uint64_t { return c.acquisition_.frameCount(); },
            [](C& c, const Entry&, const unsigned char* in) {
              c.acquisition_.setFrameCount(Load<uint32_t>(in));
            }),
        command_register("AcquisitionStart_Val",
                         [](C& c, const Entry&, const unsigned char*) { c.acquisition_.start(); }),
        command_register("AcquisitionStop_Val",
                         [](C& c, const Entry&, const unsigned char*) { c.acquisition_.stop(); }),
        number_register(
            "TriggerSelector_Val",
            [](const C& c) -> uint64_t { return c.acquisition_.triggerSelector(); },
            [](C& c, const Entry&, const unsigned char* in) {
              c.acquisition_.setTriggerSelector(Load<uint32_t>(in));
            }),
        number_register(
            "TriggerMode_Val", [](const C& c) -> uint64_t { return c.acquisition_.triggerMode(); },
            [](C& c, const Entry&, const unsigned char* in) {
              c.acquisition_.setTriggerMode(Load<uint32_t>(in));
            }),
        number_register(
            "TriggerSource_Val",
            [](const C& c) -> uint64_t { return c.acquisition_.triggerSource(); },
            [](C& c, const Entry&, const unsigned char* in) {
              c.acquisition_.setTriggerSource(Load<uint32_t>(in));
            }),
        command_register(
            "TriggerSoftware_Val",
            [](C& c, const Entry&, const unsigned char*) { c.acquisition_.trigger(); }),
        text_register("DeviceSerialNumber_Val",
                      [](const C& c) { return c.identity_.serial_number; }),
        text_register("DeviceVendorName_Val", [](const C&) { return std::string(kCameraVendor); }),
        text_register("DeviceModelName_Val", [](const C& c) { return c.identity_.model_name; }),
        number_register("WidthMax_Val", [](const C& c) { return c.identity_.width; }),
        number_register("HeightMax_Val", [](const C&) { return kHeight; }),
        number_register("Width_Val", [](const C& c) { return c.identity_.width; }),
        number_register("Height_Val", [](const C&) { return kHeight; }),
        // Bits per point of the full payload.
        number_register("PixelSize_Val",
                        [](const C&) -> uint64_t { return kPayloadBytesPerPoint * 8; }),
        number_register(
            "UserSetSelector_Val", [](const C& c) -> uint64_t { return c.user_set_selector_; },
            [](C& c, const Entry&, const unsigned char* in) {
              // Checked before it is stored, so loadUserSet and writeUserSetSave can index
              // kUserSetNames with the selector without checking it again.
              const uint32_t index = Load<uint32_t>(in);
              checkUserSet("UserSetSelector", index);
              c.user_set_selector_ = index;
            }),
        command_register("UserSetLoad_Val",
                         [](C& c, const Entry&, const unsigned char*) { c.writeUserSetLoad(); }),
        command_register("UserSetSave_Val",
                         [](C& c, const Entry&, const unsigned char*) { c.writeUserSetSave(); }),
        number_register(
            "UserSetDefault_Val", [](const C& c) -> uint64_t { return c.user_set_default_; },
            [](C& c, const Entry&, const unsigned char* in) { c.writeUserSetDefault(in); }),
        number_register("PayloadSize_Val", [](const C& c) -> uint64_t { return c.payloadSize(); }),
        number_register(
            "ComponentSelector_Val", [](const C& c) -> uint64_t { return c.component_selector_; },
            [](C& c, const Entry& e, const unsigned char* in) { c.writeSelector(e, in); }),
        number_register(
            "ComponentEnable_Val",
            [](const C& c) -> uint64_t {
              // 1 when the selected component's bit is in the mask, else 0. writeSelector stores
              // only values below kComponentCount, so indexing kComponents here stays in range.
              return (c.components_ & MaskOf(static_cast<Component>(c.component_selector_))) != 0;
            },
            [](C& c, const Entry&, const unsigned char* in) { c.writeComponentEnable(in); }),
        number_register(
            "ComponentIDValue_Val",
            [](const C& c) -> uint64_t { return kComponents[c.component_selector_].id_value; }),
        number_register(
            "PixelFormat_Val",
            [](const C& c) -> uint64_t { return kComponents[c.component_selector_].data_format; }),
        number_register(
            "Scan3dCoordinateSelector_Val",
            [](const C& c) -> uint64_t { return c.coordinate_selector_; },
            [](C& c, const Entry& e, const unsigned char* in) { c.writeSelector(e, in); }),
        number_register("Scan3dAxisMin_Val",
                        [](const C& c) { return std::bit_cast<uint64_t>(c.axisBound(false)); }),
        number_register("Scan3dAxisMax_Val",
                        [](const C& c) { return std::bit_cast<uint64_t>(c.axisBound(true)); }),
    };
    // Find's lower_bound depends on this order.
    std::sort(list.begin(), list.end(),
              [](const Entry& a, const Entry& b) { return a.address() < b.address(); });
    return list;
  }();
  return entries;
}

// Binary search of the sorted table; null for an address that no entry has.
const DeviceControls::Entry* DeviceControls::Find(uint64_t address) {
  const std::vector<Entry>& entries = Entries();
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), address,
      [](const Entry& entry, uint64_t wanted) { return entry.address() < wanted; });
  return it != entries.end() && it->address() == address ? &*it : nullptr;
}

bool DeviceControls::Has(uint64_t address) {
  return Find(address) != nullptr;
}

// The user-set store is keyed by the serial number in the member identity_, which has already been
// moved in, not by the moved-from parameter. This needs identity_ to be declared before
// user_sets_.
DeviceControls::DeviceControls(Identity identity, CaptureSettings& settings,
                               AcquisitionControl& acquisition)
    : identity_(std::move(identity)),
      settings_(settings),
      acquisition_(acquisition),
      user_sets_(identity_.serial_number) {}

// Text registers ignore the register length and need room for the text plus its NUL. Numeric
// registers need at least the register's length.
void DeviceControls::read(uint64_t address, unsigned char* out, size_t size) const {
  const Entry* entry = Find(address);
  if (entry == nullptr || !entry->reg->readable()) ThrowUnknownAddress();

  if (entry->text != nullptr) {
    const std::string text = entry->text(*this);
    // The text goes out with its NUL, so it must be shorter than the caller's buffer.
    if (text.size() >= size)
      throw Morlo::Exceptions::GCStandardException(
          "The text of " + entry->feature() + " (" + std::to_string(text.size()) +
          " characters) does not fit a buffer of " + std::to_string(size) + " bytes.");
    std::memcpy(out, text.c_str(), text.size() + 1);
    return;
  }

  // A short buffer is refused as an unknown address, not as a size error.
  if (size < entry->reg->length) ThrowUnknownAddress();
  const uint64_t value = entry->value(*this);
  TLLOG(kChannel, TLLOG_TRACE, "Reading from " << entry->feature() << ": " << value);
  // Little-endian: the low `length` bytes of the value.
  std::memcpy(out, &value, entry->reg->length);
}

// Only the register's length is passed on, and extra bytes are ignored. Command writers get the
// bytes but do not read them.
void DeviceControls::write(uint64_t address, const unsigned char* in, size_t size) {
  const Entry* entry = Find(address);
  if (entry == nullptr || !entry->reg->writable()) ThrowUnknownAddress();
  if (size < entry->reg->length) ThrowUnknownAddress();
  entry->write(*this, *entry, in);
}

// Width times height times the bytes per point of the layout of the enabled components, all in
// 32-bit arithmetic. Disabling a component therefore shrinks the payload.
uint32_t DeviceControls::payloadSize() const {
  return static_cast<uint32_t>(identity_.width) * static_cast<uint32_t>(kHeight) *
         static_cast<uint32_t>(LayoutOf(components_).bytes_per_point);
}

// For example an index of 4 is refused with GC_ERR_INVALID_VALUE, since the sets are 0 to 3.
void DeviceControls::checkUserSet(const char* feature, uint32_t index) {
  if (index >= kUserSetCount) {
    throw Morlo::Exceptions::GCException(
        GC_ERR_INVALID_VALUE, std::string(feature) + " " + std::to_string(index) +
                                  " names no user set; the sets are Default (0), UserSet1 (1), "
                                  "UserSet2 (2) and UserSet3 (3).");
  }
}

// Selector 0, Default, restores the factory settings in place and reads no file. Any other
// selector loads that set's file.
void DeviceControls::writeUserSetLoad() {
  if (user_set_selector_ != 0) {
    loadUserSet(user_set_selector_, "UserSetLoad");
    return;
  }
  // The factory settings: the acquisition and trigger features and the multi-acquisition list stay.
  if (components_ != kAllComponents) refuseComponentChangeWhileAcquiring("UserSetLoad");
  settings_.loadDefaults();
  components_ = kAllComponents;
  component_selector_ = 0;
  coordinate_selector_ = 0;
}

// Failures from reading or parsing keep their error code, with the operation's name put in front.
// A set that was never saved gives GC_ERR_NOT_AVAILABLE.
void DeviceControls::loadUserSet(uint32_t index, const std::string& operation) {
  const std::string name = kUserSetNames[index];
  const std::string path = user_sets_.pathOf(name);
  std::optional<std::string> text;
  try {
    text = user_sets_.read(name);
  } catch (const Morlo::Exceptions::GCException& e) {
    throw Morlo::Exceptions::GCException(e.errorCode(), operation + ": " + e.what());
  }
  if (!text) {
    throw Morlo::Exceptions::GCException(
        GC_ERR_NOT_AVAILABLE, operation + ": " + name + " has not been saved (there is no file " +
                                  path + "); save it first with UserSetSave.");
  }
  // Into a copy first: nothing changes unless the whole set is good.
  UserSetValues values{settings_, kAllComponents, {}};
  values.settings.loadDefaults();
  values.settings.resetAcquisitions();
  try {
    ParseUserSet(*text, path, identity_.model_name, values);
  } catch (const Morlo::Exceptions::GCException& e) {
    throw Morlo::Exceptions::GCException(e.errorCode(), operation + ": " + e.what());
  }
  // This check comes after the parse but before any assignment, so a GC_ERR_BUSY refusal leaves
  // settings, components and acquisition features unchanged.
  if (values.components != components_) refuseComponentChangeWhileAcquiring(operation.c_str());
  acquisition_.setFeatures(values.acquisition);
  settings_ = values.settings;
  components_ = values.components;
  component_selector_ = 0;
  coordinate_selector_ = 0;
  TLLOG(kChannel, TLLOG_INFO, operation << ": " << name << " loaded from " << path);
}

// Saves the current settings, component mask and acquisition features under the selected name.
// Default (0) is refused with GC_ERR_ACCESS_DENIED.
void DeviceControls::writeUserSetSave() {
  if (user_set_selector_ == 0) {
    throw Morlo::Exceptions::GCException(
        GC_ERR_ACCESS_DENIED,
        "UserSetSave: Default holds the factory settings and cannot be saved; select UserSet1, "
        "UserSet2 or UserSet3 (UserSetSelector).");
  }
  const std::string name = kUserSetNames[user_set_selector_];
  const UserSetValues values{settings_, components_, acquisition_.features()};
  try {
    user_sets_.write(name, FormatUserSet(values, identity_.model_name, identity_.serial_number));
  } catch (const Morlo::Exceptions::GCException& e) {
    throw Morlo::Exceptions::GCException(e.errorCode(), std::string("UserSetSave: ") + e.what());
  }
  TLLOG(kChannel, TLLOG_INFO, "UserSetSave: " << name << " saved to " << user_sets_.pathOf(name));
}

// The file is written first, and the member changes only when the write succeeds. For example
// index 2 writes "UserSet2\n", and loadDefaultUserSet trims the trailing newline.
void DeviceControls::writeUserSetDefault(const unsigned char* in) {
  const uint32_t index = Load<uint32_t>(in);
  checkUserSet("UserSetDefault", index);
  try {
    user_sets_.write(kUserSetDefaultName, std::string(kUserSetNames[index]) + "\n");
  } catch (const Morlo::Exceptions::GCException& e) {
    throw Morlo::Exceptions::GCException(e.errorCode(), std::string("UserSetDefault: ") + e.what());
  }
  user_set_default_ = index;
}

// No file means nothing happens. A file naming "Default" sets index 0 and loads nothing.
// user_set_default_ is set before the load, so it keeps the file's choice even when that set then
// fails to load.
void DeviceControls::loadDefaultUserSet() {
  // A camera must never become unusable because of a file: whatever goes wrong leaves the factory
  // settings and is logged.
  try {
    const std::optional<std::string> text = user_sets_.read(kUserSetDefaultName);
    if (!text) return;
    std::string name = *text;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    const auto found = std::find(std::begin(kUserSetNames), std::end(kUserSetNames), name);
    if (found == std::end(kUserSetNames)) {
      TLLOG(kChannel, TLLOG_WARNING,
            "UserSetDefault: " << user_sets_.pathOf(kUserSetDefaultName) << " names no user set (\""
                               << name << "\"); the camera starts with the factory settings.");
      return;
    }
    user_set_default_ = static_cast<uint32_t>(found - std::begin(kUserSetNames));
    if (user_set_default_ != 0) loadUserSet(user_set_default_, "UserSetDefault");
  } catch (const std::exception& e) {
    TLLOG(kChannel, TLLOG_WARNING, e.what() << " The camera starts with the factory settings.");
  }
}

// Serves both selector registers and tells them apart by the register's identity. Both are bounded
// by kComponentCount, and both lists name three values.
void DeviceControls::writeSelector(const Entry& entry, const unsigned char* in) {
  const uint32_t selected = Load<uint32_t>(in);
  const bool component = entry.reg == &CameraRegisterNamed("ComponentSelector_Val");
  if (selected >= kComponentCount) {
    throw Morlo::Exceptions::GCException(
        GC_ERR_INVALID_VALUE, entry.feature() + " " + std::to_string(selected) +
                                  " selects nothing; the values are " +
                                  (component ? kComponentChoices : kCoordinateChoices) + ".");
  }
  (component ? component_selector_ : coordinate_selector_) = selected;
}

// Only the first byte counts, and any nonzero value enables. For example, with Range and
// Confidence enabled and Intensity selected, writing 1 adds Intensity's bit. Writing 0 for a
// component that is already disabled leaves the mask unchanged and so is allowed while acquiring.
void DeviceControls::writeComponentEnable(const unsigned char* in) {
  const bool enable = in[0] != 0;
  const ComponentMask selected = MaskOf(static_cast<Component>(component_selector_));
  const ComponentMask wanted = enable ? (components_ | selected) : (components_ & ~selected);
  if (wanted != components_) refuseComponentChangeWhileAcquiring("ComponentEnable");
  components_ = wanted;
  TLLOG(kChannel, TLLOG_TRACE,
        "Component " << kComponents[component_selector_].name
                     << (enable ? " enabled." : " disabled."));
}

// Reads stream_active_ atomically, because it is set outside the register calls.
void DeviceControls::refuseComponentChangeWhileAcquiring(const char* feature) const {
  if (!stream_active_.load()) return;
  throw Morlo::Exceptions::GCException(
      GC_ERR_BUSY, std::string(feature) +
                       ": the components cannot change while the data stream acquires; stop the "
                       "acquisition (DSStopAcquisition) first.");
}

// The x and y bounds are the half-widths of the view cone at the largest depth. For example a
// width of 1920 gives a focal length of 1663, and a depth maximum of 2000 gives x = ±2000·960/1663
// ≈ ±1154.5. Because the focal length scales with the width, the x bound does not depend on the
// width, while the y bound shrinks as the width grows.
double DeviceControls::axisBound(bool upper) const {
  // The depth the camera measures in (its default depth range), and the field of view at the far
  // end of it: x and y lie within the view cone up to the largest depth.
  const Morlo::Range<double> depth =
      settings_.defaultSequence().get<Morlo::Settings::RegionOfInterest::Depth::Range>().value();
  const double width = static_cast<double>(identity_.width);
  const double focal = kFocalLengthAt1920 * width / 1920.0;
  double half_extent = 0;
  switch (coordinate_selector_) {
    case 0:
      half_extent = depth.max() * (width / 2.0) / focal;
      break;
    case 1:
      half_extent = depth.max() * (static_cast<double>(kHeight) / 2.0) / focal;
      break;
    default:
      // Coordinate C, and any other selector value, is the depth axis: its bounds are the default
      // depth range itself.
      return upper ? depth.max() : depth.min();
  }
  return upper ? half_extent : -half_extent;
}

}  // namespace MorloGenTL
