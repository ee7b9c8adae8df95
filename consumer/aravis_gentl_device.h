/* Puts Aravis' GenApi interpreter in front of one GenTL port.
 *
 * The device is an ArvDevice whose memory reads and writes are GCReadPort and GCWritePort calls on
 * a port handle, and whose GenICam node map is built from an XML text given at construction. The
 * port functions are passed as pointers, so the same device works with a producer loaded by
 * dlopen, with producer symbols linked into the test, and with a fake port written in a test.
 *
 * Plain C; usable from C++. Like Aravis' own devices, one device is meant for one thread at a time.
 */
#ifndef MORLO_TESTS_ARAVIS_GENTL_DEVICE_H
#define MORLO_TESTS_ARAVIS_GENTL_DEVICE_H

#include <arv.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Same signatures as GCReadPort, GCWritePort and GCGetLastError (GC_ERROR is a signed 32-bit
 * integer, PORT_HANDLE a pointer). */
typedef int32_t (*MorloReadPortFn)(void* port, uint64_t address, void* buffer, size_t* size);
typedef int32_t (*MorloWritePortFn)(void* port, uint64_t address, const void* buffer, size_t* size);
typedef int32_t (*MorloGetLastErrorFn)(int32_t* code, char* text, size_t* size);

GType morlo_aravis_device_get_type(void);

/* Creates the device. `xml` (`xml_size` bytes; trailing zero bytes are ignored) is copied; the node
 * map is built from it at once, so a text that is not well-formed XML, or that Aravis refuses,
 * fails here with an ArvDeviceError (ARV_DEVICE_ERROR_GENICAM_NOT_FOUND). `port_handle` is handed
 * unchanged to `read` and `write`, which must both be given. Returns a new reference (release it
 * with g_object_unref), or NULL with `error` set. */
ArvDevice* morlo_aravis_device_new(void* port_handle, MorloReadPortFn read, MorloWritePortFn write,
                                   const char* xml, size_t xml_size, GError** error);

/* Optional: with a GCGetLastError given, the text of a failing port call is added to the message
 * of the GError that Aravis reports. */
void morlo_aravis_device_set_last_error_fn(ArvDevice* device, MorloGetLastErrorFn get_last_error);

/* GenTL result of the device's most recent port call (0 after a success), so that a test can tell
 * which GenTL error lay behind a GError. */
int32_t morlo_aravis_device_get_last_port_error(ArvDevice* device);

#ifdef __cplusplus
}
#endif

#endif /* MORLO_TESTS_ARAVIS_GENTL_DEVICE_H */
