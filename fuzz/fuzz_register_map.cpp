// Fuzzes the register-map engine and the camera register space with addresses, sizes and data.
//
// The engine runs over a module that declares a register of every type and access (strings of
// several lengths, 32- and 64-bit numbers, unaligned ones, a register whose access is decided per
// call, one without access, custom registers, gaps and an XML description). Its hooks hold the
// values; a hook reached for a register the engine must not touch in that direction stops the
// run. Checked besides: every result is a code of the table; a read or write refused for its
// range or its arguments moves no data; a successful read delivers exactly the bytes the register
// values give; a successful write over read-write registers reads back as written.
//
// The camera's register space runs behind its remote device port (codes checked) and directly
// through MorloDeviceState (only the two documented exception families may come out).
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ErrorHandling.h"
#include "FuzzSupport.h"
#include "GenTLBranding.h"
#include "GenTLDeviceTag.h"
#include "GenTLModule.h"
#include "Morlo/Morlo.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"
#include "MorloConcurrent.h"
#include "MorloGenTLBranding.h"
#include "MorloGenTLDeviceRemote.h"
#include "MorloGenTLDeviceState.h"

namespace {

using morlo_fuzz::CheckCode;
using morlo_fuzz::ExactBlock;
using morlo_fuzz::Fail;
using morlo_fuzz::PickSmallSize;

struct Declared {
  uint64_t address;
  uint64_t size;
  RegAccess access;
  RegType type;
  uint32_t id;
};

// The module's register table (custom registers from CUSTOM_REGADDR_BASE on).
constexpr uint32_t kDynamicId = 9;
constexpr uint32_t kXmlId = 11;
const std::vector<Declared> kRegisters = {
    {0x10, 32, REG_ACCESS_RW, REG_TYPE_STRING, 1},
    {0x30, 16, REG_ACCESS_RO, REG_TYPE_STRING, 2},
    {0x40, 8, REG_ACCESS_WO, REG_TYPE_STRING, 3},
    {0x48, 4, REG_ACCESS_RW, REG_TYPE_UINT32, 4},
    {0x4C, 4, REG_ACCESS_WO, REG_TYPE_UINT32, 5},
    {0x50, 4, REG_ACCESS_RW, REG_TYPE_INT32, 6},
    {0x54, 4, REG_ACCESS_RO, REG_TYPE_UINT32, 7},
    {0x58, 8, REG_ACCESS_RW, REG_TYPE_UINT64, 8},
    // gap 0x60 .. 0x70
    {0x70, 4, REG_ACCESS_DYNAMIC, REG_TYPE_UINT32, kDynamicId},
    {0x74, 1, REG_ACCESS_RW, REG_TYPE_STRING, 12},
    {0x75, 8, REG_ACCESS_WO, REG_TYPE_UINT64, 13},
    {0x7D, 4, REG_ACCESS_NA, REG_TYPE_INT32, 14},
    {0x81, 8, REG_ACCESS_RW, REG_TYPE_UINT64, 15},
    {CUSTOM_REGADDR_BASE, 4, REG_ACCESS_RW, REG_TYPE_UINT32, CUSTOM_REGID_BASE},
    {CUSTOM_REGADDR_BASE + 4, 12, REG_ACCESS_RW, REG_TYPE_STRING, CUSTOM_REGID_BASE + 1},
};

const std::string& ModuleXml() {
  static const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Fuzz\"/>\n";
  return xml;
}

const Declared* FindDeclared(uint32_t id) {
  for (const Declared& reg : kRegisters)
    if (reg.id == id) return &reg;
  return nullptr;
}

class FuzzModule : public GenTLModule {
 public:
  std::string GetID() const override { return "fuzz-module"; }
  std::string GetModuleName() const override { return "TLFuzz"; }
  std::string GetPortName() const override { return "FuzzPort"; }

