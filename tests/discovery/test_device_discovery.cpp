// Device discovery on the one interface through the producer's exports: object identity across
// updates, cameras that come and go while their devices are open, the silent discovery of a
// device opened by ID, and the answers to bad arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"

namespace discovery_test {
namespace {

using DeviceDiscovery = ProducerTest;
using Ids = std::vector<std::string>;

TEST_F(DeviceDiscovery, UpdatesKeepTheDeviceObjectsOfListedCameras) {
  IF_HANDLE itf = OpenInterface();
  EXPECT_FALSE(Update(itf));  // no camera: nothing changes
  EXPECT_EQ(NumDevices(itf), 0u);

  Morlo::Simulation::plug(CameraOf("A1"));
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("A1")});
  EXPECT_FALSE(Update(itf));

  // A device handle is the object's address: the same object opens under the same handle.
  DEV_HANDLE first = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &first), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DevClose(first), GC_ERR_SUCCESS);
  Morlo::Simulation::plug(CameraOf("B2", "Morlo L110", 4, 1));
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), (Ids{DeviceID("A1"), DeviceID("B2")}));
  DEV_HANDLE again = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &again), GC_ERR_SUCCESS);
  EXPECT_EQ(again, first);
  ASSERT_EQ(fn.DevClose(again), GC_ERR_SUCCESS);

  // A closed device whose camera left goes with the next update.
  Morlo::Simulation::unplug("A1");
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("B2")});
  DEV_HANDLE gone = nullptr;
  EXPECT_EQ(OpenDevice(itf, "A1", &gone), GC_ERR_INVALID_ID);
  EXPECT_EQ(LastError(), "DevOpen: invalid device ID, no such device exists");
}

TEST_F(DeviceDiscovery, AnOpenDeviceOutlivesItsCameraUntilClosedAndUpdated) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_TRUE(Update(itf));
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_SUCCESS);
  PORT_HANDLE remote = nullptr;
  ASSERT_EQ(fn.DevGetPort(device, &remote), GC_ERR_SUCCESS);

  Morlo::Simulation::unplug("A1");
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(NumDevices(itf), 0u);
  // Still open, still answering; but it can neither be opened again nor hand out its port anew.
  EXPECT_EQ(DevInfo(device, DEVICE_INFO_ID).Text(), DeviceID("A1"));
  EXPECT_EQ(DevInfo(device, DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
            DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  uint32_t status = 0;
  EXPECT_EQ(ReadPort(device, 0x1C0, &status), GC_ERR_SUCCESS);
  EXPECT_EQ(status, static_cast<uint32_t>(DEVICE_ACCESS_STATUS_OPEN_READWRITE));
  DEV_HANDLE second = nullptr;
  EXPECT_EQ(OpenDevice(itf, "A1", &second), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError(),
            "DevOpen: the requested device exists in the list, but is marked as inaccessible");
  PORT_HANDLE port_again = nullptr;
  EXPECT_EQ(fn.DevGetPort(device, &port_again), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError(),
            "DevGetPort: the device is marked as inaccessible, refusing to open the remote port");
  DS_HANDLE stream = nullptr;
  EXPECT_EQ(fn.DevOpenDataStream(device, "Morlo_STM_A1", &stream), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError(),
            "StmOpen: the device is marked as inaccessible, refusing to open the datastream");
  EXPECT_EQ(ItfDeviceInfo(itf, DeviceID("A1"), DEVICE_INFO_ID).status, GC_ERR_INVALID_ID);

  // The camera comes back while the dead device is open: matched, not duplicated, still dead.
  Morlo::Simulation::plug(CameraOf("A1"));
  EXPECT_FALSE(Update(itf));
  EXPECT_EQ(NumDevices(itf), 0u);
  EXPECT_EQ(OpenDevice(itf, "A1", &second), GC_ERR_ACCESS_DENIED);

  // Closed, the dead object is replaced by a new one at the next update, which opens.
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("A1")});
  ASSERT_EQ(OpenDevice(itf, "A1", &second), GC_ERR_SUCCESS);
  EXPECT_EQ(DevInfo(second, DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
            DEVICE_ACCESS_STATUS_OPEN_READWRITE);
}

