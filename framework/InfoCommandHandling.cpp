/*
 * Fills the outputs of a get-info call: a datatype tag, a value buffer and an in/out size. A null
 * buffer makes the call a size query that still reports type and size. A given buffer smaller than
 * the value fails with a too-small error and nothing is written. Numeric kinds all go through one
 * template copying sizeof(T) bytes. Strings copy their text plus terminator, and raw data copies
 * data_size bytes. The branding's relaxed mode lets a null type pointer pass, and for numbers also
 * a null size pointer when a buffer is given.
 */
#include "InfoCommandHandling.h"

#include <cstring>

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "MorloAssert.h"

namespace {
constexpr const char* kNullSizeNumeric = "Invalid buffer size pointer in a get-info function.";
constexpr const char* kNullSize = "Output buffer size pointer set to NULL in a get-info function.";
constexpr const char* kNullType = "Pointer for datatype value set to NULL in a get-info function.";

bool Relaxed() {
  return GetBranding()->RelaxedErrorHandling();
}

// The value is copied in host byte order and occupies exactly sizeof(T) bytes.
template <class T>
GC_ERROR ReportNumericInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, INFO_DATATYPE type,
                           T value) {
  const bool relaxed = Relaxed();
  // Relaxed mode takes a buffer without a size pointer on trust; a pure size query still needs it.
  if (piSize == nullptr && !(relaxed && pBuffer != nullptr)) {
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullSizeNumeric);
  }
  if (piType == nullptr && !relaxed) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullType);
  if (pBuffer != nullptr) {
    // Capacity is checked only when a size pointer exists; e.g. a uint64_t needs *piSize of at
    // least 8, so 4 returns too-small and writes nothing.
    if (piSize != nullptr && *piSize < sizeof(T)) {
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "A buffer passed to the get-info function is too small to hold given "
                       "numeric value.");
    }
    std::memcpy(pBuffer, &value, sizeof(T));
  }
  // Type and size are written on every successful path, with or without a buffer, so a size query
  // learns sizeof(T), e.g. 8 for uint64_t.
  if (piType != nullptr) *piType = type;
  if (piSize != nullptr) *piSize = sizeof(T);
  return RetOK();
}
}  // namespace

GC_ERROR ReportInt32Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, int32_t value) {
  return ReportNumericInfo<int32_t>(piType, pBuffer, piSize, INFO_DATATYPE_INT32, value);
}

GC_ERROR ReportUint32Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint32_t value) {
  return ReportNumericInfo<uint32_t>(piType, pBuffer, piSize, INFO_DATATYPE_UINT32, value);
}

GC_ERROR ReportUint16Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint16_t value) {
  return ReportNumericInfo<uint16_t>(piType, pBuffer, piSize, INFO_DATATYPE_UINT16, value);
}

GC_ERROR ReportUint64Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint64_t value) {
  return ReportNumericInfo<uint64_t>(piType, pBuffer, piSize, INFO_DATATYPE_UINT64, value);
}

GC_ERROR ReportBool8Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, bool value) {
  // One byte, 0 or 1, whatever the representation of bool.
  const uint8_t byte = value ? 1 : 0;
  // Reported size is therefore 1.
  return ReportNumericInfo<uint8_t>(piType, pBuffer, piSize, INFO_DATATYPE_BOOL8, byte);
}

GC_ERROR ReportSizetInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, size_t value) {
  return ReportNumericInfo<size_t>(piType, pBuffer, piSize, INFO_DATATYPE_SIZET, value);
}

GC_ERROR ReportPtrInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, const void* value) {
  // The pointer value itself is copied, sizeof(void*) bytes, not what it points to.
  return ReportNumericInfo<const void*>(piType, pBuffer, piSize, INFO_DATATYPE_PTR, value);
}

GC_ERROR ReportStringInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                          const std::string& text) {
  // Unlike the numeric path, no mode excuses a null size pointer here.
  if (piSize == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullSize);
  if (piType == nullptr && !Relaxed()) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullType);
  // The size counts the terminating NUL: "abc" reports 4 and an empty string reports 1.
  const size_t size = text.size() + 1;
  if (pBuffer != nullptr) {
    if (*piSize < size) {
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "A buffer passed to the get-info function is too small to hold given "
                       "string value.");
    }
    // Copying size bytes from c_str includes the terminator, so the caller gets a NUL-terminated
    // string.
    std::memcpy(pBuffer, text.c_str(), size);
  }
  if (piType != nullptr) *piType = INFO_DATATYPE_STRING;
  *piSize = size;
  return RetOK();
}

GC_ERROR ReportBufferInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, const void* data,
                          size_t data_size) {
  // Empty or null source data is treated as an internal invariant breach, not a reported error.
  MORLO_ASSERT_MSG(data != nullptr && data_size > 0, "data!=NULL && data_size>0");
  if (piSize == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullSize);
  if (piType == nullptr && !Relaxed()) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullType);
  if (pBuffer != nullptr) {
    if (*piSize < data_size) {
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "A buffer passed to the get-info function is too small to hold given "
                       "buffer data.");
    }
    std::memcpy(pBuffer, data, data_size);
  }
  if (piType != nullptr) *piType = INFO_DATATYPE_BUFFER;
  *piSize = data_size;
  return RetOK();
}

// Same size-query protocol as ReportStringInfo, but without a datatype output and with no
// relaxed-mode exceptions.
GC_ERROR ReportSimpleString(char* sBuffer, size_t* piSize, const std::string& text) {
  if (piSize == nullptr) return RetErrMsg(GC_ERR_INVALID_PARAMETER, kNullSize);
  const size_t size = text.size() + 1;
  if (sBuffer != nullptr) {
    if (*piSize < size) {
      return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                       "A string buffer passed to the function is too small to hold given string "
                       "value.");
    }
    std::memcpy(sBuffer, text.c_str(), size);
  }
  *piSize = size;
  return RetOK();
}