  std::map<uint32_t, std::string> strings;
  std::map<uint32_t, uint64_t> numbers;
  RegAccess dynamic_access = REG_ACCESS_RW;
  // Hooks of the registers whose bit is set fail with GC_ERR_IO.
  uint32_t failing = 0;

 protected:
  void DoPostConstruct() override {
    for (const Declared& reg : kRegisters)
      if (reg.id < CUSTOM_REGID_BASE)
        AddSimpleRegister(reg.address, reg.size, reg.access, reg.type, reg.id);
    std::vector<unsigned char> sha1(sha1_hash_size, 0x11);
    AddXmlDescription(ModuleXml(), "Fuzz.xml", sha1, kXmlId);
    ExtendRegMap();
    FinalizeRegMap();
  }
  void AddCustomRegisters() override {
    for (const Declared& reg : kRegisters)
      if (reg.id >= CUSTOM_REGID_BASE)
        AddSimpleRegister(reg.address, reg.size, reg.access, reg.type, reg.id);
  }
  RegAccess GetRegAccessMode(uint32_t id) override {
    if (id != kDynamicId) Fail("access mode asked for a register of fixed access");
    return dynamic_access;
  }

  GC_ERROR DoReadRegister(uint32_t id, std::string& v) override { return ReadStr(id, v, false); }
  GC_ERROR DoReadRegister(uint32_t id, uint64_t& v) override {
    return ReadNum(id, v, REG_TYPE_UINT64, false);
  }
  GC_ERROR DoReadRegister(uint32_t id, uint32_t& v) override {
    return ReadNum(id, v, REG_TYPE_UINT32, false);
  }
  GC_ERROR DoReadRegister(uint32_t id, int32_t& v) override {
    return ReadNum(id, v, REG_TYPE_INT32, false);
  }
  GC_ERROR DoWriteRegister(uint32_t id, const std::string& v) override {
    return WriteStr(id, v, false);
  }
  GC_ERROR DoWriteRegister(uint32_t id, uint64_t v) override {
    return WriteNum(id, v, REG_TYPE_UINT64, false);
  }
  GC_ERROR DoWriteRegister(uint32_t id, uint32_t v) override {
    return WriteNum(id, v, REG_TYPE_UINT32, false);
  }
  GC_ERROR DoWriteRegister(uint32_t id, int32_t v) override {
    return WriteNum(id, v, REG_TYPE_INT32, false);
  }
  GC_ERROR DoReadCustomRegister(uint32_t id, std::string& v) override {
    return ReadStr(id, v, true);
  }
  GC_ERROR DoReadCustomRegister(uint32_t id, uint64_t& v) override {
    return ReadNum(id, v, REG_TYPE_UINT64, true);
  }
  GC_ERROR DoReadCustomRegister(uint32_t id, uint32_t& v) override {
    return ReadNum(id, v, REG_TYPE_UINT32, true);
  }
  GC_ERROR DoReadCustomRegister(uint32_t id, int32_t& v) override {
    return ReadNum(id, v, REG_TYPE_INT32, true);
  }
  GC_ERROR DoWriteCustomRegister(uint32_t id, const std::string& v) override {
    return WriteStr(id, v, true);
  }
  GC_ERROR DoWriteCustomRegister(uint32_t id, uint64_t v) override {
    return WriteNum(id, v, REG_TYPE_UINT64, true);
  }
  GC_ERROR DoWriteCustomRegister(uint32_t id, uint32_t v) override {
    return WriteNum(id, v, REG_TYPE_UINT32, true);
  }
  GC_ERROR DoWriteCustomRegister(uint32_t id, int32_t v) override {
    return WriteNum(id, v, REG_TYPE_INT32, true);
  }