TEST_F(DeviceDiscovery, AnOpenDeviceWhoseCameraStaysAwayIsDroppedAfterClose) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_TRUE(Update(itf));
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_SUCCESS);
  Morlo::Simulation::unplug("A1");
  EXPECT_TRUE(Update(itf));
  EXPECT_FALSE(Update(itf));  // the dead device is not published and stays while open
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  EXPECT_FALSE(Update(itf));
  EXPECT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_INVALID_ID);
}

TEST_F(DeviceDiscovery, OpeningAnUnlistedCameraByIDDiscoversItSilently) {
  IF_HANDLE itf = OpenInterface();
  EXPECT_FALSE(Update(itf));
  Morlo::Simulation::plug(CameraOf("C3"));
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf, "C3", &device), GC_ERR_SUCCESS);
  EXPECT_EQ(NumDevices(itf), 0u);
  EXPECT_EQ(ItfDeviceInfo(itf, DeviceID("C3"), DEVICE_INFO_ID).status, GC_ERR_INVALID_ID);
  void* parent = nullptr;
  ASSERT_EQ(fn.DevGetParentIF(device, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, itf);

  // The next update publishes the open device itself.
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("C3")});
  EXPECT_EQ(ItfDeviceInfo(itf, DeviceID("C3"), DEVICE_INFO_ACCESS_STATUS).As<int32_t>(),
            DEVICE_ACCESS_STATUS_OPEN_READWRITE);
  EXPECT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
}

TEST_F(DeviceDiscovery, AnotherCameraWithAListedSerialNumberReplacesTheClosedDevice) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_TRUE(Update(itf));
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_SUCCESS);

  // A new simulation: a different physical camera under the same serial number.
  ResetSimulation();
  Morlo::Simulation::plug(CameraOf("A1", "Morlo L110", 4, 1));
  EXPECT_TRUE(Update(itf));  // the open device's camera is gone: it is dead and unpublished
  EXPECT_EQ(NumDevices(itf), 0u);
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("A1")});
  EXPECT_EQ(ItfDeviceInfo(itf, DeviceID("A1"), DEVICE_INFO_MODEL).Text(), "Morlo L110");
  ASSERT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.DevClose(device), GC_ERR_SUCCESS);

  // Closed all along: replaced at once.
  ResetSimulation();
  Morlo::Simulation::plug(CameraOf("A1", "Morlo M70", 0, 7));
  EXPECT_TRUE(Update(itf));
  EXPECT_EQ(ItfDeviceInfo(itf, DeviceID("A1"), DEVICE_INFO_MODEL).Text(), "Morlo M70");
  ASSERT_EQ(OpenDevice(itf, "A1", &device), GC_ERR_SUCCESS);
}

