// The Device module through the producer's exports: opening with each access flag, access status,
// device info, streams and the remote port, event registration, and closing the library with
// everything open.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "MorloGenTLVersion.h"
#include "discovery_fixture.h"

namespace discovery_test {
namespace {

// The test's own handle on a simulated camera, to look at its connection from outside.
Morlo::Camera SdkCamera(const std::string& serial) {
  // Builds a fresh SDK application and returns the camera with the given serial. It throws when
  // there is none, so a test fails at once instead of watching a camera that does not exist.
  for (Morlo::Camera& camera : Morlo::Application("discovery tests").cameras())
    if (camera.info().serialNumber().toString() == serial) return camera;
  throw std::runtime_error("no simulated camera " + serial);
}

// Every test starts with camera A1 plugged in and published. The system and interface handles are
// kept so tests can close and reopen them.
class LocalDevice : public ProducerTest {
 protected:
  void SetUp() override {
    ProducerTest::SetUp();
    Morlo::Simulation::plug(CameraOf("A1"));
    // Stores the system handle in system_, which the parent-closing test needs for TLClose.
    itf_ = OpenInterface(&system_);
    // The first update must report a change, which proves A1 is listed before any test opens it.
    ASSERT_TRUE(Update(itf_));
  }

  TL_HANDLE system_ = nullptr;
  IF_HANDLE itf_ = nullptr;
};

TEST_F(LocalDevice, AccessFlagsDecideWhetherTheCameraIsConnected) {
  struct Case {
    DEVICE_ACCESS_FLAGS flags;
    GC_ERROR expected;
    const char* text;
  };
  // Only control and exclusive access open. The named but unsupported flags give NOT_IMPLEMENTED,
  // and the values outside the enumeration (5 and -1) give INVALID_PARAMETER.
  const Case cases[] = {
      {DEVICE_ACCESS_UNKNOWN, GC_ERR_NOT_IMPLEMENTED, "Device access 'Unknown' not implemented"},
      {DEVICE_ACCESS_NONE, GC_ERR_NOT_IMPLEMENTED, "Device access 'None' not implemented"},
      {DEVICE_ACCESS_READONLY, GC_ERR_NOT_IMPLEMENTED, "Device access 'Read-only' not implemented"},
      {DEVICE_ACCESS_CONTROL, GC_ERR_SUCCESS, nullptr},
      {DEVICE_ACCESS_EXCLUSIVE, GC_ERR_SUCCESS, nullptr},
      {DEVICE_ACCESS_CUSTOM_ID, GC_ERR_NOT_IMPLEMENTED, "Device access 'Custom' not implemented"},
      {5, GC_ERR_INVALID_PARAMETER, "Invalid device-open access flag requested"},
      {-1, GC_ERR_INVALID_PARAMETER, "Invalid device-open access flag requested"},
  };
  // One handle is taken before the loop, so every case watches the same camera's connection.
  Morlo::Camera camera = SdkCamera("A1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(OpenDevice(itf_, "A1", &device, c.flags), c.expected);
    // A refused open returns no handle and leaves the camera unconnected. The interface keeps
    // reporting READWRITE, meaning available but not open.
    if (c.expected != GC_ERR_SUCCESS) {
      EXPECT_EQ(LastError(), c.text);
      EXPECT_EQ(device, nullptr);
      EXPECT_FALSE(camera.isConnected());
      EXPECT_EQ(ItfDeviceInfo(itf_, DeviceID("A1"), DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
                DEVICE_ACCESS_STATUS_READWRITE);
      continue;
    }
    EXPECT_TRUE(camera.isConnected());
    EXPECT_EQ(DevInfo(device, DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
              DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    EXPECT_EQ(ItfDeviceInfo(itf_, DeviceID("A1"), DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
              DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    // A second open of a device that is already open fails with RESOURCE_IN_USE, even with the
    // same flags.
    DEV_HANDLE twice = nullptr;
    EXPECT_EQ(OpenDevice(itf_, "A1", &twice, c.flags), GC_ERR_RESOURCE_IN_USE);
    // Closing disconnects the camera. Without it, the next case would meet RESOURCE_IN_USE instead
    // of its own result.
    ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
    EXPECT_FALSE(camera.isConnected());
  }
}

TEST_F(LocalDevice, InfoAnswersEveryCommandOpenOrClosed) {
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  const std::string id = DeviceID("A1");
  struct Case {
    DEVICE_INFO_CMD cmd;
    INFO_DATATYPE type;
    std::string text;
  };
  // The display name is vendor, model and ID in parentheses: "Morlo Morlo M70 (Morlo_DEV_A1)".
  const Case strings[] = {
      {DEVICE_INFO_ID, INFO_DATATYPE_STRING, id},
      {DEVICE_INFO_VENDOR, INFO_DATATYPE_STRING, "Morlo"},
      {DEVICE_INFO_MODEL, INFO_DATATYPE_STRING, "Morlo M70"},
      {DEVICE_INFO_TLTYPE, INFO_DATATYPE_STRING, "Custom"},
      {DEVICE_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, "Morlo Morlo M70 (" + id + ")"},
      {DEVICE_INFO_SERIAL_NUMBER, INFO_DATATYPE_STRING, "A1"},
      {DEVICE_INFO_VERSION, INFO_DATATYPE_STRING, MorloGenTL::kProducerVersion},
  };
  for (const Case& c : strings) {
    SCOPED_TRACE(c.cmd);
    // Each command is asked of the open device and of the interface by ID, and both answers must
    // match type and text.
    for (const Info& info : {DevInfo(device, c.cmd), ItfDeviceInfo(itf_, id, c.cmd)}) {
      ASSERT_EQ(info.status, GC_ERR_SUCCESS);
      EXPECT_EQ(info.type, c.type);
      EXPECT_EQ(info.Text(), c.text);
    }
  }
  // Buffer timestamps count nanoseconds.
  const Info frequency = DevInfo(device, DEVICE_INFO_TIMESTAMP_FREQUENCY);
  ASSERT_EQ(frequency.status, GC_ERR_SUCCESS);
  EXPECT_EQ(frequency.type, INFO_DATATYPE_UINT64);
  // One billion ticks per second, so a timestamp difference of 1000 is one microsecond.
  EXPECT_EQ(frequency.As<uint64_t>(), 1000000000u);
  const Info status = DevInfo(device, DEVICE_INFO_ACCESS_STATUS);
  EXPECT_EQ(status.type, INFO_DATATYPE_INT32);
  EXPECT_EQ(status.As<int32_t>(), DEVICE_ACCESS_STATUS_OPEN_READWRITE);

  struct Failure {
    DEVICE_INFO_CMD cmd;
    GC_ERROR expected;
    const char* text;
  };
  // The user-defined name is a known command with no answer (NOT_AVAILABLE). 10 and 1000 are
  // outside the known commands and give NOT_IMPLEMENTED.
  const Failure failures[] = {
      {DEVICE_INFO_USER_DEFINED_NAME, GC_ERR_NOT_AVAILABLE,
       "GetDeviceInfo: user defined name not supported by the device"},
      {10, GC_ERR_NOT_IMPLEMENTED, "GetDeviceInfo: unknown device info command requested"},
      {1000, GC_ERR_NOT_IMPLEMENTED, "GetDeviceInfo: unknown device info command requested"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.cmd);
    EXPECT_EQ(DevInfo(device, f.cmd).status, f.expected);
    EXPECT_EQ(LastError(), f.text);
  }

  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  // Once the device is closed, the interface still answers from its list: READWRITE again, with
  // the same display name.
  EXPECT_EQ(ItfDeviceInfo(itf_, id, DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
            DEVICE_ACCESS_STATUS_READWRITE);
  EXPECT_EQ(ItfDeviceInfo(itf_, id, DEVICE_INFO_DISPLAYNAME).Text(),
            "Morlo Morlo M70 (" + id + ")");
}

TEST_F(LocalDevice, ACameraInUseElsewhereLeavesTheDeviceClosed) {
  Morlo::Camera camera = SdkCamera("A1");
  // Another SDK client holds the camera, so the producer's own connect fails. The error text
  // passes the SDK's "already connected" reason through.
  camera.connect();
  DEV_HANDLE device = nullptr;
  EXPECT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_ERROR);
  EXPECT_NE(LastError().find("already connected"), std::string::npos) << LastError();
  // The failed open leaves the device listed as available, not open.
  EXPECT_EQ(ItfDeviceInfo(itf_, DeviceID("A1"), DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
            DEVICE_ACCESS_STATUS_READWRITE);
  camera.disconnect();
  // Once the other client lets go, the same device opens and connects.
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  EXPECT_TRUE(camera.isConnected());
}

TEST_F(LocalDevice, AFailedOpenDoesNotKeepTheCameraConnected) {
  // A revision without a known resolution: the camera connects, but no camera state can be built.
  Morlo::Simulation::plug(CameraOf("R9", "Morlo X", 9, 0));
  Morlo::Camera camera = SdkCamera("R9");
  // Two attempts show that the failure repeats the same way. A failed open must leave no
  // connection behind, or the second attempt would fail for a different reason.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(OpenDevice(itf_, "R9", &device), GC_ERR_ERROR);
    EXPECT_EQ(LastError(), "No resolution for camera revision 9.0");
    EXPECT_FALSE(camera.isConnected());
  }
}

TEST_F(LocalDevice, StreamsAndRemotePortOfAnOpenDevice) {
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.DevGetNumDataStreams(device, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), "GetNumDataStreams: invalid num_datastreams pointer");
  // Exactly one stream, named after the camera; it opens by its ID, nothing else does.
  uint32_t count = 0xFFFF;
  ASSERT_EQ(fn.DevGetNumDataStreams(device, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 1u);
  // The stream is named after the camera: prefix, "_STM_", serial.
  const std::string stream_id = "Morlo_STM_A1";
  EXPECT_EQ(QueryID([&](char* buffer, size_t* size) {
              return fn.DevGetDataStreamID(device, 0, buffer, size);
            }),
            stream_id);
  char buffer[64];
  size_t size = sizeof buffer;
  DS_HANDLE stream = nullptr;
  // With one stream, index 1 is past the end.
  EXPECT_EQ(fn.DevGetDataStreamID(device, 1, buffer, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(LastError(), "GetDataStreamID: invalid stream index, exceeding number of streams");
  EXPECT_EQ(fn.DevOpenDataStream(device, nullptr, &stream), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), "StmOpen: invalid datastream ID pointer");
  EXPECT_EQ(fn.DevOpenDataStream(device, "any", &stream), GC_ERR_INVALID_ID);
  EXPECT_EQ(LastError(), "StmOpen: invalid datastream ID, no such datastream exists");
  ASSERT_EQ(fn.DevOpenDataStream(device, stream_id.c_str(), &stream), GC_ERR_SUCCESS);

  // The stream registers of the Device map, with a selector past the list.
  uint32_t value = 0;
  // In the device's own register map, 0x10000000 reads the number of streams, here 1.
  ASSERT_EQ(ReadPort(device, 0x10000000, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // Writing selector 5, past the one stream, is accepted, yet the selector reads back 0. The name
  // register at 0x10000008 then gives the first stream's ID.
  ASSERT_EQ(WritePort<uint32_t>(device, 0x10000004, 5), GC_ERR_SUCCESS);
  ASSERT_EQ(ReadPort(device, 0x10000004, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadString(device, 0x10000008, 32), stream_id);

  // The remote port: the same handle on every request, named like the device, and new objects
  // with the same IDs after a reopen.
  PORT_HANDLE remote = nullptr;
  PORT_HANDLE again = nullptr;
  // Asking twice gives the same port handle.
  ASSERT_EQ(fn.DevGetPort(device, &remote), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DevGetPort(device, &again), GC_ERR_SUCCESS);
  EXPECT_EQ(again, remote);
  const auto port_id = [&](PORT_HANDLE port) {
    return Query([&](INFO_DATATYPE* type, void* out, size_t* out_size) {
             return fn.GCGetPortInfo(port, PORT_INFO_ID, type, out, out_size);
           })
        .Text();
  };
  EXPECT_EQ(port_id(remote), DeviceID("A1"));
  // Closing the device invalidates both the remote port and the stream opened from it, so their
  // handles are refused.
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  EXPECT_EQ(fn.GCGetPortInfo(remote, PORT_INFO_ID, nullptr, buffer, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(fn.DSGetInfo(stream, STREAM_INFO_ID, nullptr, buffer, &size), GC_ERR_INVALID_HANDLE);
  // After a reopen, the new port answers with the same ID and the stream opens again by the same
  // name.
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DevGetPort(device, &again), GC_ERR_SUCCESS);
  EXPECT_EQ(port_id(again), DeviceID("A1"));
  ASSERT_EQ(fn.DevGetNumDataStreams(device, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(fn.DevOpenDataStream(device, stream_id.c_str(), &stream), GC_ERR_SUCCESS);
}

TEST_F(LocalDevice, TheRemoteDeviceEventIsOfferedButRefused) {
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  EVENT_HANDLE event = nullptr;
  // The remote device event is refused because the device has no message channel. The new-buffer
  // event belongs to streams, not devices. The error event registers.
  EXPECT_EQ(fn.GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &event), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), "RegisterEvent: the message channel not available on this device.");
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(fn.GCRegisterEvent(device, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), "RegisterEvent: requested event type not implemented for given module.");
  ASSERT_EQ(fn.GCRegisterEvent(device, EVENT_ERROR, &event), GC_ERR_SUCCESS);

  // Close and reopen with the remote device event present and never registered.
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  // The error event was closed together with its device, so flushing it is refused.
  EXPECT_EQ(fn.EventFlush(event), GC_ERR_INVALID_HANDLE);  // closed with its device
  ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
  EVENT_HANDLE remote_event = nullptr;
  // After the reopen the remote device event is still refused. The error event registers anew, and
  // its fired count, seeded 7, reads 0.
  EXPECT_EQ(fn.GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &remote_event), GC_ERR_NOT_IMPLEMENTED);
  ASSERT_EQ(fn.GCRegisterEvent(device, EVENT_ERROR, &event), GC_ERR_SUCCESS);
  size_t fired_size = sizeof(uint64_t);
  uint64_t fired = 7;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(fn.EventGetInfo(event, EVENT_NUM_FIRED, &type, &fired, &fired_size), GC_ERR_SUCCESS);
  EXPECT_EQ(fired, 0u);
}

TEST_F(LocalDevice, ClosingAParentClosesTheOpenDeviceAndDisconnectsItsCamera) {
  Morlo::Camera camera = SdkCamera("A1");
  // The same check runs once by closing the interface and once by closing the whole system.
  for (const bool close_system : {false, true}) {
    SCOPED_TRACE(close_system ? "TLClose" : "IFClose");
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(fn.DevGetPort(device, &remote), GC_ERR_SUCCESS);
    ASSERT_TRUE(camera.isConnected());

    // Closing either parent closes the open device, disconnects its camera and invalidates the
    // device and port handles.
    ASSERT_EQ(close_system ? fn.TLClose(system_) : fn.IFClose(itf_), GC_ERR_SUCCESS);
    EXPECT_FALSE(camera.isConnected());
    EXPECT_EQ(DevInfo(device, DEVICE_INFO_ID).status, GC_ERR_INVALID_HANDLE);
    uint32_t value = 0;
    EXPECT_EQ(ReadPort(remote, 0, &value), GC_ERR_INVALID_HANDLE);

    // Everything opens again, down to the camera.
    if (close_system) {
      // Only the system needs reopening when it was closed; after IFClose the old system handle is
      // still open.
      ASSERT_EQ(fn.TLOpen(&system_), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(fn.TLOpenInterface(system_, kInterfaceID.c_str(), &itf_), GC_ERR_SUCCESS);
    // The reopened interface starts with an empty list, so the first update reports A1 as a
    // change.
    EXPECT_TRUE(Update(itf_));  // the list started empty again
    ASSERT_EQ(OpenDevice(itf_, "A1", &device), GC_ERR_SUCCESS);
    EXPECT_TRUE(camera.isConnected());
    ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  }
}

TEST_F(LocalDevice, CloseLibWithEverythingOpenDisconnectsAndInitLibStartsClean) {
  Morlo::Simulation::plug(CameraOf("B2", "Morlo L110", 4, 1));
  ASSERT_TRUE(Update(itf_));
  // Handles on both cameras are taken before opening, to check their connections after CloseLib.
  std::vector<Morlo::Camera> cameras = {SdkCamera("A1"), SdkCamera("B2")};
  for (const char* serial : {"A1", "B2"}) {
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(OpenDevice(itf_, serial, &device), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(fn.DevGetPort(device, &remote), GC_ERR_SUCCESS);
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(fn.GCRegisterEvent(device, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(fn.DevOpenDataStream(device, ("Morlo_STM_" + std::string(serial)).c_str(), &stream),
              GC_ERR_SUCCESS);
    ASSERT_EQ(fn.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(fn.GCRegisterEvent(system_, EVENT_ERROR, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.GCRegisterEvent(itf_, EVENT_ERROR, &event), GC_ERR_SUCCESS);
  for (const Morlo::Camera& camera : cameras) EXPECT_TRUE(camera.isConnected());

  // Closing the library with devices, ports, streams and events open on every level disconnects
  // both cameras.
  ASSERT_EQ(fn.GCCloseLib(), GC_ERR_SUCCESS);
  for (const Morlo::Camera& camera : cameras) EXPECT_FALSE(camera.isConnected());
  uint32_t count = 0;
  // Handles from before the close are refused as not initialized.
  EXPECT_EQ(fn.IFGetNumDevices(itf_, &count), GC_ERR_NOT_INITIALIZED);

  ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE system = OpenSystem();
  // After InitLib the system lists no interfaces until an interface update runs, yet the interface
  // still opens by its ID.
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf), GC_ERR_SUCCESS);
  // The new interface knows no devices until its first update, which finds both cameras again in
  // plug order.
  EXPECT_EQ(NumDevices(itf), 0u);
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), (std::vector<std::string>{DeviceID("A1"), DeviceID("B2")}));
  for (const char* serial : {"A1", "B2"}) {
    DEV_HANDLE device = nullptr;
    // Both devices open, so the close released every camera.
    EXPECT_EQ(OpenDevice(itf, serial, &device), GC_ERR_SUCCESS) << serial;
  }
}

}  // namespace
}  // namespace discovery_test
