/* An ArvDevice that reads and writes through GCReadPort / GCWritePort of one GenTL port. */
#include "aravis_gentl_device.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <string.h>

#include "GenTLCInterface.h"
#include "gentl_error_names.h"

/* These checks stop the build when the header's port function types stop matching the GenTL
   typedefs, so a producer's own GCReadPort, GCWritePort and GCGetLastError can be passed without
   casts. */
_Static_assert(__builtin_types_compatible_p(MorloReadPortFn, PGCReadPort),
               "MorloReadPortFn must match GCReadPort");
_Static_assert(__builtin_types_compatible_p(MorloWritePortFn, PGCWritePort),
               "MorloWritePortFn must match GCWritePort");
_Static_assert(__builtin_types_compatible_p(MorloGetLastErrorFn, PGCGetLastError),
               "MorloGetLastErrorFn must match GCGetLastError");

#define MORLO_TYPE_ARAVIS_DEVICE (morlo_aravis_device_get_type())
G_DECLARE_FINAL_TYPE(MorloAravisDevice, morlo_aravis_device, MORLO, ARAVIS_DEVICE, ArvDevice)

struct _MorloAravisDevice {
  ArvDevice parent_instance;

  /* The handle is passed unchanged to read_port and write_port; nothing in this device opens or
     closes it. */
  void* port;
  MorloReadPortFn read_port;
  MorloWritePortFn write_port;
  /* Stays NULL until morlo_aravis_device_set_last_error_fn is called; until then set_port_error
     adds no producer text to its message. */
  MorloGetLastErrorFn get_last_error;

  /* A zero-terminated copy owned by the device and freed in finalize; xml_size counts the bytes
     without that zero. */
  char* xml;
  size_t xml_size;
  ArvGc* genicam;

  /* Set by every port call, successes included; it reads 0 before any call because GObject
     instance memory starts zeroed. */
  int32_t last_port_error;
};

G_DEFINE_TYPE(MorloAravisDevice, morlo_aravis_device, ARV_TYPE_DEVICE)

static const char* gc_error_name_or_generic(int32_t code) {
  /* morlo_gc_error_name gives NULL for a value that is no GenTL code, and the fallback keeps NULL
     out of the %s in set_port_error. */
  const char* name = morlo_gc_error_name(code);
  return name != NULL ? name : "GenTL error";
}

/* The closest ArvDeviceError, so that Aravis and its callers can react to the kind of failure. */
static ArvDeviceError device_error_for(int32_t code) {
  /* Codes without a closer kind, GC_ERR_IO for example, become the generic protocol error;
     GC_ERR_TIMEOUT is the one code that maps to a kind outside the protocol errors. */
  switch (code) {
    case GC_ERR_INVALID_ADDRESS:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR_INVALID_ADDRESS;
    case GC_ERR_ACCESS_DENIED:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED;
    case GC_ERR_NOT_IMPLEMENTED:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR_NOT_IMPLEMENTED;
    case GC_ERR_INVALID_PARAMETER:
    case GC_ERR_INVALID_VALUE:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR_INVALID_PARAMETER;
    case GC_ERR_BUSY:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR_BUSY;
    case GC_ERR_TIMEOUT:
      return ARV_DEVICE_ERROR_TIMEOUT;
    default:
      return ARV_DEVICE_ERROR_PROTOCOL_ERROR;
  }
}

/* Builds a message such as "GCReadPort of 4 byte(s) at 0x1000 failed with GC_ERR_TIMEOUT (<code>):
   <producer text>", where the last part appears only when GCGetLastError reports the same code. */
static void set_port_error(MorloAravisDevice* self, GError** error, const char* call,
                           guint64 address, guint32 size, int32_t code) {
  char text[512] = "";
  if (self->get_last_error != NULL) {
    int32_t recorded = 0;
    /* In-out size: the buffer's capacity going in, as GCGetLastError expects. */
    size_t text_size = sizeof text;
    /* A text recorded for another code belongs to an earlier failure, not to this one. */
    if (self->get_last_error(&recorded, text, &text_size) != GC_ERR_SUCCESS || recorded != code)
      text[0] = '\0';
    /* Terminates the text even when the producer filled all 512 bytes without a zero. */
    text[sizeof text - 1] = '\0';
  }
  g_set_error(error, ARV_DEVICE_ERROR, device_error_for(code),
              "%s of %u byte(s) at 0x%" G_GINT64_MODIFIER "x failed with %s (%d)%s%s", call,
              (unsigned)size, address, gc_error_name_or_generic(code), (int)code,
              text[0] != '\0' ? ": " : "", text);
}

