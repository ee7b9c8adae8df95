// Which cameras are attached, exclusive connection, capture failures and fault injection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "simulation_fixture.h"

namespace {

using Morlo::Application;
using Morlo::Camera;
using Morlo::CameraInfo;
using Morlo::Settings;
using ::testing::HasSubstr;
namespace Simulation = Morlo::Simulation;

// Builds the CameraInfo that a list entry should parse into; for example, "B2:Morlo L110:4.1"
// corresponds to info("B2", "Morlo L110", 4, 1), where major 4 and minor 1 form the revision.
CameraInfo info(const std::string& serial, const std::string& model, std::uint32_t major,
                std::uint32_t minor) {
  return CameraInfo{CameraInfo::SerialNumber{serial}, CameraInfo::ModelName{model},
                    CameraInfo::Revision{major, minor}};
}

// Keeps the order of the enumeration, so ElementsAre checks both which cameras are attached and
// the order cameras() returns them in.
std::vector<std::string> serials(const std::vector<Camera>& cameras) {
  std::vector<std::string> result;
  for (const auto& camera : cameras) {
    result.push_back(camera.info().serialNumber().toString());
  }
  return result;
}

// The smallest settings that capture accepts: one acquisition with default values. Settings{} has
// no acquisition and is refused.
Settings oneAcquisition() {
  return Settings{Settings::Acquisitions{Settings::Acquisition{}}};
}

// The message of the Morlo::Exception that `call` throws; fails the test if it throws nothing.
template <typename Call>
std::string sdkError(Call&& call) {
  // Only Morlo::Exception is caught here; any other exception leaves this function and fails the
  // test through gtest's own handling.
  try {
    call();
  } catch (const Morlo::Exception& e) {
    return e.what();
  }
  // Reached only when the call returned normally; the empty result then also fails the caller's
  // check of the message.
  ADD_FAILURE() << "no Morlo::Exception";
  return {};
}

using SdkEnumeration = SdkSimulationTest;

TEST_F(SdkEnumeration, WithoutConfigurationOneCameraOf1920x1200) {
  // Two of these are constructed before the Application, so enumeration must still work after a
  // repeated construction.
  Morlo::Detail::InitializeStaticState first;
  Morlo::Detail::InitializeStaticState second;
  const Application application("2.9.0+4dbba385-1");
  const auto cameras = application.cameras();
  ASSERT_EQ(cameras.size(), 1U);
  const CameraInfo camera = cameras[0].info();
  EXPECT_EQ(camera, Simulation::defaultCamera());
  EXPECT_EQ(camera.revision().toString(), "0.7");
  // Resolution is chosen by revision: 0.7 gives 1920x1200 and 4.0 gives 1944x1200.
  EXPECT_EQ(Simulation::resolution(camera.revision()), (Simulation::Resolution{1920, 1200}));
  EXPECT_EQ(Simulation::resolution(CameraInfo::Revision{4, 0}),
            (Simulation::Resolution{1944, 1200}));
}

TEST_F(SdkEnumeration, FromEnvironmentVariable) {
  // Entries are split on ';' and fields on ':', with whitespace around fields trimmed. Empty
  // entries, such as the ";;" and the trailing ';', are skipped, so this text yields exactly two
  // cameras.
  setenv(Simulation::camerasVariable, " A1 : Morlo M70 : 0.7 ;; B2:Morlo L110:4.1;", 1);
  Simulation::reset();
  const auto cameras = Application("test").cameras();
  ASSERT_EQ(cameras.size(), 2U);
  EXPECT_EQ(cameras[0].info(), info("A1", "Morlo M70", 0, 7));
  EXPECT_EQ(cameras[1].info(), info("B2", "Morlo L110", 4, 1));

  // An empty variable is not the same as an unset one: it means no camera at all, while the unset
  // variable gives the default camera.
  setenv(Simulation::camerasVariable, "", 1);
  Simulation::reset();
  EXPECT_TRUE(Application("test").cameras().empty());
}

// Each malformed list is checked twice: parseCameraList throws std::invalid_argument, and
// enumeration reports the same text as a Morlo::Exception that also names the variable.
TEST_F(SdkEnumeration, InvalidConfigurationIsReportedByEnumeration) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The errors are substrings. The cases cover too few and too many fields, fields empty after
  // trimming (so " :M70:1" is quoted as ':M70:1'), revisions that are not numbers, end in a dot,
  // are negative or exceed uint32_t (4294967296 is 2^32), and a repeated serial.
  const Case cases[] = {
      {"A1:M70", "entry 'A1:M70' is not SERIAL:MODEL:REVISION"},
      {"A1:M:1:2", "entry 'A1:M:1:2' is not SERIAL:MODEL:REVISION"},
      {" :M70:1", "entry ':M70:1' has an empty serial number"},
      {"A1: :1", "entry 'A1: :1' has an empty model name"},
      {"A1:M70:x", "entry 'A1:M70:x' has the revision 'x'; expected MAJOR or MAJOR.MINOR"},
      {"A1:M70:1.", "has the revision '1.'"},
      {"A1:M70:-1", "has the revision '-1'"},
      {"A1:M70:4294967296", "has the revision '4294967296'"},
      {"A1:M:1;A1:N:2", "entry 'A1:N:2' repeats the serial number 'A1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees the
    // exception type.
    EXPECT_THROW(
        {
          try {
            Simulation::parseCameraList(c.text);
          } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
            throw;
          }
        },
        std::invalid_argument);

    setenv(Simulation::camerasVariable, c.text, 1);
    Simulation::reset();
    const std::string error = sdkError([] { Application("test").cameras(); });
    EXPECT_THAT(error, HasSubstr(Simulation::camerasVariable));
    EXPECT_THAT(error, HasSubstr(c.error));
    // A list with an error attaches none of its entries, not even the valid entries that come
    // before the bad one, as in "A1:M:1;A1:N:2".
    EXPECT_TRUE(Simulation::pluggedCameras().empty());
  }

