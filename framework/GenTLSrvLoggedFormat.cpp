/*
 * Renders GenTL enumerators, handles and consumer buffers as log text. Each *ToStr function maps
 * one enumerator set to the names of its members and returns "Unknown" for any value without a
 * case; Named pairs a number with one of these lookups. In TLCallDump, stream inserters for small
 * wrapper structs print pointers, hex addresses, strings, raw bytes and info answers. They read a
 * consumer buffer only within its readable byte count and cap how much is shown. DumpInfoCmdVals
 * ties these together: it reads the reported datatype and hands the buffer to the matching string,
 * number or raw-byte printer.
 */
#include "GenTLSrvLoggedFormat.h"

#include <limits>

// Turns each enumerator into a case that returns its own spelling through the # operator, so
// MORLO_NAME_CASE(GC_ERR_IO) becomes case GC_ERR_IO: return "GC_ERR_IO";. The results are string
// literals with static storage, so callers may keep the returned pointers.
#define MORLO_NAME_CASE(enumerator) \
  case enumerator:                  \
    return #enumerator;

// Maps a GC_ERROR value to its enumerator name; any value not listed gives "Unknown".
const char* RetValToStr(int32_t code) {
  switch (code) {
    MORLO_NAME_CASE(GC_ERR_SUCCESS)
    MORLO_NAME_CASE(GC_ERR_ERROR)
    MORLO_NAME_CASE(GC_ERR_NOT_INITIALIZED)
    MORLO_NAME_CASE(GC_ERR_NOT_IMPLEMENTED)
    MORLO_NAME_CASE(GC_ERR_RESOURCE_IN_USE)
    MORLO_NAME_CASE(GC_ERR_ACCESS_DENIED)
    MORLO_NAME_CASE(GC_ERR_INVALID_HANDLE)
    MORLO_NAME_CASE(GC_ERR_INVALID_ID)
    MORLO_NAME_CASE(GC_ERR_NO_DATA)
    MORLO_NAME_CASE(GC_ERR_INVALID_PARAMETER)
    MORLO_NAME_CASE(GC_ERR_IO)
    MORLO_NAME_CASE(GC_ERR_TIMEOUT)
    MORLO_NAME_CASE(GC_ERR_ABORT)
    MORLO_NAME_CASE(GC_ERR_INVALID_BUFFER)
    MORLO_NAME_CASE(GC_ERR_NOT_AVAILABLE)
    MORLO_NAME_CASE(GC_ERR_INVALID_ADDRESS)
    MORLO_NAME_CASE(GC_ERR_BUFFER_TOO_SMALL)
    MORLO_NAME_CASE(GC_ERR_INVALID_INDEX)
    MORLO_NAME_CASE(GC_ERR_PARSING_CHUNK_DATA)
    MORLO_NAME_CASE(GC_ERR_INVALID_VALUE)
    MORLO_NAME_CASE(GC_ERR_RESOURCE_EXHAUSTED)
    MORLO_NAME_CASE(GC_ERR_OUT_OF_MEMORY)
    MORLO_NAME_CASE(GC_ERR_BUSY)
    default:
      return "Unknown";
  }
}

// Only the listed datatypes get a name; DumpInfoCmdVals uses this to label *piType.
const char* DataTypeToStr(int32_t type) {
  switch (type) {
    MORLO_NAME_CASE(INFO_DATATYPE_UNKNOWN)
    MORLO_NAME_CASE(INFO_DATATYPE_STRING)
    MORLO_NAME_CASE(INFO_DATATYPE_INT16)
    MORLO_NAME_CASE(INFO_DATATYPE_UINT16)
    MORLO_NAME_CASE(INFO_DATATYPE_INT32)
    MORLO_NAME_CASE(INFO_DATATYPE_UINT32)
    MORLO_NAME_CASE(INFO_DATATYPE_INT64)
    MORLO_NAME_CASE(INFO_DATATYPE_UINT64)
    MORLO_NAME_CASE(INFO_DATATYPE_FLOAT64)
    MORLO_NAME_CASE(INFO_DATATYPE_PTR)
    MORLO_NAME_CASE(INFO_DATATYPE_BOOL8)
    MORLO_NAME_CASE(INFO_DATATYPE_SIZET)
    MORLO_NAME_CASE(INFO_DATATYPE_BUFFER)
    MORLO_NAME_CASE(INFO_DATATYPE_PTRDIFF)
    default:  // string lists included: this producer never answers with one
      return "Unknown";
  }
}