static gboolean check_transferred(MorloAravisDevice* self, GError** error, const char* call,
                                  guint64 address, guint32 size, int32_t status, size_t done) {
  /* Recorded before any check, so morlo_aravis_device_get_last_port_error also tells a success
     from a failure. */
  self->last_port_error = status;
  if (status != GC_ERR_SUCCESS) {
    set_port_error(self, error, call, address, size, status);
    return FALSE;
  }
  /* A call that reports success but moves fewer bytes is still a failure: asking for 8 and getting
     4 gives a transfer error "... transferred 4 of 8 byte(s)". */
  if (done != size) {
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TRANSFER_ERROR,
                "%s at 0x%" G_GINT64_MODIFIER "x transferred %zu of %u byte(s)", call, address,
                done, (unsigned)size);
    return FALSE;
  }
  return TRUE;
}

static gboolean read_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer,
                            GError** error) {
  MorloAravisDevice* self = MORLO_ARAVIS_DEVICE(device);
  /* done goes in as the byte count to transfer and comes back as the count the port moved, which
     check_transferred compares with size. */
  size_t done = size;
  int32_t status = self->read_port(self->port, address, buffer, &done);
  return check_transferred(self, error, "GCReadPort", address, size, status, done);
}

static gboolean write_memory(ArvDevice* device, guint64 address, guint32 size, void* buffer,
                             GError** error) {
  MorloAravisDevice* self = MORLO_ARAVIS_DEVICE(device);
  size_t done = size;
  int32_t status = self->write_port(self->port, address, buffer, &done);
  return check_transferred(self, error, "GCWritePort", address, size, status, done);
}

/* Aravis uses the register calls only for descriptions older than schema 1.1; GenTL ports carry
 * no separate register protocol, so a register is four bytes of memory in host (little-endian)
 * order. */
static gboolean read_register(ArvDevice* device, guint64 address, guint32* value, GError** error) {
  /* sizeof *value is 4, so a register read is a 4-byte memory read into the caller's guint32. */
  return read_memory(device, address, sizeof *value, value, error);
}

static gboolean write_register(ArvDevice* device, guint64 address, guint32 value, GError** error) {
  return write_memory(device, address, sizeof value, &value, error);
}

static ArvGc* get_genicam(ArvDevice* device) {
  return MORLO_ARAVIS_DEVICE(device)->genicam;
}

static const char* get_genicam_xml(ArvDevice* device, size_t* size) {
  MorloAravisDevice* self = MORLO_ARAVIS_DEVICE(device);
  /* size may be NULL when the caller wants only the text. */
  if (size != NULL) *size = self->xml_size;
  return self->xml;
}

static void morlo_aravis_device_dispose(GObject* object) {
  MorloAravisDevice* self = MORLO_ARAVIS_DEVICE(object);
  /* g_clear_object sets the pointer to NULL, so a second dispose run, which GObject allows, does
     not unref the node map twice. */
  g_clear_object(&self->genicam);
  G_OBJECT_CLASS(morlo_aravis_device_parent_class)->dispose(object);
}

static void morlo_aravis_device_finalize(GObject* object) {
  MorloAravisDevice* self = MORLO_ARAVIS_DEVICE(object);
  g_clear_pointer(&self->xml, g_free);
  G_OBJECT_CLASS(morlo_aravis_device_parent_class)->finalize(object);
}

static void morlo_aravis_device_init(MorloAravisDevice* self) {
  (void)self;
}

