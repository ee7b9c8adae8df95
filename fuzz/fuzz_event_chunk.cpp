// Fuzzes the parsers of consumer-supplied bytes: EventGetDataInfo of every event kind (error,
// new-buffer, remote device) on arbitrary event data, and the GigE Vision and USB3 Vision chunk
// trailer walks on arbitrary buffer contents and chunk area sizes.
//
// Checked besides sanitizer reports and result codes: a successful info answer is never larger
// than its buffer; the error event's text round-trips through EventGetData and EventGetDataInfo;
// every chunk the walk reports lies inside the chunk area, which lies inside the buffer's data.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "FuzzSupport.h"
#include "GenTLBranding.h"
#include "GenTLBuffer.h"
#include "GenTLRemoteDeviceEvent.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

namespace {

using morlo_fuzz::CheckCode;
using morlo_fuzz::ExactBlock;
using morlo_fuzz::Fail;
using morlo_fuzz::PickSmallSize;

// A device event packet format with a header the input controls: byte 0 is 0x4D for a single
// event, bytes 1-2 the event ID, bytes 3 and 4 the value's offset and length as the packet claims
// them (the framework must not trust them).
class FuzzRemoteEvent : public GenTLRemoteDeviceEvent {
 public:
  // The limits this format reports to the framework. The fuzzer hands over event data of up to
  // 1100 bytes, so inputs both below and above these limits occur.
  size_t GetMaxEventSize() const override { return 512; }
  size_t GetMaxValueSize() const override { return 500; }

 protected:
  // Any packet of at least 5 bytes passes, which keeps ParseEventID and ParseEventValue (they read
  // bytes 0 to 4) inside the packet. The 0x4D check on byte 0 applies only when the framework asks
  // about a single-event packet.
  bool VerifyEventPacket(const uint8_t* packet, size_t size, bool single) const override {
    return size >= 5 && (!single || packet[0] == 0x4D);
  }
  // Never splits. The whole packet becomes the one part and the split always succeeds, so the
  // multi-event path hands the framework the same bytes again.
  bool SplitMultiEventPacket(const uint8_t* packet, size_t size,
                             std::vector<Packet>& parts) const override {
    parts.emplace_back(packet, packet + size);
    return true;
  }
  // Little-endian 16-bit ID from bytes 1 and 2: bytes 0x34 and 0x12 give 0x1234.
  uint16_t ParseEventID(const uint8_t* packet, size_t) const override {
    return static_cast<uint16_t>(packet[1] | (packet[2] << 8));
  }
  // Offset and length are each 0 to 255 and are not checked against the packet size. A 5-byte
  // packet may claim offset 200 and length 255, and the framework has to catch that itself.
  std::pair<size_t, size_t> ParseEventValue(const uint8_t* packet, size_t) const override {
    return {packet[3], packet[4]};
  }
};

// Every metadata getter succeeds with a fixed value, so only the chunk walk depends on the input.
// The test sets chunk_area and u3v after construction.
class FuzzBuffer : public GenTLBuffer {
 public:
  using GenTLBuffer::GenTLBuffer;
  // The chunk area size as the buffer reports it and as the walk receives it. It may be any value,
  // including one past the buffer's size.
  size_t chunk_area = 0;
  bool u3v = false;

