// The handle pool and the service layer over a small module tree of the test's own: reservation by
// kind, reopen of the remote port, subtree close deepest first, parent queries, the library life
// cycle and the per-thread last error.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLDataStream.h"
#include "GenTLInterface.h"
#include "GenTLLibrary.h"
#include "GenTLLocalDevice.h"
#include "GenTLRemoteDevice.h"
#include "GenTLSrvDirect.h"
#include "GenTLStandardEvents.h"
#include "GenTLSystem.h"
#include "InfoCommandHandling.h"

namespace {

// Order in which objects were closed, by identifier.
std::vector<std::string>& CloseLog() {
  // A function-local static that every module class appends to and that lives across tests; the
  // fixture clears it as the last step of SetUp, so it holds only the closes a test body causes.
  static std::vector<std::string> log;
  return log;
}

// Common module plumbing: an identifier, an empty finalized register map and an error event.
template <class Base>
class TestModule : public Base {
 public:
  // Forwards whatever arguments the base constructor takes, so one wrapper serves GenTLSystem,
  // built from the identifier alone, and GenTLInterface and GenTLLocalDevice, which also take a
  // tag.
  template <class... BaseArgs>
  explicit TestModule(std::string id, const BaseArgs&... base_args)
      : Base(base_args...), id_(std::move(id)) {}
  std::string GetID() const override { return id_; }
  std::string GetModuleName() const override { return "TestModule"; }
  std::string GetPortName() const override { return "TestPort"; }

 protected:
  // Adds an error event as a supported event of the module; this is what lets the fixture register
  // EVENT_ERROR on the device, while EVENT_NEW_BUFFER, which is never added here, is refused.
  void DoPostConstruct() override {
    this->FinalizeRegMap();
    error_event_ = MakeSharedPointer<GenTLErrorEvent>();
    error_event_->PostConstruct();
    this->AddSupportedEvent(error_event_);
  }
  // Records the identifier before reporting success, so tests can read back the order in which the
  // tree was closed.
  GC_ERROR DoClose() override {
    CloseLog().push_back(id_);
    return GC_ERR_SUCCESS;
  }

 private:
  std::string id_;
  SharedPointer<GenTLErrorEvent> error_event_;
};

// Stub body for overrides that these tests never reach: if one is reached, it returns
// GC_ERR_NOT_IMPLEMENTED through RetErrMsg with this text rather than pretending to work.
#define NOT_USED_HERE \
  { return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "not used by this test"); }

// Discovery records; the modules of this test are built directly, not discovered.
class TestInterfaceTag : public InterfaceTag {
 public:
  std::string GetUniqueString() const override { return "interface"; }
  std::string GetInfoString() const override { return {}; }
  // Always reports a different interface; the modules here come from GetInterfaceToOpen, not from
  // matching tags.
  bool IsSameInterface(const SharedPointer<InterfaceTag>&) const override { return false; }
};

class TestDeviceTag : public DeviceTag {
 public:
  std::string GetUniqueString() const override { return "device"; }
  bool IsSameDevice(const SharedPointer<DeviceTag>&) const override { return false; }
  std::string GetVendor() const override { return {}; }
  std::string GetModel() const override { return {}; }
  std::string GetVersion() const override { return {}; }
  std::string GetSerialNumber() const override { return {}; }
  bool SupportsUserID() const override { return false; }
  std::string GetUserID() const override { return {}; }
  std::string GetManufacturerInfo() const override { return {}; }
  bool IsMisconfigured() const override { return false; }
  bool IsControlReady() const override { return true; }
  bool IsMonitorReady() const override { return true; }
  void UpdateTag(const SharedPointer<DeviceTag>&) override {}
};

// The remote port that the device hands out on DevGetPort; all of its memory and port access is
// stubbed, so only opening, closing and handle checks work on it.
class TestRemote : public GenTLRemoteDevice {
 public:
  // The tag is built as the test type and converted explicitly to SharedPointer<DeviceTag>, the
  // type the base constructor takes.
  TestRemote() : GenTLRemoteDevice(SharedPointer<DeviceTag>(MakeSharedPointer<TestDeviceTag>())) {}
  std::string GetID() const override { return "remote"; }