 private:
  // The hook of register `id` was called for `type` in one direction: it must be a register the
  // module declared, of that type, in the id range of the hook, and open in that direction.
  const Declared& Expect(uint32_t id, RegType type, bool custom, bool write) {
    const Declared* reg = FindDeclared(id);
    if (reg == nullptr) Fail("hook called for an undeclared register id");
    if (reg->type != type) Fail("hook of the wrong type called");
    if (custom != (id >= CUSTOM_REGID_BASE)) Fail("standard and custom hooks mixed up");
    RegAccess access = reg->access == REG_ACCESS_DYNAMIC ? dynamic_access : reg->access;
    if (write ? !IsWritableAccess(access) : !IsReadableAccess(access)) {
      // A partial write reads back only registers declared read-write.
      Fail(write ? "write hook called for an unwritable register"
                 : "read hook called for an unreadable register");
    }
    if (!write && reg->access == REG_ACCESS_DYNAMIC && dynamic_access == REG_ACCESS_WO)
      Fail("read hook called for a dynamic register that is write-only now");
    return *reg;
  }
  bool Failing(uint32_t id) const { return (failing >> (id % 32)) & 1u; }

  GC_ERROR ReadStr(uint32_t id, std::string& v, bool custom) {
    Expect(id, REG_TYPE_STRING, custom, false);
    if (Failing(id)) return RetErrMsg(GC_ERR_IO, "fuzz: read hook failed");
    v = strings[id];
    return GC_ERR_SUCCESS;
  }
  GC_ERROR WriteStr(uint32_t id, const std::string& v, bool custom) {
    Expect(id, REG_TYPE_STRING, custom, true);
    if (Failing(id)) return RetErrMsg(GC_ERR_IO, "fuzz: write hook failed");
    strings[id] = v;
    return GC_ERR_SUCCESS;
  }
  template <class T>
  GC_ERROR ReadNum(uint32_t id, T& v, RegType type, bool custom) {
    Expect(id, type, custom, false);
    if (Failing(id)) return RetErrMsg(GC_ERR_IO, "fuzz: read hook failed");
    v = static_cast<T>(numbers[id]);
    return GC_ERR_SUCCESS;
  }
  template <class T>
  GC_ERROR WriteNum(uint32_t id, T v, RegType type, bool custom) {
    Expect(id, type, custom, true);
    if (Failing(id)) return RetErrMsg(GC_ERR_IO, "fuzz: write hook failed");
    numbers[id] = static_cast<uint64_t>(v) & (type == REG_TYPE_UINT64 ? ~0ULL : 0xFFFFFFFFULL);
    return GC_ERR_SUCCESS;
  }
};

// The register that holds byte `address`, if any (the XML included).
std::optional<Declared> RegisterAt(uint64_t address) {
  for (const Declared& reg : kRegisters)
    if (address >= reg.address && address - reg.address < reg.size) return reg;
  if (address >= xml_port_address && address - xml_port_address < ModuleXml().size())
    return Declared{xml_port_address, ModuleXml().size(), REG_ACCESS_RO, REG_TYPE_STRING, kXmlId};
  return std::nullopt;
}

// The byte a read of `address` must deliver, from the module's values.
unsigned char ExpectedByte(FuzzModule& module, uint64_t address) {
  const Declared reg = *RegisterAt(address);
  const uint64_t offset = address - reg.address;
  if (reg.id == kXmlId) return static_cast<unsigned char>(ModuleXml()[offset]);
  if (reg.type == REG_TYPE_STRING) {
    const std::string& text = module.strings[reg.id];
    return offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
  }
  return static_cast<unsigned char>(module.numbers[reg.id] >> (8 * offset));
}

uint64_t EngineAddress(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return in.ConsumeIntegral<uint64_t>();
    case 1:
      return xml_port_address + in.ConsumeIntegralInRange<uint64_t>(0, 0x80);
    case 2:
      return CUSTOM_REGADDR_BASE + in.ConsumeIntegralInRange<uint64_t>(0, 0x14);
    case 3:
      return ~0ULL - in.ConsumeIntegralInRange<uint64_t>(0, 0x10);
    default:
      return in.ConsumeIntegralInRange<uint64_t>(0, 0x90);
  }
}

