// The GenTL 1.5 C interface as this producer exports it: scalar types, enumerations, records and
// the 57 function prototypes. Consumers are compiled against the standard's values, so every
// number and every record layout here is pinned by static assertions below.
#ifndef MORLO_GENTL_C_INTERFACE_H
#define MORLO_GENTL_C_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
// With GCC or Clang this attribute puts each declared function in the shared library's dynamic
// symbol table even when the build hides symbols by default, so a consumer can resolve it by name.
// Inside the extern "C" block opened just above, the exported symbol is the plain function name,
// with no C++ mangling.
#define GENTL_EXPORT __attribute__((visibility("default")))
#else
// A C compilation gets the same attribute. Only the extern "C" block differs between the two
// branches.
#define GENTL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
// In C++ the flag type is the built-in bool, which holds only 0 or 1 and has no size fixed by the
// language. A static assertion at the end requires it to be one byte, so that it matches the
// uint8_t a C consumer sees.
typedef bool bool8_t;
#else
// C consumers see a plain byte. Writers store 1 or 0, so the flag reads the same in either
// language.
typedef uint8_t bool8_t;
#endif

// Results cross the interface as int32_t rather than as the enum type. The compiler chooses an
// unscoped enum's underlying size, while this typedef fixes it at four bytes, which the size
// assertion checks.
typedef int32_t GC_ERROR;

// Every handle kind is a bare void*. The compiler accepts any of them, or any other pointer, where
// one is expected, so passing a device handle to a stream call is not caught at compile time.
typedef void* TL_HANDLE;
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

// A handle equal to NULL means no object.
#define GENTL_INVALID_HANDLE NULL
// All 64 bits are set, which is the largest uint64_t (18446744073709551615). It matches the
// uint64_t iTimeout parameters of EventGetData, TLUpdateInterfaceList and IFUpdateDeviceList. The
// ULL suffix keeps the constant unsigned and 64-bit in both C and C++.
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

// Success is 0 and every failure is negative, so a caller can test the sign. Each value is written
// out instead of counted on, so reordering these lines changes no number.
enum GC_ERROR_LIST {
  GC_ERR_SUCCESS = 0,
  GC_ERR_ERROR = -1001,
  GC_ERR_NOT_INITIALIZED = -1002,
  GC_ERR_NOT_IMPLEMENTED = -1003,
  GC_ERR_RESOURCE_IN_USE = -1004,
  GC_ERR_ACCESS_DENIED = -1005,
  GC_ERR_INVALID_HANDLE = -1006,
  GC_ERR_INVALID_ID = -1007,
  GC_ERR_NO_DATA = -1008,
  GC_ERR_INVALID_PARAMETER = -1009,
  GC_ERR_IO = -1010,
  GC_ERR_TIMEOUT = -1011,
  GC_ERR_ABORT = -1012,
  GC_ERR_INVALID_BUFFER = -1013,
  GC_ERR_NOT_AVAILABLE = -1014,
  GC_ERR_INVALID_ADDRESS = -1015,
  GC_ERR_BUFFER_TOO_SMALL = -1016,
  GC_ERR_INVALID_INDEX = -1017,
  GC_ERR_PARSING_CHUNK_DATA = -1018,
  GC_ERR_INVALID_VALUE = -1019,
  GC_ERR_RESOURCE_EXHAUSTED = -1020,
  GC_ERR_OUT_OF_MEMORY = -1021,
  GC_ERR_BUSY = -1022,
  GC_ERR_CUSTOM_ID = -10000
};

// Here and below, the *_LIST enum only names the values, and the int32_t typedef that follows is
// the type the prototypes use. Values such as 1000 in a command list mark where the GenTL standard
// leaves room for producer-specific entries.
enum TL_CHAR_ENCODING_LIST { TL_CHAR_ENCODING_ASCII = 0, TL_CHAR_ENCODING_UTF8 = 1 };
typedef int32_t TL_CHAR_ENCODING;

