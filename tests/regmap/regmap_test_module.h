// A small module with registers of every type and access, a gap, a register whose access is decided
// per call, a register whose hooks fail, a custom register, its own description and an error
// event; plus a bare module without a finished map.
#ifndef MORLO_TESTS_REGMAP_TEST_MODULE_H
#define MORLO_TESTS_REGMAP_TEST_MODULE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLModule.h"
#include "GenTLStandardEvents.h"
#include "SmartPointers.h"

namespace regmap_test {

// Register layout of TestModule.
constexpr uint64_t kStrRw = 0x10;         // string, 32 bytes, read-write, id 1
constexpr uint64_t kStrRo = 0x30;         // string, 16 bytes, read-only, id 2
constexpr uint64_t kStrWo = 0x40;         // string, 8 bytes, write-only, id 3
constexpr uint64_t kU32Rw = 0x48;         // uint32, read-write, id 4
constexpr uint64_t kU32Wo = 0x4C;         // uint32, write-only, id 5
constexpr uint64_t kI32Rw = 0x50;         // int32, read-write, id 6
constexpr uint64_t kU32Ro = 0x54;         // uint32, read-only, id 7
constexpr uint64_t kU64Rw = 0x58;         // uint64, read-write, id 8
                                          // gap 0x60 .. 0x70
constexpr uint64_t kDyn = 0x70;           // uint32, access decided per call, id 9
constexpr uint64_t kFail = 0x74;          // uint32, read-write, hooks fail, id 10
constexpr uint64_t kCustom = 0x50000000;  // uint32, read-write, custom id 10000
constexpr uint32_t kXmlId = 11;

constexpr const char* kXmlName = "TestModule.xml";
constexpr const char* kHookFailure = "test: register hook failed";

std::string TestXml();
std::vector<unsigned char> TestSha1();

class TestModule : public GenTLModule {
 public:
  std::string GetID() const override { return "test-module-id"; }
  std::string GetModuleName() const override { return "TLTestModule"; }
  std::string GetPortName() const override { return "TestPort"; }

  // Register values; every write also counts in `writes`.
  std::string str_rw = "abc";
  std::string str_ro = "read only text";
  std::string str_wo;
  uint32_t u32_rw = 0x11223344;
  uint32_t u32_wo = 0;
  int32_t i32_rw = -2;
  uint32_t u32_ro = 0xA1B2C3D4;
  uint64_t u64_rw = 0x0102030405060708ULL;
  uint32_t dyn = 0xCAFEF00D;
  RegAccess dyn_mode = REG_ACCESS_RW;
  uint32_t custom = 0x5A5A5A5A;
  int writes = 0;
  // Lets other threads run in the middle of a read-modify-write.
  bool yield_in_reads = false;

  // Event source behaviour.
  GC_ERROR register_result = GC_ERR_SUCCESS;
  bool unregister_result = true;
  int unregister_calls = 0;

 protected:
  void DoPostConstruct() override;
  RegAccess GetRegAccessMode(uint32_t id) override;

  using GenTLRegMapPort::DoReadRegister;
  using GenTLRegMapPort::DoWriteRegister;
  GC_ERROR DoReadRegister(uint32_t id, std::string& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint64_t& value) override;
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoReadRegister(uint32_t id, int32_t& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, const std::string& value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint64_t value) override;
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t value) override;
  GC_ERROR DoWriteRegister(uint32_t id, int32_t value) override;

  void AddCustomRegisters() override;
  using GenTLRegMapPort::DoReadCustomRegister;
  using GenTLRegMapPort::DoWriteCustomRegister;
  GC_ERROR DoReadCustomRegister(uint32_t id, uint32_t& value) override;
  GC_ERROR DoWriteCustomRegister(uint32_t id, uint32_t value) override;

  GC_ERROR DoRegisterEvent(EVENT_TYPE type) override;
  bool DoUnregisterEvent(EVENT_TYPE type) override;
};

// A module without a finished map: either no port at all (the buffer's case) or a port with an
// empty map and no URL.
class BareModule : public GenTLModule {
 public:
  explicit BareModule(bool port_implemented) : port_implemented_(port_implemented) {}
  std::string GetID() const override { return "bare-module-id"; }
  std::string GetModuleName() const override { return "TLBare"; }
  std::string GetPortName() const override { return "BarePort"; }
  bool PortImplemented() const override { return port_implemented_; }

  // Configures the port with one URL of another scheme and without any optional information.
  void ConfigureHttpUrl();

 protected:
  void DoPostConstruct() override;

 private:
  bool port_implemented_;
};

template <class T, class... Args>
SharedPointer<T> MakeConstructed(Args&&... args) {
  SharedPointer<T> object = MakeSharedPointer<T>(std::forward<Args>(args)...);
  object->PostConstruct();
  return object;
}

// Clears the calling thread's last error, so that a check cannot pass on an older record.
void ClearLastError();
// The calling thread's last error as "code: text".
std::string LastError();
std::string ErrorString(GC_ERROR code, const std::string& text);

std::vector<unsigned char> Bytes(std::initializer_list<int> values);
std::vector<unsigned char> Bytes(const std::string& text);

}  // namespace regmap_test

#endif  // MORLO_TESTS_REGMAP_TEST_MODULE_H
