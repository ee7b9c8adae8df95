/* The names of the GenTL error codes, for consumers that report a code to a person. */
#ifndef MORLO_CONSUMER_GENTL_ERROR_NAMES_H
#define MORLO_CONSUMER_GENTL_ERROR_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name of a GenTL error code ("GC_ERR_TIMEOUT"), or NULL for a value that is no code. */
const char* morlo_gc_error_name(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* MORLO_CONSUMER_GENTL_ERROR_NAMES_H */
