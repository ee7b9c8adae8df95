// Identifier builders for every module, port and event, and the producer's own file path.
#ifndef MORLO_MISC_UTILS_H
#define MORLO_MISC_UTILS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLCInterface.h"

// Register maps are served little-endian.
inline bool IsLittleEndian() { return true; }

// Absolute path of the producer file; the loader's name if it cannot be canonicalised; empty if the
// loader does not know this library.
std::string GetCtiPath();
std::string FilenameFromPath(const std::string& path);

std::string BuildSystemID(bool use_cti_path);
std::string BuildInterfaceID(const std::string& unique);
std::string BuildDeviceID(const std::string& unique, const std::string& vendor, const std::string& manufacturer_info);
std::string BuildRemoteID(const std::string& unique);
std::string BuildStreamID(const std::string& device_unique, const std::string& stream_unique);
std::string BuildBufferID(const std::string& device_unique, const std::string& stream_unique, uint64_t serial);
std::string BuildEventID(EVENT_TYPE event_type);
std::string BuildRemoteURLBaseName(const std::vector<unsigned char>& sha1);

// Process-wide buffer serial: the first buffer ever created gets 1.
uint64_t NextBufferSerial();

namespace morlo_detail {
// The path logic of GetCtiPath with the loader's and realpath's answers given: `loader_name` null
// means the loader does not know the address; `resolved` null means realpath failed.
std::string ChooseCtiPath(const char* loader_name, const char* resolved);
}  // namespace morlo_detail

#endif  // MORLO_MISC_UTILS_H