  unsetenv(Simulation::camerasVariable);
  // A bad latency value is reported when the cameras are enumerated, with the offending text
  // quoted.
  setenv(Simulation::latencyVariable, "fast", 1);
  Simulation::reset();
  EXPECT_THAT(sdkError([] { Application("test").cameras(); }),
              HasSubstr("'fast' is neither \"realistic\" nor \"none\""));

  // Valid values are taken at reset: "none" becomes Latency::none and "12" becomes seed 12.
  setenv(Simulation::latencyVariable, "none", 1);
  setenv(Simulation::seedVariable, "12", 1);
  Simulation::reset();
  EXPECT_EQ(Application("test").cameras().size(), 1U);
  EXPECT_EQ(Simulation::latency(), Simulation::Latency::none);
  EXPECT_EQ(Simulation::seed(), 12U);
}

// Each cameras() call reflects the current attachments, and a newly plugged camera is listed after
// those already attached.
TEST_F(SdkEnumeration, PlugAndUnplugWhileListing) {
  const Application application("test");
  const Camera original = application.cameras().at(0);

  Simulation::plug(info("C3", "Morlo L110", 4, 2));
  auto cameras = application.cameras();
  EXPECT_THAT(serials(cameras), ::testing::ElementsAre("20077B66", "C3"));
  const Camera c3 = cameras[1];

  // Plug refuses a serial that is already attached even with another model, and it refuses an
  // empty serial.
  EXPECT_THROW(Simulation::plug(info("C3", "Other", 0, 1)), std::invalid_argument);
  EXPECT_THROW(Simulation::plug(info("", "Other", 0, 1)), std::invalid_argument);

  Simulation::unplug("20077B66");
  EXPECT_THAT(serials(application.cameras()), ::testing::ElementsAre("C3"));
  // Unplugging a serial that is not attached throws.
  EXPECT_THROW(Simulation::unplug("20077B66"), std::invalid_argument);

  // Plugged in again: the same physical camera, now listed last.
  Simulation::plug(Simulation::defaultCamera());
  cameras = application.cameras();
  EXPECT_THAT(serials(cameras), ::testing::ElementsAre("C3", "20077B66"));
  // Handles compare by camera, not by position in the list: the handle from before the unplug
  // equals the replugged camera's handle at its new index.
  EXPECT_TRUE(cameras[1] == original);
  EXPECT_TRUE(cameras[0] == c3);
  EXPECT_FALSE(cameras[0] == original);

  Simulation::unplugAll();
  EXPECT_TRUE(application.cameras().empty());
}

using SdkConnection = SdkSimulationTest;

