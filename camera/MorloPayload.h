// The point-cloud payload of a Morlo camera stream: one captured point cloud written into one
// buffer as a GenTL multi-part payload, one part per enabled component.
//
// The components, in payload order, with N = width × height points, row by row (point (i, j) has
// index i × width + j in every part), little-endian:
//   Range       12 × N  x, y, z as 32-bit floats (Coord3D_ABC32f); a point with any coordinate not
//                       a number is (0, 0, 0)
//   Confidence   4 × N  the signal-to-noise ratio as a 32-bit float (Confidence32f)
//   Intensity    4 × N  the colour as bytes blue, green, red, alpha (BGRa8)
// Each enabled component is one part; the parts follow each other without gaps. With all three
// enabled (the default) they start at 0, 12 × N and 16 × N. The signal-to-noise value and the
// colour of a point are kept when its coordinates are zeroed. Bytes after the last part are not
// written.
#ifndef MORLO_GENTL_MORLO_PAYLOAD_H
#define MORLO_GENTL_MORLO_PAYLOAD_H

#include <Morlo/PointCloud.h>
#include <stddef.h>
#include <stdint.h>

#include "GenTLCInterface.h"

namespace MorloGenTL {

// The components a Morlo camera delivers, in payload order (the ComponentSelector values).
enum Component : uint32_t { kRange = 0, kConfidence = 1, kIntensity = 2 };
constexpr uint32_t kComponentCount = 3;

// A set of components: bit c stands for component c.
using ComponentMask = uint32_t;
constexpr ComponentMask kAllComponents = 0x7;
constexpr ComponentMask MaskOf(Component component) {
  return ComponentMask{1} << component;
}

constexpr uint64_t kPfncCoord3D_ABC32f = 0x026000C0;
constexpr uint64_t kPfncConfidence32f = 0x012000C8;
constexpr uint64_t kPfncBGRa8 = 0x02200017;

struct ComponentInfo {
  const char* name;  // the ComponentSelector entry
  size_t bytes_per_point;
  PARTDATATYPE_IDS data_type;
  uint64_t data_format;     // PFNC, 32-bit namespace
  const char* format_name;  // the PFNC name, the PixelFormat entry
  uint64_t id_value;        // ComponentIDValue, and the data purpose of the component's part
};

constexpr ComponentInfo kComponents[kComponentCount] = {
    {"Range", 12, PART_DATATYPE_3D_IMAGE, kPfncCoord3D_ABC32f, "Coord3D_ABC32f", 1},
    {"Confidence", 4, PART_DATATYPE_CONFIDENCE_MAP, kPfncConfidence32f, "Confidence32f", 2},
    {"Intensity", 4, PART_DATATYPE_2D_IMAGE, kPfncBGRa8, "BGRa8", 3},
};

// Where the parts of a payload with a given set of components lie.
struct PayloadLayout {
  uint32_t part_count = 0;
  Component components[kComponentCount] = {};     // the component of each part
  size_t offset_per_point[kComponentCount] = {};  // a part starts at this many bytes times N
  size_t bytes_per_point = 0;                     // of all parts together
};

constexpr PayloadLayout LayoutOf(ComponentMask mask) {
  PayloadLayout layout;
  for (uint32_t c = 0; c < kComponentCount; ++c) {
    if ((mask & MaskOf(static_cast<Component>(c))) == 0) continue;
    layout.components[layout.part_count] = static_cast<Component>(c);
    layout.offset_per_point[layout.part_count] = layout.bytes_per_point;
    layout.bytes_per_point += kComponents[c].bytes_per_point;
    ++layout.part_count;
  }
  return layout;
}

// Bytes per point and part count of the full payload, the default.
constexpr size_t kPayloadBytesPerPoint = LayoutOf(kAllComponents).bytes_per_point;
constexpr uint32_t kPayloadPartCount = LayoutOf(kAllComponents).part_count;
static_assert(kPayloadBytesPerPoint == 20 && kPayloadPartCount == 3);

// Bytes the payload of a width × height cloud needs.
inline size_t PayloadBytes(size_t width, size_t height, ComponentMask mask = kAllComponents) {
  return width * height * LayoutOf(mask).bytes_per_point;
}

// Writes the payload of `cloud` with the components of `mask` to `base`, which holds at least
// PayloadBytes of the cloud and mask. Returns the number of bytes written. `base` may have any
// alignment; at an address aligned for floats the writer works inside the buffer and allocates
// nothing.
size_t WritePointCloudPayload(const Morlo::PointCloud& cloud, unsigned char* base,
                              ComponentMask mask = kAllComponents);

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_PAYLOAD_H
