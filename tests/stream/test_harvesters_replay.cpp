// Harvesters 1.4.3, the Python GenTL consumer, replayed through the exports: the GenTL calls its
// h.update(), h.create(), ia.start(), ia.fetch(), ia.stop(), ia.destroy() and h.reset() make, in
// its order, each judged by Harvesters' own rule (core.py): which codes it lets pass and which it
// raises to the Python user. The features Harvesters reaches through GenApi are the register reads
// and writes GenApi makes on the remote port. Harvesters cannot run here (it needs the `genicam`
// wheel); a failing test names the call at which a Python user would get an exception or wait for
// ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gentl_error_names.h"
#include "stream_fixture.h"

namespace stream_test {
namespace {

using MorloGenTL::CameraRegister;
using MorloGenTL::CameraRegisterNamed;

// A feature of the remote device's node map: the node Harvesters looks up by name (a Python
// AttributeError when the description has none) and the register GenApi reads or writes for it.
struct Feature {
  const char* name;
  const CameraRegister& reg;
};
constexpr Feature kAcquisitionMode{"AcquisitionMode", CameraRegisterNamed("AcquisitionMode_Val")};
constexpr Feature kAcquisitionFrameCount{"AcquisitionFrameCount",
                                         CameraRegisterNamed("AcquisitionFrameCount_Val")};
constexpr Feature kAcquisitionStart{"AcquisitionStart",
                                    CameraRegisterNamed("AcquisitionStart_Val")};
constexpr Feature kAcquisitionStop{"AcquisitionStop", CameraRegisterNamed("AcquisitionStop_Val")};
constexpr Feature kPayloadSize{"PayloadSize", CameraRegisterNamed("PayloadSize_Val")};
constexpr Feature kTriggerMode{"TriggerMode", CameraRegisterNamed("TriggerMode_Val")};
constexpr Feature kTriggerSource{"TriggerSource", CameraRegisterNamed("TriggerSource_Val")};
constexpr Feature kTriggerSoftware{"TriggerSoftware", CameraRegisterNamed("TriggerSoftware_Val")};

// Entries of the enumerations, as the description gives them.
constexpr uint64_t kSingleFrame = 0;
constexpr uint64_t kContinuous = 1;
constexpr uint64_t kMultiFrame = 2;
constexpr uint64_t kMultiAcquisitionFrame = 3;
constexpr uint64_t kTriggerOn = 1;
constexpr uint64_t kSoftware = 0;

// The data formats of the three parts, as PFNC values, with their bytes per pixel: the formats
// Harvesters turns into numpy arrays that the user reshapes with the part's width and height.
struct Format {
  uint64_t pfnc;
  const char* name;
  size_t bytes_per_pixel;
};
constexpr Format kPartFormats[] = {
    {0x026000C0, "Coord3D_ABC32f", 12}, {0x012000C8, "Confidence32f", 4}, {0x02200017, "BGRa8", 4}};

// What Harvesters makes of one call's answer.
enum class Verdict {
  ok,
  tolerated,  // an error Harvesters catches and goes on
  raises,     // an exception reaches the Python user
  hangs,      // the user's call does not return
};

struct Step {
  std::string action;  // the Python the user wrote
  std::string call;    // what Harvesters does for it
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string text;  // the producer's error text
  Verdict verdict = Verdict::ok;
  std::string why;  // for raises and hangs: Harvesters' reason
};

std::string CodeName(GC_ERROR code) {
  const char* name = morlo_gc_error_name(code);
  return name != nullptr ? name : std::to_string(code);
}

struct Part {
  uint64_t format = 0;
  size_t data_size = 0;
  size_t offset = 0;  // of the part's data in the memory Harvesters announced
  size_t width = 0;
  size_t height = 0;
};

// One buffer as `with ia.fetch() as buffer:` sees it.
struct Fetched {
  bool got = false;  // false: a fetch with a time-out that got none
  size_t payload_type = 0;
  size_t buffer_size = 0;
  std::vector<Part> parts;
  size_t incomplete = 0;  // incomplete buffers Harvesters re-queued while waiting
};

// One Harvester with at most one ImageAcquirer, as a Python script drives them. Every action
// returns false once a call raised or hung: the script ends there, and Report() says where.
class Harvesters {
 public:
  explicit Harvesters(const CtiFunctions& fn) : fn_(fn) {}