static void morlo_aravis_device_class_init(MorloAravisDeviceClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  ArvDeviceClass* device_class = ARV_DEVICE_CLASS(klass);

  object_class->dispose = morlo_aravis_device_dispose;
  object_class->finalize = morlo_aravis_device_finalize;

  device_class->get_genicam = get_genicam;
  device_class->get_genicam_xml = get_genicam_xml;
  device_class->read_memory = read_memory;
  device_class->write_memory = write_memory;
  device_class->read_register = read_register;
  device_class->write_register = write_register;
}

/* Aravis builds a node map from whatever part of a broken text it could parse, so the text is
 * checked first: a description that is not well-formed XML is refused with libxml2's reason. */
static gboolean check_well_formed(const char* xml, size_t xml_size, GError** error) {
  /* xmlReadMemory takes its length as an int, so a larger text is refused rather than cut short by
     the cast. */
  if (xml_size > G_MAXINT) {
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_INVALID_PARAMETER,
                "the GenICam description is too large (%zu bytes)", xml_size);
    return FALSE;
  }
  /* Cleared first so that xmlGetLastError below reports this parse and not an older failure. */
  xmlResetLastError();
  xmlDocPtr doc = xmlReadMemory(xml, (int)xml_size, "genicam.xml", NULL,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == NULL) {
    const xmlError* last = xmlGetLastError();
    /* The message is copied because g_strstrip trims in place and libxml2's text must not be
       changed. */
    gchar* reason =
        g_strdup(last != NULL && last->message != NULL ? last->message : "unknown error");
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_GENICAM_NOT_FOUND,
                "the GenICam description is not well-formed XML: %s", g_strstrip(reason));
    g_free(reason);
    return FALSE;
  }
  xmlFreeDoc(doc);
  return TRUE;
}

ArvDevice* morlo_aravis_device_new(void* port_handle, MorloReadPortFn read, MorloWritePortFn write,
                                   const char* xml, size_t xml_size, GError** error) {
  if (read == NULL || write == NULL || xml == NULL || xml_size == 0) {
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_INVALID_PARAMETER,
                "morlo_aravis_device_new needs both port functions and a non-empty XML text");
    return NULL;
  }

  /* A text read into a buffer one byte larger than the description may carry its zero. */
  while (xml_size > 0 && xml[xml_size - 1] == '\0') --xml_size;
  if (!check_well_formed(xml, xml_size, error)) return NULL;

  MorloAravisDevice* self = g_initable_new(MORLO_TYPE_ARAVIS_DEVICE, NULL, error, NULL);
  if (self == NULL) return NULL;

  self->port = port_handle;
  self->read_port = read;
  self->write_port = write;
  /* The copy lets the caller free its buffer once this returns, and the added zero gives Aravis a
     terminated string. */
  self->xml = g_malloc(xml_size + 1);
  memcpy(self->xml, xml, xml_size);
  self->xml[xml_size] = '\0';
  self->xml_size = xml_size;

  /* The node map is given this device, so every node read or write comes back through read_memory
     and write_memory to the port. */
  self->genicam = arv_gc_new(ARV_DEVICE(self), self->xml, self->xml_size);
  if (self->genicam == NULL) {
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_GENICAM_NOT_FOUND,
                "Aravis refused the GenICam description (%zu bytes)", xml_size);
    /* Dropping the last reference runs dispose and finalize, which free the XML copy on this path
       too. */
    g_object_unref(self);
    return NULL;
  }
  return ARV_DEVICE(self);
}

/* May be called at any time; only failures after the call get the producer's text. */
void morlo_aravis_device_set_last_error_fn(ArvDevice* device, MorloGetLastErrorFn get_last_error) {
  g_return_if_fail(MORLO_IS_ARAVIS_DEVICE(device));
  MORLO_ARAVIS_DEVICE(device)->get_last_error = get_last_error;
}

int32_t morlo_aravis_device_get_last_port_error(ArvDevice* device) {
  /* A wrong object triggers a GLib critical and returns GC_ERR_INVALID_PARAMETER in place of a
     port result. */
  g_return_val_if_fail(MORLO_IS_ARAVIS_DEVICE(device), GC_ERR_INVALID_PARAMETER);
  return MORLO_ARAVIS_DEVICE(device)->last_port_error;
}
