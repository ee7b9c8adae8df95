// The Buffer module: one object per memory block that a consumer announces to a data stream, and
// the stream's own auxiliary buffers. It owns or refers to the memory, records who owns the buffer
// at every moment, keeps the result of the last fill and answers the consumer's buffer queries.
// Everything that depends on the payload layout is left to the camera layer's hooks.
//
// Ownership flags:
//   is_queued    the producer holds the buffer for the consumer: in the stream's input pool, in the
//                acquisition engine or waiting in the output queue (the new-buffer event). It ends
//                when the consumer receives the buffer through EventGetData or the output queue is
//                flushed. An auxiliary buffer is never queued.
//   is_scheduled the acquisition engine holds the buffer for filling.
//   new_data     a fill was stored; it stays until the buffer is queued again.
// Data queries succeed only while the consumer owns a filled buffer (new data, not queued).
//
// Locking: the queries and most state operations take the buffer's instance lock. The data stream
// takes its own lock first; the acquisition engine stores results while it owns the buffer
// exclusively. Lock order: stream, then buffer, then the engine. The output queue (the stream's
// new-buffer event) marks buffers and copies auxiliary blocks while it holds its own mutex, so
// its mutex comes before any buffer's lock: never add to, flush or read the output queue while
// holding a buffer's lock.
#ifndef MORLO_GENTL_BUFFER_H
#define MORLO_GENTL_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLModule.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

// The description of a data stream, as the device creates it for the stream and its buffers.
class StreamTag {
 public:
  virtual ~StreamTag() = default;
  virtual std::string GetDeviceUniqueString() const = 0;
  virtual std::string GetUniqueString() const = 0;
  virtual std::string GetInfoString() const = 0;
};

// The result of one fill of a buffer.
struct BufferTransferResults_ {
  size_t filled_data_bytes = 0;
  size_t real_data_length = 0;
  bool is_complete = false;
  bool data_larger_than_buffer = false;
  void Reset() { *this = BufferTransferResults_(); }
};

// What a buffer is: its memory and the consumer's pointer.
struct FixedBufferInfo_ {
  void* ptr_ = nullptr;
  size_t size_ = 0;
  void* user_ptr_ = nullptr;
  // Holds the memory when the producer allocated it; empty for consumer memory.
  std::vector<unsigned char> own_memory;
  bool auxiliary = false;
};

// What the last fill left in a buffer.
struct StreamingBufferInfo_ {
  std::atomic<bool> new_data{false};
  BufferTransferResults_ results;
};

// The part's region ID and data purpose ID under the numbers they had before GenTL 1.6 gave them
// 12 and 13; both numbers answer the same.
constexpr BUFFER_PART_INFO_CMD BUFFER_PART_INFO_REGION_ID_BEFORE_1_6 = 3300;
constexpr BUFFER_PART_INFO_CMD BUFFER_PART_INFO_DATA_PURPOSE_ID_BEFORE_1_6 = 3301;

class GenTLBuffer : public GenTLModule {
 public:
  // `base` null: the producer allocates `size` zero bytes (a failure throws before anything is
  // built). `size` is not 0; an auxiliary buffer has neither base address nor user pointer.
  // `stream_tag` may be null; the buffer ID text is then empty.
  GenTLBuffer(void* base, size_t size, void* user_ptr, bool auxiliary,
              const SharedPointer<StreamTag>& stream_tag);
  // The buffer must not be open.
  ~GenTLBuffer() override;

  // The base address in hexadecimal.
  std::string GetID() const override;
  // The buffer ID text ("<stream ID>_BUF<serial>").
  std::string GetSimpleID() const override { return buffer_id_; }
  bool PortImplemented() const override { return false; }
  std::string GetModuleName() const override { return "TLBuffer"; }
  std::string GetPortName() const override;

