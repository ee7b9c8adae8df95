/*
 * Models one acquisition buffer, either over consumer memory or over memory it owns; auxiliary
 * buffers always own theirs. Prepare does every step that can throw before the members are set,
 * and the constructor only moves the result in. The stream moves the buffer through its states:
 * queued, then scheduled, then StoreTransferResults or CopyFromAuxBuffer set new_data, and queuing
 * again clears it. The flag changes are taken under the buffer's handle lock. Info, chunk and part
 * queries answer either from the stored transfer results or from per-field hooks, and they refuse
 * data questions while ContainsQueryableData is false.
 */
#include "GenTLBuffer.h"

#include <string.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <new>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "InfoCommandHandling.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {
// Answer for a data-describing query made while the buffer holds no fill or is still with the
// acquisition engine.
constexpr const char* kNoDataText =
    "GetBufferInfo: attempt to query data-related info about a buffer which contains no data or is "
    "currently owned by the acquisition engine";
constexpr const char* kQueuedNewDataText =
    "GetBufferInfo: attempt to query new data status for buffer which is currently owned by the "
    "acquisition engine";

// The commands whose answer describes the data of the last fill.
bool IsDataCommand(BUFFER_INFO_CMD cmd) {
  switch (cmd) {
    // These describe the buffer itself rather than a fill and are answered in any state, so they
    // are excluded before the range test. A command outside the range is not a data command and
    // falls through to the unknown-command error.
    case BUFFER_INFO_BASE:
    case BUFFER_INFO_SIZE:
    case BUFFER_INFO_USER_PTR:
    case BUFFER_INFO_NEW_DATA:
    case BUFFER_INFO_IS_QUEUED:
    case BUFFER_INFO_IS_ACQUIRING:
    case BUFFER_INFO_TLTYPE:
      return false;
    default:
      return cmd >= BUFFER_INFO_TIMESTAMP && cmd <= BUFFER_INFO_CONTAINS_CHUNKDATA;
  }
}

// Assembles four bytes in the given byte order. For example, bytes 01 02 03 04 give 0x01020304 as
// big endian and 0x04030201 as little endian.
uint32_t ReadUint32(const unsigned char* bytes, bool big_endian) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned shift =
        big_endian ? 8u * static_cast<unsigned>(3 - i) : 8u * static_cast<unsigned>(i);
    value |= static_cast<uint32_t>(bytes[i]) << shift;
  }
  return value;
}

// Reports a value produced by a hook, or passes the hook's failure on.
template <class V, class Report>
GC_ERROR ReportHook(GC_ERROR hook_status, const V& value, Report report) {
  // On a failing hook, the hook's status is passed on and nothing is written to the consumer's
  // output.
  if (hook_status != GC_ERR_SUCCESS) return RetRethrow(hook_status);
  return report(value);
}
}  // namespace

// Builds the ID only when a stream tag is given; otherwise the ID stays empty. Memory is allocated
// only when no base is supplied, and only non-auxiliary buffers get an error event. Auxiliary
// buffers always own their memory and carry no user pointer.
GenTLBuffer::Prepared GenTLBuffer::Prepare(void* base, size_t size, void* user_ptr, bool auxiliary,
                                           const SharedPointer<StreamTag>& stream_tag) {
  MORLO_ASSERT_MSG(size != 0, "size_ != 0");
  MORLO_ASSERT_MSG(!auxiliary || (base == nullptr && user_ptr == nullptr),
                   "!auxiliary || (ptr == NULL && user_ptr == NULL)");
  Prepared prepared;
  if (stream_tag) {
    prepared.buffer_id = BuildBufferID(stream_tag->GetDeviceUniqueString(),
                                       stream_tag->GetUniqueString(), NextBufferSerial());
  }
  // Allocating `size` bytes may throw bad_alloc out of the constructor. DoAnnounceBufferToOpen and
  // ConfigureAuxBuffers catch it.
  if (base == nullptr) prepared.memory.resize(size);
  if (!auxiliary) {
    prepared.err_evt = MakeSharedPointer<GenTLErrorEvent>();
    prepared.err_evt->PostConstruct();
  }
  return prepared;
}

