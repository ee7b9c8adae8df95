/*
 * Maps each settings register's address to a codec that encodes one settings value into the
 * register's fixed number of bytes and decodes it back, and serves CaptureSettings' register reads
 * and writes through that table. Entries() builds the table once, each row checked by Make against
 * the camera description; EntryAddresses() copies its addresses into a packed vector that
 * FindEntry binary-searches, turning the match's position back into a row. Get and Put route each
 * value to either the acquisition settings or the sequence-wide settings, chosen by its type at
 * compile time. CaptureSettings keeps default and current copies of both, and build merges the
 * sequence-wide settings with either the current acquisition or the multi-acquisition list.
 */
#include "MorloGenTLCaptureSettings.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "ErrorHandling.h"
#include "Logger.h"
#include "MorloCameraRegisters.h"
#include "MorloRegisterBytes.h"

namespace MorloGenTL {

namespace {

using Morlo::Settings;
using Acquisition = Morlo::Settings::Acquisition;

// Log channel of the MultiAcquisitionFrame trace messages below.
constexpr const char* kMultiChannel = "MorloGenTLMultiAcquisitionFrame";

// A leaf lives in the acquisition settings if it is one of the four acquisition leaves, otherwise
// in the sequence-wide settings.
template <class Leaf>
const Leaf& Get(const Settings& sequence, const Acquisition& acquisition) {
  // Chosen at compile time: the discarded branch is not instantiated, so each leaf only has to be
  // known to the settings type that holds it.
  if constexpr (Acquisition::holds<Leaf>)
    return acquisition.get<Leaf>();
  else
    return sequence.get<Leaf>();
}

// Stores a leaf exactly where Get reads it, so a register read after a write returns the value
// just written.
template <class Leaf>
void Put(Settings& sequence, Acquisition& acquisition, Leaf leaf) {
  if constexpr (Acquisition::holds<Leaf>)
    acquisition.set(std::move(leaf));
  else
    sequence.set(std::move(leaf));
}

// Register codecs. Each turns a leaf into exactly `length` bytes and back; building the leaf from
// the decoded value runs its check, so a refused value throws before anything is stored.

template <class Leaf>
struct AsDouble {
  // The value is stored without conversion, so only leaves whose value type is exactly double may
  // use this codec.
  static_assert(std::is_same_v<typename Leaf::ValueType, double>);
  // Each codec's length must equal the register's length in the camera description; Make asserts
  // this for every row.
  static constexpr uint32_t length = 8;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Double;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    Store<double>(out, Get<Leaf>(s, a).value());
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // Put is reached only once the leaf has been built, so a value the check refuses never
    // replaces the stored one.
    Put(s, a, Leaf{Load<double>(in)});
  }
};

// One byte; any value other than 0 switches the setting on.
template <class Leaf>
struct AsBool {
  static constexpr uint32_t length = 1;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Bool;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    // Always writes 0 or 1.
    Store<uint8_t>(out, Get<Leaf>(s, a).value() ? 1 : 0);
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // For example, a written byte of 2 is stored as true and then reads back as 1.
    Put(s, a, Leaf{Load<uint8_t>(in) != 0});
  }
};

// Eight bytes: the 32-bit value in the low half; the high half reads 0 and is ignored on write.
template <class Leaf>
struct AsEnum {
  static constexpr uint32_t length = 8;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Enum;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    // Cast to 32 bits first, so widening to 64 bits cannot set any of the upper bits.
    Store<uint64_t>(out, static_cast<uint32_t>(Get<Leaf>(s, a).value()));
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // Only four bytes are loaded, so the rest of the 8-byte register never reaches the stored
    // value.
    Put(s, a, Leaf{static_cast<typename Leaf::ValueType>(Load<uint32_t>(in))});
  }
};

template <class Leaf>
struct AsInt32 {
  // The value is stored as it is, so the leaf's value type must be exactly int32_t.
  static_assert(std::is_same_v<typename Leaf::ValueType, int32_t>);
  static constexpr uint32_t length = 4;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Signed;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    Store<int32_t>(out, Get<Leaf>(s, a).value());
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    Put(s, a, Leaf{Load<int32_t>(in)});
  }
};