TEST_F(DeviceDiscovery, BadDeviceArgumentsAreRefusedWithTheirTexts) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_EQ(fn.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);  // no changed flag
  char buffer[64];
  size_t size = sizeof buffer;
  INFO_DATATYPE type = 0;
  DEV_HANDLE device = nullptr;
  const std::string id = DeviceID("A1");
  struct Case {
    const char* what;
    GC_ERROR expected;
    const char* text;
    std::function<GC_ERROR()> call;
  };
  const Case cases[] = {
      {"count pointer", GC_ERR_INVALID_PARAMETER, "GetNumDevices: invalid num_devices pointer",
       [&] { return fn.IFGetNumDevices(itf, nullptr); }},
      {"index past the list", GC_ERR_INVALID_INDEX,
       "GetDeviceID: invalid device index, exceeding number of devices",
       [&] { return fn.IFGetDeviceID(itf, 1, buffer, &size); }},
      {"info with null ID", GC_ERR_INVALID_PARAMETER, "GetDeviceInfo: invalid device ID pointer",
       [&] { return fn.IFGetDeviceInfo(itf, nullptr, DEVICE_INFO_ID, &type, buffer, &size); }},
      {"info of an unknown ID", GC_ERR_INVALID_ID,
       "GetDeviceInfo: invalid device ID, no such device exists",
       [&] { return fn.IFGetDeviceInfo(itf, "A1", DEVICE_INFO_ID, &type, buffer, &size); }},
      {"unknown info command", GC_ERR_NOT_IMPLEMENTED,
       "GetDeviceInfo: unknown device info command requested",
       [&] { return fn.IFGetDeviceInfo(itf, id.c_str(), 10, &type, buffer, &size); }},
      {"custom info command", GC_ERR_NOT_IMPLEMENTED,
       "GetDeviceInfo: unknown device info command requested",
       [&] { return fn.IFGetDeviceInfo(itf, id.c_str(), 1000, &type, buffer, &size); }},
      {"open with null ID", GC_ERR_INVALID_PARAMETER, "DevOpen: invalid device ID pointer",
       [&] { return fn.IFOpenDevice(itf, nullptr, DEVICE_ACCESS_CONTROL, &device); }},
      {"open an unknown ID", GC_ERR_INVALID_ID, "DevOpen: invalid device ID, no such device exists",
       [&] { return fn.IFOpenDevice(itf, "Morlo_DEV_nobody", DEVICE_ACCESS_CONTROL, &device); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(LastError(), c.text);
  }
  EXPECT_EQ(device, nullptr);
}

// The reason the simulator gives for refusing its configuration, as its camera list fails.
std::string CameraListFailure() {
  try {
    Morlo::Application("discovery tests").cameras();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(the camera list did not fail)";
}

// A configuration of the simulated cameras that the simulator refuses (cameras it cannot parse, a
// fault it does not know) fails the camera list: the update fails with a text that names the
// faulty entry, as the simulator does, and the devices listed before stay.
TEST_F(DeviceDiscovery, AFailingCameraListIsReportedAndTheListKept) {
  const struct {
    const char* variable;
    const char* value;
    const char* named;  // the part of the value the text must name
  } cases[] = {
      {Morlo::Simulation::camerasVariable, "A1:no revision here", "A1:no revision here"},
      {Morlo::Simulation::faultsVariable, "capture:2;flood:3", "flood:3"},
  };
  IF_HANDLE itf = OpenInterface();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    Morlo::Simulation::plug(CameraOf("A1"));
    ASSERT_TRUE(Update(itf));

    // Unset again however the case ends, for the tests after it.
    struct Unset {
      const char* variable;
      ~Unset() { unsetenv(variable); }
    } unset{c.variable};
    setenv(c.variable, c.value, 1);
    Morlo::Simulation::reset();
    const std::string reason = CameraListFailure();
    EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
    bool8_t changed = 1;
    EXPECT_EQ(fn.IFUpdateDeviceList(itf, &changed, 0), GC_ERR_ERROR);
    const std::string text = LastError();
    EXPECT_EQ(text.rfind("UpdateDeviceList: ", 0), 0u) << text;
    EXPECT_NE(text.find(reason), std::string::npos)
        << "the text does not give the camera list's reason [" << reason << "]: " << text;
    EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("A1")});
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(OpenDevice(itf, "B2", &device), GC_ERR_INVALID_ID);  // its silent discovery fails too
    // Through the register the update succeeds whatever the discovery finds.
    EXPECT_EQ(WritePort<uint32_t>(itf, 0x10000000, 1), GC_ERR_SUCCESS);

    unsetenv(c.variable);
    ResetSimulation();
    EXPECT_TRUE(Update(itf));
    EXPECT_EQ(NumDevices(itf), 0u);
  }
}

