// Fuzzes the reader of user-set files, which people edit by hand: arbitrary text, read as a user
// set of the default simulated camera.
//
// Checked besides sanitizer reports: a file is either refused with GC_ERR_INVALID_VALUE and a text
// that names the file, or accepted; what is accepted, written out again, reads back, and writing
// that gives the same text (nothing a reader accepts is lost or changed on the way).
#include <stddef.h>
#include <stdint.h>

#include <exception>
#include <string>

#include "ErrorHandling.h"
#include "FuzzSupport.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloUserSetFile.h"

namespace {

using morlo_fuzz::Fail;
using MorloGenTL::UserSetValues;

constexpr const char* kPath = "/fuzz/UserSet1.txt";

// What a load starts from: the factory settings of the default camera, no added acquisition.
UserSetValues Factory() {
  static const Morlo::CameraInfo info = Morlo::Simulation::defaultCamera();
  static const MorloGenTL::CaptureSettings settings(
      Morlo::Detail::defaultValue<Morlo::Settings>(info),
      Morlo::Detail::defaultValue<Morlo::Settings::Acquisition>(info));
  return UserSetValues{settings, MorloGenTL::kAllComponents, {}};
}

const std::string& Model() {
  static const std::string model = Morlo::Simulation::defaultCamera().modelName().toString();
  return model;
}

// True when `text` is accepted; a refusal must be the documented one.
bool Read(const std::string& text, UserSetValues& values) {
  try {
    MorloGenTL::ParseUserSet(text, kPath, Model(), values);
    return true;
  } catch (const Morlo::Exceptions::GCException& e) {
    if (e.errorCode() != GC_ERR_INVALID_VALUE)
      Fail("refused with code " + std::to_string(e.errorCode()) + ": " + e.errorMessage());
    if (e.errorMessage().rfind(kPath, 0) != 0)
      Fail("a refusal without the path: " + e.errorMessage());
    return false;
  } catch (const std::exception& e) {
    Fail(std::string("not a refusal: ") + e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  UserSetValues values = Factory();
  if (!Read(text, values)) return 0;
  const std::string written = MorloGenTL::FormatUserSet(values, Model(), "20077B66");
  UserSetValues again = Factory();
  if (!Read(written, again)) Fail("what was accepted does not read back:\n" + written);
  if (MorloGenTL::FormatUserSet(again, Model(), "20077B66") != written)
    Fail("what was accepted changed on the way:\n" + written);
  return 0;
}