  // h.update(): opens the producer, the system and every interface, and lists the devices.
  bool Update() {
    if (Begin("h.update()")) return false;
    if (!Must("GCInitLib()", fn_.GCInitLib())) return false;
    if (!Must("TLOpen()", fn_.TLOpen(&system_))) return false;
    if (!LoadNodeMap(system_, "system")) return false;
    bool8_t changed = 0;
    if (!Must("TLUpdateInterfaceList(1000 ms)", fn_.TLUpdateInterfaceList(system_, &changed, 1000)))
      return false;
    uint32_t count = 0;
    if (!Must("TLGetNumInterfaces()", fn_.TLGetNumInterfaces(system_, &count))) return false;
    for (uint32_t i = 0; i < count; ++i) {
      std::string id;
      const GC_ERROR code = ReadString(&id, [&](char* text, size_t* size) {
        return fn_.TLGetInterfaceID(system_, i, text, size);
      });
      if (!Must("TLGetInterfaceID(" + std::to_string(i) + ")", code)) return false;
      IF_HANDLE itf = nullptr;
      // An interface that does not open is logged and left out.
      if (Tolerate("TLOpenInterface(" + id + ")", fn_.TLOpenInterface(system_, id.c_str(), &itf)) !=
          GC_ERR_SUCCESS)
        continue;
      interfaces_.push_back(itf);
      if (!LoadNodeMap(itf, "interface " + id)) return false;
      if (!Must("IFUpdateDeviceList(" + id + ", 1000 ms)",
                fn_.IFUpdateDeviceList(itf, &changed, 1000)))
        return false;
      uint32_t devices = 0;
      if (!Must("IFGetNumDevices(" + id + ")", fn_.IFGetNumDevices(itf, &devices))) return false;
      for (uint32_t d = 0; d < devices; ++d) {
        DeviceInfo info{itf, {}, {}};
        const GC_ERROR found = ReadString(&info.id, [&](char* text, size_t* size) {
          return fn_.IFGetDeviceID(itf, d, text, size);
        });
        if (!Must("IFGetDeviceID(" + id + ", " + std::to_string(d) + ")", found)) return false;
        // DeviceInfo reads every property; an error leaves that property None.
        for (DEVICE_INFO_CMD cmd = DEVICE_INFO_ID; cmd <= DEVICE_INFO_TIMESTAMP_FREQUENCY; ++cmd) {
          std::string value;
          const GC_ERROR read = ReadString(&value, [&](char* text, size_t* size) {
            INFO_DATATYPE type = 0;
            return fn_.IFGetDeviceInfo(itf, info.id.c_str(), cmd, &type, text, size);
          });
          if (Tolerate("IFGetDeviceInfo(" + info.id + ", " + std::to_string(cmd) + ")", read) ==
              GC_ERR_SUCCESS)
            info.properties[cmd] = value;
        }
        device_infos_.push_back(info);
      }
    }
    return true;
  }

  // h.create({'serial_number': serial}): opens the device, its node maps, the module events and
  // the data stream with its new-buffer event.
  bool Create(const std::string& serial) {
    if (Begin("h.create({'serial_number': '" + serial + "'})")) return false;
    const DeviceInfo* info = nullptr;
    for (const DeviceInfo& candidate : device_infos_) {
      const auto found = candidate.properties.find(DEVICE_INFO_SERIAL_NUMBER);
      if (found != candidate.properties.end() && found->second == serial) {
        if (info != nullptr)
          return Fail("search the device list", "ValueError: multiple devices found");
        info = &candidate;
      }
    }
    if (info == nullptr) return Fail("search the device list", "ValueError: no device found");
    itf_ = info->itf;
    if (!Must("IFOpenDevice(" + info->id + ", DEVICE_ACCESS_EXCLUSIVE)",
              fn_.IFOpenDevice(itf_, info->id.c_str(), DEVICE_ACCESS_EXCLUSIVE, &device_)))
      return false;
    if (!LoadNodeMap(device_, "device")) return false;
    if (!Must("DevGetPort()", fn_.DevGetPort(device_, &remote_))) return false;
    if (!LoadNodeMap(remote_, "remote device", &remote_xml_)) return false;

    // The module events of the system, the interface and the device, and the remote device's
    // events: three codes let the acquirer go on without the event, any other raises.
    const struct {
      void* source;
      EVENT_TYPE type;
      const char* call;
    } registrations[] = {
        {system_, EVENT_MODULE, "GCRegisterEvent(system, EVENT_MODULE)"},
        {itf_, EVENT_MODULE, "GCRegisterEvent(interface, EVENT_MODULE)"},
        {device_, EVENT_MODULE, "GCRegisterEvent(device, EVENT_MODULE)"},
        {device_, EVENT_REMOTE_DEVICE, "GCRegisterEvent(device, EVENT_REMOTE_DEVICE)"}};
    for (const auto& registration : registrations) {
      EVENT_HANDLE event = nullptr;
      const GC_ERROR code = fn_.GCRegisterEvent(registration.source, registration.type, &event);
      if (!TolerateOnly(registration.call, code,
                        {GC_ERR_NOT_IMPLEMENTED, GC_ERR_RESOURCE_IN_USE, GC_ERR_INVALID_PARAMETER}))
        return false;
    }

    uint32_t streams = 0;
    if (!Must("DevGetNumDataStreams()", fn_.DevGetNumDataStreams(device_, &streams))) return false;
    if (streams != 1)
      return Fail("DevGetNumDataStreams() == " + std::to_string(streams),
                  "this replay follows one data stream; Harvesters fetches from every one");
    std::string stream_id;
    const GC_ERROR listed = ReadString(&stream_id, [&](char* text, size_t* size) {
      return fn_.DevGetDataStreamID(device_, 0, text, size);
    });
    if (!Must("DevGetDataStreamID(0)", listed)) return false;
    if (!Must("DevOpenDataStream(" + stream_id + ")",
              fn_.DevOpenDataStream(device_, stream_id.c_str(), &stream_)))
      return false;
    if (!LoadNodeMap(stream_, "data stream")) return false;
    if (!Must("GCRegisterEvent(data stream, EVENT_NEW_BUFFER)",
              fn_.GCRegisterEvent(stream_, EVENT_NEW_BUFFER, &new_buffer_)))
      return false;
    size_t announce_min = 0;
    num_buffers_ = 3;
    if (Tolerate("DSGetInfo(STREAM_INFO_BUF_ANNOUNCE_MIN)",
                 StreamInfo(STREAM_INFO_BUF_ANNOUNCE_MIN, &announce_min)) == GC_ERR_SUCCESS)
      num_buffers_ = std::max<size_t>(3, announce_min);
    std::string tl_type;
    const GC_ERROR typed = ReadString(&tl_type, [&](char* text, size_t* size) {
      INFO_DATATYPE type = 0;
      return fn_.DevGetInfo(device_, DEVICE_INFO_TLTYPE, &type, text, size);
    });
    if (!Must("DevGetInfo(DEVICE_INFO_TLTYPE)", typed)) return false;
    valid_ = true;
    acquiring_ = false;
    images_to_acquire_ = 0;
    return true;
  }