void FuzzEngine(FuzzedDataProvider& in) {
  SharedPointer<FuzzModule> module = MakeSharedPointer<FuzzModule>();
  module->PostConstruct();
  module->failing = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : 0;
  for (int steps = 0; steps < 48 && in.remaining_bytes() > 0; ++steps) {
    const int op = in.ConsumeIntegralInRange<int>(0, 7);
    if (op == 0) {
      module->dynamic_access = static_cast<RegAccess>(in.ConsumeIntegralInRange<int>(0, 3));
      continue;
    }
    if (op == 1) {
      INFO_DATATYPE type = 0;
      size_t size = PickSmallSize(in, 64);
      ExactBlock block(size);
      CheckCode(module->GetPortInfo(in.ConsumeIntegralInRange<int32_t>(-1, 14), &type,
                                    in.ConsumeBool() ? block.data() : nullptr, &size),
                "GetPortInfo");
      continue;
    }
    const bool write = op >= 5;
    const uint64_t address = EngineAddress(in);
    const size_t declared = PickSmallSize(in, 160);
    ExactBlock block(declared, write ? 0 : 0xA5);
    if (write) {
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(declared);
      if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
    }
    size_t size = declared;
    const std::map<uint32_t, std::string> strings_before = module->strings;
    const std::map<uint32_t, uint64_t> numbers_before = module->numbers;
    const GC_ERROR code =
        write ? CheckCode(module->WritePort(address, block.data(), &size), "WritePort")
              : CheckCode(module->ReadPort(address, block.data(), &size), "ReadPort");
    if (code == GC_ERR_SUCCESS && size != declared) Fail("a successful access changed the size");
    if (code == GC_ERR_INVALID_ADDRESS || code == GC_ERR_INVALID_PARAMETER ||
        (!write && code == GC_ERR_ACCESS_DENIED)) {
      if (!write && !block.AllEqual(0xA5)) Fail("a refused read delivered data");
      if (write && (module->strings != strings_before || module->numbers != numbers_before))
        Fail("a refused write changed a register");
    }
    if (code != GC_ERR_SUCCESS) continue;
    if (!write) {
      for (size_t i = 0; i < declared; ++i)
        if (block.data()[i] != ExpectedByte(*module, address + i))
          Fail("a read delivered wrong bytes");
      continue;
    }
    // Read back what was written when every register it touched can be read back unchanged:
    // numbers, and strings written whole.
    bool comparable = declared != 0;
    for (size_t i = 0; comparable && i < declared; ++i) {
      const std::optional<Declared> reg = RegisterAt(address + i);
      comparable = reg && reg->access == REG_ACCESS_RW &&
                   (reg->type != REG_TYPE_STRING ||
                    (address <= reg->address && address + declared >= reg->address + reg->size));
    }
    if (!comparable || module->failing != 0) continue;
    ExactBlock back(declared);
    size_t back_size = declared;
    if (module->ReadPort(address, back.data(), &back_size) != GC_ERR_SUCCESS)
      Fail("a register just written cannot be read back");
    if (std::memcmp(back.data(), block.data(), declared) != 0)
      Fail("a write did not read back as written");
  }
}

// --- the camera register space -------------------------------------------------------------------

class FuzzDeviceTag : public DeviceTag {
 public:
  std::string GetUniqueString() const override { return "20077B66"; }
  bool IsSameDevice(const SharedPointer<DeviceTag>&) const override { return false; }
  std::string GetVendor() const override { return "Morlo"; }
  std::string GetModel() const override { return "Morlo M70"; }
  std::string GetVersion() const override { return "2.9.0"; }
  std::string GetSerialNumber() const override { return "20077B66"; }
  bool SupportsUserID() const override { return false; }
  std::string GetUserID() const override { return ""; }
  std::string GetManufacturerInfo() const override { return "Morlo"; }
  bool IsMisconfigured() const override { return false; }
  bool IsControlReady() const override { return true; }
  bool IsMonitorReady() const override { return true; }
  void UpdateTag(const SharedPointer<DeviceTag>&) override {}
};

