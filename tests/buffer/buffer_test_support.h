// A buffer with a fixed, recognisable payload description, a product branding whose multi-part
// awareness a test can switch, and helpers that walk a buffer through its ownership states the way
// the data stream and the engine do.
#ifndef MORLO_TESTS_BUFFER_TEST_SUPPORT_H
#define MORLO_TESTS_BUFFER_TEST_SUPPORT_H

#include <atomic>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLBuffer.h"

namespace buffer_test {

class TestBranding : public DefaultBranding {
 public:
  std::string TLTypeName() const override { return "Custom"; }
  std::string ModIDPrefix() const override { return "Test"; }
  bool MultiPartAware() const override { return multi_part.load(); }
  static std::atomic<bool> multi_part;
};

// Installs TestBranding once per process; buffers take the multi-part flag at construction.
void InstallTestBranding(bool multi_part);

class TestStreamTag : public StreamTag {
 public:
  std::string GetDeviceUniqueString() const override { return "DEV42"; }
  std::string GetUniqueString() const override { return "S0"; }
  std::string GetInfoString() const override { return "test stream"; }
};

// Every hook answers a distinct value (or `hook_error` when that is set).
class TestBuffer : public GenTLBuffer {
 public:
  using GenTLBuffer::GenTLBuffer;

  GC_ERROR hook_error = GC_ERR_SUCCESS;
  bool chunk_data_present = true;
  // Chunk area for ParseChunkData; 0 lists two fixed records.
  size_t gev_chunk_area = 0;
  int adjust_calls = 0;
  GenTLBuffer* metadata_source = nullptr;

  using GenTLBuffer::ParseChunkDataGEV;
  using GenTLBuffer::ParseChunkDataU3V;

 protected:
  GC_ERROR GetTimestampNs(uint64_t& v) override { return Hook(v, 1003u); }
  GC_ERROR GetTimestampRaw(uint64_t& v) override { return Hook(v, 1004u); }
  GC_ERROR GetImgWidth(size_t& v) override { return Hook(v, 640u); }
  GC_ERROR GetImgHeight(size_t& v) override { return Hook(v, 480u); }
  GC_ERROR GetImgXOffset(size_t& v) override { return Hook(v, 12u); }
  GC_ERROR GetImgYOffset(size_t& v) override { return Hook(v, 13u); }
  GC_ERROR GetImgXPadding(size_t& v) override { return Hook(v, 14u); }
  GC_ERROR GetImgYPadding(size_t& v) override { return Hook(v, 15u); }
  GC_ERROR GetImgDeliveredHeight(size_t& v) override { return Hook(v, 22u); }
  GC_ERROR GetFrameID(uint64_t& v) override { return Hook(v, 16u); }
  GC_ERROR GetImagePresent(bool& v) override { return Hook(v, true); }
  GC_ERROR GetImageOffset(size_t& v) override { return Hook(v, 18u); }
  GC_ERROR GetPayloadType(PAYLOADTYPE_INFO_IDS& v) override {
    return Hook(v, PAYLOAD_TYPE_MULTI_PART);
  }
  GC_ERROR GetPixelFormat(uint64_t& v) override { return Hook(v, 0x02180014u); }
  GC_ERROR GetPixelFormatNamespace(PIXELFORMAT_NAMESPACE_IDS& v) override {
    return Hook(v, PIXELFORMAT_NAMESPACE_PFNC_32BIT);
  }
  GC_ERROR GetChunkPayloadSize(size_t& v) override { return Hook(v, 23u); }
  GC_ERROR GetChunkLayoutID(uint64_t& v) override { return Hook(v, 24u); }
  GC_ERROR GetFileName(std::string& v) override { return Hook(v, std::string("frame.bin")); }
  GC_ERROR GetPixelEndianness(PIXELENDIANNESS_IDS& v) override {
    return Hook(v, PIXELENDIANNESS_BIG);
  }
  GC_ERROR GetChunkDataPresent(bool& v) override { return Hook(v, chunk_data_present); }