  // ia.start(): arms the data stream when it is not (buffers announced and queued, the stream
  // started) and executes AcquisitionStart.
  bool Start() {
    if (Begin("ia.start()")) return false;
    if (!acquiring_) images_to_acquire_ = 0;
    if (images_to_acquire_ == 0) {
      // How many images this acquisition gives; an unreadable mode counts as Continuous.
      uint64_t mode = 0;
      images_to_acquire_ = -1;
      if (ReadFeature(kAcquisitionMode, &mode, /*tolerated=*/true) == GC_ERR_SUCCESS) {
        if (mode == kSingleFrame) {
          images_to_acquire_ = 1;
        } else if (mode == kMultiFrame) {
          uint64_t count = 0;
          if (ReadFeature(kAcquisitionFrameCount, &count, false) != GC_ERR_SUCCESS) return false;
          images_to_acquire_ = static_cast<int64_t>(count);
        } else if (mode > kMultiAcquisitionFrame) {
          return Fail("node_map.AcquisitionMode.value == " + std::to_string(mode),
                      "GenApi: the value is no entry of the enumeration");
        }
      }
    }
    if (!acquiring_ || images_to_acquire_ == 0) {
      bool8_t defines = 0;
      if (!Must("DSGetInfo(STREAM_INFO_DEFINES_PAYLOADSIZE)",
                StreamInfo(STREAM_INFO_DEFINES_PAYLOADSIZE, &defines)))
        return false;
      size_t size = 0;
      if (defines) {
        if (!Must("DSGetInfo(STREAM_INFO_PAYLOAD_SIZE)",
                  StreamInfo(STREAM_INFO_PAYLOAD_SIZE, &size)))
          return false;
      } else {
        uint64_t value = 0;
        if (ReadFeature(kPayloadSize, &value, false) != GC_ERR_SUCCESS) return false;
        size = static_cast<size_t>(value);
      }
      size_t count = num_buffers_;
      size_t announce_min = 0;
      if (Tolerate("DSGetInfo(STREAM_INFO_BUF_ANNOUNCE_MIN)",
                   StreamInfo(STREAM_INFO_BUF_ANNOUNCE_MIN, &announce_min)) == GC_ERR_SUCCESS)
        count = std::max(count, announce_min);
      if (images_to_acquire_ > 0) count = std::max(count, static_cast<size_t>(images_to_acquire_));
      // Harvesters' own memory, one bytes object per buffer. A set announced before (when an
      // acquisition that counted its images is armed again without a stop) stays with the stream.
      for (Announced& buffer : announced_) earlier_.push_back(std::move(buffer));
      announced_.clear();
      for (size_t i = 0; i < count; ++i) {
        Announced buffer{std::make_unique<uint8_t[]>(size), size, nullptr};
        const GC_ERROR code = fn_.DSAnnounceBuffer(
            stream_, buffer.memory.get(), size, reinterpret_cast<void*>(static_cast<uintptr_t>(i)),
            &buffer.handle);
        if (!Must("DSAnnounceBuffer(" + std::to_string(size) + " bytes)", code)) return false;
        announced_.push_back(std::move(buffer));
      }
      for (const Announced& buffer : announced_)
        if (!Must("DSQueueBuffer(announced buffer)", fn_.DSQueueBuffer(stream_, buffer.handle)))
          return false;
      WriteValueNode("TLParamsLocked", 1);
      if (!Must("DSStartAcquisition(ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE)",
                fn_.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE)))
        return false;
      acquiring_ = true;
    }
    return ExecuteFeature(kAcquisitionStart, false);
  }

