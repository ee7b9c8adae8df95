// The text of a user set file: what a saved set holds, in a form a person can read, diff and edit,
// laid out as GenApi tools lay out feature persistence files: a header of comment lines, then one
// line per feature, its GenApi name, a tab, its value.
//
//   # Morlo GenTL producer user set
//   # FormatVersion = 1
//   # Model = Morlo M70
//   # SerialNumber = 20077B66
//   # ProducerVersion = 1.4.0
//   AcquisitionMode<TAB>Continuous
//   AcquisitionFrameCount<TAB>1
//   TriggerSelector<TAB>FrameStart
//   TriggerMode<TAB>Off
//   TriggerSource<TAB>Software
//   ComponentSelector<TAB>Range        (each component: the selector, then its ComponentEnable)
//   ComponentEnable<TAB>1
//   ...
//   Aperture<TAB>5.66                  (every capture setting, in the register order)
//   ...
//   AddAcquisition<TAB>Aperture=4 Brightness=1.8 ExposureTime=10000 Gain=2
//                                      (the multi-acquisition list, in order; none when empty)
//
// Values: numbers in decimal (the shortest text that reads back as the same number),
// booleans 1 or 0, enumerations by their entry names. Blank lines and further comment lines are
// ignored; a line may end in CR LF.
//
// Reading is strict, for a load is all or nothing: the header must be there with this format
// version and the camera's model; every feature must appear exactly once (each component once);
// no other name, no malformed line; and every value goes through the check of its register write.
// A refusal names the file and the line.
#ifndef MORLO_GENTL_MORLO_USER_SET_FILE_H
#define MORLO_GENTL_MORLO_USER_SET_FILE_H

#include <string>

#include "MorloAcquisitionControl.h"
#include "MorloGenTLCaptureSettings.h"
#include "MorloPayload.h"

namespace MorloGenTL {

// What a user set holds: the capture settings with the multi-acquisition list, the components and
// the acquisition and trigger features.
struct UserSetValues {
  CaptureSettings settings;
  ComponentMask components = kAllComponents;
  AcquisitionControl::Features acquisition;
};

// The format version this producer writes and reads.
inline constexpr int kUserSetFormatVersion = 1;

// The file's text for `values` of the camera `model` with serial number `serial`.
std::string FormatUserSet(const UserSetValues& values, const std::string& model,
                          const std::string& serial);

// Reads the file's `text` into `values`, whose settings hold the camera's factory settings and an
// empty multi-acquisition list on entry. `path` names the file in refusals; `model` is the
// camera's. A refusal throws Morlo::Exceptions::GCException GC_ERR_INVALID_VALUE "<path> line <n>:
// <why>" (or "<path>: <why>" for what concerns the whole file); `values` may then hold anything.
void ParseUserSet(const std::string& text, const std::string& path, const std::string& model,
                  UserSetValues& values);

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_USER_SET_FILE_H