  GC_ERROR DoGetNumBufferParts(uint32_t& v) override { return Hook(v, 3u); }
  GC_ERROR GetPartBase(uint32_t part, void*& v) override {
    return Hook(v, static_cast<void*>(static_cast<char*>(GetBasePtr()) + part));
  }
  GC_ERROR GetPartDataSize(uint32_t part, size_t& v) override { return Hook(v, 101u + part); }
  GC_ERROR GetPartDataType(uint32_t, PARTDATATYPE_IDS& v) override {
    return Hook(v, PART_DATATYPE_3D_IMAGE);
  }
  GC_ERROR GetPartDataFormat(uint32_t, uint64_t& v) override { return Hook(v, 103u); }
  GC_ERROR GetPartDataFormatNamespace(uint32_t, uint64_t& v) override { return Hook(v, 104u); }
  GC_ERROR GetPartWidth(uint32_t, size_t& v) override { return Hook(v, 105u); }
  GC_ERROR GetPartHeight(uint32_t, size_t& v) override { return Hook(v, 106u); }
  GC_ERROR GetPartXOffset(uint32_t, size_t& v) override { return Hook(v, 107u); }
  GC_ERROR GetPartYOffset(uint32_t, size_t& v) override { return Hook(v, 108u); }
  GC_ERROR GetPartXPadding(uint32_t, size_t& v) override { return Hook(v, 109u); }
  GC_ERROR GetPartSourceID(uint32_t, uint64_t& v) override { return Hook(v, 110u); }
  GC_ERROR GetPartRegionID(uint32_t, uint64_t& v) override { return Hook(v, 3300u); }
  GC_ERROR GetPartDataPurposeID(uint32_t, uint64_t& v) override { return Hook(v, 3301u); }
  GC_ERROR GetPartDeliveredHeight(uint32_t, size_t& v) override { return Hook(v, 111u); }

  void CopyAuxBufferMetadata(GenTLBuffer* aux) override { metadata_source = aux; }
  void AdjustResizedAuxBuffer() override { ++adjust_calls; }
  GC_ERROR ParseChunkData(std::vector<SINGLE_CHUNK_DATA>& chunks) const override {
    if (hook_error != GC_ERR_SUCCESS) return hook_error;
    if (gev_chunk_area != 0) return ParseChunkDataGEV(gev_chunk_area, chunks);
    chunks.push_back({7, 0, 4});
    chunks.push_back({8, 12, 8});
    return GC_ERR_SUCCESS;
  }

 private:
  template <class V, class W>
  GC_ERROR Hook(V& out, W value) {
    if (hook_error != GC_ERR_SUCCESS) return hook_error;
    out = static_cast<V>(value);
    return GC_ERR_SUCCESS;
  }
};

// A post-constructed buffer; consumer memory when `memory` is given, else producer memory.
SharedPointer<TestBuffer> MakeBuffer(size_t size, void* memory = nullptr, void* user_ptr = nullptr);
SharedPointer<TestBuffer> MakeAuxBuffer(size_t size);

// The state changes of the stream and the engine.
void Queue(GenTLBuffer& buffer);               // consumer queues it (input pool)
void Schedule(GenTLBuffer& buffer);            // handed to the engine
void Fill(GenTLBuffer& buffer, size_t bytes);  // the engine stores a complete block
void Complete(GenTLBuffer& buffer);            // taken from the engine (output queue)
void Receive(GenTLBuffer& buffer);             // delivered to the consumer

// A size the consumer reads with DSGetBufferInfo (BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_DATA_SIZE);
// a refused query fails the calling test and answers SIZE_MAX.
size_t SizeInfo(GenTLBuffer& buffer, BUFFER_INFO_CMD cmd);

void ClearLastError();
std::string LastError();
std::string Err(GC_ERROR code, const std::string& text);

}  // namespace buffer_test

#endif  // MORLO_TESTS_BUFFER_TEST_SUPPORT_H