// Commands for TLGetInfo, and GCGetInfo also takes a TL_INFO_CMD. The caller receives the result's
// type through piType and the bytes through pBuffer, bounded by *piSize.
enum TL_INFO_CMD_LIST {
  TL_INFO_ID = 0,
  TL_INFO_VENDOR = 1,
  TL_INFO_MODEL = 2,
  TL_INFO_VERSION = 3,
  TL_INFO_TLTYPE = 4,
  TL_INFO_NAME = 5,
  TL_INFO_PATHNAME = 6,
  TL_INFO_DISPLAYNAME = 7,
  TL_INFO_CHAR_ENCODING = 8,
  TL_INFO_GENTL_VER_MAJOR = 9,
  TL_INFO_GENTL_VER_MINOR = 10,
  TL_INFO_CUSTOM_ID = 1000
};
typedef int32_t TL_INFO_CMD;

// Commands for both TLGetInterfaceInfo, which names an interface by ID, and IFGetInfo, which takes
// an open interface handle.
enum INTERFACE_INFO_CMD_LIST {
  INTERFACE_INFO_ID = 0,
  INTERFACE_INFO_DISPLAYNAME = 1,
  INTERFACE_INFO_TLTYPE = 2,
  INTERFACE_INFO_CUSTOM_ID = 1000
};
typedef int32_t INTERFACE_INFO_CMD;