  // `with ia.fetch() as buffer:` (timeout_ms 0), or `ia.try_fetch(timeout=...)`: waits for a
  // complete buffer, polling the new-buffer event with 1 ms, reads it as Harvesters builds its
  // numpy arrays, and queues it again when the with block ends.
  bool Fetch(Fetched* out, uint64_t timeout_ms = 0) {
    *out = Fetched{};
    if (Begin(timeout_ms == 0 ? "with ia.fetch() as buffer"
                              : "ia.try_fetch(timeout=" + std::to_string(timeout_ms) + " ms)"))
      return false;
    const auto begin = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeout_ms != 0 ? timeout_ms : kPatienceMs);
    uint64_t timeouts = 0;
    S_EVENT_NEW_BUFFER data{};
    for (;;) {
      if (std::chrono::steady_clock::now() - begin > limit) {
        const std::string call = "EventGetData(new buffer, 1 ms) answered GC_ERR_TIMEOUT " +
                                 std::to_string(timeouts) + " times";
        if (timeout_ms != 0) {
          Record(call, GC_ERR_TIMEOUT, Verdict::tolerated, "");
          return true;  // try_fetch returns None
        }
        Record(call, GC_ERR_TIMEOUT, Verdict::hangs,
               "no buffer within " + std::to_string(kPatienceMs / 1000) +
                   " s: fetch() retries GC_ERR_TIMEOUT for ever");
        return false;
      }
      size_t size = sizeof data;
      const GC_ERROR code = fn_.EventGetData(new_buffer_, &data, &size, 1);
      if (code == GC_ERR_TIMEOUT) {
        ++timeouts;
        continue;
      }
      if (!Must("EventGetData(new buffer, 1 ms)", code,
                "fetch() retries GC_ERR_TIMEOUT and raises every other error"))
        return false;
      bool8_t incomplete = 0;
      const GC_ERROR known =
          Tolerate("DSGetBufferInfo(BUFFER_INFO_IS_INCOMPLETE)",
                   BufferInfo(data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE, &incomplete));
      if (known == GC_ERR_SUCCESS && !incomplete) break;
      // Incomplete or unknown: queued again, and the wait goes on.
      if (!Must("DSQueueBuffer(incomplete buffer)", fn_.DSQueueBuffer(stream_, data.BufferHandle)))
        return false;
      ++out->incomplete;
      if (timeout_ms != 0) return true;
    }
    if (images_to_acquire_ >= 1) --images_to_acquire_;
    BUFFER_HANDLE buffer = data.BufferHandle;
    const Announced* memory = nullptr;
    for (const std::vector<Announced>* set : {&announced_, &earlier_})
      for (const Announced& candidate : *set)
        if (candidate.handle == buffer) memory = &candidate;
    if (memory == nullptr)
      return Fail("EventGetData(new buffer) delivered " + Pointer(buffer),
                  "a buffer handle Harvesters never announced");
    out->got = true;
    out->buffer_size = memory->size;

