// The error event: its data as EventGetData copies it out and as EventGetDataInfo reads it back.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "GenTLStandardEvents.h"
#include "event_test_support.h"

namespace event_test {
namespace {

// The message is 20 characters, so it needs 21 bytes with its terminating zero; the first call
// offers only 20 and must fail without taking the entry, and the second, with 64 bytes, takes it.
TEST(ErrorEvent, DeliversTheMessageWithItsZero) {
  OpenEvent<GenTLErrorEvent> event;
  ASSERT_TRUE(event->AddErrorEvent("This is a test event"));

  char text[64];
  memset(text, 'x', sizeof(text));
  // One byte short: 20 characters plus the zero make 21.
  size_t size = 20;
  ClearLastError();
  EXPECT_EQ(event->GetData(text, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(), Err(GC_ERR_BUFFER_TOO_SMALL,
                             "EventGetData: the buffer is too small to hold the data."));
  // The failed call writes nothing into the buffer, so every byte is still the 'x' fill, and the
  // entry stays queued for the retry below.
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(event->GetQueueSize(), 1u);

  size = sizeof(text);
  ASSERT_EQ(event->GetData(text, &size, 0), GC_ERR_SUCCESS);
  // On success size is rewritten to the bytes actually copied, 21, not the 64 offered.
  EXPECT_EQ(size, 21u);
  EXPECT_STREQ(text, "This is a test event");
}

// A 3000-character message is cut so that the delivered data never exceeds kMaxEventSize: 1023
// characters plus the zero fill it exactly, although the buffer offers 4096 bytes.
TEST(ErrorEvent, OverlongMessageFitsTheAdvertisedSize) {
  OpenEvent<GenTLErrorEvent> event;
  ASSERT_TRUE(event->AddErrorEvent(std::string(3000, 'a')));
  std::vector<char> text(4096);
  size_t size = text.size();
  ASSERT_EQ(event->GetData(text.data(), &size, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(size, GenTLErrorEvent::kMaxEventSize);
  EXPECT_EQ(std::string(text.data()), std::string(1023, 'a'));
}

// An entry with a code of its own carries it behind the message's zero; EventGetDataInfo reads it
// back, and a consumer printing the data as text sees the message alone.
TEST(ErrorEvent, CarriesItsCode) {
  OpenEvent<GenTLErrorEvent> event;
  ASSERT_TRUE(event->AddErrorEvent(GC_ERR_IO, "camera lost"));
  ASSERT_TRUE(event->AddErrorEvent(GC_ERR_IO, std::string(3000, 'b')));
  char data[2048];
  size_t size = sizeof(data);
  ASSERT_EQ(event->GetData(data, &size, 0), GC_ERR_SUCCESS);
  // "camera lost" is 11 characters, 12 with its zero, and the code adds 4 bytes behind them, hence
  // 16.
  EXPECT_EQ(size, 12u + 4u);
  // EXPECT_STREQ stops at the zero, so the code bytes behind it never show up in the text.
  EXPECT_STREQ(data, "camera lost");

  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  int32_t id = 0;
  size_t id_size = sizeof(id);
  ASSERT_EQ(event->GetDataInfo(data, size, EVENT_DATA_ID, &type, &id, &id_size), GC_ERR_SUCCESS);
  EXPECT_EQ(id, GC_ERR_IO);
  uint64_t numid = 0;
  id_size = sizeof(numid);
  ASSERT_EQ(event->GetDataInfo(data, size, EVENT_DATA_NUMID, &type, &numid, &id_size),
            GC_ERR_SUCCESS);
  // NUMID gives the same code widened to 64 bits with its sign kept, so a negative code reads as a
  // large unsigned number.
  EXPECT_EQ(numid, static_cast<uint64_t>(int64_t{GC_ERR_IO}));
  // Data cut before the code falls back to GC_ERR_ERROR.
  id_size = sizeof(id);
  // A size of 12 hides the four code bytes; the call still succeeds but answers GC_ERR_ERROR
  // instead of GC_ERR_IO.
  ASSERT_EQ(event->GetDataInfo(data, 12, EVENT_DATA_ID, &type, &id, &id_size), GC_ERR_SUCCESS);
  EXPECT_EQ(id, GC_ERR_ERROR);

  // An overlong message is cut so that message and code fit the advertised size.
  size = sizeof(data);
  ASSERT_EQ(event->GetData(data, &size, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(size, GenTLErrorEvent::kMaxEventSize);
  // Five bytes are taken from the message: four for the code and one for the message's zero, so
  // that the whole entry is exactly kMaxEventSize.
  EXPECT_EQ(std::string(data), std::string(GenTLErrorEvent::kMaxEventSize - 5, 'b'));
  id_size = sizeof(id);
  ASSERT_EQ(event->GetDataInfo(data, size, EVENT_DATA_ID, &type, &id, &id_size), GC_ERR_SUCCESS);
  // Only the message was shortened, so the code read from the end of the cut data is still
  // GC_ERR_IO.
  EXPECT_EQ(id, GC_ERR_IO);
}

// Both maximum sizes are 1024, the same limit to which the overlong messages above are cut.
TEST(ErrorEvent, Info) {
  OpenEvent<GenTLErrorEvent> event;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t value = 0;
  size_t size = sizeof(value);
  ASSERT_EQ(event->GetEventInfo(EVENT_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1024u);
  ASSERT_EQ(event->GetEventInfo(EVENT_INFO_DATA_SIZE_MAX, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1024u);
  EXPECT_EQ(event->GetEventType(), EVENT_ERROR);
}

// The data here is a bare message with no code behind its zero, as an entry added without a code
// of its own delivers it.
TEST(ErrorEvent, DataInfo) {
  OpenEvent<GenTLErrorEvent> event;
  const char data[] = "This is a test event";

  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  int32_t id = 0;
  size_t size = sizeof(id);
  ASSERT_EQ(event->GetDataInfo(data, sizeof(data), EVENT_DATA_ID, &type, &id, &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_INT32);
  // -1001 is GC_ERR_ERROR, the fallback when no code follows the zero.
  EXPECT_EQ(id, -1001);

  uint64_t numid = 0;
  size = sizeof(numid);
  ASSERT_EQ(event->GetDataInfo(data, sizeof(data), EVENT_DATA_NUMID, &type, &numid, &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_UINT64);
  // 18446744073709550615 is 2^64 - 1001, the same -1001 read as an unsigned 64-bit number.
  EXPECT_EQ(numid, 18446744073709550615ULL);

  char value[64];
  size = sizeof(value);
  ASSERT_EQ(event->GetDataInfo(data, sizeof(data), EVENT_DATA_VALUE, &type, value, &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  // The value is the message with its zero: 20 characters plus 1 make 21 bytes.
  EXPECT_EQ(size, 21u);
  EXPECT_STREQ(value, "This is a test event");
}

// Each case is refused before any output is written; the loop checks the code, the thread's error
// text and that the size is left untouched.
TEST(ErrorEvent, BadDataInfoInput) {
  OpenEvent<GenTLErrorEvent> event;
  const std::string invalid =
      Err(GC_ERR_INVALID_PARAMETER, "GetEventDataInfo: invalid event buffer passed");
  const std::string corrupted =
      Err(GC_ERR_INVALID_PARAMETER, "GetEventDataInfo: corrupted event buffer passed");
  // 1025 bytes is one more than the 1024-byte maximum; it counts as corrupted even though every
  // byte is zero.
  const std::vector<char> overlong(1025, 0);
  // Five bytes with no zero among them; the case checks that the terminator is looked for only
  // within the given size.
  const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
  const char ok[] = "ok";

  struct BadCase {
    const char* name;
    const void* data;
    size_t data_size;
    EVENT_DATA_INFO_CMD cmd;
    GC_ERROR code;
    std::string error;
  };
  // Null data and zero size count as invalid, while data that is too long or lacks its zero counts
  // as corrupted; command 3 is not one of the data info commands and answers
  // GC_ERR_NOT_IMPLEMENTED.
  const BadCase cases[] = {
      {"null data", nullptr, 10, EVENT_DATA_VALUE, GC_ERR_INVALID_PARAMETER, invalid},
      {"zero size", ok, 0, EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, invalid},
      {"1025 bytes", overlong.data(), overlong.size(), EVENT_DATA_VALUE, GC_ERR_INVALID_PARAMETER,
       corrupted},
      // The zero must lie within the bytes passed; nothing behind them is read.
      {"no zero", unterminated, sizeof(unterminated), EVENT_DATA_VALUE, GC_ERR_INVALID_PARAMETER,
       corrupted},
      {"unknown command", ok, sizeof(ok), 3, GC_ERR_NOT_IMPLEMENTED,
       Err(GC_ERR_NOT_IMPLEMENTED, "GetEventDataInfo: unknown event data info command requested")},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first means a case that sets no error shows the "No Error" record rather than the
    // text left behind by the case before it.
    ClearLastError();
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char value[64];
    size_t size = sizeof(value);
    EXPECT_EQ(event->GetDataInfo(c.data, c.data_size, c.cmd, &type, value, &size), c.code);
    EXPECT_EQ(LastError(), c.error);
    // Size still equals 64, so no failing case has reported a length.
    EXPECT_EQ(size, sizeof(value));
  }
}

}  // namespace
}  // namespace event_test