// The exposure time in microseconds as an unsigned 64-bit number.
struct AsExposureTime {
  using Leaf = Acquisition::ExposureTime;
  static constexpr uint32_t length = 8;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Unsigned;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    // The duration's count goes out unchanged; for example, an exposure of 10000 µs reads as
    // 10000.
    Store<uint64_t>(out, static_cast<uint64_t>(Get<Leaf>(s, a).value().count()));
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // The raw value is loaded as unsigned so that it can be compared with the duration's largest
    // count before any conversion.
    const uint64_t raw = Load<uint64_t>(in);
    // A value the duration cannot hold is refused with the text the check gives, naming the value
    // as written.
    if (raw > static_cast<uint64_t>(std::numeric_limits<std::chrono::microseconds::rep>::max()))
      throw std::out_of_range(std::string(Leaf::name) + "{ " + std::to_string(raw) +
                              " } is not in range [" +
                              Morlo::Detail::formatSettingValue(Leaf::minValue) + ", " +
                              Morlo::Detail::formatSettingValue(Leaf::maxValue) + "]");
    // Past the check above, raw fits the duration's count type, so the cast cannot wrap; a written
    // 2^63, for example, is refused above instead of becoming a negative time.
    Put(s, a, Leaf{std::chrono::microseconds(static_cast<int64_t>(raw))});
  }
};

// One bound of a (min, max) pair as a double. The written bound and the other current bound form
// the new pair, which is checked as a whole.
template <class Leaf, bool kUpper>
struct AsBound {
  static constexpr uint32_t length = 8;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Double;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    // The pair is read whole and only one of its bounds is encoded.
    const auto& range = Get<Leaf>(s, a).value();
    Store<double>(out, kUpper ? range.max() : range.min());
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // Copied before the write so the bound not being written is kept. With a range of [200, 1000],
    // writing the maximum 500 builds {200, 500}. Writing the minimum 1200 builds {1200, 1000}, and
    // if the pair's check refuses it, [200, 1000] stays.
    const auto current = Get<Leaf>(s, a).value();
    const double bound = Load<double>(in);
    Put(s, a, kUpper ? Leaf{current.min(), bound} : Leaf{bound, current.max()});
  }
};

// One coordinate of a point as a 32-bit float; the other two stay as they are.
template <class Leaf, float Morlo::PointXYZ::*kComponent>
struct AsCoordinate {
  static constexpr uint32_t length = 4;
  static constexpr CaptureSettings::Kind kind = CaptureSettings::Kind::Single;
  static void read(const Settings& s, const Acquisition& a, unsigned char* out) {
    // The member pointer picks which coordinate this register carries.
    Store<float>(out, Get<Leaf>(s, a).value().*kComponent);
  }
  static void write(Settings& s, Acquisition& a, const unsigned char* in) {
    // The whole point is copied and one coordinate changed. PointA (1, 2, 3) with 5 written to x
    // becomes (5, 2, 3), which is then checked as a new leaf.
    Morlo::PointXYZ point = Get<Leaf>(s, a).value();
    point.*kComponent = Load<float>(in);
    Put(s, a, Leaf{point});
  }
};

using Reader = void (*)(const Settings&, const Acquisition&, unsigned char*);
using Writer = void (*)(Settings&, Acquisition&, const unsigned char*);

// One register together with its codec's functions; rows are built only by Make, so address,
// length and codec always agree.
struct Entry {
  CaptureSettings::Register reg;
  Reader read;
  Writer write;
};

// The codec of the settings register the camera description calls `name`; its length is the
// register's.
template <class Codec>
Entry Make(const char* name) {
  const CameraRegister& reg = CameraRegisterNamed(name);
  // A codec whose length or access does not match the description trips this when the table is
  // first built, not on a later register access.
  MORLO_ASSERT_MSG(reg.length == Codec::length && reg.access == RegisterAccess::RW,
                   "settings register as the camera description has it");
  // Address and name come from the description; the length comes from the codec, which the
  // assertion has just matched to the description.
  return {{reg.address, Codec::length, reg.name, Codec::kind}, &Codec::read, &Codec::write};
}