// Connection state belongs to the camera rather than the handle. A connect through one handle
// shows on every handle of that camera, and any further connect throws until a disconnect, even
// through the handle that connected or through a copy of it.
TEST_F(SdkConnection, IsExclusiveUntilDisconnected) {
  const Application application("test");
  Camera holder = application.cameras().at(0);
  // The earlier comparison shows that handles from separate enumerations are equal.
  Camera other = application.cameras().at(0);  // a handle of a second enumeration
  const Camera copy = holder;
  EXPECT_TRUE(holder == other);

  holder.connect();
  EXPECT_TRUE(other.isConnected());
  EXPECT_THAT(sdkError([&] { other.connect(); }),
              "Cannot connect to camera 20077B66: it is already connected; disconnect it first");
  EXPECT_THROW(Camera(copy).connect(), Morlo::Exception);
  EXPECT_THROW(holder.connect(), Morlo::Exception);

  // The second disconnect finds nothing connected and does nothing. After it, another handle may
  // connect, and the first handle sees that too.
  holder.disconnect();
  holder.disconnect();  // not connected: nothing happens
  EXPECT_FALSE(holder.isConnected());
  other.connect();
  EXPECT_TRUE(holder.isConnected());
}

TEST_F(SdkConnection, CaptureNeedsConnectedAttachedCameraAndAnAcquisition) {
  Camera camera = Application("test").cameras().at(0);
  EXPECT_EQ(sdkError([&] { camera.capture(oneAcquisition()); }),
            "Capture failed: camera 20077B66 is not connected");

  camera.connect();
  EXPECT_EQ(sdkError([&] { camera.capture(Settings{}); }),
            "Capture failed: the settings hold no acquisition; at least one is needed");

  // Unplugging drops the connection. The handle keeps its info and disconnect stays harmless,
  // while capture and connect report the unplug.
  Simulation::unplug("20077B66");
  EXPECT_FALSE(camera.isConnected());
  EXPECT_EQ(sdkError([&] { camera.capture(oneAcquisition()); }),
            "Capture failed: camera 20077B66 has been unplugged");
  EXPECT_EQ(sdkError([&] { camera.connect(); }),
            "Cannot connect to camera 20077B66: it has been unplugged");
  EXPECT_NO_THROW(camera.disconnect());
  EXPECT_EQ(camera.info(), Simulation::defaultCamera());

  // Back again: the old handle must connect anew.
  Simulation::plug(Simulation::defaultCamera());
  // After the replug the old handle works again but starts disconnected; revision 0.7 gives width
  // 1920.
  EXPECT_THAT(sdkError([&] { camera.capture(oneAcquisition()); }), HasSubstr("is not connected"));
  camera.connect();
  EXPECT_EQ(camera.capture(oneAcquisition()).pointCloud().width(), 1920U);

  // A reset detaches every camera it knew.
  Simulation::reset();
  // The old handle stays unplugged, although the reset configuration, with the variable unset,
  // lists the default camera again.
  EXPECT_THAT(sdkError([&] { camera.capture(oneAcquisition()); }), HasSubstr("unplugged"));

  Camera moved = std::move(camera);
  // A moved-from handle throws on info, yet disconnect on it does nothing.
  EXPECT_THROW(camera.info(), Morlo::Exception);  // NOLINT(bugprone-use-after-move)
  EXPECT_NO_THROW(camera.disconnect());           // NOLINT(bugprone-use-after-move)
}

TEST_F(SdkConnection, InjectedFailuresHitTheNextCaptures) {
  Camera camera = Application("test").cameras().at(0);
  // Queues two device errors for this serial only; each refused capture consumes one.
  Simulation::failNextCaptures("20077B66", 2);
  // A capture refused for another reason does not use up an injected failure.
  EXPECT_THAT(sdkError([&] { camera.capture(oneAcquisition()); }), HasSubstr("not connected"));

  camera.connect();
  // Both queued failures come out in turn, and the capture after them succeeds, so exactly two
  // were consumed: 1920*1200 = 2304000 points.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sdkError([&] { camera.capture(oneAcquisition()); }),
              "Capture failed: camera 20077B66 reported a device error");
  }
  EXPECT_EQ(camera.capture(oneAcquisition()).pointCloud().size(), 1920U * 1200U);
  // An unknown serial is refused; the count argument can be omitted.
  EXPECT_THROW(Simulation::failNextCaptures("unknown"), std::invalid_argument);
}