    uint64_t timestamp = 0;
    Tolerate("DSGetBufferInfo(BUFFER_INFO_TIMESTAMP_NS)",
             BufferInfo(buffer, BUFFER_INFO_TIMESTAMP_NS, &timestamp));
    bool8_t chunks = 0;
    if (Tolerate("DSGetBufferInfo(BUFFER_INFO_CONTAINS_CHUNKDATA)",
                 BufferInfo(buffer, BUFFER_INFO_CONTAINS_CHUNKDATA, &chunks)) == GC_ERR_SUCCESS &&
        chunks) {
      size_t count = 0;
      Tolerate("DSGetBufferChunkData(count)",
               fn_.DSGetBufferChunkData(stream_, buffer, nullptr, &count));
    }
    // A buffer without a payload type is queued again and fetch() returns None.
    if (!Must("DSGetBufferInfo(BUFFER_INFO_PAYLOADTYPE)",
              BufferInfo(buffer, BUFFER_INFO_PAYLOADTYPE, &out->payload_type)))
      return false;
    if (out->payload_type == PAYLOAD_TYPE_MULTI_PART) {
      uint32_t parts = 0;
      if (!Must("DSGetNumBufferParts()", fn_.DSGetNumBufferParts(stream_, buffer, &parts)))
        return false;
      for (uint32_t p = 0; p < parts; ++p) {
        const std::string index = std::to_string(p);
        Part part;
        void* base = nullptr;
        if (!Must("DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_DATA_FORMAT)",
                  PartInfo(buffer, p, BUFFER_PART_INFO_DATA_FORMAT, &part.format)) ||
            !Must("DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_DATA_SIZE)",
                  PartInfo(buffer, p, BUFFER_PART_INFO_DATA_SIZE, &part.data_size)) ||
            !Must("DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_BASE)",
                  PartInfo(buffer, p, BUFFER_PART_INFO_BASE, &base)) ||
            !Must("DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_WIDTH)",
                  PartInfo(buffer, p, BUFFER_PART_INFO_WIDTH, &part.width)) ||
            !Must("DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_HEIGHT)",
                  PartInfo(buffer, p, BUFFER_PART_INFO_HEIGHT, &part.height)))
          return false;
        const uintptr_t at = reinterpret_cast<uintptr_t>(base);
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory->memory.get());
        if (at < start || at > start + memory->size)
          return Fail(
              "DSGetBufferPartInfo(" + index + ", BUFFER_PART_INFO_BASE) == " + Pointer(base),
              "the part lies outside the memory Harvesters announced");
        part.offset = static_cast<size_t>(at - start);
        out->parts.push_back(part);
      }
    }
    // The end of the with block.
    return Must("DSQueueBuffer(fetched buffer)", fn_.DSQueueBuffer(stream_, buffer));
  }

  // ia.stop(): AcquisitionStop and the stream's stop may fail; the flushes, the event flush and
  // the revocation of every buffer may not.
  bool Stop() {
    if (Begin("ia.stop()")) return false;
    return StopAcquiring();
  }

  // ia.destroy(): stops, releases the buffers, closes the data stream and the device.
  bool Destroy() {
    if (Begin("ia.destroy()")) return false;
    if (!valid_) return true;
    if (!StopAcquiring()) return false;
    if (!Must("DSFlushQueue(ACQ_QUEUE_ALL_DISCARD)",
              fn_.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD)))
      return false;
    if (!Must("DSClose()", fn_.DSClose(stream_))) return false;
    if (!Must("DevClose()", fn_.DevClose(device_))) return false;
    valid_ = false;
    device_ = remote_ = stream_ = new_buffer_ = nullptr;
    announced_.clear();
    earlier_.clear();
    remote_xml_.clear();
    return true;
  }

  // h.reset(): destroys the acquirer, closes every interface, the system and the producer.
  bool Reset() {
    if (valid_ && !Destroy()) return false;
    if (Begin("h.reset()")) return false;
    for (IF_HANDLE itf : interfaces_)
      if (!Must("IFClose()", fn_.IFClose(itf))) return false;
    interfaces_.clear();
    device_infos_.clear();
    if (!Must("TLClose()", fn_.TLClose(system_))) return false;
    system_ = nullptr;
    return Must("GCCloseLib()", fn_.GCCloseLib());
  }

  // ia.remote_device.node_map.<feature>.value = <entry or number>.
  bool Set(const Feature& feature, uint64_t value, const std::string& shown) {
    if (Begin(std::string("ia.remote_device.node_map.") + feature.name + ".value = " + shown))
      return false;
    return WriteFeature(feature, value, false) == GC_ERR_SUCCESS;
  }

  // ia.remote_device.node_map.<command>.execute().
  bool Execute(const Feature& command) {
    if (Begin(std::string("ia.remote_device.node_map.") + command.name + ".execute()"))
      return false;
    return ExecuteFeature(command, false);
  }

  // Where a Python user would get an exception or wait for ever, with the calls of that action.
  std::string Report() const {
    if (!failed_) return "Harvesters went through every step";
    const Step& failed = steps_[*failed_];
    std::ostringstream out;
    out << (failed.verdict == Verdict::hangs ? "A Harvesters user waits for ever in "
                                             : "A Harvesters user gets an exception from ")
        << failed.action << ": " << failed.call;
    if (failed.code != GC_ERR_SUCCESS)
      out << " answered " << CodeName(failed.code) << " \"" << failed.text << "\"";
    out << " (" << failed.why << ")\nThe calls of " << failed.action << ":";
    for (const Step& step : steps_) {
      if (step.action != failed.action) continue;
      out << "\n  " << step.call;
      if (step.code != GC_ERR_SUCCESS || step.verdict == Verdict::ok)
        out << " -> " << CodeName(step.code);
      if (step.verdict == Verdict::tolerated)
        out << " (tolerated" << (step.text.empty() ? "" : ": \"" + step.text + "\"") << ")";
    }
    return out.str();
  }

 private:
  struct DeviceInfo {
    IF_HANDLE itf;
    std::string id;
    std::map<DEVICE_INFO_CMD, std::string> properties;
  };
  struct Announced {
    std::unique_ptr<uint8_t[]> memory;
    size_t size;
    BUFFER_HANDLE handle;
  };

  // Starts an action; true when the script has already ended at an earlier one.
  bool Begin(const std::string& action) {
    action_ = action;
    return failed_.has_value();
  }

  // Records a call; the producer's error text is taken at once, before any other call.
  void Record(const std::string& call, GC_ERROR code, Verdict verdict, std::string why) {
    Step step{action_, call, code, "", verdict, std::move(why)};
    if (code != GC_ERR_SUCCESS) step.text = LastErrorText(fn_);
    steps_.push_back(std::move(step));
    if ((verdict == Verdict::raises || verdict == Verdict::hangs) && !failed_)
      failed_ = steps_.size() - 1;
  }
  // A call whose error raises to the user.
  bool Must(const std::string& call, GC_ERROR code,
            const std::string& why = "Harvesters does not catch it") {
    Record(call, code, code == GC_ERR_SUCCESS ? Verdict::ok : Verdict::raises, why);
    return code == GC_ERR_SUCCESS;
  }
  // A call whose error Harvesters catches; returns the code.
  GC_ERROR Tolerate(const std::string& call, GC_ERROR code) {
    Record(call, code, code == GC_ERR_SUCCESS ? Verdict::ok : Verdict::tolerated, "");
    return code;
  }
  // A call of which Harvesters catches only the listed errors.
  bool TolerateOnly(const std::string& call, GC_ERROR code,
                    std::initializer_list<GC_ERROR> tolerated) {
    if (code == GC_ERR_SUCCESS ||
        std::find(tolerated.begin(), tolerated.end(), code) != tolerated.end()) {
      Tolerate(call, code);
      return true;
    }
    std::string why = "Harvesters catches only";
    for (GC_ERROR allowed : tolerated) why += " " + CodeName(allowed);
    Record(call, code, Verdict::raises, why);
    return false;
  }
  // A failure of Harvesters' own, with no GenTL error.
  bool Fail(const std::string& call, const std::string& why) {
    Record(call, GC_ERR_SUCCESS, Verdict::raises, why);
    return false;
  }

  static std::string Pointer(const void* pointer) {
    std::ostringstream out;
    out << pointer;
    return out.str();
  }

  // A string info, asked for its size first and then read.
  template <class Query>
  static GC_ERROR ReadString(std::string* value, Query query) {
    size_t size = 0;
    GC_ERROR code = query(nullptr, &size);
    if (code != GC_ERR_SUCCESS) return code;
    std::vector<char> text(size + 1, '\0');
    code = query(text.data(), &size);
    if (code == GC_ERR_SUCCESS) *value = text.data();
    return code;
  }
  template <class T>
  GC_ERROR StreamInfo(STREAM_INFO_CMD cmd, T* value) {
    INFO_DATATYPE type = 0;
    size_t size = sizeof *value;
    return fn_.DSGetInfo(stream_, cmd, &type, value, &size);
  }
  template <class T>
  GC_ERROR BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, T* value) {
    INFO_DATATYPE type = 0;
    size_t size = sizeof *value;
    return fn_.DSGetBufferInfo(stream_, buffer, cmd, &type, value, &size);
  }
  template <class T>
  GC_ERROR PartInfo(BUFFER_HANDLE buffer, uint32_t part, BUFFER_PART_INFO_CMD cmd, T* value) {
    INFO_DATATYPE type = 0;
    size_t size = sizeof *value;
    return fn_.DSGetBufferPartInfo(stream_, buffer, part, cmd, &type, value, &size);
  }

  // A module's node map: the first URL of its port, the whole file in one read, the port's name.
  // Without a URL the module has no node map and Harvesters goes on.
  bool LoadNodeMap(PORT_HANDLE port, const std::string& module, std::string* xml = nullptr) {
    uint32_t urls = 0;
    if (Tolerate("GCGetNumPortURLs(" + module + ")", fn_.GCGetNumPortURLs(port, &urls)) !=
        GC_ERR_SUCCESS)
      return true;
    if (urls == 0)
      return Fail("GCGetNumPortURLs(" + module + ") == 0",
                  "LogicalErrorException: the port holds no URL");
    std::string url;
    const GC_ERROR found = ReadString(&url, [&](char* text, size_t* size) {
      INFO_DATATYPE type = 0;
      return fn_.GCGetPortURLInfo(port, 0, URL_INFO_URL, &type, text, size);
    });
    if (Tolerate("GCGetPortURLInfo(" + module + ", 0, URL_INFO_URL)", found) != GC_ERR_SUCCESS)
      return true;
    // "local:[///]<file name>;<address hex>;<size hex>[?...]"
    const std::string scheme = "local:";
    std::vector<std::string> fields;
    if (url.rfind(scheme, 0) == 0) {
      std::istringstream rest(url.substr(scheme.size()));
      for (std::string field; std::getline(rest, field, ';');) fields.push_back(field);
    }
    if (fields.size() != 3)
      return Fail("URL of the " + module + " \"" + url + "\"",
                  "not a local URL with a file name, an address and a size");
    uint64_t address = 0;
    size_t size = 0;
    try {
      address = std::stoull(fields[1], nullptr, 16);
      size = std::stoull(fields[2].substr(0, fields[2].find('?')), nullptr, 16);
    } catch (const std::exception&) {
      return Fail("URL of the " + module + " \"" + url + "\"", "ValueError: no hex number");
    }
    std::string text(size, '\0');
    size_t read = size;
    const std::string call = "GCReadPort(" + module + ", the whole description)";
    if (!Must(call, fn_.GCReadPort(port, address, text.data(), &read))) return false;
    if (read == 0 || text.find("<RegisterDescription") == std::string::npos)
      return Fail(call + " read " + std::to_string(read) + " bytes",
                  "GenApi cannot load the description");
    if (xml != nullptr) *xml = text;
    std::string name;
    const GC_ERROR named = ReadString(&name, [&](char* value, size_t* length) {
      INFO_DATATYPE type = 0;
      return fn_.GCGetPortInfo(port, PORT_INFO_PORTNAME, &type, value, length);
    });
    return Must("GCGetPortInfo(" + module + ", PORT_INFO_PORTNAME)", named);
  }

  // Whether the remote device's description has a node of that name.
  bool HasNode(const char* name) const {
    return remote_xml_.find(std::string("Name=\"") + name + "\"") != std::string::npos;
  }
  // GenApi reading a feature; `tolerated`: Harvesters catches the error (and a missing node).
  GC_ERROR ReadFeature(const Feature& feature, uint64_t* value, bool tolerated) {
    const std::string read = std::string("node_map.") + feature.name + ".value";
    if (!HasNode(feature.name)) return Missing(read, tolerated);
    *value = 0;
    size_t size = feature.reg.length;
    const GC_ERROR code = fn_.GCReadPort(remote_, feature.reg.address, value, &size);
    const std::string call = "GCReadPort(remote device, " + std::string(feature.reg.name) + ")";
    if (tolerated) return Tolerate(call, code);
    Must(call, code);
    return code;
  }
  GC_ERROR WriteFeature(const Feature& feature, uint64_t value, bool tolerated) {
    const std::string write = std::string("node_map.") + feature.name;
    if (!HasNode(feature.name)) return Missing(write, tolerated);
    size_t size = feature.reg.length;
    const GC_ERROR code = fn_.GCWritePort(remote_, feature.reg.address, &value, &size);
    const std::string call = "GCWritePort(remote device, " + std::string(feature.reg.name) + ", " +
                             std::to_string(value) + ")";
    if (tolerated) return Tolerate(call, code);
    Must(call, code);
    return code;
  }
  // A command's execute(): its command value (1) written to its register.
  bool ExecuteFeature(const Feature& command, bool tolerated) {
    return WriteFeature(command, 1, tolerated) == GC_ERR_SUCCESS || tolerated;
  }
  // A value node (no register): GenApi keeps the value, no port access; a missing node is
  // tolerated.
  void WriteValueNode(const char* name, uint64_t value) {
    const std::string write = std::string("node_map.") + name + ".value = " + std::to_string(value);
    if (HasNode(name))
      Tolerate(write + " (value node, no port access)", GC_ERR_SUCCESS);
    else
      Missing(write, /*tolerated=*/true);
  }
  // A node the description lacks: Python's AttributeError, caught or not.
  GC_ERROR Missing(const std::string& access, bool tolerated) {
    Record(access + ": no such node", GC_ERR_SUCCESS,
           tolerated ? Verdict::tolerated : Verdict::raises,
           "AttributeError: the description has no such node");
    return GC_ERR_NOT_AVAILABLE;
  }

  bool StopAcquiring() {
    if (!acquiring_) return true;
    acquiring_ = false;
    ExecuteFeature(kAcquisitionStop, /*tolerated=*/true);
    WriteValueNode("TLParamsLocked", 0);
    Tolerate("DSStopAcquisition(ACQ_STOP_FLAGS_KILL)",
             fn_.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_KILL));
    if (!Must("DSFlushQueue(ACQ_QUEUE_ALL_DISCARD)",
              fn_.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD)))
      return false;
    if (!Must("EventFlush(new buffer)", fn_.EventFlush(new_buffer_))) return false;
    // Releasing the buffers: flushed once more, each revoked.
    if (!Must("DSFlushQueue(ACQ_QUEUE_ALL_DISCARD)",
              fn_.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD)))
      return false;
    for (const Announced& buffer : announced_)
      if (!Must("DSRevokeBuffer()", fn_.DSRevokeBuffer(stream_, buffer.handle, nullptr, nullptr)))
        return false;
    announced_.clear();
    return Must("EventFlush(new buffer)", fn_.EventFlush(new_buffer_));
  }

  const CtiFunctions& fn_;
  std::vector<Step> steps_;
  std::optional<size_t> failed_;  // the step at which the script ended
  std::string action_;

  TL_HANDLE system_ = nullptr;
  std::vector<IF_HANDLE> interfaces_;
  std::vector<DeviceInfo> device_infos_;

  bool valid_ = false;  // an ImageAcquirer exists
  IF_HANDLE itf_ = nullptr;
  DEV_HANDLE device_ = nullptr;
  PORT_HANDLE remote_ = nullptr;
  DS_HANDLE stream_ = nullptr;
  EVENT_HANDLE new_buffer_ = nullptr;
  std::string remote_xml_;
  size_t num_buffers_ = 3;
  bool acquiring_ = false;
  int64_t images_to_acquire_ = 0;  // -1: unlimited
  std::vector<Announced> announced_;
  std::vector<Announced> earlier_;  // memory the stream may still hold
};

