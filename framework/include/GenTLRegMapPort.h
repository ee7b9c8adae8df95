// GenTLRegMapPort: the register-map engine behind every module port. A module declares a fixed
// table of typed registers (strings, unsigned 64-bit, unsigned 32-bit and signed 32-bit integers)
// at post-construction; the engine turns arbitrary byte-range reads and writes of a consumer into
// whole-register calls of the module's typed hooks, and answers the port information queries.
//
// Building a map, in the module's DoPostConstruct:
//   AddStringRegister / AddUint64Register / AddUint32Register / AddInt32Register (standard
//   registers), AddXmlDescription (the module's own description), then ExtendRegMap(), then
//   FinalizeRegMap(); CompleteRegMap does the last three. The map never changes afterwards.
//
// The read and write hooks (RegisterHooks, one set per register type) are overloads of one name
// per direction. A module overriding only some of them brings the rest into scope with
//   using GenTLRegMapPort::DoReadRegister;
//   using GenTLRegMapPort::DoWriteRegister;
// The base versions stop the process: a module must implement the hook of every register it
// declares.
#ifndef MORLO_GENTL_REG_MAP_PORT_H
#define MORLO_GENTL_REG_MAP_PORT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLPort.h"

// How the bytes of a register are produced.
enum RegType : uint32_t {
  REG_TYPE_STRING = 0,  // any size
  REG_TYPE_UINT64 = 1,  // 8 bytes
  REG_TYPE_UINT32 = 2,  // 4 bytes
  REG_TYPE_INT32 = 3,   // 4 bytes
  REG_TYPE_GAP = 4      // not declarable: the engine's gap and probe registers
};

enum RegAccess : uint32_t {
  REG_ACCESS_RO = 0,
  REG_ACCESS_WO = 1,
  REG_ACCESS_RW = 2,
  REG_ACCESS_NA = 3,
  REG_ACCESS_NONE = 4,    // what the engine's gap registers carry
  REG_ACCESS_DYNAMIC = 5  // decided per access by GetRegAccessMode
};

inline bool IsReadableAccess(RegAccess access) {
  return access == REG_ACCESS_RO || access == REG_ACCESS_RW;
}
inline bool IsWritableAccess(RegAccess access) {
  return access == REG_ACCESS_WO || access == REG_ACCESS_RW;
}

// Custom registers lie in [CUSTOM_REGADDR_BASE, SPECIAL_REGADDR_BASE) and carry ids from
// CUSTOM_REGID_BASE on; standard registers lie outside that window and carry smaller ids.
constexpr uint64_t CUSTOM_REGADDR_BASE = 0x50000000ULL;
constexpr uint64_t SPECIAL_REGADDR_BASE = 0xA0000000ULL;
constexpr uint32_t CUSTOM_REGID_BASE = 10000;
// Start of the System module's debug registers.
constexpr uint64_t dbg_reg_base = 0xE0000000ULL;

class Register {
 public:
  Register(uint64_t address, uint64_t size, RegAccess access, RegType type, uint32_t id)
      : address_(address), size_(size), access_(access), type_(type), id_(id) {}
  virtual ~Register() = default;

  // True for registers that a module declared; false for the engine's own gap registers.
  virtual bool IsValid() const { return true; }

  uint64_t Address() const { return address_; }
  uint64_t Size() const { return size_; }
  uint64_t End() const { return address_ + size_; }
  RegAccess Access() const { return access_; }
  RegType Type() const { return type_; }
  uint32_t Id() const { return id_; }

 private:
  uint64_t address_;
  uint64_t size_;
  RegAccess access_;
  RegType type_;
  uint32_t id_;
};

// Register a sorts before register b when a ends at or before the start of b: overlapping
// registers compare equal, so a one-byte probe finds the register that contains its address.
struct RegisterCompare {
  using is_transparent = void;
  bool operator()(const Register& a, const Register& b) const { return a.End() <= b.Address(); }
  bool operator()(const std::unique_ptr<Register>& a, const std::unique_ptr<Register>& b) const {
    return (*this)(*a, *b);
  }
  bool operator()(const Register& a, const std::unique_ptr<Register>& b) const {
    return (*this)(a, *b);
  }
  bool operator()(const std::unique_ptr<Register>& a, const Register& b) const {
    return (*this)(*a, b);
  }
};

// Stops the process on a register hook that the module does not implement.
[[noreturn]] void UnexpectedRegisterAccess(bool custom);

// The register hooks of one value type T: reading and writing a standard and a custom register of
// that type. The defaults stop the process: a module must implement the hook of every register it
// declares.
template <class T>
class RegisterHooks {
 public:
  virtual ~RegisterHooks() = default;

 protected:
  // What a write hands over: strings by reference, numbers by value.
  using WriteValue = std::conditional_t<std::is_same_v<T, std::string>, const T&, T>;

  virtual GC_ERROR DoReadRegister(uint32_t /*id*/, T& /*value*/) {
    UnexpectedRegisterAccess(false);
  }
  virtual GC_ERROR DoWriteRegister(uint32_t /*id*/, WriteValue /*value*/) {
    UnexpectedRegisterAccess(false);
  }
  virtual GC_ERROR DoReadCustomRegister(uint32_t /*id*/, T& /*value*/) {
    UnexpectedRegisterAccess(true);
  }
  virtual GC_ERROR DoWriteCustomRegister(uint32_t /*id*/, WriteValue /*value*/) {
    UnexpectedRegisterAccess(true);
  }
};

