// Reads and writes through the register-map engine: whole, partial and spanning accesses, gaps,
// bounds, access modes, read-modify-write rules and failing hooks.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "regmap_test_module.h"

namespace regmap_test {
namespace {

// Each expected error is held as "code: text", the same form LastError returns, so one comparison
// checks both the code and the text.
const std::string kReadBounds =
    ErrorString(GC_ERR_INVALID_ADDRESS, "The read request exceeds bounds of the register map.");
const std::string kReadGap =
    ErrorString(GC_ERR_INVALID_ADDRESS, "The read request contains invalid addresses.");
const std::string kReadDenied =
    ErrorString(GC_ERR_ACCESS_DENIED, "The read request contains unreadable register(s).");
const std::string kWriteBounds =
    ErrorString(GC_ERR_INVALID_ADDRESS, "The write request exceeds bounds of the register map.");
const std::string kWriteGap =
    ErrorString(GC_ERR_INVALID_ADDRESS, "The write request contains invalid addresses.");
const std::string kWriteDenied =
    ErrorString(GC_ERR_ACCESS_DENIED, "The write request contains unwritable register(s).");
// The double space before "string" and "numeric" belongs to the engine's text and must be matched
// exactly.
const std::string kStringRmw = ErrorString(GC_ERR_ACCESS_DENIED,
                                           "The partial write request not possible on unreadable  "
                                           "string register (read-modify-write needed).");
const std::string kNumericRmw = ErrorString(GC_ERR_ACCESS_DENIED,
                                            "The partial write request not possible on unreadable  "
                                            "numeric register (read-modify-write needed).");
const std::string kHook = ErrorString(GC_ERR_IO, kHookFailure);

// Marks bytes the engine never wrote, so a case can tell "untouched" apart from a zero the engine
// delivered.
constexpr unsigned char kFill = 0xEE;

std::vector<unsigned char> Zeros(size_t count) {
  return std::vector<unsigned char>(count, 0);
}
std::vector<unsigned char> Concat(std::vector<unsigned char> a,
                                  const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<unsigned char> Untouched(size_t count) {
  return std::vector<unsigned char>(count, kFill);
}

// prepare runs on a fresh module before the read, changing one value or access mode for that case
// only.
struct ReadCase {
  const char* name;
  uint64_t address;
  size_t size;
  GC_ERROR code;
  std::string error;                    // "code: text" of the failure, empty on success
  std::vector<unsigned char> expected;  // buffer content after the call
  std::function<void(TestModule&)> prepare = nullptr;
};

// xml_end is the first address past the description, the map's upper bound, so xml_end - 3 with
// size 4 reaches one byte past it.
TEST(RegMapRead, Table) {
  const uint64_t xml_end = xml_port_address + TestXml().size();
  // The span case starts at 0x52 and takes 8 bytes, covering 0x52..0x59: the upper two bytes of -2
  // (FF FF), all of 0xA1B2C3D4 (D4 C3 B2 A1), then the low two bytes of the uint64 (08 07). The
  // gap span runs 0x58..0x73 across 0x60..0x6F. Access and gaps are checked across the whole span
  // before any data moves, so a write-only register or a gap leaves every byte at kFill. A failing
  // hook, by contrast, leaves earlier registers' bytes in place.
  const std::vector<ReadCase> cases = {
      {"whole string reads zero-filled", kStrRw, 32, GC_ERR_SUCCESS, "",
       Concat(Bytes("abc"), Zeros(29))},
      {"4 bytes of a short string end in one zero", kStrRw, 4, GC_ERR_SUCCESS, "",
       Bytes({'a', 'b', 'c', 0})},
      {"2 bytes at offset 1 of a string", kStrRw + 1, 2, GC_ERR_SUCCESS, "", Bytes("bc")},
      {"a string beyond its value reads zeros", kStrRw + 10, 4, GC_ERR_SUCCESS, "", Zeros(4)},
      {"a string longer than its register is cut without a zero", kStrRo, 16, GC_ERR_SUCCESS, "",
       Bytes("read only text12"), [](TestModule& m) { m.str_ro = "read only text1234"; }},
      {"a string filling its register has no zero", kStrRw, 32, GC_ERR_SUCCESS, "",
       Bytes(std::string(32, 'q')), [](TestModule& m) { m.str_rw = std::string(32, 'q'); }},
      {"uint32 whole, little-endian", kU32Rw, 4, GC_ERR_SUCCESS, "",
       Bytes({0x44, 0x33, 0x22, 0x11})},
      {"bytes 2 and 3 of a uint32 are its upper half", kU32Rw + 2, 2, GC_ERR_SUCCESS, "",
       Bytes({0x22, 0x11})},
      {"int32 negative", kI32Rw, 4, GC_ERR_SUCCESS, "", Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"uint64 middle bytes", kU64Rw + 3, 4, GC_ERR_SUCCESS, "", Bytes({0x05, 0x04, 0x03, 0x02})},
      {"span of int32, uint32 and uint64 parts", kI32Rw + 2, 8, GC_ERR_SUCCESS, "",
       Bytes({0xFF, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0x08, 0x07})},
      {"span of a string end and the next string", kStrRw + 30, 4, GC_ERR_SUCCESS, "",
       Bytes({0, 0, 'r', 'e'})},
      {"custom register through the custom hook", kCustom, 4, GC_ERR_SUCCESS, "",
       Bytes({0x5A, 0x5A, 0x5A, 0x5A})},
      {"description read whole, no terminating zero", xml_port_address, TestXml().size(),
       GC_ERR_SUCCESS, "", Bytes(TestXml())},
      {"dynamic access resolved readable", kDyn, 4, GC_ERR_SUCCESS, "",
       Bytes({0x0D, 0xF0, 0xFE, 0xCA}), [](TestModule& m) { m.dyn_mode = REG_ACCESS_RO; }},
      {"dynamic access resolved write-only", kDyn, 4, GC_ERR_ACCESS_DENIED, kReadDenied,
       Untouched(4), [](TestModule& m) { m.dyn_mode = REG_ACCESS_WO; }},
      {"write-only register", kU32Wo, 4, GC_ERR_ACCESS_DENIED, kReadDenied, Untouched(4)},
      {"span onto a write-only register delivers nothing", kU32Rw, 8, GC_ERR_ACCESS_DENIED,
       kReadDenied, Untouched(8)},
      {"write-only string", kStrWo, 2, GC_ERR_ACCESS_DENIED, kReadDenied, Untouched(2)},
      {"span over a gap delivers nothing", kU64Rw, 0x1C, GC_ERR_INVALID_ADDRESS, kReadGap,
       Untouched(0x1C)},
      {"inside a gap", 0x64, 2, GC_ERR_INVALID_ADDRESS, kReadGap, Untouched(2)},
      {"gap before the description", xml_port_address - 1, 2, GC_ERR_INVALID_ADDRESS, kReadGap,
       Untouched(2)},
      {"one byte before the map start", kStrRw - 1, 4, GC_ERR_INVALID_ADDRESS, kReadBounds,
       Untouched(4)},
      {"one byte after the map end", xml_end - 3, 4, GC_ERR_INVALID_ADDRESS, kReadBounds,
       Untouched(4)},
      {"past the map end", xml_end, 1, GC_ERR_INVALID_ADDRESS, kReadBounds, Untouched(1)},
      {"end wraps past 2^64", 0xFFFFFFFFFFFFFFF0ULL, 0x20, GC_ERR_INVALID_ADDRESS, kReadBounds,
       Untouched(0x20)},
      {"failing hook returns its own error", kFail, 4, GC_ERR_IO, kHook, Untouched(4)},
      {"failing hook after a good register leaves the first part filled", kDyn, 8, GC_ERR_IO, kHook,
       Concat(Bytes({0x0D, 0xF0, 0xFE, 0xCA}), Untouched(4))},
  };
  // Each case gets its own module, so values changed by one case never reach the next.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointer<TestModule> module = MakeConstructed<TestModule>();
    if (c.prepare) c.prepare(*module);
    ClearLastError();
    std::vector<unsigned char> buffer(c.size, kFill);
    size_t size = c.size;
    // The 8-byte case at kDyn covers dyn and then kFail. Dyn's 4 bytes land before kFail's hook
    // fails, which is why that case expects a half-filled buffer.
    EXPECT_EQ(module->ReadPort(c.address, buffer.data(), &size), c.code);
    EXPECT_EQ(buffer, c.expected);
    if (c.code == GC_ERR_SUCCESS) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(LastError(), ErrorString(GC_ERR_SUCCESS, "No Error"));
    } else {
      // On any failure the size is set to 0, even when part of the buffer was filled.
      EXPECT_EQ(size, 0u);  // the port reports nothing transferred
      EXPECT_EQ(LastError(), c.error);
    }
    // A read never triggers a write hook, not even through a failing or denied register.
    EXPECT_EQ(module->writes, 0);
  }
}

// check runs after the write whether or not it succeeded, so failure cases can show that nothing
// was written.
struct WriteCase {
  const char* name;
  uint64_t address;
  std::vector<unsigned char> data;
  GC_ERROR code;
  std::string error;
  std::function<void(const TestModule&)> check;
  std::function<void(TestModule&)> prepare = nullptr;
};

TEST(RegMapWrite, Table) {
  const uint64_t xml_end = xml_port_address + TestXml().size();
  // No write hook ran at all.
  const auto unchanged = [](const TestModule& m) { EXPECT_EQ(m.writes, 0); };
  // String rules: a write from offset 0 that contains a zero sets the text up to the first zero;
  // one without a zero replaces only its own bytes, which needs a read-back. A write-only string
  // therefore refuses partial text. Numeric partial writes merge into the read value: bytes AA BB
  // at offset 1 of 0x11223344 give 0x11BBAA44, and AB CD at offset 6 of the uint64 give
  // 0xCDAB030405060708. A register with per-call access refuses every partial write, even while
  // readable.
  const std::vector<WriteCase> cases = {
      {"whole string passes every byte, trailing zeros included", kStrRw,
       Concat(Bytes("hello"), Zeros(27)), GC_ERR_SUCCESS, "",
       [](const TestModule& m) {
         // A whole-register write keeps the trailing zeros as part of the value, all 32 bytes.
         EXPECT_EQ(m.str_rw, std::string("hello") + std::string(27, '\0'));
       }},
      {"text with a zero at offset 0 sets the text", kStrRw, Bytes({'x', 'y', 0}), GC_ERR_SUCCESS,
       "", [](const TestModule& m) { EXPECT_EQ(m.str_rw, "xy"); }},
      {"text with a zero inside sets the text up to it", kStrRw, Bytes({'x', 0, 'y', 0}),
       GC_ERR_SUCCESS, "", [](const TestModule& m) { EXPECT_EQ(m.str_rw, "x"); }},
      {"text without zero at offset 0 changes only its bytes", kStrRw, Bytes("xy"), GC_ERR_SUCCESS,
       "", [](const TestModule& m) { EXPECT_EQ(m.str_rw, "xycdef"); },
       [](TestModule& m) { m.str_rw = "abcdef"; }},
      {"text past the current value extends it with zeros", kStrRw + 5, Bytes("Z"), GC_ERR_SUCCESS,
       "", [](const TestModule& m) { EXPECT_EQ(m.str_rw, std::string("abc\0\0Z", 6)); }},
      {"text at the end of a string register", kStrRw + 30, Bytes({'!', 0}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) {
         // Offset 30 lies past "abc", so bytes 3..29 become zeros before '!' and its zero are
         // placed.
         EXPECT_EQ(m.str_rw, std::string("abc") + std::string(27, '\0') + "!" + '\0');
       }},
      {"write-only string whole", kStrWo, Bytes("12345678"), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.str_wo, "12345678"); }},
      {"write-only string, text with zero at offset 0", kStrWo, Bytes({'o', 'k', 0}),
       GC_ERR_SUCCESS, "", [](const TestModule& m) { EXPECT_EQ(m.str_wo, "ok"); }},
      {"write-only string, partial text without zero", kStrWo, Bytes("ok"), GC_ERR_ACCESS_DENIED,
       kStringRmw, unchanged},
      {"write-only string, partial text at an offset", kStrWo + 2, Bytes({'o', 'k', 0}),
       GC_ERR_ACCESS_DENIED, kStringRmw, unchanged},
      {"uint32 whole", kU32Rw, Bytes({0x01, 0x02, 0x03, 0x04}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.u32_rw, 0x04030201u); }},
      {"uint32 partial, read-modify-write", kU32Rw + 1, Bytes({0xAA, 0xBB}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.u32_rw, 0x11BBAA44u); }},
      {"write-only uint32 whole", kU32Wo, Bytes({0x78, 0x56, 0x34, 0x12}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.u32_wo, 0x12345678u); }},
      {"write-only uint32, 2 bytes", kU32Wo, Bytes({0x78, 0x56}), GC_ERR_ACCESS_DENIED, kNumericRmw,
       unchanged},
      {"int32 whole negative", kI32Rw, Bytes({0x9C, 0xFF, 0xFF, 0xFF}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.i32_rw, -100); }},
      {"uint64 partial high bytes", kU64Rw + 6, Bytes({0xAB, 0xCD}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.u64_rw, 0xCDAB030405060708ULL); }},
      {"span of two writable registers writes both", kU32Rw, Bytes({1, 0, 0, 0, 2, 0, 0, 0}),
       GC_ERR_SUCCESS, "",
       [](const TestModule& m) {
         EXPECT_EQ(m.u32_rw, 1u);
         EXPECT_EQ(m.u32_wo, 2u);
       }},
      {"custom register through the custom hook", kCustom, Bytes({1, 2, 3, 4}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.custom, 0x04030201u); }},
      {"dynamic access resolved writable, whole", kDyn, Bytes({1, 0, 0, 0}), GC_ERR_SUCCESS, "",
       [](const TestModule& m) { EXPECT_EQ(m.dyn, 1u); }},
      {"dynamic access never reads back for a partial write", kDyn, Bytes({1, 0}),
       GC_ERR_ACCESS_DENIED, kNumericRmw, unchanged},
      {"dynamic access resolved read-only", kDyn, Bytes({1, 0, 0, 0}), GC_ERR_ACCESS_DENIED,
       kWriteDenied, unchanged, [](TestModule& m) { m.dyn_mode = REG_ACCESS_RO; }},
      {"read-only register", kU32Ro, Bytes({1, 0, 0, 0}), GC_ERR_ACCESS_DENIED, kWriteDenied,
       unchanged},
      {"span onto a read-only register writes nothing", kI32Rw, Bytes({1, 0, 0, 0, 2, 0, 0, 0}),
       GC_ERR_ACCESS_DENIED, kWriteDenied, unchanged},
      {"the description is read-only", xml_port_address, Bytes("<x/>"), GC_ERR_ACCESS_DENIED,
       kWriteDenied, unchanged},
      {"span over a gap writes nothing", kU64Rw, std::vector<unsigned char>(0x1C, 1),
       GC_ERR_INVALID_ADDRESS, kWriteGap, unchanged},
      {"one byte before the map start", kStrRw - 1, Bytes({'a', 0}), GC_ERR_INVALID_ADDRESS,
       kWriteBounds, unchanged},
      {"one byte after the map end", xml_end - 1, Bytes({1, 2}), GC_ERR_INVALID_ADDRESS,
       kWriteBounds, unchanged},
      {"end wraps past 2^64", 0xFFFFFFFFFFFFFFFFULL, Bytes({1, 2}), GC_ERR_INVALID_ADDRESS,
       kWriteBounds, unchanged},
      {"failing hook stops, earlier registers stay written", kDyn, Bytes({7, 0, 0, 0, 8, 0, 0, 0}),
       GC_ERR_IO, kHook,
       [](const TestModule& m) {
         // Dyn keeps its 7 although the write failed. The count of 2 covers dyn's write and the
         // call reaching the failing register.
         EXPECT_EQ(m.dyn, 7u);
         EXPECT_EQ(m.writes, 2);
       }},
      {"a failing read-back is reported", kFail + 1, Bytes({1}), GC_ERR_IO, kHook, unchanged},
  };
  // The write table mirrors the read loop: fresh module, optional prepare, and the last error
  // cleared first.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointer<TestModule> module = MakeConstructed<TestModule>();
    if (c.prepare) c.prepare(*module);
    ClearLastError();
    size_t size = c.data.size();
    EXPECT_EQ(module->WritePort(c.address, c.data.data(), &size), c.code);
    if (c.code == GC_ERR_SUCCESS) {
      EXPECT_EQ(size, c.data.size());
      EXPECT_EQ(LastError(), ErrorString(GC_ERR_SUCCESS, "No Error"));
    } else {
      // A failed write reports 0 transferred, even when an earlier register was written.
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(LastError(), c.error);
    }
    c.check(*module);
  }
}

