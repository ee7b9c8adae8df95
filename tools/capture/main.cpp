// morlo-capture: a GenTL consumer of its own for the Morlo producer (and any other). It loads
// producers as every consumer does and uses nothing but their exported GenTL functions.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Acquisition.h"
#include "CommandLine.h"
#include "GenTLProducer.h"

namespace mc = morlo_capture;

namespace {

// Command-line mistakes exit with 2 and every other error with 1, so the two can be told apart.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// --cti wins over the environment. An empty GENICAM_GENTL64_PATH is treated like an unset one, and
// having folders but no .cti in them is an error too.
std::vector<std::string> ProducerFiles(const mc::Options& options) {
  if (!options.cti.empty()) return {options.cti};
  const char* path = std::getenv("GENICAM_GENTL64_PATH");
  if (path == nullptr || *path == '\0')
    throw std::runtime_error(
        "no GenTL producer found: GENICAM_GENTL64_PATH is not set (set it to the folder that "
        "holds the .cti, or give --cti FILE)");
  std::vector<std::string> files = mc::FindProducerFiles(path);
  if (files.empty())
    throw std::runtime_error(std::string("no GenTL producer found: no .cti file in the folders of "
                                         "GENICAM_GENTL64_PATH (") +
                             path + ")");
  return files;
}

// Empty values print nothing. Names are padded to 15 columns, so the longest, "Serial number:" (14
// characters), is still followed by a space.
void Field(const char* indent, const char* name, const std::string& value) {
  if (!value.empty()) std::cout << indent << std::left << std::setw(15) << name << value << "\n";
}

// Each producer is loaded on its own. A failure is printed, collected into the final message, and
// listing goes on with the next producer. The command fails only when no producer loaded or no
// device was found in any of them.
int List(const mc::Options& options) {
  const std::vector<std::string> files = ProducerFiles(options);
  size_t loaded = 0, devices = 0;
  std::string load_errors;
  for (const std::string& file : files) {
    std::cout << "Producer " << file << "\n";
    try {
      mc::Producer producer(file);
      mc::System system(producer);
      const mc::SystemEntry entry = system.Discover(2000);
      ++loaded;
      std::cout << "  System " << entry.id << "\n";
      Field("    ", "Vendor:", entry.vendor);
      Field("    ", "Model:", entry.model);
      Field("    ", "Version:", entry.version);
      Field("    ", "TL type:", entry.tl_type);
      for (const mc::InterfaceEntry& itf : entry.interfaces) {
        std::cout << "    Interface " << itf.id << "\n";
        Field("      ", "Name:", itf.display_name);
        Field("      ", "TL type:", itf.tl_type);
        // An interface that reports an error shows it instead of "(no devices)".
        if (!itf.error.empty()) std::cout << "      error: " << itf.error << "\n";
        if (itf.devices.empty() && itf.error.empty()) std::cout << "      (no devices)\n";
        for (const mc::DeviceEntry& device : itf.devices) {
          ++devices;
          std::cout << "      Device " << device.id << "\n";
          Field("        ", "Vendor:", device.vendor);
          Field("        ", "Model:", device.model);
          Field("        ", "Serial number:", device.serial_number);
          Field("        ", "Version:", device.version);
          Field("        ", "Display name:", device.display_name);
          Field("        ", "Access status:",
                mc::AccessStatusName(device.access_status) + " (" +
                    std::to_string(device.access_status) + ")");
        }
      }
    } catch (const std::exception& error) {
      std::cout << "  error: " << error.what() << "\n";
      load_errors += std::string("\n  ") + error.what();
    }
  }
  // The totals are printed before either failure is thrown, so they appear on both paths.
  std::cout << loaded << " producer(s), " << devices << " device(s)\n";
  if (loaded == 0) throw std::runtime_error("no GenTL producer could be loaded:" + load_errors);
  if (devices == 0) throw std::runtime_error("no camera found");
  return EXIT_SUCCESS;
}

int Features(const mc::Options& options) {
  mc::LocatedDevice located = mc::LocateDevice(ProducerFiles(options), options.device_id);
  mc::OpenDevice device(located);
  std::cout << "Device " << located.device.id << " (" << located.device.vendor << " "
            << located.device.model << ", serial number " << located.device.serial_number << ")\n";
  const std::vector<mc::CategoryInfo> categories = device.features().Describe();
  size_t width = 0;
  // The widest feature name over all categories sets one name column for the whole listing, plus 2
  // spaces.
  for (const mc::CategoryInfo& category : categories)
    for (const mc::FeatureInfo& feature : category.features)
      width = std::max(width, feature.name.size());
  for (const mc::CategoryInfo& category : categories) {
    // A category with no features gets no heading at all.
    if (category.features.empty()) continue;
    const std::string indent(static_cast<size_t>(category.depth) * 2, ' ');
    std::cout << "\n" << indent << category.name << "\n";
    for (const mc::FeatureInfo& feature : category.features) {
      std::cout << indent << "  " << std::left << std::setw(static_cast<int>(width) + 2)
                << feature.name << std::setw(13) << feature.type << std::setw(4) << feature.access;
      if (!feature.value.empty()) std::cout << " = " << feature.value;
      if (!feature.range.empty()) std::cout << "  " << feature.range;
      std::cout << "\n";
    }
  }
  return EXIT_SUCCESS;
}

int Capture(const mc::Options& options) {
  mc::LocatedDevice located = mc::LocateDevice(ProducerFiles(options), options.device_id);
  std::cout << "Camera " << located.device.vendor << " " << located.device.model
            << ", serial number " << located.device.serial_number << " (" << located.device.id
            << ") through " << located.producer->path() << "\n";
  mc::CaptureSummary summary;
  {
    mc::OpenDevice device(located);
    summary = mc::RunCapture(device, options, std::cout);
  }
  // Zero seconds gives a rate of 0 instead of a division by zero; 30 frames in 2.5 s gives 12.00
  // frames/s.
  const double rate = summary.seconds > 0 ? summary.frames / summary.seconds : 0.0;
  std::cout << "captured " << summary.frames << " frame(s), ";
  if (summary.coordinates)
    std::cout << summary.valid_points << " valid points, ";
  else
    std::cout << "no coordinates, ";
  std::cout << "in " << std::fixed << std::setprecision(2) << summary.seconds << " s (" << rate
            << " frames/s) into " << options.out_dir << "\n";
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  mc::Options options;
  try {
    // argv + 1 skips the program name.
    options = mc::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const mc::UsageError& error) {
    std::cerr << "morlo-capture: " << error.what() << "\n\n" << mc::UsageText();
    return kExitUsage;
  }
  try {
    switch (options.command) {
      case mc::Command::Help:
        std::cout << mc::UsageText();
        return EXIT_SUCCESS;
      case mc::Command::List:
        return List(options);
      case mc::Command::Features:
        return Features(options);
      case mc::Command::Capture:
        return Capture(options);
    }
  } catch (const std::exception& error) {
    // Standard output is flushed first, so its partial output comes before the error when both go
    // to one terminal.
    std::cout.flush();
    std::cerr << "morlo-capture: error: " << error.what() << "\n";
    return kExitFailure;
  }
  // Reached only when options.command holds a value outside the four handled cases.
  return kExitFailure;
}