const char* TLInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(TL_INFO_ID)
    MORLO_NAME_CASE(TL_INFO_VENDOR)
    MORLO_NAME_CASE(TL_INFO_MODEL)
    MORLO_NAME_CASE(TL_INFO_VERSION)
    MORLO_NAME_CASE(TL_INFO_TLTYPE)
    MORLO_NAME_CASE(TL_INFO_NAME)
    MORLO_NAME_CASE(TL_INFO_PATHNAME)
    MORLO_NAME_CASE(TL_INFO_DISPLAYNAME)
    MORLO_NAME_CASE(TL_INFO_CHAR_ENCODING)
    MORLO_NAME_CASE(TL_INFO_GENTL_VER_MAJOR)
    MORLO_NAME_CASE(TL_INFO_GENTL_VER_MINOR)
    default:
      return "Unknown";
  }
}

const char* InterfaceInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(INTERFACE_INFO_ID)
    MORLO_NAME_CASE(INTERFACE_INFO_DISPLAYNAME)
    MORLO_NAME_CASE(INTERFACE_INFO_TLTYPE)
    default:
      return "Unknown";
  }
}

const char* DeviceInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(DEVICE_INFO_ID)
    MORLO_NAME_CASE(DEVICE_INFO_VENDOR)
    MORLO_NAME_CASE(DEVICE_INFO_MODEL)
    MORLO_NAME_CASE(DEVICE_INFO_TLTYPE)
    MORLO_NAME_CASE(DEVICE_INFO_DISPLAYNAME)
    MORLO_NAME_CASE(DEVICE_INFO_ACCESS_STATUS)
    MORLO_NAME_CASE(DEVICE_INFO_USER_DEFINED_NAME)
    MORLO_NAME_CASE(DEVICE_INFO_SERIAL_NUMBER)
    MORLO_NAME_CASE(DEVICE_INFO_VERSION)
    MORLO_NAME_CASE(DEVICE_INFO_TIMESTAMP_FREQUENCY)
    default:
      return "Unknown";
  }
}

const char* StreamInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(STREAM_INFO_ID)
    MORLO_NAME_CASE(STREAM_INFO_NUM_DELIVERED)
    MORLO_NAME_CASE(STREAM_INFO_NUM_UNDERRUN)
    MORLO_NAME_CASE(STREAM_INFO_NUM_ANNOUNCED)
    MORLO_NAME_CASE(STREAM_INFO_NUM_QUEUED)
    MORLO_NAME_CASE(STREAM_INFO_NUM_AWAIT_DELIVERY)
    MORLO_NAME_CASE(STREAM_INFO_NUM_STARTED)
    MORLO_NAME_CASE(STREAM_INFO_PAYLOAD_SIZE)
    MORLO_NAME_CASE(STREAM_INFO_IS_GRABBING)
    MORLO_NAME_CASE(STREAM_INFO_DEFINES_PAYLOADSIZE)
    MORLO_NAME_CASE(STREAM_INFO_TLTYPE)
    MORLO_NAME_CASE(STREAM_INFO_NUM_CHUNKS_MAX)
    MORLO_NAME_CASE(STREAM_INFO_BUF_ANNOUNCE_MIN)
    MORLO_NAME_CASE(STREAM_INFO_BUF_ALIGNMENT)
    default:
      return "Unknown";
  }
}

