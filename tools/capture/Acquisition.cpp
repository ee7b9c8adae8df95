/*
 * Finds a camera through GenTL producers, opens it and captures a run of point-cloud frames into
 * files. LocateDevice tries each producer file in turn and returns the first device matching an ID
 * or serial number, the LocatedDevice owning the producer and system that found it; OpenDevice
 * opens that device and the features of its remote port. RunCapture applies a user set, the chosen
 * components and the settings, opens a DataStream, announces and queues buffers, registers the
 * new-buffer event and starts acquisition. For each frame it waits for a buffer, maps the buffer's
 * parts into a PointCloudView of pointers into that buffer, writes PLY and PNG files and only then
 * queues the buffer again; Teardown stops, flushes, unregisters, revokes and closes the stream in
 * that order.
 */
#include "Acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace morlo_capture {
namespace {

// PFNC formats of the three parts of a point-cloud payload.
constexpr uint64_t kCoord3D_ABC32f = 0x026000C0;
constexpr uint64_t kConfidence32f = 0x012000C8;
constexpr uint64_t kBGRa8 = 0x02200017;

// Given to each producer's Discover, in milliseconds.
constexpr uint64_t kDiscoveryTimeoutMs = 2000;

// Used in the not-found message: the device ID, followed by its serial number when the producer
// reports one.
std::string DescribeDevice(const DeviceEntry& device) {
  std::string text = device.id;
  if (!device.serial_number.empty()) text += " (serial number " + device.serial_number + ")";
  return text;
}

}  // namespace

// An empty device_id takes the first device found; otherwise a device matches by ID or by serial
// number. A producer that fails is noted and the next file tried, and the search throws when no
// file loads or no device matches.
LocatedDevice LocateDevice(const std::vector<std::string>& producer_files,
                           const std::string& device_id) {
  std::vector<std::string> problems;
  std::vector<std::string> seen;
  size_t loaded = 0;
  for (const std::string& file : producer_files) {
    // A fresh LocatedDevice for each file: when no device matches, it is destroyed at the end of
    // the iteration, releasing that producer and its system, while the returned one keeps them
    // alive for the caller.
    LocatedDevice located;
    try {
      located.producer = std::make_unique<Producer>(file);
      // Counted as soon as the producer loads, before its System opens, so a producer whose System
      // or discovery fails leads to "no camera found" with its error listed, not to "could not be
      // loaded".
      ++loaded;
      located.system = std::make_unique<System>(*located.producer);
      const SystemEntry system = located.system->Discover(kDiscoveryTimeoutMs);
      for (const InterfaceEntry& itf : system.interfaces) {
        // An interface's error is recorded, but whatever devices it still lists are searched.
        if (!itf.error.empty())
          problems.push_back(file + ": interface " + itf.id + ": " + itf.error);
        for (const DeviceEntry& device : itf.devices) {
          seen.push_back(DescribeDevice(device));
          // With an empty ID this returns the first device of the first interface of the first
          // producer that lists any.
          if (device_id.empty() || device.id == device_id || device.serial_number == device_id) {
            located.interface_id = itf.id;
            located.device = device;
            return located;
          }
        }
      }
    } catch (const std::exception& error) {
      // Catches failures of loading, of opening the System and of discovery alike.
      problems.push_back(error.what());
    }
  }
  // Also reached with an empty list of files, which gives this message with no problems after it.
  if (loaded == 0) {
    std::string message = "no GenTL producer could be loaded:";
    for (const std::string& problem : problems) message += "\n  " + problem;
    throw std::runtime_error(message);
  }
  std::string message = device_id.empty()
                            ? "no camera found"
                            : "no camera with ID or serial number \"" + device_id + "\"";
  // Counts the files given, whether or not they loaded.
  message += " (producers searched: " + std::to_string(producer_files.size());
  if (!seen.empty()) {
    message += "; cameras found:";
    for (const std::string& device : seen) message += " " + device;
  }
  message += ")";
  for (const std::string& problem : problems) message += "\n  " + problem;
  throw std::runtime_error(message);
}

