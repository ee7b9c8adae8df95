// The camera's features through Aravis' GenICam interpreter, over the remote device port: the
// description is read from the port itself, every read and write is a GCReadPort or
// GCWritePort, and values are checked against the description's limits before they are written.
#ifndef MORLO_TOOLS_CAPTURE_CAMERA_FEATURES_H
#define MORLO_TOOLS_CAPTURE_CAMERA_FEATURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "GenTLProducer.h"

typedef struct _ArvDevice ArvDevice;
typedef struct _ArvGc ArvGc;

namespace morlo_capture {

// Where a port's description lives, from the URL of GCGetPortURLInfo: "local:" descriptions are
// in the port's own register space, "file:" ones on disk.
struct DescriptionLocation {
  enum class Scheme { Local, File } scheme = Scheme::Local;
  std::string file_name;
  uint64_t address = 0;
  uint64_t length = 0;
};

// Parses "local:[///]name;address;length[?SchemaVersion=...]" (address and length in
// hexadecimal) and "file:[///]path". Throws std::runtime_error naming what is wrong.
DescriptionLocation ParseDescriptionUrl(const std::string& url);

// Reads the first description of a port.
std::string ReadPortDescription(const Producer& producer, PORT_HANDLE port);

struct FeatureInfo {
  std::string name;
  std::string type;    // Integer, Float, Enumeration, Boolean, Command, String
  std::string access;  // RO, WO, RW, NA (not available), NI (not implemented)
  std::string value;   // empty for commands and write-only features
  std::string range;   // "[min, max] step inc unit", the enumeration entries, or empty
};

struct CategoryInfo {
  std::string name;
  int depth = 0;  // 0 for the categories directly under Root
  std::vector<FeatureInfo> features;
};

class CameraFeatures {
 public:
  // Reads the port's description and builds the interpreter on it, with GenApi's range and
  // access checks switched on. The port must stay open while this object lives.
  CameraFeatures(const Producer& producer, PORT_HANDLE port);
  ~CameraFeatures();
  CameraFeatures(const CameraFeatures&) = delete;
  CameraFeatures& operator=(const CameraFeatures&) = delete;

  // Every category reachable from Root, depth first, with its own features.
  std::vector<CategoryInfo> Describe() const;

  // Sets a feature from text: integers (decimal or 0x hexadecimal), floats, booleans (true,
  // false, 1, 0), enumeration entries by name, strings; a command is executed when the value is
  // 1. Throws std::runtime_error for an unknown or unavailable feature, a value that does not
  // parse or lies outside the feature's range or entries, and for a write the device refuses
  // (with the GenTL code and the producer's text). Returns the value read back.
  std::string Set(const std::string& name, const std::string& value);

  std::string Get(const std::string& name) const;
  int64_t GetInteger(const std::string& name) const;
  void Execute(const std::string& name);

  bool Has(const std::string& name) const;
  // The entries an enumeration offers now. Throws std::runtime_error when it is no enumeration.
  std::vector<std::string> Entries(const std::string& name) const;

 private:
  FeatureInfo Inspect(const std::string& name) const;

  ArvDevice* device_ = nullptr;
  ArvGc* genicam_ = nullptr;
};

}  // namespace morlo_capture

#endif  // MORLO_TOOLS_CAPTURE_CAMERA_FEATURES_H
