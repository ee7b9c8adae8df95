// The Buffer module of a Morlo camera stream: describes the three-part point-cloud payload (see
// MorloPayload.h) of the last block written into it.
#ifndef MORLO_GENTL_MORLO_BUFFER_H
#define MORLO_GENTL_MORLO_BUFFER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "GenTLBuffer.h"

namespace MorloGenTL {

// The image description of the last block written into a buffer.
struct BufferLayoutInfo {
  // The stream's number of the frame (from 1, counting every frame the engine began).
  uint64_t frame_id = 0;
  // When the capture of the frame ended, in nanoseconds of the wall clock (since 1970, UTC).
  uint64_t timestamp_ns = 0;
  // The components written, one part each; none for a frame whose capture failed.
  uint32_t components = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t payload_size = 0;
  bool chunk_data_present = false;
  bool multi_part = false;
};

class MorloBuffer : public GenTLBuffer {
 public:
  MorloBuffer(void* base, size_t size, void* user_ptr, bool auxiliary,
              const SharedPointer<StreamTag>& stream_tag);

  // The ticks of BUFFER_INFO_TIMESTAMP per second: nanoseconds.
  static constexpr uint64_t kTimestampFrequency = 1000000000;

  // Records the description of a frame just written: its number, the end of its capture and its
  // geometry.
  void storeAcquiredImageInfo(uint64_t frame_id, uint64_t timestamp_ns, uint64_t width,
                              uint64_t height, uint32_t components, uint64_t payload_size);
  // Records a frame whose capture failed: its number and time, and no parts.
  void storeFailedFrameInfo(uint64_t frame_id, uint64_t timestamp_ns);

 protected:
  // Every hook runs in the camera layer's guard (channel "MorloBuffer"): a refusal returns its
  // code and logs its text; no text is recorded for the calling thread.
  GC_ERROR GetTimestampNs(uint64_t& value) override;
  GC_ERROR GetTimestampRaw(uint64_t& value) override;
  GC_ERROR GetImgWidth(size_t& value) override;
  GC_ERROR GetImgHeight(size_t& value) override;
  GC_ERROR GetImgXOffset(size_t& value) override;
  GC_ERROR GetImgYOffset(size_t& value) override;
  GC_ERROR GetImgXPadding(size_t& value) override;
  GC_ERROR GetImgYPadding(size_t& value) override;
  GC_ERROR GetImgDeliveredHeight(size_t& value) override;
  GC_ERROR GetFrameID(uint64_t& value) override;
  GC_ERROR GetImagePresent(bool& value) override;
  GC_ERROR GetImageOffset(size_t& value) override;
  GC_ERROR GetPayloadType(PAYLOADTYPE_INFO_IDS& value) override;
  GC_ERROR GetPixelFormat(uint64_t& value) override;
  GC_ERROR GetPixelFormatNamespace(PIXELFORMAT_NAMESPACE_IDS& value) override;
  GC_ERROR GetChunkPayloadSize(size_t& value) override;
  GC_ERROR GetChunkLayoutID(uint64_t& value) override;
  GC_ERROR GetFileName(std::string& value) override;
  GC_ERROR GetPixelEndianness(PIXELENDIANNESS_IDS& value) override;
  GC_ERROR GetChunkDataPresent(bool& value) override;

  GC_ERROR DoGetNumBufferParts(uint32_t& value) override;
  GC_ERROR GetPartBase(uint32_t part, void*& value) override;
  GC_ERROR GetPartDataSize(uint32_t part, size_t& value) override;
  GC_ERROR GetPartDataType(uint32_t part, PARTDATATYPE_IDS& value) override;
  GC_ERROR GetPartDataFormat(uint32_t part, uint64_t& value) override;
  GC_ERROR GetPartDataFormatNamespace(uint32_t part, uint64_t& value) override;
  GC_ERROR GetPartWidth(uint32_t part, size_t& value) override;
  GC_ERROR GetPartHeight(uint32_t part, size_t& value) override;
  GC_ERROR GetPartXOffset(uint32_t part, size_t& value) override;
  GC_ERROR GetPartYOffset(uint32_t part, size_t& value) override;
  GC_ERROR GetPartXPadding(uint32_t part, size_t& value) override;
  GC_ERROR GetPartSourceID(uint32_t part, uint64_t& value) override;
  GC_ERROR GetPartRegionID(uint32_t part, uint64_t& value) override;
  GC_ERROR GetPartDataPurposeID(uint32_t part, uint64_t& value) override;
  GC_ERROR GetPartDeliveredHeight(uint32_t part, size_t& value) override;

  void CopyAuxBufferMetadata(GenTLBuffer* aux) override;
  void AdjustResizedAuxBuffer() override;
  GC_ERROR ParseChunkData(std::vector<SINGLE_CHUNK_DATA>& chunks) const override;

 private:
  // Throws GC_ERR_INVALID_INDEX for a part past the last; `short_text` selects the text without
  // the index details.
  void CheckPart(uint32_t part, bool short_text) const;
  size_t PointCount() const;
  // The component of part `part`, which CheckPart accepted.
  uint32_t ComponentOf(uint32_t part) const;

  BufferLayoutInfo layout_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_BUFFER_H