MorloGenTL::ConcurrentCamera& Camera() {
  static MorloGenTL::ConcurrentCamera camera = [] {
    for (Morlo::Camera& c : Morlo::Application("fuzz").cameras()) {
      // Connected, as the device connects it before it builds the camera state.
      c.connect();
      return MorloGenTL::ConcurrentCamera(c);
    }
    Fail("no simulated camera");
  }();
  return camera;
}

void FuzzCameraSpace(FuzzedDataProvider& in) {
  auto state = MakeSharedPointer<MorloGenTL::MorloDeviceState>(Camera());
  auto remote = MakeSharedPointer<MorloGenTL::MorloDeviceRemote>(
      SharedPointer<DeviceTag>(MakeSharedPointer<FuzzDeviceTag>()), state);
  remote->PostConstruct();
  const size_t xml_size = state->getManifestTable().at(0).reg_size;
  for (int steps = 0; steps < 48 && in.remaining_bytes() > 0; ++steps) {
    uint64_t address = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        address = in.ConsumeIntegral<uint64_t>();
        break;
      case 1:
        address = xml_port_address + in.ConsumeIntegralInRange<uint64_t>(0, 2);
        break;
      case 2:
      case 3: {
        // Anywhere from the first register to just past the last one.
        const MorloGenTL::CameraRegister& last = std::end(MorloGenTL::kCameraRegisters)[-1];
        const uint64_t first = MorloGenTL::kCameraRegisters[0].address;
        address =
            first + in.ConsumeIntegralInRange<uint64_t>(0, last.address + last.length - first);
        break;
      }
      default: {
        // A register's start, or a byte beside it.
        const size_t index =
            in.ConsumeIntegralInRange<size_t>(0, std::size(MorloGenTL::kCameraRegisters) - 1);
        address = MorloGenTL::kCameraRegisters[index].address +
                  static_cast<uint64_t>(in.ConsumeIntegralInRange<int64_t>(-1, 1));
        break;
      }
    }
    size_t declared = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        declared = xml_size + in.ConsumeIntegralInRange<int>(-1, 1);
        break;
      case 1:
        declared = in.ConsumeIntegralInRange<size_t>(250, 260);
        break;
      default:
        declared = in.ConsumeIntegralInRange<size_t>(0, 9);
        break;
    }
    const bool write = in.ConsumeBool();
    ExactBlock block(declared, 0);
    if (write) {
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(declared);
      if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
    }
    if (in.ConsumeBool()) {
      size_t size = declared;
      const GC_ERROR code = write ? remote->WritePort(address, block.data(), &size)
                                  : remote->ReadPort(address, block.data(), &size);
      CheckCode(code, write ? "remote WritePort" : "remote ReadPort");
      continue;
    }
    try {
      if (write) {
        state->writeMemory(address, block.data(), declared);
      } else {
        state->readMemory(address, block.data(), declared);
      }
    } catch (const Morlo::Exceptions::GCException& e) {
      CheckCode(e.errorCode(), "MorloDeviceState (exception code)");
    } catch (const std::exception&) {
      // A refused setting: GC_ERR_ERROR on the port.
    } catch (...) {
      Fail("MorloDeviceState threw something that is not a standard exception");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitErrorHandling();
  InitBranding()->StartupConfigure(
      SharedPointer<GenTLBranding>(MakeSharedPointer<MorloGenTL::MorloBranding>()));
  unsetenv(Morlo::Simulation::camerasVariable);
  setenv(Morlo::Simulation::latencyVariable, "none", 1);
  // No user-set folder: what the machine's user saved never changes an input's run, and saves
  // fail instead of writing into the user's configuration.
  setenv("XDG_CONFIG_HOME", "/nonexistent/morlo-gentl-fuzz", 1);
  Morlo::Simulation::reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    FuzzEngine(in);
  } else {
    FuzzCameraSpace(in);
  }
  return 0;
}