class HarvestersReplay : public testing::Test {
 protected:
  void SetUp() override { ResetSimulation(); }
  void TearDown() override {
    fn.GCCloseLib();  // after a script that ended early
    ResetSimulation();
  }

  // A fetched buffer as the user reads it: three parts in the camera's formats, each as large
  // as its width, height and format say, within the buffer.
  static void ExpectPointCloud(const Fetched& buffer) {
    ASSERT_TRUE(buffer.got);
    EXPECT_EQ(buffer.incomplete, 0u);
    EXPECT_EQ(buffer.payload_type, size_t{PAYLOAD_TYPE_MULTI_PART});
    ASSERT_EQ(buffer.parts.size(), std::size(kPartFormats));
    for (size_t p = 0; p < buffer.parts.size(); ++p) {
      const Part& part = buffer.parts[p];
      const Format& format = kPartFormats[p];
      SCOPED_TRACE(format.name);
      EXPECT_EQ(part.format, format.pfnc);
      EXPECT_EQ(part.width, kWidth);
      EXPECT_EQ(part.height, kHeight);
      EXPECT_EQ(part.data_size, part.width * part.height * format.bytes_per_pixel);
      EXPECT_LE(part.offset + part.data_size, buffer.buffer_size);
    }
  }

  const CtiFunctions& fn = Cti().fn;
  Harvesters h{fn};
};

