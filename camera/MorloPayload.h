// The point-cloud payload of a Morlo camera stream: one captured point cloud written into one
// buffer as a three-part GenTL multi-part payload.
//
// With N = width × height points, row by row (point (i, j) has index i × width + j in every part),
// little-endian:
//   part 0  coordinates   offset 0       12 × N  x, y, z as 32-bit floats (Coord3D_ABC32f); a point
//                                                with any coordinate not a number is (0, 0, 0)
//   part 1  SNR           offset 12 × N   4 × N  one 32-bit float (Confidence32f)
//   part 2  colour        offset 16 × N   4 × N  bytes blue, green, red, alpha (BGRa8)
// The signal-to-noise value and the colour of a point are kept when its coordinates are zeroed.
// Bytes after 20 × N are not written.
#ifndef MORLO_GENTL_MORLO_PAYLOAD_H
#define MORLO_GENTL_MORLO_PAYLOAD_H

#include <Morlo/PointCloud.h>
#include <stddef.h>
#include <stdint.h>

#include "GenTLCInterface.h"

namespace MorloGenTL {

struct PayloadPart {
  size_t bytes_per_point;
  size_t offset_per_point;  // the part starts at this many bytes times N
  PARTDATATYPE_IDS data_type;
  uint64_t data_format;  // PFNC, 32-bit namespace
};

constexpr uint32_t kPayloadPartCount = 3;
constexpr size_t kPayloadBytesPerPoint = 20;
constexpr uint64_t kPfncCoord3D_ABC32f = 0x026000C0;
constexpr uint64_t kPfncConfidence32f = 0x012000C8;
constexpr uint64_t kPfncBGRa8 = 0x02200017;

constexpr PayloadPart kPayloadParts[kPayloadPartCount] = {
    {12, 0, PART_DATATYPE_3D_IMAGE, kPfncCoord3D_ABC32f},
    {4, 12, PART_DATATYPE_CONFIDENCE_MAP, kPfncConfidence32f},
    {4, 16, PART_DATATYPE_2D_IMAGE, kPfncBGRa8},
};

// Bytes the payload of a width × height cloud needs.
inline size_t PayloadBytes(size_t width, size_t height) {
  return width * height * kPayloadBytesPerPoint;
}

// Writes the payload of `cloud` to `base`, which holds at least PayloadBytes of the cloud.
// Returns the number of bytes written. `base` may have any alignment; at an address aligned for
// floats the writer works inside the buffer and allocates nothing.
size_t WritePointCloudPayload(const Morlo::PointCloud& cloud, unsigned char* base);

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_PAYLOAD_H
