// A simulated camera with the device state and remote port that the device builds when it opens.
#ifndef MORLO_TESTS_REMOTE_REMOTE_FIXTURE_H
#define MORLO_TESTS_REMOTE_REMOTE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLDeviceTag.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloConcurrent.h"
#include "MorloGenTLDeviceRemote.h"
#include "MorloGenTLDeviceState.h"
#include "MorloGenTLVersion.h"

namespace remote_test {

// A discovery record with fixed answers.
class FakeDeviceTag : public DeviceTag {
 public:
  explicit FakeDeviceTag(std::string unique) : unique_(std::move(unique)) {}
  std::string GetUniqueString() const override { return unique_; }
  bool IsSameDevice(const SharedPointer<DeviceTag>&) const override { return false; }
  std::string GetVendor() const override { return "Morlo"; }
  std::string GetModel() const override { return "Morlo M70"; }
  std::string GetVersion() const override { return MorloGenTL::kProducerVersion; }
  std::string GetSerialNumber() const override { return unique_; }
  bool SupportsUserID() const override { return false; }
  std::string GetUserID() const override { return ""; }
  std::string GetManufacturerInfo() const override { return "Morlo"; }
  bool IsMisconfigured() const override { return false; }
  bool IsControlReady() const override { return true; }
  bool IsMonitorReady() const override { return true; }
  void UpdateTag(const SharedPointer<DeviceTag>&) override {}

 private:
  std::string unique_;
};

inline Morlo::CameraInfo CameraOf(const std::string& serial, uint32_t major, uint32_t minor = 0) {
  return Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{serial},
                           Morlo::CameraInfo::ModelName{"Morlo Test " + serial},
                           Morlo::CameraInfo::Revision{major, minor}};
}

// The attached camera with that serial number.
inline MorloGenTL::ConcurrentCamera FindCamera(const std::string& serial) {
  for (Morlo::Camera& camera : Morlo::Application("remote tests").cameras())
    if (camera.info().serialNumber().toString() == serial)
      return MorloGenTL::ConcurrentCamera(camera);
  throw std::runtime_error("no simulated camera " + serial);
}

// A clean simulation with only the default camera, captures without latency.
inline void ResetSimulation() {
  unsetenv(Morlo::Simulation::camerasVariable);
  unsetenv(Morlo::Simulation::latencyVariable);
  unsetenv(Morlo::Simulation::seedVariable);
  Morlo::Simulation::reset();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
}

// Runs `action`, which must throw an `Exception`, and hands the exception to `check`. A normal
// return fails the calling test at `where`; an exception of another type passes through to it.
template <class Exception, class Action, class Check>
void CheckThrown(Action&& action, Check check, std::source_location where) {
  testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "thrown here");
  try {
    std::forward<Action>(action)();
  } catch (const Exception& e) {
    check(e);
    return;
  }
  ADD_FAILURE() << "no exception";
}

// Expects `action` to refuse with a GCException of that GenTL code and text.
template <class Action>
void ExpectThrown(Action&& action, GC_ERROR code, const std::string& text,
                  std::source_location where = std::source_location::current()) {
  CheckThrown<Morlo::Exceptions::GCException>(
      std::forward<Action>(action),
      [&](const Morlo::Exceptions::GCException& e) {
        EXPECT_EQ(e.errorCode(), code);
        EXPECT_EQ(e.errorMessage(), text);
      },
      where);
}

// Expects `action` to throw an `Exception` (one without a GenTL code) whose what() is `text`.
template <class Exception, class Action>
void ExpectThrown(Action&& action, const std::string& text,
                  std::source_location where = std::source_location::current()) {
  CheckThrown<Exception>(
      std::forward<Action>(action),
      [&](const Exception& e) { EXPECT_EQ(std::string(e.what()), text); }, where);
}

constexpr const char* kDefaultSerial = "20077B66";

// The default camera's state and remote port, post-constructed as the device does it.
class RemoteTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSimulation();
    camera_.emplace(FindCamera(kDefaultSerial));
    // The device connects the camera before it builds the state; a state refuses writes to a
    // camera that is not connected.
    camera_->withCamera([](Morlo::Camera& camera) { camera.connect(); });
    state_ = MakeSharedPointer<MorloGenTL::MorloDeviceState>(*camera_);
    remote_ = MakeSharedPointer<MorloGenTL::MorloDeviceRemote>(
        SharedPointer<DeviceTag>(MakeSharedPointer<FakeDeviceTag>(kDefaultSerial)), state_);
    remote_->PostConstruct();
  }
  void TearDown() override {
    remote_.reset();
    state_.reset();
    camera_->withCamera([](Morlo::Camera& camera) { camera.disconnect(); });
    camera_.reset();
    ResetSimulation();
  }

  template <class T>
  GC_ERROR Write(uint64_t address, T value) {
    size_t size = sizeof value;
    return remote_->WritePort(address, &value, &size);
  }
  template <class T>
  GC_ERROR Read(uint64_t address, T* value) {
    size_t size = sizeof *value;
    return remote_->ReadPort(address, value, &size);
  }
  template <class T>
  T ReadOk(uint64_t address) {
    T value{};
    EXPECT_EQ(Read(address, &value), GC_ERR_SUCCESS) << std::hex << address;
    return value;
  }
  // The camera XML, read through the port at the address and with the length its URL gives.
  std::string ReadXml() {
    INFO_DATATYPE type = 0;
    uint64_t address = 0;
    uint64_t length = 0;
    size_t size = sizeof address;
    EXPECT_EQ(remote_->GetPortURLInfo(0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size),
              GC_ERR_SUCCESS);
    size = sizeof length;
    EXPECT_EQ(remote_->GetPortURLInfo(0, URL_INFO_FILE_SIZE, &type, &length, &size),
              GC_ERR_SUCCESS);
    std::string xml(length, '\0');
    size = xml.size();
    EXPECT_EQ(remote_->ReadPort(address, xml.data(), &size), GC_ERR_SUCCESS);
    return xml;
  }

  std::optional<MorloGenTL::ConcurrentCamera> camera_;
  SharedPointer<MorloGenTL::MorloDeviceState> state_;
  SharedPointer<MorloGenTL::MorloDeviceRemote> remote_;
};

}  // namespace remote_test

#endif  // MORLO_TESTS_REMOTE_REMOTE_FIXTURE_H