// producer_ refers to the producer owned by located, so the LocatedDevice must outlive this
// object; the interface is opened through located's system and the device with control access.
OpenDevice::OpenDevice(LocatedDevice& located) : producer_(*located.producer) {
  const CtiFunctions& fn = producer_.fn();
  IF_HANDLE iface = located.system->OpenInterface(located.interface_id);
  DEV_HANDLE device = nullptr;
  producer_.Check(fn.IFOpenDevice(iface, located.device.id.c_str(), DEVICE_ACCESS_CONTROL, &device),
                  "IFOpenDevice");
  // The device handle is handed to device_, together with DevClose, before DevGetPort is tried.
  device_ = ScopedHandle(device, fn.DevClose);
  PORT_HANDLE port = nullptr;
  producer_.Check(fn.DevGetPort(device, &port), "DevGetPort");
  features_ = std::make_unique<CameraFeatures>(producer_, port);
}

OpenDevice::~OpenDevice() {
  // Reset first, so the features built on the device's port go before any other member is
  // destroyed, whatever order the members are declared in.
  features_.reset();
}

// Opens the device's first data stream, index 0; a device offering no stream is refused.
DataStream::DataStream(const Producer& producer, DEV_HANDLE device) : producer_(producer) {
  const CtiFunctions& fn = producer_.fn();
  uint32_t count = 0;
  producer_.Check(fn.DevGetNumDataStreams(device, &count), "DevGetNumDataStreams");
  if (count == 0) throw std::runtime_error("the device offers no data stream");
  const std::string id = producer_.PlainString(
      [&](char* buffer, size_t* size) { return fn.DevGetDataStreamID(device, 0, buffer, size); },
      "DevGetDataStreamID");
  DS_HANDLE stream = nullptr;
  producer_.Check(fn.DevOpenDataStream(device, id.c_str(), &stream), "DevOpenDataStream");
  stream_ = ScopedHandle(stream, fn.DSClose);
}

DataStream::~DataStream() {
  // The destructor passes false, so teardown failures are dropped there; Close passes true and
  // throws the first of them.
  Teardown(false);
}

void DataStream::Close() {
  Teardown(true);
}

// Does nothing once the stream has been torn down, so Close followed by the destructor tears down
// once.
void DataStream::Teardown(bool report) {
  if (stream_.get() == nullptr) return;
  const CtiFunctions& fn = producer_.fn();
  DS_HANDLE stream = stream_.get();
  std::string first_failure;
  GC_ERROR first_code = GC_ERR_SUCCESS;
  // Keeps only the first failure's text and code, turned into a GenTLError by Check; later steps
  // still run, so every step is attempted even after one fails.
  auto note = [&](GC_ERROR result, const char* call) {
    if (result == GC_ERR_SUCCESS || !first_failure.empty()) return;
    try {
      producer_.Check(result, call);
    } catch (const GenTLError& error) {
      first_failure = error.what();
      first_code = error.code();
    }
  };
  // Stopped only if Start succeeded; started_ is cleared either way so the flag never outlives the
  // stream.
  if (started_) note(fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), "DSStopAcquisition");
  started_ = false;
  // Discards every buffer, queued or delivered, before the buffers are revoked below.
  note(fn.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), "DSFlushQueue");
  if (new_buffer_event_ != nullptr)
    note(fn.GCUnregisterEvent(stream, EVENT_NEW_BUFFER), "GCUnregisterEvent");
  new_buffer_event_ = nullptr;
  for (BUFFER_HANDLE buffer : buffers_)
    note(fn.DSRevokeBuffer(stream, buffer, nullptr, nullptr), "DSRevokeBuffer");
  buffers_.clear();
  // stream_ gives up the handle before DSClose is called directly, so the close is done once here
  // and its result can be noted.
  stream_.Release();
  const GC_ERROR closed = fn.DSClose(stream);
  note(closed, "DSClose");
  // Only Close reports; the destructor never throws from here.
  if (report && !first_failure.empty()) throw GenTLError(first_failure, first_code);
}