// The access a consumer requests from IFOpenDevice through iOpenFlag.
enum DEVICE_ACCESS_FLAGS_LIST {
  DEVICE_ACCESS_UNKNOWN = 0,
  DEVICE_ACCESS_NONE = 1,
  DEVICE_ACCESS_READONLY = 2,
  DEVICE_ACCESS_CONTROL = 3,
  DEVICE_ACCESS_EXCLUSIVE = 4,
  DEVICE_ACCESS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_FLAGS;

// A device's access state. Unlike the flags above, it includes states for a device already open
// and for a busy one.
enum DEVICE_ACCESS_STATUS_LIST {
  DEVICE_ACCESS_STATUS_UNKNOWN = 0,
  DEVICE_ACCESS_STATUS_READWRITE = 1,
  DEVICE_ACCESS_STATUS_READONLY = 2,
  DEVICE_ACCESS_STATUS_NOACCESS = 3,
  DEVICE_ACCESS_STATUS_BUSY = 4,
  DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
  DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
  DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_ACCESS_STATUS;

// Commands for IFGetDeviceInfo, which names a device by ID, and for DevGetInfo on an open device.
enum DEVICE_INFO_CMD_LIST {
  DEVICE_INFO_ID = 0,
  DEVICE_INFO_VENDOR = 1,
  DEVICE_INFO_MODEL = 2,
  DEVICE_INFO_TLTYPE = 3,
  DEVICE_INFO_DISPLAYNAME = 4,
  DEVICE_INFO_ACCESS_STATUS = 5,
  DEVICE_INFO_USER_DEFINED_NAME = 6,
  DEVICE_INFO_SERIAL_NUMBER = 7,
  DEVICE_INFO_VERSION = 8,
  DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
  DEVICE_INFO_CUSTOM_ID = 1000
};
typedef int32_t DEVICE_INFO_CMD;

// The iOperation of DSFlushQueue, which chooses which buffer queue is emptied and whether its
// buffers return to the input queue or are discarded.
enum ACQ_QUEUE_TYPE_LIST {
  ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
  ACQ_QUEUE_OUTPUT_DISCARD = 1,
  ACQ_QUEUE_ALL_TO_INPUT = 2,
  ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
  ACQ_QUEUE_ALL_DISCARD = 4
};
typedef int32_t ACQ_QUEUE_TYPE;

// Start flags go to DSStartAcquisition together with iNumToAcquire.
enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };
typedef int32_t ACQ_START_FLAGS;

// Stop flags for DSStopAcquisition. KILL is the only non-default value below the custom range.
enum ACQ_STOP_FLAGS_LIST {
  ACQ_STOP_FLAGS_DEFAULT = 0,
  ACQ_STOP_FLAGS_KILL = 1,
  ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};
typedef int32_t ACQ_STOP_FLAGS;

// Commands for DSGetInfo on an open data stream.
enum STREAM_INFO_CMD_LIST {
  STREAM_INFO_ID = 0,
  STREAM_INFO_NUM_DELIVERED = 1,
  STREAM_INFO_NUM_UNDERRUN = 2,
  STREAM_INFO_NUM_ANNOUNCED = 3,
  STREAM_INFO_NUM_QUEUED = 4,
  STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
  STREAM_INFO_NUM_STARTED = 6,
  STREAM_INFO_PAYLOAD_SIZE = 7,
  STREAM_INFO_IS_GRABBING = 8,
  STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
  STREAM_INFO_TLTYPE = 10,
  STREAM_INFO_NUM_CHUNKS_MAX = 11,
  STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
  STREAM_INFO_BUF_ALIGNMENT = 13,
  STREAM_INFO_CUSTOM_ID = 1000
};
typedef int32_t STREAM_INFO_CMD;

// Commands for DSGetBufferInfo. The handle comes from DSAnnounceBuffer, DSAllocAndAnnounceBuffer
// or DSGetBufferID.
enum BUFFER_INFO_CMD_LIST {
  BUFFER_INFO_BASE = 0,
  BUFFER_INFO_SIZE = 1,
  BUFFER_INFO_USER_PTR = 2,
  BUFFER_INFO_TIMESTAMP = 3,
  BUFFER_INFO_NEW_DATA = 4,
  BUFFER_INFO_IS_QUEUED = 5,
  BUFFER_INFO_IS_ACQUIRING = 6,
  BUFFER_INFO_IS_INCOMPLETE = 7,
  BUFFER_INFO_TLTYPE = 8,
  BUFFER_INFO_SIZE_FILLED = 9,
  BUFFER_INFO_WIDTH = 10,
  BUFFER_INFO_HEIGHT = 11,
  BUFFER_INFO_XOFFSET = 12,
  BUFFER_INFO_YOFFSET = 13,
  BUFFER_INFO_XPADDING = 14,
  BUFFER_INFO_YPADDING = 15,
  BUFFER_INFO_FRAMEID = 16,
  BUFFER_INFO_IMAGEPRESENT = 17,
  BUFFER_INFO_IMAGEOFFSET = 18,
  BUFFER_INFO_PAYLOADTYPE = 19,
  BUFFER_INFO_PIXELFORMAT = 20,
  BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
  BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
  BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
  BUFFER_INFO_CHUNKLAYOUTID = 24,
  BUFFER_INFO_FILENAME = 25,
  BUFFER_INFO_PIXEL_ENDIANNESS = 26,
  BUFFER_INFO_DATA_SIZE = 27,
  BUFFER_INFO_TIMESTAMP_NS = 28,
  BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
  BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
  BUFFER_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_INFO_CMD;

// Commands for DSGetBufferPartInfo. Its iPartIndex must be below the count DSGetNumBufferParts
// reports for the same buffer.
enum BUFFER_PART_INFO_CMD_LIST {
  BUFFER_PART_INFO_BASE = 0,
  BUFFER_PART_INFO_DATA_SIZE = 1,
  BUFFER_PART_INFO_DATA_TYPE = 2,
  BUFFER_PART_INFO_DATA_FORMAT = 3,
  BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
  BUFFER_PART_INFO_WIDTH = 5,
  BUFFER_PART_INFO_HEIGHT = 6,
  BUFFER_PART_INFO_XOFFSET = 7,
  BUFFER_PART_INFO_YOFFSET = 8,
  BUFFER_PART_INFO_XPADDING = 9,
  BUFFER_PART_INFO_SOURCE_ID = 10,
  BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
  // The two entries tagged 1.6 continue the numbering at 12 and 13, and a static assertion at the
  // end pins both numbers.
  BUFFER_PART_INFO_REGION_ID = 12,        /* GenTL 1.6 */
  BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,  /* GenTL 1.6 */
  BUFFER_PART_INFO_CUSTOM_ID = 1000
};
typedef int32_t BUFFER_PART_INFO_CMD;

// This enum and the three after it have no typedef, and no prototype here takes them as a
// parameter type. They are named values only.
enum PAYLOADTYPE_INFO_IDS {
  PAYLOAD_TYPE_UNKNOWN = 0,
  PAYLOAD_TYPE_IMAGE = 1,
  PAYLOAD_TYPE_RAW_DATA = 2,
  PAYLOAD_TYPE_FILE = 3,
  PAYLOAD_TYPE_CHUNK_DATA = 4,
  PAYLOAD_TYPE_JPEG = 5,
  PAYLOAD_TYPE_JPEG2000 = 6,
  PAYLOAD_TYPE_H264 = 7,
  PAYLOAD_TYPE_CHUNK_ONLY = 8,
  PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
  PAYLOAD_TYPE_MULTI_PART = 10,
  PAYLOAD_TYPE_CUSTOM_ID = 1000
};

enum PIXELFORMAT_NAMESPACE_IDS {
  PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
  PIXELFORMAT_NAMESPACE_GEV = 1,
  PIXELFORMAT_NAMESPACE_IIDC = 2,
  PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
  PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
  PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

enum PIXELENDIANNESS_IDS {
  PIXELENDIANNESS_UNKNOWN = 0,
  PIXELENDIANNESS_LITTLE = 1,
  PIXELENDIANNESS_BIG = 2
};

enum PARTDATATYPE_IDS {
  PART_DATATYPE_UNKNOWN = 0,
  PART_DATATYPE_2D_IMAGE = 1,
  PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
  PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
  PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
  PART_DATATYPE_3D_IMAGE = 5,
  PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
  PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
  PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
  PART_DATATYPE_CONFIDENCE_MAP = 9,
  PART_DATATYPE_CUSTOM_ID = 1000
};

// Commands for GCGetPortInfo on a port handle such as the one DevGetPort returns.
enum PORT_INFO_CMD_LIST {
  PORT_INFO_ID = 0,
  PORT_INFO_VENDOR = 1,
  PORT_INFO_MODEL = 2,
  PORT_INFO_TLTYPE = 3,
  PORT_INFO_MODULE = 4,
  PORT_INFO_LITTLE_ENDIAN = 5,
  PORT_INFO_BIG_ENDIAN = 6,
  PORT_INFO_ACCESS_READ = 7,
  PORT_INFO_ACCESS_WRITE = 8,
  PORT_INFO_ACCESS_NA = 9,
  PORT_INFO_ACCESS_NI = 10,
  PORT_INFO_VERSION = 11,
  PORT_INFO_PORTNAME = 12,
  PORT_INFO_CUSTOM_ID = 1000
};
typedef int32_t PORT_INFO_CMD;

// URL schemes have no typedef either, and no prototype takes them as a parameter.
enum URL_SCHEME_IDS {
  URL_SCHEME_LOCAL = 0,
  URL_SCHEME_HTTP = 1,
  URL_SCHEME_FILE = 2,
  URL_SCHEME_CUSTOM_ID = 1000
};

// Commands for GCGetPortURLInfo. Its iURLIndex counts from 0 up to the number GCGetNumPortURLs
// reports.
enum URL_INFO_CMD_LIST {
  URL_INFO_URL = 0,
  URL_INFO_SCHEMA_VER_MAJOR = 1,
  URL_INFO_SCHEMA_VER_MINOR = 2,
  URL_INFO_FILE_VER_MAJOR = 3,
  URL_INFO_FILE_VER_MINOR = 4,
  URL_INFO_FILE_VER_SUBMINOR = 5,
  URL_INFO_FILE_SHA1_HASH = 6,
  URL_INFO_FILE_REGISTER_ADDRESS = 7,
  URL_INFO_FILE_SIZE = 8,
  URL_INFO_SCHEME = 9,
  URL_INFO_FILENAME = 10,
  URL_INFO_CUSTOM_ID = 1000
};
typedef int32_t URL_INFO_CMD;

// The event kinds that GCRegisterEvent and GCUnregisterEvent take as iEventID on an event source.
enum EVENT_TYPE_LIST {
  EVENT_ERROR = 0,
  EVENT_NEW_BUFFER = 1,
  EVENT_FEATURE_INVALIDATE = 2,
  EVENT_FEATURE_CHANGE = 3,
  EVENT_REMOTE_DEVICE = 4,
  EVENT_MODULE = 5,
  EVENT_CUSTOM_ID = 1000
};
typedef int32_t EVENT_TYPE;

// Commands for EventGetInfo on a registered event handle.
enum EVENT_INFO_CMD_LIST {
  EVENT_EVENT_TYPE = 0,
  EVENT_NUM_IN_QUEUE = 1,
  EVENT_NUM_FIRED = 2,
  EVENT_SIZE_MAX = 3,
  EVENT_INFO_DATA_SIZE_MAX = 4,
  EVENT_INFO_CUSTOM_ID = 1000
};
typedef int32_t EVENT_INFO_CMD;

// Commands for EventGetDataInfo, which interprets the event data in pInBuffer of iInSize bytes
// that EventGetData delivered.
enum EVENT_DATA_INFO_CMD_LIST {
  EVENT_DATA_ID = 0,
  EVENT_DATA_VALUE = 1,
  EVENT_DATA_NUMID = 2,
  EVENT_DATA_CUSTOM_ID = 1000
};
typedef int32_t EVENT_DATA_INFO_CMD;

// The type an info call reports through piType, which tells the caller how to read the bytes in
// pBuffer.
enum INFO_DATATYPE_LIST {
  INFO_DATATYPE_UNKNOWN = 0,
  INFO_DATATYPE_STRING = 1,
  INFO_DATATYPE_STRINGLIST = 2,
  INFO_DATATYPE_INT16 = 3,
  INFO_DATATYPE_UINT16 = 4,
  INFO_DATATYPE_INT32 = 5,
  INFO_DATATYPE_UINT32 = 6,
  INFO_DATATYPE_INT64 = 7,
  INFO_DATATYPE_UINT64 = 8,
  INFO_DATATYPE_FLOAT64 = 9,
  INFO_DATATYPE_PTR = 10,
  INFO_DATATYPE_BOOL8 = 11,
  INFO_DATATYPE_SIZET = 12,
  INFO_DATATYPE_BUFFER = 13,
  INFO_DATATYPE_PTRDIFF = 14,
  INFO_DATATYPE_CUSTOM_ID = 1000
};
typedef int32_t INFO_DATATYPE;

#pragma pack(push, 1)
// The packing before this record sets every member's alignment to one byte, so the layout has no
// padding and is the plain sum of member sizes. With 8-byte pointers this gives 8 + 8 = 16 bytes,
// which the end-of-file assertions require.
typedef struct S_EVENT_NEW_BUFFER {
  BUFFER_HANDLE BufferHandle;
  void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

// One register access in the arrays that GCReadPortStacked and GCWritePortStacked take, with
// *piNumEntries giving the element count. The layout is Address at 0, pBuffer at 8 and Size at 16,
// 24 bytes in all.
typedef struct S_PORT_REGISTER_STACK_ENTRY {
  uint64_t Address;
  void* pBuffer;
  size_t Size;
} PORT_REGISTER_STACK_ENTRY;

// One chunk in the array DSGetBufferChunkData fills, with *piNumChunks as the count. ChunkOffset
// is signed (ptrdiff_t), and the record occupies 24 bytes with fields at 0, 8 and 16.
typedef struct S_SINGLE_CHUNK_DATA {
  uint64_t ChunkID;
  ptrdiff_t ChunkOffset;
  size_t ChunkLength;
} SINGLE_CHUNK_DATA;
#pragma pack(pop)

/* clang-format off */
#define MORLO_GENTL_FUNCTIONS(X) \
  X(GCGetInfo, (TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (iInfoCmd, piType, pBuffer, piSize)) \
  X(GCGetLastError, (GC_ERROR* piErrorCode, char* sErrText, size_t* piSize), (piErrorCode, sErrText, piSize)) \
  X(GCInitLib, (void), ()) \
  X(GCCloseLib, (void), ()) \
  X(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize), (hPort, iAddress, pBuffer, piSize)) \
  X(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize), (hPort, iAddress, pBuffer, piSize)) \
  X(GCGetPortURL, (PORT_HANDLE hPort, char* sURL, size_t* piSize), (hPort, sURL, piSize)) \
  X(GCGetPortInfo, (PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hPort, iInfoCmd, piType, pBuffer, piSize)) \
  X(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent), (hEventSrc, iEventID, phEvent)) \
  X(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID), (hEventSrc, iEventID)) \
  X(EventGetData, (EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout), (hEvent, pBuffer, piSize, iTimeout)) \
  X(EventGetDataInfo, (EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize), (hEvent, pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize)) \
  X(EventGetInfo, (EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hEvent, iInfoCmd, piType, pBuffer, piSize)) \
  X(EventFlush, (EVENT_HANDLE hEvent), (hEvent)) \
  X(EventKill, (EVENT_HANDLE hEvent), (hEvent)) \
  X(TLOpen, (TL_HANDLE* phTL), (phTL)) \
  X(TLClose, (TL_HANDLE hTL), (hTL)) \
  X(TLGetInfo, (TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hTL, iInfoCmd, piType, pBuffer, piSize)) \
  X(TLGetNumInterfaces, (TL_HANDLE hTL, uint32_t* piNumIfaces), (hTL, piNumIfaces)) \
  X(TLGetInterfaceID, (TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize), (hTL, iIndex, sID, piSize)) \
  X(TLGetInterfaceInfo, (TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize)) \
  X(TLOpenInterface, (TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface), (hTL, sIfaceID, phIface)) \
  X(TLUpdateInterfaceList, (TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout), (hTL, pbChanged, iTimeout)) \
  X(IFClose, (IF_HANDLE hIface), (hIface)) \
  X(IFGetInfo, (IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hIface, iInfoCmd, piType, pBuffer, piSize)) \
  X(IFGetNumDevices, (IF_HANDLE hIface, uint32_t* piNumDevices), (hIface, piNumDevices)) \
  X(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize), (hIface, iIndex, sIDeviceID, piSize)) \
  X(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout), (hIface, pbChanged, iTimeout)) \
  X(IFGetDeviceInfo, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize)) \
  X(IFOpenDevice, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice), (hIface, sDeviceID, iOpenFlag, phDevice)) \
  X(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice), (hDevice, phRemoteDevice)) \
  X(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t* piNumDataStreams), (hDevice, piNumDataStreams)) \
  X(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize), (hDevice, iIndex, sDataStreamID, piSize)) \
  X(DevOpenDataStream, (DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream), (hDevice, sDataStreamID, phDataStream)) \
  X(DevGetInfo, (DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDevice, iInfoCmd, piType, pBuffer, piSize)) \
  X(DevClose, (DEV_HANDLE hDevice), (hDevice)) \
  X(DSAnnounceBuffer, (DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer), (hDataStream, pBuffer, iSize, pPrivate, phBuffer)) \
  X(DSAllocAndAnnounceBuffer, (DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer), (hDataStream, iSize, pPrivate, phBuffer)) \
  X(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation), (hDataStream, iOperation)) \
  X(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire), (hDataStream, iStartFlags, iNumToAcquire)) \
  X(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags), (hDataStream, iStopFlags)) \
  X(DSGetInfo, (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDataStream, iInfoCmd, piType, pBuffer, piSize)) \
  X(DSGetBufferID, (DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer), (hDataStream, iIndex, phBuffer)) \
  X(DSClose, (DS_HANDLE hDataStream), (hDataStream)) \
  X(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate), (hDataStream, hBuffer, pBuffer, pPrivate)) \
  X(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer), (hDataStream, hBuffer)) \
  X(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize)) \
  X(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t* piNumURLs), (hPort, piNumURLs)) \
  X(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize)) \
  X(GCReadPortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries), (hPort, pEntries, piNumEntries)) \
  X(GCWritePortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries), (hPort, pEntries, piNumEntries)) \
  X(DSGetBufferChunkData, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks), (hDataStream, hBuffer, pChunkData, piNumChunks)) \
  X(IFGetParentTL, (IF_HANDLE hIface, TL_HANDLE* phSystem), (hIface, phSystem)) \
  X(DevGetParentIF, (DEV_HANDLE hDevice, IF_HANDLE* phIface), (hDevice, phIface)) \
  X(DSGetParentDev, (DS_HANDLE hDataStream, DEV_HANDLE* phDevice), (hDataStream, phDevice)) \
  X(DSGetNumBufferParts, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts), (hDataStream, hBuffer, piNumParts)) \
  X(DSGetBufferPartInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDataStream, hBuffer, iPartIndex, iInfoCmd, piType, pBuffer, piSize))
