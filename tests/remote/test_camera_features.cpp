// The camera XML through Aravis' GenApi interpreter in front of the remote port of the built
// producer, opened as a consumer opens it (System, Interface, Device, DevGetPort): every feature
// is where it belongs, reads, takes its limits and refuses what lies outside them (the
// interpreter's own range checks off, so that the refusals are the producer's).
#include <arv.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "aravis_gentl_device.h"
#include "cti_loader.h"
#include "genapi_structure.h"

namespace {

// An upper bound for anything that should happen at once; never reached by a working producer.
constexpr uint64_t kPatienceMs = 20000;

// The camera that the simulation attaches when no other is configured.
constexpr const char* kSerial = "20077B66";
// DeviceModelName must read exactly this text: ReadOnlyFeaturesDescribeTheCamera compares it with
// EXPECT_STREQ against the default simulated camera.
constexpr const char* kModel = "Morlo M70";

// The GenApi node type a feature must have. EveryFeatureSitsInItsCategoryInOrder maps each value
// to one ARV_IS_GC_* check, and the numeric helpers choose the integer or the float Aravis calls
// by it.
enum class Kind { Float, Integer, Boolean, Enumeration, Command, String };

// An enumeration entry as name and integer value. It serves both the expected table and the
// entries Aravis reports, where the name is the pointer Aravis returns for the entry node.
struct Entry {
  const char* name;
  int64_t value;
};

// One feature of the camera XML as it must be: its category, node type, access and limits. Its
// register, if it has one, is the camera register table's entry named after it.
struct Feature {
  // Looked up as a GenApi node name and, with "_Val" appended, as a register name, so it must
  // match the XML exactly.
  const char* name;
  const char* category;
  Kind kind;
  // Compared as text with both the feature's ImposedAccessMode and its register's AccessMode. The
  // writing tests only touch features whose access is "RW".
  const char* access;
  const char* visibility;
  bool limited = false;  // Float and Integer: Min, Max and Inc given
  // Read only when limited is set. The limit test compares them exactly with what Aravis reports
  // and derives the refused values min - inc and max + inc from them.
  double min = 0;
  double max = 0;
  double inc = 0;
  // Kept in ascending value order, because the enumeration test sorts Aravis' entries by value and
  // compares the two lists index by index.
  std::vector<Entry> entries = {};
};

// Aggregate initialisation leaves limited false, the limits zero and entries empty, so a Plain
// Float or Integer counts as unlimited and its XML node must have no Min.
Feature Plain(const char* name, const char* category, Kind kind, const char* access,
              const char* visibility) {
  return {name, category, kind, access, visibility};
}
// The access is always "RW", since the limit test skips any number that is not writable.
Feature Ranged(const char* name, const char* category, Kind kind, const char* visibility,
               double min, double max, double inc) {
  return {name, category, kind, "RW", visibility, true, min, max, inc};
}
// The zero limits are given only because entries follows them in aggregate order; an enumeration
// is never limited.
Feature Enumerated(const char* name, const char* category, const char* access,
                   const char* visibility, std::vector<Entry> entries) {
  return {name, category, Kind::Enumeration, access, visibility, false, 0, 0, 0, entries};
}

// The register behind a feature; kNoCameraRegister for a value of the description itself.
const MorloGenTL::CameraRegister& RegisterOf(const Feature& f) {
  // Looks the register up by feature name plus "_Val", e.g. "Gain" becomes "Gain_Val". A name
  // missing from the table yields an entry of length 0, which HasRegister reads as no register.
  return MorloGenTL::CameraRegisterNamed(std::string(f.name) + "_Val");
}
bool HasRegister(const Feature& f) {
  // False for the values of the description. For these, EveryFeatureReachesItsRegister requires a
  // Value child and no pValue, and NodesFollowTheFeatureOrder expects no register node.
  return RegisterOf(f).length != 0;
}

// Category names as the XML spells them. Features are grouped by this exact text, so each must
// also appear in kRootCategories.
constexpr const char* kAcq = "AcquisitionControl";
constexpr const char* kDev = "DeviceControl";
constexpr const char* kImg = "ImageFormatControl";
constexpr const char* kScan = "Scan3dControl";
constexpr const char* kUser = "UserSetControl";
constexpr const char* kTl = "TransportLayerControl";
// kMulti, kSet and kAcqSet are the categories whose nodes EveryFeatureReachesItsRegister expects
// in the Custom namespace; all others are Standard.
constexpr const char* kMulti = "MultiAcquisitionFrameControl";
constexpr const char* kSet = "SettingsControl";
constexpr const char* kAcqSet = "AcquisitionSettingsControl";

// Every feature, in the order of its category.
const std::vector<Feature>& Features() {
  using K = Kind;
  // A function-local static, built once on first call and shared by every test by reference. Its
  // order is the order the XML must list features within each category, and
  // NodesFollowTheFeatureOrder also checks it across the whole document.
  static const std::vector<Feature> features = {
      Enumerated(
          "AcquisitionMode", kAcq, "RW", "Beginner",
          {{"SingleFrame", 0}, {"Continuous", 1}, {"MultiFrame", 2}, {"MultiAcquisitionFrame", 3}}),
      Ranged("AcquisitionFrameCount", kAcq, K::Integer, "Beginner", 1, 10000, 1),
      Plain("AcquisitionStart", kAcq, K::Command, "WO", "Beginner"),
      Plain("AcquisitionStop", kAcq, K::Command, "WO", "Beginner"),
      Enumerated("TriggerSelector", kAcq, "RW", "Beginner", {{"FrameStart", 0}}),
      Enumerated("TriggerMode", kAcq, "RW", "Beginner", {{"Off", 0}, {"On", 1}}),
      Enumerated("TriggerSource", kAcq, "RW", "Beginner", {{"Software", 0}}),
      Plain("TriggerSoftware", kAcq, K::Command, "WO", "Beginner"),
      Plain("DeviceSerialNumber", kDev, K::String, "RO", "Expert"),
      Plain("DeviceVendorName", kDev, K::String, "RO", "Beginner"),
      Plain("DeviceModelName", kDev, K::String, "RO", "Beginner"),
      Plain("WidthMax", kImg, K::Integer, "RO", "Expert"),
      Plain("HeightMax", kImg, K::Integer, "RO", "Expert"),
      Plain("Width", kImg, K::Integer, "RO", "Beginner"),
      Plain("Height", kImg, K::Integer, "RO", "Beginner"),
      Enumerated("PixelSize", kImg, "RO", "Expert", {{"Bpp160", 160}}),
      Enumerated("ComponentSelector", kImg, "RW", "Beginner",
                 {{"Range", 0}, {"Confidence", 1}, {"Intensity", 2}}),
      Plain("ComponentEnable", kImg, K::Boolean, "RW", "Beginner"),
      Plain("ComponentIDValue", kImg, K::Integer, "RO", "Expert"),
      Enumerated(
          "PixelFormat", kImg, "RO", "Beginner",
          {{"Confidence32f", 0x012000C8}, {"BGRa8", 0x02200017}, {"Coord3D_ABC32f", 0x026000C0}}),
      // Values of the description itself, without a register.
      Enumerated("Scan3dDistanceUnit", kScan, "RO", "Beginner", {{"Millimeter", 0}}),
      Enumerated("Scan3dCoordinateSystem", kScan, "RO", "Beginner", {{"Cartesian", 0}}),
      Enumerated("Scan3dOutputMode", kScan, "RO", "Beginner", {{"CalibratedABC_Grid", 0}}),
      Enumerated("Scan3dCoordinateSystemReference", kScan, "RO", "Beginner", {{"Anchor", 0}}),
      Enumerated("Scan3dCoordinateSelector", kScan, "RW", "Beginner",
                 {{"CoordinateA", 0}, {"CoordinateB", 1}, {"CoordinateC", 2}}),
      Plain("Scan3dCoordinateScale", kScan, K::Float, "RO", "Expert"),
      Plain("Scan3dCoordinateOffset", kScan, K::Float, "RO", "Expert"),
      Plain("Scan3dInvalidDataFlag", kScan, K::Boolean, "RO", "Expert"),
      Plain("Scan3dInvalidDataValue", kScan, K::Float, "RO", "Expert"),
      Plain("Scan3dAxisMin", kScan, K::Float, "RO", "Expert"),
      Plain("Scan3dAxisMax", kScan, K::Float, "RO", "Expert"),
      Enumerated("UserSetSelector", kUser, "RW", "Beginner",
                 {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}, {"UserSet3", 3}}),
      Plain("UserSetLoad", kUser, K::Command, "WO", "Beginner"),
      Plain("UserSetSave", kUser, K::Command, "WO", "Beginner"),
      Enumerated("UserSetDefault", kUser, "RW", "Beginner",
                 {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}, {"UserSet3", 3}}),
      Plain("PayloadSize", kTl, K::Integer, "RO", "Expert"),
      Plain("AddAcquisition", kMulti, K::Command, "WO", "Expert"),
      Plain("ResetAcquisitions", kMulti, K::Command, "WO", "Expert"),
      Plain("DiagnosticsEnabled", kSet, K::Boolean, "RW", "Expert"),
      Enumerated("ExperimentalEngine", kSet, "RW", "Beginner", {{"phase", 0}, {"stripe", 1}}),
      Ranged("ProcessingColorBalanceBlue", kSet, K::Float, "Beginner", 1, 8, 0.001),
      Ranged("ProcessingColorBalanceGreen", kSet, K::Float, "Beginner", 1, 8, 0.001),
      Ranged("ProcessingColorBalanceRed", kSet, K::Float, "Beginner", 1, 8, 0.001),
      Enumerated("ProcessingColorExperimentalMode", kSet, "RW", "Beginner",
                 {{"automatic", 0}, {"useFirstAcquisition", 1}, {"toneMapping", 2}}),
      Ranged("ProcessingColorGamma", kSet, K::Float, "Beginner", 0.25, 1.5, 0.001),
      Plain("ProcessingFiltersClusterRemovalEnabled", kSet, K::Boolean, "RW", "Expert"),
      Ranged("ProcessingFiltersClusterRemovalMaxNeighborDistance", kSet, K::Float, "Expert", 4, 10,
             0.5),
      Ranged("ProcessingFiltersClusterRemovalMinArea", kSet, K::Float, "Expert", 0, 1500, 1),
      Plain("ProcessingFiltersExperimentalContrastDistortionCorrectionEnabled", kSet, K::Boolean,
            "RW", "Expert"),
      Ranged("ProcessingFiltersExperimentalContrastDistortionCorrectionStrength", kSet, K::Float,
             "Expert", 0, 1, 0.001),
      Plain("ProcessingFiltersExperimentalContrastDistortionRemovalEnabled", kSet, K::Boolean, "RW",
            "Expert"),
      Ranged("ProcessingFiltersExperimentalContrastDistortionRemovalThreshold", kSet, K::Float,
             "Expert", 0, 1, 0.001),
      Plain("ProcessingFiltersExperimentalHoleFillingEnabled", kSet, K::Boolean, "RW", "Expert"),
      Ranged("ProcessingFiltersExperimentalHoleFillingHoleSize", kSet, K::Float, "Expert", 0, 1,
             0.01),
      Ranged("ProcessingFiltersExperimentalHoleFillingStrictness", kSet, K::Integer, "Expert", 1, 4,
             1),
      Plain("ProcessingFiltersNoiseRemovalEnabled", kSet, K::Boolean, "RW", "Expert"),
      Ranged("ProcessingFiltersNoiseRemovalThreshold", kSet, K::Float, "Expert", 0, 100, 0.01),
      Plain("ProcessingFiltersOutlierRemovalEnabled", kSet, K::Boolean, "RW", "Expert"),
      Ranged("ProcessingFiltersOutlierRemovalThreshold", kSet, K::Float, "Expert", 0, 100, 0.01),
      Plain("ProcessingFiltersReflectionRemovalEnabled", kSet, K::Boolean, "RW", "Expert"),
      Enumerated("ProcessingFiltersReflectionRemovalExperimentalMode", kSet, "RW", "Beginner",
                 {{"global", 0}, {"local", 1}}),
      Plain("ProcessingFiltersSmoothingGaussianEnabled", kSet, K::Boolean, "RW", "Expert"),
      Ranged("ProcessingFiltersSmoothingGaussianSigma", kSet, K::Float, "Expert", 0.5, 5, 0.01),
      Plain("RegionOfInterestBoxEnabled", kSet, K::Boolean, "RW", "Expert"),
      Plain("RegionOfInterestBoxExtentsMin", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxExtentsMax", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointAX", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointAY", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointAZ", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointBX", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointBY", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointBZ", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointOX", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointOY", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestBoxPointOZ", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestDepthEnabled", kSet, K::Boolean, "RW", "Expert"),
      Plain("RegionOfInterestDepthRangeMin", kSet, K::Float, "RW", "Expert"),
      Plain("RegionOfInterestDepthRangeMax", kSet, K::Float, "RW", "Expert"),
      Ranged("Aperture", kAcqSet, K::Float, "Expert", 1.4, 32, 0.001),
      Ranged("Brightness", kAcqSet, K::Float, "Expert", 0, 2.5, 0.01),
      Ranged("ExposureTime", kAcqSet, K::Integer, "Beginner", 1677, 100000, 1),
      Ranged("Gain", kAcqSet, K::Float, "Beginner", 1, 16, 0.001),
  };
  return features;
}

