/*
 * Implements the register space of one open device: a read tries the camera XML at kXmlAddress,
 * then the capture settings table, then the device controls, and a write first asks whether the
 * camera is still connected, then goes to the settings or the controls. Every register access
 * holds the state lock and is refused with GC_ERR_IO once the atomic lost flag is set. Captures
 * run under the camera mutex alone. A capture that fails with the camera disconnected, or a check
 * that finds it so, sets the flag, logs it once and tells the acquisition state machine.
 */
#include "MorloGenTLDeviceState.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "EmbeddedXml.h"
#include "ErrorHandling.h"
#include "Logger.h"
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
// Version of the camera XML (its MajorVersion, MinorVersion and SubMinorVersion): the producer's.
constexpr int32_t kXmlVersionMajor = kVersionMajor;
constexpr int32_t kXmlVersionMinor = kVersionMinor;
constexpr int32_t kXmlVersionSubminor = kVersionSubminor;

// Marked noreturn so that callers such as RequireWhole and readMemory need no code after it.
[[noreturn]] void ThrowUnknownAddress() {
  throw Morlo::Exceptions::GCException(GC_ERR_INVALID_ADDRESS, kUnknownAddress);
}

// A register is only ever accessed whole: fewer bytes than its length is a partial access.
void RequireWhole(size_t size, uint32_t length) {
  // For example, a 4-byte register read with size 2 throws, while size 8 passes and only the
  // register's 4 bytes move.
  if (size < length) ThrowUnknownAddress();
}

// The width in points comes from the revision's major number: 0 or 3 gives 1920 and 4 gives 1944.
// Any other major throws, which makes the device state's construction fail.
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

}  // namespace

// Members are built in declaration order (camera_, serial_number_, settings_, acquisition_,
// controls_). controls_ can therefore take serial_number_, settings_ and acquisition_, which are
// already built when it is constructed.
MorloDeviceState::MorloDeviceState(const ConcurrentCamera& camera)
    : camera_(camera),
      serial_number_(camera_.serialNumber()),
      settings_(camera_.defaultSequenceSettings(), camera_.defaultAcquisitionSettings()),
      controls_({serial_number_, camera_.modelName(), WidthFor(camera_.cameraInfo())}, settings_,
                acquisition_) {
  // Runs only once controls_ is complete. A set that cannot be loaded leaves the factory settings
  // and does not fail the construction.
  controls_.loadDefaultUserSet();
}

std::string MorloDeviceState::lostText() const {
  return "The camera " + serial_number_ +
         " is lost (unplugged or disconnected): close the device and open it again once the camera "
         "is back.";
}

void MorloDeviceState::refuseIfLost() const {
  if (lost_.load()) throw Morlo::Exceptions::GCException(GC_ERR_IO, lostText());
}

void MorloDeviceState::markLost() {
  // exchange logs only for the first caller that sets the flag, so a camera lost twice is logged
  // once. The acquisition is told on every call.
  if (!lost_.exchange(true)) TLLOG(kChannel, TLLOG_ERROR, lostText());
  acquisition_.lose();
}

bool MorloDeviceState::isCameraReady() const {
  return !lost_.load() && camera_.isConnected();
}

bool MorloDeviceState::checkCamera() {
  if (lost_.load()) return false;
  // Only an answer of false marks the camera lost.
  if (camera_.isConnectedIfIdle() == false) markLost();
  return !lost_.load();
}

void MorloDeviceState::setFailureSink(FailureSink sink) {
  std::lock_guard<std::mutex> guard(sink_mutex_);
  failure_sink_ = std::move(sink);
}

// Logs before taking sink_mutex_. The sink is called under that mutex, so setFailureSink cannot
// replace or clear it during a call.
void MorloDeviceState::reportFailure(GC_ERROR code, const std::string& text) {
  TLLOG(kChannel, TLLOG_ERROR, text);
  std::lock_guard<std::mutex> guard(sink_mutex_);
  if (failure_sink_) failure_sink_(code, text);
}

