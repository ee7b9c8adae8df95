// Faults injected under the producer: cameras that vanish between listing and open or while open,
// a camera that refuses the connection, and allocations that fail one by one through the open,
// acquisition and close paths. Each must end in out of memory, in a failure with its reason, or in
// a success whose result is right, with the producer still usable afterwards; the asan preset's
// LeakSanitizer checks that nothing leaked on the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../stream/stream_fixture.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "cti_loader.h"

// --- allocation failures
// --------------------------------------------------------------------------- Every operator new of
// the process comes here (the producer's too: the test exports these). When armed on a thread, the
// allocation with the given number on that thread fails.
namespace {
thread_local long allocations_before_failure = -1;
thread_local bool allocation_failed = false;

// While it lives, no allocation of this thread fails: for the checks of a sweep's operation, which
// are not what the sweep tests.
class Unarmed {
 public:
  Unarmed() : armed_(allocations_before_failure) { allocations_before_failure = -1; }
  ~Unarmed() { allocations_before_failure = armed_; }
  Unarmed(const Unarmed&) = delete;
  Unarmed& operator=(const Unarmed&) = delete;

 private:
  long armed_;
};

void* Allocate(size_t size) {
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) {
    allocation_failed = true;
    throw std::bad_alloc();
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
}  // namespace

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace {

const std::string kInterfaceID = "Morlo_ITF_main";
const std::string kSerial = "20077B66";
const std::string kDeviceID = "Morlo_DEV_" + kSerial;
constexpr uint64_t kDeviceVendorName = MorloGenTL::CameraRegisterAddress("DeviceVendorName_Val");
constexpr uint64_t kAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");

Morlo::CameraInfo DefaultCamera() {
  return Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{kSerial},
                           Morlo::CameraInfo::ModelName{"Morlo M70"},
                           Morlo::CameraInfo::Revision{0, 7}};
}

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv(Morlo::Simulation::camerasVariable);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    fn.GCCloseLib();
    Morlo::Simulation::reset();
  }

  // System and Interface open, the device list up to date.
  IF_HANDLE OpenInterface() {
    TL_HANDLE system = nullptr;
    EXPECT_EQ(fn.TLOpen(&system), GC_ERR_SUCCESS);
    EXPECT_EQ(fn.TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
    IF_HANDLE itf = nullptr;
    EXPECT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf), GC_ERR_SUCCESS);
    EXPECT_EQ(fn.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    return itf;
  }
  GC_ERROR OpenDevice(IF_HANDLE itf, DEV_HANDLE* device) {
    *device = nullptr;
    return fn.IFOpenDevice(itf, kDeviceID.c_str(), DEVICE_ACCESS_CONTROL, device);
  }
  // Opens the device, reads a camera register through its port and closes it again. What the
  // calls that succeed give back must be right.
  GC_ERROR UseDevice(IF_HANDLE itf) {
    DEV_HANDLE device = nullptr;
    GC_ERROR status = OpenDevice(itf, &device);
    if (status != GC_ERR_SUCCESS) return status;
    {
      Unarmed checking;
      EXPECT_NE(device, nullptr) << "a successful open gave no handle";
    }
    PORT_HANDLE port = nullptr;
    status = fn.DevGetPort(device, &port);
    if (status == GC_ERR_SUCCESS) {
      char vendor[256] = {};
      size_t size = sizeof vendor;
      status = fn.GCReadPort(port, kDeviceVendorName, vendor, &size);
      if (status == GC_ERR_SUCCESS) {
        Unarmed checking;
        EXPECT_STREQ(vendor, "Morlo") << "a successful read gave a wrong value";
        EXPECT_EQ(size, sizeof vendor);
      }
    }
    const GC_ERROR closed = fn.DevClose(device);
    return status != GC_ERR_SUCCESS ? status : closed;
  }

  std::vector<std::string> InterfaceIDs(TL_HANDLE system) {
    uint32_t count = 0;
    EXPECT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
      char id[256] = {};
      size_t size = sizeof id;
      EXPECT_EQ(fn.TLGetInterfaceID(system, i, id, &size), GC_ERR_SUCCESS);
      ids.push_back(id);
    }
    return ids;
  }
  std::vector<std::string> DeviceIDs(IF_HANDLE itf) {
    uint32_t count = 0;
    EXPECT_EQ(fn.IFGetNumDevices(itf, &count), GC_ERR_SUCCESS);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
      char id[256] = {};
      size_t size = sizeof id;
      EXPECT_EQ(fn.IFGetDeviceID(itf, i, id, &size), GC_ERR_SUCCESS);
      ids.push_back(id);
    }
    return ids;
  }

  // System, interface, device and its data stream open, with error and new-buffer events; three
  // buffers announced and queued, the stream and the camera acquiring, and one frame delivered and
  // held by the consumer.
  void OpenAcquiringStream() {
    IF_HANDLE itf = OpenInterface();
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(OpenDevice(itf, &device), GC_ERR_SUCCESS);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(fn.DevGetPort(device, &port), GC_ERR_SUCCESS);
    char stream_id[256] = {};
    size_t size = sizeof stream_id;
    ASSERT_EQ(fn.DevGetDataStreamID(device, 0, stream_id, &size), GC_ERR_SUCCESS);
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(fn.DevOpenDataStream(device, stream_id, &stream), GC_ERR_SUCCESS);
    EVENT_HANDLE new_buffers = nullptr;
    ASSERT_EQ(fn.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &new_buffers), GC_ERR_SUCCESS);
    for (void* source : {static_cast<void*>(device), static_cast<void*>(stream)}) {
      EVENT_HANDLE errors = nullptr;
      ASSERT_EQ(fn.GCRegisterEvent(source, EVENT_ERROR, &errors), GC_ERR_SUCCESS);
    }
    for (int i = 0; i < 3; ++i) {
      BUFFER_HANDLE buffer = nullptr;
      ASSERT_EQ(fn.DSAllocAndAnnounceBuffer(stream, stream_test::kPayload, nullptr, &buffer),
                GC_ERR_SUCCESS);
      ASSERT_EQ(fn.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    const uint32_t start = 1;
    size = sizeof start;
    ASSERT_EQ(fn.GCWritePort(port, stream_test::kRegAcquisitionStart, &start, &size),
              GC_ERR_SUCCESS);
    S_EVENT_NEW_BUFFER delivered{};
    size = sizeof delivered;
    ASSERT_EQ(fn.EventGetData(new_buffers, &delivered, &size, stream_test::kPatienceMs),
              GC_ERR_SUCCESS);
  }

  // The library is closed, and has let go of the camera: another client connects it.
  void ExpectClosedAndCameraFree() {
    TL_HANDLE system = nullptr;
    EXPECT_EQ(fn.TLOpen(&system), GC_ERR_NOT_INITIALIZED) << "the library is still initialized";
    Morlo::Application other("another client");
    Morlo::Camera camera = other.cameras().at(0);
    EXPECT_NO_THROW(camera.connect()) << "the closed library still holds the camera";
    camera.disconnect();
  }

  const CtiFunctions& fn = Cti().fn;
};

