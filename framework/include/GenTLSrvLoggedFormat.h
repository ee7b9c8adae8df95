// Rendering of GenTL call arguments and results for the call log: the name tables of the GenTL
// enumerations and the dump helpers. Every dump helper is a small value that writes itself to a
// stream, so that nothing is formatted unless a log line is actually being built.
//
// Memory discipline: a helper reads a consumer buffer only up to the size it is given, never by the
// type of the value alone, and reads through memcpy, so that unaligned consumer buffers are fine.
// After a call, the size shown is the one the callee reported, and the bytes read are bounded as
// well by the capacity the consumer declared before the call (`readable`): a callee that reports
// more than fits, such as a required size, never makes the log read past the consumer's buffer.
#ifndef MORLO_GENTL_SRV_LOGGED_FORMAT_H
#define MORLO_GENTL_SRV_LOGGED_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <type_traits>

#include "GenTLCInterface.h"

// Name tables: the enumerator's name as the GenTL standard spells it, "Unknown" for any value
// that is not listed.
const char* RetValToStr(int32_t code);
const char* DataTypeToStr(int32_t type);
const char* TLInfoCmdToStr(int32_t cmd);
const char* InterfaceInfoCmdToStr(int32_t cmd);
const char* DeviceInfoCmdToStr(int32_t cmd);
const char* StreamInfoCmdToStr(int32_t cmd);
const char* BufferInfoCmdToStr(int32_t cmd);
const char* BufferPartInfoCmdToStr(int32_t cmd);
const char* PortInfoCmdToStr(int32_t cmd);
const char* URLInfoCmdToStr(int32_t cmd);
const char* EventTypeToStr(int32_t type);
const char* EventInfoCmdToStr(int32_t cmd);
const char* EventDataInfoCmdToStr(int32_t cmd);
const char* DeviceAccessFlagsToStr(int32_t flags);
const char* AcqQueueTypeToStr(int32_t operation);
const char* AcqStartFlagsToStr(int32_t flags);
const char* AcqStopFlagsToStr(int32_t flags);

namespace TLCallDump {

// No bound beyond the size itself (inputs, whose size the consumer declares).
inline constexpr size_t kNoBound = std::numeric_limits<size_t>::max();
// At most this many bytes of a raw buffer are shown.
inline constexpr size_t kRawBytesShown = 8;
// At most this many characters of an output string are shown.
inline constexpr size_t kStringCharsShown = 128;
// Size of one register stack entry and of one chunk record.
inline constexpr size_t kArrayEntrySize = 24;

// A handle or any other pointer, as the standard stream prints a pointer (null prints 0).
struct Pointer {
  const void* value;
};
std::ostream& operator<<(std::ostream& os, Pointer p);

// An address: "0x" and the value in hexadecimal.
struct Address {
  uint64_t value;
};
std::ostream& operator<<(std::ostream& os, Address a);

// A size, time-out, count or index: unsigned decimal.
struct Unsigned {
  uint64_t value;
};
std::ostream& operator<<(std::ostream& os, Unsigned u);

// A command, event type, queue operation or flags value: "value [name]".
struct Named {
  int32_t value;
  const char* (*name)(int32_t);
};
std::ostream& operator<<(std::ostream& os, Named n);

// DumpDereferencedPointer: "{ null }" for a null pointer, "true"/"false" for a flag, the
// pointer for a pointee that is itself a pointer, the number otherwise.
template <class T>
struct DumpDereferencedPointer {
  const T* p;
};
template <class T>
std::ostream& operator<<(std::ostream& os, DumpDereferencedPointer<T> d) {
  if (d.p == nullptr) return os << "{ null }";
  if constexpr (std::is_same_v<T, bool>) {
    // A C consumer passes a byte that may hold any value; read it as a byte.
    unsigned char byte = 0;
    std::memcpy(&byte, d.p, 1);
    return os << (byte != 0 ? "true" : "false");
  } else if constexpr (std::is_pointer_v<T>) {
    T value;
    std::memcpy(&value, d.p, sizeof value);
    return os << static_cast<const void*>(value);
  } else {
    static_assert(std::is_integral_v<T>);
    T value;
    std::memcpy(&value, d.p, sizeof value);
    return os << +value;
  }
}

// A pointer the callee reads through: the pointer, then " [" and the pointed-to value "]".
template <class T>
struct PointerWithValue {
  const T* p;
};
template <class T>
std::ostream& operator<<(std::ostream& os, PointerWithValue<T> d) {
  return os << Pointer{d.p} << " [" << DumpDereferencedPointer<T>{d.p} << "]";
}

// A result code or a pointed-to result code: "code [name]", "{ null }" for a null pointer.
struct DereferencedCode {
  const GC_ERROR* p;
};
std::ostream& operator<<(std::ostream& os, DereferencedCode c);

// DumpStringSimple: an input text, "{ null }" when null.
struct DumpStringSimple {
  const char* text;
};
std::ostream& operator<<(std::ostream& os, DumpStringSimple s);

// DumpString: an output text of a buffer of *size bytes; at most 128 characters up to the first
// zero byte, "..." when the size exceeds 128.
struct DumpString {
  const char* text;
  const size_t* size;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpString s);

// DumpGenericBuffer: "{ ", at most 8 bytes as two hexadecimal digits and a space, "... " when
// the size exceeds 8, "}".
struct DumpGenericBuffer {
  const void* data;
  const size_t* size;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpGenericBuffer b);

// The same for a size passed by value (iInSize).
struct DumpSizedBuffer {
  const void* data;
  size_t size;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpSizedBuffer b);

// DumpGenericBufferWithDeref: port data, the raw bytes and, for 2, 4 or 8 bytes, the value read
// as unsigned and as signed number: "{ 01 00 00 00 } [1U, 1S]".
struct DumpGenericBufferWithDeref {
  const void* data;
  const size_t* size;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpGenericBufferWithDeref b);

// DumpGenericArray: the raw bytes of *count entries of 24 bytes each (`readable` in entries).
struct DumpGenericArray {
  const void* data;
  const size_t* count;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpGenericArray a);

// DumpInfoCmdVals: the three outputs of an info query,
// "*piType=<type> [<name>], *pBuffer=<value by type>, *piSize=<size>".
struct DumpInfoCmdVals {
  const INFO_DATATYPE* type;
  const void* buffer;
  const size_t* size;
  size_t readable = kNoBound;
};
std::ostream& operator<<(std::ostream& os, DumpInfoCmdVals v);

}  // namespace TLCallDump

#endif  // MORLO_GENTL_SRV_LOGGED_FORMAT_H