// The hooks of several value types, as one overload set per hook name.
template <class... T>
class TypedRegisterHooks : public RegisterHooks<T>... {
 protected:
  using RegisterHooks<T>::DoReadRegister...;
  using RegisterHooks<T>::DoWriteRegister...;
  using RegisterHooks<T>::DoReadCustomRegister...;
  using RegisterHooks<T>::DoWriteCustomRegister...;
};

class GenTLRegMapPort : public GenTLPort,
                        public TypedRegisterHooks<std::string, uint64_t, uint32_t, int32_t> {
 public:
  // True when the module has a port (every module but the Buffer).
  virtual bool PortImplemented() const { return true; }
  virtual std::string GetModuleName() const = 0;
  virtual std::string GetPortName() const = 0;

 protected:
  // Only called for registers declared with REG_ACCESS_DYNAMIC.
  virtual RegAccess GetRegAccessMode(uint32_t id);

  // Adds the module's custom registers while ExtendRegMap runs; the base adds none.
  virtual void AddCustomRegisters() {}

  // Map building. Each declaration is checked and a violation stops the process: overlap with a
  // register already present, the custom address and id window, a zero size or an end past 2^64,
  // an access above 5 or a type above 3.
  void AddSimpleRegister(uint64_t address, uint64_t size, RegAccess access, RegType type,
                         uint32_t id);
  void AddStringRegister(uint64_t address, uint64_t size, RegAccess access, uint32_t id);
  void AddUint64Register(uint64_t address, RegAccess access, uint32_t id);
  void AddUint32Register(uint64_t address, RegAccess access, uint32_t id);
  void AddInt32Register(uint64_t address, RegAccess access, uint32_t id);
  // Serves the module's own description: configures the port with one local URL to it (file
  // version from the branding's XMLVersionMajor/Minor/Subminor, schema 1.1, address
  // xml_port_address, size = text length, all availability flags set) and declares the read-only
  // string register `id` at xml_port_address, exactly as long as the text. The engine answers reads
  // of that register from the stored text; the module's hooks never see it. Call it once, before
  // FinalizeRegMap, with a non-empty text and a 20-byte SHA-1 of exactly that text.
  void AddXmlDescription(const std::string& xml_text, const std::string& file_name,
                         const std::vector<unsigned char>& sha1, uint32_t id);
  void ExtendRegMap();
  void FinalizeRegMap();
  // The last step of a module's map building: serves the description when there is one (an empty
  // text: the branding has none), adds the custom registers and finalizes the map.
  void CompleteRegMap(const std::string& xml_text, const std::string& file_name,
                      const std::vector<unsigned char>& sha1, uint32_t description_id);

  // GenTLPort hooks, reached with the instance lock held. The size is not changed on success.
  GC_ERROR DoReadPort(uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR DoWritePort(uint64_t address, const void* buffer, size_t* size) override;
  GC_ERROR DoGetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                         size_t* size) const override;

 private:
  using RegisterSet = std::set<std::unique_ptr<Register>, RegisterCompare>;

  // Finds the registers covering [address, address + size) and checks them all before any data
  // moves. On success ordered_[first] to ordered_[last] is the range.
  GC_ERROR CheckRange(uint64_t address, uint64_t size, bool write, size_t& first, size_t& last);
  // Index in ordered_ of the register that holds `address`, which lies in the finalised map.
  size_t IndexOf(uint64_t address) const;
  RegAccess ResolveAccess(const Register& reg);
  // Checks the range, then hands each register's chunk of it to `transfer` (register, offset in it,
  // length, the chunk's bytes in `data`) in address order; the first failure ends the walk.
  template <class Byte, class Transfer>
  GC_ERROR TransferChunks(uint64_t address, uint64_t size, bool write, Byte* data,
                          Transfer transfer);
  GC_ERROR ReadChunk(const Register& reg, uint64_t offset, uint64_t length, unsigned char* out);
  GC_ERROR WriteChunk(const Register& reg, uint64_t offset, uint64_t length,
                      const unsigned char* in);

  GC_ERROR ReadString(uint32_t id, std::string& value);
  GC_ERROR WriteString(uint32_t id, const std::string& value);
  template <class T>
  GC_ERROR ReadNumber(uint32_t id, T& value);
  template <class T>
  GC_ERROR WriteNumber(uint32_t id, T value);
  GC_ERROR ReadNumeric(const Register& reg, uint64_t& bits);
  GC_ERROR WriteNumeric(const Register& reg, uint64_t bits);

  RegisterSet registers_;
  // The finalised map, gaps and sentinel included, in address order: every access looks up its
  // registers here, by binary search over a flat array rather than a walk down the tree.
  std::vector<const Register*> ordered_;
  std::vector<uint64_t> ordered_starts_;
  uint64_t map_start_ = 0;
  uint64_t map_end_ = 0;
  bool finalized_ = false;
  bool accept_custom_regs_ = false;
  // The description served at xml_port_address (AddXmlDescription).
  std::string xml_text_;
  uint32_t xml_reg_id_ = 0;
  bool has_xml_ = false;
};

#endif  // MORLO_GENTL_REG_MAP_PORT_H
