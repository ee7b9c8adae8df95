// The logged service in front of a fake service: the exact text of the call and result lines,
// bounded reads of consumer buffers, and pass-through of arguments and results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GenTLSrvLogged.h"
#include "GenTLSrvLoggedFormat.h"
#include "Logger.h"
#include "fake_service.h"
#include "null_calls.h"

namespace {

using logged_test::CallWith;
using logged_test::FakeService;
using logged_test::kNullCalls;
using logged_test::NullCallCase;

std::string PtrText(const void* p) {
  std::ostringstream os;
  os << p;
  return os.str();
}

// A consumer buffer of exactly `size` bytes on the heap, so that a read past it is caught by the
// address sanitizer.
std::unique_ptr<unsigned char[]> ExactBuffer(const std::vector<unsigned char>& bytes) {
  // At least one byte is allocated, so an empty buffer still has a valid, distinct address.
  // Exactly the given bytes are copied in.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes.size() == 0 ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return buffer;
}

template <class T>
std::vector<unsigned char> BytesOf(T value) {
  // The value's bytes in host order. For example, uint32_t 42 on a little-endian host gives 2a 00
  // 00 00.
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

class LoggedServiceTest : public ::testing::Test {
 protected:
  // The level is raised to Info so the logged service writes. std::cerr is pointed at captured_,
  // and the old buffer is saved for TearDown.
  void SetUp() override {
    saved_level_ = tllog_severity_level.load();
    tllog_severity_level.store(TLLOG_INFO);
    saved_cerr_ = std::cerr.rdbuf(captured_.rdbuf());
  }
  void TearDown() override {
    // Restores std::cerr before captured_ is destroyed with the fixture, so no later write reaches
    // a dead buffer.
    std::cerr.rdbuf(saved_cerr_);
    tllog_severity_level.store(saved_level_);
  }

  // The message texts of the lines written since the last call; every line must be a complete
  // "TLCall" line at Info.
  std::vector<std::string> TakeLines() {
    // Uses the same line layout as the consumer test. Unlike there, any line that does not match
    // counts as a failure.
    static const std::regex head("TLCall {6}Info {4} *[0-9]+ *[0-9]+ {4}(.*)");
    std::vector<std::string> messages;
    std::istringstream text(captured_.str());
    // Clearing the capture means each check sees only the lines from the calls made since the
    // previous one.
    captured_.str("");
    std::string line;
    while (std::getline(text, line)) {
      std::smatch match;
      if (!std::regex_match(line, match, head)) {
        ADD_FAILURE() << "not a call log line: " << line;
        continue;
      }
      messages.push_back(match[1]);
    }
    return messages;
  }

  // The result line of the one call made since the last TakeLines.
  std::string ResultLine() {
    std::vector<std::string> lines = TakeLines();
    // Any count other than two (a call line and a result line) fails, and an empty string is
    // returned.
    if (lines.size() != 2) {
      ADD_FAILURE() << "expected two lines, got " << lines.size();
      return "";
    }
    return lines[1];
  }

  // Declared before logged, so the fake exists when the wrapper takes its address.
  FakeService fake;
  GenTLSrvLogged logged{&fake};

 private:
  std::ostringstream captured_;
  std::streambuf* saved_cerr_ = nullptr;
  // The global level found at SetUp, put back in TearDown so other tests are unaffected.
  uint64_t saved_level_ = 0;
};

// Every parameter zero or null.
auto kZero = [](auto* tag, std::size_t) { return std::remove_pointer_t<decltype(tag)>{}; };

// Every parameter a distinct value; pointers point nowhere, so any rendering would crash.
auto kBogus = [](auto* tag, std::size_t position) {
  using T = std::remove_pointer_t<decltype(tag)>;
  // Each pointer parameter gets 0x10 plus 8 times its position, so position 2 gets 0x20. Any
  // attempt to render through such a pointer would crash.
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(std::uintptr_t{0x10} + 8 * position);
  } else if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else {
    // Other parameters get 1000 plus their position, so each argument is recognisable in the
    // fake's record.
    return static_cast<T>(1000 + position);
  }
};

TEST_F(LoggedServiceTest, EveryFunctionWritesItsCallAndResultLineWithNullArguments) {
  // The table must hold one entry per function, in the order of MORLO_GENTL_FUNCTIONS; the
  // assertion inside the macro checks this name by name.
  ASSERT_EQ(std::size(kNullCalls), 57u);
  // Every forwarded call returns this code, so each result line starts with the same fixed text
  // followed by the table's output rendering.
  fake.result = GC_ERR_INVALID_HANDLE;
  std::size_t index = 0;
#define MORLO_CHECK_NULL_CALL(name, params, args)                                                  \
  {                                                                                                \
    SCOPED_TRACE(#name);                                                                           \
    const NullCallCase& expected = kNullCalls[index++];                                            \
    ASSERT_STREQ(expected.function, #name) << "table out of the standard order";                   \
    fake.calls.clear();                                                                            \
    EXPECT_EQ(CallWith(logged, &GenTLSrv::name, kZero), GC_ERR_INVALID_HANDLE);                    \
    ASSERT_EQ(fake.calls.size(), 1u);                                                              \
    EXPECT_EQ(fake.calls[0].substr(0, std::strlen(#name) + 1), #name "(");                         \
    const std::vector<std::string> lines = TakeLines();                                            \
    ASSERT_EQ(lines.size(), 2u);                                                                   \
    EXPECT_EQ(lines[0], expected.call_line);                                                       \
    EXPECT_EQ(lines[1],                                                                            \
              std::string("...returned -1006 [GC_ERR_INVALID_HANDLE]") + expected.result_outputs); \
  }
  // For each function, the fake must record exactly one call beginning with "name(", and exactly
  // two lines must be written.
  MORLO_GENTL_FUNCTIONS(MORLO_CHECK_NULL_CALL)
#undef MORLO_CHECK_NULL_CALL
}

// Below Info the wrapper must forward unchanged and write nothing. The pointers kBogus makes would
// crash any rendering, so silence is also checked by the absence of a crash.
TEST_F(LoggedServiceTest, BelowInfoLevelCallsPassThroughUnchangedAndNothingIsWritten) {
  FakeService direct;
  // Each level starts again from -2001, so within a level the first function returns -2001, the
  // next -2002, and so on, and a result mixed up between functions would be caught.
  for (uint64_t level : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(level);
    tllog_severity_level.store(level);
    int code = -2000;
#define MORLO_CHECK_PASS_THROUGH(name, params, args)                     \
  {                                                                      \
    fake.result = direct.result = --code;                                \
    EXPECT_EQ(CallWith(logged, &GenTLSrv::name, kBogus), code) << #name; \
    EXPECT_EQ(CallWith(direct, &GenTLSrv::name, kBogus), code) << #name; \
  }
    MORLO_GENTL_FUNCTIONS(MORLO_CHECK_PASS_THROUGH)
#undef MORLO_CHECK_PASS_THROUGH
    ASSERT_EQ(fake.calls.size(), 57u);
    // Equal call records show the arguments reached the fake exactly as they reach a fake called
    // directly.
    EXPECT_EQ(fake.calls, direct.calls);
    EXPECT_TRUE(TakeLines().empty());
    // Cleared so the next level's count and comparison start empty.
    fake.calls.clear();
    direct.calls.clear();
  }
}

// Values appear only for two, four or eight bytes, as unsigned then signed. For example, fe
// followed by seven ff bytes reads as 18446744073709551614U and -2S, while three bytes show as
// bytes alone.
TEST_F(LoggedServiceTest, PortDataShowsTheBytesAndForTwoFourAndEightBytesTheirValues) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* rendering;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x00}, "{ 01 00 00 00 } [1U, 1S]"},
      {{0xff, 0xff}, "{ ff ff } [65535U, -1S]"},
      {{0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "{ fe ff ff ff ff ff ff ff } [18446744073709551614U, -2S]"},
      {{0x00, 0x00, 0x00, 0x80}, "{ 00 00 00 80 } [2147483648U, -2147483648S]"},
      {{0x0a, 0x0b, 0x0c}, "{ 0a 0b 0c }"},
      {{0x2a}, "{ 2a }"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "{ 00 01 02 03 04 05 06 07 ... }"},
      {{}, "{ }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rendering);
    // The port writes the bytes and reports their count in a buffer of exactly that size.
    std::unique_ptr<unsigned char[]> buffer =
        ExactBuffer(std::vector<unsigned char>(c.bytes.size(), 0x5a));
    size_t size = c.bytes.size();
    // Writes exactly the case's bytes and reports their count, so the log reads the whole buffer
    // and no more.
    fake.on_GCReadPort = [&](PORT_HANDLE, uint64_t, void* pBuffer, size_t* piSize) {
      if (!c.bytes.empty()) std::memcpy(pBuffer, c.bytes.data(), c.bytes.size());
      *piSize = c.bytes.size();
      return GC_ERR_SUCCESS;
    };
    // This handle renders as "0x1234" in both call lines.
    PORT_HANDLE port = reinterpret_cast<PORT_HANDLE>(0x1234);
    ASSERT_EQ(logged.GCReadPort(port, 0x10000, buffer.get(), &size), GC_ERR_SUCCESS);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    // The call line shows the size before the call in brackets, next to the address of the size.
    EXPECT_EQ(lines[0], "Called GCReadPort (hPort=0x1234, iAddress=0x10000, pBuffer=" +
                            PtrText(buffer.get()) + ", piSize=" + PtrText(&size) + " [" +
                            std::to_string(c.bytes.size()) + "])");
    EXPECT_EQ(lines[1], std::string("...returned 0 [GC_ERR_SUCCESS], *pBuffer=") + c.rendering +
                            ", *piSize=" + std::to_string(c.bytes.size()));

    // A write shows the data it is given, before the call.
    std::unique_ptr<unsigned char[]> data = ExactBuffer(c.bytes);
    // Reset to the data size, which is the capacity the write call line shows.
    size = c.bytes.size();
    // The fake fails and reports zero bytes written, so the result line shows only the size.
    fake.on_GCWritePort = [](PORT_HANDLE, uint64_t, const void*, size_t* piSize) {
      *piSize = 0;  // nothing written
      return GC_ERR_IO;
    };
    // The write's call line shows the input data as *pBuffer, rendered before the call, and the
    // address in hex.
    ASSERT_EQ(logged.GCWritePort(port, 0xabcdef0123, data.get(), &size), GC_ERR_IO);
    const std::vector<std::string> write_lines = TakeLines();
    ASSERT_EQ(write_lines.size(), 2u);
    EXPECT_EQ(write_lines[0],
              std::string("Called GCWritePort (hPort=0x1234, iAddress=0xabcdef0123, *pBuffer=") +
                  c.rendering + ", piSize=" + PtrText(&size) + " [" +
                  std::to_string(c.bytes.size()) + "])");
    EXPECT_EQ(write_lines[1], "...returned -1010 [GC_ERR_IO], *piSize=0");
  }
}

// Each answer is rendered by its reported type and size. Examples: a double of one third shows as
// 0.333333. A BOOL8 byte of 7 shows as 1. STRINGLIST gets no name and shows as raw bytes. A
// four-byte UINT64 answer shows as bytes instead of a number.
TEST_F(LoggedServiceTest, InfoResultsAreRenderedByTheirTypeWithinTheReportedSize) {
  struct Case {
    INFO_DATATYPE type;
    std::vector<unsigned char> bytes;  // the answer, in a buffer of exactly this size
    const char* rendering;
  };
  const std::string text = "MorloGenTL";
  const Case cases[] = {
      {INFO_DATATYPE_STRING,
       std::vector<unsigned char>(text.c_str(), text.c_str() + text.size() + 1),
       "*piType=1 [INFO_DATATYPE_STRING], *pBuffer=MorloGenTL, *piSize=11"},
      {INFO_DATATYPE_INT16, BytesOf<int16_t>(-2),
       "*piType=3 [INFO_DATATYPE_INT16], *pBuffer=-2, *piSize=2"},
      {INFO_DATATYPE_UINT16, BytesOf<uint16_t>(65535),
       "*piType=4 [INFO_DATATYPE_UINT16], *pBuffer=65535, *piSize=2"},
      {INFO_DATATYPE_INT32, BytesOf<int32_t>(-5),
       "*piType=5 [INFO_DATATYPE_INT32], *pBuffer=-5, *piSize=4"},
      {INFO_DATATYPE_UINT32, BytesOf<uint32_t>(42),
       "*piType=6 [INFO_DATATYPE_UINT32], *pBuffer=42, *piSize=4"},
      {INFO_DATATYPE_INT64, BytesOf<int64_t>(-9000000000),
       "*piType=7 [INFO_DATATYPE_INT64], *pBuffer=-9000000000, *piSize=8"},
      {INFO_DATATYPE_UINT64, BytesOf<uint64_t>(std::numeric_limits<uint64_t>::max()),
       "*piType=8 [INFO_DATATYPE_UINT64], *pBuffer=18446744073709551615, *piSize=8"},
      {INFO_DATATYPE_FLOAT64, BytesOf<double>(2.5),
       "*piType=9 [INFO_DATATYPE_FLOAT64], *pBuffer=2.5, *piSize=8"},
      {INFO_DATATYPE_FLOAT64, BytesOf<double>(1.0 / 3),
       "*piType=9 [INFO_DATATYPE_FLOAT64], *pBuffer=0.333333, *piSize=8"},
      {INFO_DATATYPE_PTR, BytesOf<void*>(reinterpret_cast<void*>(0x7f00)),
       "*piType=10 [INFO_DATATYPE_PTR], *pBuffer=0x7f00, *piSize=8"},
      {INFO_DATATYPE_PTR, BytesOf<void*>(nullptr),
       "*piType=10 [INFO_DATATYPE_PTR], *pBuffer=0, *piSize=8"},
      {INFO_DATATYPE_BOOL8, {1}, "*piType=11 [INFO_DATATYPE_BOOL8], *pBuffer=1, *piSize=1"},
      {INFO_DATATYPE_BOOL8, {0}, "*piType=11 [INFO_DATATYPE_BOOL8], *pBuffer=0, *piSize=1"},
      {INFO_DATATYPE_BOOL8, {7}, "*piType=11 [INFO_DATATYPE_BOOL8], *pBuffer=1, *piSize=1"},
      {INFO_DATATYPE_SIZET, BytesOf<size_t>(4096),
       "*piType=12 [INFO_DATATYPE_SIZET], *pBuffer=4096, *piSize=8"},
      {INFO_DATATYPE_PTRDIFF, BytesOf<ptrdiff_t>(-3),
       "*piType=14 [INFO_DATATYPE_PTRDIFF], *pBuffer=-3, *piSize=8"},
      {INFO_DATATYPE_BUFFER,
       {0xde, 0xad, 0xbe, 0xef},
       "*piType=13 [INFO_DATATYPE_BUFFER], *pBuffer={ de ad be ef }, *piSize=4"},
      {INFO_DATATYPE_BUFFER, std::vector<unsigned char>(20, 0x11),
       "*piType=13 [INFO_DATATYPE_BUFFER], *pBuffer={ 11 11 11 11 11 11 11 11 ... }, *piSize=20"},
      {INFO_DATATYPE_STRINGLIST,
       {0x61, 0x00},
       "*piType=2 [Unknown], *pBuffer={ 61 00 }, *piSize=2"},
      {INFO_DATATYPE_UNKNOWN,
       {0x01},
       "*piType=0 [INFO_DATATYPE_UNKNOWN], *pBuffer={ 01 }, *piSize=1"},
      {1000, {0x01, 0x02}, "*piType=1000 [Unknown], *pBuffer={ 01 02 }, *piSize=2"},
      // A numeric answer shorter than its type is shown as the bytes reported, never read further.
      {INFO_DATATYPE_UINT64,
       {0x01, 0x00, 0x00, 0x00},
       "*piType=8 [INFO_DATATYPE_UINT64], *pBuffer={ 01 00 00 00 }, *piSize=4"},
      {INFO_DATATYPE_FLOAT64, {}, "*piType=9 [INFO_DATATYPE_FLOAT64], *pBuffer={ }, *piSize=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rendering);
    std::unique_ptr<unsigned char[]> buffer =
        ExactBuffer(std::vector<unsigned char>(c.bytes.size(), 0));
    // Preset to -1, so the rendering can only come from what the fake wrote.
    INFO_DATATYPE type = -1;
    size_t size = c.bytes.size();
    fake.on_DSGetBufferInfo = [&](DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE* piType,
                                  void* pBuffer, size_t* piSize) {
      *piType = c.type;
      if (!c.bytes.empty()) std::memcpy(pBuffer, c.bytes.data(), c.bytes.size());
      *piSize = c.bytes.size();
      return GC_ERR_SUCCESS;
    };
    // The command shows as "30 [BUFFER_INFO_CONTAINS_CHUNKDATA]" and null handles as 0.
    ASSERT_EQ(logged.DSGetBufferInfo(nullptr, nullptr, BUFFER_INFO_CONTAINS_CHUNKDATA, &type,
                                     buffer.get(), &size),
              GC_ERR_SUCCESS);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Called DSGetBufferInfo (hDataStream=0, hBuffer=0, iInfoCmd=30 "
              "[BUFFER_INFO_CONTAINS_CHUNKDATA], "
              "piType=" +
                  PtrText(&type) + ", pBuffer=" + PtrText(buffer.get()) +
                  ", piSize=" + PtrText(&size) + " [" + std::to_string(c.bytes.size()) + "])");
    EXPECT_EQ(lines[1], std::string("...returned 0 [GC_ERR_SUCCESS], ") + c.rendering);
  }
}

TEST_F(LoggedServiceTest, InfoSizeQueryAndMissingOutputPointers) {
  // Writes whichever outputs are present, and fails unless both the type and the size pointer are
  // given.
  fake.on_GCGetInfo = [](TL_INFO_CMD, INFO_DATATYPE* piType, void*, size_t* piSize) {
    if (piType != nullptr) *piType = INFO_DATATYPE_STRING;
    if (piSize != nullptr) *piSize = 12;
    return piType != nullptr && piSize != nullptr ? GC_ERR_SUCCESS : GC_ERR_INVALID_PARAMETER;
  };
  INFO_DATATYPE type = 0;
  size_t size = 0;
  // A size query: the type and size are written, and the null buffer shows as "{ null }".
  ASSERT_EQ(logged.GCGetInfo(TL_INFO_ID, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(),
            "...returned 0 [GC_ERR_SUCCESS], *piType=1 [INFO_DATATYPE_STRING], *pBuffer={ null }, "
            "*piSize=12");

  // This text is never shown, because the result line cannot render the buffer without a type.
  char buffer[16] = "untouched";
  // With no type pointer the buffer is "{ unknown command datatype }", even though a size of 12
  // was reported.
  ASSERT_EQ(logged.GCGetInfo(TL_INFO_ID, nullptr, buffer, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ResultLine(),
            "...returned -1009 [GC_ERR_INVALID_PARAMETER], *piType={ null }, *pBuffer={ unknown "
            "command datatype }, "
            "*piSize=12");

  // Without a size the extent of the buffer is unknown, so nothing is read from it.
  type = INFO_DATATYPE_UINT64;
  // The fake still writes STRING into type here, and that is what the line shows.
  ASSERT_EQ(logged.GCGetInfo(TL_INFO_ID, &type, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ResultLine(),
            "...returned -1009 [GC_ERR_INVALID_PARAMETER], *piType=1 [INFO_DATATYPE_STRING], "
            "*pBuffer={ unknown buffer size }, *piSize={ null }");
  // With the callback removed and the preset type left untouched, the line shows that type,
  // UINT64.
  type = INFO_DATATYPE_UINT64;
  fake.on_GCGetInfo = nullptr;
  fake.result = GC_ERR_INVALID_PARAMETER;
  ASSERT_EQ(logged.GCGetInfo(TL_INFO_ID, &type, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(ResultLine(),
            "...returned -1009 [GC_ERR_INVALID_PARAMETER], *piType=8 [INFO_DATATYPE_UINT64], "
            "*pBuffer={ unknown buffer size }, *piSize={ null }");
}

// 127 characters pass whole. 128 characters plus the zero make a size of 129, which is cut with
// "...". An empty text shows as nothing.
TEST_F(LoggedServiceTest, OutputStringsAreCutAt128CharactersAndNeverReadPastTheReportedSize) {
  struct Case {
    std::string text;  // written with its terminating zero, in a buffer of exactly that size
    std::string rendering;
  };
  const std::string a200(200, 'a');
  const Case cases[] = {
      {"No Error", "No Error"},
      {"", ""},
      {std::string(127, 'b'), std::string(127, 'b')},
      {std::string(128, 'c'), std::string(128, 'c') + "..."},  // 129 bytes with the zero
      {a200, std::string(128, 'a') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    // The size includes the terminating zero, and the buffer is exactly that long.
    const size_t required = c.text.size() + 1;
    std::unique_ptr<unsigned char[]> buffer =
        ExactBuffer(std::vector<unsigned char>(required, 'x'));
    char* text = reinterpret_cast<char*>(buffer.get());
    GC_ERROR code = 0;
    size_t size = required;
    fake.on_GCGetLastError = [&](GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
      *piErrorCode = GC_ERR_INVALID_PARAMETER;
      // Copies the text together with its zero.
      std::memcpy(sErrText, c.text.c_str(), required);
      *piSize = required;
      return GC_ERR_SUCCESS;
    };
    ASSERT_EQ(logged.GCGetLastError(&code, text, &size), GC_ERR_SUCCESS);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Called GCGetLastError (piErrorCode=" + PtrText(&code) +
                            ", sErrText=" + PtrText(text) + ", piSize=" + PtrText(&size) + " [" +
                            std::to_string(required) + "])");
    EXPECT_EQ(lines[1],
              "...returned 0 [GC_ERR_SUCCESS], *piErrorCode=-1009 [GC_ERR_INVALID_PARAMETER], "
              "*sErrText=" +
                  c.rendering);
  }

  // A buffer without a terminating zero within the reported size shows exactly those bytes.
  std::unique_ptr<unsigned char[]> unterminated = ExactBuffer({'m', 'a', 'i', 'n', '!'});
  // Five bytes without a zero, and the failing callee leaves them alone, so exactly "main!" is
  // shown.
  char* id = reinterpret_cast<char*>(unterminated.get());
  size_t size = 5;
  fake.on_TLGetInterfaceID = [](TL_HANDLE, uint32_t, char*, size_t*) {
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  ASSERT_EQ(logged.TLGetInterfaceID(nullptr, 3, id, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResultLine(),
            "...returned -1016 [GC_ERR_BUFFER_TOO_SMALL], *sInterfaceID=main!, *piSize=5");

  // A size query: the buffer is null, the size is the answer.
  fake.on_DevGetDataStreamID = [](DEV_HANDLE, uint32_t, char*, size_t* piSize) {
    *piSize = 7;
    return GC_ERR_SUCCESS;
  };
  ASSERT_EQ(logged.DevGetDataStreamID(nullptr, 0, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *sDataStreamID={ null }, *piSize=7");
}

// A callee may report more than the consumer's buffer holds (a required size, a chunk count);
// the log shows the reported size but reads no further than the capacity declared before the
// call. Every buffer here has exactly its declared size, so the address sanitizer catches a read
// past it.
TEST_F(LoggedServiceTest, ReportedSizesBeyondTheDeclaredCapacityAreNeverReadPast) {
  // The reported 300 exceeds the declared five bytes, so only "short" is read and "..." follows.
  // The untouched error code shows as 0.
  std::unique_ptr<unsigned char[]> text = ExactBuffer({'s', 'h', 'o', 'r', 't'});
  size_t size = 5;
  GC_ERROR code = 0;
  fake.on_GCGetLastError = [](GC_ERROR*, char*, size_t* piSize) {
    *piSize = 300;
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  ASSERT_EQ(logged.GCGetLastError(&code, reinterpret_cast<char*>(text.get()), &size),
            GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResultLine(),
            "...returned -1016 [GC_ERR_BUFFER_TOO_SMALL], *piErrorCode=0 [GC_ERR_SUCCESS], "
            "*sErrText=short...");

  // Reported four against a capacity of two: only the two bytes are shown, without value readings,
  // next to the reported size.
  std::unique_ptr<unsigned char[]> port = ExactBuffer({0x01, 0x02});
  size = 2;
  fake.on_GCReadPort = [](PORT_HANDLE, uint64_t, void*, size_t* piSize) {
    *piSize = 4;
    return GC_ERR_SUCCESS;
  };
  ASSERT_EQ(logged.GCReadPort(nullptr, 0, port.get(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *pBuffer={ 01 02 }, *piSize=4");

  // The same two-byte buffer with 16 reported: two bytes shown, then "...".
  fake.on_EventGetData = [](EVENT_HANDLE, void*, size_t* piSize, uint64_t) {
    *piSize = 16;
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  size = 2;
  ASSERT_EQ(logged.EventGetData(nullptr, port.get(), &size, 0), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResultLine(),
            "...returned -1016 [GC_ERR_BUFFER_TOO_SMALL], *pBuffer={ 01 02 ... }, *piSize=16");

  // A SIZET answer reported as eight bytes in a four-byte buffer is shown as those four bytes, not
  // read as a number.
  std::unique_ptr<unsigned char[]> number = ExactBuffer({0x07, 0x00, 0x00, 0x00});
  INFO_DATATYPE type = 0;
  size = 4;
  fake.on_DSGetInfo = [](DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE* piType, void*, size_t* piSize) {
    *piType = INFO_DATATYPE_SIZET;
    *piSize = 8;
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  ASSERT_EQ(logged.DSGetInfo(nullptr, STREAM_INFO_PAYLOAD_SIZE, &type, number.get(), &size),
            GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResultLine(),
            "...returned -1016 [GC_ERR_BUFFER_TOO_SMALL], *piType=12 [INFO_DATATYPE_SIZET], "
            "*pBuffer={ 07 00 00 00 }, *piSize=8");

  // A chunk count asked with room for none: the array is shown without a byte of it.
  std::unique_ptr<unsigned char[]> no_chunks = ExactBuffer({});
  size = 0;
  fake.on_DSGetBufferChunkData = [](DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*,
                                    size_t* piNumChunks) {
    *piNumChunks = 3;
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  ASSERT_EQ(logged.DSGetBufferChunkData(
                nullptr, nullptr, reinterpret_cast<SINGLE_CHUNK_DATA*>(no_chunks.get()), &size),
            GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ResultLine(),
            "...returned -1016 [GC_ERR_BUFFER_TOO_SMALL], *pChunkData={ ... }, *piNumChunks=3");
}

TEST_F(LoggedServiceTest, UnknownValuesAreNamedUnknownAndPassedThrough) {
  // With every output null, the size bracket reads "[{ null }]".
  ASSERT_EQ(logged.GCGetInfo(1000, nullptr, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called GCGetInfo (iInfoCmd=1000 [Unknown], piType=0, pBuffer=0, piSize=0 [{ null }])");
  ASSERT_EQ(logged.DSFlushQueue(nullptr, -1), GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0), "Called DSFlushQueue (hDataStream=0, iOperation=-1 [Unknown])");
  // EVENT_CUSTOM_ID plus one renders as 1001 and gets no name.
  ASSERT_EQ(logged.GCRegisterEvent(nullptr, EVENT_CUSTOM_ID + 1, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called GCRegisterEvent (hEventSrc=0, iEventID=1001 [Unknown], phEvent=0)");
  // The fake's record shows the unnamed values forwarded exactly as given.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"GCGetInfo(1000, 0, 0, 0)", "DSFlushQueue(0, -1)",
                                                  "GCRegisterEvent(0, 1001, 0)"}));

  // Result codes outside the GenTL list are passed through and named "Unknown".
  for (GC_ERROR code :
       {GC_ERROR{GC_ERR_CUSTOM_ID}, GC_ERROR{-1023}, GC_ERROR{-1000}, GC_ERROR{1}}) {
    // Each of these codes comes back unchanged and is named Unknown in the result line.
    fake.result = code;
    EXPECT_EQ(logged.DSQueueBuffer(nullptr, nullptr), code);
    EXPECT_EQ(ResultLine(), "...returned " + std::to_string(code) + " [Unknown]");
  }
}

TEST_F(LoggedServiceTest, NameTablesNameTheirRangeAndNothingBeyond) {
  struct Case {
    const char* (*table)(int32_t);
    int32_t first;
    const char* first_name;
    int32_t last;
    const char* last_name;
  };
  // Each entry gives the first and last value of a table's range with their names. For ACQ start
  // flags the range holds a single value.
  const Case cases[] = {
      {RetValToStr, GC_ERR_SUCCESS, "GC_ERR_SUCCESS", GC_ERR_BUSY, "GC_ERR_BUSY"},
      {DataTypeToStr, 0, "INFO_DATATYPE_UNKNOWN", 14, "INFO_DATATYPE_PTRDIFF"},
      {TLInfoCmdToStr, 0, "TL_INFO_ID", 10, "TL_INFO_GENTL_VER_MINOR"},
      {InterfaceInfoCmdToStr, 0, "INTERFACE_INFO_ID", 2, "INTERFACE_INFO_TLTYPE"},
      {DeviceInfoCmdToStr, 0, "DEVICE_INFO_ID", 9, "DEVICE_INFO_TIMESTAMP_FREQUENCY"},
      {StreamInfoCmdToStr, 0, "STREAM_INFO_ID", 13, "STREAM_INFO_BUF_ALIGNMENT"},
      {BufferInfoCmdToStr, 0, "BUFFER_INFO_BASE", 30, "BUFFER_INFO_CONTAINS_CHUNKDATA"},
      {BufferPartInfoCmdToStr, 0, "BUFFER_PART_INFO_BASE", 13,
       "BUFFER_PART_INFO_DATA_PURPOSE_ID"},
      {PortInfoCmdToStr, 0, "PORT_INFO_ID", 12, "PORT_INFO_PORTNAME"},
      {URLInfoCmdToStr, 0, "URL_INFO_URL", 10, "URL_INFO_FILENAME"},
      {EventTypeToStr, 0, "EVENT_ERROR", 5, "EVENT_MODULE"},
      {EventInfoCmdToStr, 0, "EVENT_EVENT_TYPE", 4, "EVENT_INFO_DATA_SIZE_MAX"},
      {EventDataInfoCmdToStr, 0, "EVENT_DATA_ID", 2, "EVENT_DATA_NUMID"},
      {DeviceAccessFlagsToStr, 0, "DEVICE_ACCESS_UNKNOWN", 4, "DEVICE_ACCESS_EXCLUSIVE"},
      {AcqQueueTypeToStr, 0, "ACQ_QUEUE_INPUT_TO_OUTPUT", 4, "ACQ_QUEUE_ALL_DISCARD"},
      {AcqStartFlagsToStr, 0, "ACQ_START_FLAGS_DEFAULT", 0, "ACQ_START_FLAGS_DEFAULT"},
      {AcqStopFlagsToStr, 0, "ACQ_STOP_FLAGS_DEFAULT", 1, "ACQ_STOP_FLAGS_KILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_name);
    EXPECT_STREQ(c.table(c.first), c.first_name);
    EXPECT_STREQ(c.table(c.last), c.last_name);
    // Error codes run downward from GC_ERR_SUCCESS, so "beyond" is one below GC_ERR_BUSY and
    // "before" is one above GC_ERR_ERROR. Other tables step one past each end.
    const int32_t beyond = c.table == RetValToStr ? GC_ERR_BUSY - 1 : c.last + 1;
    const int32_t before = c.table == RetValToStr ? GC_ERR_ERROR + 1 : c.first - 1;
    EXPECT_STREQ(c.table(beyond), "Unknown");
    EXPECT_STREQ(c.table(before), "Unknown");
    // A value far outside every range must also give Unknown.
    EXPECT_STREQ(c.table(1000), "Unknown");
  }
  // INFO_DATATYPE_STRINGLIST lies inside DataTypeToStr's numeric range, yet it is named Unknown.
  EXPECT_STREQ(DataTypeToStr(INFO_DATATYPE_STRINGLIST), "Unknown");
  EXPECT_STREQ(RetValToStr(GC_ERR_INVALID_HANDLE), "GC_ERR_INVALID_HANDLE");
}

TEST_F(LoggedServiceTest, FailingCallsShowTheOutputsAsTheConsumerHasThem) {
  TL_HANDLE system = reinterpret_cast<TL_HANDLE>(0xbeef);
  // A failing TLOpen leaves the consumer's handle at 0xbeef, and the result line shows that value
  // rather than a blank.
  fake.result = GC_ERR_NOT_INITIALIZED;
  ASSERT_EQ(logged.TLOpen(&system), GC_ERR_NOT_INITIALIZED);
  const std::vector<std::string> lines = TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Called TLOpen (phTL=" + PtrText(&system) + ")");
  EXPECT_EQ(lines[1], "...returned -1002 [GC_ERR_NOT_INITIALIZED], *phTL=0xbeef");
  EXPECT_EQ(system, reinterpret_cast<TL_HANDLE>(0xbeef));

  // Once the callee writes a handle, the line shows the new value.
  fake.on_TLOpen = [](TL_HANDLE* phTL) {
    *phTL = reinterpret_cast<TL_HANDLE>(0x5000);
    return GC_ERR_SUCCESS;
  };
  ASSERT_EQ(logged.TLOpen(&system), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *phTL=0x5000");
}

TEST_F(LoggedServiceTest, FlagsCountsHandlesAndArrays) {
  // Changed flags: the byte as true or false, whatever non-zero value a C consumer finds there.
  for (unsigned char byte : {0, 1, 2}) {
    // The byte is copied in raw, so the values 0, 1 and 2 all reach the flag. Any nonzero byte
    // must show as "true".
    fake.on_TLUpdateInterfaceList = [byte](TL_HANDLE, bool8_t* pbChanged, uint64_t) {
      std::memcpy(pbChanged, &byte, 1);
      return GC_ERR_SUCCESS;
    };
    bool8_t changed = false;
    ASSERT_EQ(logged.TLUpdateInterfaceList(nullptr, &changed, GENTL_INFINITE), GC_ERR_SUCCESS);
    const std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Called TLUpdateInterfaceList (hTL=0, pbChanged=" + PtrText(&changed) +
                            ", iTimeout=18446744073709551615)");
    EXPECT_EQ(lines[1], std::string("...returned 0 [GC_ERR_SUCCESS], pbChanged=") +
                            (byte != 0 ? "true" : "false"));
  }

  // The largest 32-bit count is shown in full as an unsigned number.
  fake.on_IFGetNumDevices = [](IF_HANDLE, uint32_t* piNumDevices) {
    *piNumDevices = 4294967295u;
    return GC_ERR_SUCCESS;
  };
  uint32_t devices = 0;
  ASSERT_EQ(logged.IFGetNumDevices(nullptr, &devices), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *piNumDevices=4294967295");

  // Both revoked pointers are shown as written, including a null one as 0, whatever they held
  // before the call.
  fake.on_DSRevokeBuffer = [](DS_HANDLE, BUFFER_HANDLE, void** pBuffer, void** pPrivate) {
    *pBuffer = reinterpret_cast<void*>(0xa000);
    *pPrivate = nullptr;
    return GC_ERR_SUCCESS;
  };
  void* memory = nullptr;
  void* user = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(logged.DSRevokeBuffer(nullptr, nullptr, &memory, &user), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *pBuffer=0xa000, *pPrivate=0");

  // The start flag 0 is named ACQ_START_FLAGS_DEFAULT, and the count is shown as a plain number.
  ASSERT_EQ(
      logged.DSStartAcquisition(reinterpret_cast<DS_HANDLE>(0x30), ACQ_START_FLAGS_DEFAULT, 5),
      GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called DSStartAcquisition (hDataStream=0x30, iStartFlags=0 [ACQ_START_FLAGS_DEFAULT], "
            "iNumToAcquire=5)");
  // An input string is shown by its text after "*sDeviceID=", and the access flag 4 by its name.
  ASSERT_EQ(logged.IFOpenDevice(nullptr, "SN 4711", DEVICE_ACCESS_EXCLUSIVE, nullptr),
            GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called IFOpenDevice (hIface=0, *sDeviceID=SN 4711, iOpenFlags=4 "
            "[DEVICE_ACCESS_EXCLUSIVE], phDevice=0)");

  // Event data: the input bytes by their given size.
  const std::unique_ptr<unsigned char[]> data = ExactBuffer({0x10, 0x20, 0x30});
  // Input bytes are read for exactly the given size of three. The null output pointers show as 0.
  ASSERT_EQ(
      logged.EventGetDataInfo(nullptr, data.get(), 3, EVENT_DATA_NUMID, nullptr, nullptr, nullptr),
      GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called EventGetDataInfo (hEvent=0, *pInBuffer={ 10 20 30 }, iInSize=3, iInfoCmd=2 "
            "[EVENT_DATA_NUMID], "
            "piType=0, pBuffer=0, piSize=0 [{ null }])");

  // Register stacks: 24 bytes per entry, of which the first 8 are shown.
  PORT_REGISTER_STACK_ENTRY entries[2] = {{0x0102030405060708ull, nullptr, 4}, {0x10, nullptr, 4}};
  // Only the first eight bytes of the entry array are shown. On this little-endian layout
  // 0x0102030405060708 appears as 08 07 06 05 04 03 02 01, followed by "...".
  size_t count = 2;
  ASSERT_EQ(logged.GCWritePortStacked(nullptr, entries, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(TakeLines().at(0),
            "Called GCWritePortStacked (hPort=0, *pEntries={ 08 07 06 05 04 03 02 01 ... }, "
            "*piNumEntries=" +
                PtrText(&count) + " [2])");
  // A reported count of zero shows as an empty array, "{ }".
  fake.on_DSGetBufferChunkData = [](DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*,
                                    size_t* piNumChunks) {
    *piNumChunks = 0;
    return GC_ERR_SUCCESS;
  };
  SINGLE_CHUNK_DATA chunks[1] = {};
  count = 1;
  ASSERT_EQ(logged.DSGetBufferChunkData(nullptr, nullptr, chunks, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(ResultLine(), "...returned 0 [GC_ERR_SUCCESS], *pChunkData={ }, *piNumChunks=0");
  // A count too large to multiply by the entry size still shows only the first bytes.
  count = std::numeric_limits<size_t>::max();
  // A count whose product with the entry size would overflow still shows only the first eight
  // bytes.
  fake.result = GC_ERR_INVALID_PARAMETER;
  ASSERT_EQ(logged.GCReadPortStacked(nullptr, entries, &count), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(
      ResultLine(),
      "...returned -1009 [GC_ERR_INVALID_PARAMETER], *pEntries={ 08 07 06 05 04 03 02 01 ... }, "
      "*piNumEntries=18446744073709551615");
}

// A stream buffer that several threads may write to at once (re-entrant: the string buffer grows
// through overflow from within xsputn).
class LockedBuffer : public std::stringbuf {
 protected:
  // A recursive mutex is needed because the base xsputn may call the locked overflow while this
  // lock is held. Plain mutual exclusion would then deadlock.
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return std::stringbuf::xsputn(text, count);
  }
  int_type overflow(int_type c) override {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return std::stringbuf::overflow(c);
  }
  // Flushing takes the lock too, and returns 0 because the text stays in the string buffer.
  int sync() override {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return 0;
  }

 private:
  std::recursive_mutex mutex_;
};

// Four threads with 200 calls each write through their own wrapper to one locked std::cerr buffer.
// Every line must come out whole, and each read value must appear exactly once.
TEST(LoggedServiceThreads, ConcurrentCallsEachWriteTheirOwnCompleteLines) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  FakeService fakes[kThreads];  // one each: the fake records calls and is not thread-safe
  LockedBuffer captured;
  const uint64_t saved_level = tllog_severity_level.load();
  tllog_severity_level.store(TLLOG_INFO);
  std::streambuf* saved = std::cerr.rdbuf(&captured);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&fakes, t] {
        GenTLSrvLogged service(&fakes[t]);
        // The value written to the buffer is the port handle's number, so each result line names
        // the call it belongs to.
        fakes[t].on_GCReadPort = [](PORT_HANDLE hPort, uint64_t, void* pBuffer, size_t* piSize) {
          const uint32_t value = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(hPort));
          std::memcpy(pBuffer, &value, sizeof value);
          *piSize = sizeof value;
          return GC_ERR_SUCCESS;
        };
        for (int i = 0; i < kCalls; ++i) {
          uint32_t value = 0;
          size_t size = sizeof value;
          // Port numbers run from 1 to 800, so 0 never appears and each call is unique across
          // threads.
          const std::uintptr_t port = static_cast<std::uintptr_t>(t * kCalls + i + 1);
          service.GCReadPort(reinterpret_cast<PORT_HANDLE>(port), 0, &value, &size);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::cerr.rdbuf(saved);
  tllog_severity_level.store(saved_level);

  // The backreference requires the unsigned and signed readings to be equal, which holds for these
  // small values.
  static const std::regex result_line(
      "TLCall {6}Info {4} *[0-9]+ *[0-9]+ {4}\\.\\.\\.returned 0 \\[GC_ERR_SUCCESS\\], "
      "\\*pBuffer=\\{ [0-9a-f ]+\\} \\[([0-9]+)U, \\1S\\], \\*piSize=4");
  static const std::regex call_line(
      "TLCall {6}Info {4} *[0-9]+ *[0-9]+ {4}Called GCReadPort \\(.*\\)");
  std::istringstream text(captured.str());
  std::string line;
  // One slot more than the number of calls, so each port number indexes directly. Slot 0 stays
  // unused.
  std::vector<bool> seen(kThreads * kCalls + 1, false);
  int calls = 0;
  while (std::getline(text, line)) {
    std::smatch match;
    if (std::regex_match(line, call_line)) {
      ++calls;
    } else if (std::regex_match(line, match, result_line)) {
      // The read value is the port number, and the next lines check that it is in range and seen
      // only once.
      const size_t value = std::stoul(match[1]);
      ASSERT_LT(value, seen.size());
      EXPECT_FALSE(seen[value]) << line;
      seen[value] = true;
    } else {
      ADD_FAILURE() << "broken line: " << line;
    }
  }
  EXPECT_EQ(calls, kThreads * kCalls);
  // The count starts after slot 0, and every port number must have been seen once.
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), kThreads * kCalls);
}

TEST(LoggedServiceCreation, WrapsTheGivenServiceAndRefusesNone) {
  // A null service is refused with a null wrapper.
  EXPECT_EQ(CreateLoggedService(nullptr), nullptr);
  FakeService fake;
  // The pointer owns only the wrapper. The fake stays on the stack and outlives it.
  std::unique_ptr<GenTLSrv> logged(CreateLoggedService(&fake));
  ASSERT_NE(logged, nullptr);
  fake.result = GC_ERR_BUSY;
  EXPECT_EQ(logged->GCInitLib(), GC_ERR_BUSY);
  // One forwarded call, with the fake's code passed back unchanged.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"GCInitLib()"});
}

}  // namespace
