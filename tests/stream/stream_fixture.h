// The built producer driven through its exports: one simulated camera (the default one), opened
// with its remote port, its data stream and the stream's new-buffer event. Captures run without
// latency and with a fixed seed.
#ifndef MORLO_TESTS_STREAM_STREAM_FIXTURE_H
#define MORLO_TESTS_STREAM_STREAM_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "cti_loader.h"

namespace stream_test {

// Appended to "Morlo_DEV_" to form the device ID that OpenDevice opens.
constexpr const char* kSerial = "20077B66";  // the simulator's default camera, 1920 x 1200
constexpr size_t kWidth = 1920;
constexpr size_t kHeight = 1200;
// 1920 × 1200 = 2,304,000 points.
constexpr size_t kPoints = kWidth * kHeight;
// 20 bytes per point: 2,304,000 × 20 = 46,080,000 bytes for one whole frame.
constexpr size_t kPayload = kPoints * 20;
// A fixed seed, so that the simulated captures repeat from run to run.
constexpr uint64_t kSeed = 4711;

// Camera registers on the remote port.
constexpr uint64_t kRegAddAcquisition = MorloGenTL::CameraRegisterAddress("AddAcquisition_Val");
// Each address is computed from the feature name at compile time.
constexpr uint64_t kRegAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");
constexpr uint64_t kRegAcquisitionStart = MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val");
constexpr uint64_t kRegAcquisitionStop = MorloGenTL::CameraRegisterAddress("AcquisitionStop_Val");
constexpr uint64_t kRegPayloadSize = MorloGenTL::CameraRegisterAddress("PayloadSize_Val");
constexpr uint64_t kRegUserSetLoad = MorloGenTL::CameraRegisterAddress("UserSetLoad_Val");
// DataStream registers on the stream port.
constexpr uint64_t kRegBufferHandlingMode = 0x10000008;
constexpr uint64_t kRegAcquisitionActive = 0x1000000C;
constexpr uint64_t kRegPayloadSizeStream = 0x10000014;
constexpr uint64_t kRegThreadPriority = 0x20000008;
constexpr uint64_t kRegAuxBufferCount = 0x20000010;

// An upper bound for anything that should happen at once; never reached by a working producer.
constexpr uint64_t kPatienceMs = 20000;

// Clears the three simulation environment variables, then resets the simulator and sets no latency
// and the fixed seed. SetUp and TearDown both call it, so each test starts from the same simulator
// state.
inline void ResetSimulation() {
  unsetenv(Morlo::Simulation::camerasVariable);
  unsetenv(Morlo::Simulation::latencyVariable);
  unsetenv(Morlo::Simulation::seedVariable);
  Morlo::Simulation::reset();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
  Morlo::Simulation::setSeed(kSeed);
}

// Waits until `done` holds, giving the producer's threads the processor meanwhile. Used only for
// states the producer reaches without telling the consumer (such as an implicit stop).
inline bool Eventually(const std::function<bool()>& done) {
  // The deadline uses steady_clock, which a change of the wall clock does not move.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!done()) {
    // Gives up after kPatienceMs even if `done` would hold later, returning false.
    if (std::chrono::steady_clock::now() > end) return false;
    // Yields instead of sleeping, so the check repeats as soon as the producer's threads have run.
    std::this_thread::yield();
  }
  return true;
}