// A buffer info command outside this list, custom ones included, prints as "Unknown".
const char* BufferInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(BUFFER_INFO_BASE)
    MORLO_NAME_CASE(BUFFER_INFO_SIZE)
    MORLO_NAME_CASE(BUFFER_INFO_USER_PTR)
    MORLO_NAME_CASE(BUFFER_INFO_TIMESTAMP)
    MORLO_NAME_CASE(BUFFER_INFO_NEW_DATA)
    MORLO_NAME_CASE(BUFFER_INFO_IS_QUEUED)
    MORLO_NAME_CASE(BUFFER_INFO_IS_ACQUIRING)
    MORLO_NAME_CASE(BUFFER_INFO_IS_INCOMPLETE)
    MORLO_NAME_CASE(BUFFER_INFO_TLTYPE)
    MORLO_NAME_CASE(BUFFER_INFO_SIZE_FILLED)
    MORLO_NAME_CASE(BUFFER_INFO_WIDTH)
    MORLO_NAME_CASE(BUFFER_INFO_HEIGHT)
    MORLO_NAME_CASE(BUFFER_INFO_XOFFSET)
    MORLO_NAME_CASE(BUFFER_INFO_YOFFSET)
    MORLO_NAME_CASE(BUFFER_INFO_XPADDING)
    MORLO_NAME_CASE(BUFFER_INFO_YPADDING)
    MORLO_NAME_CASE(BUFFER_INFO_FRAMEID)
    MORLO_NAME_CASE(BUFFER_INFO_IMAGEPRESENT)
    MORLO_NAME_CASE(BUFFER_INFO_IMAGEOFFSET)
    MORLO_NAME_CASE(BUFFER_INFO_PAYLOADTYPE)
    MORLO_NAME_CASE(BUFFER_INFO_PIXELFORMAT)
    MORLO_NAME_CASE(BUFFER_INFO_PIXELFORMAT_NAMESPACE)
    MORLO_NAME_CASE(BUFFER_INFO_DELIVERED_IMAGEHEIGHT)
    MORLO_NAME_CASE(BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE)
    MORLO_NAME_CASE(BUFFER_INFO_CHUNKLAYOUTID)
    MORLO_NAME_CASE(BUFFER_INFO_FILENAME)
    MORLO_NAME_CASE(BUFFER_INFO_PIXEL_ENDIANNESS)
    MORLO_NAME_CASE(BUFFER_INFO_DATA_SIZE)
    MORLO_NAME_CASE(BUFFER_INFO_TIMESTAMP_NS)
    MORLO_NAME_CASE(BUFFER_INFO_DATA_LARGER_THAN_BUFFER)
    MORLO_NAME_CASE(BUFFER_INFO_CONTAINS_CHUNKDATA)
    default:
      return "Unknown";
  }
}

const char* BufferPartInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(BUFFER_PART_INFO_BASE)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DATA_SIZE)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DATA_TYPE)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DATA_FORMAT)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE)
    MORLO_NAME_CASE(BUFFER_PART_INFO_WIDTH)
    MORLO_NAME_CASE(BUFFER_PART_INFO_HEIGHT)
    MORLO_NAME_CASE(BUFFER_PART_INFO_XOFFSET)
    MORLO_NAME_CASE(BUFFER_PART_INFO_YOFFSET)
    MORLO_NAME_CASE(BUFFER_PART_INFO_XPADDING)
    MORLO_NAME_CASE(BUFFER_PART_INFO_SOURCE_ID)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT)
    MORLO_NAME_CASE(BUFFER_PART_INFO_REGION_ID)
    MORLO_NAME_CASE(BUFFER_PART_INFO_DATA_PURPOSE_ID)
    default:
      return "Unknown";
  }
}

const char* PortInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(PORT_INFO_ID)
    MORLO_NAME_CASE(PORT_INFO_VENDOR)
    MORLO_NAME_CASE(PORT_INFO_MODEL)
    MORLO_NAME_CASE(PORT_INFO_TLTYPE)
    MORLO_NAME_CASE(PORT_INFO_MODULE)
    MORLO_NAME_CASE(PORT_INFO_LITTLE_ENDIAN)
    MORLO_NAME_CASE(PORT_INFO_BIG_ENDIAN)
    MORLO_NAME_CASE(PORT_INFO_ACCESS_READ)
    MORLO_NAME_CASE(PORT_INFO_ACCESS_WRITE)
    MORLO_NAME_CASE(PORT_INFO_ACCESS_NA)
    MORLO_NAME_CASE(PORT_INFO_ACCESS_NI)
    MORLO_NAME_CASE(PORT_INFO_VERSION)
    MORLO_NAME_CASE(PORT_INFO_PORTNAME)
    default:
      return "Unknown";
  }
}

const char* URLInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(URL_INFO_URL)
    MORLO_NAME_CASE(URL_INFO_SCHEMA_VER_MAJOR)
    MORLO_NAME_CASE(URL_INFO_SCHEMA_VER_MINOR)
    MORLO_NAME_CASE(URL_INFO_FILE_VER_MAJOR)
    MORLO_NAME_CASE(URL_INFO_FILE_VER_MINOR)
    MORLO_NAME_CASE(URL_INFO_FILE_VER_SUBMINOR)
    MORLO_NAME_CASE(URL_INFO_FILE_SHA1_HASH)
    MORLO_NAME_CASE(URL_INFO_FILE_REGISTER_ADDRESS)
    MORLO_NAME_CASE(URL_INFO_FILE_SIZE)
    MORLO_NAME_CASE(URL_INFO_SCHEME)
    MORLO_NAME_CASE(URL_INFO_FILENAME)
    default:
      return "Unknown";
  }
}

