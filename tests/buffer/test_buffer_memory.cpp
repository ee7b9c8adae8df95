// The buffer's memory and identity, auxiliary buffers (growth and copy into a consumer buffer) and
// the chunk trailer walks.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLStandardEvents.h"
#include "MiscUtils.h"
#include "buffer_test_support.h"

namespace buffer_test {
namespace {

// Every test starts by installing the test branding with true; the parts tests show that a buffer
// reads the branding when it is built, so it has to be in place before MakeBuffer runs.
class BufferMemory : public ::testing::Test {
 protected:
  void SetUp() override { InstallTestBranding(true); }
};

// A buffer gets its memory in one of two ways. With no base pointer it allocates its own block of
// the requested size, filled with zeros. With consumer memory it uses the given base and user
// pointers as they are and reports that it owns no memory.
TEST_F(BufferMemory, ProducerAndConsumerMemory) {
  SharedPointer<TestBuffer> own = MakeBuffer(300);
  ASSERT_NE(own->GetBasePtr(), nullptr);
  EXPECT_TRUE(own->HasOwnAllocatedMemory());
  EXPECT_EQ(own->GetSize(), 300u);
  const unsigned char* bytes = static_cast<const unsigned char*>(own->GetBasePtr());
  // Comparing against a vector of 300 zeros checks every byte, so a block that was not cleared
  // fails here.
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 300), std::vector<unsigned char>(300, 0));

  std::vector<unsigned char> memory(64);
  int user = 0;
  // The vector has to outlive the buffer, because the buffer only points into it and never takes
  // it over.
  SharedPointer<TestBuffer> consumer = MakeBuffer(memory.size(), memory.data(), &user);
  EXPECT_EQ(consumer->GetBasePtr(), memory.data());
  EXPECT_EQ(consumer->GetUserPtr(), &user);
  EXPECT_FALSE(consumer->HasOwnAllocatedMemory());
  // A buffer built on consumer memory is not auxiliary; auxiliary buffers in these tests come from
  // MakeAuxBuffer.
  EXPECT_FALSE(consumer->IsAuxiliary());
}

// No allocation of SIZE_MAX bytes can succeed, so the constructor throws instead; the test checks
// only that something is thrown, not which type.
TEST_F(BufferMemory, ImpossibleSizeFailsWithoutStoppingTheProcess) {
  // The data stream's buffer factory turns this into GC_ERR_OUT_OF_MEMORY.
  EXPECT_ANY_THROW(MakeSharedPointer<TestBuffer>(nullptr, SIZE_MAX, nullptr, false,
                                                 SharedPointer<StreamTag>(new TestStreamTag())));
}

