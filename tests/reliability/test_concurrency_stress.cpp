// Several consumer threads drive the producer at once with random operations on shared and
// separate handles, for a bounded number of operations, while a watchdog fails the run if they do
// not all finish (a deadlock). Run under the tsan preset it finds data races; under asan, memory
// errors and leaks. Every result must be a code of the GenTL table, and at the quiet point after
// the run the shared handles still work and the library closes cleanly.
//
// Operations: camera port reads and writes, System test events (filling an error event), info
// queries of every module, event waits with time-outs, kills and flushes, a waiter blocked without
// time-out that only kills end, event registration on a device that other threads close and
// reopen, device list updates; and on a data stream: delivery and requeueing of buffers, starts
// and stops of the stream and the camera, and flushes in every mode, with the check that at the
// quiet point each announced buffer is in exactly one place.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "cti_loader.h"

namespace {

const std::string kInterfaceID = "Morlo_ITF_main";
const std::string kDeviceA = "Morlo_DEV_20077B66";
const std::string kDeviceB = "Morlo_DEV_21104C3E";
constexpr uint64_t kTestEventRegister = 0xE0000000;
constexpr uint64_t kDeviceVendorName = MorloGenTL::CameraRegisterAddress("DeviceVendorName_Val");
constexpr uint64_t kAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");
constexpr uint64_t kWidth = MorloGenTL::CameraRegisterAddress("Width_Val");

constexpr int kWorkers = 6;
constexpr int kOperationsPerWorker = 400;
// Far beyond what the operations take even under ThreadSanitizer; reaching it means a deadlock.
constexpr auto kWatchdogLimit = std::chrono::seconds(120);

bool IsKnownCode(GC_ERROR code) {
  return code == GC_ERR_SUCCESS || (code <= -1001 && code >= -1022);
}

// Fails the whole run when the workers do not finish in time: a deadlocked thread cannot be
// recovered, so the watchdog reports what each worker was doing and ends the process.
class Watchdog {
 public:
  explicit Watchdog(std::vector<std::atomic<int>>& current) : current_(current) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!condition_.wait_for(lock, kWatchdogLimit, [this] { return done_; })) {
        std::fprintf(stderr, "deadlock: the stress workers did not finish within %lld s\n",
                     static_cast<long long>(kWatchdogLimit.count()));
        for (size_t i = 0; i < current_.size(); ++i)
          std::fprintf(stderr, "  worker %zu is in operation %d\n", i, current_[i].load());
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    condition_.notify_all();
    thread_.join();
  }

 private:
  std::vector<std::atomic<int>>& current_;
  std::mutex mutex_;
  std::condition_variable condition_;
  bool done_ = false;
  std::thread thread_;
};

