// The built producer driven through its exports, with simulated cameras chosen per test.
#ifndef MORLO_TESTS_DISCOVERY_DISCOVERY_FIXTURE_H
#define MORLO_TESTS_DISCOVERY_DISCOVERY_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cti_loader.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"

namespace discovery_test {

// Leading part of every ID the tests build, for devices here and for streams such as
// "Morlo_STM_A1".
inline const std::string kPrefix = "Morlo";
// The ID under which OpenInterface and the library-lifecycle tests open the interface, without
// looking it up in the list first.
inline const std::string kInterfaceID = "Morlo_ITF_main";

// Gives the device ID the tests expect for a serial: DeviceID("A1") is "Morlo_DEV_A1".
inline std::string DeviceID(const std::string& serial) {
  return kPrefix + "_DEV_" + serial;
}

// By default a camera is model "Morlo M70" at revision 0.7. Tests pass another model and revision
// to get a different camera under the same serial.
inline Morlo::CameraInfo CameraOf(const std::string& serial, const std::string& model = "Morlo M70",
                                  uint32_t major = 0, uint32_t minor = 7) {
  return Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{serial},
                           Morlo::CameraInfo::ModelName{model},
                           Morlo::CameraInfo::Revision{major, minor}};
}

// The answer of one info query: code, type and bytes, fetched with the size-query protocol.
struct Info {
  // Starts as a failure, so an Info that no query has filled never reads as success.
  GC_ERROR status = GC_ERR_ERROR;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  std::vector<char> bytes;

  // Stops at the first NUL or at the end of the bytes, so a counted terminator is dropped: the
  // bytes "A1\0" give "A1".
  std::string Text() const {
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
  }
  template <class T>
  T As() const {
    T value{};
    // A reply of the wrong size fails the test. The copy below still takes at most sizeof value
    // bytes, and any bytes it does not fill stay zero.
    EXPECT_EQ(bytes.size(), sizeof value);
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
  }
};

// `call(type, buffer, size)` is one info query.
template <class Call>
Info Query(Call call) {
  Info info;
  size_t size = 0;
  // A null buffer asks only for the size. On failure the Info returns with no bytes and the
  // failing code.
  info.status = call(&info.type, nullptr, &size);
  if (info.status != GC_ERR_SUCCESS) return info;
  info.bytes.assign(size, '\0');
  info.status = call(&info.type, info.bytes.data(), &size);
  // Trims the bytes to the size the second call reports, which may be smaller than the first.
  info.bytes.resize(size);
  return info;
}

