/*
 * Turns a GenTL error code into the name of its constant with one switch, so that consumers can
 * print "GC_ERR_TIMEOUT" in place of a bare number.
 */
#include "gentl_error_names.h"

#include "GenTLCInterface.h"

const char* morlo_gc_error_name(int32_t code) {
  switch (code) {
    case GC_ERR_SUCCESS:
      return "GC_ERR_SUCCESS";
    case GC_ERR_ERROR:
      return "GC_ERR_ERROR";
    case GC_ERR_NOT_INITIALIZED:
      return "GC_ERR_NOT_INITIALIZED";
    case GC_ERR_NOT_IMPLEMENTED:
      return "GC_ERR_NOT_IMPLEMENTED";
    case GC_ERR_RESOURCE_IN_USE:
      return "GC_ERR_RESOURCE_IN_USE";
    case GC_ERR_ACCESS_DENIED:
      return "GC_ERR_ACCESS_DENIED";
    case GC_ERR_INVALID_HANDLE:
      return "GC_ERR_INVALID_HANDLE";
    case GC_ERR_INVALID_ID:
      return "GC_ERR_INVALID_ID";
    case GC_ERR_NO_DATA:
      return "GC_ERR_NO_DATA";
    case GC_ERR_INVALID_PARAMETER:
      return "GC_ERR_INVALID_PARAMETER";
    case GC_ERR_IO:
      return "GC_ERR_IO";
    case GC_ERR_TIMEOUT:
      return "GC_ERR_TIMEOUT";
    case GC_ERR_ABORT:
      return "GC_ERR_ABORT";
    case GC_ERR_INVALID_BUFFER:
      return "GC_ERR_INVALID_BUFFER";
    case GC_ERR_NOT_AVAILABLE:
      return "GC_ERR_NOT_AVAILABLE";
    case GC_ERR_INVALID_ADDRESS:
      return "GC_ERR_INVALID_ADDRESS";
    case GC_ERR_BUFFER_TOO_SMALL:
      return "GC_ERR_BUFFER_TOO_SMALL";
    case GC_ERR_INVALID_INDEX:
      return "GC_ERR_INVALID_INDEX";
    case GC_ERR_PARSING_CHUNK_DATA:
      return "GC_ERR_PARSING_CHUNK_DATA";
    case GC_ERR_INVALID_VALUE:
      return "GC_ERR_INVALID_VALUE";
    case GC_ERR_RESOURCE_EXHAUSTED:
      return "GC_ERR_RESOURCE_EXHAUSTED";
    case GC_ERR_OUT_OF_MEMORY:
      return "GC_ERR_OUT_OF_MEMORY";
    case GC_ERR_BUSY:
      return "GC_ERR_BUSY";
    /* NULL lets a caller tell a value that is no GenTL code from a real code; the Aravis device,
       for example, prints "GenTL error" in its place. */
    default:
      return NULL;
  }
}