using Color = Settings::Processing::Color;
using Filters = Settings::Processing::Filters;
using Cluster = Filters::Cluster::Removal;
using Correction = Filters::Experimental::ContrastDistortion::Correction;
using Removal = Filters::Experimental::ContrastDistortion::Removal;
using HoleFilling = Filters::Experimental::HoleFilling;
using Noise = Filters::Noise::Removal;
using Outlier = Filters::Outlier::Removal;
using Reflection = Filters::Reflection::Removal;
using Smoothing = Filters::Smoothing::Gaussian;
using Box = Settings::RegionOfInterest::Box;
using Depth = Settings::RegionOfInterest::Depth;
using Morlo::PointXYZ;

// Built on first use. The rows must stay in ascending address order: EntryAddresses asserts it,
// and a new row has to go where its address falls.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      Make<AsDouble<Acquisition::Aperture>>("Aperture_Val"),
      Make<AsDouble<Acquisition::Brightness>>("Brightness_Val"),
      Make<AsExposureTime>("ExposureTime_Val"),
      Make<AsDouble<Acquisition::Gain>>("Gain_Val"),
      Make<AsBool<Settings::Diagnostics::Enabled>>("DiagnosticsEnabled_Val"),
      Make<AsEnum<Settings::Experimental::Engine>>("ExperimentalEngine_Val"),
      Make<AsDouble<Color::Balance::Blue>>("ProcessingColorBalanceBlue_Val"),
      Make<AsDouble<Color::Balance::Green>>("ProcessingColorBalanceGreen_Val"),
      Make<AsDouble<Color::Balance::Red>>("ProcessingColorBalanceRed_Val"),
      Make<AsEnum<Color::Experimental::Mode>>("ProcessingColorExperimentalMode_Val"),
      Make<AsDouble<Color::Gamma>>("ProcessingColorGamma_Val"),
      Make<AsBool<Cluster::Enabled>>("ProcessingFiltersClusterRemovalEnabled_Val"),
      Make<AsDouble<Cluster::MaxNeighborDistance>>(
          "ProcessingFiltersClusterRemovalMaxNeighborDistance_Val"),
      Make<AsDouble<Cluster::MinArea>>("ProcessingFiltersClusterRemovalMinArea_Val"),
      Make<AsBool<Correction::Enabled>>(
          "ProcessingFiltersExperimentalContrastDistortionCorrectionEnabled_Val"),
      Make<AsDouble<Correction::Strength>>(
          "ProcessingFiltersExperimentalContrastDistortionCorrectionStrength_Val"),
      Make<AsBool<Removal::Enabled>>(
          "ProcessingFiltersExperimentalContrastDistortionRemovalEnabled_Val"),
      Make<AsDouble<Removal::Threshold>>(
          "ProcessingFiltersExperimentalContrastDistortionRemovalThreshold_Val"),
      Make<AsBool<HoleFilling::Enabled>>("ProcessingFiltersExperimentalHoleFillingEnabled_Val"),
      Make<AsDouble<HoleFilling::HoleSize>>("ProcessingFiltersExperimentalHoleFillingHoleSize_Val"),
      Make<AsInt32<HoleFilling::Strictness>>(
          "ProcessingFiltersExperimentalHoleFillingStrictness_Val"),
      Make<AsBool<Noise::Enabled>>("ProcessingFiltersNoiseRemovalEnabled_Val"),
      Make<AsDouble<Noise::Threshold>>("ProcessingFiltersNoiseRemovalThreshold_Val"),
      Make<AsBool<Outlier::Enabled>>("ProcessingFiltersOutlierRemovalEnabled_Val"),
      Make<AsDouble<Outlier::Threshold>>("ProcessingFiltersOutlierRemovalThreshold_Val"),
      Make<AsBool<Reflection::Enabled>>("ProcessingFiltersReflectionRemovalEnabled_Val"),
      Make<AsEnum<Reflection::Experimental::Mode>>(
          "ProcessingFiltersReflectionRemovalExperimentalMode_Val"),
      Make<AsBool<Smoothing::Enabled>>("ProcessingFiltersSmoothingGaussianEnabled_Val"),
      Make<AsDouble<Smoothing::Sigma>>("ProcessingFiltersSmoothingGaussianSigma_Val"),
      Make<AsBool<Box::Enabled>>("RegionOfInterestBoxEnabled_Val"),
      Make<AsBound<Box::Extents, false>>("RegionOfInterestBoxExtentsMin_Val"),
      Make<AsBound<Box::Extents, true>>("RegionOfInterestBoxExtentsMax_Val"),
      Make<AsCoordinate<Box::PointA, &PointXYZ::x>>("RegionOfInterestBoxPointAX_Val"),
      Make<AsCoordinate<Box::PointA, &PointXYZ::y>>("RegionOfInterestBoxPointAY_Val"),
      Make<AsCoordinate<Box::PointA, &PointXYZ::z>>("RegionOfInterestBoxPointAZ_Val"),
      Make<AsCoordinate<Box::PointB, &PointXYZ::x>>("RegionOfInterestBoxPointBX_Val"),
      Make<AsCoordinate<Box::PointB, &PointXYZ::y>>("RegionOfInterestBoxPointBY_Val"),
      Make<AsCoordinate<Box::PointB, &PointXYZ::z>>("RegionOfInterestBoxPointBZ_Val"),
      Make<AsCoordinate<Box::PointO, &PointXYZ::x>>("RegionOfInterestBoxPointOX_Val"),
      Make<AsCoordinate<Box::PointO, &PointXYZ::y>>("RegionOfInterestBoxPointOY_Val"),
      Make<AsCoordinate<Box::PointO, &PointXYZ::z>>("RegionOfInterestBoxPointOZ_Val"),
      Make<AsBool<Depth::Enabled>>("RegionOfInterestDepthEnabled_Val"),
      Make<AsBound<Depth::Range, false>>("RegionOfInterestDepthRangeMin_Val"),
      Make<AsBound<Depth::Range, true>>("RegionOfInterestDepthRangeMax_Val"),
  };
  // The same static object on every call, so pointers into it stay valid for the life of the
  // program.
  return entries;
}