class StreamTest : public testing::Test {
 protected:
  // The GenTL calls follow the required order: the library, then the system, the interface list
  // before an interface, and the device list before a device. A failing ASSERT here ends the test
  // before its body runs.
  void SetUp() override {
    ResetSimulation();
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpen(&system_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLUpdateInterfaceList(system_, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpenInterface(system_, "Morlo_ITF_main", &itf_), GC_ERR_SUCCESS);
    // `changed` is only an output of the call; 1000 is its time-out in milliseconds.
    bool8_t changed = 0;
    ASSERT_EQ(fn.IFUpdateDeviceList(itf_, &changed, 1000), GC_ERR_SUCCESS);
    // OpenDevice's ASSERTs return only from OpenDevice itself; this wrapper stops SetUp when one
    // of them fails.
    ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
  }
  void TearDown() override {
    // Handles are not closed one by one here: only GCCloseLib is called, and then the simulator is
    // reset again.
    fn.GCCloseLib();
    ResetSimulation();
  }

  // Opens the device and fills the four outputs in dependency order: the device, its remote port,
  // the first data stream (by the ID read from index 0), and the new-buffer event registered on
  // that stream.
  void OpenDevice(const std::string& serial, DEV_HANDLE* device, PORT_HANDLE* remote,
                  DS_HANDLE* stream, EVENT_HANDLE* event) {
    const std::string id = "Morlo_DEV_" + serial;
    ASSERT_EQ(fn.IFOpenDevice(itf_, id.c_str(), DEVICE_ACCESS_CONTROL, device), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DevGetPort(*device, remote), GC_ERR_SUCCESS);
    char stream_id[256] = {};
    // `size` goes in as the capacity of the ID buffer (256 bytes) and is updated by the call.
    size_t size = sizeof stream_id;
    ASSERT_EQ(fn.DevGetDataStreamID(*device, 0, stream_id, &size), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DevOpenDataStream(*device, stream_id, stream), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.GCRegisterEvent(*stream, EVENT_NEW_BUFFER, event), GC_ERR_SUCCESS);
  }

  // Returns the producer's last error text from LastErrorText; `code`, when given, receives its
  // code.
  std::string LastError(GC_ERROR* code = nullptr) { return LastErrorText(fn, code); }

  // A producer-allocated buffer of `size` bytes.
  BUFFER_HANDLE Alloc(size_t size = kPayload, void* user = nullptr) {
    BUFFER_HANDLE buffer = nullptr;
    // EXPECT rather than ASSERT, so a failure is recorded and a null handle is returned to the
    // caller.
    EXPECT_EQ(fn.DSAllocAndAnnounceBuffer(stream_, size, user, &buffer), GC_ERR_SUCCESS);
    return buffer;
  }
  // Announces `count` buffers and queues each, tagged with user pointers 0x1000, 0x1001, … so each
  // buffer can be told apart.
  std::vector<BUFFER_HANDLE> AllocQueued(size_t count) {
    std::vector<BUFFER_HANDLE> buffers;
    for (size_t i = 0; i < count; ++i) {
      buffers.push_back(Alloc(kPayload, reinterpret_cast<void*>(0x1000 + i)));
      EXPECT_EQ(fn.DSQueueBuffer(stream_, buffers.back()), GC_ERR_SUCCESS);
    }
    return buffers;
  }

  // The write's size is sizeof the argument, so its type sets the register width: uint8_t writes
  // one byte, uint16_t two, uint32_t four.
  template <class T>
  GC_ERROR WritePort(PORT_HANDLE port, uint64_t address, T value) {
    size_t size = sizeof value;
    return fn.GCWritePort(port, address, &value, &size);
  }
  template <class T>
  GC_ERROR ReadPort(PORT_HANDLE port, uint64_t address, T* value) {
    size_t size = sizeof *value;
    return fn.GCReadPort(port, address, value, &size);
  }
  // Writing 1 to a command register runs the command.
  void AcquisitionStart() {
    ASSERT_EQ(WritePort(remote_, kRegAcquisitionStart, uint32_t{1}), GC_ERR_SUCCESS);
  }
  void AcquisitionStop() {
    ASSERT_EQ(WritePort(remote_, kRegAcquisitionStop, uint32_t{1}), GC_ERR_SUCCESS);
  }
  // The acquisition mode is written as 16 bits.
  void SetMode(uint16_t mode) {
    ASSERT_EQ(WritePort(remote_, kRegAcquisitionMode, mode), GC_ERR_SUCCESS);
  }
  uint32_t StreamRegister(uint64_t address) {
    // Preset to a non-zero value instead of 0, so a read that fills nothing does not return zero.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ReadPort(stream_, address, &value), GC_ERR_SUCCESS);
    return value;
  }

  // The next delivered buffer, or null when none arrives within `timeout_ms`.
  BUFFER_HANDLE Next(uint64_t timeout_ms = kPatienceMs, EVENT_HANDLE event = nullptr) {
    S_EVENT_NEW_BUFFER data{};
    size_t size = sizeof data;
    // A null `event` means the fixture's own new-buffer event.
    const GC_ERROR status =
        fn.EventGetData(event != nullptr ? event : event_, &data, &size, timeout_ms);
    // Any failure, whether time-out or error, becomes null, so callers cannot tell the two apart.
    return status == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
  }

  template <class T>
  T StreamInfo(STREAM_INFO_CMD cmd, DS_HANDLE stream = nullptr) {
    // T is value-initialised, and its size is what the call may fill.
    T value{};
    INFO_DATATYPE type = 0;
    size_t size = sizeof value;
    // Used for counters (size_t, uint64_t) and flags (bool8_t), read as the width the caller
    // names.
    EXPECT_EQ(fn.DSGetInfo(stream != nullptr ? stream : stream_, cmd, &type, &value, &size),
              GC_ERR_SUCCESS)
        << "stream info " << cmd;
    return value;
  }
  template <class T>
  GC_ERROR BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, T* value) {
    INFO_DATATYPE type = 0;
    size_t size = sizeof *value;
    // Returns the status rather than expecting success, so a test can check a refused query.
    return fn.DSGetBufferInfo(stream_, buffer, cmd, &type, value, &size);
  }
  template <class T>
  T BufferInfoOk(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd) {
    T value{};
    // Records a failure with the command in the message and still returns the value-initialised T.
    EXPECT_EQ(BufferInfo(buffer, cmd, &value), GC_ERR_SUCCESS) << "buffer info " << cmd;
    return value;
  }
  template <class T>
  GC_ERROR PartInfo(BUFFER_HANDLE buffer, uint32_t part, BUFFER_PART_INFO_CMD cmd, T* value) {
    INFO_DATATYPE type = 0;
    size_t size = sizeof *value;
    // Like BufferInfo, but for one part of a multi-part buffer, selected by its index.
    return fn.DSGetBufferPartInfo(stream_, buffer, part, cmd, &type, value, &size);
  }
  bool IsQueued(BUFFER_HANDLE buffer) {
    return BufferInfoOk<bool8_t>(buffer, BUFFER_INFO_IS_QUEUED);
  }
  size_t NumQueued() { return StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED); }
  size_t NumAwaitDelivery() { return StreamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY); }
  uint64_t NumUnderrun() { return StreamInfo<uint64_t>(STREAM_INFO_NUM_UNDERRUN); }
  // bool8_t is turned into bool by comparing with zero.
  bool IsGrabbing() { return StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING) != 0; }
  uint64_t NumFired() {
    uint64_t fired = 0;
    INFO_DATATYPE type = 0;
    size_t size = sizeof fired;
    // EVENT_NUM_FIRED counts the events fired on the fixture's new-buffer event.
    EXPECT_EQ(fn.EventGetInfo(event_, EVENT_NUM_FIRED, &type, &fired, &size), GC_ERR_SUCCESS);
    return fired;
  }

  // The next entry of an EVENT_ERROR: the GenTL code and the text; code 0 and no text (and a
  // failure of the calling test) when none comes.
  struct ErrorEntry {
    GC_ERROR code = GC_ERR_SUCCESS;
    std::string text;
  };
  // The raw event data fits in 2048 bytes. The code is read with EVENT_DATA_ID and the text with
  // EVENT_DATA_VALUE, both from the same event data and its filled size.
  ErrorEntry NextError(EVENT_HANDLE event) {
    std::vector<char> data(2048);
    size_t size = data.size();
    ErrorEntry entry;
    const GC_ERROR status = fn.EventGetData(event, data.data(), &size, kPatienceMs);
    EXPECT_EQ(status, GC_ERR_SUCCESS) << "no error event";
    // Returns the default entry, code 0 and an empty text, after recording the failure.
    if (status != GC_ERR_SUCCESS) return entry;
    INFO_DATATYPE type = 0;
    size_t code_size = sizeof entry.code;
    EXPECT_EQ(fn.EventGetDataInfo(event, data.data(), size, EVENT_DATA_ID, &type, &entry.code,
                                  &code_size),
              GC_ERR_SUCCESS);
    // The vector is zero-filled, so the text ends at the first zero byte when it is copied into
    // the string.
    std::vector<char> text(2048);
    size_t text_size = text.size();
    EXPECT_EQ(fn.EventGetDataInfo(event, data.data(), size, EVENT_DATA_VALUE, &type, text.data(),
                                  &text_size),
              GC_ERR_SUCCESS);
    entry.text = text.data();
    return entry;
  }

  // All fixtures share the functions loaded by Cti(); the handles below stay null until SetUp
  // opens them.
  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system_ = nullptr;
  IF_HANDLE itf_ = nullptr;
  DEV_HANDLE device_ = nullptr;
  PORT_HANDLE remote_ = nullptr;
  DS_HANDLE stream_ = nullptr;
  EVENT_HANDLE event_ = nullptr;
};

}  // namespace stream_test

#endif  // MORLO_TESTS_STREAM_STREAM_FIXTURE_H