const char* EventTypeToStr(int32_t type) {
  switch (type) {
    MORLO_NAME_CASE(EVENT_ERROR)
    MORLO_NAME_CASE(EVENT_NEW_BUFFER)
    MORLO_NAME_CASE(EVENT_FEATURE_INVALIDATE)
    MORLO_NAME_CASE(EVENT_FEATURE_CHANGE)
    MORLO_NAME_CASE(EVENT_REMOTE_DEVICE)
    MORLO_NAME_CASE(EVENT_MODULE)
    default:
      return "Unknown";
  }
}

const char* EventInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(EVENT_EVENT_TYPE)
    MORLO_NAME_CASE(EVENT_NUM_IN_QUEUE)
    MORLO_NAME_CASE(EVENT_NUM_FIRED)
    MORLO_NAME_CASE(EVENT_SIZE_MAX)
    MORLO_NAME_CASE(EVENT_INFO_DATA_SIZE_MAX)
    default:
      return "Unknown";
  }
}

const char* EventDataInfoCmdToStr(int32_t cmd) {
  switch (cmd) {
    MORLO_NAME_CASE(EVENT_DATA_ID)
    MORLO_NAME_CASE(EVENT_DATA_VALUE)
    MORLO_NAME_CASE(EVENT_DATA_NUMID)
    default:
      return "Unknown";
  }
}

// Matches exact values only: a combination of access flags is not split into names and prints as
// "Unknown".
const char* DeviceAccessFlagsToStr(int32_t flags) {
  switch (flags) {
    MORLO_NAME_CASE(DEVICE_ACCESS_UNKNOWN)
    MORLO_NAME_CASE(DEVICE_ACCESS_NONE)
    MORLO_NAME_CASE(DEVICE_ACCESS_READONLY)
    MORLO_NAME_CASE(DEVICE_ACCESS_CONTROL)
    MORLO_NAME_CASE(DEVICE_ACCESS_EXCLUSIVE)
    default:
      return "Unknown";
  }
}

const char* AcqQueueTypeToStr(int32_t operation) {
  switch (operation) {
    MORLO_NAME_CASE(ACQ_QUEUE_INPUT_TO_OUTPUT)
    MORLO_NAME_CASE(ACQ_QUEUE_OUTPUT_DISCARD)
    MORLO_NAME_CASE(ACQ_QUEUE_ALL_TO_INPUT)
    MORLO_NAME_CASE(ACQ_QUEUE_UNQUEUED_TO_INPUT)
    MORLO_NAME_CASE(ACQ_QUEUE_ALL_DISCARD)
    default:
      return "Unknown";
  }
}

// Only the default flag has a name, so any other value prints as "Unknown".
const char* AcqStartFlagsToStr(int32_t flags) {
  switch (flags) {
    MORLO_NAME_CASE(ACQ_START_FLAGS_DEFAULT)
    default:
      return "Unknown";
  }
}

const char* AcqStopFlagsToStr(int32_t flags) {
  switch (flags) {
    MORLO_NAME_CASE(ACQ_STOP_FLAGS_DEFAULT)
    MORLO_NAME_CASE(ACQ_STOP_FLAGS_KILL)
    default:
      return "Unknown";
  }
}

#undef MORLO_NAME_CASE