// The entries' addresses in the same order, packed: every register access looks an address up
// here, and the search touches a few cache lines instead of one per entry visited.
const std::vector<uint64_t>& EntryAddresses() {
  // Built once from Entries(), position for position, so the index of an address is also the index
  // of its row.
  static const std::vector<uint64_t> addresses = [] {
    std::vector<uint64_t> list;
    for (const Entry& entry : Entries()) list.push_back(entry.reg.address);
    // Both FindEntry's lower_bound and its index-to-row step depend on this order.
    MORLO_ASSERT_MSG(std::is_sorted(list.begin(), list.end()), "settings sorted by address");
    return list;
  }();
  return addresses;
}

// Finds only a register's starting address: an address inside a register, such as the fourth byte
// of an 8-byte one, gives null.
const Entry* FindEntry(uint64_t address) {
  const std::vector<uint64_t>& addresses = EntryAddresses();
  // Outside the first and last addresses the answer is null. Because the address is at most
  // back(), lower_bound below never returns end().
  if (address < addresses.front() || address > addresses.back()) return nullptr;
  const auto it = std::lower_bound(addresses.begin(), addresses.end(), address);
  // An address falling between two registers makes lower_bound point at the next register, which
  // does not match.
  if (*it != address) return nullptr;
  // The offset into the address list is the row's position in Entries(), since both lists share
  // the same order.
  return &Entries()[static_cast<size_t>(it - addresses.begin())];
}

}  // namespace