// What a write leaves behind reads back the same way through the port.
TEST(RegMapWrite, StringWrittenInPiecesReadsBack) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  // "tail" at offset 4 pads "abc" with one zero to "abc\0tail". "head" at offset 0 has no zero, so
  // it replaces only bytes 0..3, which gives "headtail".
  const std::vector<std::pair<uint64_t, std::string>> pieces = {{4, "tail"}, {0, "head"}};
  for (const auto& [offset, text] : pieces) {
    size_t size = text.size();
    ASSERT_EQ(module->WritePort(kStrRw + offset, text.data(), &size), GC_ERR_SUCCESS);
  }
  std::vector<unsigned char> buffer(32, kFill);
  size_t size = buffer.size();
  ASSERT_EQ(module->ReadPort(kStrRw, buffer.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(buffer, Concat(Bytes("headtail"), Zeros(24)));
}

// Null pointers and size 0 are refused before any address is looked at.
TEST(RegMapPort, ArgumentChecksComeFirst) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  unsigned char buffer[4] = {};
  size_t size = 4;
  size_t zero = 0;
  const std::string read_error =
      ErrorString(GC_ERR_INVALID_PARAMETER, "ReadPort: invalid buffer/size pointer");
  const std::string write_error =
      ErrorString(GC_ERR_INVALID_PARAMETER, "WritePort: invalid buffer/size pointer");

  EXPECT_EQ(module->ReadPort(kU32Rw, nullptr, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), read_error);
  // The size is left as passed when the arguments are refused.
  EXPECT_EQ(size, 4u);
  ClearLastError();
  EXPECT_EQ(module->ReadPort(kU32Rw, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), read_error);
  ClearLastError();
  // Size 0 is refused here, even where the address is out of bounds.
  EXPECT_EQ(module->ReadPort(0xFFFFFFFFFFFFFFFFULL, buffer, &zero), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), read_error);

  ClearLastError();
  EXPECT_EQ(module->WritePort(kU32Rw, nullptr, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), write_error);
  ClearLastError();
  EXPECT_EQ(module->WritePort(kU32Rw, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), write_error);
  ClearLastError();
  EXPECT_EQ(module->WritePort(kU32Rw, buffer, &zero), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(), write_error);
  EXPECT_EQ(module->writes, 0);
}