// Takes the stream's own payload size when the stream says it defines one, otherwise the camera's
// PayloadSize feature; zero, negative or too large values are refused.
size_t DataStream::PayloadSize(CameraFeatures& features) const {
  const CtiFunctions& fn = producer_.fn();
  DS_HANDLE stream = handle();
  uint64_t defines = 0;
  try {
    defines = producer_.InfoNumber(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
          return fn.DSGetInfo(stream, STREAM_INFO_DEFINES_PAYLOADSIZE, type, buffer, size);
        },
        "DSGetInfo(STREAM_INFO_DEFINES_PAYLOADSIZE)");
  } catch (const GenTLError&) {
    // A stream that cannot answer is treated as one that does not define the payload size.
    defines = 0;  // not answered: the remote device's PayloadSize counts
  }
  uint64_t payload = 0;
  if (defines != 0) {
    payload = producer_.InfoNumber(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
          return fn.DSGetInfo(stream, STREAM_INFO_PAYLOAD_SIZE, type, buffer, size);
        },
        "DSGetInfo(STREAM_INFO_PAYLOAD_SIZE)");
  } else {
    const int64_t remote = features.GetInteger("PayloadSize");
    if (remote < 0) throw std::runtime_error("the camera reports a negative PayloadSize");
    payload = static_cast<uint64_t>(remote);
  }
  if (payload == 0) throw std::runtime_error("the camera reports a payload size of 0");
  // Can only trigger where size_t is narrower than 64 bits, for example a 5 GB payload with a
  // 32-bit size_t.
  if (payload > std::numeric_limits<size_t>::max())
    throw std::runtime_error("the camera's payload size does not fit in memory");
  return static_cast<size_t>(payload);
}

// Each buffer of size bytes is allocated by the producer; its handle is kept for requeuing and for
// revoking in Teardown, including the ones announced before a failure partway through.
void DataStream::AnnounceBuffers(size_t size, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    BUFFER_HANDLE buffer = nullptr;
    producer_.Check(producer_.fn().DSAllocAndAnnounceBuffer(handle(), size, nullptr, &buffer),
                    "DSAllocAndAnnounceBuffer");
    buffers_.push_back(buffer);
  }
}

void DataStream::QueueAllBuffers() {
  for (BUFFER_HANDLE buffer : buffers_) Queue(buffer);
}

void DataStream::Queue(BUFFER_HANDLE buffer) {
  producer_.Check(producer_.fn().DSQueueBuffer(handle(), buffer), "DSQueueBuffer");
}

// WaitForBuffer refuses to run until this has stored the event.
void DataStream::RegisterNewBufferEvent() {
  EVENT_HANDLE event = nullptr;
  producer_.Check(producer_.fn().GCRegisterEvent(handle(), EVENT_NEW_BUFFER, &event),
                  "GCRegisterEvent(EVENT_NEW_BUFFER)");
  new_buffer_event_ = event;
}