// The children of Root, in order. EventControl and AnalogControl hold no feature of the table, so
// the category test expects them to be empty.
const std::vector<std::string> kRootCategories = {
    "EventControl",    "AcquisitionControl",        "AnalogControl",
    "DeviceControl",   "ImageFormatControl",        "Scan3dControl",
    "UserSetControl",  "TransportLayerControl",     "MultiAcquisitionFrameControl",
    "SettingsControl", "AcquisitionSettingsControl"};

// Declared ahead because Invalidators, defined before it, calls it.
bool IsSettingsFeature(const Feature& f);

// What invalidates a feature's register: UserSetLoad every capture setting and component value;
// the selectors what they select; the components the payload size.
std::vector<std::string> Invalidators(const Feature& f) {
  // Order within each list matters: EveryFeatureReachesItsRegister compares it as a vector with
  // the register's pInvalidator children, so a selector comes before UserSetLoad. For example,
  // PayloadSize yields {ComponentEnable, UserSetLoad}.
  const std::string name = f.name;
  if (name == "ComponentEnable" || name == "ComponentIDValue" || name == "PixelFormat")
    return {"ComponentSelector", "UserSetLoad"};
  if (name == "Scan3dAxisMin" || name == "Scan3dAxisMax")
    return {"Scan3dCoordinateSelector", "UserSetLoad"};
  if (name == "PayloadSize") return {"ComponentEnable", "UserSetLoad"};
  // A saved set sets the acquisition and trigger features too.
  if (name == "TriggerMode" || name == "TriggerSource") return {"TriggerSelector", "UserSetLoad"};
  // These two are AcquisitionControl features, so they are not caught by the settings check below
  // and need their own branch.
  if (name == "AcquisitionMode" || name == "AcquisitionFrameCount") return {"UserSetLoad"};
  // Reached only after the named cases above. ProcessingColorGamma, for instance, is in
  // SettingsControl and so gets UserSetLoad alone, as do the two selectors themselves.
  if (IsSettingsFeature(f) || name == "ComponentSelector" || name == "Scan3dCoordinateSelector")
    return {"UserSetLoad"};
  // Every other feature expects no pInvalidator at all, for example the UserSet selectors, the
  // device strings, the image sizes and the commands.
  return {};
}

bool IsSettingsFeature(const Feature& f) {
  // Matches by category text, so every feature of SettingsControl and AcquisitionSettingsControl
  // counts, including the region-of-interest values.
  return std::string(f.category) == kSet || std::string(f.category) == kAcqSet;
}