// Calls on a module without a port all return NOT_IMPLEMENTED. Read and write set size to 0 and
// the stacked read sets count to 0.
TEST(RegMapPort, ModuleWithoutPortOrMap) {
  // A module without a port never builds a map; every port call is answered, none stops.
  SharedPointer<BareModule> no_port = MakeConstructed<BareModule>(false);
  const std::string not_impl =
      ErrorString(GC_ERR_NOT_IMPLEMENTED, "Port functionality not implemented for this module.");
  unsigned char buffer[4] = {};
  size_t size = 4;
  EXPECT_EQ(no_port->ReadPort(0, buffer, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), not_impl);
  EXPECT_EQ(size, 0u);
  size = 4;
  ClearLastError();
  EXPECT_EQ(no_port->WritePort(0, buffer, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), not_impl);
  ClearLastError();
  INFO_DATATYPE type = 0;
  EXPECT_EQ(no_port->GetPortInfo(PORT_INFO_ID, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), not_impl);
  PORT_REGISTER_STACK_ENTRY entry = {0, buffer, 4};
  size_t count = 1;
  EXPECT_EQ(no_port->ReadPortStacked(&entry, &count), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(count, 0u);

  // An empty map: every access is out of bounds.
  SharedPointer<BareModule> empty = MakeConstructed<BareModule>(true);
  size = 1;
  ClearLastError();
  EXPECT_EQ(empty->ReadPort(0, buffer, &size), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(LastError(), kReadBounds);
  size = 1;
  EXPECT_EQ(empty->WritePort(0, buffer, &size), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(LastError(), kWriteBounds);
}

// The stacked requests: entries one after the other, the count telling how many completed.
TEST(RegMapStacked, ReadStopsAtTheFailingEntry) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  // Entries run in order. The third is write-only, so the call stops there: count says 2
  // completed, and the third and fourth buffers stay untouched. The second entry takes only 3
  // bytes of "abc", so no zero is delivered.
  std::vector<unsigned char> a(4, kFill), b(3, kFill), c(4, kFill), d(4, kFill);
  PORT_REGISTER_STACK_ENTRY entries[] = {
      {kU32Rw, a.data(), 4}, {kStrRw, b.data(), 3}, {kU32Wo, c.data(), 4}, {kU32Ro, d.data(), 4}};
  size_t count = 4;
  ClearLastError();
  EXPECT_EQ(module->ReadPortStacked(entries, &count), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(LastError(), kReadDenied);
  EXPECT_EQ(a, Bytes({0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(b, Bytes("abc"));
  EXPECT_EQ(entries[0].Size, 4u);
  EXPECT_EQ(entries[1].Size, 3u);
  EXPECT_EQ(c, Untouched(4));
  EXPECT_EQ(d, Untouched(4));

  // With the write-only entry pointed at a readable register, all four complete and count stays 4.
  entries[2].Address = kI32Rw;
  count = 4;
  EXPECT_EQ(module->ReadPortStacked(entries, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(c, Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(d, Bytes({0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(RegMapStacked, WriteStopsAtTheFailingEntryWithoutRollBack) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  unsigned char one[4] = {1, 0, 0, 0};
  unsigned char two[4] = {2, 0, 0, 0};
  unsigned char three[4] = {3, 0, 0, 0};
  PORT_REGISTER_STACK_ENTRY entries[] = {
      {kU32Rw, one, 4}, {kU32Wo, two, 4}, {kFail, three, 4}, {kI32Rw, three, 4}};
  size_t count = 4;
  ClearLastError();
  EXPECT_EQ(module->WritePortStacked(entries, &count), GC_ERR_IO);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(LastError(), kHook);
  EXPECT_EQ(module->u32_rw, 1u);
  EXPECT_EQ(module->u32_wo, 2u);
  EXPECT_EQ(module->i32_rw, -2);
}

TEST(RegMapStacked, ArgumentAndEntryErrors) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  unsigned char buffer[4] = {};
  PORT_REGISTER_STACK_ENTRY one[] = {{kU32Rw, buffer, 4}};
  // A zero-size entry reaches the engine, which refuses it.
  PORT_REGISTER_STACK_ENTRY zero_size[] = {{kU32Rw, buffer, 4}, {kU32Rw, buffer, 0}};
  // An entry without a buffer is refused like a single request without one.
  PORT_REGISTER_STACK_ENTRY no_buffer[] = {{kU32Rw, buffer, 4}, {kU32Rw, nullptr, 4}};

  const std::string read_arguments =
      ErrorString(GC_ERR_INVALID_PARAMETER,
                  "ReadPortStacked: invalid pointer to register entries or their size");
  const std::string write_arguments =
      ErrorString(GC_ERR_INVALID_PARAMETER,
                  "WritePortStacked: invalid pointer to register entries or their size");
  struct Case {
    const char* name;
    bool write;
    PORT_REGISTER_STACK_ENTRY* entries;
    // When the optional is empty, a null count pointer is passed.
    std::optional<size_t> count;  // none: no count pointer
    GC_ERROR status;
    size_t count_after;  // entries completed, when there is a count
    std::string error;   // "code: text" left for the thread on failure
  };
  // A count of 0 succeeds without touching any entry.
  const Case cases[] = {
      {"read without entries", false, nullptr, 1, GC_ERR_INVALID_PARAMETER, 0, read_arguments},
      {"read without a count", false, one, std::nullopt, GC_ERR_INVALID_PARAMETER, 0,
       read_arguments},
      {"write without entries", true, nullptr, 1, GC_ERR_INVALID_PARAMETER, 0, write_arguments},
      {"write without a count", true, one, std::nullopt, GC_ERR_INVALID_PARAMETER, 0,
       write_arguments},
      {"read of no entries", false, one, 0, GC_ERR_SUCCESS, 0, ""},
      {"write of no entries", true, one, 0, GC_ERR_SUCCESS, 0, ""},
      {"read with a zero-size entry", false, zero_size, 2, GC_ERR_INVALID_PARAMETER, 1,
       ErrorString(GC_ERR_INVALID_PARAMETER, "The read request of zero size required.")},
      {"write with a zero-size entry", true, zero_size, 2, GC_ERR_INVALID_PARAMETER, 1,
       ErrorString(GC_ERR_INVALID_PARAMETER, "The write request of zero size required.")},
      {"read with an entry without a buffer", false, no_buffer, 2, GC_ERR_INVALID_PARAMETER, 1,
       ErrorString(GC_ERR_INVALID_PARAMETER,
                   "ReadPortStacked: invalid buffer pointer in a register entry")},
      {"write with an entry without a buffer", true, no_buffer, 2, GC_ERR_INVALID_PARAMETER, 1,
       ErrorString(GC_ERR_INVALID_PARAMETER,
                   "WritePortStacked: invalid buffer pointer in a register entry")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t count = c.count.value_or(0);
    // count_pointer is null exactly when the case has no count. Otherwise it points to a local
    // copy that the call updates.
    size_t* count_pointer = c.count ? &count : nullptr;
    ClearLastError();
    EXPECT_EQ(c.write ? module->WritePortStacked(c.entries, count_pointer)
                      : module->ReadPortStacked(c.entries, count_pointer),
              c.status);
    if (c.count) {
      EXPECT_EQ(count, c.count_after);
    }
    // Success cases carry no error text, so the last error is not checked for them.
    if (!c.error.empty()) {
      EXPECT_EQ(LastError(), c.error);
    }
  }
}

TEST(RegMapPortInfo, EveryCommand) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  const std::vector<std::pair<PORT_INFO_CMD, std::string>> strings = {
      {PORT_INFO_ID, "test-module-id"},   {PORT_INFO_VENDOR, "Test_Vendor"},
      {PORT_INFO_MODEL, "Test_Model"},    {PORT_INFO_TLTYPE, "Custom"},
      {PORT_INFO_MODULE, "TLTestModule"}, {PORT_INFO_VERSION, "2.9.0"},
      {PORT_INFO_PORTNAME, "TestPort"}};
  for (const auto& [cmd, text] : strings) {
    SCOPED_TRACE(cmd);
    char buffer[64] = {};
    size_t size = sizeof buffer;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(module->GetPortInfo(cmd, &type, buffer, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // String answers count the terminating zero: "TestPort" reports 9.
    EXPECT_EQ(size, text.size() + 1);
    EXPECT_EQ(std::string(buffer), text);
  }
  const std::vector<std::pair<PORT_INFO_CMD, bool>> flags = {
      {PORT_INFO_LITTLE_ENDIAN, true}, {PORT_INFO_BIG_ENDIAN, false}, {PORT_INFO_ACCESS_READ, true},
      {PORT_INFO_ACCESS_WRITE, true},  {PORT_INFO_ACCESS_NA, false},  {PORT_INFO_ACCESS_NI, false}};
  for (const auto& [cmd, value] : flags) {
    SCOPED_TRACE(cmd);
    // Starts at 0xFF so the check proves the call wrote exactly 0 or 1 into the single byte.
    uint8_t flag = 0xFF;
    size_t size = 1;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(module->GetPortInfo(cmd, &type, &flag, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
    EXPECT_EQ(flag, value ? 1 : 0);
  }
  size_t size = 8;
  INFO_DATATYPE type = 0;
  ClearLastError();
  // A command outside the known set is refused with NOT_IMPLEMENTED.
  EXPECT_EQ(module->GetPortInfo(13, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_NOT_IMPLEMENTED,
                                     "GetPortInfo: unknown port info command requested"));
}

// Port calls on one module from several threads are serialised by its lock: a read-modify-write of
// one thread never interleaves with a write of another, so no thread's byte is lost.
TEST(RegMapConcurrency, PortCallsOnOneModuleAreSerialised) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  module->u64_rw = 0;
  // Makes reads yield to other threads, widening the window inside each one-byte write's
  // read-modify-write in which a concurrent write would be lost.
  module->yield_in_reads = true;
  constexpr int kRounds = 2000;
  // One thread writes byte 0 and the other byte 7, each through a 1-byte partial write, so every
  // write is a read-modify-write of the whole uint64.
  auto writer = [&](unsigned char byte_index) {
    for (int i = 0; i < kRounds; ++i) {
      const unsigned char value = static_cast<unsigned char>(i);
      size_t size = 1;
      ASSERT_EQ(module->WritePort(kU64Rw + byte_index, &value, &size), GC_ERR_SUCCESS);
      unsigned char read_back[8];
      PORT_REGISTER_STACK_ENTRY entry = {kU64Rw, read_back, 8};
      size_t count = 1;
      ASSERT_EQ(module->ReadPortStacked(&entry, &count), GC_ERR_SUCCESS);
      // The other thread only ever changes its own byte.
      ASSERT_EQ(read_back[byte_index], value);
    }
  };
  std::thread first(writer, 0);
  std::thread second(writer, 7);
  first.join();
  second.join();
  // Both threads end on i = 1999, whose low byte is 0xCF, so the expected value is
  // 0xCF00_0000_0000_00CF.
  const unsigned char last = static_cast<unsigned char>(kRounds - 1);
  EXPECT_EQ(module->u64_rw, (uint64_t{last} << 56) | last);
}

// Maps that break the engine's rules are refused when they are built.
class BadMap : public GenTLModule {
 public:
  // build_ runs in DoPostConstruct, where the register map is declared, so a bad declaration stops
  // inside PostConstruct.
  explicit BadMap(std::function<void(BadMap&)> build) : build_(std::move(build)) {}
  std::string GetID() const override { return "bad"; }
  std::string GetModuleName() const override { return "TLBad"; }
  std::string GetPortName() const override { return "BadPort"; }
  using GenTLRegMapPort::AddSimpleRegister;
  using GenTLRegMapPort::AddUint32Register;

 protected:
  void DoPostConstruct() override { build_(*this); }

 private:
  std::function<void(BadMap&)> build_;
};

// Each declaration below breaks one build rule: registers 0x10..0x13 and 0x12..0x15 overlap;
// 0xFFFFFFFFFFFFFFF0 plus 0x10 reaches 2^64; a custom base address or id is refused by the
// standard register call; access 6 is out of range.
TEST(RegMapBuildDeathTest, InvalidDeclarationsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto build = [](std::function<void(BadMap&)> steps) {
    SharedPointer<BadMap> map = MakeSharedPointer<BadMap>(std::move(steps));
    map->PostConstruct();
  };
  EXPECT_DEATH(build([](BadMap& m) {
                 m.AddUint32Register(0x10, REG_ACCESS_RO, 1);
                 m.AddUint32Register(0x12, REG_ACCESS_RO, 2);
               }),
               "Register not unique");
  EXPECT_DEATH(build([](BadMap& m) {
                 m.AddSimpleRegister(0xFFFFFFFFFFFFFFF0ULL, 0x10, REG_ACCESS_RO, REG_TYPE_STRING,
                                     1);
               }),
               "UINT64_MAX - address > size");
  EXPECT_DEATH(build([](BadMap& m) { m.AddUint32Register(CUSTOM_REGADDR_BASE, REG_ACCESS_RO, 1); }),
               "standard register");
  EXPECT_DEATH(
      build([](BadMap& m) { m.AddUint32Register(0x10, REG_ACCESS_RO, CUSTOM_REGID_BASE); }),
      "standard register");
  EXPECT_DEATH(build([](BadMap& m) {
                 m.AddSimpleRegister(0x10, 4, static_cast<RegAccess>(6), REG_TYPE_UINT32, 1);
               }),
               "access <= 5");
}

}  // namespace
}  // namespace regmap_test