// Returns the name used in log text.
std::string toString(AcquisitionMode mode) {
  switch (mode) {
    case AcquisitionMode::SingleFrame:
      return "SingleFrame";
    case AcquisitionMode::Continuous:
      return "Continuous";
    case AcquisitionMode::MultiFrame:
      return "MultiFrame";
    case AcquisitionMode::MultiAcquisitionFrame:
      return "MultiAcquisitionFrame";
  }
  // Reached only by a value outside the four names; a mode of 7, for example, gives "Acquisition
  // mode 7 is not supported".
  throw Morlo::Exceptions::GCException(
      GC_ERR_NOT_IMPLEMENTED,
      "Acquisition mode " + std::to_string(static_cast<uint32_t>(mode)) + " is not supported");
}

void MultiAcquisitionFrame::addAcquisition(const Morlo::Settings::Acquisition& acquisition) {
  // Stores a copy, so later changes to the current acquisition do not alter entries already added.
  acquisitions_.push_back(acquisition);
  TLLOG(kMultiChannel, TLLOG_TRACE, "MultiAcquisitionFrame::addAcquisition triggered");
}

void MultiAcquisitionFrame::resetAcquisitions() {
  acquisitions_.clear();
  TLLOG(kMultiChannel, TLLOG_TRACE, "MultiAcquisitionFrame::resetAcquisitions triggered");
}

// Members are built in their declaration order, and the defaults are declared before the current
// copies, so sequence_ and acquisition_ copy values that are already built. Reordering those
// declarations would break this.
CaptureSettings::CaptureSettings(Morlo::Settings defaults,
                                 Morlo::Settings::Acquisition default_acquisition)
    : default_sequence_(std::move(defaults)),
      default_acquisition_(std::move(default_acquisition)),
      sequence_(default_sequence_),
      acquisition_(default_acquisition_) {}

const std::vector<CaptureSettings::Register>& CaptureSettings::Registers() {
  // Built once from Entries(), so it is in the same ascending address order.
  static const std::vector<Register> registers = [] {
    std::vector<Register> list;
    for (const Entry& entry : Entries()) list.push_back(entry.reg);
    return list;
  }();
  return registers;
}

const CaptureSettings::Register* CaptureSettings::Find(uint64_t address) {
  const Entry* entry = FindEntry(address);
  return entry != nullptr ? &entry->reg : nullptr;
}

void CaptureSettings::read(uint64_t address, unsigned char* out) const {
  const Entry* entry = FindEntry(address);
  // Callers find the address with Find first; an address that starts no register trips this
  // assertion.
  MORLO_ASSERT_MSG(entry != nullptr, "settings register");
  entry->read(sequence_, acquisition_, out);
}

void CaptureSettings::write(uint64_t address, const unsigned char* in) {
  const Entry* entry = FindEntry(address);
  MORLO_ASSERT_MSG(entry != nullptr, "settings register");
  // The codec builds the leaf before storing it, so a refused value throws with both settings
  // objects untouched.
  entry->write(sequence_, acquisition_, in);
}

void CaptureSettings::loadDefaults() {
  // Both copies are made before either current value is replaced, so a copy that throws leaves the
  // current settings as they were.
  Morlo::Settings sequence = default_sequence_;
  Morlo::Settings::Acquisition acquisition = default_acquisition_;
  sequence_ = std::move(sequence);
  acquisition_ = std::move(acquisition);
}

Morlo::Settings CaptureSettings::build(AcquisitionMode mode) const {
  // A copy of the sequence-wide settings whose own acquisition list is replaced below.
  Morlo::Settings settings = sequence_;
  switch (mode) {
    case AcquisitionMode::SingleFrame:
    case AcquisitionMode::Continuous:
    case AcquisitionMode::MultiFrame:
      // A list holding the single current acquisition.
      settings.set(Morlo::Settings::Acquisitions{acquisition_});
      return settings;
    case AcquisitionMode::MultiAcquisitionFrame:
      // Passed on even when empty; this code does not check for that.
      settings.set(Morlo::Settings::Acquisitions(multi_.acquisitions()));
      return settings;
  }
  // Reached only for a value outside the four modes.
  throw Morlo::Exceptions::GCException(GC_ERR_NOT_IMPLEMENTED, "Unknown acquisition mode.");
}

}  // namespace MorloGenTL
