/*
 * Wraps another GenTLSrv, passed to CreateLoggedService, so that every operation is traced at info
 * level on the TLCall channel and then passed through unchanged. Each method writes a call line
 * with its inputs, forwards the same arguments to direct_, writes a result line with the returned
 * code and the outputs, and returns the callee's code untouched. The helpers in the anonymous
 * namespace pick a renderer for each argument's role and join the fields into those two lines. For
 * outputs of variable length, the size the consumer declared is captured before the forwarded
 * call, so the result line can bound what it reads.
 */
#include "GenTLSrvLogged.h"

#include <new>

#include "GenTLSrvLoggedFormat.h"
#include "Logger.h"

using TLCallDump::Address;
using TLCallDump::DereferencedCode;
using TLCallDump::DumpDereferencedPointer;
using TLCallDump::DumpGenericArray;
using TLCallDump::DumpGenericBuffer;
using TLCallDump::DumpGenericBufferWithDeref;
using TLCallDump::DumpInfoCmdVals;
using TLCallDump::DumpSizedBuffer;
using TLCallDump::DumpString;
using TLCallDump::DumpStringSimple;
using TLCallDump::Named;
using TLCallDump::Pointer;
using TLCallDump::PointerWithValue;
using TLCallDump::Unsigned;

namespace {

// Every line written in this file goes to this one channel name, so filtering the log by it
// selects the whole call trace and nothing else.
constexpr const char* kChannel = "TLCall";

// One logged argument or output: its name, "=" and its rendering.
template <class V>
struct Field {
  // Borrowed label. Every caller in this file passes a string literal, so the label outlives the
  // line it is written into.
  const char* name;
  // Held by value: the renderer made by Ptr, Deref, PtrVal, InfoResults or a brace initialiser is
  // copied into the field and only read when the field is streamed.
  V value;
};
template <class V>
std::ostream& operator<<(std::ostream& os, const Field<V>& f) {
  // Renders as "name=value"; the value part uses whatever operator<< the renderer type V provides.
  return os << f.name << '=' << f.value;
}
template <class V>
Field<V> Arg(const char* name, V value) {
  // Deduces V from the renderer, so callers never spell out types such as
  // DumpDereferencedPointer<uint32_t>.
  return Field<V>{name, value};
}

// Renderers by the role of the argument.
Pointer Ptr(const void* p) {
  // Prints only the address, used for call-line pointers whose target is an output that holds
  // nothing meaningful yet.
  return Pointer{p};
}
template <class T>
DumpDereferencedPointer<T> Deref(const T* p) {
  // Templated on the pointee, so the same helper renders handles, counts, flags and void* outputs
  // on the result line after the callee has written them.
  return DumpDereferencedPointer<T>{p};
}
template <class T>
PointerWithValue<T> PtrVal(const T* p) {
  // Used on the call line for in/out arguments such as piSize, where both the address and the
  // value the consumer put there matter.
  return PointerWithValue<T>{p};
}
DumpInfoCmdVals InfoResults(const INFO_DATATYPE* piType, const void* pBuffer, const size_t* piSize,
                            size_t capacity) {
  // Bundles everything the *GetInfo result line needs: the reported type, the buffer, the reported
  // size and the pre-call capacity. This lets one renderer serve all the info-command methods.
  return DumpInfoCmdVals{piType, pBuffer, piSize, capacity};
}

// What the consumer declared, before the call, that its output buffer holds (bytes or entries);
// the result line reads no further, whatever size the callee reports. Read only when logging.
size_t Capacity(const size_t* size) {
  // Worked values: a null pointer gives 0, and a pointer to 64 gives 64. A null size pointer
  // therefore leaves the result line with nothing it may read from the buffer.
  return size != nullptr ? *size : 0;
}

bool LineEnabled() {
  // Each method asks this twice, once before and once after the forwarded call, so a level change
  // in between can yield a result line without a call line, or the reverse. When the first check
  // was false, capacity stays 0 for the result line.
  return TLLogEnabled(TLLOG_INFO);
}

// "Called <function> (<name>=<value>, ...)". A line that cannot be built is dropped: logging never
// changes what a call does.
template <class... F>
void WriteCallLine(const char* function, const F&... fields) noexcept {
  try {
    // The line is built in a local TLLogMessage and handed to the logger when it goes out of scope
    // at the end of the try block.
    TLLogMessage line(kChannel, TLLOG_INFO);
    line << "Called " << function << " (";
    // Empty before the first field and ", " after it. With fields a and b the line reads "Called F
    // (a=…, b=…)", and with none it reads "Called GCInitLib ()". Marked maybe_unused because an
    // empty pack expands to nothing and the variable is never read.
    [[maybe_unused]] const char* separator = "";
    ((line << separator << fields, separator = ", "), ...);
    line << ")\n";
  } catch (...) {
  }
}

// "...returned <code> [<name>], <output>=<value>, ...".
template <class... F>
void WriteResultLine(GC_ERROR result, const F&... fields) noexcept {
  try {
    TLLogMessage line(kChannel, TLLOG_INFO);
    // Both the raw GC_ERROR and its RetValToStr name are written, so the numeric code appears even
    // when only the name is looked for.
    line << "...returned " << result << " [" << RetValToStr(result) << ']';
    ((line << ", " << fields), ...);
    line << '\n';
  } catch (...) {
  }
}

}  // namespace

