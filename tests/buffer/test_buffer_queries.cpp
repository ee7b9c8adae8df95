// The consumer's buffer queries: what each ownership state answers or refuses, every command's
// type and value, part and chunk queries, and failing hooks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "buffer_test_support.h"

namespace buffer_test {
namespace {

// These are the full error texts the queries record; they are compared whole through LastError.
constexpr const char* kNoData =
    "GetBufferInfo: attempt to query data-related info about a buffer which contains no data or is "
    "currently owned by the acquisition engine";
constexpr const char* kQueuedNewData =
    "GetBufferInfo: attempt to query new data status for buffer which is currently owned by the "
    "acquisition engine";

// The states are listed in the order BringTo reaches them. Requeued means a received buffer queued
// again.
enum class State { Announced, Queued, Scheduled, AwaitingDelivery, Received, Requeued };

// Gives the label for SCOPED_TRACE; the final return covers values outside the enum.
const char* Name(State state) {
  switch (state) {
    case State::Announced:
      return "announced";
    case State::Queued:
      return "queued";
    case State::Scheduled:
      return "scheduled";
    case State::AwaitingDelivery:
      return "awaiting delivery";
    case State::Received:
      return "received";
    case State::Requeued:
      return "queued again";
  }
  return "?";
}

// Moves the buffer through the acquisition sequence and stops at the requested state, so each
// state includes every earlier step. Fill always records 100 bytes, which the received-state
// checks expect. Requeued adds a second Queue after Receive.
void BringTo(GenTLBuffer& buffer, State state) {
  if (state == State::Announced) return;
  Queue(buffer);
  if (state == State::Queued) return;
  Schedule(buffer);
  if (state == State::Scheduled) return;
  Fill(buffer, 100);
  Complete(buffer);
  if (state == State::AwaitingDelivery) return;
  Receive(buffer);
  if (state == State::Received) return;
  Queue(buffer);
}

class BufferQueries : public ::testing::Test {
 protected:
  void SetUp() override { InstallTestBranding(true); }
};

// Reads a numeric answer into the low bytes of a 64-bit value.
GC_ERROR Query(GenTLBuffer& buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE& type, uint64_t& value,
               size_t& size) {
  // GetBufferInfo writes back the number of bytes it used, so value, size and type are reset on
  // every call. A refused query then shows up as value 0, size 8 and type UNKNOWN.
  value = 0;
  size = sizeof(value);
  type = INFO_DATATYPE_UNKNOWN;
  return buffer.GetBufferInfo(cmd, &type, &value, &size);
}

TEST_F(BufferQueries, AnswersByOwnershipState) {
  struct StateCase {
    State state;
    bool is_queued;
    bool is_acquiring;
    // NEW_DATA: refused while queued, else its value.
    bool new_data_refused;
    bool new_data;
    // Data commands, chunks and parts answer only here.
    bool data;
  };
  // The table reads as follows. A buffer counts as queued from Queue until Receive. It is
  // acquiring only while Scheduled. Only a Received buffer holds data for the consumer.
  // AwaitingDelivery is completed but still queued.
  const StateCase cases[] = {
      {State::Announced, false, false, false, false, false},
      {State::Queued, true, false, true, false, false},
      {State::Scheduled, true, true, true, false, false},
      {State::AwaitingDelivery, true, false, true, false, false},
      {State::Received, false, false, false, true, true},
      {State::Requeued, true, false, true, false, false},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(Name(c.state));
    SharedPointer<TestBuffer> buffer = MakeBuffer(256);
    BringTo(*buffer, c.state);
    INFO_DATATYPE type;
    uint64_t value;
    size_t size;

    // Never refused.
    EXPECT_EQ(Query(*buffer, BUFFER_INFO_BASE, type, value, size), GC_ERR_SUCCESS);
    EXPECT_EQ(Query(*buffer, BUFFER_INFO_SIZE, type, value, size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 256u);
    ASSERT_EQ(Query(*buffer, BUFFER_INFO_IS_QUEUED, type, value, size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, c.is_queued ? 1u : 0u);
    ASSERT_EQ(Query(*buffer, BUFFER_INFO_IS_ACQUIRING, type, value, size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, c.is_acquiring ? 1u : 0u);
    // TLTYPE answers with a string, so it gets a character buffer instead of the 8-byte value that
    // Query uses.
    char tltype[16];
    size_t tlsize = sizeof(tltype);
    EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_TLTYPE, &type, tltype, &tlsize), GC_ERR_SUCCESS);

    ClearLastError();
    // NEW_DATA is refused in every queued state, even AwaitingDelivery where filled data exists.
    // An announced buffer answers 0 and a received one answers 1.
    if (c.new_data_refused) {
      EXPECT_EQ(Query(*buffer, BUFFER_INFO_NEW_DATA, type, value, size), GC_ERR_NOT_AVAILABLE);
      EXPECT_EQ(LastError(), Err(GC_ERR_NOT_AVAILABLE, kQueuedNewData));
    } else {
      ASSERT_EQ(Query(*buffer, BUFFER_INFO_NEW_DATA, type, value, size), GC_ERR_SUCCESS);
      EXPECT_EQ(value, c.new_data ? 1u : 0u);
    }

    // One expected code serves all the data queries below, since they succeed only in the Received
    // state.
    const GC_ERROR data_result = c.data ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
    ClearLastError();
    EXPECT_EQ(Query(*buffer, BUFFER_INFO_SIZE_FILLED, type, value, size), data_result);
    if (c.data) {
      EXPECT_EQ(value, 100u);
    } else {
      // A refused query leaves value at 0 and size at 8, as Query set them, so nothing is written
      // on refusal.
      EXPECT_EQ(LastError(), Err(GC_ERR_NOT_AVAILABLE, kNoData));
      EXPECT_EQ(value, 0u);
      EXPECT_EQ(size, sizeof(value));
    }
    // Hook-backed data commands are not even asked.
    EXPECT_EQ(Query(*buffer, BUFFER_INFO_TIMESTAMP, type, value, size), data_result);

    // The chunk count, the part count and part info follow the same rule. Part info records the
    // same text under its own function name.
    size_t chunks = 0;
    EXPECT_EQ(buffer->GetBufferChunkData(nullptr, &chunks), data_result);
    uint32_t parts = 0;
    EXPECT_EQ(buffer->GetNumBufferParts(&parts), data_result);
    EXPECT_EQ(buffer->GetBufferPartInfo(0, BUFFER_PART_INFO_WIDTH, &type, &value, &size),
              data_result);
    if (!c.data) {
      EXPECT_EQ(LastError(),
                Err(GC_ERR_NOT_AVAILABLE,
                    "GetBufferPartInfo: attempt to query data-related info about a buffer which "
                    "contains no data or is currently owned by the acquisition engine"));
    }
  }
}

// This test checks every command a received consumer buffer answers, with its type and value.
// Answers the buffer does not keep itself are fixed test answers, compared as given.
TEST_F(BufferQueries, EveryCommandOfAReceivedBuffer) {
  std::vector<unsigned char> memory(256);
  int user = 0;
  SharedPointer<TestBuffer> buffer = MakeBuffer(memory.size(), memory.data(), &user);
  BringTo(*buffer, State::Received);

  struct CommandCase {
    BUFFER_INFO_CMD cmd;
    INFO_DATATYPE type;
    uint64_t value;
  };
  // Pointer answers are turned into integers through uintptr_t, so the table can hold them as
  // uint64_t.
  const uint64_t base = reinterpret_cast<uintptr_t>(memory.data());
  const uint64_t user_ptr = reinterpret_cast<uintptr_t>(&user);
  const CommandCase cases[] = {
      {BUFFER_INFO_BASE, INFO_DATATYPE_PTR, base},
      {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET, 256},
      {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR, user_ptr},
      {BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64, 1004},
      {BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8, 1},
      {BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8, 0},
      {BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8, 0},
      {BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8, 0},
      {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, 100},
      {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET, 640},
      {BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET, 480},
      {BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET, 12},
      {BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET, 13},
      {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET, 14},
      {BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET, 15},
      {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, 16},
      {BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8, 1},
      {BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET, 18},
      {BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET, PAYLOAD_TYPE_MULTI_PART},
      {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64, 0x02180014},
      {BUFFER_INFO_PIXELFORMAT_NAMESPACE, INFO_DATATYPE_UINT64, PIXELFORMAT_NAMESPACE_PFNC_32BIT},
      {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET, 22},
      {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, INFO_DATATYPE_SIZET, 23},
      {BUFFER_INFO_CHUNKLAYOUTID, INFO_DATATYPE_UINT64, 24},
      {BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32, PIXELENDIANNESS_BIG},
      {BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET, 100},
      {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64, 1003},
      {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8, 0},
      {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8, 1},
  };
  // The table is indexed by the type an answer reports. Each entry is the byte count the query
  // must write back, and types not used in these cases hold 0.
  const size_t kSizes[] = {0, 0, 0, 0, 2, 4, 4, 8, 8, 0, 8, 1, 8, 0};
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.cmd);
    INFO_DATATYPE type;
    uint64_t value;
    size_t size;
    ASSERT_EQ(Query(*buffer, c.cmd, type, value, size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
    // The size written back follows the type, not the slot. A BOOL8 answer in the 8-byte value
    // still reports its own smaller size.
    EXPECT_EQ(size, kSizes[c.type]);
  }

  // String answers report their length including the terminating zero: "Custom" has 6 characters,
  // so its size is 7.
  const std::pair<BUFFER_INFO_CMD, std::string> strings[] = {{BUFFER_INFO_TLTYPE, "Custom"},
                                                             {BUFFER_INFO_FILENAME, "frame.bin"}};
  for (const auto& [cmd, text] : strings) {
    SCOPED_TRACE(cmd);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char answer[32];
    size_t size = sizeof(answer);
    ASSERT_EQ(buffer->GetBufferInfo(cmd, &type, answer, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(size, text.size() + 1);
    EXPECT_EQ(std::string(answer), text);
  }
}

// Unknown numbers are refused in every state with NOT_IMPLEMENTED, never with the NOT_AVAILABLE of
// a data query on a buffer without data. This covers a negative number and numbers above the known
// commands.
TEST_F(BufferQueries, UnknownCommandsInEveryState) {
  for (State state : {State::Announced, State::Queued, State::Received}) {
    SCOPED_TRACE(Name(state));
    SharedPointer<TestBuffer> buffer = MakeBuffer(64);
    BringTo(*buffer, state);
    for (BUFFER_INFO_CMD cmd : {31, 999, 1000, -1}) {
      SCOPED_TRACE(cmd);
      ClearLastError();
      INFO_DATATYPE type;
      uint64_t value;
      size_t size;
      EXPECT_EQ(Query(*buffer, cmd, type, value, size), GC_ERR_NOT_IMPLEMENTED);
      EXPECT_EQ(LastError(), Err(GC_ERR_NOT_IMPLEMENTED,
                                 "GetBufferInfo: unknown buffer info command requested"));
    }
  }
}

// With hook_error set, every query answered by a hook fails with that code. The buffer passes the
// code on unchanged.
TEST_F(BufferQueries, FailingHookPassesItsCodeOn) {
  SharedPointer<TestBuffer> buffer = MakeBuffer(64);
  BringTo(*buffer, State::Received);
  buffer->hook_error = GC_ERR_IO;
  ClearLastError();
  INFO_DATATYPE type;
  uint64_t value;
  size_t size;
  for (BUFFER_INFO_CMD cmd : {BUFFER_INFO_TIMESTAMP, BUFFER_INFO_PAYLOADTYPE, BUFFER_INFO_FILENAME,
                              BUFFER_INFO_PIXEL_ENDIANNESS, BUFFER_INFO_CONTAINS_CHUNKDATA}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(Query(*buffer, cmd, type, value, size), GC_ERR_IO);
    // value keeps the 0 that Query wrote, so a failing hook writes nothing into the answer.
    EXPECT_EQ(value, 0u);
  }
  // Results kept by the buffer itself still answer.
  EXPECT_EQ(Query(*buffer, BUFFER_INFO_SIZE_FILLED, type, value, size), GC_ERR_SUCCESS);
  // parts starts at 7 to show that a failing count leaves the output untouched.
  uint32_t parts = 7;
  EXPECT_EQ(buffer->GetNumBufferParts(&parts), GC_ERR_IO);
  EXPECT_EQ(parts, 7u);
  EXPECT_EQ(buffer->GetBufferPartInfo(0, BUFFER_PART_INFO_BASE, &type, &value, &size), GC_ERR_IO);
  size_t chunks = 0;
  EXPECT_EQ(buffer->GetBufferChunkData(nullptr, &chunks), GC_ERR_IO);
  // The hook records no text of its own here, and the framework adds none.
  EXPECT_EQ(LastError(), Err(GC_ERR_SUCCESS, "No Error"));
}

// The received test buffer reports three parts, and each command is asked of part index 2.
TEST_F(BufferQueries, Parts) {
  SharedPointer<TestBuffer> buffer = MakeBuffer(64);
  BringTo(*buffer, State::Received);

  ClearLastError();
  EXPECT_EQ(buffer->GetNumBufferParts(nullptr), GC_ERR_INVALID_PARAMETER);
  uint32_t parts = 0;
  ASSERT_EQ(buffer->GetNumBufferParts(&parts), GC_ERR_SUCCESS);
  EXPECT_EQ(parts, 3u);

  struct PartCase {
    BUFFER_PART_INFO_CMD cmd;
    INFO_DATATYPE type;
    uint64_t value;
  };
  // Part 2's base is expected two bytes past the buffer base.
  const uint64_t base = reinterpret_cast<uintptr_t>(buffer->GetBasePtr());
  const PartCase cases[] = {
      {BUFFER_PART_INFO_BASE, INFO_DATATYPE_PTR, base + 2},
      {BUFFER_PART_INFO_DATA_SIZE, INFO_DATATYPE_SIZET, 103},
      {BUFFER_PART_INFO_DATA_TYPE, INFO_DATATYPE_SIZET, PART_DATATYPE_3D_IMAGE},
      {BUFFER_PART_INFO_DATA_FORMAT, INFO_DATATYPE_UINT64, 103},
      {BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, INFO_DATATYPE_UINT64, 104},
      {BUFFER_PART_INFO_WIDTH, INFO_DATATYPE_SIZET, 105},
      {BUFFER_PART_INFO_HEIGHT, INFO_DATATYPE_SIZET, 106},
      {BUFFER_PART_INFO_XOFFSET, INFO_DATATYPE_SIZET, 107},
      {BUFFER_PART_INFO_YOFFSET, INFO_DATATYPE_SIZET, 108},
      {BUFFER_PART_INFO_XPADDING, INFO_DATATYPE_SIZET, 109},
      {BUFFER_PART_INFO_SOURCE_ID, INFO_DATATYPE_UINT64, 110},
      {BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET, 111},
      // The GenTL 1.6 numbers and the ones before them ask the same hooks.
      {BUFFER_PART_INFO_REGION_ID, INFO_DATATYPE_UINT64, 3300},
      {BUFFER_PART_INFO_DATA_PURPOSE_ID, INFO_DATATYPE_UINT64, 3301},
      {BUFFER_PART_INFO_REGION_ID_BEFORE_1_6, INFO_DATATYPE_UINT64, 3300},
      {BUFFER_PART_INFO_DATA_PURPOSE_ID_BEFORE_1_6, INFO_DATATYPE_UINT64, 3301},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.cmd);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    uint64_t value = 0;
    size_t size = sizeof(value);
    ASSERT_EQ(buffer->GetBufferPartInfo(2, c.cmd, &type, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(value, c.value);
  }
  // 14, 1000 and 3302 lie outside the known part commands. 3302 is the first number after the
  // 3300/3301 pair above.
  for (BUFFER_PART_INFO_CMD cmd : {14, 1000, 3302}) {
    SCOPED_TRACE(cmd);
    ClearLastError();
    INFO_DATATYPE type;
    uint64_t value;
    size_t size = sizeof(value);
    EXPECT_EQ(buffer->GetBufferPartInfo(0, cmd, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(), Err(GC_ERR_NOT_IMPLEMENTED,
                               "GetBufferPartInfo: unknown buffer info command requested"));
  }
}

TEST_F(BufferQueries, PartsOfAProducerThatIsNotMultiPartAware) {
  InstallTestBranding(false);
  SharedPointer<TestBuffer> buffer = MakeBuffer(64);
  InstallTestBranding(true);  // taken at construction: the buffer keeps its answer
  BringTo(*buffer, State::Received);
  uint32_t parts = 0;
  ClearLastError();
  // Both part queries are refused with the same support message, each under its own function name.
  EXPECT_EQ(buffer->GetNumBufferParts(&parts), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), Err(GC_ERR_NOT_IMPLEMENTED,
                             "GetNumBufferParts: this transport layer implementation does not "
                             "support multi-part payloads."));
  INFO_DATATYPE type;
  uint64_t value;
  size_t size = sizeof(value);
  EXPECT_EQ(buffer->GetBufferPartInfo(0, BUFFER_PART_INFO_BASE, &type, &value, &size),
            GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), Err(GC_ERR_NOT_IMPLEMENTED,
                             "GetBufferPartInfo: this transport layer implementation does not "
                             "support multi-part payloads."));
}

// The chunk query works like this. A null count pointer is an error. A null array asks only for
// the count. An array that is too short fails. A long enough array receives the chunks, and count
// is set to the number written.
TEST_F(BufferQueries, ChunkData) {
  SharedPointer<TestBuffer> buffer = MakeBuffer(64);
  BringTo(*buffer, State::Received);

  ClearLastError();
  EXPECT_EQ(buffer->GetBufferChunkData(nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_INVALID_PARAMETER, "GetBufferChunkData: invalid number-of_chunks pointer"));

  size_t count = 0;
  ASSERT_EQ(buffer->GetBufferChunkData(nullptr, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);

  SINGLE_CHUNK_DATA chunks[4] = {};
  count = 1;
  // Count 1 is below the 2 chunks, so the call fails. Count stays 1 instead of becoming the 2
  // needed, and chunks[0] stays zero.
  EXPECT_EQ(buffer->GetBufferChunkData(chunks, &count), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_BUFFER_TOO_SMALL,
                "GetBufferChunkData: the buffer is not sufficient for the complete chunk data."));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(chunks[0].ChunkID, 0u);

  count = 4;
  ASSERT_EQ(buffer->GetBufferChunkData(chunks, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(chunks[0].ChunkID, 7u);
  EXPECT_EQ(chunks[1].ChunkID, 8u);
  EXPECT_EQ(chunks[1].ChunkOffset, 12);
  EXPECT_EQ(chunks[1].ChunkLength, 8u);

  // When chunk_data_present is false, the query answers NO_DATA even though the buffer is
  // received.
  buffer->chunk_data_present = false;
  EXPECT_EQ(buffer->GetBufferChunkData(nullptr, &count), GC_ERR_NO_DATA);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_NO_DATA, "GetBufferChunkData: no valid chunk data in the buffer"));
}

}  // namespace
}  // namespace buffer_test