TEST_F(FaultTest, CameraGoneBetweenListingAndOpen) {
  IF_HANDLE itf = OpenInterface();
  Morlo::Simulation::unplug(kSerial);
  DEV_HANDLE device = nullptr;
  const GC_ERROR status = OpenDevice(itf, &device);
  EXPECT_EQ(status, GC_ERR_ERROR);
  EXPECT_EQ(LastErrorText(fn), "Cannot connect to camera 20077B66: it has been unplugged");
  EXPECT_EQ(device, nullptr) << "a failed open wrote a handle";
  // Back again: the same device opens after the next discovery.
  Morlo::Simulation::plug(DefaultCamera());
  EXPECT_EQ(fn.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(UseDevice(itf), GC_ERR_SUCCESS);
}

TEST_F(FaultTest, ConnectRefusedWhileAnotherClientHoldsTheCamera) {
  IF_HANDLE itf = OpenInterface();
  Morlo::Application other("another client");
  Morlo::Camera camera = other.cameras().at(0);
  camera.connect();
  DEV_HANDLE device = nullptr;
  const GC_ERROR status = OpenDevice(itf, &device);
  EXPECT_EQ(status, GC_ERR_ERROR);
  EXPECT_EQ(LastErrorText(fn),
            "Cannot connect to camera 20077B66: it is already connected; disconnect it first");
  EXPECT_EQ(device, nullptr);
  camera.disconnect();
  EXPECT_EQ(UseDevice(itf), GC_ERR_SUCCESS) << "the refused open left the device unusable";
}

TEST_F(FaultTest, CameraUnpluggedWhileOpenClosesCleanly) {
  IF_HANDLE itf = OpenInterface();
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf, &device), GC_ERR_SUCCESS);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(fn.DevGetPort(device, &port), GC_ERR_SUCCESS);
  Morlo::Simulation::unplug(kSerial);
  // Nothing has asked the camera yet: the register space still answers reads. The first write
  // finds the camera gone, and from then on every access fails.
  char vendor[256] = {};
  size_t size = sizeof vendor;
  EXPECT_EQ(fn.GCReadPort(port, kDeviceVendorName, vendor, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(vendor, "Morlo");
  uint16_t mode = 0;
  size = sizeof mode;
  EXPECT_EQ(fn.GCWritePort(port, kAcquisitionMode, &mode, &size), GC_ERR_IO);
  EXPECT_EQ(LastErrorText(fn),
            "The camera 20077B66 is lost (unplugged or disconnected): close the device and open "
            "it again once the camera is back.");
  size = sizeof vendor;
  EXPECT_EQ(fn.GCReadPort(port, kDeviceVendorName, vendor, &size), GC_ERR_IO);
  int32_t status = 0;
  size_t status_size = sizeof status;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(fn.DevGetInfo(device, DEVICE_INFO_ACCESS_STATUS, &type, &status, &status_size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(status, DEVICE_ACCESS_STATUS_NOACCESS);
  bool8_t changed = false;
  EXPECT_EQ(fn.IFUpdateDeviceList(itf, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  Morlo::Simulation::plug(DefaultCamera());
  EXPECT_EQ(fn.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(UseDevice(itf), GC_ERR_SUCCESS);
}

// A failure of another kind in the calling thread's error record, so that a failure reported after
// it must leave a record of its own.
void PlantForeignError(const CtiFunctions& fn) {
  EXPECT_NE(fn.TLClose(nullptr), GC_ERR_SUCCESS);
}

// What a run with one allocation failing may answer: out of memory; a failure that says why
// (GC_ERR_ERROR, with a text of its own for GCGetLastError); or success, whose result the operation
// checks itself.
void ExpectTruthfulOutcome(const CtiFunctions& fn, GC_ERROR status, long n) {
  if (status == GC_ERR_SUCCESS || status == GC_ERR_OUT_OF_MEMORY) return;
  GC_ERROR recorded = GC_ERR_SUCCESS;
  const std::string text = LastErrorText(fn, &recorded);
  EXPECT_EQ(status, GC_ERR_ERROR) << "allocation " << n << " failed, and the answer is neither out "
                                  << "of memory nor an error with a reason (last error: "
                                  << recorded << " \"" << text << "\")";
  EXPECT_EQ(recorded, status) << "allocation " << n << ": the failure left no record of its own";
  EXPECT_FALSE(text.empty()) << "allocation " << n << ": the failure gives no reason";
}

// Runs `operation` once for every allocation it makes, with that allocation failing: each run
// must answer truthfully (no exception may cross the C interface) and `recover` must then find the
// producer working. An operation that allocates nothing tests nothing here, and fails the sweep.
// Returns the number of faults injected.
int SweepAllocationFailures(const CtiFunctions& fn, const std::function<GC_ERROR()>& operation,
                            const std::function<GC_ERROR()>& recover) {
  for (long n = 0; n < 5000; ++n) {
    PlantForeignError(fn);
    allocation_failed = false;
    allocations_before_failure = n;
    GC_ERROR status = GC_ERR_SUCCESS;
    bool escaped = false;
    try {
      status = operation();
    } catch (const std::bad_alloc&) {
      escaped = true;
    }
    allocations_before_failure = -1;
    if (!allocation_failed) {
      EXPECT_EQ(status, GC_ERR_SUCCESS) << "the operation fails without any injected fault";
      EXPECT_GT(n, 0) << "the operation allocates nothing on this thread: no fault was injected";
      return static_cast<int>(n);
    }
    EXPECT_FALSE(escaped) << "an allocation failure crossed the C interface (allocation " << n
                          << ")";
    ExpectTruthfulOutcome(fn, status, n);
    EXPECT_EQ(recover(), GC_ERR_SUCCESS) << "not usable after allocation " << n << " failed";
    if (testing::Test::HasFailure()) return static_cast<int>(n);
  }
  ADD_FAILURE() << "the operation never completed";
  return 0;
}

TEST_F(FaultTest, AllocationFailuresWhileInitializing) {
  ASSERT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
  const auto cycle = [&] {
    const GC_ERROR status = fn.GCInitLib();
    if (status != GC_ERR_SUCCESS) return status;
    {
      Unarmed checking;
      TL_HANDLE system = nullptr;
      EXPECT_EQ(fn.TLOpen(&system), GC_ERR_SUCCESS) << "an initialized library opens no system";
      EXPECT_EQ(fn.TLClose(system), GC_ERR_SUCCESS);
    }
    return fn.GCCloseLib();
  };
  const int faults = SweepAllocationFailures(fn, cycle, cycle);
  RecordProperty("faults_injected", faults);
  ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
}

TEST_F(FaultTest, AllocationFailuresWhileOpeningSystemAndInterface) {
  const auto open = [&] {
    TL_HANDLE system = nullptr;
    GC_ERROR status = fn.TLOpen(&system);
    if (status != GC_ERR_SUCCESS) return status;
    status = fn.TLUpdateInterfaceList(system, nullptr, 0);
    IF_HANDLE itf = nullptr;
    if (status == GC_ERR_SUCCESS) status = fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf);
    if (status == GC_ERR_SUCCESS) status = fn.IFUpdateDeviceList(itf, nullptr, 0);
    if (status == GC_ERR_SUCCESS) {
      // Lists that were updated hold what is attached: the one interface and the one camera.
      Unarmed checking;
      EXPECT_EQ(InterfaceIDs(system), std::vector<std::string>{kInterfaceID});
      EXPECT_EQ(DeviceIDs(itf), std::vector<std::string>{kDeviceID});
    }
    const GC_ERROR closed = fn.TLClose(system);
    return status != GC_ERR_SUCCESS ? status : closed;
  };
  RecordProperty("faults_injected", SweepAllocationFailures(fn, open, open));
}

TEST_F(FaultTest, AllocationFailuresWhileOpeningAndUsingTheDevice) {
  IF_HANDLE itf = OpenInterface();
  const auto use = [&] { return UseDevice(itf); };
  RecordProperty("faults_injected", SweepAllocationFailures(fn, use, use));
}

// Closing the library while a data stream acquires, with its buffers announced, one of them held
// by the consumer, and events registered: the close stops the acquisition and frees all of it. A
// close that runs out of memory may leave the library initialized; closing again must then release
// everything.
TEST_F(FaultTest, AllocationFailuresWhileClosingTheLibraryWithAnAcquiringStream) {
  GC_ERROR closed = GC_ERR_SUCCESS;
  const auto close = [&] {
    {
      Unarmed opening;
      OpenAcquiringStream();
    }
    closed = fn.GCCloseLib();
    return closed;
  };
  // Closed at last, the library has let go of the camera and initializes again as new.
  const auto reopen = [&] {
    if (closed != GC_ERR_SUCCESS) {
      EXPECT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS) << "closing again did not release everything";
    }
    ExpectClosedAndCameraFree();
    GC_ERROR status = fn.GCInitLib();
    if (status == GC_ERR_SUCCESS) status = UseDevice(OpenInterface());
    fn.GCCloseLib();
    EXPECT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
    return status;
  };
  RecordProperty("faults_injected", SweepAllocationFailures(fn, close, reopen));
  EXPECT_EQ(reopen(), GC_ERR_SUCCESS);
}

// --- faults under an open data stream
// ---------------------------------------------------------------------------
class StreamFaultTest : public stream_test::StreamTest {
 protected:
  size_t NumAnnounced() { return StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED); }

  // Starts the stream for one buffer, has the camera acquire it, waits for the delivery and
  // stops again, the buffers back in the input pool.
  GC_ERROR AcquireOne() {
    GC_ERROR status = fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1);
    if (status != GC_ERR_SUCCESS) return status;
    status = WritePort(remote_, stream_test::kRegAcquisitionStart, uint32_t{1});
    if (status == GC_ERR_SUCCESS && Next() == nullptr) status = GC_ERR_TIMEOUT;
    const GC_ERROR camera_stopped =
        WritePort(remote_, stream_test::kRegAcquisitionStop, uint32_t{1});
    const GC_ERROR stopped = fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT);
    const GC_ERROR flushed = fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_TO_INPUT);
    for (const GC_ERROR step : {camera_stopped, stopped, flushed}) {
      if (status == GC_ERR_SUCCESS) status = step;
    }
    return status;
  }
};