GenTLBuffer::GenTLBuffer(void* base, size_t size, void* user_ptr, bool auxiliary,
                         const SharedPointer<StreamTag>& stream_tag)
    : GenTLBuffer(Prepare(base, size, user_ptr, auxiliary, stream_tag), base, size, user_ptr,
                  auxiliary) {}

GenTLBuffer::GenTLBuffer(Prepared&& prepared, void* base, size_t size, void* user_ptr,
                         bool auxiliary)
    : buffer_id_(std::move(prepared.buffer_id)), err_evt_(prepared.err_evt) {
  // The vector is moved in before `ptr_` is taken from it, so `ptr_` points at the memory the
  // buffer now owns. For consumer memory `own_memory` stays empty.
  fixed_.own_memory = std::move(prepared.memory);
  fixed_.ptr_ = base != nullptr ? base : fixed_.own_memory.data();
  fixed_.size_ = size;
  fixed_.user_ptr_ = user_ptr;
  fixed_.auxiliary = auxiliary;
  // Multi-part support is fixed once at construction. GetNumBufferParts and GetBufferPartInfo
  // refuse without it.
  multi_part_aware_ = GetBranding()->MultiPartAware();
  if (err_evt_) AddSupportedEvent(err_evt_);
}

GenTLBuffer::~GenTLBuffer() {
  MORLO_ASSERT_MSG(!IsOpen(), "!IsOpen ()");
  // A non-auxiliary buffer must have been given its error event by Prepare.
  MORLO_ASSERT_MSG(err_evt_ || fixed_.auxiliary, "err_evt || fixed.auxiliary");
}

std::string GenTLBuffer::GetID() const {
  // The array holds "0x", two hex digits per byte of a pointer and the terminator; that is 19
  // characters with 8-byte pointers.
  char text[2 + 2 * sizeof(uintptr_t) + 1];
  std::snprintf(text, sizeof(text), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(fixed_.ptr_));
  return text;
}

std::string GenTLBuffer::GetPortName() const {
  // A buffer module exposes no port, so any register access reaching it is a logic error.
  MORLO_ASSERT_MSG(false, "Unexpected register access for buffer module.");
  return {};
}

GenTLBuffer* GenTLBuffer::FromHandle(BUFFER_HANDLE handle) {
  // The cast yields null for a handle that is not a buffer, and the assertion reports that.
  GenTLBuffer* buffer = dynamic_cast<GenTLBuffer*>(static_cast<GenTLHandle*>(handle));
  MORLO_ASSERT_MSG(buffer != nullptr, "buffer != NULL");
  return buffer;
}

GC_ERROR GenTLBuffer::DoOpen() {
  MORLO_ASSERT_MSG(!IsOpen(), "!IsOpen ()");
  if (err_evt_) err_evt_->OnOwnerModuleOpen();
  return GC_ERR_SUCCESS;
}

void GenTLBuffer::SetQueuedStatus(bool new_status) {
  ScopeLock<GenTLHandle> lock(*this);
  // The flag must alternate, so queuing or unqueuing twice trips the assertion. Queuing clears the
  // last fill so its results are not reported again.
  MORLO_ASSERT_MSG(is_queued_.load() != new_status, "is_queued != new_status");
  is_queued_.store(new_status);
  if (new_status) ClearTransferResults();
  // A buffer must not still be with the engine when its queued state changes.
  MORLO_ASSERT_MSG(!is_scheduled_.load(), "!is_scheduled");
}

bool GenTLBuffer::IsQueued() {
  ScopeLock<GenTLHandle> lock(*this);
  return is_queued_.load();
}

bool GenTLBuffer::HasNewData() {
  ScopeLock<GenTLHandle> lock(*this);
  return streaming_.new_data.load();
}