// Values for the region-of-interest features, which have no limits in the XML: the bounds of a
// pair are limited by each other (defaults: box extents -500 to 500, depth range 200 to 2000).
struct FreeValues {
  // Written and read back in order, each while its partner still holds its default. ExtentsMin,
  // for example, takes 500 because the default ExtentsMax is also 500.
  std::vector<double> accepted;
  // Tried only after the feature is restored to its original value, so each refusal is judged
  // against the partner's default.
  std::vector<double> refused;
};
FreeValues ValuesWithoutLimits(const std::string& name) {
  // Min may equal its partner's default of 500 but not pass it. -1e6 shows that there is no lower
  // bound.
  if (name == "RegionOfInterestBoxExtentsMin") return {{-1e6, 500, 0}, {500.001}};
  if (name == "RegionOfInterestBoxExtentsMax") return {{1e6, -500, 0}, {-500.001}};
  if (name == "RegionOfInterestDepthRangeMin") return {{-1e6, 2000, 1000}, {2000.001}};
  // 199.999 lies just under the default DepthRangeMin of 200, so it must be refused, while 200
  // itself is accepted.
  if (name == "RegionOfInterestDepthRangeMax") return {{1e6, 200, 1000}, {199.999}};
  // Box points have no partner, so the refused list is empty and nothing is checked for refusal.
  return {{-1e6, 1e6, 0.5}, {}};  // box points: every value
}

// One simulated camera, captures without latency.
void ResetSimulation() {
  // Runs in both SetUp and TearDown, so every test starts from the same simulation state. The
  // variables are cleared before reset(), and the latency is set after it.
  unsetenv(Morlo::Simulation::camerasVariable);
  unsetenv(Morlo::Simulation::latencyVariable);
  unsetenv(Morlo::Simulation::seedVariable);
  Morlo::Simulation::reset();
  Morlo::Simulation::setLatency(Morlo::Simulation::Latency::none);
}

// An identifier query (TLGetInterfaceID and the like): size first, then the text.
template <class Call>
std::string QueryID(Call call) {
  // Calls twice, as GenTL queries do: first with a null buffer to learn the size, then to fill the
  // text. strnlen drops the terminating NUL. The checks are EXPECTs because a fatal assertion
  // cannot be used in a function that returns a value.
  size_t size = 0;
  EXPECT_EQ(call(nullptr, &size), GC_ERR_SUCCESS);
  std::vector<char> text(size, '\0');
  EXPECT_EQ(call(text.data(), &size), GC_ERR_SUCCESS);
  return std::string(text.data(), strnlen(text.data(), text.size()));
}

