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

struct Options {
  Command command = Command::Help;
  std::string cti;        // --cti: this producer instead of the search path
  std::string device_id;  // --device: this device instead of the first one found
  std::vector<std::pair<std::string, std::string>> settings;  // --set Name=Value, in order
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

// Parses argv[1...]. Options may come before or after the command, as "--name value" or
// "--name=value". Throws UsageError.
Options ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_COMMAND_LINE_H