TEST_F(DeviceDiscovery, RawInterfaceRegistersNeverStopTheProcess) {
  IF_HANDLE itf = OpenInterface();
  constexpr uint64_t kSelector = 0x10000008;
  uint32_t value = 7;
  // No device: the selector and every selected register read as zero or empty.
  for (const uint64_t address : {kSelector, uint64_t{0x1000000C}, uint64_t{0x10000130}}) {
    value = 7;
    ASSERT_EQ(ReadPort(itf, address, &value), GC_ERR_SUCCESS) << std::hex << address;
    EXPECT_EQ(value, 0u);
  }
  for (const uint64_t address : {0x10000010, 0x10000030, 0x10000070, 0x100000B0, 0x100000F0}) {
    GC_ERROR status = GC_ERR_ERROR;
    EXPECT_EQ(ReadString(itf, address, 32, &status), "");
    EXPECT_EQ(status, GC_ERR_SUCCESS);
  }

  Morlo::Simulation::plug(CameraOf("A1"));
  Morlo::Simulation::plug(CameraOf("B2"));
  ASSERT_EQ(WritePort<uint32_t>(itf, 0x10000000, 1), GC_ERR_SUCCESS);  // DeviceUpdateList
  ASSERT_EQ(ReadPort(itf, 0x10000004, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(WritePort<uint32_t>(itf, kSelector, 9), GC_ERR_SUCCESS);
  ASSERT_EQ(ReadPort(itf, kSelector, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(ReadString(itf, 0x10000010, 32), DeviceID("B2"));
  EXPECT_EQ(ReadString(itf, 0x100000F0, 64), "");  // no user ID: empty, not a failure
  EXPECT_EQ(WritePort<uint32_t>(itf, 0x10000004, 1), GC_ERR_ACCESS_DENIED);
}

// Updates, opens, closes, info queries and register reads from several threads while cameras come
// and go: every call answers, and the list ends consistent.
TEST_F(DeviceDiscovery, ConcurrentDiscoveryOpensAndQueriesStayConsistent) {
  Morlo::Simulation::plug(CameraOf("A1"));
  IF_HANDLE itf = OpenInterface();
  ASSERT_TRUE(Update(itf));
  constexpr int kRounds = 60;
  std::atomic<bool> failed{false};
  const auto check = [&failed](bool ok) {
    if (!ok) failed = true;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      Morlo::Simulation::plug(CameraOf("B2"));
      Morlo::Simulation::unplug("B2");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      bool8_t changed = 0;
      check(fn.IFUpdateDeviceList(itf, &changed, 0) == GC_ERR_SUCCESS);
      uint32_t count = 0;
      check(fn.IFGetNumDevices(itf, &count) == GC_ERR_SUCCESS);
      char id[64];
      size_t size = sizeof id;
      INFO_DATATYPE type = 0;
      const GC_ERROR status = fn.IFGetDeviceInfo(itf, DeviceID("A1").c_str(),
                                                 DEVICE_INFO_ACCESS_STATUS, &type, id, &size);
      check(status == GC_ERR_SUCCESS || status == GC_ERR_INVALID_ID);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      DEV_HANDLE device = nullptr;
      const GC_ERROR status =
          fn.IFOpenDevice(itf, DeviceID("A1").c_str(), DEVICE_ACCESS_CONTROL, &device);
      check(status == GC_ERR_SUCCESS);
      if (status != GC_ERR_SUCCESS) continue;
      uint32_t streams = 0;
      check(fn.DevGetNumDataStreams(device, &streams) == GC_ERR_SUCCESS);
      check(fn.DevClose(device) == GC_ERR_SUCCESS);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      uint32_t value = 0;
      size_t size = sizeof value;
      check(fn.GCReadPort(itf, 0x1000000C, &value, &size) == GC_ERR_SUCCESS);
      char text[32];
      size = sizeof text;
      check(fn.GCReadPort(itf, 0x10000010, text, &size) == GC_ERR_SUCCESS);
      size = sizeof value;
      value = 1;
      check(fn.GCWritePort(itf, 0x10000000, &value, &size) == GC_ERR_SUCCESS);
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  Update(itf);
  EXPECT_EQ(DeviceIDs(itf), Ids{DeviceID("A1")});
}

}  // namespace
}  // namespace discovery_test