// The remote port of the default camera, opened through the producer's exports, with an Aravis
// device built from the XML that the port's URL names.
class CameraFeatures : public testing::Test {
 protected:
  // Walks the GenTL hierarchy in order: library, system, interface list, first interface, device
  // list, first device. Each handle comes from the step before, so the first failing ASSERT ends
  // SetUp before a null handle is used.
  void SetUp() override {
    ResetSimulation();
    ASSERT_EQ(fn.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLOpen(&system_), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.TLUpdateInterfaceList(system_, nullptr, 0), GC_ERR_SUCCESS);
    const std::string itf_id = QueryID(
        [&](char* buffer, size_t* size) { return fn.TLGetInterfaceID(system_, 0, buffer, size); });
    ASSERT_EQ(fn.TLOpenInterface(system_, itf_id.c_str(), &itf_), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    // The last argument is the timeout in milliseconds for building the device list; changed is
    // filled in and not looked at.
    ASSERT_EQ(fn.IFUpdateDeviceList(itf_, &changed, 1000), GC_ERR_SUCCESS);
    const std::string dev_id = QueryID(
        [&](char* buffer, size_t* size) { return fn.IFGetDeviceID(itf_, 0, buffer, size); });
    // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT inside OpenCamera only returns from
    // OpenCamera; without it, SetUp would carry on as if the camera were open.
    ASSERT_NO_FATAL_FAILURE(OpenCamera(dev_id));
  }
  void TearDown() override {
    // The Aravis device is released before the library is closed, because it was built on the port
    // and on the producer's read and write functions.
    if (arv_ != nullptr) g_object_unref(arv_);
    fn.GCCloseLib();
    ResetSimulation();
  }

  // Opens the device and its remote port, with an Aravis device in front of the port.
  void OpenCamera(const std::string& dev_id) {
    // Opens the device for control. LastErrorText adds the producer's last error to the failure
    // message.
    ASSERT_EQ(fn.IFOpenDevice(itf_, dev_id.c_str(), DEVICE_ACCESS_CONTROL, &device_),
              GC_ERR_SUCCESS)
        << LastErrorText(fn);
    ASSERT_EQ(fn.DevGetPort(device_, &port_), GC_ERR_SUCCESS) << LastErrorText(fn);

    GC_ERROR status = GC_ERR_SUCCESS;
    // ReadPortDescription reports failure through status, not through its return value. xml_ is
    // kept because the structure tests parse it themselves.
    xml_ = ReadPortDescription(fn, port_, &status);
    ASSERT_EQ(status, GC_ERR_SUCCESS);

    GError* error = nullptr;
    // Every feature access that Aravis makes goes through GCReadPort and GCWritePort on this port,
    // so each read and write in the tests reaches the producer.
    arv_ = morlo_aravis_device_new(port_, fn.GCReadPort, fn.GCWritePort, xml_.data(), xml_.size(),
                                   &error);
    ASSERT_NE(arv_, nullptr) << (error != nullptr ? error->message : "");
    // Lets the wrapper record the producer's error code for each port call. ExpectRefused and
    // CommandsExecuteAndAreDone read that record back.
    morlo_aravis_device_set_last_error_fn(arv_, fn.GCGetLastError);
    gc_ = arv_device_get_genicam(arv_);
    // Set after every open, including the reopen in Scan3dAxisBoundsHoldEveryMeasuredPoint,
    // because the policy belongs to this genicam object and a new device brings a new one.
    arv_gc_set_range_check_policy(gc_, ARV_RANGE_CHECK_POLICY_DISABLE);
  }
  void CloseCamera() {
    // Leaves system_ and itf_ open so that OpenCamera can be called again on the same interface.
    // arv_ is nulled so that TearDown does not release it a second time.
    if (arv_ != nullptr) g_object_unref(arv_);
    arv_ = nullptr;
    gc_ = nullptr;
    // The port came from this device, so port_ is cleared along with device_.
    ASSERT_EQ(fn.DevClose(device_), GC_ERR_SUCCESS) << LastErrorText(fn);
    device_ = nullptr;
    port_ = nullptr;
  }

  // Captures `frames` frames of the open camera through its data stream, as a consumer does, and
  // hands the coordinates part of each (x, y, z as floats, row by row) to `use`.
  void CaptureCoordinates(
      int frames, const std::function<void(const float* xyz, size_t width, size_t height)>& use) {
    // Follows the GenTL order: open stream 0, register the new-buffer event, announce and queue
    // buffers, start the stream, start the camera. Shutdown runs in reverse: stop the camera, stop
    // the stream, flush, revoke the buffers, close.
    char stream_id[256] = {};
    size_t size = sizeof stream_id;
    ASSERT_EQ(fn.DevGetDataStreamID(device_, 0, stream_id, &size), GC_ERR_SUCCESS);
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(fn.DevOpenDataStream(device_, stream_id, &stream), GC_ERR_SUCCESS);
    EVENT_HANDLE delivered = nullptr;
    ASSERT_EQ(fn.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &delivered), GC_ERR_SUCCESS);
    GError* error = nullptr;
    // PayloadSize sizes each buffer. For the default camera with all components enabled this is
    // 46080000 bytes, that is 1920 x 1200 points of 20 bytes.
    const auto payload =
        static_cast<size_t>(arv_device_get_integer_feature_value(arv_, "PayloadSize", &error));
    ASSERT_EQ(error, nullptr) << error->message;
    // Two buffers are queued, and each delivered buffer is queued again after use, so the producer
    // always has one to fill.
    std::vector<BUFFER_HANDLE> buffers(2);
    for (BUFFER_HANDLE& buffer : buffers) {
      ASSERT_EQ(fn.DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer), GC_ERR_SUCCESS);
      ASSERT_EQ(fn.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(fn.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_SUCCESS);
    // The camera is started through its feature only after DSStartAcquisition, so the stream is
    // ready before frames are produced.
    arv_device_execute_command(arv_, "AcquisitionStart", &error);
    ASSERT_EQ(error, nullptr) << error->message;
    for (int frame = 0; frame < frames; ++frame) {
      S_EVENT_NEW_BUFFER data{};
      size = sizeof data;
      // Waits at most kPatienceMs for each frame, so a missing frame fails the test instead of
      // hanging it.
      ASSERT_EQ(fn.EventGetData(delivered, &data, &size, kPatienceMs), GC_ERR_SUCCESS);
      // Queries part 0 of the delivered buffer. The type of value fixes both the size passed and
      // the type returned: size_t for sizes and types, void* for the base address.
      const auto part = [&](BUFFER_PART_INFO_CMD cmd, auto value) {
        INFO_DATATYPE type = 0;
        size_t value_size = sizeof value;
        EXPECT_EQ(
            fn.DSGetBufferPartInfo(stream, data.BufferHandle, 0, cmd, &type, &value, &value_size),
            GC_ERR_SUCCESS)
            << "part info " << cmd;
        return value;
      };
      // Part 0 must be the 3D image, because the coordinates are taken from it.
      ASSERT_EQ(part(BUFFER_PART_INFO_DATA_TYPE, size_t{0}), size_t{PART_DATATYPE_3D_IMAGE});
      const auto width = part(BUFFER_PART_INFO_WIDTH, size_t{0});
      const auto height = part(BUFFER_PART_INFO_HEIGHT, size_t{0});
      // Three floats per point, e.g. 1920 x 1200 x 3 x 4 = 27648000 bytes, so width and height
      // must describe exactly the coordinate data.
      ASSERT_EQ(part(BUFFER_PART_INFO_DATA_SIZE, size_t{0}), width * height * 3 * sizeof(float));
      // The pointer is only used until the buffer is queued again below, so use must not keep it.
      use(static_cast<const float*>(part(BUFFER_PART_INFO_BASE, static_cast<void*>(nullptr))),
          width, height);
      ASSERT_EQ(fn.DSQueueBuffer(stream, data.BufferHandle), GC_ERR_SUCCESS);
    }
    arv_device_execute_command(arv_, "AcquisitionStop", &error);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(fn.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Discards whatever the queues still hold, so that both buffers can be revoked.
    ASSERT_EQ(fn.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE buffer : buffers)
      ASSERT_EQ(fn.DSRevokeBuffer(stream, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
    ASSERT_EQ(fn.DSClose(stream), GC_ERR_SUCCESS);
  }

  // Returns null for a name that is absent from the XML; callers check for that before casting.
  ArvGcNode* Node(const std::string& name) { return arv_gc_get_node(gc_, name.c_str()); }

  // Integers come back as double, which is exact for every integer limit in the table (at most
  // 100000), so comparisons with the table hold.
  double GetNumber(const Feature& f, GError** error) {
    if (f.kind == Kind::Integer)
      return static_cast<double>(arv_device_get_integer_feature_value(arv_, f.name, error));
    return arv_device_get_float_feature_value(arv_, f.name, error);
  }
  // The cast truncates, e.g. 5.7 becomes 5. The limit test therefore rounds its integer midpoint
  // first, so the value read back equals the value passed.
  void SetNumber(const Feature& f, double value, GError** error) {
    if (f.kind == Kind::Integer)
      arv_device_set_integer_feature_value(arv_, f.name, static_cast<int64_t>(value), error);
    else
      arv_device_set_float_feature_value(arv_, f.name, value, error);
  }
  // Sets a value the producer must accept and reads it back.
  void ExpectAccepted(const Feature& f, double value) {
    SCOPED_TRACE("value " + std::to_string(value));
    GError* error = nullptr;
    SetNumber(f, value, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    // Exact floating equality: the register must store the written double unchanged, e.g. the
    // gamma midpoint (0.25 + 1.5) / 2 = 0.875.
    EXPECT_EQ(GetNumber(f, &error), value);
    ASSERT_EQ(error, nullptr) << error->message;
  }
  // Sets a value the producer must refuse, leaving the stored one: a capture setting with
  // GC_ERR_ERROR (the SDK's check), an acquisition control with GC_ERR_INVALID_VALUE.
  void ExpectRefused(const Feature& f, double value) {
    // The expected code depends only on the category. Among the writable numbers, only
    // AcquisitionFrameCount is in AcquisitionControl and expects GC_ERR_INVALID_VALUE; all the
    // others expect GC_ERR_ERROR.
    const GC_ERROR refusal = std::string(f.category) == kAcq ? GC_ERR_INVALID_VALUE : GC_ERR_ERROR;
    SCOPED_TRACE("value " + std::to_string(value));
    GError* error = nullptr;
    // The value before the write, used to show that a refused write changes nothing.
    const double before = GetNumber(f, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    // An earlier failure of another kind, whose record the refusal must replace.
    uint32_t scratch = 0;
    size_t scratch_size = sizeof scratch;
    // This read must fail with GC_ERR_INVALID_ADDRESS. It leaves a last error of another kind,
    // which the refusal then has to overwrite.
    ASSERT_EQ(fn.GCReadPort(port_, 0x3, &scratch, &scratch_size), GC_ERR_INVALID_ADDRESS);
    SetNumber(f, value, &error);
    // Aravis must turn the failed write into a GError; only its presence is checked, not its text.
    EXPECT_NE(error, nullptr);
    g_clear_error(&error);
    // The wrapper's record of the port call's return code. GCGetLastError below must agree with
    // it.
    EXPECT_EQ(morlo_aravis_device_get_last_port_error(arv_), refusal);
    // The refusal leaves its own reason for GCGetLastError, not an earlier failure's text.
    GC_ERROR recorded = GC_ERR_SUCCESS;
    char text[512] = {};
    size_t text_size = sizeof text;
    ASSERT_EQ(fn.GCGetLastError(&recorded, text, &text_size), GC_ERR_SUCCESS);
    EXPECT_EQ(recorded, refusal);
    // Compares with the earlier read's failure text, which shows that the record was replaced
    // rather than kept.
    EXPECT_NE(std::string(text), "Unknown register address.");
    EXPECT_EQ(GetNumber(f, &error), before);
    ASSERT_EQ(error, nullptr) << error->message;
  }

  // A reference to the loaded producer's function table, shared by every test. It is bound when
  // the fixture is constructed, before SetUp runs.
  const CtiFunctions& fn = Cti().fn;
  TL_HANDLE system_ = nullptr;
  IF_HANDLE itf_ = nullptr;
  DEV_HANDLE device_ = nullptr;
  PORT_HANDLE port_ = nullptr;
  std::string xml_;
  // Owned by the fixture and released with g_object_unref in TearDown or CloseCamera.
  ArvDevice* arv_ = nullptr;
  // Taken from arv_ and valid only as long as arv_ is; CloseCamera clears both together.
  ArvGc* gc_ = nullptr;
};

std::vector<std::string> CategoryFeatures(ArvGcNode* node) {
  // Returns the names in the order the Category lists them in the XML, which the order checks
  // depend on. The list belongs to Aravis and is not freed here.
  std::vector<std::string> names;
  for (const GSList* f = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); f != nullptr;
       f = f->next)
    names.push_back(static_cast<const char*>(f->data));
  return names;
}

TEST_F(CameraFeatures, EveryFeatureSitsInItsCategoryInOrder) {
  ArvGcNode* root = Node("Root");
  ASSERT_TRUE(root != nullptr && ARV_IS_GC_CATEGORY(root));
  EXPECT_EQ(CategoryFeatures(root), kRootCategories);

  std::map<std::string, std::vector<std::string>> expected;
  // operator[] creates an empty list for every root category first, so a category without table
  // features, such as EventControl, must have no features in the XML.
  for (const std::string& category : kRootCategories) expected[category];
  for (const Feature& f : Features()) expected[f.category].push_back(f.name);
  // The map visits categories in name order. This changes only the order of the checks; the order
  // within each category still comes from the table.
  for (const auto& [category, names] : expected) {
    SCOPED_TRACE(category);
    ArvGcNode* node = Node(category);
    ASSERT_TRUE(node != nullptr && ARV_IS_GC_CATEGORY(node));
    EXPECT_EQ(CategoryFeatures(node), names);
  }

  for (const Feature& f : Features()) {
    SCOPED_TRACE(f.name);
    ArvGcNode* node = Node(f.name);
    ASSERT_NE(node, nullptr);
    // One check per Kind, so a feature whose node has a different GenApi type fails here even if
    // its name and category are right.
    switch (f.kind) {
      case Kind::Float:
        EXPECT_TRUE(ARV_IS_GC_FLOAT(node));
        break;
      case Kind::Integer:
        EXPECT_TRUE(ARV_IS_GC_INTEGER(node));
        break;
      case Kind::Boolean:
        EXPECT_TRUE(ARV_IS_GC_BOOLEAN(node));
        break;
      case Kind::Enumeration:
        EXPECT_TRUE(ARV_IS_GC_ENUMERATION(node));
        break;
      case Kind::Command:
        EXPECT_TRUE(ARV_IS_GC_COMMAND(node));
        break;
      case Kind::String:
        EXPECT_TRUE(ARV_IS_GC_STRING(node));
        break;
    }
  }
}

// The registers behind the features, read from the XML itself: address, length, access, port,
// visibility, sign, and the invalidation by UserSetLoad of every capture setting.
TEST_F(CameraFeatures, EveryFeatureReachesItsRegister) {
  std::string parse_error;
  genapi::XmlDoc doc = genapi::Parse(xml_, "MorloGenICam.xml", &parse_error);
  ASSERT_NE(doc, nullptr) << parse_error;
  std::map<std::string, xmlNode*> nodes;
  for (xmlNode* node : genapi::Nodes(xmlDocGetRootElement(doc.get())))
    nodes[genapi::Attribute(node, "Name")] = node;

  for (const Feature& f : Features()) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(nodes.count(f.name), 1u);
    const xmlNode* feature = nodes[f.name];
    // Features of SettingsControl, AcquisitionSettingsControl and MultiAcquisitionFrameControl are
    // expected in the Custom namespace; everything else is Standard.
    const std::string ns = std::string(f.category) == kSet || std::string(f.category) == kAcqSet ||
                                   std::string(f.category) == kMulti
                               ? "Custom"
                               : "Standard";
    EXPECT_EQ(genapi::Attribute(feature, "NameSpace"), ns);
    EXPECT_EQ(genapi::ChildText(feature, "Visibility"), f.visibility);
    EXPECT_EQ(genapi::ChildText(feature, "ImposedAccessMode"), f.access);
    const std::string reg_name = genapi::ChildText(feature, "pValue");
    if (!HasRegister(f)) {
      // A constant of the description: a value, no register.
      EXPECT_EQ(reg_name, "");
      EXPECT_NE(genapi::ChildText(feature, "Value"), "");
      continue;
    }
    EXPECT_EQ(reg_name, std::string(f.name) + "_Val");
    if (f.kind == Kind::Float || f.kind == Kind::Integer) {
      EXPECT_EQ(genapi::ChildText(feature, "Representation"), "Linear");
      // Min must be present exactly when the table marks the feature as limited. Its value, along
      // with Max and Inc, is checked through Aravis in the limit test.
      EXPECT_EQ(genapi::ChildText(feature, "Min").empty(), !f.limited);
    }
    if (f.kind == Kind::Command) {
      EXPECT_EQ(genapi::ChildText(feature, "CommandValue"), "1");
    }
    if (f.kind == Kind::Enumeration) {
      // The entries of the standard features are standard too.
      const std::string name = f.name;
      // Each entry must have its enumeration's namespace and a DisplayName equal to its Name.
      // Children are filtered by element name, so other children of the enumeration are skipped.
      const std::string entry_ns = ns;
      for (const xmlNode* entry : genapi::ElementChildren(feature)) {
        if (genapi::ElementName(entry) != "EnumEntry") continue;
        EXPECT_EQ(genapi::Attribute(entry, "NameSpace"), entry_ns);
        EXPECT_EQ(genapi::ChildText(entry, "DisplayName"), genapi::Attribute(entry, "Name"));
      }
    }

    ASSERT_EQ(nodes.count(reg_name), 1u);
    const xmlNode* reg = nodes[reg_name];
    // std::to_string gives decimal text, so for a feature's register the XML must spell the
    // address in decimal.
    EXPECT_EQ(genapi::ChildText(reg, "Address"), std::to_string(RegisterOf(f).address));
    EXPECT_EQ(genapi::ChildText(reg, "Length"), std::to_string(RegisterOf(f).length));
    EXPECT_EQ(genapi::ChildText(reg, "AccessMode"), f.access);
    EXPECT_EQ(genapi::ChildText(reg, "pPort"), "Device");
    EXPECT_EQ(genapi::ChildText(reg, "Visibility"), f.visibility);
    std::vector<std::string> invalidators;
    for (const xmlNode* child : genapi::ElementChildren(reg))
      if (genapi::ElementName(child) == "pInvalidator") invalidators.push_back(genapi::Text(child));
    EXPECT_EQ(invalidators, Invalidators(f));
    // The register type follows the kind: StringReg for strings, FloatReg for floats, and IntReg
    // for integers, booleans, enumerations and commands.
    const std::string type = genapi::ElementName(reg);
    if (f.kind == Kind::String) {
      EXPECT_EQ(type, "StringReg");
    } else if (f.kind == Kind::Float) {
      EXPECT_EQ(type, "FloatReg");
      EXPECT_EQ(genapi::ChildText(reg, "Endianess"), "LittleEndian");
    } else {
      EXPECT_EQ(type, "IntReg");
      EXPECT_EQ(genapi::ChildText(reg, "Endianess"), "LittleEndian");
      // Only the hole-filling strictness register is signed; every other IntReg must be Unsigned.
      EXPECT_EQ(genapi::ChildText(reg, "Sign"),
                std::string(f.name) == "ProcessingFiltersExperimentalHoleFillingStrictness"
                    ? "Signed"
                    : "Unsigned");
    }
  }
}

// The producer's table of camera registers is the description's: every register node of the XML a
// consumer reads from the port stands in the table with its address, length and access, and the
// table holds nothing else.
TEST_F(CameraFeatures, TheRegisterTableIsTheDescriptions) {
  std::string parse_error;
  genapi::XmlDoc doc = genapi::Parse(xml_, "MorloGenICam.xml", &parse_error);
  ASSERT_NE(doc, nullptr) << parse_error;
  // MaskedIntReg and Register nodes are counted too, so any register of those types must also
  // appear in the table.
  const std::set<std::string> register_types = {"IntReg", "FloatReg", "StringReg", "MaskedIntReg",
                                                "Register"};
  size_t registers = 0;
  for (xmlNode* node : genapi::Nodes(xmlDocGetRootElement(doc.get()))) {
    if (register_types.count(genapi::ElementName(node)) == 0) continue;
    ++registers;
    const std::string name = genapi::Attribute(node, "Name");
    SCOPED_TRACE(name);
    const MorloGenTL::CameraRegister& reg = MorloGenTL::CameraRegisterNamed(name);
    ASSERT_NE(reg.length, 0u) << "not in the register table";
    // Base 0 accepts an address written either in decimal or with a 0x prefix.
    EXPECT_EQ(std::stoull(genapi::ChildText(node, "Address"), nullptr, 0), reg.address);
    EXPECT_EQ(genapi::ChildText(node, "Length"), std::to_string(reg.length));
    const char* access = reg.access == MorloGenTL::RegisterAccess::RO   ? "RO"
                         : reg.access == MorloGenTL::RegisterAccess::WO ? "WO"
                                                                        : "RW";
    EXPECT_EQ(genapi::ChildText(node, "AccessMode"), access);
  }
  // Since every counted node was found in the table, equal counts mean the table has no entry
  // without a node, as long as no two register nodes share a name.
  EXPECT_EQ(registers, std::size(MorloGenTL::kCameraRegisters));
  // Adjacent entries must not overlap, which also requires the table to be sorted by address. An
  // entry at 0x100 of length 4, for example, lets the next entry start at 0x104 at the earliest.
  for (size_t i = 1; i < std::size(MorloGenTL::kCameraRegisters); ++i) {
    const MorloGenTL::CameraRegister& before = MorloGenTL::kCameraRegisters[i - 1];
    EXPECT_LE(before.address + before.length, MorloGenTL::kCameraRegisters[i].address)
        << before.name << " overlaps the next register";
  }
}

// The feature nodes follow each other in the order of the table, the register nodes likewise;
// after them come the transport layer's lock and the port of the camera messages.
TEST_F(CameraFeatures, NodesFollowTheFeatureOrder) {
  std::string parse_error;
  genapi::XmlDoc doc = genapi::Parse(xml_, "MorloGenICam.xml", &parse_error);
  ASSERT_NE(doc, nullptr) << parse_error;
  const std::set<std::string> feature_types = {"Integer",     "Float",   "Boolean",
                                               "Enumeration", "Command", "String"};
  const std::set<std::string> register_types = {"IntReg", "FloatReg", "StringReg"};
  std::vector<std::string> features;
  std::vector<std::string> registers;
  std::map<std::string, xmlNode*> nodes;
  // ElementChildren yields the root's elements in document order, which is the order both
  // sequences are compared in.
  for (xmlNode* node : genapi::ElementChildren(xmlDocGetRootElement(doc.get()))) {
    const std::string name = genapi::Attribute(node, "Name");
    nodes[name] = node;
    // Features and registers are collected as separate sequences; where one kind stands relative
    // to the other is not checked.
    if (feature_types.count(genapi::ElementName(node)) != 0) features.push_back(name);
    if (register_types.count(genapi::ElementName(node)) != 0) registers.push_back(name);
  }
  std::vector<std::string> expected_features;
  std::vector<std::string> expected_registers;
  for (const Feature& f : Features()) {
    expected_features.push_back(f.name);
    // Only features with a register contribute one, named after the feature plus "_Val", in table
    // order.
    if (HasRegister(f)) expected_registers.push_back(std::string(f.name) + "_Val");
  }
  // TLParamsLocked has no table entry, so it must be the last feature node of the document.
  expected_features.push_back("TLParamsLocked");
  EXPECT_EQ(features, expected_features);
  EXPECT_EQ(registers, expected_registers);

  ASSERT_EQ(nodes.count("TLParamsLocked"), 1u);
  const xmlNode* locked = nodes["TLParamsLocked"];
  EXPECT_EQ(genapi::Attribute(locked, "NameSpace"), "Standard");
  EXPECT_EQ(genapi::ChildText(locked, "Visibility"), "Invisible");
  EXPECT_EQ(genapi::ChildText(locked, "ImposedAccessMode"), "RW");
  // Value 0 and no register: the lock is held by the description itself, as the last test shows.
  EXPECT_EQ(genapi::ChildText(locked, "Value"), "0");
  ASSERT_EQ(nodes.count("EventPort"), 1u);
  const xmlNode* events = nodes["EventPort"];
  EXPECT_EQ(genapi::ElementName(events), "Port");
  EXPECT_EQ(genapi::Attribute(events, "NameSpace"), "Custom");
  EXPECT_EQ(genapi::ChildText(events, "Visibility"), "Invisible");
  EXPECT_EQ(genapi::ChildText(events, "EventID"), "F001");
}

TEST_F(CameraFeatures, EveryFeatureBelowRootReads) {
  std::set<std::string> reached;
  // Depth-first walk over the category tree using an explicit stack. Categories are expanded,
  // never read, and a feature listed in two categories is read twice but counted once.
  std::vector<std::string> pending = {"Root"};
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    ArvGcNode* node = Node(name);
    ASSERT_NE(node, nullptr) << name;
    if (ARV_IS_GC_CATEGORY(node)) {
      for (const std::string& child : CategoryFeatures(node)) pending.push_back(child);
      continue;
    }
    reached.insert(name);
    // Commands count as reached but are not read, since their registers are write-only.
    if (ARV_IS_GC_COMMAND(node)) continue;
    SCOPED_TRACE(name);
    GError* error = nullptr;
    // Reading as a string goes through each node's own type, so a single call exercises integers,
    // floats, booleans, enumerations and strings.
    const char* value = arv_gc_feature_node_get_value_as_string(ARV_GC_FEATURE_NODE(node), &error);
    EXPECT_EQ(error, nullptr) << error->message;
    EXPECT_NE(value, nullptr);
    g_clear_error(&error);
  }
  std::set<std::string> expected;
  for (const Feature& f : Features()) expected.insert(f.name);
  // Set equality: every table feature must be reachable from Root, and nothing else may be.
  EXPECT_EQ(reached, expected);
}

TEST_F(CameraFeatures, ReadOnlyFeaturesDescribeTheCamera) {
  // A single GError is checked at the end, so the calls after a failed one still run and their
  // values are still compared.
  GError* error = nullptr;
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "DeviceSerialNumber", &error), kSerial);
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "DeviceVendorName", &error), "Morlo");
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "DeviceModelName", &error), kModel);
  for (const char* width : {"WidthMax", "Width"}) {
    EXPECT_EQ(arv_device_get_integer_feature_value(arv_, width, &error), 1920) << width;
  }
  for (const char* height : {"HeightMax", "Height"}) {
    EXPECT_EQ(arv_device_get_integer_feature_value(arv_, height, &error), 1200) << height;
  }
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "PixelSize", &error), "Bpp160");
  // 46080000 = 1920 x 1200 points x 20 bytes, matching PixelSize Bpp160 (160 bits) with every
  // component enabled.
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "PayloadSize", &error), 46080000);
  EXPECT_EQ(error, nullptr) << error->message;
}