 protected:
  bool IsLittleEndianPort() const override { return true; }
  bool IsWritablePort() const override { return true; }
  std::vector<URLInfo_> GetManifestTable() override { return {}; }
  GC_ERROR ReadMemory(uint64_t, void*, size_t&) override NOT_USED_HERE;
  GC_ERROR WriteMemory(uint64_t, const void*, size_t&) override NOT_USED_HERE;
  GC_ERROR DoReadPort(uint64_t, void*, size_t*) override NOT_USED_HERE;
  GC_ERROR DoWritePort(uint64_t, const void*, size_t*) override NOT_USED_HERE;
  GC_ERROR DoGetPortInfo(PORT_INFO_CMD, INFO_DATATYPE*, void*,
                         size_t*) const override NOT_USED_HERE;
  // Logs the literal "remote", which is the same string GetID returns.
  GC_ERROR DoClose() override {
    CloseLog().push_back("remote");
    return GC_ERR_SUCCESS;
  }
};

class TestStreamTag : public StreamTag {
 public:
  std::string GetDeviceUniqueString() const override { return "device"; }
  std::string GetUniqueString() const override { return "stream"; }
  std::string GetInfoString() const override { return "stream"; }
};

// A stream without an acquisition engine: this test only opens and closes it.
class TestStream : public GenTLDataStream {
 public:
  // Same tag pattern as the remote: built as the test type and then converted to the StreamTag
  // pointer the base expects.
  TestStream() : GenTLDataStream(SharedPointer<StreamTag>(MakeSharedPointer<TestStreamTag>())) {}
  bool ModifiesPayload() const override { return false; }
  bool KnowsPayloadSize() const override { return false; }

 protected:
  SharedPointer<GenTLBuffer> CreateBuffer(void*, size_t, void*, bool) override { return {}; }
  GC_ERROR ConfigureStream() override NOT_USED_HERE;
  bool PrepareBufferForStreaming(GenTLBuffer*) override { return false; }
  GC_ERROR StartStream() override NOT_USED_HERE;
  bool StopStream() override { return true; }
  void AbortAcquisitionEngine() override {}
  GC_ERROR ArmAcquisitionEngine() override { return GC_ERR_SUCCESS; }
  void ScheduleBufferForAcquisition(GenTLBuffer*) override {}
  // Reports every wait as aborted, so nothing could ever deliver a buffer through this stream.
  WaitBufferStatus WaitForBuffer(GenTLBuffer*&) override { return WAITBUF_ABORTED; }
  void ReleaseScheduledBuffers(std::vector<GenTLBuffer*>&) override {}
  uint64_t GetCounterValue(StreamCounter) const override { return 0; }
  void ResetAcquisitionEngine() override {}
  void CleanupAcquisitionEngine() override {}
  // Logs first and then delegates, so the base class's own close steps still run after the entry
  // is recorded.
  GC_ERROR DoClose() override {
    CloseLog().push_back("stream");
    return GenTLDataStream::DoClose();
  }
};

class TestDevice : public TestModule<GenTLLocalDevice> {
 public:
  // The remote port and the stream are created once, here, and kept for the device's lifetime; the
  // To-Open overrides below always return these same objects, so a reopen gets the same object
  // back.
  TestDevice()
      : TestModule("device", SharedPointer<DeviceTag>(MakeSharedPointer<TestDeviceTag>())) {
    remote_ = MakeSharedPointer<TestRemote>();
    remote_->PostConstruct();
    stream_ = MakeSharedPointer<TestStream>();
    stream_->PostConstruct();
  }
  GC_ERROR GetDeviceInfo(DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) override NOT_USED_HERE;
  // Returns the stored remote port every time, without creating a new one.
  GC_ERROR GetRemoteToOpen(SharedPointer<GenTLRemoteDevice>& remote) override {
    remote = remote_;
    return GC_ERR_SUCCESS;
  }
  GC_ERROR GetNumDataStreams(uint32_t*) override NOT_USED_HERE;
  GC_ERROR GetDataStreamID(uint32_t, char*, size_t*) override NOT_USED_HERE;
  // The stream identifier is ignored: any name yields the one stream.
  GC_ERROR GetStreamToOpen(const char*, SharedPointer<GenTLDataStream>& stream) override {
    stream = stream_;
    return GC_ERR_SUCCESS;
  }