// The script every Harvesters user starts with: update, create, start, fetches, stop, destroy,
// reset.
TEST_F(HarvestersReplay, OpensStreamsFiveCloudsAndClosesTheCamera) {
  ASSERT_TRUE(h.Update()) << h.Report();
  ASSERT_TRUE(h.Create(kSerial)) << h.Report();
  ASSERT_TRUE(h.Start()) << h.Report();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("fetch " + std::to_string(i + 1));
    Fetched buffer;
    ASSERT_TRUE(h.Fetch(&buffer)) << h.Report();
    ASSERT_NO_FATAL_FAILURE(ExpectPointCloud(buffer));
  }
  ASSERT_TRUE(h.Stop()) << h.Report();
  ASSERT_TRUE(h.Destroy()) << h.Report();
  ASSERT_TRUE(h.Reset()) << h.Report();
}

// A second ia.start() after ia.stop() announces a new set of buffers and starts the stream again,
// in each mode Harvesters counts images for (it reads AcquisitionFrameCount in MultiFrame).
TEST_F(HarvestersReplay, StartsAgainOnTheSameAcquirerInEveryMode) {
  const struct {
    const char* name;
    uint64_t mode;
    uint64_t frames;  // fetched per start
  } modes[] = {{"'Continuous'", kContinuous, 2},
               {"'SingleFrame'", kSingleFrame, 1},
               {"'MultiFrame'", kMultiFrame, 2}};
  ASSERT_TRUE(h.Update()) << h.Report();
  ASSERT_TRUE(h.Create(kSerial)) << h.Report();
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    ASSERT_TRUE(h.Set(kAcquisitionMode, mode.mode, mode.name)) << h.Report();
    if (mode.mode == kMultiFrame) {
      ASSERT_TRUE(h.Set(kAcquisitionFrameCount, mode.frames, std::to_string(mode.frames)))
          << h.Report();
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("start " + std::to_string(round + 1));
      ASSERT_TRUE(h.Start()) << h.Report();
      for (uint64_t i = 0; i < mode.frames; ++i) {
        Fetched buffer;
        ASSERT_TRUE(h.Fetch(&buffer)) << h.Report();
        ASSERT_NO_FATAL_FAILURE(ExpectPointCloud(buffer));
      }
      ASSERT_TRUE(h.Stop()) << h.Report();
    }
  }
  ASSERT_TRUE(h.Destroy()) << h.Report();
  ASSERT_TRUE(h.Reset()) << h.Report();
}