// A simple ID is the stream ID, then "_BUF", then a serial. The second buffer's ID must carry the
// first one's serial plus one.
TEST_F(BufferMemory, IdentityAndModule) {
  std::vector<unsigned char> memory(16);
  SharedPointer<TestBuffer> first = MakeBuffer(memory.size(), memory.data());
  SharedPointer<TestBuffer> second = MakeBuffer(8);

  const std::string stream_id = BuildStreamID("DEV42", "S0");
  const std::string first_id = first->GetSimpleID();
  // rfind with position 0 returns 0 only when the ID begins with the prefix, so this checks the
  // prefix and nothing more.
  ASSERT_EQ(first_id.rfind(stream_id + "_BUF", 0), 0u) << first_id;
  // The serial starts after the stream ID and the four characters of "_BUF". For an ID ending in
  // "_BUF7", stoull reads 7, and the second buffer must then be "_BUF8".
  const uint64_t serial = std::stoull(first_id.substr(stream_id.size() + 4));
  EXPECT_EQ(second->GetSimpleID(), BuildBufferID("DEV42", "S0", serial + 1));

  char hex[32];
  // The full ID is the base address printed as lowercase hexadecimal with a 0x prefix, which
  // PRIxPTR produces; a base at 0x7f00 gives "0x7f00".
  snprintf(hex, sizeof(hex), "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(memory.data()));
  EXPECT_EQ(first->GetID(), hex);

  // A buffer built with an empty stream tag has no stream ID to build on, so its simple ID is
  // empty. It is made without MakeBuffer, so the test calls PostConstruct itself before asking for
  // the ID.
  SharedPointer<TestBuffer> untagged =
      MakeSharedPointer<TestBuffer>(nullptr, 8, nullptr, false, SharedPointer<StreamTag>());
  untagged->PostConstruct();
  EXPECT_EQ(untagged->GetSimpleID(), "");

  // A module without a port.
  EXPECT_EQ(first->GetModuleName(), "TLBuffer");
  // The port read gets a valid word and size, so the refusal can only come from the module having
  // no port.
  uint32_t word = 0;
  size_t size = sizeof(word);
  ClearLastError();
  EXPECT_EQ(first->ReadPort(0, &word, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_NOT_IMPLEMENTED, "Port functionality not implemented for this module."));
  INFO_DATATYPE type;
  // The port-info query passes a null output buffer and still gets NOT_IMPLEMENTED, not a
  // parameter error.
  EXPECT_EQ(first->GetPortInfo(PORT_INFO_PORTNAME, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
}

// The buffer offers an error event only; asking it for the new-buffer event gives an empty
// pointer.
TEST_F(BufferMemory, ErrorEventOfTheBuffer) {
  SharedPointer<TestBuffer> buffer = MakeBuffer(8);
  const SharedPointer<GenTLEvent> offered = buffer->GetSupportedEvent(EVENT_ERROR);
  // dynamic_cast checks the concrete class of the offered event; a null result would mean the
  // buffer offers some other event type.
  auto* error_event = dynamic_cast<GenTLErrorEvent*>(offered.get());
  ASSERT_NE(error_event, nullptr);
  EXPECT_FALSE(buffer->GetSupportedEvent(EVENT_NEW_BUFFER));

  // The event offered is the buffer's own: opening the buffer's handle starts its counters again.
  error_event->AddErrorEvent("old");
  ASSERT_EQ(error_event->GetNumFired(), 1u);
  ASSERT_EQ(buffer->Open(), GC_ERR_SUCCESS);
  EXPECT_EQ(error_event->GetNumFired(), 0u);
  // Close balances the Open above, so the buffer's handle is not left open when the test ends.
  buffer->Close();

  // An auxiliary buffer has no error event.
  SharedPointer<TestBuffer> aux = MakeAuxBuffer(8);
  EXPECT_FALSE(aux->GetSupportedEvent(EVENT_ERROR));
}

// Resizing an auxiliary buffer only ever makes it larger. A request at or below the current size
// succeeds and changes nothing. A larger request reallocates, keeps the old bytes and zeroes the
// new tail.
TEST_F(BufferMemory, AuxiliaryBufferGrowsButNeverShrinks) {
  SharedPointer<TestBuffer> aux = MakeAuxBuffer(100);
  ASSERT_TRUE(aux->IsAuxiliary());
  // The 0x5A pattern marks the old contents, so the test can check that they survive the
  // reallocation.
  memset(aux->GetBasePtr(), 0x5A, 100);

  EXPECT_TRUE(aux->ResizeAuxBuffer(40));
  EXPECT_EQ(aux->GetSize(), 100u);
  EXPECT_TRUE(aux->ResizeAuxBuffer(100));
  // adjust_calls counts the reallocation hook of the test buffer. Zero here shows that the
  // requests for 40 and 100 bytes did not touch the memory.
  EXPECT_EQ(aux->adjust_calls, 0);

  ASSERT_TRUE(aux->ResizeAuxBuffer(1000));
  EXPECT_EQ(aux->GetSize(), 1000u);
  EXPECT_EQ(aux->adjust_calls, 1);
  const unsigned char* bytes = static_cast<const unsigned char*>(aux->GetBasePtr());
  // Byte 99 is the last old byte and byte 100 the first new one. Growing from 100 to 1000 keeps
  // bytes 0..99 at 0x5A and zeroes bytes 100..999.
  EXPECT_EQ(bytes[99], 0x5A);
  EXPECT_EQ(bytes[100], 0);
  EXPECT_EQ(bytes[999], 0);

  // Running out of memory leaves the buffer as it was.
  void* base = aux->GetBasePtr();
  // Growing to SIZE_MAX fails and returns false. The hook count staying at 1 shows the hook never
  // ran for the failed request.
  EXPECT_FALSE(aux->ResizeAuxBuffer(SIZE_MAX));
  EXPECT_EQ(aux->GetSize(), 1000u);
  EXPECT_EQ(aux->GetBasePtr(), base);
  EXPECT_EQ(aux->adjust_calls, 1);
}

// Each case copies an auxiliary block into an 800-byte consumer buffer, then checks the bytes
// copied and what the target reports once it is received.
TEST_F(BufferMemory, CopyFromAuxiliaryBuffer) {
  // aux_size sets the auxiliary buffer's size. filled and real_length go into its transfer
  // results. aux_larger marks the block as too large for the auxiliary buffer, and therefore
  // incomplete.
  struct CopyCase {
    const char* name;
    size_t aux_size;
    size_t filled;
    size_t real_length;
    bool aux_larger;
    // Expected in the 800-byte consumer buffer:
    size_t copied;
    size_t size_filled;
    size_t data_size;
    bool larger;
    bool incomplete;
  };
  // Each result is a minimum taken against the 800-byte target. Bytes copied is the least of
  // filled, real length and 800 (1000/1000 gives 800, 500/1000 gives 500, 1000/600 gives 600).
  // SIZE_FILLED is the lesser of filled and 800. DATA_SIZE is the lesser of real length and 800. A
  // real length above 800 marks the target both larger than its buffer and incomplete.
  const CopyCase cases[] = {
      {"block larger than the buffer", 1000, 1000, 1000, false, 800, 800, 800, true, true},
      {"block that fits", 1000, 600, 600, false, 600, 600, 600, false, false},
      // The engine reports more data than its auxiliary buffer held: only what is there is read.
      {"truncated auxiliary block", 500, 500, 1000, true, 500, 500, 800, true, true},
      // A filled size beyond the consumer buffer would send the consumer reading past its end.
      {"filled size beyond the buffer", 1000, 1000, 600, false, 600, 800, 600, false, false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last 100 bytes of the vector form a guard zone of 0xEE. Any write past byte 799 changes
    // it and fails the comparison below.
    std::vector<unsigned char> memory(900, 0xEE);  // the last 100 bytes lie outside the buffer
    SharedPointer<TestBuffer> target = MakeBuffer(800, memory.data());
    SharedPointer<TestBuffer> aux = MakeAuxBuffer(c.aux_size);
    memset(aux->GetBasePtr(), 0x11, c.aux_size);

    // The target waits in the output queue with an older block; the auxiliary buffer was filled.
    Queue(*target);
    Schedule(*target);
    // The 10-byte fill is stale data. After the copy, SIZE_FILLED must report the auxiliary
    // block's size, never 10.
    Fill(*target, 10);
    Complete(*target);
    Schedule(*aux);
    BufferTransferResults_ results;
    results.filled_data_bytes = c.filled;
    results.real_data_length = c.real_length;
    // The test always sets the two flags to opposite values: the result is complete unless the
    // case says the block outgrew the auxiliary buffer.
    results.is_complete = !c.aux_larger;
    results.data_larger_than_buffer = c.aux_larger;
    aux->StoreTransferResults(results);
    Complete(*aux);

    // After the copy, metadata_source shows that the target takes its metadata from the auxiliary
    // buffer.
    target->CopyFromAuxBuffer(aux.get());
    EXPECT_EQ(target->metadata_source, aux.get());
    // The expected memory has the 0x11 pattern in the first copied bytes. Every other byte keeps
    // 0xEE, including the rest of the buffer and the guard zone.
    const std::vector<unsigned char> expected = [&] {
      std::vector<unsigned char> bytes(900, 0xEE);
      memset(bytes.data(), 0x11, c.copied);
      return bytes;
    }();
    EXPECT_EQ(memory, expected);

    // Data queries answer only after Receive has handed the buffer to the consumer, so the sizes
    // are read after this call.
    Receive(*target);
    EXPECT_EQ(SizeInfo(*target, BUFFER_INFO_SIZE_FILLED), c.size_filled);
    EXPECT_EQ(SizeInfo(*target, BUFFER_INFO_DATA_SIZE), c.data_size);
    INFO_DATATYPE type;
    bool flag = false;
    // A size of 1 matches the one-byte boolean answers of the two flag queries.
    size_t size = 1;
    ASSERT_EQ(target->GetBufferInfo(BUFFER_INFO_IS_INCOMPLETE, &type, &flag, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(flag, c.incomplete);
    ASSERT_EQ(target->GetBufferInfo(BUFFER_INFO_DATA_LARGER_THAN_BUFFER, &type, &flag, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(flag, c.larger);
  }
}

// Writes a chunk trailer (ID, length) in the given byte order.
void PutTrailer(std::vector<unsigned char>& area, size_t at, uint32_t id, uint32_t length,
                bool big_endian) {
  // Each pass writes byte i of both words. Big-endian puts the most significant byte first (shifts
  // 24, 16, 8, 0), and little-endian puts the least significant byte first (shifts 0, 8, 16, 24).
  // An id of 0x11223344 written big-endian gives 11 22 33 44 at `at`, then the length follows, so
  // a trailer takes 8 bytes.
  for (int i = 0; i < 4; ++i) {
    const int shift = big_endian ? 8 * (3 - i) : 8 * i;
    area[at + i] = static_cast<unsigned char>(id >> shift);
    area[at + 4 + i] = static_cast<unsigned char>(length >> shift);
  }
}

// Every case runs twice: with big-endian trailers through the GEV walk and with little-endian
// trailers through the U3V walk, each over a 128-byte buffer with 100 bytes filled.
TEST_F(BufferMemory, ChunkTrailerWalk) {
  const std::string kGevError = "GetBufferChunkData: invalid GEV chunk data layout discovered";
  const std::string kU3vError = "GetBufferChunkData: invalid U3V chunk data layout discovered";
  struct Trailer {
    size_t at;
    uint32_t id;
    uint32_t length;
  };
  // area is the number of bytes from the buffer start that the walk covers. The walk reads the
  // last trailer at area − 8, then steps back over that chunk's data to the next trailer. It must
  // land exactly on offset 0.
  struct ChunkCase {
    const char* name;
    size_t area;
    std::vector<Trailer> trailers;
    GC_ERROR code;
    std::vector<SINGLE_CHUNK_DATA> chunks;  // last chunk first
  };
  // In "two chunks" the walk reads the trailer at 20 (28 − 8) and finds 8 data bytes before it, at
  // offset 12. It then reads the trailer at 4 and finds 4 bytes at offset 0, ending exactly at the
  // start. Seven bytes cannot hold a trailer. An area of 15 leaves 3 bytes after its chunk. A
  // length of 5, or 0xFFFFFFFF, reaches before offset 0. An area of 120 exceeds the 100 filled
  // bytes, and 200 exceeds the 128-byte buffer.
  const ChunkCase cases[] = {
      {"empty area", 0, {}, GC_ERR_SUCCESS, {}},
      {"one chunk", 12, {{4, 0x11223344, 4}}, GC_ERR_SUCCESS, {{0x11223344, 0, 4}}},
      {"two chunks", 28, {{4, 1, 4}, {20, 2, 8}}, GC_ERR_SUCCESS, {{2, 12, 8}, {1, 0, 4}}},
      {"empty chunk", 8, {{0, 5, 0}}, GC_ERR_SUCCESS, {{5, 0, 0}}},
      {"seven bytes", 7, {}, GC_ERR_PARSING_CHUNK_DATA, {}},
      {"remainder below a trailer", 15, {{7, 1, 4}}, GC_ERR_PARSING_CHUNK_DATA, {}},
      {"length past the start", 12, {{4, 1, 5}}, GC_ERR_PARSING_CHUNK_DATA, {}},
      {"huge length", 12, {{4, 1, 0xFFFFFFFF}}, GC_ERR_PARSING_CHUNK_DATA, {}},
      {"area beyond the filled data", 120, {}, GC_ERR_ERROR, {}},
      {"area beyond the buffer", 200, {}, GC_ERR_ERROR, {}},
  };
  for (bool big_endian : {true, false}) {
    for (const ChunkCase& c : cases) {
      SCOPED_TRACE(std::string(big_endian ? "GEV " : "U3V ") + c.name);
      SharedPointer<TestBuffer> buffer = MakeBuffer(128);
      std::vector<unsigned char> area(128, 0);
      for (const Trailer& t : c.trailers) PutTrailer(area, t.at, t.id, t.length, big_endian);
      // Only the trailer bytes differ between cases; every other byte in the 128 is zero.
      memcpy(buffer->GetBasePtr(), area.data(), area.size());
      Queue(*buffer);
      Schedule(*buffer);
      // The walk is called directly on a filled buffer without Complete or Receive. Areas of 120
      // and 200 are measured against these 100 filled bytes and the 128-byte buffer.
      Fill(*buffer, 100);

      std::vector<SINGLE_CHUNK_DATA> chunks;
      ClearLastError();
      const GC_ERROR code = big_endian ? buffer->ParseChunkDataGEV(c.area, chunks)
                                       : buffer->ParseChunkDataU3V(c.area, chunks);
      ASSERT_EQ(code, c.code);
      if (code == GC_ERR_PARSING_CHUNK_DATA) {
        EXPECT_EQ(LastError(), Err(code, big_endian ? kGevError : kU3vError));
      }
      if (code == GC_ERR_ERROR) {
        EXPECT_EQ(LastError(),
                  Err(code, "GetBufferChunkData: reported chunk data size overflows the buffer"));
      }
      // A failed walk is checked only for its code and error text, never for its output list.
      if (code != GC_ERR_SUCCESS) continue;
      ASSERT_EQ(chunks.size(), c.chunks.size());
      for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].ChunkID, c.chunks[i].ChunkID);
        EXPECT_EQ(chunks[i].ChunkOffset, c.chunks[i].ChunkOffset);
        EXPECT_EQ(chunks[i].ChunkLength, c.chunks[i].ChunkLength);
      }
    }
  }
}

// The consumer's chunk query reaches the same walk. With gev_chunk_area at 12 and 12 filled bytes,
// it finds the single big-endian trailer at offset 4.
TEST_F(BufferMemory, ChunkDataThroughTheQuery) {
  SharedPointer<TestBuffer> buffer = MakeBuffer(64);
  std::vector<unsigned char> area(64, 0);
  PutTrailer(area, 4, 0xABCD, 4, true);
  memcpy(buffer->GetBasePtr(), area.data(), area.size());
  buffer->gev_chunk_area = 12;
  Queue(*buffer);
  Schedule(*buffer);
  Fill(*buffer, 12);
  Complete(*buffer);
  Receive(*buffer);

  SINGLE_CHUNK_DATA chunk = {};
  size_t count = 1;
  ASSERT_EQ(buffer->GetBufferChunkData(&chunk, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(chunk.ChunkID, 0xABCDu);
  EXPECT_EQ(chunk.ChunkOffset, 0);
  EXPECT_EQ(chunk.ChunkLength, 4u);

  // A failure of the walk reaches the consumer with its own code.
  buffer->gev_chunk_area = 13;
  EXPECT_EQ(buffer->GetBufferChunkData(nullptr, &count), GC_ERR_ERROR);
  buffer->gev_chunk_area = 11;
  EXPECT_EQ(buffer->GetBufferChunkData(nullptr, &count), GC_ERR_PARSING_CHUNK_DATA);
  // After the failed query, count still holds the 1 from the successful one.
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace buffer_test