 protected:
  // The getters answer small fixed, distinct values. Only the payload type, chunk presence and
  // chunk payload size matter for the chunk walk.
  GC_ERROR GetTimestampNs(uint64_t& v) override { return Set(v, 1); }
  GC_ERROR GetTimestampRaw(uint64_t& v) override { return Set(v, 2); }
  GC_ERROR GetImgWidth(size_t& v) override { return Set(v, 3); }
  GC_ERROR GetImgHeight(size_t& v) override { return Set(v, 4); }
  GC_ERROR GetImgXOffset(size_t& v) override { return Set(v, 0); }
  GC_ERROR GetImgYOffset(size_t& v) override { return Set(v, 0); }
  GC_ERROR GetImgXPadding(size_t& v) override { return Set(v, 0); }
  GC_ERROR GetImgYPadding(size_t& v) override { return Set(v, 0); }
  GC_ERROR GetImgDeliveredHeight(size_t& v) override { return Set(v, 4); }
  GC_ERROR GetFrameID(uint64_t& v) override { return Set(v, 5); }
  GC_ERROR GetImagePresent(bool& v) override { return Set(v, true); }
  GC_ERROR GetImageOffset(size_t& v) override { return Set(v, 0); }
  GC_ERROR GetPayloadType(PAYLOADTYPE_INFO_IDS& v) override {
    return Set(v, PAYLOAD_TYPE_CHUNK_DATA);
  }
  GC_ERROR GetPixelFormat(uint64_t& v) override { return Set(v, 0); }
  GC_ERROR GetPixelFormatNamespace(PIXELFORMAT_NAMESPACE_IDS& v) override {
    return Set(v, PIXELFORMAT_NAMESPACE_PFNC_32BIT);
  }
  // Passes on the input's chunk area unchanged, however large it is.
  GC_ERROR GetChunkPayloadSize(size_t& v) override { return Set(v, chunk_area); }
  GC_ERROR GetChunkLayoutID(uint64_t& v) override { return Set(v, 0); }
  GC_ERROR GetFileName(std::string& v) override { return Set(v, std::string()); }
  GC_ERROR GetPixelEndianness(PIXELENDIANNESS_IDS& v) override {
    return Set(v, PIXELENDIANNESS_LITTLE);
  }
  GC_ERROR GetChunkDataPresent(bool& v) override { return Set(v, true); }
  void CopyAuxBufferMetadata(GenTLBuffer*) override {}
  void AdjustResizedAuxBuffer() override {}
  // Picks the USB3 Vision or the GigE Vision trailer walk from the input. Both get the same
  // unchecked chunk area.
  GC_ERROR ParseChunkData(std::vector<SINGLE_CHUNK_DATA>& chunks) const override {
    return u3v ? ParseChunkDataU3V(chunk_area, chunks) : ParseChunkDataGEV(chunk_area, chunks);
  }

