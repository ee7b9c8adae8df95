// The control, identity, geometry and component registers of a Morlo camera: everything in its
// register space that is not a capture setting or the camera description.
//
// Each register is one entry of a table (in the .cpp): the register of the camera's register table
// it serves and what a read and a write of it do. An entry without a reader is write-only, one
// without a writer read-only; the table is checked against the access of the register table when
// it is built. The acquisition and trigger registers are those of the acquisition state machine
// (AcquisitionControl); UserSetLoad and AddAcquisition act on the capture settings.
//
// Not synchronised: the device state guards it with its lock, like the capture settings. Only the
// stream-active flag is atomic, for the data stream sets it without the state lock.
#ifndef MORLO_GENTL_MORLO_DEVICE_CONTROLS_H
#define MORLO_GENTL_MORLO_DEVICE_CONTROLS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "MorloAcquisitionControl.h"
#include "MorloCameraRegisters.h"
#include "MorloGenTLCaptureSettings.h"
#include "MorloPayload.h"
#include "MorloUserSetStore.h"

namespace MorloGenTL {

class DeviceControls {
 public:
  // What the camera says of itself: its identity strings and its width in points.
  struct Identity {
    std::string serial_number;
    std::string model_name;
    uint64_t width;
  };
  static constexpr uint64_t kHeight = 1200;

  // `settings` and `acquisition` belong to the device state and outlive this object.
  DeviceControls(Identity identity, CaptureSettings& settings, AcquisitionControl& acquisition);
  DeviceControls(const DeviceControls&) = delete;
  DeviceControls& operator=(const DeviceControls&) = delete;

  // Whether `address` is the start of one of these registers.
  static bool Has(uint64_t address);

  // One whole register by its start address. Numeric registers move exactly their length (`size`
  // may be larger, never smaller); text registers fill `size` bytes with the text and its NUL. An
  // address that is not one of these registers, an access in a direction the register does not
  // support or too few bytes: GCException GC_ERR_INVALID_ADDRESS "Unknown register address.". A
  // text that does not fit: GCStandardException. A refused write throws and changes nothing.
  void read(uint64_t address, unsigned char* out, size_t size) const;
  void write(uint64_t address, const unsigned char* in, size_t size);

  ComponentMask components() const { return components_; }
  // width × height × the bytes per point of the enabled components, in 32 bits.
  uint32_t payloadSize() const;
  uint64_t width() const { return identity_.width; }

  // Set by the data stream while its capture engine runs: the components cannot change then.
  void setStreamActive(bool active) { stream_active_ = active; }

  // The user sets: Default (0), the factory settings, and UserSet1 to UserSet3 (1 to 3), kept in
  // files by the store of this camera (UserSetStore, MorloUserSetFile.h for their text).
  static constexpr uint32_t kUserSetCount = 4;
  // Loads the set UserSetDefault names, as the device's open does; a set that cannot be loaded
  // leaves the factory settings, and the reason goes to the log.
  void loadDefaultUserSet();

 private:
  struct Entry;
  // The table, ordered by address, and the entry of a register, or null.
  static const std::vector<Entry>& Entries();
  static const Entry* Find(uint64_t address);

  // GCException GC_ERR_BUSY naming `feature` while the data stream acquires.
  void refuseComponentChangeWhileAcquiring(const char* feature) const;
  // The smallest and largest value of coordinate A (0), B (1) or C (2), in millimetres.
  double axisBound(bool upper) const;

  void writeUserSetLoad();
  void writeUserSetSave();
  void writeUserSetDefault(const unsigned char* in);
  // The set named `index` into the settings, the components and the acquisition features, all or
  // nothing; `operation` begins the texts of refusals.
  void loadUserSet(uint32_t index, const std::string& operation);
  // GCException GC_ERR_INVALID_VALUE unless `index` names a set.
  static void checkUserSet(const char* feature, uint32_t index);
  void writeSelector(const Entry& entry, const unsigned char* in);
  void writeComponentEnable(const unsigned char* in);

  Identity identity_;
  CaptureSettings& settings_;
  AcquisitionControl& acquisition_;
  uint32_t user_set_selector_ = 0;
  uint32_t user_set_default_ = 0;
  UserSetStore user_sets_;
  ComponentMask components_ = kAllComponents;
  uint32_t component_selector_ = 0;
  uint32_t coordinate_selector_ = 0;
  std::atomic<bool> stream_active_{false};
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_DEVICE_CONTROLS_H