 protected:
  // Opening connects nothing here.
  GC_ERROR DoOpen() override { return GC_ERR_SUCCESS; }
  // The factory methods return empty pointers; the objects the tests use come from the To-Open
  // overrides instead.
  SharedPointer<GenTLRemoteDeviceEvent> CreateRemoteDeviceEvent() override { return {}; }
  SharedPointer<GenTLRemoteDevice> CreateRemoteDevice() override { return {}; }
  std::vector<SharedPointer<GenTLDataStream>> CreateDataStreams() override { return {}; }
  GC_ERROR Connect(DEVICE_ACCESS_FLAGS) override NOT_USED_HERE;
  void Disconnect(const SharedPointer<DeviceTag>&) override {}
  bool HasStreamingInterface() override { return true; }
  bool HasEventInterface() override { return false; }
  GC_ERROR GetTimestampFrequency(uint64_t&) override NOT_USED_HERE;
  std::string GetCurrentUserID() override { return {}; }
  GC_ERROR StartEventEngine(const SharedPointer<GenTLRemoteDeviceEvent>&) override NOT_USED_HERE;
  GC_ERROR StopEventEngine() override NOT_USED_HERE;

 private:
  SharedPointer<TestRemote> remote_;
  SharedPointer<TestStream> stream_;
};

class TestInterface : public TestModule<GenTLInterface> {
 public:
  // Builds the device, and through its constructor the remote port and the stream, before the
  // interface is itself post-constructed by its owner.
  TestInterface()
      : TestModule("interface",
                   SharedPointer<InterfaceTag>(MakeSharedPointer<TestInterfaceTag>())) {
    device_ = MakeSharedPointer<TestDevice>();
    device_->PostConstruct();
  }
  GC_ERROR GetInterfaceInfo(INTERFACE_INFO_CMD, INFO_DATATYPE*, void*,
                            size_t*) override NOT_USED_HERE;
  GC_ERROR GetNumDevices(uint32_t*) override NOT_USED_HERE;
  GC_ERROR GetDeviceID(uint32_t, char*, size_t*) override NOT_USED_HERE;
  GC_ERROR UpdateDeviceList(bool8_t*, uint64_t) override NOT_USED_HERE;
  GC_ERROR GetDeviceInfo(const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*,
                         size_t*) override NOT_USED_HERE;
  // Ignores both the identifier and the access flags and hands back the single device.
  GC_ERROR GetDeviceToOpen(const char*, DEVICE_ACCESS_FLAGS,
                           SharedPointer<GenTLLocalDevice>& device) override {
    device = device_;
    return GC_ERR_SUCCESS;
  }

 protected:
  GC_ERROR ListCurrentDevices(std::vector<SharedPointer<DeviceTag>>&,
                              uint64_t) override NOT_USED_HERE;
  SharedPointer<GenTLLocalDevice> CreateDevice(const SharedPointer<DeviceTag>&) override {
    return {};
  }

 private:
  SharedPointer<TestDevice> device_;
};

class TestSystem : public TestModule<GenTLSystem> {
 public:
  // The System takes no tag, so only the identifier is passed; its constructor cascades and builds
  // the whole tree below it.
  TestSystem() : TestModule("system") {
    interface_ = MakeSharedPointer<TestInterface>();
    interface_->PostConstruct();
  }
  // Answers every TL_INFO command with the string "system"; that is the text GCGetInfo(TL_INFO_ID)
  // is expected to return after a fresh GCInitLib.
  GC_ERROR GetSystemInfo(TL_INFO_CMD, INFO_DATATYPE* type, void* buffer, size_t* size) override {
    return ReportStringInfo(type, buffer, size, "system");
  }
  GC_ERROR GetNumInterfaces(uint32_t*) override NOT_USED_HERE;
  GC_ERROR GetInterfaceID(uint32_t, char*, size_t*) override NOT_USED_HERE;
  GC_ERROR GetInterfaceInfo(const char*, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*,
                            size_t*) override NOT_USED_HERE;
  // The interface name is ignored and the single interface is returned.
  GC_ERROR GetInterfaceToOpen(const char*, SharedPointer<GenTLInterface>& itf) override {
    itf = interface_;
    return GC_ERR_SUCCESS;
  }
  GC_ERROR UpdateInterfaceList(bool8_t*, uint64_t) override NOT_USED_HERE;

 protected:
  GC_ERROR ListCurrentInterfaces(std::vector<SharedPointer<InterfaceTag>>&,
                                 uint64_t) override NOT_USED_HERE;
  SharedPointer<GenTLInterface> CreateInterface(const SharedPointer<InterfaceTag>&) override {
    return {};
  }

 private:
  SharedPointer<TestInterface> interface_;
};

class TestLibrary : public GenTLLibrary {
 protected:
  bool SingleProducerInstanceEnforced() const override { return false; }
  bool TLSpecificInit() override { return true; }
  bool TLSpecificUninit() override { return true; }
  void LogHostTLOverview() override {}
  // Each call builds a new TestSystem, and with it a new interface, device, remote port and
  // stream.
  SharedPointer<GenTLSystem> CreateSystem() override { return MakeSharedPointer<TestSystem>(); }
};

