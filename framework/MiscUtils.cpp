/*
 * Builds identifier strings for system, interface, device, remote, stream, buffer and event
 * modules from the branding's prefix plus a fixed tag. The branding may override device and stream
 * IDs by returning a non-empty string. The system ID can instead be the canonical path of the
 * shared object holding this code, found through dladdr and realpath. Buffer IDs extend the stream
 * ID with a serial, and NextBufferSerial supplies serials from a process-wide counter.
 */
#include "MiscUtils.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>

#include "GenTLBranding.h"
#include "MorloAssert.h"

namespace {
std::string Prefix() { return GetBranding()->ModIDPrefix(); }
std::atomic<uint64_t> buffer_serial{0};
}  // namespace

namespace morlo_detail {
// Prefers the resolved path and falls back to the loader's name. With no name the result is empty,
// which BuildSystemID turns into the prefix-based ID.
std::string ChooseCtiPath(const char* loader_name, const char* resolved) {
  if (loader_name == nullptr) return {};
  return resolved != nullptr ? std::string(resolved) : std::string(loader_name);
}
}  // namespace morlo_detail

std::string GetCtiPath() {
  Dl_info info{};
  // Looking up this function's own address names the object that contains this code rather than
  // the main executable.
  if (dladdr(reinterpret_cast<void*>(&GetCtiPath), &info) == 0 || info.dli_fname == nullptr) {
    return morlo_detail::ChooseCtiPath(nullptr, nullptr);
  }
  char resolved[4096];
  // If realpath fails it returns null and the loader's name is used unchanged.
  const char* canonical = realpath(info.dli_fname, resolved);
  return morlo_detail::ChooseCtiPath(info.dli_fname, canonical);
}

std::string FilenameFromPath(const std::string& path) {
  // Either separator counts, so "a\\b/c.cti" gives "c.cti"; a path with neither is returned whole.
  const size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string BuildSystemID(bool use_cti_path) {
  if (use_cti_path) {
    std::string path = GetCtiPath();
    if (!path.empty()) return path;
  }
  return Prefix() + "_SYSTEM";
}

std::string BuildInterfaceID(const std::string& unique) {
  MORLO_ASSERT_MSG(!unique.empty(), "!unique_str.empty ()");
  return Prefix() + "_ITF_" + unique;
}

std::string BuildDeviceID(const std::string& unique, const std::string& vendor, const std::string& manufacturer_info) {
  std::string custom = GetBranding()->DevID(unique, vendor, manufacturer_info);
  if (!custom.empty()) return custom;
  return Prefix() + "_DEV_" + unique;
}

std::string BuildRemoteID(const std::string& unique) { return Prefix() + "_RMT_" + unique; }

std::string BuildStreamID(const std::string& device_unique, const std::string& stream_unique) {
  MORLO_ASSERT_MSG(!device_unique.empty(), "!dev_unique_str.empty ()");
  std::string custom = GetBranding()->StmID(device_unique, stream_unique);
  if (!custom.empty()) return custom;
  // E.g. stream "0" and device "cam1" give prefix + "_STM0_cam1", with no underscore between STM
  // and the stream part.
  return Prefix() + "_STM" + stream_unique + "_" + device_unique;
}

std::string BuildBufferID(const std::string& device_unique, const std::string& stream_unique, uint64_t serial) {
  return BuildStreamID(device_unique, stream_unique) + "_BUF" + std::to_string(serial);
}

std::string BuildEventID(EVENT_TYPE event_type) {
  const char* suffix = nullptr;
  switch (event_type) {
    case EVENT_ERROR:
      suffix = "err";
      break;
    case EVENT_NEW_BUFFER:
      suffix = "newbuf";
      break;
    case EVENT_FEATURE_INVALIDATE:
      suffix = "ftrinv";
      break;
    case EVENT_FEATURE_CHANGE:
      suffix = "ftrchn";
      break;
    case EVENT_REMOTE_DEVICE:
      suffix = "rmtdev";
      break;
    case EVENT_MODULE:
      suffix = "mod";
      break;
    default:
      MORLO_ASSERT_MSG(false, "Unexpected event type");
  }
  // E.g. EVENT_NEW_BUFFER gives prefix + "_EVTnewbuf".
  return Prefix() + "_EVT" + suffix;
}

std::string BuildRemoteURLBaseName(const std::vector<unsigned char>& sha1) {
  MORLO_ASSERT_MSG(sha1.size() == 20, "sha1.size () == 20");
  unsigned sum = 0;
  for (unsigned char b : sha1) sum += b;
  // The sum of 20 bytes is at most 5100, so it cannot wrap, and it is zero only when every byte is
  // zero.
  MORLO_ASSERT_MSG(sum != 0, "sha1 byte sum != 0");
  std::string name = GetBranding()->XMLNamePrefixRemoteDevice();
  char digits[4];
  for (unsigned char b : sha1) {
    // "%x" has no zero padding: byte 0x0a adds "a", not "0a", so the name gains 20 to 40 hex
    // digits. Four chars hold two digits plus NUL.
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(b));
    name += digits;
  }
  return name;
}

// Pre-increment on the atomic gives each caller a distinct value, starting at 1.
uint64_t NextBufferSerial() { return ++buffer_serial; }
