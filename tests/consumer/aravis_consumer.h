// Aravis 0.9.3 as a consumer of the built producer: where it finds the .cti, how it names our
// cameras, and what the consumer test programs share.
#ifndef MORLO_TESTS_CONSUMER_ARAVIS_CONSUMER_H
#define MORLO_TESTS_CONSUMER_ARAVIS_CONSUMER_H

#include <arv.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace consumer_test {

struct SimCamera {
  const char* serial;
  const char* model;
  const char* revision;
  size_t width;
  size_t height;
};
inline constexpr SimCamera kM70{"20077B66", "Morlo M70", "0.7", 1920, 1200};
inline constexpr SimCamera kL110{"21104C3E", "Morlo L110", "4.1", 1944, 1200};

// An entry of MORLO_SIM_CAMERAS.
inline std::string SimEntry(const SimCamera& c) {
  return std::string(c.serial) + ":" + c.model + ":" + c.revision;
}

// Aravis' name for a GenTL device: the producer's vendor, then the device's vendor, model and
// serial number.
inline std::string AravisID(const SimCamera& c) {
  return std::string("Morlo-Morlo-") + c.model + "-" + c.serial;
}

inline std::string ProducerFolder() {
  return std::filesystem::path(MORLO_CTI_PATH).parent_path().string();
}

inline std::string TakeMessage(GError*& error) {
  std::string message = error != nullptr ? error->message : "no error";
  g_clear_error(&error);
  return message;
}

// The error's message in angle brackets, in place of a value that could not be read. Appended in
// place: GCC 12 at -O3 takes "<" + std::string&& for an overlapping copy (-Wrestrict, a false
// positive of its string concatenation).
inline std::string BracketedMessage(GError*& error) {
  std::string text = "<";
  text += TakeMessage(error);
  text += '>';
  return text;
}

// Criticals and warnings that GLib code (Aravis among it) logs: Aravis reports producer answers
// it cannot make sense of this way, so every test expects none.
class GLibMessages {
 public:
  static GLibMessages& Instance() {
    static GLibMessages messages;
    return messages;
  }
  void Install() { g_log_set_default_handler(&GLibMessages::Handler, this); }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
  }

 private:
  static void Handler(const char* domain, GLogLevelFlags level, const char* message,
                      gpointer self) {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
      auto* messages = static_cast<GLibMessages*>(self);
      std::lock_guard<std::mutex> lock(messages->mutex_);
      messages->messages_.push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
    }
    g_log_default_handler(domain, level, message, nullptr);
  }
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Points Aravis at the built producer's folder and attaches the simulated cameras before either
// reads its environment. Registered once per test program (a program sees one set of cameras:
// the producer reads the list when it first looks for cameras).
class ConsumerEnvironment : public testing::Environment {
 public:
  // `faults` is the MORLO_SIM_FAULTS of the program, empty for none.
  explicit ConsumerEnvironment(std::string cameras, std::string faults = {})
      : cameras_(std::move(cameras)), faults_(std::move(faults)) {}
  void SetUp() override {
    setenv("GENICAM_GENTL64_PATH", ProducerFolder().c_str(), 1);
    setenv("MORLO_SIM_CAMERAS", cameras_.c_str(), 1);
    setenv("MORLO_SIM_LATENCY", "none", 1);
    unsetenv("MORLO_SIM_SEED");
    if (faults_.empty())
      unsetenv("MORLO_SIM_FAULTS");
    else
      setenv("MORLO_SIM_FAULTS", faults_.c_str(), 1);
    // Only Aravis' GenTL interface: the others would search the network and USB on every open.
    arv_select_interface("GenTL");
    // Aravis' own warnings about the producer's answers, shown with a failing test's output.
    arv_debug_enable("interface:1,device:1,stream:1");
    GLibMessages::Instance().Install();
  }
  void TearDown() override { arv_shutdown(); }

 private:
  std::string cameras_;
  std::string faults_;
};

// Fails the test on any GLib critical or warning logged while it ran.
class NoGLibMessages : public testing::Test {
 protected:
  void SetUp() override { GLibMessages::Instance().Take(); }
  void TearDown() override {
    for (const std::string& message : GLibMessages::Instance().Take())
      ADD_FAILURE() << "GLib message: " << message;
  }
};

// A camera opened by Aravis, with one stream whose buffers Aravis allocates through the producer
// (DSAllocAndAnnounceBuffer), as arv-camera-test sets them up.
class AravisCamera {
 public:
  AravisCamera() = default;
  AravisCamera(const AravisCamera&) = delete;
  AravisCamera& operator=(const AravisCamera&) = delete;
  ~AravisCamera() { Close(); }