 private:
  // Converts the value to the out parameter's type and reports success; every getter above goes
  // through it.
  template <class V, class W>
  static GC_ERROR Set(V& out, W value) {
    out = static_cast<V>(value);
    return GC_ERR_SUCCESS;
  }
};

// EventGetDataInfo with pType, pBuffer and piSize each valid or null.
void DataInfo(FuzzedDataProvider& in, const GenTLEvent& event, const void* data, size_t data_size) {
  // A marker value. The check at the end looks only at sizes, so the type is free to change.
  INFO_DATATYPE type = -77;
  const size_t declared = PickSmallSize(in, 1100);
  size_t size = declared;
  ExactBlock block(declared);
  // One call in eight gets any 32-bit command. The others get -1 to 3: the known commands and one
  // value below them.
  const int32_t cmd = in.ConsumeIntegralInRange<int>(0, 7) == 0
                          ? in.ConsumeIntegral<int32_t>()
                          : in.ConsumeIntegralInRange<int32_t>(-1, 3);
  // Each out argument is null with its own odds: type and size one in eight, buffer one in four.
  INFO_DATATYPE* ptype = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &type;
  void* buffer = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? nullptr : block.data();
  size_t* psize = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &size;
  const GC_ERROR code =
      CheckCode(event.GetDataInfo(data, data_size, cmd, ptype, buffer, psize), "GetDataInfo");
  // The size can only be checked when both a buffer and a size were passed and the call succeeded.
  if (code == GC_ERR_SUCCESS && buffer != nullptr && psize != nullptr && size > declared)
    Fail("EventGetDataInfo answered more bytes than its buffer holds");
}

void FuzzEvents(FuzzedDataProvider& in) {
  // The three events are built once per process and PostConstruct'ed before first use. Their
  // state, such as the error queue, carries over from one input to the next.
  static SharedPointer<GenTLErrorEvent> error_event = [] {
    auto event = MakeSharedPointer<GenTLErrorEvent>();
    event->PostConstruct();
    return event;
  }();
  static SharedPointer<GenTLNewBufferEvent> buffer_event = [] {
    auto event = MakeSharedPointer<GenTLNewBufferEvent>();
    event->PostConstruct();
    return event;
  }();
  static SharedPointer<FuzzRemoteEvent> remote_event = [] {
    auto event = MakeSharedPointer<FuzzRemoteEvent>();
    event->PostConstruct();
    return event;
  }();

  // Each round picks one of four actions: an info query on event 0, 1 or 2, or (kind 3) the
  // error-text round trip.
  while (in.remaining_bytes() > 0) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    if (kind == 3) {
      // An error text through the queue: what EventGetData delivers, EventGetDataInfo reads back.
      std::string text = in.ConsumeRandomLengthString(1100);
      text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
      if (!error_event->AddErrorEvent(text)) Fail("AddErrorEvent failed");
      size_t size = in.ConsumeIntegralInRange<size_t>(0, 1100);
      ExactBlock block(size);
      const GC_ERROR code = CheckCode(error_event->GetData(block.data(), &size, 0), "GetData");
      if (code != GC_ERR_SUCCESS) {
        error_event->Flush();
        continue;
      }
      if (size > block.size()) Fail("GetData delivered more than its buffer holds");
      // The delivered text ends at the first NUL within the reported size.
      const std::string delivered(reinterpret_cast<char*>(block.data()),
                                  strnlen(reinterpret_cast<char*>(block.data()), size));
      // The reported size counts the terminator: "abc" comes back as size 4. The delivered text
      // must be a prefix of the queued text, so truncation is allowed but altered bytes are not.
      if (delivered.size() + 1 != size || text.compare(0, delivered.size(), delivered) != 0)
        Fail("the error text changed on its way through the queue");
      // 1100 bytes is enough for any text queued here, so the read-back cannot fail for lack of
      // room.
      std::vector<char> value(1100);
      size_t value_size = value.size();
      INFO_DATATYPE type = 0;
      // The comparison runs against value.data() as a C string, that is, up to its first NUL.
      if (error_event->GetDataInfo(block.data(), size, EVENT_DATA_VALUE, &type, value.data(),
                                   &value_size) != GC_ERR_SUCCESS ||
          delivered != value.data())
        Fail("EventGetDataInfo does not read back the delivered error text");
      continue;
    }
    // Up to 1100 bytes; fewer when the input runs out.
    const std::vector<uint8_t> bytes =
        in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 1100));
    ExactBlock data(bytes.size());
    if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
    // One call in eight passes no data pointer with a non-zero size, which the parser must refuse.
    const void* pdata = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : data.data();
    // One call in eight claims fewer bytes than the block holds, so the parser sees a truncated
    // packet.
    const size_t data_size = in.ConsumeIntegralInRange<int>(0, 7) == 0
                                 ? in.ConsumeIntegralInRange<size_t>(0, bytes.size())
                                 : bytes.size();
    const GenTLEvent& event = kind == 0   ? static_cast<const GenTLEvent&>(*error_event)
                              : kind == 1 ? static_cast<const GenTLEvent&>(*buffer_event)
                                          : static_cast<const GenTLEvent&>(*remote_event);
    DataInfo(in, event, pdata, data_size);
  }
}