// MORLO_SIM_FAULTS: the listed captures of every camera fail once, the camera is unplugged during
// its unplug capture; bad specifications fail the enumeration naming the fault.
TEST_F(SdkConnection, FaultsFromTheEnvironment) {
  // Fault numbers count a camera's captures from 1, with whitespace and empty entries allowed.
  // Capture 1 succeeds, 2 fails with a device error, 3 succeeds and 4 unplugs the camera
  // mid-capture.
  setenv(Simulation::faultsVariable, " capture:2 ; unplug:4 ;", 1);
  Simulation::reset();
  Simulation::setLatency(Simulation::Latency::none);
  Camera camera = Application("test").cameras().at(0);
  camera.connect();
  EXPECT_NO_THROW(camera.capture(oneAcquisition()));
  EXPECT_EQ(sdkError([&] { camera.capture(oneAcquisition()); }),
            "Capture failed: camera 20077B66 reported a device error");
  EXPECT_NO_THROW(camera.capture(oneAcquisition()));
  EXPECT_EQ(sdkError([&] { camera.capture(oneAcquisition()); }),
            "Capture failed: camera 20077B66 was unplugged during the capture");
  EXPECT_FALSE(camera.isConnected());
  // The unplug fault really detaches the camera, leaving nothing attached.
  EXPECT_TRUE(Simulation::pluggedCameras().empty());

  struct Case {
    const char* text;
    const char* error;
  };
  // N must be a capture number (0 and 'x' are refused), the kind must be capture or unplug, and a
  // plan may unplug only once.
  for (const Case& c : {Case{"capture", "fault 'capture' is not KIND:N"},
                        Case{"capture:0", "fault 'capture:0' does not give a capture number"},
                        Case{"capture:x", "fault 'capture:x' does not give a capture number"},
                        Case{"melt:3",
                             "fault 'melt:3' is unknown; the faults are capture:N and "
                             "unplug:N"},
                        Case{"unplug:2;unplug:5", "fault 'unplug:5' unplugs a second time"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW(Simulation::parseFaultPlan(c.text), std::invalid_argument);
    setenv(Simulation::faultsVariable, c.text, 1);
    Simulation::reset();
    const std::string error = sdkError([] { Application("test").cameras(); });
    EXPECT_THAT(error, HasSubstr(Simulation::faultsVariable));
    EXPECT_THAT(error, HasSubstr(c.error));
  }
  unsetenv(Simulation::faultsVariable);
  Simulation::reset();
  // Capture faults are kept in order, beside the single unplug number:
  // "capture:3;capture:5;unplug:7" gives {{3, 5}, 7}.
  EXPECT_EQ(Simulation::parseFaultPlan("capture:3;capture:5;unplug:7"),
            (Simulation::FaultPlan{{3, 5}, 7}));
}

TEST_F(SdkConnection, UnplugDuringCaptureFailsThatCapture) {
  Simulation::setLatency(Simulation::Latency::realistic);
  Camera camera = Application("test").cameras().at(0);
  camera.connect();
  const Settings slow{Settings::Acquisitions{Settings::Acquisition{
      Settings::Acquisition::ExposureTime{std::chrono::microseconds{100000}}}}};
  // With realistic latency a 100 ms exposure lasts at least 800 ms, which leaves room to unplug
  // while it runs.
  EXPECT_GE(Simulation::captureDuration(slow), std::chrono::milliseconds{800});

  // error is written only by the worker thread and read after join, so join orders the two
  // accesses. started is atomic because both threads touch it.
  std::atomic<bool> started{false};
  std::string error;
  std::thread capturing([&] {
    started = true;
    error = sdkError([&] { camera.capture(slow); });
  });
  while (!started) {
    std::this_thread::yield();
  }
  // The main thread waits until the worker runs and then 50 ms more, so that the capture has most
  // likely begun when the unplug comes.
  std::this_thread::sleep_for(std::chrono::milliseconds{50});
  Simulation::unplug("20077B66");
  capturing.join();
  // Usually "was unplugged during the capture"; on a very slow machine the capture may not have
  // begun yet and fails with "has been unplugged".
  EXPECT_THAT(error, HasSubstr("unplugged"));
}

// A held capture is computed, then waits until released: one release lets one capture go (the
// one waiting, or the next); an unplug lets a waiting capture go as a failure; stopping the hold
// lets every capture go.
TEST_F(SdkConnection, HeldCapturesWaitUntilReleased) {
  using namespace std::chrono_literals;
  Camera camera = Application("test").cameras().at(0);
  camera.connect();
  // Holding an unknown serial throws.
  EXPECT_THROW(Simulation::holdCaptures("NOPE"), std::invalid_argument);
  Simulation::holdCaptures("20077B66");
  // With no capture waiting this returns false, and a zero timeout makes it return at once.
  EXPECT_FALSE(Simulation::waitForHeldCapture("20077B66", 0ms));

  // The capture's error, or "" when it succeeds.
  const auto capture_now = [&camera]() -> std::string {
    try {
      camera.capture(oneAcquisition());
      return "";
    } catch (const Morlo::Exception& e) {
      return e.what();
    }
  };
  // Each capture runs on its own thread through std::launch::async, so this thread can watch and
  // release it; the future yields "" or the error message.
  const auto capture = [&] { return std::async(std::launch::async, capture_now); };
  auto first = capture();
  ASSERT_TRUE(Simulation::waitForHeldCapture("20077B66", 20s));
  // waitForHeldCapture has already seen the capture waiting, so 50 ms without a result shows it is
  // held.
  EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "a held capture returned";
  Simulation::releaseHeldCapture("20077B66");
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get(), "");

  // A release with no capture waiting is kept and spent by the next capture, which therefore
  // returns on this thread.
  Simulation::releaseHeldCapture("20077B66");  // before the capture: it goes at once
  EXPECT_EQ(capture_now(), "");

  // The unplug ends a waiting capture as a failure.
  auto unplugged = capture();
  ASSERT_TRUE(Simulation::waitForHeldCapture("20077B66", 20s));
  Simulation::unplug("20077B66");
  ASSERT_EQ(unplugged.wait_for(20s), std::future_status::ready);
  EXPECT_THAT(unplugged.get(), HasSubstr("was unplugged during the capture"));

  // The hold set before the unplug still applies after the replug, as the next wait shows.
  Simulation::plug(Simulation::defaultCamera());
  camera.connect();
  auto last = capture();
  ASSERT_TRUE(Simulation::waitForHeldCapture("20077B66", 20s));
  // Stopping the hold frees the waiting capture without a release, and the capture after it is not
  // held.
  Simulation::stopHoldingCaptures("20077B66");
  ASSERT_EQ(last.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(last.get(), "");
  EXPECT_EQ(capture_now(), "");
}

// A plain TEST: captureDuration is computed from the settings alone, with no camera or fixture.
TEST(SdkLatencyModel, GrowsWithExposureAcquisitionsAndEngine) {
  using Acquisition = Settings::Acquisition;
  const auto duration = [](const Settings& settings) {
    return Simulation::captureDuration(settings).count();
  };
  const Acquisition shortExposure{Acquisition::ExposureTime{std::chrono::microseconds{5000}}};
  const Acquisition longExposure{Acquisition::ExposureTime{std::chrono::microseconds{50000}}};
  const Settings one{Settings::Acquisitions{shortExposure}};
  // One default acquisition with a 5000 us exposure: 40000 + 8000 + 8 * 5000 = 88000 in
  // captureDuration's count. The other cases only require growth.
  EXPECT_EQ(duration(one), 40000 + 8000 + 8 * 5000);
  EXPECT_GT(duration(Settings{Settings::Acquisitions{longExposure}}), duration(one));
  EXPECT_GT(duration(Settings{Settings::Acquisitions{shortExposure, shortExposure}}),
            duration(one));
  EXPECT_GT(
      duration(Settings{Settings::Acquisitions{shortExposure},
                        Settings::Experimental::Engine{Settings::Experimental::Engine::stripe}}),
      duration(one));
}

// Different cameras, the camera list and the simulation controls used from several threads at
// once (meant for the ThreadSanitizer build).
TEST_F(SdkConnection, ConcurrentUseOfCamerasAndRegistry) {
  // Two cameras of different revisions (0.7 and 4.1) that both give 1200 rows.
  Simulation::plug(info("T2", "Morlo L110", 4, 1));
  const Application application("test");
  const auto cameras = application.cameras();
  ASSERT_EQ(cameras.size(), 2U);

  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (const Camera& shared : cameras) {
    // Each thread copies the handle and works on its own camera, so connects never collide. failed
    // is atomic because several threads may set it.
    threads.emplace_back([&failed, shared] {
      Camera camera = shared;
      try {
        camera.connect();
        for (int i = 0; i < 2; ++i) {
          // Any capture of the wrong height or any exception marks the run as failed, without
          // stopping the other threads.
          if (camera.capture(oneAcquisition()).pointCloud().height() != 1200U) {
            failed = true;
          }
        }
        camera.disconnect();
      } catch (const std::exception&) {
        failed = true;
      }
    });
  }
  // Churns the registry 50 times: it plugs T3, queues a failure for it, enumerates, unplugs it and
  // changes the seed. No thread captures with T3, so its failure is never consumed.
  threads.emplace_back([&application] {
    for (int i = 0; i < 50; ++i) {
      Simulation::plug(info("T3", "Morlo M70", 0, 7));
      Simulation::failNextCaptures("T3");
      // The list may or may not contain T3 depending on timing; only the reads are exercised.
      for (Camera& camera : application.cameras()) {
        static_cast<void>(camera.info());
        static_cast<void>(camera.isConnected());
      }
      Simulation::unplug("T3");
      Simulation::setSeed(static_cast<std::uint64_t>(i));
    }
  });
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(failed);
}

}  // namespace
