/*
 * Keeps a module's register map and serves port reads and writes from it by splitting each request
 * into per-register chunks. A module declares registers with the Add calls, optionally adding an
 * XML description as a read-only string register. CompleteRegMap then lets the module add custom
 * registers and finalizes the map, which inserts gap registers so the map has no holes and builds
 * sorted start addresses for binary search. Each access is checked against bounds, validity and
 * the resolved access mode, then passed byte-range by byte-range to the module's typed
 * DoRead/DoWrite hooks. Numeric registers are exchanged as their little-endian bytes, and partial
 * writes use read-modify-write.
 */
#include "GenTLRegMapPort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "InfoCommandHandling.h"
#include "MiscUtils.h"
#include "MorloAssert.h"

namespace {

// The engine's own registers: the gaps between declared registers, the sentinel past the map end
// and the one-byte probe of an address lookup. None of them is a declared register.
class LocalRegister : public Register {
 public:
  // Access NONE, type GAP and id 0. IsValid returning false makes CheckRange refuse any request
  // that touches one of these registers.
  LocalRegister(uint64_t address, uint64_t size)
      : Register(address, size, REG_ACCESS_NONE, REG_TYPE_GAP, 0) {}
  bool IsValid() const override { return false; }
};

const char* const kPortNotImplemented = "Port functionality not implemented for this module.";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hooks a module must override for the registers it declares.

RegAccess GenTLRegMapPort::GetRegAccessMode(uint32_t /*id*/) {
  // Reached only through ResolveAccess for a register declared REG_ACCESS_DYNAMIC. A module that
  // declares such registers must override this hook.
  MorloAssertionFailed("Unexpected register access mode query", __FILE__, __LINE__);
}

void UnexpectedRegisterAccess(bool custom) {
  MorloAssertionFailed(custom ? "Unexpected custom register access" : "Unexpected register access",
                       __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Building the map.

void GenTLRegMapPort::AddSimpleRegister(uint64_t address, uint64_t size, RegAccess access,
                                        RegType type, uint32_t id) {
  // Declarations are accepted only before FinalizeRegMap. Numeric registers are limited to 8
  // bytes, and string registers may have any non-zero size.
  MORLO_ASSERT_MSG(!finalized_, "!finalized");
  MORLO_ASSERT_MSG(access <= REG_ACCESS_DYNAMIC, "access <= 5");
  MORLO_ASSERT_MSG(type <= REG_TYPE_INT32, "type <= 3");
  MORLO_ASSERT_MSG(size > 0, "size > 0");
  // A numeric value travels as 64 bits.
  MORLO_ASSERT_MSG(type == REG_TYPE_STRING || size <= sizeof(uint64_t), "numeric size <= 8");
  // This keeps address + size at or below UINT64_MAX - 1. For example, address UINT64_MAX - 8
  // allows a size of at most 7, which leaves room for the sentinel register that starts at the map
  // end.
  MORLO_ASSERT_MSG(UINT64_MAX - address > size, "UINT64_MAX - address > size");
  const uint64_t end = address + size;
  // The flag is set only inside ExtendRegMap. Registers added there must lie in the custom address
  // window and use custom ids, and all other registers must stay out of both.
  if (accept_custom_regs_) {
    MORLO_ASSERT_MSG(
        address >= CUSTOM_REGADDR_BASE && end <= SPECIAL_REGADDR_BASE && id >= CUSTOM_REGID_BASE,
        "custom register inside the custom address and id window");
  } else {
    MORLO_ASSERT_MSG(
        (address >= SPECIAL_REGADDR_BASE || end <= CUSTOM_REGADDR_BASE) && id < CUSTOM_REGID_BASE,
        "standard register outside the custom address and id window");
  }
  // A register that the set already holds an equal of is not inserted, and the assertion fires.
  const bool inserted =
      registers_.insert(std::make_unique<Register>(address, size, access, type, id)).second;
  MORLO_ASSERT_MSG(inserted, "Register not unique");
}

void GenTLRegMapPort::AddStringRegister(uint64_t address, uint64_t size, RegAccess access,
                                        uint32_t id) {
  AddSimpleRegister(address, size, access, REG_TYPE_STRING, id);
}

// The size comes from the type: 8 bytes for uint64, 4 for the 32-bit types.
void GenTLRegMapPort::AddUint64Register(uint64_t address, RegAccess access, uint32_t id) {
  AddSimpleRegister(address, 8, access, REG_TYPE_UINT64, id);
}

void GenTLRegMapPort::AddUint32Register(uint64_t address, RegAccess access, uint32_t id) {
  AddSimpleRegister(address, 4, access, REG_TYPE_UINT32, id);
}

void GenTLRegMapPort::AddInt32Register(uint64_t address, RegAccess access, uint32_t id) {
  AddSimpleRegister(address, 4, access, REG_TYPE_INT32, id);
}

// Exposes the description as a read-only string register whose size is the text length. The text
// is kept so that reads of its id never reach the module. The port is then configured with a
// single local URL, and since ConfigurePort accepts only one call, so does this method.
void GenTLRegMapPort::AddXmlDescription(const std::string& xml_text, const std::string& file_name,
                                        const std::vector<unsigned char>& sha1, uint32_t id) {
  MORLO_ASSERT_MSG(!has_xml_, "description added twice");
  MORLO_ASSERT_MSG(!xml_text.empty(), "!xml_text.empty ()");
  // The branding's guarded hooks answer without the file name or the digest only when they ran
  // out of memory: the module cannot describe itself and its construction fails as out of memory.
  if (file_name.empty() || sha1.size() != sha1_hash_size) throw std::bad_alloc();
  AddStringRegister(xml_port_address, xml_text.size(), REG_ACCESS_RO, id);
  xml_text_ = xml_text;
  xml_reg_id_ = id;
  has_xml_ = true;
  const GenTLBranding* branding = GetBranding();
  ConfigurePort({MakeURLInfo(BuildLocalURL(file_name, xml_text, xml_port_address),
                             branding->XMLVersionMajor(), branding->XMLVersionMinor(),
                             branding->XMLVersionSubminor(), sch_version_major, sch_version_minor,
                             sha1, URL_SCHEME_LOCAL, xml_port_address, xml_text.size(), file_name,
                             true, true, true)});
}

void GenTLRegMapPort::ExtendRegMap() {
  MORLO_ASSERT_MSG(!accept_custom_regs_, "!accept_custom_regs");
  accept_custom_regs_ = true;
  AddCustomRegisters();
  accept_custom_regs_ = false;
}

// The order matters: the description and the custom registers must be declared before
// FinalizeRegMap, which closes the map to further Add calls. With empty xml_text the port is never
// configured, and its URL queries report GC_ERR_NOT_IMPLEMENTED.
void GenTLRegMapPort::CompleteRegMap(const std::string& xml_text, const std::string& file_name,
                                     const std::vector<unsigned char>& sha1,
                                     uint32_t description_id) {
  if (!xml_text.empty()) AddXmlDescription(xml_text, file_name, sha1, description_id);
  ExtendRegMap();
  FinalizeRegMap();
}

void GenTLRegMapPort::FinalizeRegMap() {
  MORLO_ASSERT_MSG(!finalized_, "!finalized");
  // An empty map spans nothing. CheckRange still asserts finalized_, so this path sets it too.
  if (registers_.empty()) {
    map_start_ = map_end_ = 0;
    finalized_ = true;
    return;
  }
  // Relies on registers_ iterating in ascending address order. Gaps are collected first and
  // inserted after the walk, so previous_end follows only declared registers. Registers at 0 size
  // 4 and at 8 size 4 yield one gap at 4 of size 4.
  std::vector<std::unique_ptr<Register>> gaps;
  uint64_t previous_end = (*registers_.begin())->Address();
  for (const std::unique_ptr<Register>& reg : registers_) {
    if (reg->Address() > previous_end)
      gaps.push_back(std::make_unique<LocalRegister>(previous_end, reg->Address() - previous_end));
    previous_end = reg->End();
  }
  for (std::unique_ptr<Register>& gap : gaps) registers_.insert(std::move(gap));
  map_start_ = (*registers_.begin())->Address();
  map_end_ = (*registers_.rbegin())->End();
  // A sentinel just past the last register; declarations end below 2^64 - 1, so it fits.
  registers_.insert(std::make_unique<LocalRegister>(map_end_, 1));
  // ordered_ and ordered_starts_ are parallel arrays indexed alike. The start addresses allow a
  // binary search, and ordered_ gives the matching register.
  ordered_.reserve(registers_.size());
  ordered_starts_.reserve(registers_.size());
  for (const std::unique_ptr<Register>& reg : registers_) {
    ordered_.push_back(reg.get());
    ordered_starts_.push_back(reg->Address());
  }
  finalized_ = true;
}

size_t GenTLRegMapPort::IndexOf(uint64_t address) const {
  // The last register starting at or before the address; the map has no holes, so it holds it.
  const auto after = std::upper_bound(ordered_starts_.begin(), ordered_starts_.end(), address);
  MORLO_ASSERT_MSG(after != ordered_starts_.begin(), "address inside the map");
  // With starts {0, 4, 8} and address 6, upper_bound stops at index 2, so 1 is returned, the
  // register starting at 4.
  return static_cast<size_t>(after - ordered_starts_.begin()) - 1;
}

// ---------------------------------------------------------------------------------------------
// Consumer access.

RegAccess GenTLRegMapPort::ResolveAccess(const Register& reg) {
  // Dynamic registers ask the module on every access; all others use the mode they were declared
  // with.
  return reg.Access() == REG_ACCESS_DYNAMIC ? GetRegAccessMode(reg.Id()) : reg.Access();
}

// On success, first and last are the indexes of the registers holding the first and last byte of
// the request. Every register in between must be a declared register that allows the requested
// direction.
GC_ERROR GenTLRegMapPort::CheckRange(uint64_t address, uint64_t size, bool write, size_t& first,
                                     size_t& last) {
  // A module without a port never builds a map: answer before looking at it.
  if (!PortImplemented()) return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kPortNotImplemented);
  MORLO_ASSERT_MSG(finalized_, "finalized");
  // Compared as size > map_end - address so that no sum can wrap. With map 0 to 16, address 12 and
  // size 5 is refused because 5 > 4.
  if (address < map_start_ || address > map_end_ || size > map_end_ - address) {
    return RetErrMsg(GC_ERR_INVALID_ADDRESS,
                     write ? "The write request exceeds bounds of the register map."
                           : "The read request exceeds bounds of the register map.");
  }
  if (size == 0) {
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, write ? "The write request of zero size required."
                                                     : "The read request of zero size required.");
  }
  // Declared and gap registers cover the map without a hole, so both ends are found.
  // Most requests lie inside one register: the second search is needed only past its end.
  first = IndexOf(address);
  // address + size - 1 is the last requested byte, so a request ending exactly at a register's end
  // stays inside that register.
  last = address + size <= ordered_[first]->End() ? first : IndexOf(address + size - 1);
  for (size_t index = first;; ++index) {
    const Register& reg = *ordered_[index];
    if (!reg.IsValid()) {
      return RetErrMsg(GC_ERR_INVALID_ADDRESS,
                       write ? "The write request contains invalid addresses."
                             : "The read request contains invalid addresses.");
    }
    const RegAccess access = ResolveAccess(reg);
    if (write ? !IsWritableAccess(access) : !IsReadableAccess(access)) {
      return RetErrMsg(GC_ERR_ACCESS_DENIED,
                       write ? "The write request contains unwritable register(s)."
                             : "The read request contains unreadable register(s).");
    }
    if (index == last) break;
  }
  return RetOK();
}

// Splits the request at register boundaries. With registers at 0 and 4, both of size 4, a request
// at address 2 of size 4 becomes offset 2 length 2 in the first register, then offset 0 length 2
// in the second. The first failing chunk stops the transfer, and earlier chunks stay done.
template <class Byte, class Transfer>
GC_ERROR GenTLRegMapPort::TransferChunks(uint64_t address, uint64_t size, bool write, Byte* data,
                                         Transfer transfer) {
  size_t first = 0;
  size_t last = 0;
  const GC_ERROR status = CheckRange(address, size, write, first, last);
  if (status != GC_ERR_SUCCESS) return status;
  uint64_t current = address;
  uint64_t left = size;
  // CheckRange refused an empty request, so the loop ends at the last register of the range.
  for (size_t index = first;; ++index) {
    const Register& reg = *ordered_[index];
    const uint64_t offset = current - reg.Address();
    const uint64_t chunk = std::min(reg.Size() - offset, left);
    const GC_ERROR chunk_status = transfer(reg, offset, chunk, data);
    if (chunk_status != GC_ERR_SUCCESS) return chunk_status;
    left -= chunk;
    if (left == 0) break;
    current += chunk;
    data += chunk;
  }
  return RetOK();
}

// The whole *size is requested, and on success *size is left unchanged.
GC_ERROR GenTLRegMapPort::DoReadPort(uint64_t address, void* buffer, size_t* size) {
  return TransferChunks(address, *size, false, static_cast<unsigned char*>(buffer),
                        [this](const Register& reg, uint64_t offset, uint64_t length,
                               unsigned char* out) { return ReadChunk(reg, offset, length, out); });
}

GC_ERROR GenTLRegMapPort::DoWritePort(uint64_t address, const void* buffer, size_t* size) {
  return TransferChunks(
      address, *size, true, static_cast<const unsigned char*>(buffer),
      [this](const Register& reg, uint64_t offset, uint64_t length, const unsigned char* in) {
        return WriteChunk(reg, offset, length, in);
      });
}

GC_ERROR GenTLRegMapPort::ReadChunk(const Register& reg, uint64_t offset, uint64_t length,
                                    unsigned char* out) {
  if (reg.Type() == REG_TYPE_STRING) {
    std::string value;
    const GC_ERROR status = ReadString(reg.Id(), value);
    if (status != GC_ERR_SUCCESS) return status;
    // A string is zero-padded to the chunk. Reading 8 bytes at offset 0 when the value is "abc"
    // gives "abc" and five zero bytes, and an offset past the string's end gives only zeros.
    std::memset(out, 0, length);
    if (offset < value.size())
      std::memcpy(out, value.data() + offset, std::min<uint64_t>(length, value.size() - offset));
    return RetOK();
  }
  uint64_t bits = 0;
  const GC_ERROR status = ReadNumeric(reg, bits);
  if (status != GC_ERR_SUCCESS) return status;
  // Registers are little-endian, as the host: the requested bytes of the value as it lies in
  // memory.
  std::memcpy(out, reinterpret_cast<const unsigned char*>(&bits) + offset, length);
  return RetOK();
}

GC_ERROR GenTLRegMapPort::WriteChunk(const Register& reg, uint64_t offset, uint64_t length,
                                     const unsigned char* in) {
  // A write is whole only when it covers the register from its first byte to its last. Anything
  // else is partial and needs the current value from the module.
  const bool whole = offset == 0 && length == reg.Size();
  // Only a register declared read-write may be read back to complete a partial write.
  const bool read_back = reg.Access() == REG_ACCESS_RW;

  if (reg.Type() == REG_TYPE_STRING) {
    const char* text = reinterpret_cast<const char*>(in);
    if (whole) return WriteString(reg.Id(), std::string(text, length));
    // A partial string write from offset 0 that ends in a NUL is taken as a complete string, cut
    // at its first NUL, so no read-back is needed.
    if (offset == 0 && in[length - 1] == 0) return WriteString(reg.Id(), std::string(text));
    if (!read_back) {
      return RetErrMsg(GC_ERR_ACCESS_DENIED,
                       "The partial write request not possible on unreadable  string register "
                       "(read-modify-write "
                       "needed).");
    }
    std::string value;
    const GC_ERROR status = ReadString(reg.Id(), value);
    if (status != GC_ERR_SUCCESS) return status;
    // If the stored string is shorter than the written range, it is padded with NULs up to the end
    // of that range before the bytes are copied in.
    if (value.size() < offset + length) {
      try {
        value.resize(offset + length, '\0');
      } catch (const std::bad_alloc&) {
        return RetErrMsg(GC_ERR_OUT_OF_MEMORY,
                         "Failed to allocated space for the string register data");
      }
    }
    std::memcpy(value.data() + offset, in, length);
    return WriteString(reg.Id(), value);
  }

  uint64_t bits = 0;
  if (!whole) {
    if (!read_back) {
      return RetErrMsg(GC_ERR_ACCESS_DENIED,
                       "The partial write request not possible on unreadable  numeric register "
                       "(read-modify-write "
                       "needed).");
    }
    const GC_ERROR status = ReadNumeric(reg, bits);
    if (status != GC_ERR_SUCCESS) return status;
  }
  // Replaces only the written bytes. Writing 2 bytes at offset 1 of a uint32 register sets bits 8
  // to 23, and the remaining bits come from the value read back.
  for (uint64_t i = 0; i < length; ++i) {
    const unsigned shift = static_cast<unsigned>(8 * (offset + i));
    bits = (bits & ~(uint64_t{0xFF} << shift)) | (uint64_t{in[i]} << shift);
  }
  return WriteNumeric(reg, bits);
}

GC_ERROR GenTLRegMapPort::ReadString(uint32_t id, std::string& value) {
  // The description register is answered from the stored text and never reaches the module's
  // hooks.
  if (has_xml_ && id == xml_reg_id_) {
    value = xml_text_;
    return RetOK();
  }
  // Ids at or above CUSTOM_REGID_BASE go to the custom hooks, and all others go to the standard
  // ones. The typed number helpers and WriteString use the same split.
  return id >= CUSTOM_REGID_BASE ? DoReadCustomRegister(id, value) : DoReadRegister(id, value);
}

GC_ERROR GenTLRegMapPort::WriteString(uint32_t id, const std::string& value) {
  return id >= CUSTOM_REGID_BASE ? DoWriteCustomRegister(id, value) : DoWriteRegister(id, value);
}

template <class T>
GC_ERROR GenTLRegMapPort::ReadNumber(uint32_t id, T& value) {
  return id >= CUSTOM_REGID_BASE ? DoReadCustomRegister(id, value) : DoReadRegister(id, value);
}

template <class T>
GC_ERROR GenTLRegMapPort::WriteNumber(uint32_t id, T value) {
  return id >= CUSTOM_REGID_BASE ? DoWriteCustomRegister(id, value) : DoWriteRegister(id, value);
}

GC_ERROR GenTLRegMapPort::ReadNumeric(const Register& reg, uint64_t& bits) {
  GC_ERROR status = GC_ERR_SUCCESS;
  switch (reg.Type()) {
    case REG_TYPE_UINT64: {
      uint64_t value = 0;
      status = ReadNumber(reg.Id(), value);
      bits = value;
      break;
    }
    case REG_TYPE_UINT32: {
      uint32_t value = 0;
      status = ReadNumber(reg.Id(), value);
      bits = value;
      break;
    }
    case REG_TYPE_INT32: {
      int32_t value = 0;
      status = ReadNumber(reg.Id(), value);
      // Going through uint32_t keeps a negative value out of the upper bytes. For example, -1
      // becomes 0x00000000FFFFFFFF, so its 4 register bytes are all 0xFF.
      bits = static_cast<uint32_t>(value);
      break;
    }
    default:
      MorloAssertionFailed("numeric register type", __FILE__, __LINE__);
  }
  return status;
}

GC_ERROR GenTLRegMapPort::WriteNumeric(const Register& reg, uint64_t bits) {
  switch (reg.Type()) {
    case REG_TYPE_UINT64:
      return WriteNumber<uint64_t>(reg.Id(), bits);
    case REG_TYPE_UINT32:
      return WriteNumber<uint32_t>(reg.Id(), static_cast<uint32_t>(bits));
    case REG_TYPE_INT32:
      // Only the low 4 bytes are used, reinterpreted as signed, which reverses the widening done
      // in ReadNumeric.
      return WriteNumber<int32_t>(reg.Id(), static_cast<int32_t>(static_cast<uint32_t>(bits)));
    default:
      MorloAssertionFailed("numeric register type", __FILE__, __LINE__);
  }
}

GC_ERROR GenTLRegMapPort::DoGetPortInfo(PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                        size_t* size) const {
  // A module without a port answers every command with GC_ERR_NOT_IMPLEMENTED.
  if (!PortImplemented()) return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, kPortNotImplemented);
  const GenTLBranding* branding = GetBranding();
  switch (cmd) {
    case PORT_INFO_ID:
      return ReportStringInfo(type, buffer, size, GetID());
    case PORT_INFO_VENDOR:
      return ReportStringInfo(type, buffer, size, branding->TLVendorName());
    case PORT_INFO_MODEL:
      return ReportStringInfo(type, buffer, size, branding->TLModelName());
    case PORT_INFO_TLTYPE:
      return ReportStringInfo(type, buffer, size, branding->TLTypeName());
    case PORT_INFO_MODULE:
      return ReportStringInfo(type, buffer, size, GetModuleName());
    case PORT_INFO_LITTLE_ENDIAN:
      return ReportBool8Info(type, buffer, size, IsLittleEndian());
    case PORT_INFO_BIG_ENDIAN:
      return ReportBool8Info(type, buffer, size, !IsLittleEndian());
    case PORT_INFO_ACCESS_READ:
    case PORT_INFO_ACCESS_WRITE:
      // Read and write access are reported as available for the port as a whole. Per-register
      // limits are enforced only when an access is made.
      return ReportBool8Info(type, buffer, size, true);
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI:
      return ReportBool8Info(type, buffer, size, false);
    case PORT_INFO_VERSION:
      return ReportStringInfo(type, buffer, size, branding->TLVersionString());
    case PORT_INFO_PORTNAME:
      return ReportStringInfo(type, buffer, size, GetPortName());
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED, "GetPortInfo: unknown port info command requested");
  }
}