  // The buffer object behind a handle that names a buffer, and the handle of a buffer. Auxiliary
  // buffers have no consumer handle but are named the same way in the stream's output queue.
  static GenTLBuffer* FromHandle(BUFFER_HANDLE handle);
  static BUFFER_HANDLE ToHandle(GenTLBuffer* buffer) { return PointerToHandle(buffer); }

  // Plain accessors, without locking.
  void* GetBasePtr() const { return fixed_.ptr_; }
  size_t GetSize() const { return fixed_.size_; }
  void* GetUserPtr() const { return fixed_.user_ptr_; }
  size_t GetRealDataLength() const { return streaming_.results.real_data_length; }
  bool HasOwnAllocatedMemory() const { return !fixed_.own_memory.empty(); }
  bool IsAuxiliary() const { return fixed_.auxiliary; }
  bool ContainsQueryableData() const { return !is_queued_.load() && streaming_.new_data.load(); }

  // State operations of the data stream and the engine.
  // Requires a change. Becoming queued clears the last results. The buffer is not scheduled.
  void SetQueuedStatus(bool new_status);
  bool IsQueued();
  bool HasNewData();
  bool IsScheduled();
  void SetScheduledStatus(bool new_status);
  // Called by the engine while it holds the buffer (scheduled, and queued or auxiliary) with a
  // non-zero fill, or with an empty incomplete one for a block that failed: stores the results and
  // marks new data. Takes no lock.
  void StoreTransferResults(const BufferTransferResults_& results);
  // Queued or auxiliary: clears new data and the results. Takes no lock.
  void ClearTransferResults();
  // Auxiliary buffers only: grows to at least `size` bytes (never shrinks). False, with the buffer
  // unchanged, when memory runs out.
  bool ResizeAuxBuffer(size_t size);
  // Copies the new block of auxiliary buffer `aux` into this (consumer) buffer, with its
  // description and results; a block larger than this buffer is cut and flagged incomplete.
  void CopyFromAuxBuffer(GenTLBuffer* aux);

