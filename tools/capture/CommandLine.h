// The command line of morlo-capture.
#ifndef MORLO_TOOLS_CAPTURE_COMMAND_LINE_H
#define MORLO_TOOLS_CAPTURE_COMMAND_LINE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace morlo_capture {

enum class Command { Help, List, Features, Capture };

// The kinds of data a 3D camera can send, each one part of the payload when enabled.
enum class Component { Range, Confidence, Intensity };

// The camera's name of a component (the ComponentSelector entry): "Range", "Confidence",
// "Intensity".
const char* ComponentFeatureName(Component component);

// What --components selects. Without the option nothing is chosen and the camera sends what it
// is set to send (all three components unless told otherwise).
struct ComponentChoice {
  bool given = false;
  bool range = true;
  bool confidence = true;
  bool intensity = true;

  bool Has(Component component) const;
};

struct Options {
  Command command = Command::Help;
  std::string cti;        // --cti: this producer instead of the search path
  std::string device_id;  // --device: this device instead of the first one found
  std::string user_set;   // --user-set: the camera's user set loaded before anything is set
  std::vector<std::pair<std::string, std::string>> settings;  // --set Name=Value, in order
  ComponentChoice components;                                 // --components
  uint32_t frames = 1;                                        // --frames
  std::string out_dir = "morlo-capture";                      // --out
  uint64_t timeout_ms = 10000;  // --timeout: longest wait for one frame
  uint32_t buffers = 3;         // --buffers: buffers announced to the stream
};

// A command line that cannot be run; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the value of --components: a comma-separated, non-empty list of range, confidence and
// intensity (in any order and case). Throws UsageError naming the valid values.
ComponentChoice ParseComponents(const std::string& text);

// Parses argv[1...]. Options may come before or after the command, as "--name value" or
// "--name=value". Throws UsageError.
Options ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_COMMAND_LINE_H