namespace TLCallDump {
namespace {

// Indexed by a nibble (0..15); shared by the raw-byte and address printers.
constexpr char kHexDigits[] = "0123456789abcdef";

// Reads a value of type T from the start of a consumer buffer that holds at least sizeof(T)
// bytes; the buffer need not be aligned for T.
template <class T>
T ReadValue(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

size_t Smallest(size_t a, size_t b) {
  return a < b ? a : b;
}

// Multiplies without wrapping: a product too large for size_t saturates.
size_t SaturatedProduct(size_t count, size_t factor) {
  // Comparing against max / factor detects the overflow before multiplying. With factor 4, any
  // count above max / 4 gives max instead of a wrapped, small product that would hide the length.
  return count > std::numeric_limits<size_t>::max() / factor ? std::numeric_limits<size_t>::max()
                                                             : count * factor;
}

// The first bytes of a buffer of `size` bytes, of which only the first `readable` may be read.
void WriteRawBytes(std::ostream& os, const void* data, size_t size, size_t readable) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // The smallest of the reported size, the readable bytes and kRawBytesShown, so no byte past the
  // readable range is touched.
  const size_t shown = Smallest(Smallest(size, readable), kRawBytesShown);
  // Three characters per shown byte (two hex digits and a space); no terminator is needed because
  // os.write takes the length.
  char text[kRawBytesShown * 3];
  for (size_t i = 0; i < shown; ++i) {
    // High nibble first: a byte 0xa7 becomes "a7 ".
    text[3 * i] = kHexDigits[bytes[i] >> 4];
    text[3 * i + 1] = kHexDigits[bytes[i] & 0x0f];
    text[3 * i + 2] = ' ';
  }
  os << "{ ";
  os.write(text, static_cast<std::streamsize>(3 * shown));
  // The ellipsis depends only on the reported size, not on how many bytes were readable; a fully
  // readable 2-byte buffer {0x01, 0xff} prints as "{ 01 ff }".
  if (size > kRawBytesShown) os << "... ";
  os << '}';
}

template <class U, class S>
void WriteUnsignedAndSigned(std::ostream& os, const void* data) {
  // Reads the same bytes as unsigned and as signed of one width: two bytes 0xff 0xff give "
  // [65535U, -1S]" on either byte order.
  os << " [" << +ReadValue<U>(data) << "U, " << +ReadValue<S>(data) << "S]";
}

// The value of an info answer of a numeric type T, when the reported size holds one; a shorter
// answer is shown as the bytes it has.
template <class T>
void WriteInfoNumber(std::ostream& os, const void* buffer, const size_t* size, size_t readable) {
  // A null size pointer means the answer length is unknown, so no byte of the buffer is read.
  if (size == nullptr) {
    os << "{ unknown buffer size }";
  } else if (Smallest(*size, readable) < sizeof(T)) {
    // An answer shorter than T, or one with fewer than sizeof(T) readable bytes, falls back to raw
    // bytes: an INT32 answer with *size 2 shows two hex bytes instead of a number.
    WriteRawBytes(os, buffer, *size, readable);
  } else if constexpr (std::is_same_v<T, bool>) {
    // One byte that a C consumer may fill with any value: shown as 1 or 0.
    os << (ReadValue<unsigned char>(buffer) != 0 ? 1 : 0);
  } else if constexpr (std::is_pointer_v<T>) {
    // The cast to const void* makes the stream use its pointer overload and print the address.
    os << static_cast<const void*>(ReadValue<T>(buffer));
  } else {
    // Unary plus promotes a narrow integral T so that it prints as a number.
    os << +ReadValue<T>(buffer);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, Pointer p) {
  return os << p.value;
}

std::ostream& operator<<(std::ostream& os, Address a) {
  // Sixteen hex digits cover a 64-bit value. Digits fill from the end backwards, and the do-while
  // writes at least one, so 0 prints as "0x0". Example: 0x1a2 writes 2, a and 1 into the last
  // three slots and prints "0x1a2" without leading zeros.
  char text[16];
  size_t begin = sizeof text;
  uint64_t value = a.value;
  do {
    text[--begin] = kHexDigits[value & 0x0f];
    value >>= 4;
  } while (value != 0);
  os << "0x";
  return os.write(text + begin, static_cast<std::streamsize>(sizeof text - begin));
}

std::ostream& operator<<(std::ostream& os, Unsigned u) {
  return os << u.value;
}

std::ostream& operator<<(std::ostream& os, Named n) {
  // Prints the number, then its name from the supplied lookup; a value with no case prints as its
  // number followed by " [Unknown]".
  return os << n.value << " [" << n.name(n.value) << ']';
}

std::ostream& operator<<(std::ostream& os, DereferencedCode c) {
  if (c.p == nullptr) return os << "{ null }";
  // The code is read through ReadValue's memcpy, so the pointed-to value need not be aligned.
  return os << Named{ReadValue<GC_ERROR>(c.p), RetValToStr};
}

std::ostream& operator<<(std::ostream& os, DumpStringSimple s) {
  if (s.text == nullptr) return os << "{ null }";
  return os << s.text;
}

std::ostream& operator<<(std::ostream& os, DumpString s) {
  // The size pointer is checked before the text pointer, so with both null the output is "{
  // unknown buffer size }".
  if (s.size == nullptr) return os << "{ unknown buffer size }";
  if (s.text == nullptr) return os << "{ null }";
  // The scan for the terminating zero stays within the reported size, the readable bytes and
  // kStringCharsShown. With *size 6, all of it readable, and text "abc" plus a zero, three
  // characters are written; without a zero in range, exactly limit characters are written.
  const size_t limit = Smallest(Smallest(*s.size, s.readable), kStringCharsShown);
  const void* zero = std::memchr(s.text, 0, limit);
  const size_t length =
      zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - s.text) : limit;
  os.write(s.text, static_cast<std::streamsize>(length));
  // The ellipsis follows the reported size, not the length found, so a short string in a large
  // buffer is still followed by "...".
  if (*s.size > kStringCharsShown) os << "...";
  return os;
}

std::ostream& operator<<(std::ostream& os, DumpGenericBuffer b) {
  if (b.size == nullptr) return os << "{ unknown buffer size }";
  // Only the size pointer is checked here; a null data pointer is reported by the DumpSizedBuffer
  // inserter.
  return os << DumpSizedBuffer{b.data, *b.size, b.readable};
}

std::ostream& operator<<(std::ostream& os, DumpSizedBuffer b) {
  if (b.data == nullptr) return os << "{ null }";
  WriteRawBytes(os, b.data, b.size, b.readable);
  return os;
}

std::ostream& operator<<(std::ostream& os, DumpGenericBufferWithDeref b) {
  os << DumpGenericBuffer{b.data, b.size, b.readable};
  // The numeric reading is added only when the whole reported size is readable and is 2, 4 or 8
  // bytes; any other size leaves only the raw bytes.
  if (b.data == nullptr || b.size == nullptr || b.readable < *b.size) return os;
  switch (*b.size) {
    case 2:
      WriteUnsignedAndSigned<uint16_t, int16_t>(os, b.data);
      break;
    case 4:
      WriteUnsignedAndSigned<uint32_t, int32_t>(os, b.data);
      break;
    case 8:
      WriteUnsignedAndSigned<uint64_t, int64_t>(os, b.data);
      break;
    default:
      break;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, DumpGenericArray a) {
  // count and readable are entry counts; both become byte counts through kArrayEntrySize before
  // reaching the raw-byte printer.
  if (a.count == nullptr) return os << "{ unknown buffer size }";
  // Only the first bytes are shown; a count too large to multiply still means "more than 8".
  return os << DumpSizedBuffer{a.data, SaturatedProduct(*a.count, kArrayEntrySize),
                               SaturatedProduct(a.readable, kArrayEntrySize)};
}

std::ostream& operator<<(std::ostream& os, DumpInfoCmdVals v) {
  os << "*piType=";
  if (v.type == nullptr) {
    os << "{ null }";
  } else {
    os << Named{ReadValue<INFO_DATATYPE>(v.type), DataTypeToStr};
  }
  os << ", *pBuffer=";
  // The buffer check comes first, so a null buffer prints "{ null }" whatever the type.
  if (v.buffer == nullptr) {
    os << "{ null }";
  } else if (v.type == nullptr) {
    os << "{ unknown command datatype }";
  } else {
    // Each numeric datatype maps to the C++ type of that width and signedness;
    // INFO_DATATYPE_UNKNOWN, INFO_DATATYPE_BUFFER and any unlisted value take the default raw-byte
    // branch.
    switch (ReadValue<INFO_DATATYPE>(v.type)) {
      case INFO_DATATYPE_STRING:
        os << DumpString{static_cast<const char*>(v.buffer), v.size, v.readable};
        break;
      case INFO_DATATYPE_INT16:
        WriteInfoNumber<int16_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_UINT16:
        WriteInfoNumber<uint16_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_INT32:
        WriteInfoNumber<int32_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_UINT32:
        WriteInfoNumber<uint32_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_INT64:
        WriteInfoNumber<int64_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_UINT64:
        WriteInfoNumber<uint64_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_FLOAT64:
        WriteInfoNumber<double>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_PTR:
        WriteInfoNumber<void*>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_BOOL8:
        WriteInfoNumber<bool>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_SIZET:
        WriteInfoNumber<size_t>(os, v.buffer, v.size, v.readable);
        break;
      case INFO_DATATYPE_PTRDIFF:
        WriteInfoNumber<ptrdiff_t>(os, v.buffer, v.size, v.readable);
        break;
      default:  // DumpInfoBuffer: any other type as raw data
        os << DumpGenericBuffer{v.buffer, v.size, v.readable};
        break;
    }
  }
  return os << ", *piSize=" << DumpDereferencedPointer<size_t>{v.size};
}

}  // namespace TLCallDump