// GENTL_INFINITE sets no limit on the number of frames: acquisition runs until Stop.
void DataStream::Start() {
  producer_.Check(
      producer_.fn().DSStartAcquisition(handle(), ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
      "DSStartAcquisition");
  started_ = true;
}

void DataStream::Stop() {
  // Cleared before the call, so a failed stop is not tried again by Teardown.
  started_ = false;
  producer_.Check(producer_.fn().DSStopAcquisition(handle(), ACQ_STOP_FLAGS_DEFAULT),
                  "DSStopAcquisition");
}

// Blocks on the new-buffer event for at most timeout_ms and returns the delivered buffer's handle.
BUFFER_HANDLE DataStream::WaitForBuffer(uint64_t timeout_ms) {
  if (new_buffer_event_ == nullptr) throw std::logic_error("no new-buffer event registered");
  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  const GC_ERROR result = producer_.fn().EventGetData(new_buffer_event_, &data, &size, timeout_ms);
  // A timeout is rethrown with the waited time in the message, keeping the producer's text and
  // error code.
  if (result == GC_ERR_TIMEOUT) {
    try {
      producer_.Check(result, "EventGetData");
    } catch (const GenTLError& error) {
      throw GenTLError("timeout: no frame arrived within " + std::to_string(timeout_ms) + " ms (" +
                           error.what() + ")",
                       result);
    }
  }
  producer_.Check(result, "EventGetData(EVENT_NEW_BUFFER)");
  // A reply shorter than the event data or without a handle gives no buffer to work with, so it is
  // refused.
  if (size < sizeof data || data.BufferHandle == nullptr)
    throw std::runtime_error("EventGetData delivered no buffer handle");
  return data.BufferHandle;
}

// Checks that the buffer holds a complete multi-part payload and points xyz, snr and bgra into the
// buffer's memory without copying; the pointers are only usable until the buffer is queued again.
// frame_id is optional and set to 0 when the producer cannot give it.
PointCloudView DataStream::PointCloudOf(BUFFER_HANDLE buffer, uint64_t* frame_id) const {
  const CtiFunctions& fn = producer_.fn();
  DS_HANDLE stream = handle();
  auto buffer_number = [&](BUFFER_INFO_CMD cmd, const char* call) {
    return producer_.InfoNumber(
        [&](INFO_DATATYPE* type, void* out, size_t* size) {
          return fn.DSGetBufferInfo(stream, buffer, cmd, type, out, size);
        },
        call);
  };
  // Any nonzero answer marks the frame as failed, so its parts are not read.
  if (buffer_number(BUFFER_INFO_IS_INCOMPLETE, "DSGetBufferInfo(BUFFER_INFO_IS_INCOMPLETE)") != 0) {
    // A frame whose capture failed; the camera's reason is on the device's error event.
    const uint64_t failed =
        buffer_number(BUFFER_INFO_FRAMEID, "DSGetBufferInfo(BUFFER_INFO_FRAMEID)");
    throw std::runtime_error("the producer delivered an incomplete buffer (frame " +
                             std::to_string(failed) + " failed)");
  }
  const uint64_t payload_type =
      buffer_number(BUFFER_INFO_PAYLOADTYPE, "DSGetBufferInfo(BUFFER_INFO_PAYLOADTYPE)");
  if (payload_type != PAYLOAD_TYPE_MULTI_PART)
    throw std::runtime_error("the producer delivered payload type " + std::to_string(payload_type) +
                             ", not a multi-part point cloud");
  // The buffer's base address and size bound every part checked below.
  const uint64_t base = buffer_number(BUFFER_INFO_BASE, "DSGetBufferInfo(BUFFER_INFO_BASE)");
  const uint64_t buffer_size = buffer_number(BUFFER_INFO_SIZE, "DSGetBufferInfo(BUFFER_INFO_SIZE)");
  if (frame_id != nullptr) {
    try {
      *frame_id = buffer_number(BUFFER_INFO_FRAMEID, "DSGetBufferInfo(BUFFER_INFO_FRAMEID)");
    } catch (const GenTLError&) {
      *frame_id = 0;
    }
  }
  uint32_t parts = 0;
  producer_.Check(fn.DSGetNumBufferParts(stream, buffer, &parts), "DSGetNumBufferParts");

  PointCloudView cloud;
  // Parts are walked in the producer's order; a part of a format not listed here is skipped.
  for (uint32_t part = 0; part < parts; ++part) {
    auto part_number = [&](BUFFER_PART_INFO_CMD cmd) {
      return producer_.InfoNumber(
          [&](INFO_DATATYPE* type, void* out, size_t* size) {
            return fn.DSGetBufferPartInfo(stream, buffer, part, cmd, type, out, size);
          },
          "DSGetBufferPartInfo");
    };
    const uint64_t format = part_number(BUFFER_PART_INFO_DATA_FORMAT);
    size_t element = 0;
    const void** target = nullptr;
    if (format == kCoord3D_ABC32f) {
      // Three 32-bit floats per point; the two formats below hold 4 bytes per point.
      element = 12;
      target = &cloud.xyz;
    } else if (format == kConfidence32f) {
      element = 4;
      target = &cloud.snr;
    } else if (format == kBGRa8) {
      element = 4;
      target = &cloud.bgra;
    } else {
      continue;  // a part this tool does not show
    }
    const uint64_t width = part_number(BUFFER_PART_INFO_WIDTH);
    const uint64_t height = part_number(BUFFER_PART_INFO_HEIGHT);
    const uint64_t part_base = part_number(BUFFER_PART_INFO_BASE);
    const uint64_t part_size = part_number(BUFFER_PART_INFO_DATA_SIZE);
    // Limiting each side to 1 << 20 (1048576) also keeps width * height * element below 2^44, so
    // the product below cannot overflow.
    if (width == 0 || height == 0 || width > (1u << 20) || height > (1u << 20))
      throw std::runtime_error("part " + std::to_string(part) + " has an implausible size " +
                               std::to_string(width) + " x " + std::to_string(height));
    // The first accepted part sets the size; every later known part must match it.
    if (cloud.width != 0 && (cloud.width != width || cloud.height != height))
      throw std::runtime_error("the parts of the buffer differ in width or height");
    const uint64_t needed = width * height * element;
    if (part_size < needed)
      throw std::runtime_error("part " + std::to_string(part) + " holds " +
                               std::to_string(part_size) + " bytes, " + std::to_string(needed) +
                               " are needed for " + std::to_string(width) + " x " +
                               std::to_string(height) + " points");
    // The part must start inside the buffer and end by its end; each subtraction is done only
    // after its operands are known to be in order. Example: base 0x1000, size 100, part at 0x1040
    // is offset 64, leaving 36 bytes, so a part needing 40 bytes is refused.
    if (part_base < base || part_base - base > buffer_size ||
        needed > buffer_size - (part_base - base))
      throw std::runtime_error("part " + std::to_string(part) + " lies outside its buffer");
    // target is still null for the first part of each format, so a second part of the same format
    // is refused.
    if (*target != nullptr) throw std::runtime_error("the buffer holds two parts of one format");
    cloud.width = static_cast<size_t>(width);
    cloud.height = static_cast<size_t>(height);
    *target = reinterpret_cast<const void*>(static_cast<uintptr_t>(part_base));
  }
  // A buffer whose parts all have unknown formats gives no view.
  if (cloud.xyz == nullptr && cloud.snr == nullptr && cloud.bgra == nullptr)
    throw std::runtime_error("the buffer's " + std::to_string(parts) +
                             " part(s) hold none of coordinates (Coord3D_ABC32f), "
                             "signal-to-noise ratio (Confidence32f) or colour (BGRa8)");
  return cloud;
}

// Does nothing unless --components was given. Wanted components missing from the camera's
// ComponentSelector entries are refused; unwanted ones it lacks are skipped.
void SelectComponents(CameraFeatures& features, const ComponentChoice& choice,
                      std::ostream& progress) {
  if (!choice.given) return;
  if (!features.Has("ComponentSelector") || !features.Has("ComponentEnable"))
    throw std::runtime_error(
        "--components: this camera does not let its components be chosen (its description has "
        "no ComponentSelector and ComponentEnable)");
  const std::vector<std::string> offered = features.Entries("ComponentSelector");
  std::string offered_text;
  for (const std::string& entry : offered)
    offered_text += (offered_text.empty() ? "" : ", ") + entry;
  constexpr Component kAll[] = {Component::Range, Component::Confidence, Component::Intensity};
  // The wanted components are switched on before the others are switched off, so that the
  // camera is never left with nothing to send.
  for (const bool enable : {true, false}) {
    for (const Component component : kAll) {
      if (choice.Has(component) != enable) continue;
      const char* name = ComponentFeatureName(component);
      if (std::find(offered.begin(), offered.end(), name) == offered.end()) {
        if (!enable) continue;  // a component the camera does not have is never sent
        throw std::runtime_error(std::string("--components: this camera has no component ") + name +
                                 " (its ComponentSelector offers " + offered_text + ")");
      }
      // The selector is set first because ComponentEnable applies to the selected component.
      features.Set("ComponentSelector", name);
      const std::string now = features.Set("ComponentEnable", enable ? "true" : "false");
      // Reports the value that Set returns.
      progress << "set ComponentEnable[" << name << "] = " << now << "\n";
    }
  }
}

void LoadUserSet(CameraFeatures& features, const std::string& name, std::ostream& progress) {
  // An empty name loads no set.
  if (name.empty()) return;
  if (!features.Has("UserSetSelector") || !features.Has("UserSetLoad"))
    throw std::runtime_error(
        "--user-set: this camera keeps no user sets (its description has no UserSetSelector and "
        "UserSetLoad)");
  try {
    features.Set("UserSetSelector", name);
    features.Execute("UserSetLoad");
  } catch (const std::exception& error) {
    // Any failure names the option and the set, keeping the camera's message.
    throw std::runtime_error("--user-set " + name + ": " + error.what());
  }
  progress << "loaded user set " << name << "\n";
}

namespace {

// What the camera was asked for and did not send, as a message; empty when nothing is missing.
std::string MissingComponents(const ComponentChoice& choice, const PointCloudView& cloud) {
  // Only components asked for with --components are checked. Example: asking for Range and
  // Intensity and receiving only coordinates gives "colour (" followed by the Intensity feature
  // name and ")".
  std::string missing;
  auto check = [&](Component component, const void* part, const char* what) {
    if (choice.given && choice.Has(component) && part == nullptr)
      missing += std::string(missing.empty() ? "" : ", ") + what + " (" +
                 ComponentFeatureName(component) + ")";
  };
  check(Component::Range, cloud.xyz, "coordinates");
  check(Component::Confidence, cloud.snr, "signal-to-noise ratio");
  check(Component::Intensity, cloud.bgra, "colour");
  return missing;
}

}  // namespace

// The order is fixed: user set, components, settings, then the stream; the stream's payload size
// is read only after all settings are applied.
CaptureSummary RunCapture(OpenDevice& device, const Options& options, std::ostream& progress) {
  CameraFeatures& features = device.features();
  // The set first, so that what the command line gives explicitly overrides what it holds.
  LoadUserSet(features, options.user_set, progress);
  SelectComponents(features, options.components, progress);
  // Applied in the order given, after the user set and the components, so the command line's
  // values win.
  for (const auto& [name, value] : options.settings) {
    const std::string now = features.Set(name, value);
    // Falls back to the requested value when Set returns an empty text.
    progress << "set " << name << " = " << (now.empty() ? value : now) << "\n";
  }
  // How many frames one AcquisitionStart captures: one in SingleFrame and MultiAcquisitionFrame
  // mode, AcquisitionFrameCount in MultiFrame mode; Continuous (0 here) captures until stopped.
  // With TriggerMode On the camera captures only when triggered: the tool triggers every frame.
  const std::string mode =
      features.Has("AcquisitionMode") ? features.Get("AcquisitionMode") : "Continuous";
  // Example: MultiFrame with AcquisitionFrameCount 3 and 7 frames asked for starts acquisition at
  // frames 0, 3 and 6; Continuous stays at 0, so only frame 0 starts it.
  uint64_t frames_per_start = 0;
  if (mode == "SingleFrame" || mode == "MultiAcquisitionFrame") frames_per_start = 1;
  // std::stoull throws on a count that is not a number.
  if (mode == "MultiFrame") frames_per_start = std::stoull(features.Get("AcquisitionFrameCount"));
  const bool triggered = features.Has("TriggerMode") && features.Get("TriggerMode") == "On";

  const std::filesystem::path out_dir = options.out_dir;
  std::error_code dir_error;
  // Creates missing parent folders too; a folder that already exists is no error.
  std::filesystem::create_directories(out_dir, dir_error);
  if (dir_error)
    throw std::runtime_error("cannot create the folder " + out_dir.string() + ": " +
                             dir_error.message());

  // Must come after all settings above, since the payload size depends on them.
  DataStream stream(device.producer(), device.handle());
  const size_t payload = stream.PayloadSize(features);
  stream.AnnounceBuffers(payload, options.buffers);
  stream.QueueAllBuffers();
  // The event is registered after the buffers are queued and before acquisition starts, as
  // WaitForBuffer needs it.
  stream.RegisterNewBufferEvent();

  // Executes AcquisitionStop on every path once AcquisitionStart has been executed.
  struct AcquisitionCommand {
    CameraFeatures& features;
    bool running = false;
    void Start() {
      features.Execute("AcquisitionStart");
      running = true;
    }
    void Stop() {
      running = false;
      features.Execute("AcquisitionStop");
    }
    ~AcquisitionCommand() {
      if (running) try {
          // Runs while an exception unwinds, so a failure here is swallowed instead of replacing
          // the first error.
          features.Execute("AcquisitionStop");
        } catch (...) {
        }
    }
  } command{features};

  CaptureSummary summary;
  const auto begin = std::chrono::steady_clock::now();
  // The stream accepts buffers before the camera is first told to start.
  stream.Start();
  for (uint32_t index = 0; index < options.frames; ++index) {
    // Frame 0 always starts acquisition; with a nonzero frames_per_start every multiple of it
    // starts it again.
    if (index == 0 || (frames_per_start != 0 && index % frames_per_start == 0)) command.Start();
    // With TriggerMode On the camera sends nothing until triggered, so each frame gets one
    // software trigger.
    if (triggered) features.Execute("TriggerSoftware");
    const BUFFER_HANDLE buffer = stream.WaitForBuffer(options.timeout_ms);
    // cloud's pointers lead into buffer, so every file must be written before the buffer is queued
    // again below.
    const PointCloudView cloud = stream.PointCloudOf(buffer, nullptr);

    const std::string missing = MissingComponents(options.components, cloud);
    if (!missing.empty())
      throw std::runtime_error("frame " + std::to_string(index + 1) +
                               ": the camera sent no part for " + missing +
                               " although --components asks for it");

    char stem_text[32];
    // index + 1 padded to four digits: frame 7 gives frame_0007, frame 12345 gives frame_12345,
    // well within 32 characters.
    std::snprintf(stem_text, sizeof stem_text, "frame_%04u", index + 1);
    const std::string stem = stem_text;
    // The first file written is named in full, the others by their suffix.
    std::string first_file;
    std::vector<std::string> more_files;
    // The first file written is kept as a full path; the others only by suffix, for the progress
    // line.
    auto written = [&](const std::filesystem::path& file, const char* suffix) {
      if (first_file.empty())
        first_file = file.string();
      else
        more_files.emplace_back(suffix);
    };
    // Stays 0 when the frame has no coordinates.
    size_t valid = 0;
    if (cloud.xyz != nullptr) {
      const std::filesystem::path ply = out_dir / (stem + ".ply");
      valid = WritePly(ply, cloud,
                       "Morlo point cloud, frame " + std::to_string(index + 1) + ", " +
                           std::to_string(cloud.width) + " x " + std::to_string(cloud.height));
      written(ply, "");
    }
    if (cloud.bgra != nullptr) {
      WriteColorPng(out_dir / (stem + "_color.png"), cloud);
      written(out_dir / (stem + "_color.png"), "_color");
    }
    if (cloud.xyz != nullptr) {
      WriteDepthPng(out_dir / (stem + "_depth.png"), cloud);
      written(out_dir / (stem + "_depth.png"), "_depth");
    }
    if (cloud.snr != nullptr) {
      WriteSnrPng(out_dir / (stem + "_snr.png"), cloud);
      written(out_dir / (stem + "_snr.png"), "_snr");
    }
    // Returned to the producer only now, once nothing reads through cloud any more.
    stream.Queue(buffer);
    summary.frames += 1;
    summary.valid_points += valid;
    // Records whether any frame of the run carried coordinates.
    summary.coordinates = summary.coordinates || cloud.xyz != nullptr;
    progress << "frame " << index + 1 << "/" << options.frames << ": " << cloud.width << " x "
             << cloud.height << " points, ";
    if (cloud.xyz != nullptr)
      progress << valid << " valid";
    else
      progress << "no coordinates";
    // PointCloudOf refuses a buffer with none of the three parts, so at least one file was written
    // and first_file is set.
    progress << " -> " << first_file;
    if (!more_files.empty()) {
      progress << " (+ ";
      for (size_t i = 0; i < more_files.size(); ++i)
        progress << (i == 0 ? "" : ", ") << more_files[i];
      progress << " .png)";
    }
    progress << "\n" << std::flush;
  }
  // Measured from starting the stream to the end of the last frame, before anything is stopped.
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Camera first, then the stream; Close reports any teardown failure, after which the DataStream
  // destructor does nothing.
  command.Stop();
  stream.Stop();
  stream.Close();
  return summary;
}

}  // namespace morlo_capture