void MorloDeviceState::readMemory(uint64_t address, void* buffer, size_t size) {
  TLLOG(kChannel, TLLOG_DEBUG, "Attempting to read: 0x" << std::hex << address);
  // Taken before the lost check, so the check and the access form one step under the state lock.
  ScopeLock<SimpleLock> lock(lock_);
  refuseIfLost();
  auto* out = static_cast<unsigned char*>(buffer);
  if (address == kXmlAddress) {
    TLLOG(kChannel, TLLOG_DEBUG, "Reading XML_ADDRESS.");
    // Unlike numeric registers, the XML needs its exact length: a larger buffer is refused too.
    if (size != Embedded::CameraXml.size) ThrowUnknownAddress();
    std::memcpy(out, Embedded::CameraXml.data, Embedded::CameraXml.size);
    return;
  }
  // Capture settings are tried before the controls. controls_.read throws GC_ERR_INVALID_ADDRESS
  // for any address that neither table holds.
  if (const CaptureSettings::Register* reg = CaptureSettings::Find(address)) {
    RequireWhole(size, reg->length);
    settings_.read(address, out);
    return;
  }
  controls_.read(address, out, size);
}

void MorloDeviceState::writeMemory(uint64_t address, const void* buffer, size_t size) {
  TLLOG(kChannel, TLLOG_DEBUG, "Attempting to write: 0x" << std::hex << address);
  ScopeLock<SimpleLock> lock(lock_);
  // A setting written to a camera that is gone would be reported as kept: ask the camera, unless
  // a capture uses it now (that capture finds out).
  checkCamera();
  // Comes after checkCamera, so a write that has just found the camera disconnected is refused in
  // the same call and nothing is stored.
  refuseIfLost();
  const auto* in = static_cast<const unsigned char*>(buffer);
  if (const CaptureSettings::Register* reg = CaptureSettings::Find(address)) {
    RequireWhole(size, reg->length);
    settings_.write(address, in);
    return;
  }
  controls_.write(address, in, size);
}

std::vector<URLInfo_> MorloDeviceState::getManifestTable() const {
  const std::string xml = Embedded::CameraXml.Text();
  std::vector<URLInfo_> urls;
  // The XML text is built again on every call, and its length and SHA-1 go into the single entry
  // along with the address and file name.
  urls.push_back(MakeURLInfo(BuildLocalURL(kXmlFileName, xml, kXmlAddress), kXmlVersionMajor,
                             kXmlVersionMinor, kXmlVersionSubminor, sch_version_major,
                             sch_version_minor, Embedded::CameraXml.Sha1(), URL_SCHEME_LOCAL,
                             kXmlAddress, xml.size(), kXmlFileName, true, true, true));
  TLLOG(kChannel, TLLOG_TRACE, "GetManifestTable successfully called.");
  return urls;
}

void MorloDeviceState::setStreamActive(bool active) {
  controls_.setStreamActive(active);
}

ComponentMask MorloDeviceState::components() const {
  ScopeLock<SimpleLock> lock(lock_);
  return controls_.components();
}

uint32_t MorloDeviceState::getPayloadSize() const {
  ScopeLock<SimpleLock> lock(lock_);
  const uint32_t payload = controls_.payloadSize();
  TLLOG(kChannel, TLLOG_TRACE, "GetPayloadSize successfully called.");
  return payload;
}

Morlo::Settings MorloDeviceState::settings(AcquisitionMode mode) const {
  ScopeLock<SimpleLock> lock(lock_);
  return settings_.build(mode);
}

void MorloDeviceState::capture(const Morlo::Settings& settings, Morlo::Frame& frame,
                               const std::atomic<bool>& quiet) {
  // The state lock is not taken here: only the camera mutex inside withCamera serialises captures,
  // so register accesses never wait for one.
  refuseIfLost();
  const auto start = std::chrono::steady_clock::now();
  Morlo::Frame captured = camera_.withCamera([this, &settings](Morlo::Camera& camera) {
    try {
      return camera.capture(settings);
    } catch (...) {
      // Only a failure that leaves the camera disconnected marks it lost. Every failure is
      // rethrown unchanged.
      if (!camera.isConnected()) markLost();
      throw;
    }
  });
  // The caller's frame is assigned only after a successful capture; a throw leaves it as it was.
  frame = std::move(captured);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  TLLOG(kChannel, TLLOG_DEBUG,
        "m_camera.capture(settings) took " << elapsed.count() << " milliseconds");
  TLLOG(kChannel, TLLOG_INFO, "Image captured.");
  // A set quiet flag suppresses only this Trace line; the Debug and Info lines are still written.
  if (!quiet.load()) TLLOG(kChannel, TLLOG_TRACE, "capture successfully called.");
}

}  // namespace MorloGenTL