// `call(buffer, size)` is one identifier query (TLGetInterfaceID and the like).
template <class Call>
std::string QueryID(Call call, GC_ERROR* status = nullptr) {
  size_t size = 0;
  // The same two-step protocol. The text stays empty when the size query fails.
  GC_ERROR result = call(nullptr, &size);
  std::string text;
  if (result == GC_ERR_SUCCESS) {
    std::vector<char> buffer(size, '\0');
    result = call(buffer.data(), &size);
    text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
  if (status != nullptr) *status = result;
  return text;
}

// An initialized producer and a simulation with no camera attached and no capture latency.
class ProducerTest : public testing::Test {
 protected:
  // The simulation variables are unset before the reset, so the reset does not start from a
  // configuration a test left behind.
  static void ResetSimulation() {
    unsetenv(Morlo::Simulation::camerasVariable);
    unsetenv(Morlo::Simulation::latencyVariable);
    unsetenv(Morlo::Simulation::seedVariable);
    Morlo::Simulation::reset();
    Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
    Morlo::Simulation::unplugAll();
  }

  void SetUp() override {
    ResetSimulation();
    // An init failure aborts the test, because every helper below needs an initialized library.
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    // The library is closed before the reset; closing it disconnects every open camera.
    fn.GCCloseLib();
    ResetSimulation();
  }

  // The calling thread's last error, code and text.
  std::string LastError(GC_ERROR* code = nullptr) { return LastErrorText(fn, code); }

  // On failure the test records it and gets a null handle back, which the later calls then refuse.
  TL_HANDLE OpenSystem() {
    TL_HANDLE system = nullptr;
    EXPECT_EQ(fn.TLOpen(&system), GC_ERR_SUCCESS);
    return system;
  }
  // The System, updated, and its one interface.
  IF_HANDLE OpenInterface(TL_HANDLE* system_out = nullptr) {
    TL_HANDLE system = OpenSystem();
    // The interface list is updated before the interface is opened by its ID.
    EXPECT_EQ(fn.TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
    IF_HANDLE itf = nullptr;
    EXPECT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf), GC_ERR_SUCCESS);
    if (system_out != nullptr) *system_out = system;
    return itf;
  }
  bool Update(IF_HANDLE itf) {
    bool8_t changed = 0;
    // Waits for up to 1000 ms. The return value is the changed flag: true when the list of
    // published devices differs from before.
    EXPECT_EQ(fn.IFUpdateDeviceList(itf, &changed, 1000), GC_ERR_SUCCESS);
    return changed != 0;
  }
  uint32_t NumDevices(IF_HANDLE itf) {
    // Seeded with all ones, so a call that never writes the count cannot pass for an empty list.
    uint32_t count = 0xFFFFFFFF;
    EXPECT_EQ(fn.IFGetNumDevices(itf, &count), GC_ERR_SUCCESS);
    return count;
  }
  std::vector<std::string> DeviceIDs(IF_HANDLE itf) {
    std::vector<std::string> ids;
    // Takes the count once and then asks for each ID by index, so the order follows the
    // interface's own list.
    const uint32_t count = NumDevices(itf);
    for (uint32_t i = 0; i < count; ++i) {
      ids.push_back(QueryID(
          [&](char* buffer, size_t* size) { return fn.IFGetDeviceID(itf, i, buffer, size); }));
    }
    return ids;
  }
  GC_ERROR OpenDevice(IF_HANDLE itf, const std::string& serial, DEV_HANDLE* device,
                      DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL) {
    // Opens by the ID made from the serial; by default with control access, the flag that connects
    // the camera.
    return fn.IFOpenDevice(itf, DeviceID(serial).c_str(), flags, device);
  }
  Info DevInfo(DEV_HANDLE device, DEVICE_INFO_CMD cmd) {
    return Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
      return fn.DevGetInfo(device, cmd, type, buffer, size);
    });
  }
  Info ItfDeviceInfo(IF_HANDLE itf, const std::string& id, DEVICE_INFO_CMD cmd) {
    return Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
      return fn.IFGetDeviceInfo(itf, id.c_str(), cmd, type, buffer, size);
    });
  }

  // Whole-register port access.
  template <class T>
  GC_ERROR ReadPort(void* port, uint64_t address, T* value) {
    // The size is the full width of T, so one call reads the whole register.
    size_t size = sizeof *value;
    return fn.GCReadPort(port, address, value, &size);
  }
  template <class T>
  GC_ERROR WritePort(void* port, uint64_t address, T value) {
    size_t size = sizeof value;
    return fn.GCWritePort(port, address, &value, &size);
  }
  std::string ReadString(void* port, uint64_t address, size_t length, GC_ERROR* status = nullptr) {
    // The buffer is zero-filled, so an address the producer leaves unwritten reads as "".
    std::vector<char> text(length, '\0');
    size_t size = length;
    const GC_ERROR result = fn.GCReadPort(port, address, text.data(), &size);
    if (status != nullptr) *status = result;
    return std::string(text.data(), strnlen(text.data(), text.size()));
  }

  // The function table of the loaded producer, which every helper calls through.
  const CtiFunctions& fn = Cti().fn;
};

}  // namespace discovery_test

#endif  // MORLO_TESTS_DISCOVERY_DISCOVERY_FIXTURE_H
