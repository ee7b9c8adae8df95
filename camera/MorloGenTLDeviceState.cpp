#include "MorloGenTLDeviceState.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "EmbeddedXml.h"
#include "ErrorHandling.h"
#include "Logger.h"
#include "MorloCameraRegisters.h"
#include "MorloGenTLVersion.h"

#ifndef MORLO_HAVE_CAMERAXML
#error "camera/xml/MorloGenICam.xml must be embedded into the camera layer"
#endif

namespace MorloGenTL {

namespace Embedded {
extern const EmbeddedXml CameraXml;
}  // namespace Embedded

namespace {

constexpr const char* kChannel = "MorloDeviceState";
constexpr const char* kUnknownAddress = "Unknown register address.";
// The camera's vendor as its identity registers report it.
constexpr const char* kCameraVendor = "Morlo";
// Version of the camera XML (its MajorVersion, MinorVersion and SubMinorVersion): the producer's.
constexpr int32_t kXmlVersionMajor = kVersionMajor;
constexpr int32_t kXmlVersionMinor = kVersionMinor;
constexpr int32_t kXmlVersionSubminor = kVersionSubminor;

[[noreturn]] void ThrowUnknownAddress() {
  throw Morlo::Exceptions::GCException(GC_ERR_INVALID_ADDRESS, kUnknownAddress);
}

// A register is only ever accessed whole: fewer bytes than its length is a partial access.
void RequireWhole(size_t size, uint32_t length) {
  if (size < length) ThrowUnknownAddress();
}

enum class Control {
  AddAcquisition,
  ResetAcquisitions,
  AcquisitionMode,
  AcquisitionStart,
  AcquisitionStop,
  DeviceSerialNumber,
  DeviceVendorName,
  DeviceModelName,
  WidthMax,
  HeightMax,
  Width,
  Height,
  PixelSize,
  UserSetSelector,
  UserSetLoad,
  PayloadSize,
  ComponentSelector,
  ComponentEnable,
  ComponentIDValue,
  PixelFormat,
  Scan3dCoordinateSelector,
  Scan3dAxisMin,
  Scan3dAxisMax
};

// The control, identity, geometry and component registers, after the settings registers: what
// each one stands for. Address, length and access are the camera description's.
struct ControlRegister {
  const CameraRegister* reg;
  Control id;
  bool text;
  uint64_t address() const { return reg->address; }
};

const std::vector<ControlRegister>& ControlRegisters() {
  static const std::vector<ControlRegister> registers = [] {
    const auto named = [](const char* name, Control id, bool text = false) {
      const CameraRegister& reg = CameraRegisterNamed(name);
      MORLO_ASSERT_MSG(reg.length != 0, "control register named in the camera description");
      return ControlRegister{&reg, id, text};
    };
    std::vector<ControlRegister> list = {
        named("AddAcquisition_Val", Control::AddAcquisition),
        named("ResetAcquisitions_Val", Control::ResetAcquisitions),
        named("AcquisitionMode_Val", Control::AcquisitionMode),
        named("AcquisitionStart_Val", Control::AcquisitionStart),
        named("AcquisitionStop_Val", Control::AcquisitionStop),
        named("DeviceSerialNumber_Val", Control::DeviceSerialNumber, true),
        named("DeviceVendorName_Val", Control::DeviceVendorName, true),
        named("DeviceModelName_Val", Control::DeviceModelName, true),
        named("WidthMax_Val", Control::WidthMax),
        named("HeightMax_Val", Control::HeightMax),
        named("Width_Val", Control::Width),
        named("Height_Val", Control::Height),
        named("PixelSize_Val", Control::PixelSize),
        named("UserSetSelector_Val", Control::UserSetSelector),
        named("UserSetLoad_Val", Control::UserSetLoad),
        named("PayloadSize_Val", Control::PayloadSize),
        named("ComponentSelector_Val", Control::ComponentSelector),
        named("ComponentEnable_Val", Control::ComponentEnable),
        named("ComponentIDValue_Val", Control::ComponentIDValue),
        named("PixelFormat_Val", Control::PixelFormat),
        named("Scan3dCoordinateSelector_Val", Control::Scan3dCoordinateSelector),
        named("Scan3dAxisMin_Val", Control::Scan3dAxisMin),
        named("Scan3dAxisMax_Val", Control::Scan3dAxisMax),
    };
    std::sort(list.begin(), list.end(), [](const ControlRegister& a, const ControlRegister& b) {
      return a.address() < b.address();
    });
    return list;
  }();
  return registers;
}

const ControlRegister* FindControl(uint64_t address) {
  const std::vector<ControlRegister>& registers = ControlRegisters();
  const auto it = std::lower_bound(
      registers.begin(), registers.end(), address,
      [](const ControlRegister& reg, uint64_t wanted) { return reg.address() < wanted; });
  return it != registers.end() && it->address() == address ? &*it : nullptr;
}

uint64_t WidthFor(const Morlo::CameraInfo& info) {
  const Morlo::CameraInfo::Revision& revision = info.revision();
  switch (revision.get<Morlo::CameraInfo::Revision::Major>().value()) {
    case 0:
    case 3:
      return 1920;
    case 4:
      return 1944;
    default:
      throw Morlo::Exceptions::GCStandardException("No resolution for camera revision " +
                                                   revision.toString());
  }
}

// The lens of every Morlo camera: its focal length in pixels at a width of 1920 points (about
// 60 x 40 degrees field of view); it scales with the width.
constexpr double kFocalLengthAt1920 = 1663.0;

// The selector value names of the two selectors, for refusals.
constexpr const char* kComponentChoices = "Range (0), Confidence (1) and Intensity (2)";
constexpr const char* kCoordinateChoices = "CoordinateA (0), CoordinateB (1) and CoordinateC (2)";

// The mode's name for the log; a value without a name is shown as a number.
std::string ModeName(AcquisitionMode mode) {
  if (static_cast<uint32_t>(mode) <= static_cast<uint32_t>(AcquisitionMode::MultiAcquisitionFrame))
    return toString(mode);
  return "unnamed mode " + std::to_string(static_cast<uint32_t>(mode));
}

// The feature a control register stands for: its name in the camera description without "_Val".
std::string FeatureName(const ControlRegister& control) {
  const std::string_view name = control.reg->name;
  return std::string(name.substr(0, name.size() - std::string_view("_Val").size()));
}

}  // namespace

MorloDeviceState::MorloDeviceState(const ConcurrentCamera& camera)
    : camera_(camera),
      serial_number_(camera_.serialNumber()),
      model_name_(camera_.modelName()),
      width_(WidthFor(camera_.cameraInfo())),
      settings_(camera_.defaultSequenceSettings(), camera_.defaultAcquisitionSettings()) {}

void MorloDeviceState::refuseIfLost() const {
  if (!lost_.load()) return;
  throw Morlo::Exceptions::GCException(
      GC_ERR_IO, "The camera " + serial_number_ +
                     " is lost (unplugged or disconnected): close the device and open it again "
                     "once the camera is back.");
}

bool MorloDeviceState::isCameraReady() const {
  return !lost_.load() && camera_.isConnected();
}

void MorloDeviceState::setFailureSink(FailureSink sink) {
  std::lock_guard<std::mutex> guard(sink_mutex_);
  failure_sink_ = std::move(sink);
}

void MorloDeviceState::reportFailure(GC_ERROR code, const std::string& text) {
  TLLOG(kChannel, TLLOG_ERROR, text);
  std::lock_guard<std::mutex> guard(sink_mutex_);
  if (failure_sink_) failure_sink_(code, text);
}

void MorloDeviceState::readMemory(uint64_t address, void* buffer, size_t size) {
  TLLOG(kChannel, TLLOG_DEBUG, "Attempting to read: 0x" << std::hex << address);
  ScopeLock<SimpleLock> lock(lock_);
  refuseIfLost();
  auto* out = static_cast<unsigned char*>(buffer);
  if (address == kXmlAddress) {
    TLLOG(kChannel, TLLOG_DEBUG, "Reading XML_ADDRESS.");
    if (size != Embedded::CameraXml.size) ThrowUnknownAddress();
    std::memcpy(out, Embedded::CameraXml.data, Embedded::CameraXml.size);
    return;
  }
  if (const CaptureSettings::Register* reg = CaptureSettings::Find(address)) {
    RequireWhole(size, reg->length);
    settings_.read(address, out);
    return;
  }
  readControlRegister(address, out, size);
}

void MorloDeviceState::readControlRegister(uint64_t address, unsigned char* out, size_t size) {
  const ControlRegister* reg = FindControl(address);
  if (reg == nullptr || !reg->reg->readable()) ThrowUnknownAddress();

  if (reg->text) {
    const char* name = "DeviceVendorName";
    std::string text = kCameraVendor;
    if (reg->id == Control::DeviceSerialNumber) {
      name = "DeviceSerialNumber";
      text = serial_number_;
    } else if (reg->id == Control::DeviceModelName) {
      name = "DeviceModelName";
      text = model_name_;
    }
    // The text goes out with its NUL, so it must be shorter than the caller's buffer.
    if (text.size() >= size)
      throw Morlo::Exceptions::GCStandardException(
          std::string("The text of ") + name + " (" + std::to_string(text.size()) +
          " characters) does not fit a buffer of " + std::to_string(size) + " bytes.");
    std::memcpy(out, text.c_str(), text.size() + 1);
    return;
  }

  RequireWhole(size, reg->reg->length);
  uint64_t value = 0;
  switch (reg->id) {
    case Control::AcquisitionMode:
      value = static_cast<uint32_t>(mode_);
      break;
    case Control::WidthMax:
    case Control::Width:
      value = width_;
      break;
    case Control::HeightMax:
    case Control::Height:
      value = kCaptureHeight;
      break;
    case Control::PixelSize:
      value = kPixelSize * 8;
      break;
    case Control::UserSetSelector:
      value = user_set_selector_;
      break;
    case Control::PayloadSize:
      value = getPayloadSize();
      break;
    case Control::ComponentSelector:
      value = component_selector_;
      break;
    case Control::ComponentEnable:
      value = (components_ & MaskOf(static_cast<Component>(component_selector_))) != 0 ? 1 : 0;
      break;
    case Control::ComponentIDValue:
      value = kComponents[component_selector_].id_value;
      break;
    case Control::PixelFormat:
      value = kComponents[component_selector_].data_format;
      break;
    case Control::Scan3dCoordinateSelector:
      value = coordinate_selector_;
      break;
    case Control::Scan3dAxisMin:
    case Control::Scan3dAxisMax: {
      const MeasuringRange range = measuringRange(coordinate_selector_);
      const double bound = reg->id == Control::Scan3dAxisMin ? range.min : range.max;
      std::memcpy(&value, &bound, sizeof bound);
      break;
    }
    default:
      ThrowUnknownAddress();
  }
  TLLOG(kChannel, TLLOG_TRACE, "Reading from " << FeatureName(*reg) << ": " << value);
  // Little-endian: the low `length` bytes of the value.
  std::memcpy(out, &value, reg->reg->length);
}

void MorloDeviceState::writeMemory(uint64_t address, const void* buffer, size_t size) {
  TLLOG(kChannel, TLLOG_DEBUG, "Attempting to write: 0x" << std::hex << address);
  ScopeLock<SimpleLock> lock(lock_);
  // A setting written to a camera that is gone would be reported as kept: ask the camera.
  if (!lost_.load() && !camera_.isConnected()) lost_ = true;
  refuseIfLost();
  const auto* in = static_cast<const unsigned char*>(buffer);
  if (const CaptureSettings::Register* reg = CaptureSettings::Find(address)) {
    RequireWhole(size, reg->length);
    settings_.write(address, in);
    return;
  }
  writeControlRegister(address, in, size);
}

void MorloDeviceState::writeControlRegister(uint64_t address, const unsigned char* in,
                                            size_t size) {
  const ControlRegister* reg = FindControl(address);
  if (reg == nullptr || !reg->reg->writable()) ThrowUnknownAddress();
  RequireWhole(size, reg->reg->length);

  switch (reg->id) {
    case Control::AddAcquisition:
      settings_.addAcquisition();
      break;
    case Control::ResetAcquisitions:
      settings_.resetAcquisitions();
      break;
    case Control::AcquisitionMode: {
      uint16_t raw = 0;
      std::memcpy(&raw, in, sizeof raw);
      const auto mode = static_cast<AcquisitionMode>(raw);
      if (mode != AcquisitionMode::SingleFrame && mode != AcquisitionMode::MultiAcquisitionFrame) {
        throw Morlo::Exceptions::GCException(
            GC_ERR_INVALID_VALUE, "AcquisitionMode " + ModeName(mode) +
                                      " cannot be captured by this camera; the modes are "
                                      "SingleFrame (0) and MultiAcquisitionFrame (3).");
      }
      mode_ = mode;
      TLLOG(kChannel, TLLOG_TRACE, "Acquisition mode changed to: " << ModeName(mode_));
      break;
    }
    case Control::AcquisitionStart:
      acquisition_started_ = true;
      setAcquisitionStartStopOrAbortHasBeenCalledAndNotify();
      TLLOG(kChannel, TLLOG_TRACE, "Acquisition started.");
      break;
    case Control::AcquisitionStop:
      acquisition_started_ = false;
      setAcquisitionStartStopOrAbortHasBeenCalledAndNotify();
      TLLOG(kChannel, TLLOG_TRACE, "Acquisition stopped.");
      break;
    case Control::UserSetSelector:
      std::memcpy(&user_set_selector_, in, sizeof user_set_selector_);
      break;
    case Control::UserSetLoad:
      if (user_set_selector_ != 0)
        throw Morlo::Exceptions::GCStandardException("Invalid value set for UserSetSelector: " +
                                                     std::to_string(user_set_selector_));
      if (components_ != kAllComponents) refuseComponentChangeWhileAcquiring("UserSetLoad");
      settings_.loadDefaults();
      components_ = kAllComponents;
      component_selector_ = 0;
      coordinate_selector_ = 0;
      break;
    case Control::ComponentSelector:
    case Control::Scan3dCoordinateSelector: {
      uint32_t selected = 0;
      std::memcpy(&selected, in, sizeof selected);
      const bool component = reg->id == Control::ComponentSelector;
      if (selected >= kComponentCount) {
        throw Morlo::Exceptions::GCException(
            GC_ERR_INVALID_VALUE, FeatureName(*reg) + " " + std::to_string(selected) +
                                      " selects nothing; the values are " +
                                      (component ? kComponentChoices : kCoordinateChoices) + ".");
      }
      (component ? component_selector_ : coordinate_selector_) = selected;
      break;
    }
    case Control::ComponentEnable: {
      const bool enable = in[0] != 0;
      const ComponentMask selected = MaskOf(static_cast<Component>(component_selector_));
      const ComponentMask wanted = enable ? (components_ | selected) : (components_ & ~selected);
      if (wanted != components_) refuseComponentChangeWhileAcquiring("ComponentEnable");
      components_ = wanted;
      TLLOG(kChannel, TLLOG_TRACE,
            "Component " << kComponents[component_selector_].name
                         << (enable ? " enabled." : " disabled."));
      break;
    }
    default:
      ThrowUnknownAddress();
  }
}

std::vector<URLInfo_> MorloDeviceState::getManifestTable() const {
  const std::string xml = Embedded::CameraXml.Text();
  std::vector<URLInfo_> urls;
  urls.push_back(MakeURLInfo(BuildLocalURL(kXmlFileName, xml, kXmlAddress), kXmlVersionMajor,
                             kXmlVersionMinor, kXmlVersionSubminor, sch_version_major,
                             sch_version_minor, Embedded::CameraXml.Sha1(), URL_SCHEME_LOCAL,
                             kXmlAddress, xml.size(), kXmlFileName, true, true, true));
  TLLOG(kChannel, TLLOG_TRACE, "GetManifestTable successfully called.");
  return urls;
}

void MorloDeviceState::refuseComponentChangeWhileAcquiring(const char* feature) const {
  if (!stream_active_.load()) return;
  throw Morlo::Exceptions::GCException(
      GC_ERR_BUSY, std::string(feature) +
                       ": the components cannot change while the data stream acquires; stop the "
                       "acquisition (DSStopAcquisition) first.");
}

void MorloDeviceState::setStreamActive(bool active) {
  stream_active_ = active;
}

ComponentMask MorloDeviceState::components() const {
  ScopeLock<SimpleLock> lock(lock_);
  return components_;
}

MorloDeviceState::MeasuringRange MorloDeviceState::measuringRange(uint32_t coordinate) const {
  // The depth the camera measures in (its default depth range), and the field of view at the far
  // end of it: x and y lie within the view cone up to the largest depth.
  const Morlo::Range<double> depth =
      settings_.defaultSequence().get<Morlo::Settings::RegionOfInterest::Depth::Range>().value();
  const double focal = kFocalLengthAt1920 * static_cast<double>(width_) / 1920.0;
  switch (coordinate) {
    case 0: {
      const double x = depth.max() * (static_cast<double>(width_) / 2.0) / focal;
      return {-x, x};
    }
    case 1: {
      const double y = depth.max() * (static_cast<double>(kCaptureHeight) / 2.0) / focal;
      return {-y, y};
    }
    default:
      return {depth.min(), depth.max()};
  }
}

uint32_t MorloDeviceState::getPayloadSize() const {
  ScopeLock<SimpleLock> lock(lock_);
  const uint32_t payload = static_cast<uint32_t>(width_) * static_cast<uint32_t>(kCaptureHeight) *
                           static_cast<uint32_t>(LayoutOf(components_).bytes_per_point);
  TLLOG(kChannel, TLLOG_TRACE, "GetPayloadSize successfully called.");
  return payload;
}

AcquisitionMode MorloDeviceState::getAcquisitionMode() const {
  ScopeLock<SimpleLock> lock(lock_);
  return mode_;
}

bool MorloDeviceState::acquisitionStarted() const {
  ScopeLock<SimpleLock> lock(lock_);
  return acquisition_started_;
}

Morlo::Settings MorloDeviceState::settings(AcquisitionMode mode) const {
  ScopeLock<SimpleLock> lock(lock_);
  return settings_.build(mode);
}

void MorloDeviceState::capture(const Morlo::Settings& settings, Morlo::Frame& frame,
                               const std::atomic<bool>& quiet) {
  ScopeLock<SimpleLock> lock(lock_);
  refuseIfLost();
  const auto start = std::chrono::steady_clock::now();
  Morlo::Frame captured = camera_.withCamera([this, &settings](Morlo::Camera& camera) {
    try {
      return camera.capture(settings);
    } catch (...) {
      if (!camera.isConnected()) lost_ = true;
      throw;
    }
  });
  frame = std::move(captured);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  TLLOG(kChannel, TLLOG_DEBUG,
        "m_camera.capture(settings) took " << elapsed.count() << " milliseconds");
  TLLOG(kChannel, TLLOG_INFO, "Image captured.");
  if (!quiet.load()) TLLOG(kChannel, TLLOG_TRACE, "capture successfully called.");
}

void MorloDeviceState::setAcquisitionStartStopOrAbortHasBeenCalledAndNotify() {
  {
    std::lock_guard<std::mutex> guard(signal_mutex_);
    signal_raised_ = true;
  }
  signal_condition_.notify_all();
}

void MorloDeviceState::setAcquisitionStartStopOrAbortHasBeenCalled(bool called) {
  std::lock_guard<std::mutex> guard(signal_mutex_);
  signal_raised_ = called;
}

void MorloDeviceState::resetAcquisitionStartStopOrAbortHasBeenCalled() {
  setAcquisitionStartStopOrAbortHasBeenCalled(false);
}

void MorloDeviceState::waitForAcquisitionStartStopOrAbortToBeCalled() {
  std::unique_lock<std::mutex> guard(signal_mutex_);
  signal_condition_.wait(guard, [this] { return signal_raised_; });
}

}  // namespace MorloGenTL
