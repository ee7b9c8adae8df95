/*
 * Supplies the fixtures the register-map tests run against. A global gtest environment sets up
 * error handling and installs a fixed branding before the first test. TestModule declares string,
 * integer, dynamic-access and always-failing registers plus an XML description, serves reads and
 * writes from plain member fields, and counts writes. BareModule finalizes its map only when its
 * port is marked implemented. Free helpers clear and format the last error record and build byte
 * vectors for comparisons.
 */
#include "regmap_test_module.h"

#include <thread>

#include "GenTLBranding.h"

namespace regmap_test {

namespace {

// Fixed identifiers and XML version numbers, so the values the port reports can be compared
// against constants in tests.
class TestBranding : public DefaultBranding {
 public:
  std::string TLTypeName() const override { return "Custom"; }
  std::string TLVendorName() const override { return "Test_Vendor"; }
  std::string TLModelName() const override { return "Test_Model"; }
  std::string TLVersionString() const override { return "2.9.0"; }
  int32_t XMLVersionMajor() const override { return 2; }
  int32_t XMLVersionMinor() const override { return 9; }
  int32_t XMLVersionSubminor() const override { return 3; }
};

// Error records and the branding that the port answers from, for the whole test program.
class RegmapEnvironment : public ::testing::Environment {
 public:
  // gtest runs this once before the first test: error handling is initialized first, then the
  // branding is configured.
  void SetUp() override {
    InitErrorHandling();
    InitBranding()->StartupConfigure(SharedPointer<GenTLBranding>(new TestBranding));
  }
};

// The variable exists only to make the registration happen during static initialization; gtest
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new RegmapEnvironment);

}  // namespace

std::string TestXml() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Test\"/>\n";
}

// Returns bytes 1 through 20, which is the length of a SHA-1 digest.
std::vector<unsigned char> TestSha1() {
  std::vector<unsigned char> sha1;
  for (unsigned char i = 1; i <= 20; ++i) sha1.push_back(i);
  return sha1;
}

// The last numeric argument of each call is the id passed back to the DoRead and DoWrite overloads
// below. The map is extended and finalized only after every register and the XML description have
// been added.
void TestModule::DoPostConstruct() {
  AddStringRegister(kStrRw, 32, REG_ACCESS_RW, 1);
  AddStringRegister(kStrRo, 16, REG_ACCESS_RO, 2);
  AddStringRegister(kStrWo, 8, REG_ACCESS_WO, 3);
  AddUint32Register(kU32Rw, REG_ACCESS_RW, 4);
  AddUint32Register(kU32Wo, REG_ACCESS_WO, 5);
  AddInt32Register(kI32Rw, REG_ACCESS_RW, 6);
  AddUint32Register(kU32Ro, REG_ACCESS_RO, 7);
  AddUint64Register(kU64Rw, REG_ACCESS_RW, 8);
  AddUint32Register(kDyn, REG_ACCESS_DYNAMIC, 9);
  AddUint32Register(kFail, REG_ACCESS_RW, 10);
  AddXmlDescription(TestXml(), kXmlName, TestSha1(), kXmlId);
  ExtendRegMap();
  FinalizeRegMap();
  AddSupportedEvent(MakeConstructed<GenTLErrorEvent>());
}

// Only register 9 is declared dynamic, so any other id here fails the test. Tests change its
// access at run time through dyn_mode.
RegAccess TestModule::GetRegAccessMode(uint32_t id) {
  EXPECT_EQ(id, 9u);
  return dyn_mode;
}

GC_ERROR TestModule::DoReadRegister(uint32_t id, std::string& value) {
  switch (id) {
    case 1:
      value = str_rw;
      return GC_ERR_SUCCESS;
    case 2:
      value = str_ro;
      return GC_ERR_SUCCESS;
    default:
      ADD_FAILURE() << "string read of register " << id;
      return GC_ERR_ERROR;
  }
}

GC_ERROR TestModule::DoReadRegister(uint32_t id, uint64_t& value) {
  EXPECT_EQ(id, 8u);
  value = u64_rw;
  // When yield_in_reads is set, the yield widens the gap between reading the value and returning,
  // for tests that race reads against writes.
  if (yield_in_reads) std::this_thread::yield();
  return GC_ERR_SUCCESS;
}