// One library per process, as in the producer.
GenTLSrvDirect& Service() {
  // Every test shares this one service and library, so state carries over between tests: TearDown
  // has to leave the library closed, and HandlePoolUninitialized checks that it starts closed.
  static GenTLSrvDirect service(SharedPointer<GenTLLibrary>(new TestLibrary()));
  return service;
}

// Reads the calling thread's record into a zero-filled 512-byte buffer, so the text is always
// terminated; the query itself must succeed, and passing a code pointer is optional.
std::string LastError(GC_ERROR* code = nullptr) {
  GC_ERROR recorded = 0;
  char text[512] = {};
  size_t size = sizeof text;
  EXPECT_EQ(Service().GCGetLastError(&recorded, text, &size), GC_ERR_SUCCESS);
  if (code != nullptr) *code = recorded;
  return text;
}

// An initialized library with the whole tree open: System, Interface, Device, remote port,
// DataStream and an error event registered on the device and one on the stream.
class HandlePool : public ::testing::Test {
 protected:
  // Each open needs the handle produced by the step before it, and an ASSERT stops SetUp at the
  // first failure. Afterwards the pool holds seven handles (System, Interface, Device, remote
  // port, stream and two events), which is the count CloseOfTheWrongKindClosesNothing checks.
  void SetUp() override {
    ASSERT_EQ(srv.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.TLOpen(&system), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.TLOpenInterface(system, "interface", &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.IFOpenDevice(itf, "device", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.DevGetPort(device, &remote), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.DevOpenDataStream(device, "stream", &stream), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.GCRegisterEvent(device, EVENT_ERROR, &device_event), GC_ERR_SUCCESS);
    ASSERT_EQ(srv.GCRegisterEvent(stream, EVENT_ERROR, &stream_event), GC_ERR_SUCCESS);
    CloseLog().clear();
  }
  // Calls GCCloseLib only if the library is still initialized, since a second close would answer
  // GC_ERR_NOT_INITIALIZED; either way the shared library is left closed for the next test.
  void TearDown() override {
    if (Service().Library().IsInitialized()) {
      EXPECT_EQ(srv.GCCloseLib(), GC_ERR_SUCCESS);
    }
  }

  GenTLSrvDirect& srv = Service();
  TL_HANDLE system = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE device = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE stream = nullptr;
  EVENT_HANDLE device_event = nullptr;
  EVENT_HANDLE stream_event = nullptr;
};

TEST_F(HandlePool, ReservationChecksTheKindOfTheObject) {
  INFO_DATATYPE type = 0;
  char buffer[64];
  size_t size = sizeof buffer;
  GC_ERROR code = 0;
  // The device handle is in the pool but is the wrong kind for a TL call, so the error is
  // "unexpected type" rather than "not found".
  EXPECT_EQ(srv.TLGetInfo(device, TL_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(&code), "Requested handle is of unexpected type");
  EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);

  int not_a_handle = 0;
  // An address that was never issued as a handle is reported as not found; the null handle is
  // refused with the same code.
  EXPECT_EQ(srv.TLGetInfo(&not_a_handle, TL_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(), "Requested handle not found in the pool");
  EXPECT_EQ(srv.TLGetInfo(nullptr, TL_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_HANDLE);

  // Every module is a port and an event source; an event is neither.
  uint32_t urls = 0;
  // EXPECT_NE here: the call may still fail for other reasons, because only the kind check is
  // under test.
  EXPECT_NE(srv.GCGetNumPortURLs(device, &urls), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(srv.GCGetNumPortURLs(device_event, &urls), GC_ERR_INVALID_HANDLE);
  EVENT_HANDLE event = nullptr;
  // The remote port is a port but not an event source, so registering an event on it is refused by
  // kind.
  EXPECT_EQ(srv.GCRegisterEvent(remote, EVENT_ERROR, &event), GC_ERR_INVALID_HANDLE);
}

TEST_F(HandlePool, ObjectsOpenOnceExceptTheRemotePort) {
  DEV_HANDLE again = nullptr;
  // A second open of the same device fails, and the out handle is left at null.
  EXPECT_EQ(srv.IFOpenDevice(itf, "device", DEVICE_ACCESS_CONTROL, &again), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(LastError(), "Open/Register: requested object is already in use");
  EXPECT_EQ(again, nullptr);

  PORT_HANDLE remote_again = nullptr;
  // The remote port is the exception: asking for it again succeeds and yields the very same
  // handle.
  EXPECT_EQ(srv.DevGetPort(device, &remote_again), GC_ERR_SUCCESS);
  EXPECT_EQ(remote_again, remote);

  // A null output pointer is refused before any object is looked up.
  EXPECT_EQ(srv.DevGetPort(device, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), "Open/Register: invalid output handle pointer.");
}

TEST_F(HandlePool, ClosingADeviceClosesItsSubtreeDeepestFirst) {
  ASSERT_EQ(srv.DevClose(device), GC_ERR_SUCCESS);
  // Children in ascending handle order, each with its own subtree first; the device last.
  ASSERT_EQ(CloseLog().size(), 3u);  // remote, stream (events are not modules of the log)
  // The log holds the remote port and the stream, then the device.
  EXPECT_EQ(CloseLog().back(), "device");
  // Seven handles drop to two: the device, remote port, stream and both events are removed,
  // including the event registered on the stream.
  EXPECT_EQ(Service().Library().PoolSize(), 2u);  // System and Interface remain

  for (void* gone : {device, remote, stream, device_event, stream_event}) {
    uint32_t urls = 0;
    EXPECT_EQ(srv.GCGetNumPortURLs(gone, &urls), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "Requested handle not found in the pool");
  }
  // The same objects open again under the same handles.
  DEV_HANDLE reopened = nullptr;
  // Reopening reuses the device object the interface kept, and the returned handle equals the old
  // one.
  ASSERT_EQ(srv.IFOpenDevice(itf, "device", DEVICE_ACCESS_CONTROL, &reopened), GC_ERR_SUCCESS);
  EXPECT_EQ(reopened, device);
}

TEST_F(HandlePool, CloseOfTheWrongKindClosesNothing) {
  // DSClose given a device handle is refused on kind, before anything is closed, so the log stays
  // empty.
  EXPECT_EQ(srv.DSClose(device), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(), "Close/Unregister: requested handle is of unexpected type");
  EXPECT_TRUE(CloseLog().empty());
  // The log's own address serves as a pointer that was never issued, so it is not found; the pool
  // still holds all seven handles.
  EXPECT_EQ(srv.DevClose(&CloseLog()), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(), "Close/Unregister: requested handle not found in the pool");
  EXPECT_EQ(Service().Library().PoolSize(), 7u);
}

TEST_F(HandlePool, ParentQueriesIgnoreTheKindOfTheHandle) {
  void* parent = nullptr;
  // The parent query resolves whatever pooled object the handle names: a stream given to
  // DevGetParentIF still yields its device.
  EXPECT_EQ(srv.DevGetParentIF(stream, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, device);
  EXPECT_EQ(srv.DSGetParentDev(device, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, itf);
  // An event's parent is the module it was registered on.
  EXPECT_EQ(srv.IFGetParentTL(device_event, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, device);
  // The System has no parent: the null handle, not a stop.
  parent = &parent;
  EXPECT_EQ(srv.IFGetParentTL(system, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(srv.IFGetParentTL(itf, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), "GetParent: invalid parent handle pointer");
  // A stack address is not in the pool, so the lookup fails with "not found".
  EXPECT_EQ(srv.IFGetParentTL(&parent, &parent), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError(), "GetParent: requested handle not found in the pool");
}

TEST_F(HandlePool, UnregisteringAnEventRemovesItsHandle) {
  // Unregistering by module and event type removes only the device's event handle; the stream's
  // event stays valid.
  ASSERT_EQ(srv.GCUnregisterEvent(device, EVENT_ERROR), GC_ERR_SUCCESS);
  EXPECT_EQ(srv.EventFlush(device_event), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(srv.EventFlush(stream_event), GC_ERR_SUCCESS);
  // The device supports only the error event added in DoPostConstruct, so a new-buffer event is
  // refused.
  EXPECT_EQ(srv.GCRegisterEvent(device, EVENT_NEW_BUFFER, &device_event), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(HandlePool, CloseLibClosesEverythingAndEmptiesThePool) {
  ASSERT_EQ(srv.GCCloseLib(), GC_ERR_SUCCESS);
  const std::vector<std::string> expected_tail = {"interface", "system"};
  // The close order is: the device's two children, the device at index 2, and then the interface
  // and the System last.
  ASSERT_GE(CloseLog().size(), 5u);
  EXPECT_EQ(std::vector<std::string>(CloseLog().end() - 2, CloseLog().end()), expected_tail);
  EXPECT_EQ(CloseLog()[2], "device");
  EXPECT_EQ(Service().Library().PoolSize(), 0u);
  EXPECT_EQ(srv.GCCloseLib(), GC_ERR_NOT_INITIALIZED);

  // Everything answers "not initialized" now, and a new cycle gives a new, empty pool.
  INFO_DATATYPE type = 0;
  char buffer[32];
  size_t size = sizeof buffer;
  // A handle from the closed cycle answers "not initialized", not "invalid handle".
  EXPECT_EQ(srv.TLGetInfo(system, TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(srv.GCGetInfo(TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);
  ASSERT_EQ(srv.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(Service().Library().PoolSize(), 0u);
  // The new cycle's System answers through GetSystemInfo, which writes "system".
  EXPECT_EQ(srv.GCGetInfo(TL_INFO_ID, &type, buffer, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(buffer, "system");
}

TEST_F(HandlePool, LastErrorIsPerThreadAndSurvivesQueriesAndSuccesses) {
  uint32_t urls = 0;
  // Records a failure on this thread that the steps below then inspect.
  ASSERT_EQ(srv.GCGetNumPortURLs(nullptr, &urls), GC_ERR_INVALID_HANDLE);
  // A success leaves the failure in place.
  INFO_DATATYPE type = 0;
  char module[32];
  size_t module_size = sizeof module;
  // A successful call leaves the recorded failure in place.
  EXPECT_EQ(srv.GCGetPortInfo(device, PORT_INFO_MODULE, &type, module, &module_size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(LastError(), "Requested handle not found in the pool");

  std::string other_thread_text;
  // Starts at 1, so the check below proves that the other thread's call wrote GC_ERR_SUCCESS into
  // it.
  GC_ERROR other_thread_code = 1;
  std::thread([&] { other_thread_text = LastError(&other_thread_code); }).join();
  EXPECT_EQ(other_thread_text, "No Error");
  EXPECT_EQ(other_thread_code, GC_ERR_SUCCESS);

  // Size query, then a buffer one byte short: refused, and the record stays as it was.
  GC_ERROR code = 0;
  size_t size = 0;
  // A null buffer makes this a size query: 38 characters plus the terminator gives 39.
  ASSERT_EQ(srv.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
  const std::string expected = "Requested handle not found in the pool";
  EXPECT_EQ(size, expected.size() + 1);
  std::vector<char> text(size, 'x');
  // A 38-byte buffer is refused; the first byte is still 'x', so nothing was written, and the
  // record is unchanged.
  size_t short_size = size - 1;
  EXPECT_EQ(srv.GCGetLastError(&code, text.data(), &short_size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(LastError(&code), expected);
  EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);
  // A null code pointer or a null size pointer is refused as an invalid parameter.
  EXPECT_EQ(srv.GCGetLastError(nullptr, text.data(), &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(srv.GCGetLastError(&code, text.data(), nullptr), GC_ERR_INVALID_PARAMETER);

  // GCInitLib resets every thread's record.
  ASSERT_EQ(srv.GCCloseLib(), GC_ERR_SUCCESS);
  ASSERT_EQ(srv.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(LastError(&code), "No Error");
  EXPECT_EQ(code, GC_ERR_SUCCESS);
}

// Runs without the fixture and relies on the library having been left closed by the previous
// fixture's TearDown.
TEST(HandlePoolUninitialized, EveryHandleOperationAnswersNotInitialized) {
  GenTLSrvDirect& srv = Service();
  ASSERT_FALSE(srv.Library().IsInitialized());
  TL_HANDLE system = nullptr;
  EXPECT_EQ(srv.TLOpen(&system), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(srv.TLClose(system), GC_ERR_NOT_INITIALIZED);
  void* parent = nullptr;
  EXPECT_EQ(srv.DevGetParentIF(system, &parent), GC_ERR_NOT_INITIALIZED);
  // Starts at 5, so the test can see that the refused call still sets the entry count to 0.
  size_t entries = 5;
  EXPECT_EQ(srv.GCReadPortStacked(system, nullptr, &entries), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(entries, 0u);
  GC_ERROR code = 0;
  char text[64];
  size_t size = sizeof text;
  // Even the last-error query itself is refused while the library is not initialized.
  EXPECT_EQ(srv.GCGetLastError(&code, text, &size), GC_ERR_NOT_INITIALIZED);
}

}  // namespace