TEST_F(StreamFaultTest, AllocationFailuresWhileAnnouncing) {
  // Small buffers will do: nothing is acquired into them.
  constexpr size_t kSize = 4096;
  std::vector<char> memory(kSize);
  struct Case {
    const char* name;
    std::function<GC_ERROR(BUFFER_HANDLE*)> announce;
  };
  const Case cases[] = {
      {"DSAnnounceBuffer",
       [&](BUFFER_HANDLE* buffer) {
         return fn.DSAnnounceBuffer(stream_, memory.data(), kSize, nullptr, buffer);
       }},
      {"DSAllocAndAnnounceBuffer",
       [&](BUFFER_HANDLE* buffer) {
         return fn.DSAllocAndAnnounceBuffer(stream_, kSize, nullptr, buffer);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BUFFER_HANDLE> announced;
    const auto announce = [&] {
      BUFFER_HANDLE buffer = nullptr;
      const GC_ERROR status = c.announce(&buffer);
      allocations_before_failure = -1;  // the faults are for the producer, not for this list
      if (status == GC_ERR_SUCCESS) {
        EXPECT_NE(buffer, nullptr) << "a successful announce gave no handle";
        EXPECT_EQ(BufferInfoOk<size_t>(buffer, BUFFER_INFO_SIZE), kSize);
        announced.push_back(buffer);
      } else {
        EXPECT_EQ(buffer, nullptr) << "a failed announce wrote a handle";
      }
      return status;
    };
    // Exactly the buffers announced successfully are known to the stream, and each can be
    // revoked again.
    const auto check_and_revoke = [&] {
      EXPECT_EQ(NumAnnounced(), announced.size()) << "a failed announce left a buffer behind";
      GC_ERROR status = GC_ERR_SUCCESS;
      for (BUFFER_HANDLE buffer : announced) {
        const GC_ERROR revoked = fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr);
        if (status == GC_ERR_SUCCESS) status = revoked;
      }
      announced.clear();
      EXPECT_EQ(NumAnnounced(), 0u);
      return status;
    };
    const int faults = SweepAllocationFailures(fn, announce, check_and_revoke);
    RecordProperty(std::string("faults_injected_") + c.name, faults);
    EXPECT_EQ(check_and_revoke(), GC_ERR_SUCCESS);
  }
  // The stream still takes buffers and acquires into them.
  AllocQueued(1);
  EXPECT_EQ(AcquireOne(), GC_ERR_SUCCESS);
}

TEST_F(StreamFaultTest, AllocationFailuresWhileStartingAcquisition) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(2);
  const auto start = [&] {
    const GC_ERROR status = fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 1);
    allocations_before_failure = -1;
    if (status == GC_ERR_SUCCESS) {
      EXPECT_TRUE(IsGrabbing()) << "a successful start left the stream idle";
      EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
      EXPECT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    } else {
      EXPECT_FALSE(IsGrabbing()) << "a failed start left the stream grabbing";
    }
    return status;
  };
  const auto acquire = [&] {
    const GC_ERROR status = AcquireOne();
    EXPECT_EQ(NumQueued(), buffers.size()) << "a buffer left the input pool";
    return status;
  };
  const int faults = SweepAllocationFailures(fn, start, acquire);
  RecordProperty("faults_injected", faults);
  EXPECT_EQ(AcquireOne(), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE buffer : buffers) {
    EXPECT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
  }
}