class ConcurrencyStress : public testing::Test {
 protected:
  void SetUp() override {
    setenv(Morlo::Simulation::camerasVariable, "20077B66:Morlo M70:0.7;21104C3E:Morlo L110:4.1", 1);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpen(&system_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLUpdateInterfaceList(system_, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpenInterface(system_, kInterfaceID.c_str(), &itf_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.IFUpdateDeviceList(itf_, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.IFOpenDevice(itf_, kDeviceA.c_str(), DEVICE_ACCESS_CONTROL, &device_a_),
              GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DevGetPort(device_a_, &port_a_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.GCRegisterEvent(system_, EVENT_ERROR, &system_event_), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    fn.GCCloseLib();
    unsetenv(Morlo::Simulation::camerasVariable);
    Morlo::Simulation::reset();
  }

  void Check(GC_ERROR code, int op) {
    if (!IsKnownCode(code)) {
      unknown_codes_.fetch_add(1);
      std::fprintf(stderr, "operation %d returned %d\n", op, code);
    }
  }

  // One random operation. `device_b_` holds the handle of the device that the workers close and
  // reopen (its value is the same on every open).
  void Operate(std::mt19937& random, int op) {
    switch (op) {
      case 0: {
        char text[256];
        size_t size = sizeof text;
        Check(fn.GCReadPort(port_a_, kDeviceVendorName, text, &size), op);
        break;
      }
      case 1: {
        uint32_t width = 0;
        size_t size = sizeof width;
        Check(fn.GCReadPort(port_a_, kWidth, &width, &size), op);
        break;
      }
      case 2: {
        uint16_t mode = 0;  // SingleFrame
        size_t size = sizeof mode;
        Check(fn.GCWritePort(port_a_, kAcquisitionMode, &mode, &size), op);
        break;
      }
      case 3: {
        uint32_t any = 1;
        size_t size = sizeof any;
        Check(fn.GCWritePort(system_, kTestEventRegister, &any, &size), op);
        break;
      }
      case 4: {
        char text[64];
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        Check(fn.TLGetInfo(system_, TL_INFO_ID, &type, text, &size), op);
        size = sizeof text;
        Check(fn.IFGetInfo(itf_, INTERFACE_INFO_DISPLAYNAME, &type, text, &size), op);
        size = sizeof text;
        Check(fn.DevGetInfo(device_a_, DEVICE_INFO_MODEL, &type, text, &size), op);
        break;
      }
      case 5: {
        // Another thread may close device B at any moment: every answer is a code.
        char text[64];
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        Check(fn.DevGetInfo(device_b_.load(), DEVICE_INFO_ACCESS_STATUS, &type, text, &size), op);
        size = sizeof text;
        Check(fn.GCGetPortInfo(device_b_.load(), PORT_INFO_MODULE, &type, text, &size), op);
        break;
      }
      case 6: {
        char text[64];
        size_t size = sizeof text;
        Check(fn.EventGetData(system_event_, text, &size, random() % 3), op);
        break;
      }
      case 7:
        Check(fn.EventKill(system_event_), op);
        break;
      case 8:
        Check(fn.EventFlush(system_event_), op);
        break;
      case 9: {
        DEV_HANDLE device = nullptr;
        const GC_ERROR status =
            fn.IFOpenDevice(itf_, kDeviceB.c_str(), DEVICE_ACCESS_CONTROL, &device);
        Check(status, op);
        if (status == GC_ERR_SUCCESS) device_b_.store(device);
        break;
      }
      case 10:
        Check(fn.DevClose(device_b_.load()), op);
        break;
      case 11: {
        EVENT_HANDLE event = nullptr;
        Check(fn.GCRegisterEvent(device_b_.load(), EVENT_ERROR, &event), op);
        break;
      }
      case 12:
        Check(fn.GCUnregisterEvent(device_b_.load(), EVENT_ERROR), op);
        break;
      case 13: {
        bool8_t changed = false;
        Check(fn.IFUpdateDeviceList(itf_, &changed, 0), op);
        break;
      }
      case 14: {
        uint32_t count = 0;
        Check(fn.IFGetNumDevices(itf_, &count), op);
        char id[128];
        size_t size = sizeof id;
        Check(fn.IFGetDeviceID(itf_, random() % 3, id, &size), op);
        break;
      }
      case 15: {
        GC_ERROR recorded = 0;
        char text[512];
        size_t size = sizeof text;
        Check(fn.GCGetLastError(&recorded, text, &size), op);
        Check(recorded, op);
        break;
      }
      default: {
        PORT_REGISTER_STACK_ENTRY entries[2];
        uint32_t width = 0;
        char vendor[256];
        entries[0] = {kWidth, &width, sizeof width};
        entries[1] = {kDeviceVendorName, vendor, sizeof vendor};
        size_t count = 2;
        Check(fn.GCReadPortStacked(port_a_, entries, &count), op);
        break;
      }
    }
  }

  static constexpr int kOperations = 17;

  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system_ = nullptr;
  IF_HANDLE itf_ = nullptr;
  DEV_HANDLE device_a_ = nullptr;
  PORT_HANDLE port_a_ = nullptr;
  EVENT_HANDLE system_event_ = nullptr;
  std::atomic<DEV_HANDLE> device_b_{nullptr};
  std::atomic<int> unknown_codes_{0};
};

TEST_F(ConcurrencyStress, RandomOperationsOnSharedHandlesFinishWithKnownCodes) {
  std::vector<std::atomic<int>> current(kWorkers + 1);
  std::atomic<bool> stop_waiter{false};
  std::atomic<int> waiter_waits{0};
  {
    Watchdog watchdog(current);
    // Blocks without a time-out; only EventKill (or the unregistration at close) ends each wait.
    std::thread waiter([&] {
      while (!stop_waiter.load()) {
        char text[64];
        size_t size = sizeof text;
        current[kWorkers].store(6);
        Check(fn.EventGetData(system_event_, text, &size, GENTL_INFINITE), 6);
        waiter_waits.fetch_add(1);
      }
      current[kWorkers].store(-1);
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        std::mt19937 random(static_cast<unsigned>(1000 + w));
        for (int i = 0; i < kOperationsPerWorker; ++i) {
          const int op = static_cast<int>(random() % kOperations);
          current[w].store(op);
          Operate(random, op);
        }
        current[w].store(-1);
      });
    }
    for (std::thread& worker : workers) worker.join();
    // End the waiter: kill its wait until it has seen the stop.
    stop_waiter.store(true);
    while (current[kWorkers].load() != -1) {
      fn.EventKill(system_event_);
      std::this_thread::yield();
    }
    waiter.join();
  }
  EXPECT_EQ(unknown_codes_.load(), 0);
  RecordProperty("operations", kWorkers * kOperationsPerWorker);
  RecordProperty("waiter_waits", waiter_waits.load());

  // The quiet point: the shared handles still answer, and everything closes.
  char vendor[256] = {};
  size_t size = sizeof vendor;
  EXPECT_EQ(fn.GCReadPort(port_a_, kDeviceVendorName, vendor, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(vendor, "Morlo");
  INFO_DATATYPE type = 0;
  size = 0;
  EXPECT_EQ(fn.EventGetInfo(system_event_, EVENT_NUM_IN_QUEUE, &type, nullptr, &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
}

// The data stream under concurrent consumers: two threads take filled buffers from the new-buffer
// event and queue them again (and queue any announced buffer at random), while a control thread
// starts and stops the stream and the camera, flushes the queues in every mode and queries the
// stream. At the quiet point after the stop every announced buffer is in exactly one place: the
// input pool or the engine (NUM_QUEUED), the output queue (NUM_AWAIT_DELIVERY), or with the
// consumer (not queued).
TEST_F(ConcurrencyStress, StreamOperationsKeepEveryBufferInOnePlace) {
  constexpr uint64_t kPayloadSize = MorloGenTL::CameraRegisterAddress("PayloadSize_Val");
  constexpr uint64_t kAcquisitionStart = MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val");
  constexpr uint64_t kAcquisitionStop = MorloGenTL::CameraRegisterAddress("AcquisitionStop_Val");
  constexpr int kBuffers = 3;

  char id[128] = {};
  size_t size = sizeof id;
  ASSERT_EQ(fn.DevGetDataStreamID(device_a_, 0, id, &size), GC_ERR_SUCCESS);
  DS_HANDLE stream = nullptr;
  ASSERT_EQ(fn.DevOpenDataStream(device_a_, id, &stream), GC_ERR_SUCCESS);
  uint32_t payload = 0;
  size = sizeof payload;
  ASSERT_EQ(fn.GCReadPort(port_a_, kPayloadSize, &payload, &size), GC_ERR_SUCCESS);
  std::vector<BUFFER_HANDLE> buffers(kBuffers);
  for (BUFFER_HANDLE& buffer : buffers)
    ASSERT_EQ(fn.DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers) ASSERT_EQ(fn.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
  EVENT_HANDLE new_buffer = nullptr;
  ASSERT_EQ(fn.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &new_buffer), GC_ERR_SUCCESS);

  std::vector<std::atomic<int>> current(3);
  std::atomic<int> delivered{0};
  std::atomic<bool> control_done{false};
  std::mutex delivery_mutex;
  std::condition_variable delivery;
  {
    Watchdog watchdog(current);
    std::vector<std::thread> threads;
    for (int c = 0; c < 2; ++c) {
      threads.emplace_back([&, c] {
        std::mt19937 random(static_cast<unsigned>(2000 + c));
        for (int i = 0; i < 300 || !control_done.load(); ++i) {
          current[c].store(i % 2);
          S_EVENT_NEW_BUFFER data{};
          size_t data_size = sizeof data;
          const GC_ERROR status = fn.EventGetData(new_buffer, &data, &data_size, random() % 20);
          Check(status, 100);
          if (status == GC_ERR_SUCCESS) {
            {
              std::lock_guard<std::mutex> lock(delivery_mutex);
              delivered.fetch_add(1);
            }
            delivery.notify_all();
            size_t filled = 0;
            size_t info_size = sizeof filled;
            INFO_DATATYPE type = 0;
            Check(fn.DSGetBufferInfo(stream, data.BufferHandle, BUFFER_INFO_SIZE_FILLED, &type,
                                     &filled, &info_size),
                  101);
            Check(fn.DSQueueBuffer(stream, data.BufferHandle), 102);
          } else if (random() % 4 == 0) {
            Check(fn.DSQueueBuffer(stream, buffers[random() % kBuffers]), 103);
          }
        }
        current[c].store(-1);
      });
    }
    threads.emplace_back([&] {
      std::mt19937 random(3000);
      // Start with a running stream and camera, so that blocks flow from the beginning.
      Check(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), 200);
      uint32_t start = 1;
      size_t start_size = sizeof start;
      Check(fn.GCWritePort(port_a_, kAcquisitionStart, &start, &start_size), 203);
      {
        // The first block arrives before any disruption (a bound, never reached when it works).
        std::unique_lock<std::mutex> lock(delivery_mutex);
        delivery.wait_for(lock, std::chrono::seconds(60), [&] { return delivered.load() > 0; });
      }
      for (int i = 0; i < 60; ++i) {
        // Mostly waits and (re)starts, so that blocks keep flowing between the disruptions.
        static constexpr std::array<int, 14> kMix = {0, 0, 1, 2, 3, 3, 4, 5, 8, 8, 8, 8, 8, 6};
        const int op = kMix[random() % kMix.size()];
        current[2].store(200 + op);
        uint32_t any = 1;
        size_t any_size = sizeof any;
        switch (op) {
          case 0:
            Check(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), 200);
            break;
          case 1:
            Check(fn.DSStopAcquisition(
                      stream, random() % 2 == 0 ? ACQ_STOP_FLAGS_DEFAULT : ACQ_STOP_FLAGS_KILL),
                  201);
            break;
          case 2:
            Check(fn.DSFlushQueue(stream, static_cast<ACQ_QUEUE_TYPE>(random() % 5)), 202);
            break;
          case 3:
            Check(fn.GCWritePort(port_a_, kAcquisitionStart, &any, &any_size), 203);
            break;
          case 4:
            Check(fn.GCWritePort(port_a_, kAcquisitionStop, &any, &any_size), 204);
            break;
          case 8: {
            // Lets blocks arrive: waits (bounded) for the next delivery.
            std::unique_lock<std::mutex> lock(delivery_mutex);
            const int before = delivered.load();
            delivery.wait_for(lock, std::chrono::milliseconds(200),
                              [&] { return delivered.load() != before; });
            break;
          }
          default: {
            size_t value = 0;
            size_t value_size = sizeof value;
            INFO_DATATYPE type = 0;
            Check(fn.DSGetInfo(stream, STREAM_INFO_NUM_QUEUED + static_cast<int>(random() % 3),
                               &type, &value, &value_size),
                  205);
            break;
          }
        }
      }
      control_done.store(true);
      current[2].store(-1);
    });
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(unknown_codes_.load(), 0);
  RecordProperty("buffers_delivered", delivered.load());
  EXPECT_GT(delivered.load(), 0) << "no block was delivered: nothing moved the buffers";

  // The quiet point.
  const GC_ERROR stopped = fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT);
  EXPECT_TRUE(IsKnownCode(stopped));
  const auto stream_count = [&](STREAM_INFO_CMD cmd) {
    size_t value = 0;
    size_t value_size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(fn.DSGetInfo(stream, cmd, &type, &value, &value_size), GC_ERR_SUCCESS);
    return value;
  };
  size_t with_consumer = 0;
  for (BUFFER_HANDLE buffer : buffers) {
    bool8_t queued = true;
    size_t queued_size = sizeof queued;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(
        fn.DSGetBufferInfo(stream, buffer, BUFFER_INFO_IS_QUEUED, &type, &queued, &queued_size),
        GC_ERR_SUCCESS);
    if (!queued) ++with_consumer;
  }
  EXPECT_EQ(stream_count(STREAM_INFO_NUM_ANNOUNCED), static_cast<size_t>(kBuffers));
  EXPECT_EQ(stream_count(STREAM_INFO_NUM_QUEUED) + stream_count(STREAM_INFO_NUM_AWAIT_DELIVERY) +
                with_consumer,
            static_cast<size_t>(kBuffers))
      << "a buffer is in two places or in none";

  // And the stream still works: with every buffer queued again, a new start delivers a whole
  // frame.
  ASSERT_EQ(fn.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers) ASSERT_EQ(fn.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  uint32_t start = 1;
  size = sizeof start;
  ASSERT_EQ(fn.GCWritePort(port_a_, kAcquisitionStart, &start, &size), GC_ERR_SUCCESS);
  S_EVENT_NEW_BUFFER data{};
  size = sizeof data;
  ASSERT_EQ(fn.EventGetData(new_buffer, &data, &size, 20000), GC_ERR_SUCCESS)
      << "no frame after the disruptions";
  size_t filled = 0;
  size = sizeof filled;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(
      fn.DSGetBufferInfo(stream, data.BufferHandle, BUFFER_INFO_SIZE_FILLED, &type, &filled, &size),
      GC_ERR_SUCCESS);
  EXPECT_EQ(filled, size_t{payload});
  EXPECT_EQ(fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