TEST_F(CameraFeatures, NumbersTakeTheirLimitsAndRefuseWhatLiesOutside) {
  for (const Feature& f : Features()) {
    // Only writable Float and Integer features are tried here; booleans and enumerations belong to
    // the next test.
    if ((f.kind != Kind::Float && f.kind != Kind::Integer) || std::string(f.access) != "RW")
      continue;
    SCOPED_TRACE(f.name);
    GError* error = nullptr;
    // The value before the test, restored at the end so that later features start from the
    // camera's own settings.
    const double original = GetNumber(f, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    if (f.limited) {
      ArvGcNode* node = Node(f.name);
      if (f.kind == Kind::Float) {
        // Limits are compared exactly with the table's doubles, e.g. Aperture's Min of 1.4 must
        // come back as the same double.
        EXPECT_EQ(arv_gc_float_get_min(ARV_GC_FLOAT(node), &error), f.min);
        EXPECT_EQ(arv_gc_float_get_max(ARV_GC_FLOAT(node), &error), f.max);
        EXPECT_EQ(arv_gc_float_get_inc(ARV_GC_FLOAT(node), &error), f.inc);
      } else {
        EXPECT_EQ(arv_gc_integer_get_min(ARV_GC_INTEGER(node), &error), f.min);
        EXPECT_EQ(arv_gc_integer_get_max(ARV_GC_INTEGER(node), &error), f.max);
        EXPECT_EQ(arv_gc_integer_get_inc(ARV_GC_INTEGER(node), &error), f.inc);
      }
      ASSERT_EQ(error, nullptr) << error->message;
      ExpectAccepted(f, f.min);
      ExpectAccepted(f, f.max);
      // Midpoint example: ExposureTime (1677 + 100000) / 2 = 50838.5 is rounded to 50839, while
      // Gain (1 + 16) / 2 = 8.5 is used as is.
      ExpectAccepted(
          f, f.kind == Kind::Integer ? std::round((f.min + f.max) / 2) : (f.min + f.max) / 2);
      // One step beyond each limit, e.g. Gain 0.999 and 16.001, or ExposureTime 1676 and 100001.
      ExpectRefused(f, f.min - f.inc);
      ExpectRefused(f, f.max + f.inc);
      // NaN compares false with both limits, so the producer must refuse it on its own account and
      // not only through comparisons with min and max.
      if (f.kind == Kind::Float) ExpectRefused(f, std::numeric_limits<double>::quiet_NaN());
    } else {
      const FreeValues values = ValuesWithoutLimits(f.name);
      for (double v : values.accepted) ExpectAccepted(f, v);
      SetNumber(f, original, &error);  // a pair's refusals are judged against the defaults
      ASSERT_EQ(error, nullptr) << error->message;
      for (double v : values.refused) ExpectRefused(f, v);
    }
    // Restores the value in both branches, so the settings the next feature is judged against are
    // the camera's defaults.
    SetNumber(f, original, &error);
    ASSERT_EQ(error, nullptr) << error->message;
  }
}

TEST_F(CameraFeatures, EveryEnumerationEntryAndSwitchCanBeSelected) {
  for (const Feature& f : Features()) {
    SCOPED_TRACE(f.name);
    GError* error = nullptr;
    if (f.kind == Kind::Enumeration) {
      std::vector<Entry> found;
      for (const GSList* e = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(Node(f.name)));
           e != nullptr; e = e->next) {
        ArvGcEnumEntry* entry = ARV_GC_ENUM_ENTRY(e->data);
        found.push_back({arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(entry)),
                         arv_gc_enum_entry_get_value(entry, &error)});
      }
      // Aravis keeps the entries in an order of its own.
      std::sort(found.begin(), found.end(),
                [](const Entry& a, const Entry& b) { return a.value < b.value; });
      // The table lists entries in ascending value order, so after the sort the two lists can be
      // compared index by index.
      ASSERT_EQ(found.size(), f.entries.size());
      for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_STREQ(found[i].name, f.entries[i].name);
        EXPECT_EQ(found[i].value, f.entries[i].value);
      }
      // UserSetDefault keeps its choice in a file: the user-set tests select its entries.
      if (std::string(f.access) != "RW" || std::string(f.name) == "UserSetDefault") continue;
      for (const Entry& entry : f.entries) {
        // Each entry is written by name and read back both as name and as integer, e.g.
        // TriggerMode "On" must read as 1.
        arv_device_set_string_feature_value(arv_, f.name, entry.name, &error);
        ASSERT_EQ(error, nullptr) << entry.name << ": " << error->message;
        EXPECT_STREQ(arv_device_get_string_feature_value(arv_, f.name, &error), entry.name);
        EXPECT_EQ(arv_device_get_integer_feature_value(arv_, f.name, &error), entry.value);
      }
    } else if (f.kind == Kind::Boolean && std::string(f.access) == "RW") {
      // true, false, true: the second write shows that a switch can be turned off, and the third
      // leaves it on again.
      for (bool value : {true, false, true}) {
        arv_device_set_boolean_feature_value(arv_, f.name, value, &error);
        ASSERT_EQ(error, nullptr) << error->message;
        EXPECT_EQ(arv_device_get_boolean_feature_value(arv_, f.name, &error) != 0, value);
      }
    }
    // Catches a failed get from the last loop round, since the gets inside the loops leave error
    // unchecked.
    ASSERT_EQ(error, nullptr) << error->message;
  }
}