/* clang-format on */

#define MORLO_GENTL_DECLARE(name, params, args) GENTL_EXPORT GC_ERROR name params;
// Expands the list once per function, using only the name and parameter columns; the argument
// column is ignored here. For example, X(GCInitLib, (void), ()) becomes GENTL_EXPORT GC_ERROR
// GCInitLib (void);. The pointer typedefs are generated from the same list, so a declaration and
// its pointer type cannot disagree on parameters.
MORLO_GENTL_FUNCTIONS(MORLO_GENTL_DECLARE)
#undef MORLO_GENTL_DECLARE

/* Function pointer types, as consumers resolve them with dlsym: PGCInitLib and so on. */
#define MORLO_GENTL_POINTER_TYPE(name, params, args) typedef GC_ERROR(*P##name) params;
MORLO_GENTL_FUNCTIONS(MORLO_GENTL_POINTER_TYPE)
#undef MORLO_GENTL_POINTER_TYPE

#ifdef __cplusplus
}  // extern "C"

// The checks sit inside the C++ branch, so a C compilation skips them all. The message-less form
// used further down needs C++17.
static_assert(sizeof(bool8_t) == 1, "bool8_t is one byte");
static_assert(sizeof(GC_ERROR) == 4, "GC_ERROR is 32-bit");
// Sixteen bytes holds only with 8-byte pointers, so a 32-bit C++ build stops here rather than
// producing records of the wrong size.
static_assert(sizeof(S_EVENT_NEW_BUFFER) == 16, "S_EVENT_NEW_BUFFER layout");
// 8 (uint64_t) + 8 (void*) + 8 (size_t) = 24, with no padding because of the one-byte packing.
static_assert(sizeof(S_PORT_REGISTER_STACK_ENTRY) == 24, "S_PORT_REGISTER_STACK_ENTRY layout");
static_assert(sizeof(S_SINGLE_CHUNK_DATA) == 24, "S_SINGLE_CHUNK_DATA layout");
// Under the packing, each offset equals the sum of the sizes of the members before it. For
// example, ChunkLength at 16 is 8 for ChunkID plus 8 for ChunkOffset.
static_assert(offsetof(S_EVENT_NEW_BUFFER, pUserPointer) == 8);
static_assert(offsetof(S_PORT_REGISTER_STACK_ENTRY, pBuffer) == 8);
static_assert(offsetof(S_PORT_REGISTER_STACK_ENTRY, Size) == 16);
static_assert(offsetof(S_SINGLE_CHUNK_DATA, ChunkOffset) == 8);
static_assert(offsetof(S_SINGLE_CHUNK_DATA, ChunkLength) == 16);
// The value checks cover a sample of enumerators, mostly the last of each list and the ones added
// latest. An edit to any other enumerator is not caught here.
static_assert(GC_ERR_BUSY == -1022 && GC_ERR_INVALID_HANDLE == -1006 && GC_ERR_CUSTOM_ID == -10000);
static_assert(INFO_DATATYPE_BUFFER == 13 && INFO_DATATYPE_PTRDIFF == 14);
static_assert(BUFFER_INFO_CONTAINS_CHUNKDATA == 30 && BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT == 11);
static_assert(BUFFER_PART_INFO_REGION_ID == 12 && BUFFER_PART_INFO_DATA_PURPOSE_ID == 13);
static_assert(STREAM_INFO_BUF_ALIGNMENT == 13 && DEVICE_INFO_TIMESTAMP_FREQUENCY == 9);
// These pin the last entries of the port, URL and transport-layer command lists, as named.
static_assert(PORT_INFO_PORTNAME == 12 && URL_INFO_FILENAME == 10 && TL_INFO_GENTL_VER_MINOR == 10);
static_assert(DEVICE_ACCESS_STATUS_OPEN_READONLY == 6 && DEVICE_ACCESS_EXCLUSIVE == 4);
static_assert(EVENT_MODULE == 5 && EVENT_INFO_DATA_SIZE_MAX == 4 && EVENT_DATA_NUMID == 2);
static_assert(ACQ_QUEUE_ALL_DISCARD == 4 && ACQ_STOP_FLAGS_KILL == 1);
static_assert(PAYLOAD_TYPE_MULTI_PART == 10 && PART_DATATYPE_CONFIDENCE_MAP == 9);
// This closes the sample with the last pixel-format namespace value and the big-endian entry.
static_assert(PIXELFORMAT_NAMESPACE_PFNC_32BIT == 4 && PIXELENDIANNESS_BIG == 2);
#endif

#endif  // MORLO_GENTL_C_INTERFACE_H
