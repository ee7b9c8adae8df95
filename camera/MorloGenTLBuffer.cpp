/*
 * A MorloBuffer answers the GenTL buffer and part queries for one frame from its layout_ record.
 * storeAcquiredImageInfo fills that record after a capture and storeFailedFrameInfo after a
 * failure. The payload type is always multi-part, so whole-image queries such as width, height,
 * offsets, padding and pixel format throw GC_ERR_NOT_AVAILABLE. Callers must use the per-part
 * queries, whose part count, component order, sizes and offsets come from
 * LayoutOf(layout_.components) and kComponents. Query bodies report errors only by throwing
 * GCException inside Answer or a guarded hook.
 */
#include "MorloGenTLBuffer.h"

#include <string>

#include "ErrorHandling.h"
#include "MorloPayload.h"

namespace MorloGenTL {
namespace {

constexpr const char* kChannel = "MorloBuffer";

using Morlo::Exceptions::GCException;
using Morlo::Exceptions::GCStandardException;

// Used by the whole-image queries that a multi-part payload cannot answer, and by the chunk-size
// query when no chunk data is present.
[[noreturn]] void NotAvailable(const char* text) {
  throw GCException(GC_ERR_NOT_AVAILABLE, text);
}

// Runs a hook that answers one value.
template <class Body>
GC_ERROR Answer(const char* name, Body&& body) {
  // The body only writes its out-parameter, and success is the only code it returns itself. Any
  // other GC_ERROR therefore comes from GuardedCodeHook handling what the body threw.
  return GuardedCodeHook(kChannel, name, [&body]() -> GC_ERROR {
    body();
    return GC_ERR_SUCCESS;
  });
}

}  // namespace

MorloBuffer::MorloBuffer(void* base, size_t size, void* user_ptr, bool auxiliary,
                         const SharedPointer<StreamTag>& stream_tag)
    : GenTLBuffer(base, size, user_ptr, auxiliary, stream_tag) {}

void MorloBuffer::storeAcquiredImageInfo(uint64_t frame_id, uint64_t timestamp_ns, uint64_t width,
                                         uint64_t height, uint32_t components,
                                         uint64_t payload_size) {
  // Only the fields set here change. chunk_data_present goes false, so GetChunkPayloadSize refuses
  // and GetChunkDataPresent answers false for this frame. multi_part goes true, matching
  // GetPayloadType.
  layout_.frame_id = frame_id;
  layout_.timestamp_ns = timestamp_ns;
  layout_.components = components;
  layout_.width = width;
  layout_.height = height;
  layout_.payload_size = payload_size;
  layout_.chunk_data_present = false;
  layout_.multi_part = true;
}

void MorloBuffer::storeFailedFrameInfo(uint64_t frame_id, uint64_t timestamp_ns) {
  // Resetting to BufferLayoutInfo's defaults first means no width, height, components or payload
  // size from an earlier frame survives into the failed one.
  layout_ = BufferLayoutInfo{};
  layout_.frame_id = frame_id;
  layout_.timestamp_ns = timestamp_ns;
  layout_.multi_part = true;
}

size_t MorloBuffer::PointCount() const {
  // Both factors are uint64_t. For example, 640 by 480 gives 307200 points, the multiplier used
  // for every part's size and offset.
  return layout_.width * layout_.height;
}

uint32_t MorloBuffer::ComponentOf(uint32_t part) const {
  // components[part] is indexed with no bound check, so every caller runs CheckPart on the same
  // index first.
  return LayoutOf(layout_.components).components[part];
}

void MorloBuffer::CheckPart(uint32_t part, bool short_text) const {
  const uint32_t parts = LayoutOf(layout_.components).part_count;
  // An index equal to part_count is already out of range: with 3 parts, index 3 throws, and the
  // long text ends "(dataPartIndex)3 >= (bufferDataPartCount)3".
  if (part < parts) return;
  if (short_text) {
    throw GCException(GC_ERR_INVALID_INDEX,
                      "GetBufferPartInfo: invalid part index, exceeding number of reported parts.");
  }
  throw GCException(GC_ERR_INVALID_INDEX,
                    "GetBufferPartInfo: invalid part index, exceeding number of reported parts. "
                    "(dataPartIndex)" +
                        std::to_string(part) + " >= (bufferDataPartCount)" + std::to_string(parts));
}

// ---- Buffer info ----

GC_ERROR MorloBuffer::GetTimestampNs(uint64_t& value) {
  return Answer("GetTimestampNs", [&] { value = layout_.timestamp_ns; });
}

// Ticks of kTimestampFrequency, which are nanoseconds.
GC_ERROR MorloBuffer::GetTimestampRaw(uint64_t& value) {
  return Answer("GetTimestampRaw", [&] { value = layout_.timestamp_ns; });
}

// The frame's width is answered per part by GetPartWidth; the whole-image queries below refuse the
// same way.
GC_ERROR MorloBuffer::GetImgWidth(size_t& /*value*/) {
  return Answer("GetImgWidth", [] {
    NotAvailable("GetBufferInfo: width should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgHeight(size_t& /*value*/) {
  return Answer("GetImgHeight", [] {
    NotAvailable("GetBufferInfo: height should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgXOffset(size_t& /*value*/) {
  return Answer("GetImgXOffset", [] {
    NotAvailable("GetBufferInfo: x-offset should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgYOffset(size_t& /*value*/) {
  return Answer("GetImgYOffset", [] {
    NotAvailable("GetBufferInfo: y-offset should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgXPadding(size_t& /*value*/) {
  return Answer("GetImgXPadding", [] {
    NotAvailable("GetBufferInfo: x-padding should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgYPadding(size_t& /*value*/) {
  return Answer("GetImgYPadding", [] {
    NotAvailable("GetBufferInfo: y-padding not available for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImgDeliveredHeight(size_t& /*value*/) {
  return Answer("GetImgDeliveredHeight", [] {
    NotAvailable(
        "GetBufferInfo: delivered-height should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetFrameID(uint64_t& value) {
  return Answer("GetFrameID", [&] { value = layout_.frame_id; });
}

GC_ERROR MorloBuffer::GetImagePresent(bool& /*value*/) {
  return Answer("GetImagePresent", [] {
    NotAvailable("GetBufferInfo: image presence query not supported for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetImageOffset(size_t& /*value*/) {
  return Answer("GetImageOffset", [] {
    NotAvailable("GetBufferInfo: image offset query not supported for multi-part payload");
  });
}

// Answered without looking at layout_, so a failed frame reports multi-part too.
GC_ERROR MorloBuffer::GetPayloadType(PAYLOADTYPE_INFO_IDS& value) {
  return Answer("GetPayloadType", [&] { value = PAYLOAD_TYPE_MULTI_PART; });
}

GC_ERROR MorloBuffer::GetPixelFormat(uint64_t& /*value*/) {
  return Answer("GetPixelFormat", [] {
    NotAvailable("GetBufferInfo: pixel format should be queried per-part for multi-part payload");
  });
}

GC_ERROR MorloBuffer::GetPixelFormatNamespace(PIXELFORMAT_NAMESPACE_IDS& /*value*/) {
  return Answer("GetPixelFormatNamespace", [] {
    NotAvailable(
        "GetBufferInfo: pixel format namespace should be queried per-part for multi-part "
        "payload");
  });
}

GC_ERROR MorloBuffer::GetChunkPayloadSize(size_t& value) {
  return Answer("GetChunkPayloadSize", [&] {
    // storeAcquiredImageInfo sets this flag false, so after a capture this query throws
    // GC_ERR_NOT_AVAILABLE.
    if (!layout_.chunk_data_present) {
      NotAvailable(
          "GetBufferInfo: chunk payload size available only for chunk-based payload types");
    }
    value = static_cast<size_t>(layout_.payload_size);
  });
}

GC_ERROR MorloBuffer::GetChunkLayoutID(uint64_t& /*value*/) {
  return Answer("GetChunkLayoutID", [] {
    NotAvailable("GetBufferInfo: chunk layout ID not supported by the device.");
  });
}

GC_ERROR MorloBuffer::GetFileName(std::string& /*value*/) {
  return Answer("GetFileName", [] {
    NotAvailable("GetBufferInfo: file payload not supported by this implementation.");
  });
}

GC_ERROR MorloBuffer::GetPixelEndianness(PIXELENDIANNESS_IDS& value) {
  return Answer("GetPixelEndianness", [&] { value = PIXELENDIANNESS_LITTLE; });
}

GC_ERROR MorloBuffer::GetChunkDataPresent(bool& value) {
  return Answer("GetChunkDataPresent", [&] { value = layout_.chunk_data_present; });
}

// ---- Parts ----

GC_ERROR MorloBuffer::DoGetNumBufferParts(uint32_t& value) {
  // The part count depends only on which components were stored, not on the frame's size.
  return Answer("DoGetNumBufferParts", [&] { value = LayoutOf(layout_.components).part_count; });
}

GC_ERROR MorloBuffer::GetPartBase(uint32_t part, void*& value) {
  return Answer("GetPartBase", [&] {
    CheckPart(part, false);
    // The part starts offset_per_point[part] times PointCount bytes past the base. For example, a
    // value of 12 in a 4 by 3 frame (12 points) puts the part at byte 144.
    value = static_cast<unsigned char*>(GetBasePtr()) +
            LayoutOf(layout_.components).offset_per_point[part] * PointCount();
  });
}

GC_ERROR MorloBuffer::GetPartDataSize(uint32_t part, size_t& value) {
  return Answer("GetPartDataSize", [&] {
    CheckPart(part, false);
    // Size is the component's bytes_per_point times the point count. For example, 4 bytes over
    // 307200 points gives 1228800 bytes.
    value = kComponents[ComponentOf(part)].bytes_per_point * PointCount();
  });
}

GC_ERROR MorloBuffer::GetPartDataType(uint32_t part, PARTDATATYPE_IDS& value) {
  return Answer("GetPartDataType", [&] {
    // This query and GetPartDataFormat use the short error text without the indices; the other
    // part queries use the long one.
    CheckPart(part, true);
    value = kComponents[ComponentOf(part)].data_type;
  });
}

GC_ERROR MorloBuffer::GetPartDataFormat(uint32_t part, uint64_t& value) {
  return Answer("GetPartDataFormat", [&] {
    CheckPart(part, true);
    value = kComponents[ComponentOf(part)].data_format;
  });
}

GC_ERROR MorloBuffer::GetPartDataFormatNamespace(uint32_t part, uint64_t& value) {
  return Answer("GetPartDataFormatNamespace", [&] {
    CheckPart(part, false);
    // Every valid part reports the same namespace, whatever its component.
    value = PIXELFORMAT_NAMESPACE_PFNC_32BIT;
  });
}

GC_ERROR MorloBuffer::GetPartWidth(uint32_t part, size_t& value) {
  return Answer("GetPartWidth", [&] {
    CheckPart(part, false);
    // Every part has the frame's full width and height. The offsets, padding, source ID and region
    // ID below are 0 for any valid index.
    value = static_cast<size_t>(layout_.width);
  });
}

GC_ERROR MorloBuffer::GetPartHeight(uint32_t part, size_t& value) {
  return Answer("GetPartHeight", [&] {
    CheckPart(part, false);
    value = static_cast<size_t>(layout_.height);
  });
}

GC_ERROR MorloBuffer::GetPartXOffset(uint32_t part, size_t& value) {
  return Answer("GetPartXOffset", [&] {
    CheckPart(part, false);
    value = 0;
  });
}

GC_ERROR MorloBuffer::GetPartYOffset(uint32_t part, size_t& value) {
  return Answer("GetPartYOffset", [&] {
    CheckPart(part, false);
    value = 0;
  });
}

GC_ERROR MorloBuffer::GetPartXPadding(uint32_t part, size_t& value) {
  return Answer("GetPartXPadding", [&] {
    CheckPart(part, false);
    value = 0;
  });
}

GC_ERROR MorloBuffer::GetPartSourceID(uint32_t part, uint64_t& value) {
  return Answer("GetPartSourceID", [&] {
    CheckPart(part, false);
    value = 0;
  });
}

GC_ERROR MorloBuffer::GetPartRegionID(uint32_t part, uint64_t& value) {
  return Answer("GetPartRegionID", [&] {
    CheckPart(part, false);
    value = 0;
  });
}

// The ComponentIDValue of the part's component.
GC_ERROR MorloBuffer::GetPartDataPurposeID(uint32_t part, uint64_t& value) {
  return Answer("GetPartDataPurposeID", [&] {
    CheckPart(part, false);
    value = kComponents[ComponentOf(part)].id_value;
  });
}

GC_ERROR MorloBuffer::GetPartDeliveredHeight(uint32_t part, size_t& value) {
  return Answer("GetPartDeliveredHeight", [&] {
    CheckPart(part, false);
    value = static_cast<size_t>(layout_.height);
  });
}

// ---- Auxiliary buffers and chunks ----

void MorloBuffer::CopyAuxBufferMetadata(GenTLBuffer* aux) {
  GuardedVoidHook(kChannel, "CopyAuxBufferMetadata", [this, aux] {
    // An aux buffer of another class is rejected, not copied. Otherwise the whole layout,
    // including components and frame id, is copied, so the part queries here answer as they would
    // on aux.
    const MorloBuffer* source = dynamic_cast<const MorloBuffer*>(aux);
    if (source == nullptr) throw GCStandardException("Auxillary buffer not a MorloBuffer.");
    layout_ = source->layout_;
  });
}

void MorloBuffer::AdjustResizedAuxBuffer() {
  // The body is empty and only passes through the hook; layout_ stays as CopyAuxBufferMetadata
  // left it.
  GuardedVoidHook(kChannel, "AdjustResizedAuxBuffer", [] {});
}

GC_ERROR MorloBuffer::ParseChunkData(std::vector<SINGLE_CHUNK_DATA>& /*chunks*/) const {
  // Every buffer answers GC_ERR_NO_DATA, in line with chunk_data_present never being set true in
  // this file.
  return GuardedCodeHook(kChannel, "ParseChunkData", []() -> GC_ERROR {
    throw GCException(GC_ERR_NO_DATA, "GetBufferChunkData: the buffer does not contain chunk data");
  });
}

}  // namespace MorloGenTL