GC_ERROR TestModule::DoReadRegister(uint32_t id, uint32_t& value) {
  switch (id) {
    case 4:
      value = u32_rw;
      return GC_ERR_SUCCESS;
    case 7:
      value = u32_ro;
      return GC_ERR_SUCCESS;
    case 9:
      value = dyn;
      return GC_ERR_SUCCESS;
    // Register 10 always fails with GC_ERR_IO and kHookFailure, so tests can check how errors
    // propagate.
    case 10:
      return RetErrMsg(GC_ERR_IO, kHookFailure);
    default:
      ADD_FAILURE() << "uint32 read of register " << id;
      return GC_ERR_ERROR;
  }
}

GC_ERROR TestModule::DoReadRegister(uint32_t id, int32_t& value) {
  EXPECT_EQ(id, 6u);
  value = i32_rw;
  return GC_ERR_SUCCESS;
}

GC_ERROR TestModule::DoWriteRegister(uint32_t id, const std::string& value) {
  // writes is incremented before the id check, so unexpected ids are counted too. Tests can use it
  // to confirm that the map blocked a write before it reached the module.
  ++writes;
  switch (id) {
    case 1:
      str_rw = value;
      return GC_ERR_SUCCESS;
    case 3:
      str_wo = value;
      return GC_ERR_SUCCESS;
    default:
      ADD_FAILURE() << "string write of register " << id;
      return GC_ERR_ERROR;
  }
}

GC_ERROR TestModule::DoWriteRegister(uint32_t id, uint64_t value) {
  ++writes;
  EXPECT_EQ(id, 8u);
  u64_rw = value;
  return GC_ERR_SUCCESS;
}

GC_ERROR TestModule::DoWriteRegister(uint32_t id, uint32_t value) {
  ++writes;
  switch (id) {
    case 4:
      u32_rw = value;
      return GC_ERR_SUCCESS;
    case 5:
      u32_wo = value;
      return GC_ERR_SUCCESS;
    case 9:
      dyn = value;
      return GC_ERR_SUCCESS;
    case 10:
      return RetErrMsg(GC_ERR_IO, kHookFailure);
    default:
      ADD_FAILURE() << "uint32 write of register " << id;
      return GC_ERR_ERROR;
  }
}

GC_ERROR TestModule::DoWriteRegister(uint32_t id, int32_t value) {
  ++writes;
  EXPECT_EQ(id, 6u);
  i32_rw = value;
  return GC_ERR_SUCCESS;
}

void TestModule::AddCustomRegisters() {
  // Id 10000 is kept well apart from ids 1 to 10.
  AddUint32Register(kCustom, REG_ACCESS_RW, 10000);
}

GC_ERROR TestModule::DoReadCustomRegister(uint32_t id, uint32_t& value) {
  EXPECT_EQ(id, 10000u);
  value = custom;
  return GC_ERR_SUCCESS;
}

GC_ERROR TestModule::DoWriteCustomRegister(uint32_t id, uint32_t value) {
  ++writes;
  EXPECT_EQ(id, 10000u);
  custom = value;
  return GC_ERR_SUCCESS;
}

// Any value of register_result other than success makes event registration fail with that code.
GC_ERROR TestModule::DoRegisterEvent(EVENT_TYPE /*type*/) {
  if (register_result != GC_ERR_SUCCESS)
    return RetErrMsg(register_result, "test: module refused the event");
  return GC_ERR_SUCCESS;
}

// Counts each call and returns unregister_result, so tests can simulate a failed unregister.
bool TestModule::DoUnregisterEvent(EVENT_TYPE /*type*/) {
  ++unregister_calls;
  return unregister_result;
}

void BareModule::DoPostConstruct() {
  // If port_implemented_ is false, the map is left unfinalized.
  if (port_implemented_) FinalizeRegMap();
}

void BareModule::ConfigureHttpUrl() {
  // The URL uses the reserved .invalid domain, so it cannot resolve.
  ConfigurePort({MakeURLInfo("http://example.invalid/bare.xml", 1, 2, 3, 1, 1, {}, URL_SCHEME_HTTP,
                             0, 0, "", false, false, false)});
}

void ClearLastError() {
  SetTLErrorInfo(GC_ERR_SUCCESS, "No Error");
}

// For example, code -1 with text "x" gives "-1: x".
std::string ErrorString(GC_ERROR code, const std::string& text) {
  return std::to_string(code) + ": " + text;
}

std::string LastError() {
  ErrorInfo info;
  // Returns a fixed placeholder when no error record can be read.
  if (!GetTLErrorInfo(info)) return "<no error record>";
  return ErrorString(info.code, info.text);
}

std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> bytes;
  // Each int is truncated to unsigned char, so 256 becomes 0 and -1 becomes 255.
  for (int value : values) bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace regmap_test