GenTLSrv* CreateLoggedService(GenTLSrv* direct) {
  // A null service is refused before any allocation, so no wrapper ever holds a null direct_.
  if (direct == nullptr) return nullptr;
  // nothrow new turns an allocation failure into nullptr instead of an exception, so callers must
  // check the result for null in both failure cases.
  return new (std::nothrow) GenTLSrvLogged(direct);
}

// Every operation: the call line, the forwarded call, the result line, the forwarded result.
// Output values are rendered from the consumer's memory after the call, whatever its result.

GC_ERROR GenTLSrvLogged::GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize) {
  // Declared outside the if so that it survives the forwarded call. It stays 0 when logging was
  // off beforehand.
  size_t capacity = 0;
  if (LineEnabled()) {
    // Read before forwarding because the callee may rewrite *piSize with the size it filled or
    // needs, and that value is not the room the consumer provided.
    capacity = Capacity(piSize);
    WriteCallLine("GCGetInfo", Arg("iInfoCmd", Named{iInfoCmd, TLInfoCmdToStr}),
                  Arg("piType", Ptr(piType)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("piSize", PtrVal(piSize)));
  }
  // Forwarded with exactly the arguments received; the wrapper never alters inputs or substitutes
  // its own buffers.
  const GC_ERROR result = direct_->GCGetInfo(iInfoCmd, piType, pBuffer, piSize);
  // Example: the consumer passes *piSize = 64, and the callee reports 100 with an error.
  // InfoResults gets capacity 64, so at most 64 bytes of pBuffer are rendered, while the reported
  // size of 100 is still shown.
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("GCGetLastError", Arg("piErrorCode", Ptr(piErrorCode)),
                  Arg("sErrText", Ptr(sErrText)), Arg("piSize", PtrVal(piSize)));
  }
  // Its own last-error query is forwarded like any other call, so the trace shows the error code
  // and text exactly as the consumer received them.
  const GC_ERROR result = direct_->GCGetLastError(piErrorCode, sErrText, piSize);
  if (LineEnabled()) {
    // The error code is rendered from the consumer's variable, and the text is bounded by the
    // pre-call capacity in the same way as the info buffers.
    WriteResultLine(result, Arg("*piErrorCode", DereferencedCode{piErrorCode}),
                    Arg("*sErrText", DumpString{sErrText, piSize, capacity}));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::GCInitLib() {
  // With no arguments the call line is just the function name and empty parentheses.
  if (LineEnabled()) WriteCallLine("GCInitLib");
  const GC_ERROR result = direct_->GCInitLib();
  // No outputs, so the result line carries only the code and its name.
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::GCCloseLib() {
  if (LineEnabled()) WriteCallLine("GCCloseLib");
  const GC_ERROR result = direct_->GCCloseLib();
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                    size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    // Capacity here is in bytes of pBuffer. It bounds the dump of the bytes the port read into the
    // consumer's memory.
    capacity = Capacity(piSize);
    WriteCallLine("GCReadPort", Arg("hPort", Ptr(hPort)), Arg("iAddress", Address{iAddress}),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->GCReadPort(hPort, iAddress, pBuffer, piSize);
  if (LineEnabled()) {
    // The buffer dump is given the pre-call capacity, and *piSize is shown separately, so a
    // mismatch between what was requested and what was reported is visible in one line.
    WriteResultLine(result, Arg("*pBuffer", DumpGenericBufferWithDeref{pBuffer, piSize, capacity}),
                    Arg("*piSize", Deref(piSize)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                     size_t* piSize) {
  if (LineEnabled()) {
    // For a write, the payload is the input, so it is dumped on the call line before the callee
    // runs. That renderer gets no capacity argument, and the result line shows only the size
    // afterwards.
    WriteCallLine("GCWritePort", Arg("hPort", Ptr(hPort)), Arg("iAddress", Address{iAddress}),
                  Arg("*pBuffer", DumpGenericBufferWithDeref{pBuffer, piSize}),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->GCWritePort(hPort, iAddress, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, Arg("*piSize", Deref(piSize)));
  return result;
}

GC_ERROR GenTLSrvLogged::GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("GCGetPortURL", Arg("hPort", Ptr(hPort)), Arg("sURL", Ptr(sURL)),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->GCGetPortURL(hPort, sURL, piSize);
  // The URL text is rendered only up to the capacity captured before the call, even when the
  // callee reports a longer required size.
  if (LineEnabled()) WriteResultLine(result, Arg("*sURL", DumpString{sURL, piSize, capacity}));
  return result;
}

GC_ERROR GenTLSrvLogged::GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd,
                                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    // Named pairs the raw command value with a lookup function, so the line shows both the number
    // and its name for this command family.
    WriteCallLine("GCGetPortInfo", Arg("hPort", Ptr(hPort)),
                  Arg("iInfoCmd", Named{iInfoCmd, PortInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->GCGetPortInfo(hPort, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID,
                                         EVENT_HANDLE* phEvent) {
  if (LineEnabled()) {
    WriteCallLine("GCRegisterEvent", Arg("hEventSrc", Ptr(hEventSrc)),
                  Arg("iEventID", Named{iEventID, EventTypeToStr}), Arg("phEvent", Ptr(phEvent)));
  }
  const GC_ERROR result = direct_->GCRegisterEvent(hEventSrc, iEventID, phEvent);
  // The new event handle exists only after the call, so it appears on the result line and not the
  // call line.
  if (LineEnabled()) WriteResultLine(result, Arg("*phEvent", Deref(phEvent)));
  return result;
}

GC_ERROR GenTLSrvLogged::GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  if (LineEnabled()) {
    WriteCallLine("GCUnregisterEvent", Arg("hEventSrc", Ptr(hEventSrc)),
                  Arg("iEventID", Named{iEventID, EventTypeToStr}));
  }
  const GC_ERROR result = direct_->GCUnregisterEvent(hEventSrc, iEventID);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                      uint64_t iTimeout) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    // The timeout is printed as a plain unsigned number, with no unit conversion.
    WriteCallLine("EventGetData", Arg("hEvent", Ptr(hEvent)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("piSize", PtrVal(piSize)), Arg("iTimeout", Unsigned{iTimeout}));
  }
  const GC_ERROR result = direct_->EventGetData(hEvent, pBuffer, piSize, iTimeout);
  if (LineEnabled()) {
    // The event payload uses the plain buffer renderer with the consumer's declared capacity. The
    // reported size follows as its own field.
    WriteResultLine(result, Arg("*pBuffer", DumpGenericBuffer{pBuffer, piSize, capacity}),
                    Arg("*piSize", Deref(piSize)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer,
                                          size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                          INFO_DATATYPE* piType, void* pOutBuffer,
                                          size_t* piOutSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piOutSize);
    WriteCallLine(
        "EventGetDataInfo", Arg("hEvent", Ptr(hEvent)),
        Arg("*pInBuffer", DumpSizedBuffer{pInBuffer, iInSize}), Arg("iInSize", Unsigned{iInSize}),
        Arg("iInfoCmd", Named{iInfoCmd, EventDataInfoCmdToStr}), Arg("piType", Ptr(piType)),
        Arg("pBuffer", Ptr(pOutBuffer)), Arg("piSize", PtrVal(piOutSize)));
  }
  const GC_ERROR result = direct_->EventGetDataInfo(hEvent, pInBuffer, iInSize, iInfoCmd, piType,
                                                    pOutBuffer, piOutSize);
  // The output side follows the same capacity rule as every other info query.
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pOutBuffer, piOutSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd,
                                      INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("EventGetInfo", Arg("hEvent", Ptr(hEvent)),
                  Arg("iInfoCmd", Named{iInfoCmd, EventInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->EventGetInfo(hEvent, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::EventFlush(EVENT_HANDLE hEvent) {
  // A handle-only call: the handle is printed as an address and the result line carries just the
  // code.
  if (LineEnabled()) WriteCallLine("EventFlush", Arg("hEvent", Ptr(hEvent)));
  const GC_ERROR result = direct_->EventFlush(hEvent);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::EventKill(EVENT_HANDLE hEvent) {
  if (LineEnabled()) WriteCallLine("EventKill", Arg("hEvent", Ptr(hEvent)));
  const GC_ERROR result = direct_->EventKill(hEvent);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::TLOpen(TL_HANDLE* phTL) {
  // Before the call phTL is only a destination, so its address is logged. The opened handle is
  // read back on the result line.
  if (LineEnabled()) WriteCallLine("TLOpen", Arg("phTL", Ptr(phTL)));
  const GC_ERROR result = direct_->TLOpen(phTL);
  if (LineEnabled()) WriteResultLine(result, Arg("*phTL", Deref(phTL)));
  return result;
}

GC_ERROR GenTLSrvLogged::TLClose(TL_HANDLE hTL) {
  if (LineEnabled()) WriteCallLine("TLClose", Arg("hTL", Ptr(hTL)));
  const GC_ERROR result = direct_->TLClose(hTL);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                   void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("TLGetInfo", Arg("hTL", Ptr(hTL)),
                  Arg("iInfoCmd", Named{iInfoCmd, TLInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->TLGetInfo(hTL, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  if (LineEnabled())
    WriteCallLine("TLGetNumInterfaces", Arg("hTL", Ptr(hTL)), Arg("piNumIfaces", Ptr(piNumIfaces)));
  const GC_ERROR result = direct_->TLGetNumInterfaces(hTL, piNumIfaces);
  // The interface count is read from the consumer's variable after the call; on failure it shows
  // whatever that variable holds.
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumIfaces", Deref(piNumIfaces)));
  return result;
}

GC_ERROR GenTLSrvLogged::TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sInterfaceID,
                                          size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("TLGetInterfaceID", Arg("hTL", Ptr(hTL)), Arg("iIndex", Unsigned{iIndex}),
                  Arg("sInterfaceID", Ptr(sInterfaceID)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->TLGetInterfaceID(hTL, iIndex, sInterfaceID, piSize);
  if (LineEnabled()) {
    // The ID string and its reported size are both shown, so truncation by the capacity bound can
    // be spotted against *piSize.
    WriteResultLine(result, Arg("*sInterfaceID", DumpString{sInterfaceID, piSize, capacity}),
                    Arg("*piSize", Deref(piSize)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID,
                                            INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                            void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("TLGetInterfaceInfo", Arg("hTL", Ptr(hTL)),
                  Arg("iInfoCmd", Named{iInfoCmd, InterfaceInfoCmdToStr}),
                  Arg("piType", Ptr(piType)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result =
      direct_->TLGetInterfaceInfo(hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  if (LineEnabled()) {
    // Input strings without a size go through the simple string renderer, which takes no bound.
    WriteCallLine("TLOpenInterface", Arg("hTL", Ptr(hTL)),
                  Arg("*sIfaceID", DumpStringSimple{sIfaceID}), Arg("phIface", Ptr(phIface)));
  }
  const GC_ERROR result = direct_->TLOpenInterface(hTL, sIfaceID, phIface);
  if (LineEnabled()) WriteResultLine(result, Arg("*phIface", Deref(phIface)));
  return result;
}

GC_ERROR GenTLSrvLogged::TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged,
                                               uint64_t iTimeout) {
  if (LineEnabled()) {
    WriteCallLine("TLUpdateInterfaceList", Arg("hTL", Ptr(hTL)), Arg("pbChanged", Ptr(pbChanged)),
                  Arg("iTimeout", Unsigned{iTimeout}));
  }
  // The changed flag is written by the callee during the wait, so it is rendered only on the
  // result line.
  const GC_ERROR result = direct_->TLUpdateInterfaceList(hTL, pbChanged, iTimeout);
  if (LineEnabled()) WriteResultLine(result, Arg("pbChanged", Deref(pbChanged)));
  return result;
}

GC_ERROR GenTLSrvLogged::IFClose(IF_HANDLE hIface) {
  if (LineEnabled()) WriteCallLine("IFClose", Arg("hIface", Ptr(hIface)));
  const GC_ERROR result = direct_->IFClose(hIface);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd,
                                   INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("IFGetInfo", Arg("hIface", Ptr(hIface)),
                  Arg("iInfoCmd", Named{iInfoCmd, InterfaceInfoCmdToStr}),
                  Arg("piType", Ptr(piType)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->IFGetInfo(hIface, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  if (LineEnabled())
    WriteCallLine("IFGetNumDevices", Arg("hIface", Ptr(hIface)),
                  Arg("piNumDevices", Ptr(piNumDevices)));
  const GC_ERROR result = direct_->IFGetNumDevices(hIface, piNumDevices);
  // Same pattern as the interface count: the address goes on the call line and the value written
  // by the callee on the result line.
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumDevices", Deref(piNumDevices)));
  return result;
}

GC_ERROR GenTLSrvLogged::IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                       size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("IFGetDeviceID", Arg("hIface", Ptr(hIface)), Arg("iIndex", Unsigned{iIndex}),
                  Arg("sIDeviceID", Ptr(sIDeviceID)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->IFGetDeviceID(hIface, iIndex, sIDeviceID, piSize);
  if (LineEnabled()) {
    // Device IDs follow the string-output pattern: bounded text plus the reported size.
    WriteResultLine(result, Arg("*sIDeviceID", DumpString{sIDeviceID, piSize, capacity}),
                    Arg("*piSize", Deref(piSize)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged,
                                            uint64_t iTimeout) {
  if (LineEnabled()) {
    WriteCallLine("IFUpdateDeviceList", Arg("hIface", Ptr(hIface)),
                  Arg("pbChanged", Ptr(pbChanged)), Arg("iTimeout", Unsigned{iTimeout}));
  }
  const GC_ERROR result = direct_->IFUpdateDeviceList(hIface, pbChanged, iTimeout);
  if (LineEnabled()) WriteResultLine(result, Arg("pbChanged", Deref(pbChanged)));
  return result;
}

GC_ERROR GenTLSrvLogged::IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID,
                                         DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("IFGetDeviceInfo", Arg("hIface", Ptr(hIface)),
                  Arg("iInfoCmd", Named{iInfoCmd, DeviceInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result =
      direct_->IFGetDeviceInfo(hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID,
                                      DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
  if (LineEnabled()) {
    // The access flags go through their own name lookup, so the log shows the flag value and its
    // name together.
    WriteCallLine("IFOpenDevice", Arg("hIface", Ptr(hIface)),
                  Arg("*sDeviceID", DumpStringSimple{sDeviceID}),
                  Arg("iOpenFlags", Named{iOpenFlags, DeviceAccessFlagsToStr}),
                  Arg("phDevice", Ptr(phDevice)));
  }
  const GC_ERROR result = direct_->IFOpenDevice(hIface, sDeviceID, iOpenFlags, phDevice);
  if (LineEnabled()) WriteResultLine(result, Arg("*phDevice", Deref(phDevice)));
  return result;
}

GC_ERROR GenTLSrvLogged::DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  if (LineEnabled())
    WriteCallLine("DevGetPort", Arg("hDevice", Ptr(hDevice)),
                  Arg("phRemoteDevice", Ptr(phRemoteDevice)));
  // The remote device port handle is an output and is rendered after the forwarded call.
  const GC_ERROR result = direct_->DevGetPort(hDevice, phRemoteDevice);
  if (LineEnabled()) WriteResultLine(result, Arg("*phRemoteDevice", Deref(phRemoteDevice)));
  return result;
}

GC_ERROR GenTLSrvLogged::DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  if (LineEnabled()) {
    WriteCallLine("DevGetNumDataStreams", Arg("hDevice", Ptr(hDevice)),
                  Arg("piNumDataStreams", Ptr(piNumDataStreams)));
  }
  const GC_ERROR result = direct_->DevGetNumDataStreams(hDevice, piNumDataStreams);
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumDataStreams", Deref(piNumDataStreams)));
  return result;
}

GC_ERROR GenTLSrvLogged::DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex,
                                            char* sDataStreamID, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("DevGetDataStreamID", Arg("hDevice", Ptr(hDevice)),
                  Arg("iIndex", Unsigned{iIndex}), Arg("sDataStreamID", Ptr(sDataStreamID)),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->DevGetDataStreamID(hDevice, iIndex, sDataStreamID, piSize);
  if (LineEnabled()) {
    // Stream IDs are rendered the same way as interface and device IDs, bounded by the pre-call
    // capacity.
    WriteResultLine(result, Arg("*sDataStreamID", DumpString{sDataStreamID, piSize, capacity}),
                    Arg("*piSize", Deref(piSize)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID,
                                           DS_HANDLE* phDataStream) {
  if (LineEnabled()) {
    WriteCallLine("DevOpenDataStream", Arg("hDevice", Ptr(hDevice)),
                  Arg("*sDataStreamID", DumpStringSimple{sDataStreamID}),
                  Arg("phDataStream", Ptr(phDataStream)));
  }
  const GC_ERROR result = direct_->DevOpenDataStream(hDevice, sDataStreamID, phDataStream);
  if (LineEnabled()) WriteResultLine(result, Arg("*phDataStream", Deref(phDataStream)));
  return result;
}

GC_ERROR GenTLSrvLogged::DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd,
                                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("DevGetInfo", Arg("hDevice", Ptr(hDevice)),
                  Arg("iInfoCmd", Named{iInfoCmd, DeviceInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->DevGetInfo(hDevice, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::DevClose(DEV_HANDLE hDevice) {
  if (LineEnabled()) WriteCallLine("DevClose", Arg("hDevice", Ptr(hDevice)));
  const GC_ERROR result = direct_->DevClose(hDevice);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                          void* pPrivate, BUFFER_HANDLE* phBuffer) {
  if (LineEnabled()) {
    // The consumer's buffer address and size are inputs and are logged as given; the buffer
    // contents are not dumped here.
    WriteCallLine("DSAnnounceBuffer", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("iSize", Unsigned{iSize}),
                  Arg("pPrivate", Ptr(pPrivate)), Arg("phBuffer", Ptr(phBuffer)));
  }
  const GC_ERROR result =
      direct_->DSAnnounceBuffer(hDataStream, pBuffer, iSize, pPrivate, phBuffer);
  // The buffer handle the callee assigns appears only on the result line.
  if (LineEnabled()) WriteResultLine(result, Arg("*phBuffer", Deref(phBuffer)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize,
                                                  void* pPrivate, BUFFER_HANDLE* phBuffer) {
  if (LineEnabled()) {
    WriteCallLine("DSAllocAndAnnounceBuffer", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iSize", Unsigned{iSize}), Arg("pPrivate", Ptr(pPrivate)),
                  Arg("phBuffer", Ptr(phBuffer)));
  }
  // Same as DSAnnounceBuffer, except that no consumer buffer address is passed in.
  const GC_ERROR result = direct_->DSAllocAndAnnounceBuffer(hDataStream, iSize, pPrivate, phBuffer);
  if (LineEnabled()) WriteResultLine(result, Arg("*phBuffer", Deref(phBuffer)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  if (LineEnabled()) {
    WriteCallLine("DSFlushQueue", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iOperation", Named{iOperation, AcqQueueTypeToStr}));
  }
  const GC_ERROR result = direct_->DSFlushQueue(hDataStream, iOperation);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                            uint64_t iNumToAcquire) {
  if (LineEnabled()) {
    // The start flags and the acquisition count are logged as given; the count is printed as a
    // plain unsigned number.
    WriteCallLine("DSStartAcquisition", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iStartFlags", Named{iStartFlags, AcqStartFlagsToStr}),
                  Arg("iNumToAcquire", Unsigned{iNumToAcquire}));
  }
  const GC_ERROR result = direct_->DSStartAcquisition(hDataStream, iStartFlags, iNumToAcquire);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  if (LineEnabled()) {
    WriteCallLine("DSStopAcquisition", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iStopFlags", Named{iStopFlags, AcqStopFlagsToStr}));
  }
  const GC_ERROR result = direct_->DSStopAcquisition(hDataStream, iStopFlags);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd,
                                   INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("DSGetInfo", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iInfoCmd", Named{iInfoCmd, StreamInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->DSGetInfo(hDataStream, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex,
                                       BUFFER_HANDLE* phBuffer) {
  if (LineEnabled()) {
    WriteCallLine("DSGetBufferID", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("iIndex", Unsigned{iIndex}), Arg("phBuffer", Ptr(phBuffer)));
  }
  // The handle found at iIndex is read from the consumer's variable after the call.
  const GC_ERROR result = direct_->DSGetBufferID(hDataStream, iIndex, phBuffer);
  if (LineEnabled()) WriteResultLine(result, Arg("*phBuffer", Deref(phBuffer)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSClose(DS_HANDLE hDataStream) {
  if (LineEnabled()) WriteCallLine("DSClose", Arg("hDataStream", Ptr(hDataStream)));
  const GC_ERROR result = direct_->DSClose(hDataStream);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                        void** pBuffer, void** pPrivate) {
  if (LineEnabled()) {
    // Both pointer-to-pointer arguments are destinations, so only their addresses are known before
    // the call.
    WriteCallLine("DSRevokeBuffer", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("pPrivate", Ptr(pPrivate)));
  }
  const GC_ERROR result = direct_->DSRevokeBuffer(hDataStream, hBuffer, pBuffer, pPrivate);
  if (LineEnabled())
    WriteResultLine(result, Arg("*pBuffer", Deref(pBuffer)), Arg("*pPrivate", Deref(pPrivate)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  if (LineEnabled()) {
    WriteCallLine("DSQueueBuffer", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)));
  }
  const GC_ERROR result = direct_->DSQueueBuffer(hDataStream, hBuffer);
  if (LineEnabled()) WriteResultLine(result);
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                         BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("DSGetBufferInfo", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)),
                  Arg("iInfoCmd", Named{iInfoCmd, BufferInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result =
      direct_->DSGetBufferInfo(hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize);
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  if (LineEnabled())
    WriteCallLine("GCGetNumPortURLs", Arg("hPort", Ptr(hPort)), Arg("piNumURLs", Ptr(piNumURLs)));
  const GC_ERROR result = direct_->GCGetNumPortURLs(hPort, piNumURLs);
  // The URL count follows the same output-after-call pattern as the other count queries.
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumURLs", Deref(piNumURLs)));
  return result;
}

GC_ERROR GenTLSrvLogged::GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex,
                                          URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                          void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("GCGetPortURLInfo", Arg("hPort", Ptr(hPort)),
                  Arg("iURLIndex", Unsigned{iURLIndex}),
                  Arg("iInfoCmd", Named{iInfoCmd, URLInfoCmdToStr}), Arg("piType", Ptr(piType)),
                  Arg("pBuffer", Ptr(pBuffer)), Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result =
      direct_->GCGetPortURLInfo(hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize);
  // URL info results use the same InfoResults rendering and capacity bound as the other info
  // queries.
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}

GC_ERROR GenTLSrvLogged::GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                           size_t* piNumEntries) {
  size_t capacity = 0;
  if (LineEnabled()) {
    // Capacity here counts entries, not bytes, because *piNumEntries sizes the entry array.
    capacity = Capacity(piNumEntries);
    WriteCallLine("GCReadPortStacked", Arg("hPort", Ptr(hPort)), Arg("pEntries", Ptr(pEntries)),
                  Arg("*piNumEntries", PtrVal(piNumEntries)));
  }
  const GC_ERROR result = direct_->GCReadPortStacked(hPort, pEntries, piNumEntries);
  if (LineEnabled()) {
    // Example: the consumer declares 4 entries and the callee reports 6. The array dump stops at 4
    // entries, while *piNumEntries still shows 6.
    WriteResultLine(result, Arg("*pEntries", DumpGenericArray{pEntries, piNumEntries, capacity}),
                    Arg("*piNumEntries", Deref(piNumEntries)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                            size_t* piNumEntries) {
  if (LineEnabled()) {
    WriteCallLine("GCWritePortStacked", Arg("hPort", Ptr(hPort)),
                  Arg("*pEntries", DumpGenericArray{pEntries, piNumEntries}),
                  Arg("*piNumEntries", PtrVal(piNumEntries)));
  }
  const GC_ERROR result = direct_->GCWritePortStacked(hPort, pEntries, piNumEntries);
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumEntries", Deref(piNumEntries)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                              SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
  size_t capacity = 0;
  if (LineEnabled()) {
    // Capacity counts chunk records, taken from *piNumChunks before the callee can change it.
    capacity = Capacity(piNumChunks);
    WriteCallLine("DSGetBufferChunkData", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)), Arg("pChunkData", Ptr(pChunkData)),
                  Arg("piNumChunks", Ptr(piNumChunks)));
  }
  const GC_ERROR result =
      direct_->DSGetBufferChunkData(hDataStream, hBuffer, pChunkData, piNumChunks);
  if (LineEnabled()) {
    // Chunk records are dumped as an array bounded by the pre-call count, with the reported count
    // alongside.
    WriteResultLine(result, Arg("*pChunkData", DumpGenericArray{pChunkData, piNumChunks, capacity}),
                    Arg("*piNumChunks", Deref(piNumChunks)));
  }
  return result;
}

GC_ERROR GenTLSrvLogged::IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  if (LineEnabled())
    WriteCallLine("IFGetParentTL", Arg("hIface", Ptr(hIface)), Arg("phSystem", Ptr(phSystem)));
  // Parent lookups return a handle through the pointer, so it is shown only after the call.
  const GC_ERROR result = direct_->IFGetParentTL(hIface, phSystem);
  if (LineEnabled()) WriteResultLine(result, Arg("*phSystem", Deref(phSystem)));
  return result;
}

GC_ERROR GenTLSrvLogged::DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  if (LineEnabled())
    WriteCallLine("DevGetParentIF", Arg("hDevice", Ptr(hDevice)), Arg("phIface", Ptr(phIface)));
  const GC_ERROR result = direct_->DevGetParentIF(hDevice, phIface);
  if (LineEnabled()) WriteResultLine(result, Arg("*phIface", Deref(phIface)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  if (LineEnabled()) {
    WriteCallLine("DSGetParentDev", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("phDevice", Ptr(phDevice)));
  }
  const GC_ERROR result = direct_->DSGetParentDev(hDataStream, phDevice);
  if (LineEnabled()) WriteResultLine(result, Arg("*phDevice", Deref(phDevice)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                             uint32_t* piNumParts) {
  if (LineEnabled()) {
    WriteCallLine("DSGetNumBufferParts", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)), Arg("piNumParts", Ptr(piNumParts)));
  }
  // The part count is rendered from the consumer's variable after the forwarded call.
  const GC_ERROR result = direct_->DSGetNumBufferParts(hDataStream, hBuffer, piNumParts);
  if (LineEnabled()) WriteResultLine(result, Arg("*piNumParts", Deref(piNumParts)));
  return result;
}

GC_ERROR GenTLSrvLogged::DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                             uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd,
                                             INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  size_t capacity = 0;
  if (LineEnabled()) {
    capacity = Capacity(piSize);
    WriteCallLine("DSGetBufferPartInfo", Arg("hDataStream", Ptr(hDataStream)),
                  Arg("hBuffer", Ptr(hBuffer)), Arg("iPartIndex", Unsigned{iPartIndex}),
                  Arg("iInfoCmd", Named{iInfoCmd, BufferPartInfoCmdToStr}),
                  Arg("piType", Ptr(piType)), Arg("pBuffer", Ptr(pBuffer)),
                  Arg("piSize", PtrVal(piSize)));
  }
  const GC_ERROR result = direct_->DSGetBufferPartInfo(hDataStream, hBuffer, iPartIndex, iInfoCmd,
                                                       piType, pBuffer, piSize);
  // Part info follows the shared info rule: the type, the size and the buffer are bounded by the
  // capacity read before the call.
  if (LineEnabled()) WriteResultLine(result, InfoResults(piType, pBuffer, piSize, capacity));
  return result;
}