// A buffer over fuzzer-sized memory is driven through one fill, then asked for its chunk list.
void FuzzChunks(FuzzedDataProvider& in) {
  const size_t buffer_size = in.ConsumeIntegralInRange<size_t>(1, 512);
  // One call in four gets any size_t. The rest get 0 to buffer_size + 8, so areas just past the
  // end are common.
  const size_t chunk_area = in.ConsumeIntegralInRange<int>(0, 3) == 0
                                ? in.ConsumeIntegral<size_t>()
                                : in.ConsumeIntegralInRange<size_t>(0, buffer_size + 8);
  // One call in four gets any filled length, possibly beyond the buffer.
  size_t data_length = in.ConsumeIntegralInRange<int>(0, 3) == 0
                           ? in.ConsumeIntegral<size_t>()
                           : in.ConsumeIntegralInRange<size_t>(1, buffer_size);
  // A length of 0 becomes 1, so the buffer always reports at least one filled byte.
  if (data_length == 0) data_length = 1;
  const bool u3v = in.ConsumeBool();
  const size_t capacity = in.ConsumeIntegralInRange<size_t>(0, 8);
  const bool null_chunks = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const bool null_count = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  // The memory is zero-filled, then the remaining input is copied over its start, capped at
  // buffer_size.
  ExactBlock memory(buffer_size, 0);
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  if (!bytes.empty()) std::memcpy(memory.data(), bytes.data(), std::min(bytes.size(), buffer_size));

  // No stream owns this buffer: the StreamTag pointer is empty.
  auto buffer = MakeSharedPointer<FuzzBuffer>(memory.data(), buffer_size, nullptr, false,
                                              SharedPointer<StreamTag>());
  buffer->PostConstruct();
  buffer->chunk_area = chunk_area;
  buffer->u3v = u3v;
  // The stream and the engine hand the filled buffer to the consumer.
  buffer->SetQueuedStatus(true);
  // The transfer results are stored while both flags are set. The flags are then cleared in the
  // reverse order they were set.
  buffer->SetScheduledStatus(true);
  BufferTransferResults_ results;
  // Filled and real length are the same value, which may be larger than buffer_size.
  results.filled_data_bytes = data_length;
  results.real_data_length = data_length;
  results.is_complete = true;
  buffer->StoreTransferResults(results);
  buffer->SetScheduledStatus(false);
  buffer->SetQueuedStatus(false);

  // A capacity of 0 is allowed; new[0] yields a valid pointer to no elements.
  std::unique_ptr<SINGLE_CHUNK_DATA[]> chunks(new SINGLE_CHUNK_DATA[capacity]);
  // Holds the array's capacity on the way in and the number of chunks reported on the way out.
  size_t count = capacity;
  const GC_ERROR code = CheckCode(buffer->GetBufferChunkData(null_chunks ? nullptr : chunks.get(),
                                                             null_count ? nullptr : &count),
                                  "GetBufferChunkData");
  // A failure, or a call with no array, leaves nothing to inspect.
  if (code != GC_ERR_SUCCESS || null_chunks) return;
  if (count > capacity) Fail("more chunks reported than the array holds");
  // Success implies the walk accepted the area, so the area must fit both the buffer and the
  // filled data. Buffer 100 with area 108 must fail.
  if (chunk_area > buffer_size || chunk_area > data_length)
    Fail("a chunk area larger than the data was accepted");
  for (size_t i = 0; i < count; ++i) {
    const SINGLE_CHUNK_DATA& chunk = chunks[i];
    // The bound is checked without computing offset + length, which could wrap. With area 64,
    // offset 60 and length 8, 8 > 64 - 60 fails.
    if (chunk.ChunkOffset < 0 || static_cast<size_t>(chunk.ChunkOffset) > chunk_area ||
        chunk.ChunkLength > chunk_area - static_cast<size_t>(chunk.ChunkOffset))
      Fail("a chunk lies outside the chunk area");
  }
}

}  // namespace

// Runs once per process, before any input. Error handling is set up first, then the producer is
// branded with DefaultBranding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitErrorHandling();
  InitBranding()->StartupConfigure(
      SharedPointer<GenTLBranding>(MakeSharedPointer<DefaultBranding>()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The first input byte chooses between the event parsers and the chunk walk.
  if (in.ConsumeBool()) {
    FuzzEvents(in);
  } else {
    FuzzChunks(in);
  }
  return 0;
}