// Each command writes its register; what the commands do to the camera state is the register
// space's test. GenApi's IsDone(): a command whose value cannot be read back is done once written;
// one that can be read is done when its register no longer holds the command value. Every command
// of this camera is write-only, so it is done as soon as its write returns, and its register
// cannot be read back through the port.
TEST_F(CameraFeatures, CommandsExecuteAndAreDone) {
  for (const Feature& f : Features()) {
    if (f.kind != Kind::Command) continue;
    ArvGcNode* node = Node(f.name);
    ASSERT_TRUE(ARV_IS_GC_COMMAND(node)) << f.name;
    // Aravis' actual access mode takes both the node and its register into account; it must come
    // out as WO.
    EXPECT_EQ(arv_gc_feature_node_get_actual_access_mode(ARV_GC_FEATURE_NODE(node)),
              ARV_GC_ACCESS_MODE_WO)
        << f.name << " can be read back: GenApi would wait for its register to change";
    std::vector<unsigned char> held(RegisterOf(f).length);
    size_t size = held.size();
    // A read of the command register through the port must fail; success here would mean the
    // register can be read back.
    EXPECT_NE(fn.GCReadPort(port_, RegisterOf(f).address, held.data(), &size), GC_ERR_SUCCESS)
        << f.name << "'s register reads back";
  }
  // AddAcquisition runs twice in a row. Each command must succeed both in Aravis and at the port.
  for (const char* command : {"AcquisitionStart", "AcquisitionStop", "AddAcquisition",
                              "AddAcquisition", "ResetAcquisitions", "UserSetLoad"}) {
    GError* error = nullptr;
    arv_device_execute_command(arv_, command, &error);
    EXPECT_EQ(error, nullptr) << command << ": " << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    // The port's own return code is checked alongside the GError, so a producer error is caught at
    // the port as well.
    EXPECT_EQ(morlo_aravis_device_get_last_port_error(arv_), GC_ERR_SUCCESS) << command;
  }
}

