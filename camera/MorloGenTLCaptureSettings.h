// Capture settings of a Morlo camera: the acquisition modes, the list of acquisitions captured
// together in MultiAcquisitionFrame mode, and the values behind the camera's settings registers
// with the checks every write goes through.
#ifndef MORLO_GENTL_MORLO_CAPTURE_SETTINGS_H
#define MORLO_GENTL_MORLO_CAPTURE_SETTINGS_H

#include <Morlo/Settings.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace MorloGenTL {

// The value of the AcquisitionMode register: how many frames one AcquisitionStart captures
// (see AcquisitionControl), and with which settings (CaptureSettings::build).
enum class AcquisitionMode : uint32_t {
  SingleFrame = 0,
  Continuous = 1,
  MultiFrame = 2,
  MultiAcquisitionFrame = 3
};

// The mode's name; any other value throws GCException GC_ERR_NOT_IMPLEMENTED
// "Acquisition mode <value> is not supported".
std::string toString(AcquisitionMode mode);

// The acquisitions that one MultiAcquisitionFrame capture combines, in the order they were added.
class MultiAcquisitionFrame {
 public:
  void addAcquisition(const Morlo::Settings::Acquisition& acquisition);
  void resetAcquisitions();
  const std::vector<Morlo::Settings::Acquisition>& acquisitions() const { return acquisitions_; }

 private:
  std::vector<Morlo::Settings::Acquisition> acquisitions_;
};

// The values behind the settings registers: the sequence-wide settings (whose own acquisition list
// is not used), the acquisition settings that a frame of one acquisition captures with and
// AddAcquisition copies, and the multi-acquisition list. Not synchronised: the device state guards
// it with its lock.
class CaptureSettings {
 public:
  // How a settings register encodes its value: a double, a 32-bit float, an unsigned or signed
  // integer, a boolean byte, or an enumeration's value in the low half of 8 bytes.
  enum class Kind { Double, Single, Unsigned, Signed, Bool, Enum };
  // One settings register: where it lies, its length in bytes, its name and its encoding.
  struct Register {
    uint64_t address;
    uint32_t length;
    const char* name;
    Kind kind;
  };

  CaptureSettings(Morlo::Settings defaults, Morlo::Settings::Acquisition default_acquisition);

  // Every settings register, ordered by address.
  static const std::vector<Register>& Registers();
  // The settings register that starts at `address`, or null.
  static const Register* Find(uint64_t address);

  // Encodes the register at `address` into exactly its length of bytes at `out`. The address must
  // be one of Registers().
  void read(uint64_t address, unsigned char* out) const;
  // Decodes exactly the register's length of bytes from `in`, checks the value and stores it. A
  // refused value throws the check's exception (std::out_of_range or std::invalid_argument) and
  // changes nothing.
  void write(uint64_t address, const unsigned char* in);

  // Back to the camera's defaults; the multi-acquisition list is kept.
  void loadDefaults();
  void addAcquisition() { multi_.addAcquisition(acquisition_); }
  // The current acquisition settings, as they are (values a check accepted before).
  void setAcquisition(const Morlo::Settings::Acquisition& acquisition) {
    acquisition_ = acquisition;
  }
  void resetAcquisitions() { multi_.resetAcquisitions(); }

  // The settings of one capture: Continuous, SingleFrame and MultiFrame capture the current
  // acquisition settings alone, MultiAcquisitionFrame the multi-acquisition list (possibly empty).
  // Other values throw GCException GC_ERR_NOT_IMPLEMENTED "Unknown acquisition mode.".
  Morlo::Settings build(AcquisitionMode mode) const;

  const Morlo::Settings& sequence() const { return sequence_; }
  // The camera's defaults for the sequence-wide settings.
  const Morlo::Settings& defaultSequence() const { return default_sequence_; }
  const Morlo::Settings::Acquisition& acquisition() const { return acquisition_; }
  const MultiAcquisitionFrame& multiAcquisitionFrame() const { return multi_; }

 private:
  Morlo::Settings default_sequence_;
  Morlo::Settings::Acquisition default_acquisition_;
  Morlo::Settings sequence_;
  Morlo::Settings::Acquisition acquisition_;
  MultiAcquisitionFrame multi_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_CAPTURE_SETTINGS_H
