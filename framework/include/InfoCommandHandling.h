// The one encoding of every info answer into (type, buffer, size), with the size-query protocol:
// a null buffer asks for type and size; a capacity below the value's size fails and writes nothing.
#ifndef MORLO_INFO_COMMAND_HANDLING_H
#define MORLO_INFO_COMMAND_HANDLING_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "GenTLCInterface.h"

GC_ERROR ReportInt32Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, int32_t value);
GC_ERROR ReportUint32Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint32_t value);
GC_ERROR ReportUint16Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint16_t value);
GC_ERROR ReportUint64Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, uint64_t value);
GC_ERROR ReportBool8Info(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, bool value);
GC_ERROR ReportSizetInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, size_t value);
GC_ERROR ReportPtrInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, const void* value);
GC_ERROR ReportStringInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize,
                          const std::string& text);
GC_ERROR ReportBufferInfo(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize, const void* data,
                          size_t data_size);
// Identifier queries (TLGetInterfaceID and the like): a string buffer and a size, no type.
GC_ERROR ReportSimpleString(char* sBuffer, size_t* piSize, const std::string& text);

#endif  // MORLO_INFO_COMMAND_HANDLING_H