// The 3D features a generic consumer reads, with Aravis' register cache on: what a selector selects
// follows it, and the payload size follows the components.
TEST_F(CameraFeatures, ComponentsAndScan3dFollowTheirSelectors) {
  // With the cache on, a value read after a selector change is fetched again only if its
  // register's invalidators mark it stale, which is exactly what this test exercises.
  arv_gc_set_register_cache_policy(gc_, ARV_REGISTER_CACHE_POLICY_ENABLE);
  GError* error = nullptr;
  struct Component {
    const char* name;
    int64_t id;
    const char* format;
  };
  // Component IDs are 1, 2 and 3 while the selector values are 0, 1 and 2, so the ID read must
  // follow the selected entry and not repeat its value.
  for (const Component& c :
       {Component{"Range", 1, "Coord3D_ABC32f"}, Component{"Confidence", 2, "Confidence32f"},
        Component{"Intensity", 3, "BGRa8"}}) {
    arv_device_set_string_feature_value(arv_, "ComponentSelector", c.name, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "ComponentIDValue", &error), c.id);
    EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "PixelFormat", &error), c.format);
    EXPECT_TRUE(arv_device_get_boolean_feature_value(arv_, "ComponentEnable", &error));
  }
  // Intensity off: 16 bytes per point.
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "PayloadSize", &error), 46080000);
  // The selector still holds Intensity from the loop, so this disables Intensity: 46080000 drops
  // by 1920 x 1200 x 4 = 9216000 to 36864000.
  arv_device_set_boolean_feature_value(arv_, "ComponentEnable", false, &error);
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "PayloadSize", &error), 36864000);
  // UserSetLoad restores the component as well, and it invalidates both PayloadSize and
  // ComponentSelector, so their cached values are fetched again.
  arv_device_execute_command(arv_, "UserSetLoad", &error);
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "PayloadSize", &error), 46080000);
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "ComponentSelector", &error), "Range");

  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "Scan3dDistanceUnit", &error),
               "Millimeter");
  EXPECT_STREQ(arv_device_get_string_feature_value(arv_, "Scan3dOutputMode", &error),
               "CalibratedABC_Grid");
  // The values of each coordinate; its bounds are checked against captured points below.
  for (const char* coordinate : {"CoordinateA", "CoordinateB", "CoordinateC"}) {
    SCOPED_TRACE(coordinate);
    arv_device_set_string_feature_value(arv_, "Scan3dCoordinateSelector", coordinate, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    // A scale of 1 and an offset of 0 mean the captured floats are the coordinates themselves, in
    // the Millimeter unit read above.
    EXPECT_EQ(arv_device_get_float_feature_value(arv_, "Scan3dCoordinateScale", &error), 1.0);
    EXPECT_EQ(arv_device_get_float_feature_value(arv_, "Scan3dCoordinateOffset", &error), 0.0);
    EXPECT_TRUE(arv_device_get_boolean_feature_value(arv_, "Scan3dInvalidDataFlag", &error));
    EXPECT_EQ(arv_device_get_float_feature_value(arv_, "Scan3dInvalidDataValue", &error), 0.0);
  }
  // One error check covers all the reads above; a GError left by any of them shows up here.
  EXPECT_EQ(error, nullptr) << error->message;
}