bool GenTLBuffer::IsScheduled() {
  ScopeLock<GenTLHandle> lock(*this);
  return is_scheduled_.load();
}

void GenTLBuffer::SetScheduledStatus(bool new_status) {
  ScopeLock<GenTLHandle> lock(*this);
  is_scheduled_.store(new_status);
}

// This takes no lock itself. It is valid only while the buffer is scheduled and is either queued
// or auxiliary.
void GenTLBuffer::StoreTransferResults(const BufferTransferResults_& results) {
  MORLO_ASSERT_MSG(is_scheduled_.load(), "is_scheduled");
  MORLO_ASSERT_MSG(is_queued_.load() || fixed_.auxiliary, "is_queued || fixed.auxiliary");
  // Only a block that failed may leave the buffer empty.
  MORLO_ASSERT_MSG(results.filled_data_bytes != 0 || !results.is_complete,
                   "results.filled_data_bytes != 0 || !results.is_complete");
  streaming_.results = results;
  // The flag is raised after the results are in place.
  streaming_.new_data.store(true);
}

void GenTLBuffer::ClearTransferResults() {
  MORLO_ASSERT_MSG(is_queued_.load() || fixed_.auxiliary, "is_queued || fixed.auxiliary");
  streaming_.new_data.store(false);
  streaming_.results.Reset();
}

// Auxiliary buffers only grow. A request for 800 bytes on a 1000-byte buffer returns true and
// keeps 1000.
bool GenTLBuffer::ResizeAuxBuffer(size_t size) {
  ScopeLock<GenTLHandle> lock(*this);
  MORLO_ASSERT_MSG(fixed_.auxiliary, "fixed.auxiliary");
  if (fixed_.size_ >= size) return true;
  try {
    fixed_.own_memory.resize(size);
  } catch (const std::exception&) {
    // Growing a byte vector that throws keeps the old memory and size, so the buffer stays usable
    // at its old size.
    return false;
  }
  // The data may have moved during the resize, so the pointer is re-taken before the subclass hook
  // adjusts to the new memory.
  fixed_.ptr_ = fixed_.own_memory.data();
  fixed_.size_ = size;
  AdjustResizedAuxBuffer();
  return true;
}

// Moves one auxiliary fill into this consumer buffer. For example, a recorded length of 5000 into
// a 4096-byte buffer copies 4096 bytes and marks the result truncated, incomplete and 4096 long.
// The filled size becomes min(4096, source filled).
void GenTLBuffer::CopyFromAuxBuffer(GenTLBuffer* aux) {
  ScopeLock<GenTLHandle> lock(*this);
  MORLO_ASSERT_MSG(!fixed_.auxiliary, "!fixed.auxiliary");
  MORLO_ASSERT_MSG(aux != nullptr && aux->fixed_.auxiliary, "aux->fixed.auxiliary");
  MORLO_ASSERT_MSG(aux->streaming_.new_data.load(), "aux->streaming.new_data");
  const BufferTransferResults_& source = aux->streaming_.results;
  size_t length = source.real_data_length;
  bool truncated = false;
  if (length > fixed_.size_) {
    length = fixed_.size_;
    truncated = true;
  }
  // The recorded length never exceeds the auxiliary buffer's own memory.
  length = std::min(length, aux->fixed_.size_);
  if (length > 0) memcpy(fixed_.ptr_, aux->fixed_.ptr_, length);
  // Per-fill metadata is taken through the hook before the results are replaced.
  CopyAuxBufferMetadata(aux);
  streaming_.results = source;
  streaming_.new_data.store(true);
  if (truncated) {
    streaming_.results.data_larger_than_buffer = true;
    streaming_.results.is_complete = false;
    streaming_.results.real_data_length = fixed_.size_;
  }
  // A consumer reads up to the filled size from its buffer: it never exceeds this buffer.
  streaming_.results.filled_data_bytes = std::min(fixed_.size_, source.filled_data_bytes);
}