  // Consumer queries (DSGetBufferInfo, DSGetBufferChunkData, DSGetNumBufferParts,
  // DSGetBufferPartInfo), for announced, open, non-auxiliary buffers.
  GC_ERROR GetBufferInfo(BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  GC_ERROR GetBufferChunkData(SINGLE_CHUNK_DATA* chunks, size_t* count);
  GC_ERROR GetNumBufferParts(uint32_t* count);
  GC_ERROR GetBufferPartInfo(uint32_t part, BUFFER_PART_INFO_CMD cmd, INFO_DATATYPE* type,
                             void* buffer, size_t* size);

 protected:
  // Opening the handle resets the error event's counters.
  GC_ERROR DoOpen() override;

  // Payload description, supplied by the camera layer. A failing hook returns its code, which the
  // query passes on unchanged.
  virtual GC_ERROR GetTimestampNs(uint64_t& value) = 0;
  virtual GC_ERROR GetTimestampRaw(uint64_t& value) = 0;
  virtual GC_ERROR GetImgWidth(size_t& value) = 0;
  virtual GC_ERROR GetImgHeight(size_t& value) = 0;
  virtual GC_ERROR GetImgXOffset(size_t& value) = 0;
  virtual GC_ERROR GetImgYOffset(size_t& value) = 0;
  virtual GC_ERROR GetImgXPadding(size_t& value) = 0;
  virtual GC_ERROR GetImgYPadding(size_t& value) = 0;
  virtual GC_ERROR GetImgDeliveredHeight(size_t& value) = 0;
  virtual GC_ERROR GetFrameID(uint64_t& value) = 0;
  virtual GC_ERROR GetImagePresent(bool& value) = 0;
  virtual GC_ERROR GetImageOffset(size_t& value) = 0;
  virtual GC_ERROR GetPayloadType(PAYLOADTYPE_INFO_IDS& value) = 0;
  virtual GC_ERROR GetPixelFormat(uint64_t& value) = 0;
  virtual GC_ERROR GetPixelFormatNamespace(PIXELFORMAT_NAMESPACE_IDS& value) = 0;
  virtual GC_ERROR GetChunkPayloadSize(size_t& value) = 0;
  virtual GC_ERROR GetChunkLayoutID(uint64_t& value) = 0;
  virtual GC_ERROR GetFileName(std::string& value) = 0;
  virtual GC_ERROR GetPixelEndianness(PIXELENDIANNESS_IDS& value) = 0;
  virtual GC_ERROR GetChunkDataPresent(bool& value) = 0;

  // Multi-part description. A producer that is multi-part aware overrides all fifteen; one that is
  // not never reaches them.
  virtual GC_ERROR DoGetNumBufferParts(uint32_t& value);
  virtual GC_ERROR GetPartBase(uint32_t part, void*& value);
  virtual GC_ERROR GetPartDataSize(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartDataType(uint32_t part, PARTDATATYPE_IDS& value);
  virtual GC_ERROR GetPartDataFormat(uint32_t part, uint64_t& value);
  virtual GC_ERROR GetPartDataFormatNamespace(uint32_t part, uint64_t& value);
  virtual GC_ERROR GetPartWidth(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartHeight(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartXOffset(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartYOffset(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartXPadding(uint32_t part, size_t& value);
  virtual GC_ERROR GetPartSourceID(uint32_t part, uint64_t& value);
  virtual GC_ERROR GetPartRegionID(uint32_t part, uint64_t& value);
  virtual GC_ERROR GetPartDataPurposeID(uint32_t part, uint64_t& value);
  virtual GC_ERROR GetPartDeliveredHeight(uint32_t part, size_t& value);

  // Copies the payload description of auxiliary buffer `aux` into this buffer.
  virtual void CopyAuxBufferMetadata(GenTLBuffer* aux) = 0;
  // Reacts to a grown auxiliary buffer (new base address and size).
  virtual void AdjustResizedAuxBuffer() = 0;
  // Lists the chunks of the buffer.
  virtual GC_ERROR ParseChunkData(std::vector<SINGLE_CHUNK_DATA>& chunks) const = 0;

  // Chunk layouts where every chunk ends with an 8-byte trailer (chunk ID, chunk length), walked
  // from the end of the first `chunk_area_size` bytes towards the start: big-endian trailers
  // (GigE Vision) and little-endian trailers (USB3 Vision). Records are appended last chunk first.
  GC_ERROR ParseChunkDataGEV(size_t chunk_area_size, std::vector<SINGLE_CHUNK_DATA>& chunks) const;
  GC_ERROR ParseChunkDataU3V(size_t chunk_area_size, std::vector<SINGLE_CHUNK_DATA>& chunks) const;

 private:
  // Memory, ID and error event are made before the module is built, so that running out of memory
  // leaves nothing half-constructed behind.
  struct Prepared {
    std::vector<unsigned char> memory;
    std::string buffer_id;
    SharedPointer<GenTLErrorEvent> err_evt;
  };
  static Prepared Prepare(void* base, size_t size, void* user_ptr, bool auxiliary,
                          const SharedPointer<StreamTag>& stream_tag);
  GenTLBuffer(Prepared&& prepared, void* base, size_t size, void* user_ptr, bool auxiliary);

  GC_ERROR ReportDataInfo(BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  GC_ERROR ParseChunkTrailers(size_t chunk_area_size, bool big_endian, const char* layout_error,
                              std::vector<SINGLE_CHUNK_DATA>& chunks) const;
  [[noreturn]] static void HandleUnexpectedMultiPartQuery();

  std::string buffer_id_;
  SharedPointer<GenTLErrorEvent> err_evt_;
  FixedBufferInfo_ fixed_;
  StreamingBufferInfo_ streaming_;
  bool multi_part_aware_ = false;
  std::atomic<bool> is_queued_{false};
  std::atomic<bool> is_scheduled_{false};
};

#endif  // MORLO_GENTL_BUFFER_H