// ia.destroy(), even while acquiring, closes the device: the next h.create() opens it again.
TEST_F(HarvestersReplay, CreatesAgainAfterDestroy) {
  ASSERT_TRUE(h.Update()) << h.Report();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("create " + std::to_string(round + 1));
    ASSERT_TRUE(h.Create(kSerial)) << h.Report();
    ASSERT_TRUE(h.Start()) << h.Report();
    Fetched buffer;
    ASSERT_TRUE(h.Fetch(&buffer)) << h.Report();
    ASSERT_NO_FATAL_FAILURE(ExpectPointCloud(buffer));
    ASSERT_TRUE(h.Destroy()) << h.Report();
  }
  ASSERT_TRUE(h.Reset()) << h.Report();
}

// Harvesters' software-trigger tutorial: Continuous, TriggerMode On, TriggerSource Software (the
// selector left as it is), start, then per shot TriggerSoftware and a fetch. Without a trigger
// no buffer arrives.
TEST_F(HarvestersReplay, SoftwareTriggerTutorialGetsOneCloudPerTrigger) {
  ASSERT_TRUE(h.Update()) << h.Report();
  ASSERT_TRUE(h.Create(kSerial)) << h.Report();
  ASSERT_TRUE(h.Set(kAcquisitionMode, kContinuous, "'Continuous'")) << h.Report();
  ASSERT_TRUE(h.Set(kTriggerMode, kTriggerOn, "'On'")) << h.Report();
  ASSERT_TRUE(h.Set(kTriggerSource, kSoftware, "'Software'")) << h.Report();
  ASSERT_TRUE(h.Start()) << h.Report();
  Fetched none;
  ASSERT_TRUE(h.Fetch(&none, 1000)) << h.Report();
  EXPECT_FALSE(none.got) << "a buffer arrived before any trigger";
  for (int shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot + 1));
    ASSERT_TRUE(h.Execute(kTriggerSoftware)) << h.Report();
    Fetched buffer;
    ASSERT_TRUE(h.Fetch(&buffer)) << h.Report();
    ASSERT_NO_FATAL_FAILURE(ExpectPointCloud(buffer));
  }
  ASSERT_TRUE(h.Fetch(&none, 1000)) << h.Report();
  EXPECT_FALSE(none.got) << "a buffer arrived without a trigger after three shots";
  ASSERT_TRUE(h.Stop()) << h.Report();
  ASSERT_TRUE(h.Destroy()) << h.Report();
  ASSERT_TRUE(h.Reset()) << h.Report();
}

}  // namespace
}  // namespace stream_test