GC_ERROR GenTLBuffer::GetBufferInfo(BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                    size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  // Data commands are refused as a group before the switch, so a buffer without queryable data
  // never reaches ReportDataInfo.
  if (IsDataCommand(cmd) && !ContainsQueryableData())
    return RetErrMsg(GC_ERR_NOT_AVAILABLE, kNoDataText);
  switch (cmd) {
    case BUFFER_INFO_BASE:
      return ReportPtrInfo(type, buffer, size, fixed_.ptr_);
    case BUFFER_INFO_SIZE:
      return ReportSizetInfo(type, buffer, size, fixed_.size_);
    case BUFFER_INFO_USER_PTR:
      return ReportPtrInfo(type, buffer, size, fixed_.user_ptr_);
    case BUFFER_INFO_NEW_DATA:
      // While queued, the new-data flag is about to be reset and is not reported.
      if (is_queued_.load()) return RetErrMsg(GC_ERR_NOT_AVAILABLE, kQueuedNewDataText);
      return ReportBool8Info(type, buffer, size, streaming_.new_data.load());
    case BUFFER_INFO_IS_QUEUED:
      return ReportBool8Info(type, buffer, size, is_queued_.load());
    case BUFFER_INFO_IS_ACQUIRING:
      return ReportBool8Info(type, buffer, size, is_scheduled_.load());
    case BUFFER_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, GetBranding()->TLTypeName());
    default:
      // Only commands inside the data range get here, and they were already checked for queryable
      // data above.
      if (IsDataCommand(cmd)) return ReportDataInfo(cmd, type, buffer, size);
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetBufferInfo: unknown buffer info command requested");
  }
}

// Status fields come straight from the stored results. Image fields come from hooks that write
// into a local, which is reported only when the hook succeeds. Enum answers are widened to the
// info type their command reports.
GC_ERROR GenTLBuffer::ReportDataInfo(BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                     size_t* size) {
  const auto as_uint64 = [&](uint64_t v) { return ReportUint64Info(type, buffer, size, v); };
  const auto as_sizet = [&](size_t v) { return ReportSizetInfo(type, buffer, size, v); };
  const auto as_bool = [&](bool v) { return ReportBool8Info(type, buffer, size, v); };
  const BufferTransferResults_& results = streaming_.results;
  uint64_t u64 = 0;
  size_t sz = 0;
  bool flag = false;
  switch (cmd) {
    case BUFFER_INFO_TIMESTAMP:
      return ReportHook(GetTimestampRaw(u64), u64, as_uint64);
    case BUFFER_INFO_IS_INCOMPLETE:
      return as_bool(!results.is_complete);
    case BUFFER_INFO_SIZE_FILLED:
      return as_sizet(results.filled_data_bytes);
    case BUFFER_INFO_WIDTH:
      return ReportHook(GetImgWidth(sz), sz, as_sizet);
    case BUFFER_INFO_HEIGHT:
      return ReportHook(GetImgHeight(sz), sz, as_sizet);
    case BUFFER_INFO_XOFFSET:
      return ReportHook(GetImgXOffset(sz), sz, as_sizet);
    case BUFFER_INFO_YOFFSET:
      return ReportHook(GetImgYOffset(sz), sz, as_sizet);
    case BUFFER_INFO_XPADDING:
      return ReportHook(GetImgXPadding(sz), sz, as_sizet);
    case BUFFER_INFO_YPADDING:
      return ReportHook(GetImgYPadding(sz), sz, as_sizet);
    case BUFFER_INFO_FRAMEID:
      return ReportHook(GetFrameID(u64), u64, as_uint64);
    case BUFFER_INFO_IMAGEPRESENT:
      return ReportHook(GetImagePresent(flag), flag, as_bool);
    case BUFFER_INFO_IMAGEOFFSET:
      return ReportHook(GetImageOffset(sz), sz, as_sizet);
    case BUFFER_INFO_PAYLOADTYPE: {
      PAYLOADTYPE_INFO_IDS payload = PAYLOAD_TYPE_UNKNOWN;
      const GC_ERROR status = GetPayloadType(payload);
      return ReportHook(status, static_cast<size_t>(payload), as_sizet);
    }
    case BUFFER_INFO_PIXELFORMAT:
      return ReportHook(GetPixelFormat(u64), u64, as_uint64);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE: {
      PIXELFORMAT_NAMESPACE_IDS ns = PIXELFORMAT_NAMESPACE_UNKNOWN;
      const GC_ERROR status = GetPixelFormatNamespace(ns);
      return ReportHook(status, static_cast<uint64_t>(ns), as_uint64);
    }
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
      return ReportHook(GetImgDeliveredHeight(sz), sz, as_sizet);
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
      return ReportHook(GetChunkPayloadSize(sz), sz, as_sizet);
    case BUFFER_INFO_CHUNKLAYOUTID:
      return ReportHook(GetChunkLayoutID(u64), u64, as_uint64);
    case BUFFER_INFO_FILENAME: {
      std::string name;
      const GC_ERROR status = GetFileName(name);
      return ReportHook(status, name, [&](const std::string& v) {
        return ReportStringInfo(type, buffer, size, v);
      });
    }
    case BUFFER_INFO_PIXEL_ENDIANNESS: {
      PIXELENDIANNESS_IDS endianness = PIXELENDIANNESS_UNKNOWN;
      const GC_ERROR status = GetPixelEndianness(endianness);
      return ReportHook(status, static_cast<int32_t>(endianness),
                        [&](int32_t v) { return ReportInt32Info(type, buffer, size, v); });
    }
    case BUFFER_INFO_DATA_SIZE:
      // This is the recorded length, which CopyFromAuxBuffer caps at this buffer's size.
      return as_sizet(results.real_data_length);
    case BUFFER_INFO_TIMESTAMP_NS:
      return ReportHook(GetTimestampNs(u64), u64, as_uint64);
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:
      return as_bool(results.data_larger_than_buffer);
    case BUFFER_INFO_CONTAINS_CHUNKDATA:
      return ReportHook(GetChunkDataPresent(flag), flag, as_bool);
    default:
      // IsDataCommand admitted a command this switch does not list.
      MORLO_ASSERT_MSG(false, "Unexpected data-related buffer info command");
      return GC_ERR_ERROR;
  }
}