  // Opens the camera; returns Aravis' error text, empty on success.
  std::string Open(const std::string& id) {
    GError* error = nullptr;
    camera_ = arv_camera_new(id.c_str(), &error);
    return camera_ != nullptr ? std::string() : TakeMessage(error);
  }
  std::string CreateStream(unsigned buffers) {
    GError* error = nullptr;
    stream_ = arv_camera_create_stream(camera_, nullptr, nullptr, nullptr, &error);
    if (stream_ == nullptr) return TakeMessage(error);
    if (!arv_stream_create_buffers(stream_, buffers, nullptr, nullptr, &error))
      return "creating buffers: " + TakeMessage(error);
    return {};
  }

  // Starts the stream and then the camera, as arv_camera_start_acquisition does, but executes
  // AcquisitionStart only once Aravis' stream thread has taken every buffer from its input queue.
  // The thread takes a buffer before it queues it with the producer, so the last one may still be
  // on its way when the first capture ends, and a frame may then be lost for want of a buffer:
  // tests match frames by their frame id (FrameOf), never by their place in the output queue.
  std::string StartWithAllBuffersQueued() {
    GError* error = nullptr;
    if (!arv_device_start_acquisition(arv_camera_get_device(camera_), &error))
      return TakeMessage(error);
    for (;;) {
      gint input = 0;
      arv_stream_get_n_owned_buffers(stream_, &input, nullptr, nullptr);
      if (input == 0) break;
      g_usleep(1000);
    }
    if (!arv_camera_execute_command(camera_, "AcquisitionStart", &error)) return TakeMessage(error);
    return {};
  }
  std::string Start() {
    GError* error = nullptr;
    return arv_camera_start_acquisition(camera_, &error) ? std::string() : TakeMessage(error);
  }
  std::string Stop() {
    GError* error = nullptr;
    return arv_camera_stop_acquisition(camera_, &error) ? std::string() : TakeMessage(error);
  }

  // The next filled buffer, or null after `timeout_ms` (a guard against a hang, generous).
  ArvBuffer* Pop(guint64 timeout_ms = 60000) {
    return arv_stream_timeout_pop_buffer(stream_, timeout_ms * 1000);
  }
  void Push(ArvBuffer* buffer) { arv_stream_push_buffer(stream_, buffer); }

  guint64 StreamInfo(const char* name) { return arv_stream_get_info_uint64_by_name(stream_, name); }

  // Drops the stream, then the camera, without stopping anything first.
  void Close() {
    g_clear_object(&stream_);
    g_clear_object(&camera_);
  }

  ArvCamera* camera() { return camera_; }
  ArvDevice* device() { return arv_camera_get_device(camera_); }
  ArvStream* stream() { return stream_; }

 private:
  ArvCamera* camera_ = nullptr;
  ArvStream* stream_ = nullptr;
};

// The frame a buffer holds: the producer's frame id, which numbers the frames the camera began
// since the stream was opened, from 1, whether they were delivered or not.
inline guint64 FrameOf(ArvBuffer* buffer) {
  return arv_buffer_get_frame_id(buffer);
}

// Digests of the simulator's first `count` captures of a camera with its default settings after
// the noise seed is set to `seed`, each laid out as the producer's payload: x, y, z (zeros where
// nothing was measured), then the signal-to-noise ratios, then blue, green, red, alpha. The
// camera must not be open in the producer meanwhile; the seed is set again afterwards, so that
// the producer's captures from then on are the same ones.
std::vector<size_t> ReferenceDigests(const SimCamera& camera, uint64_t seed, unsigned count);

// The digest of a buffer's data, comparable with ReferenceDigests.
inline size_t Digest(ArvBuffer* buffer) {
  size_t size = 0;
  const void* data = arv_buffer_get_data(buffer, &size);
  return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(data), size));
}

// A delivered frame: its frame id and the digest of its data, taken while the buffer is valid.
struct DeliveredFrame {
  guint64 id = 0;
  size_t digest = 0;
};
inline DeliveredFrame Delivered(ArvBuffer* buffer) {
  return {FrameOf(buffer), Digest(buffer)};
}

// Expects frames in the order they were begun, each holding the simulator's capture of its frame
// id (frame N is the N-th capture after the seed was set to `seed`, which the test did before the
// producer opened the camera; the camera must be closed in the producer now).
inline void ExpectSimulatorCaptures(const SimCamera& camera, uint64_t seed,
                                    const std::vector<DeliveredFrame>& frames) {
  guint64 last = 0;
  for (const DeliveredFrame& frame : frames) {
    EXPECT_GT(frame.id, last) << "frames out of order";
    last = std::max(last, frame.id);
  }
  if (last == 0) return;
  const std::vector<size_t> expected = ReferenceDigests(camera, seed, static_cast<unsigned>(last));
  for (const DeliveredFrame& frame : frames) {
    if (frame.id == 0) continue;
    EXPECT_EQ(frame.digest, expected[frame.id - 1])
        << "frame " << frame.id << " differs from the simulator's capture " << frame.id;
  }
}

}  // namespace consumer_test

#endif  // MORLO_TESTS_CONSUMER_ARAVIS_CONSUMER_H