// The Scan3d axis bounds are the camera's measuring range: z from the model's depth range, x and y
// within the view at its far end. Every point of captured clouds lies within them, and within the
// view cone they describe (x / z and y / z no farther off the axis than the bounds at the largest
// depth); the points at the edge of the view reach that cone to within a pixel, so the bounds are
// no wider than the view either. Both resolutions: the default camera and a revision-4 camera,
// which is wider and measures farther. Read with Aravis' register cache on: each bound follows the
// coordinate selector.
TEST_F(CameraFeatures, Scan3dAxisBoundsHoldEveryMeasuredPoint) {
  struct Camera {
    const char* configuration;  // as in MORLO_SIM_CAMERAS; empty: the default camera, open
    double depth_min;
    double depth_max;
  };
  for (const Camera& camera :
       {Camera{"", 200.0, 2000.0}, Camera{"21104C3E:Morlo L110:4.1", 300.0, 3000.0}}) {
    SCOPED_TRACE(*camera.configuration != '\0' ? camera.configuration : kSerial);
    if (*camera.configuration != '\0') {
      const Morlo::CameraInfo info = Morlo::Simulation::parseCameraList(camera.configuration).at(0);
      Morlo::Simulation::plug(info);
      // The interface must refresh its device list before the new device ID can be opened.
      ASSERT_EQ(fn.IFUpdateDeviceList(itf_, nullptr, 1000), GC_ERR_SUCCESS);
      ASSERT_NO_FATAL_FAILURE(CloseCamera());
      ASSERT_NO_FATAL_FAILURE(OpenCamera("Morlo_DEV_" + info.serialNumber().value()));
    }
    // Set again because the reopened device has a genicam object of its own.
    arv_gc_set_register_cache_policy(gc_, ARV_REGISTER_CACHE_POLICY_ENABLE);
    GError* error = nullptr;
    double min[3] = {};
    double max[3] = {};
    double invalid_z = 0;
    for (int axis = 0; axis < 3; ++axis) {
      // Builds "CoordinateA", "CoordinateB" and "CoordinateC" from the axis index.
      const std::string coordinate = std::string("Coordinate") + "ABC"[axis];
      arv_device_set_string_feature_value(arv_, "Scan3dCoordinateSelector", coordinate.c_str(),
                                          &error);
      ASSERT_EQ(error, nullptr) << error->message;
      min[axis] = arv_device_get_float_feature_value(arv_, "Scan3dAxisMin", &error);
      max[axis] = arv_device_get_float_feature_value(arv_, "Scan3dAxisMax", &error);
      // Read under each selection, and the last one, for C, is kept: points whose z equals it
      // count as unmeasured.
      invalid_z = arv_device_get_float_feature_value(arv_, "Scan3dInvalidDataValue", &error);
      ASSERT_EQ(error, nullptr) << error->message;
    }
    EXPECT_EQ(min[2], camera.depth_min);
    EXPECT_EQ(max[2], camera.depth_max);

    // Per axis: points outside the bounds, and the extremes of x / z and y / z.
    size_t measured = 0;
    size_t outside[3] = {};
    // Starting at 0 rather than at the first slope means each extreme includes the optical axis,
    // so the cone check below also needs the cone to contain 0.
    double slope_min[2] = {0, 0};
    double slope_max[2] = {0, 0};
    size_t width = 0;
    size_t height = 0;
    ASSERT_NO_FATAL_FAILURE(CaptureCoordinates(2, [&](const float* xyz, size_t w, size_t h) {
      width = w;
      height = h;
      for (size_t i = 0; i < w * h; ++i) {
        const float* point = xyz + 3 * i;
        // A float compared with the double invalid value; the match is exact for a value the float
        // represents exactly, such as 0.
        if (point[2] == invalid_z) continue;
        ++measured;
        for (int axis = 0; axis < 3; ++axis)
          outside[axis] += point[axis] < min[axis] || point[axis] > max[axis] ? 1 : 0;
        for (int axis = 0; axis < 2; ++axis) {
          // The slope is the tangent of the viewing angle and does not depend on depth, so points
          // at every depth are held against one cone.
          const double slope = point[axis] / point[2];
          slope_min[axis] = std::min(slope_min[axis], slope);
          slope_max[axis] = std::max(slope_max[axis], slope);
        }
      }
    }));
    ASSERT_GT(measured, 0u) << "the captured clouds hold no measured point";
    // Half the image in pixels, e.g. 960 and 600 for 1920 x 1200. The outermost pixel falls short
    // of the bound by roughly one pixel, which is a fraction 1 / edge of it.
    const size_t edge[2] = {width / 2, height / 2};  // pixels from the optical axis to the edge
    for (int axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(std::string("coordinate ") + "ABC"[axis]);
      EXPECT_EQ(outside[axis], 0u) << "of " << measured << " measured points lie outside ["
                                   << min[axis] << ", " << max[axis] << "]";
      if (axis == 2) continue;
      // The cone at the far end. Bounds of x from -1000 to 1000 with a z max of 2000, for example,
      // would describe slopes from -0.5 to 0.5.
      const double cone_min = min[axis] / max[2];
      const double cone_max = max[axis] / max[2];
      EXPECT_GE(slope_min[axis], cone_min) << "a point lies outside the view the bounds describe";
      EXPECT_LE(slope_max[axis], cone_max) << "a point lies outside the view the bounds describe";
      // The widest slope on either side must come within a pixel of the cone: with edge 960, at
      // least 1 - 1/960 of it, e.g. 0.5 x 0.99896 ≈ 0.49948.
      const double widest = std::max(-slope_min[axis], slope_max[axis]);
      EXPECT_GE(widest,
                std::max(-cone_min, cone_max) * (1.0 - 1.0 / static_cast<double>(edge[axis])))
          << "the bounds are wider than the view: the points reach " << slope_min[axis] << " to "
          << slope_max[axis] << ", the bounds describe " << cone_min << " to " << cone_max;
    }
  }
}

// A user set load changes every setting, so every settings register is invalidated by it: with
// Aravis' register cache on, the values read after the load are the camera's defaults, not the
// ones written before it.
TEST_F(CameraFeatures, UserSetLoadInvalidatesEverySetting) {
  // With the cache on, a value written before the load would still be returned unless UserSetLoad
  // invalidates its register.
  arv_gc_set_register_cache_policy(gc_, ARV_REGISTER_CACHE_POLICY_ENABLE);
  struct Case {
    const char* name;
    double written;
  };
  // Each written value lies within its feature's limits, and RegionOfInterestDepthRangeMax 1500
  // stays above the default DepthRangeMin of 200.
  const Case cases[] = {{"Gain", 7.5},
                        {"ProcessingColorGamma", 0.5},
                        {"ProcessingFiltersClusterRemovalMinArea", 900},
                        {"ProcessingFiltersSmoothingGaussianSigma", 3.5},
                        {"RegionOfInterestBoxPointAX", 12.5},
                        {"RegionOfInterestDepthRangeMax", 1500}};
  GError* error = nullptr;
  std::vector<double> defaults;
  for (const Case& c : cases) {
    defaults.push_back(arv_device_get_float_feature_value(arv_, c.name, &error));
    arv_device_set_float_feature_value(arv_, c.name, c.written, &error);
    ASSERT_EQ(error, nullptr) << c.name << ": " << error->message;
    // Reading back here fills Aravis' cache with the written value, which the load must then
    // discard.
    ASSERT_EQ(arv_device_get_float_feature_value(arv_, c.name, &error), c.written) << c.name;
  }
  // Selects the Default set so that the load restores the values read before the writes. An error
  // from the selector is caught by the assert after the load.
  arv_device_set_string_feature_value(arv_, "UserSetSelector", "Default", &error);
  arv_device_execute_command(arv_, "UserSetLoad", &error);
  ASSERT_EQ(error, nullptr) << error->message;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(arv_device_get_float_feature_value(arv_, cases[i].name, &error), defaults[i])
        << cases[i].name;
  EXPECT_EQ(error, nullptr) << error->message;
}

// TLParamsLocked is the consumer's own value: it needs no register.
TEST_F(CameraFeatures, TLParamsLockedIsAValueOfTheDescription) {
  GError* error = nullptr;
  // Reads 0 from the description's Value, and the write of 1 must read back although no register
  // lies behind it.
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "TLParamsLocked", &error), 0);
  arv_device_set_integer_feature_value(arv_, "TLParamsLocked", 1, &error);
  EXPECT_EQ(arv_device_get_integer_feature_value(arv_, "TLParamsLocked", &error), 1);
  EXPECT_EQ(error, nullptr) << error->message;
}

}  // namespace