TEST_F(StreamFaultTest, CameraUnpluggedWhileAcquiring) {
  const std::vector<BUFFER_HANDLE> buffers = AllocQueued(3);
  ASSERT_EQ(fn.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
            GC_ERR_SUCCESS);
  AcquisitionStart();
  BUFFER_HANDLE first = Next();
  ASSERT_NE(first, nullptr) << "no delivery before the unplug";
  ASSERT_EQ(fn.DSQueueBuffer(stream_, first), GC_ERR_SUCCESS);

  // A consumer keeps the buffers coming until it is told that a frame failed, or cannot queue any
  // more. Which of the two it meets depends on where the unplug falls; what it sees afterwards
  // does not.
  std::thread consumer([&] {
    for (;;) {
      S_EVENT_NEW_BUFFER data{};
      size_t size = sizeof data;
      if (fn.EventGetData(event_, &data, &size, 1000) != GC_ERR_SUCCESS) return;
      bool8_t incomplete = 0;
      INFO_DATATYPE type = 0;
      size = sizeof incomplete;
      fn.DSGetBufferInfo(stream_, data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE, &type, &incomplete,
                         &size);
      if (incomplete) return;
      if (fn.DSQueueBuffer(stream_, data.BufferHandle) != GC_ERR_SUCCESS) return;
    }
  });
  Morlo::Simulation::unplug(kSerial);
  consumer.join();

  EXPECT_TRUE(stream_test::Eventually([&] { return !IsGrabbing(); }));
  EVENT_HANDLE errors = nullptr;
  ASSERT_EQ(fn.GCRegisterEvent(device_, EVENT_ERROR, &errors), GC_ERR_SUCCESS);
  char text[1024] = {};
  size_t text_size = sizeof text;
  ASSERT_EQ(fn.EventGetData(errors, text, &text_size, stream_test::kPatienceMs), GC_ERR_SUCCESS);
  int32_t code = 0;
  size_t code_size = sizeof code;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(fn.EventGetDataInfo(errors, text, text_size, EVENT_DATA_ID, &type, &code, &code_size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(code, GC_ERR_IO);
  EXPECT_NE(std::string(text).find("unplugged"), std::string::npos) << text;

  EXPECT_EQ(fn.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  EXPECT_EQ(NumAnnounced(), buffers.size());
  for (BUFFER_HANDLE buffer : buffers) {
    EXPECT_EQ(fn.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), GC_ERR_SUCCESS) << LastError();
  }
  EXPECT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS) << LastError();

  // Plugged in again, the camera is found and acquires as before.
  Morlo::Simulation::plug(DefaultCamera());
  ASSERT_EQ(fn.IFUpdateDeviceList(itf_, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(OpenDevice(kSerial, &device_, &remote_, &stream_, &event_));
  AllocQueued(1);
  EXPECT_EQ(AcquireOne(), GC_ERR_SUCCESS) << LastError();
}

}  // namespace
