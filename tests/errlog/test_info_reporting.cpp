/*
 * Checks the get-info reporters that copy a value into a caller's buffer. A null buffer with a
 * size pointer asks for the type and required size; a buffer with enough capacity receives exactly
 * the value's bytes; a capacity too small, or a null pointer, fails and stores a record whose text
 * depends on the kind of value. Every case from AllReporters runs through the same parameterised
 * tests, in strict mode and under a RelaxedBranding that accepts a null type pointer and, for
 * numbers only, a null size pointer. ReportSimpleString and the assertions of ReportBufferInfo are
 * tested on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "InfoCommandHandling.h"
#include "errlog_support.h"

namespace errlog_test {
namespace {

using Bytes = std::vector<unsigned char>;
using Reporter = std::function<GC_ERROR(INFO_DATATYPE*, void*, size_t*)>;

// Numeric reporters store kNullSizeNumeric for a null size pointer; string and buffer reporters
// store kNullSize.
constexpr const char* kNullSizeNumeric = "Invalid buffer size pointer in a get-info function.";
constexpr const char* kNullSize = "Output buffer size pointer set to NULL in a get-info function.";
constexpr const char* kNullType = "Pointer for datatype value set to NULL in a get-info function.";
constexpr const char* kSmallNumeric =
    "A buffer passed to the get-info function is too small to hold given numeric value.";
constexpr const char* kSmallString =
    "A buffer passed to the get-info function is too small to hold given string value.";
constexpr const char* kSmallBuffer =
    "A buffer passed to the get-info function is too small to hold given buffer data.";

// A type value and a fill byte the reporters are not expected to produce, so an unchanged type or
// untouched byte shows that nothing was written there.
constexpr INFO_DATATYPE kTypeSentinel = -77;
constexpr unsigned char kFill = 0xEE;
// Extra bytes after the value, so a write past it is detected.
constexpr size_t kSlack = 8;

struct ReporterCase {
  std::string name;
  Reporter report;
  INFO_DATATYPE type;
  Bytes value;  // exactly the bytes the answer occupies
  // Numeric cases use different null-size text and, in relaxed mode, accept a null size pointer.
  bool numeric;
  const char* too_small_text;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReporterCase& c, std::ostream* os) {
  *os << c.name;
}

// The value's bytes in host order, as memcpy lays them out.
template <class T>
Bytes HostBytes(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Strings are reported with their terminating zero, so the empty string still takes one byte.
Bytes TextBytes(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The zero in the middle shows that the buffer reporter copies by length, not up to a zero byte.
const unsigned char kBlob[] = {1, 2, 0, 4, 5};

std::vector<ReporterCase> AllReporters() {
  const std::string id = "Morlo_DEV_4711";
  const void* ptr = reinterpret_cast<const void*>(uintptr_t{0x1122334455667788});
  // The expected arrays list the lowest address first, so the Int32, Uint32, Uint16, Uint64 and
  // Sizet cases assume a little-endian host, and Sizet also assumes an eight-byte size_t.
  return {
      {"Int32", [](auto t, auto b, auto s) { return ReportInt32Info(t, b, s, -5); },
       INFO_DATATYPE_INT32, Bytes{0xFB, 0xFF, 0xFF, 0xFF}, true, kSmallNumeric},
      {"Uint32", [](auto t, auto b, auto s) { return ReportUint32Info(t, b, s, 0xA1B2C3D4u); },
       INFO_DATATYPE_UINT32, Bytes{0xD4, 0xC3, 0xB2, 0xA1}, true, kSmallNumeric},
      {"Uint16", [](auto t, auto b, auto s) { return ReportUint16Info(t, b, s, 0xBEEF); },
       INFO_DATATYPE_UINT16, Bytes{0xEF, 0xBE}, true, kSmallNumeric},
      {"Uint64",
       [](auto t, auto b, auto s) { return ReportUint64Info(t, b, s, 0x0102030405060708ULL); },
       INFO_DATATYPE_UINT64, Bytes{8, 7, 6, 5, 4, 3, 2, 1}, true, kSmallNumeric},
      {"Bool8True", [](auto t, auto b, auto s) { return ReportBool8Info(t, b, s, true); },
       INFO_DATATYPE_BOOL8, Bytes{1}, true, kSmallNumeric},
      {"Bool8False", [](auto t, auto b, auto s) { return ReportBool8Info(t, b, s, false); },
       INFO_DATATYPE_BOOL8, Bytes{0}, true, kSmallNumeric},
      {"Sizet", [](auto t, auto b, auto s) { return ReportSizetInfo(t, b, s, size_t{4096}); },
       INFO_DATATYPE_SIZET, Bytes{0, 0x10, 0, 0, 0, 0, 0, 0}, true, kSmallNumeric},
      {"Ptr", [ptr](auto t, auto b, auto s) { return ReportPtrInfo(t, b, s, ptr); },
       INFO_DATATYPE_PTR, HostBytes(ptr), true, kSmallNumeric},
      {"String", [id](auto t, auto b, auto s) { return ReportStringInfo(t, b, s, id); },
       INFO_DATATYPE_STRING, TextBytes(id), false, kSmallString},
      {"EmptyString", [](auto t, auto b, auto s) { return ReportStringInfo(t, b, s, ""); },
       INFO_DATATYPE_STRING, Bytes{0}, false, kSmallString},
      {"Buffer",
       [](auto t, auto b, auto s) { return ReportBufferInfo(t, b, s, kBlob, sizeof kBlob); },
       INFO_DATATYPE_BUFFER, Bytes(std::begin(kBlob), std::end(kBlob)), false, kSmallBuffer},
  };
}

void ExpectLastError(GC_ERROR code, const std::string& text) {
  ErrorInfo info;
  ASSERT_TRUE(GetTLErrorInfo(info));
  EXPECT_EQ(info.code, code);
  EXPECT_EQ(info.text, text);
}

// With the default start of 0, this proves the whole buffer untouched.
bool AllFill(const Bytes& buffer, size_t from = 0) {
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kFill) return false;
  }
  return true;
}

class InfoReporters : public ::testing::TestWithParam<ReporterCase> {
 protected:
  void SetUp() override { ResetAllTLErrorInfo(); }
};

// For n, the size of the value: a size query returns n and the type, and both an exact and a
// larger capacity receive the n value bytes, get size set back to n, and keep the slack at kFill.
TEST_P(InfoReporters, SizeQueryThenFetch) {
  const ReporterCase& c = GetParam();
  const size_t n = c.value.size();

  // Size query: type and required size, nothing else.
  INFO_DATATYPE type = kTypeSentinel;
  size_t size = 0;
  ASSERT_EQ(c.report(&type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(size, n);

  // Exact and larger capacities: the value and its actual size, nothing beyond it.
  for (size_t capacity : {n, n + kSlack}) {
    Bytes buffer(n + kSlack, kFill);
    type = kTypeSentinel;
    size = capacity;
    ASSERT_EQ(c.report(&type, buffer.data(), &size), GC_ERR_SUCCESS) << capacity;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n)), c.value);
    EXPECT_TRUE(AllFill(buffer, n)) << "wrote past the value";
    EXPECT_EQ(size, n);
    EXPECT_EQ(type, c.type);
  }
  ExpectLastError(0, "No Error");
}

TEST_P(InfoReporters, TooSmallCapacityWritesNothing) {
  const ReporterCase& c = GetParam();
  // One byte short, for example 3 for Int32's 4 bytes and 0 for EmptyString.
  const size_t capacity = c.value.size() - 1;
  Bytes buffer(c.value.size() + kSlack, kFill);
  INFO_DATATYPE type = kTypeSentinel;
  size_t size = capacity;
  EXPECT_EQ(c.report(&type, buffer.data(), &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_TRUE(AllFill(buffer));
  // On failure, buffer, size and type all keep what they held before the call.
  EXPECT_EQ(size, capacity) << "not even the required size is written";
  EXPECT_EQ(type, kTypeSentinel);
  ExpectLastError(GC_ERR_BUFFER_TOO_SMALL, c.too_small_text);
}

TEST_P(InfoReporters, NullPointersAreRefusedInStrictMode) {
  const ReporterCase& c = GetParam();
  const char* null_size_text = c.numeric ? kNullSizeNumeric : kNullSize;
  Bytes buffer(c.value.size() + kSlack, kFill);
  INFO_DATATYPE type = kTypeSentinel;
  size_t size = 1000;

  // Each null pointer is tried in a size query and in a fetch; resetting before each call makes
  // the read show that call's text.
  for (void* target : {static_cast<void*>(nullptr), static_cast<void*>(buffer.data())}) {
    ResetAllTLErrorInfo();
    EXPECT_EQ(c.report(&type, target, nullptr), GC_ERR_INVALID_PARAMETER);
    ExpectLastError(GC_ERR_INVALID_PARAMETER, null_size_text);

    ResetAllTLErrorInfo();
    EXPECT_EQ(c.report(nullptr, target, &size), GC_ERR_INVALID_PARAMETER);
    ExpectLastError(GC_ERR_INVALID_PARAMETER, kNullType);
  }
  EXPECT_TRUE(AllFill(buffer));
  EXPECT_EQ(type, kTypeSentinel);
  // Even the null-type calls, which got a valid size pointer, left size at 1000.
  EXPECT_EQ(size, 1000u);
}

// Turns on relaxed error handling through the branding hook; ScopedBranding installs it for one
// test.
class RelaxedBranding : public DefaultBranding {
 public:
  bool RelaxedErrorHandling() const override { return true; }
};

TEST_P(InfoReporters, RelaxedModeAcceptsWhatItMay) {
  const ReporterCase& c = GetParam();
  ScopedBranding relaxed(new RelaxedBranding);
  const size_t n = c.value.size();

  // A null type pointer is accepted, for size queries and fetches alike.
  size_t size = 0;
  ASSERT_EQ(c.report(nullptr, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, n);
  Bytes buffer(n + kSlack, kFill);
  ASSERT_EQ(c.report(nullptr, buffer.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(n)), c.value);

  // A null size pointer: numeric values are written unchecked, everything else is refused.
  Bytes unsized(n + kSlack, kFill);
  INFO_DATATYPE type = kTypeSentinel;
  if (c.numeric) {
    EXPECT_EQ(c.report(&type, unsized.data(), nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(Bytes(unsized.begin(), unsized.begin() + static_cast<ptrdiff_t>(n)), c.value);
    EXPECT_EQ(type, c.type);
  } else {
    EXPECT_EQ(c.report(&type, unsized.data(), nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(AllFill(unsized));
  }
  // A size query still needs somewhere to put the size.
  EXPECT_EQ(c.report(&type, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
}

// gtest uses each case's name as the test suffix, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(AllReporters, InfoReporters, ::testing::ValuesIn(AllReporters()),
                         [](const auto& param_info) { return param_info.param.name; });

// ReportSimpleString takes no type pointer but otherwise follows the same size rules, with its own
// too-small text; the empty string still needs one byte.
TEST(SimpleStringReporter, SizeQueryFetchAndRefusals) {
  for (const std::string text : {"Morlo_ITF_main", ""}) {
    const size_t n = text.size() + 1;
    size_t size = 0;
    ASSERT_EQ(ReportSimpleString(nullptr, &size, text), GC_ERR_SUCCESS);
    EXPECT_EQ(size, n);

    for (size_t capacity : {n, n + kSlack}) {
      std::string buffer(n + kSlack, 'x');
      size = capacity;
      ASSERT_EQ(ReportSimpleString(buffer.data(), &size, text), GC_ERR_SUCCESS);
      EXPECT_EQ(std::string(buffer.c_str()), text);
      // The kSlack bytes after the terminator must keep their 'x'.
      EXPECT_EQ(buffer.substr(n), std::string(kSlack, 'x'));
      EXPECT_EQ(size, n);
    }

    std::string buffer(n + kSlack, 'x');
    size = n - 1;
    EXPECT_EQ(ReportSimpleString(buffer.data(), &size, text), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buffer, std::string(n + kSlack, 'x'));
    EXPECT_EQ(size, n - 1);
    ExpectLastError(GC_ERR_BUFFER_TOO_SMALL,
                    "A string buffer passed to the function is too small to hold given string "
                    "value.");

    // A null size pointer is refused with and without a buffer, and the buffer stays untouched.
    EXPECT_EQ(ReportSimpleString(buffer.data(), nullptr, text), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ReportSimpleString(nullptr, nullptr, text), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(buffer, std::string(n + kSlack, 'x'));
    ExpectLastError(GC_ERR_INVALID_PARAMETER, kNullSize);
  }
}

TEST(BufferReporterDeathTest, ReportingNoDataIsAProgrammingError) {
  // The threadsafe style runs each death check in a freshly started copy of the test binary rather
  // than a plain fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  INFO_DATATYPE type = 0;
  size_t size = 0;
  // ReportBufferInfo asserts that data is non-null and data_size is positive, so the process dies
  // instead of returning an error code.
  EXPECT_DEATH(ReportBufferInfo(&type, nullptr, &size, nullptr, 4), "data!=NULL && data_size>0");
  EXPECT_DEATH(ReportBufferInfo(&type, nullptr, &size, kBlob, 0), "data!=NULL && data_size>0");
}

}  // namespace
}  // namespace errlog_test