// Works in two phases: with null `chunks`, only the count is written. Otherwise `*count` must give
// room for every chunk. The checks run in order: count pointer, queryable data, presence of chunk
// data, then parsing.
GC_ERROR GenTLBuffer::GetBufferChunkData(SINGLE_CHUNK_DATA* chunks, size_t* count) {
  ScopeLock<GenTLHandle> lock(*this);
  if (count == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                     "GetBufferChunkData: invalid number-of_chunks pointer");
  if (!ContainsQueryableData())
    return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                     "GetBufferChunkData: attempt to query data-related info about a buffer which "
                     "contains no data or is currently owned by the acquisition engine");
  bool present = false;
  GC_ERROR status = GetChunkDataPresent(present);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  if (!present)
    return RetErrMsg(GC_ERR_NO_DATA, "GetBufferChunkData: no valid chunk data in the buffer");
  std::vector<SINGLE_CHUNK_DATA> list;
  try {
    status = ParseChunkData(list);
  } catch (const std::bad_alloc&) {
    return RetErrMsg(GC_ERR_OUT_OF_MEMORY,
                     "GetBufferChunkData: not enough memory to list the chunks");
  }
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  if (chunks == nullptr) {
    *count = list.size();
    return RetOK();
  }
  // With three chunks and `*count` of 2, this returns BUFFER_TOO_SMALL and leaves `*count`
  // unchanged.
  if (*count < list.size())
    return RetErrMsg(
        GC_ERR_BUFFER_TOO_SMALL,
        "GetBufferChunkData: the buffer is not sufficient for the complete chunk data.");
  // An empty list may have no data pointer, so nothing is copied then.
  if (!list.empty()) memcpy(chunks, list.data(), list.size() * sizeof(SINGLE_CHUNK_DATA));
  *count = list.size();
  return RetOK();
}

GC_ERROR GenTLBuffer::GetNumBufferParts(uint32_t* count) {
  ScopeLock<GenTLHandle> lock(*this);
  // The multi-part check comes first, so a producer without multi-part support answers
  // NOT_IMPLEMENTED even for a null pointer.
  if (!multi_part_aware_)
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "GetNumBufferParts: this transport layer implementation does not support "
                     "multi-part payloads.");
  if (count == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                     "GetNumBufferParts: invalid number-of-parts pointer");
  if (!ContainsQueryableData())
    return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                     "GetNumBufferParts: attempt to query data-related info about a buffer which "
                     "contains no data or is currently owned by the acquisition engine");
  uint32_t parts = 0;
  const GC_ERROR status = DoGetNumBufferParts(parts);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  *count = parts;
  return RetOK();
}

// The part index goes to the hooks unchecked, so each hook must reject an index out of range.
GC_ERROR GenTLBuffer::GetBufferPartInfo(uint32_t part, BUFFER_PART_INFO_CMD cmd,
                                        INFO_DATATYPE* type, void* buffer, size_t* size) {
  ScopeLock<GenTLHandle> lock(*this);
  if (!multi_part_aware_)
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "GetBufferPartInfo: this transport layer implementation does not support "
                     "multi-part payloads.");
  if (!ContainsQueryableData())
    return RetErrMsg(GC_ERR_NOT_AVAILABLE,
                     "GetBufferPartInfo: attempt to query data-related info about a buffer which "
                     "contains no data or is currently owned by the acquisition engine");
  const auto as_uint64 = [&](uint64_t v) { return ReportUint64Info(type, buffer, size, v); };
  const auto as_sizet = [&](size_t v) { return ReportSizetInfo(type, buffer, size, v); };
  uint64_t u64 = 0;
  size_t sz = 0;
  switch (cmd) {
    case BUFFER_PART_INFO_BASE: {
      void* base = nullptr;
      const GC_ERROR status = GetPartBase(part, base);
      return ReportHook(status, base,
                        [&](void* v) { return ReportPtrInfo(type, buffer, size, v); });
    }
    case BUFFER_PART_INFO_DATA_SIZE:
      return ReportHook(GetPartDataSize(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_DATA_TYPE: {
      PARTDATATYPE_IDS data_type = PART_DATATYPE_UNKNOWN;
      const GC_ERROR status = GetPartDataType(part, data_type);
      return ReportHook(status, static_cast<size_t>(data_type), as_sizet);
    }
    case BUFFER_PART_INFO_DATA_FORMAT:
      return ReportHook(GetPartDataFormat(part, u64), u64, as_uint64);
    case BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE:
      return ReportHook(GetPartDataFormatNamespace(part, u64), u64, as_uint64);
    case BUFFER_PART_INFO_WIDTH:
      return ReportHook(GetPartWidth(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_HEIGHT:
      return ReportHook(GetPartHeight(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_XOFFSET:
      return ReportHook(GetPartXOffset(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_YOFFSET:
      return ReportHook(GetPartYOffset(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_XPADDING:
      return ReportHook(GetPartXPadding(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_SOURCE_ID:
      return ReportHook(GetPartSourceID(part, u64), u64, as_uint64);
    case BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT:
      return ReportHook(GetPartDeliveredHeight(part, sz), sz, as_sizet);
    case BUFFER_PART_INFO_REGION_ID:
    // The old and new command ids for the same field are answered alike.
    case BUFFER_PART_INFO_REGION_ID_BEFORE_1_6:
      return ReportHook(GetPartRegionID(part, u64), u64, as_uint64);
    case BUFFER_PART_INFO_DATA_PURPOSE_ID:
    case BUFFER_PART_INFO_DATA_PURPOSE_ID_BEFORE_1_6:
      return ReportHook(GetPartDataPurposeID(part, u64), u64, as_uint64);
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetBufferPartInfo: unknown buffer info command requested");
  }
}

GC_ERROR GenTLBuffer::ParseChunkDataGEV(size_t chunk_area_size,
                                        std::vector<SINGLE_CHUNK_DATA>& chunks) const {
  // GEV chunk trailers are big endian.
  return ParseChunkTrailers(chunk_area_size, true,
                            "GetBufferChunkData: invalid GEV chunk data layout discovered", chunks);
}

GC_ERROR GenTLBuffer::ParseChunkDataU3V(size_t chunk_area_size,
                                        std::vector<SINGLE_CHUNK_DATA>& chunks) const {
  // U3V chunk trailers are little endian.
  return ParseChunkTrailers(chunk_area_size, false,
                            "GetBufferChunkData: invalid U3V chunk data layout discovered", chunks);
}

// Walks the chunk area backwards: each chunk is followed by an 8-byte trailer holding its ID and
// then its length. For a 24-byte area, the trailer at bytes 16 to 23 giving length 8 yields a
// chunk at offset 8. The trailer at bytes 0 to 7 giving length 0 yields one at offset 0, and the
// walk ends. Chunks are therefore listed last first.
GC_ERROR GenTLBuffer::ParseChunkTrailers(size_t chunk_area_size, bool big_endian,
                                         const char* layout_error,
                                         std::vector<SINGLE_CHUNK_DATA>& chunks) const {
  // The chunk area must lie both within the recorded data and within the buffer's memory.
  if (streaming_.results.real_data_length < chunk_area_size || fixed_.size_ < chunk_area_size)
    return RetErrMsg(GC_ERR_ERROR,
                     "GetBufferChunkData: reported chunk data size overflows the buffer");
  constexpr size_t kTrailerSize = 8;
  const unsigned char* bytes = static_cast<const unsigned char*>(fixed_.ptr_);
  size_t remaining = chunk_area_size;
  while (remaining > 0) {
    // A leftover shorter than a trailer means the layout does not add up.
    if (remaining < kTrailerSize) return RetErrMsg(GC_ERR_PARSING_CHUNK_DATA, layout_error);
    const unsigned char* trailer = bytes + remaining - kTrailerSize;
    const uint32_t id = ReadUint32(trailer, big_endian);
    const uint32_t length = ReadUint32(trailer + 4, big_endian);
    // Comparing by subtraction cannot overflow, where adding a length near the 32-bit maximum to
    // the trailer size could.
    if (remaining - kTrailerSize < length)
      return RetErrMsg(GC_ERR_PARSING_CHUNK_DATA, layout_error);
    const size_t offset = remaining - kTrailerSize - length;
    SINGLE_CHUNK_DATA record;
    record.ChunkID = id;
    record.ChunkOffset = static_cast<ptrdiff_t>(offset);
    record.ChunkLength = length;
    chunks.push_back(record);
    remaining = offset;
  }
  return RetOK();
}

// The default part hooks below all end here, so reaching any of them reports an assertion failure.
void GenTLBuffer::HandleUnexpectedMultiPartQuery() {
  MorloAssertionFailed("Unexpected multi-part query: the buffer does not describe its parts",
                       __FILE__, __LINE__);
}

GC_ERROR GenTLBuffer::DoGetNumBufferParts(uint32_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartBase(uint32_t, void*&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDataSize(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDataType(uint32_t, PARTDATATYPE_IDS&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDataFormat(uint32_t, uint64_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDataFormatNamespace(uint32_t, uint64_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartWidth(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartHeight(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartXOffset(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartYOffset(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartXPadding(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartSourceID(uint32_t, uint64_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartRegionID(uint32_t, uint64_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDataPurposeID(uint32_t, uint64_t&) {
  HandleUnexpectedMultiPartQuery();
}
GC_ERROR GenTLBuffer::GetPartDeliveredHeight(uint32_t, size_t&) {
  HandleUnexpectedMultiPartQuery();
}
