/*
 * Implements the GenTL C entry points by forwarding each call to the library object and the module
 * objects it hands out. Most calls first resolve the consumer handle through ReserveHandleForUse
 * into a shared pointer of the expected module type, then delegate to it. Opening calls ask the
 * parent module for a child object and register it with OpenConsumerHandle under the parent's
 * handle. Closing calls go through CloseConsumerHandle with the expected type. Where registration
 * fails after a module has already prepared an event or a buffer, that module is called back so it
 * can undo the preparation.
 */
#include "GenTLSrvDirect.h"

#include "ErrorHandling.h"
#include "GenTLBranding.h"
#include "GenTLBuffer.h"
#include "GenTLDataStream.h"
#include "GenTLEvent.h"
#include "GenTLEventSrc.h"
#include "GenTLInterface.h"
#include "GenTLLocalDevice.h"
#include "GenTLPort.h"
#include "GenTLRemoteDevice.h"
#include "GenTLSystem.h"
#include "MorloAssert.h"

// Reserves the object behind `handle` as a T into `var`, or returns the reservation's code.
#define RESERVE(T, var, handle)                                                  \
  SharedPointer<T> var;                                                          \
  if (const GC_ERROR reserve_status = library_->ReserveHandleForUse<T>(handle, var); \
      reserve_status != GC_ERR_SUCCESS)                                          \
  return reserve_status

// library_ must be non-null, since every method below dereferences it without a check.
GenTLSrvDirect::GenTLSrvDirect(const SharedPointer<GenTLLibrary>& library) : library_(library) {
  MORLO_ASSERT_MSG(static_cast<bool>(library_), "library");
}

// Destruction uninitializes a still-initialized library, covering consumers that never called
// GCCloseLib.
GenTLSrvDirect::~GenTLSrvDirect() {
  if (library_->IsInitialized()) library_->Uninitialize();
}

// No initialization check is made here, unlike GCGetLastError; any such rule is up to GetLibInfo.
GC_ERROR GenTLSrvDirect::GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return library_->GetLibInfo(iInfoCmd, piType, pBuffer, piSize);
}

// Branding can relax the rules: an uninitialized library and a null piErrorCode are then accepted,
// and piSize may be null when no text is wanted. Every failure goes through RetErrNoTLS.
GC_ERROR GenTLSrvDirect::GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  const bool relaxed = GetBranding()->RelaxedErrorHandling();
  if (!relaxed && !library_->IsInitialized()) return RetErrNoTLS(GC_ERR_NOT_INITIALIZED, "Library not properly initialized");
  ErrorInfo info;
  if (!GetTLErrorInfo(info)) return RetErrNoTLS(GC_ERR_ERROR, "Internal error when querying last error info");
  // required counts the terminating NUL; for example "Timeout" (7 chars) needs 8 bytes. It is
  // written to *piSize whether or not text was copied, so a call with null sErrText works as a
  // size query.
  const size_t required = info.text.size() + 1;
  if (piErrorCode == nullptr && !relaxed) {
    return RetErrNoTLS(GC_ERR_INVALID_PARAMETER,
                       "The parameter specifying the error code value destintation was invalid.");
  }
  if (piSize == nullptr && (sErrText != nullptr || !relaxed)) {
    return RetErrNoTLS(GC_ERR_INVALID_PARAMETER, "The parameter specifying the error text size was invalid.");
  }
  // All checks run before any output is written, so a too small buffer also leaves *piErrorCode
  // untouched.
  if (piSize != nullptr && sErrText != nullptr && *piSize < required) {
    return RetErrNoTLS(GC_ERR_BUFFER_TOO_SMALL, "The passed buffer was too small to hold the requested information.");
  }
  if (piErrorCode != nullptr) *piErrorCode = info.code;
  if (sErrText != nullptr) {
    // string::copy writes no terminator, so the NUL is placed separately. This fits because a
    // non-null sErrText implies a non-null piSize, and the check above then guarantees *piSize >=
    // size + 1.
    info.text.copy(sErrText, info.text.size());
    sErrText[info.text.size()] = '\0';
  }
  if (piSize != nullptr) *piSize = required;
  return RetOK();
}

// Initialization and closing return the library's status directly, without RetRethrow.
GC_ERROR GenTLSrvDirect::GCInitLib() { return library_->Initialize(); }
GC_ERROR GenTLSrvDirect::GCCloseLib() { return library_->Uninitialize(); }

GC_ERROR GenTLSrvDirect::GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  // RESERVE declares port and returns the reservation code as is when hPort does not resolve to a
  // GenTLPort; it does not pass the code through RetRethrow.
  RESERVE(GenTLPort, port, hPort);
  return port->ReadPort(iAddress, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  RESERVE(GenTLPort, port, hPort);
  return port->WritePort(iAddress, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  RESERVE(GenTLPort, port, hPort);
  return port->GetPortURL(sURL, piSize);
}

GC_ERROR GenTLSrvDirect::GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                       size_t* piSize) {
  RESERVE(GenTLPort, port, hPort);
  return port->GetPortInfo(iInfoCmd, piType, pBuffer, piSize);
}

// The source prepares the event before a handle exists. If OpenConsumerHandle then fails,
// OnEventRegisterFailure gives the source the chance to undo that preparation, so a retry with the
// same ID is not refused.
GC_ERROR GenTLSrvDirect::GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  RESERVE(GenTLEventSrc, source, hEventSrc);
  SharedPointer<GenTLEvent> event;
  const GC_ERROR status = source->GetEventToRegister(iEventID, event);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  const GC_ERROR open_status = library_->OpenConsumerHandle(event, hEventSrc, phEvent);
  if (open_status != GC_ERR_SUCCESS) source->OnEventRegisterFailure(iEventID);
  return RetRethrow(open_status);
}

// A returned event has its consumer handle closed even if GetEventToUnregister failed. A failure
// to close then takes precedence over the source's own status.
GC_ERROR GenTLSrvDirect::GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  RESERVE(GenTLEventSrc, source, hEventSrc);
  SharedPointer<GenTLEvent> event;
  const GC_ERROR status = source->GetEventToUnregister(iEventID, event);
  if (status == GC_ERR_SUCCESS || event) {
    const GC_ERROR close_status = library_->CloseConsumerHandle<GenTLEvent>(PointerToHandle(event.get()));
    if (close_status != GC_ERR_SUCCESS) return RetRethrow(close_status);
  }
  return RetRethrow(status);
}

GC_ERROR GenTLSrvDirect::EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  RESERVE(GenTLEvent, event, hEvent);
  return event->GetData(pBuffer, piSize, iTimeout);
}

GC_ERROR GenTLSrvDirect::EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                          EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                                          size_t* piOutSize) {
  RESERVE(GenTLEvent, event, hEvent);
  return event->GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
}

GC_ERROR GenTLSrvDirect::EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                      void* pBuffer, size_t* piSize) {
  RESERVE(GenTLEvent, event, hEvent);
  return event->GetEventInfo(iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::EventFlush(EVENT_HANDLE hEvent) {
  RESERVE(GenTLEvent, event, hEvent);
  return event->Flush();
}

GC_ERROR GenTLSrvDirect::EventKill(EVENT_HANDLE hEvent) {
  RESERVE(GenTLEvent, event, hEvent);
  return event->Kill();
}

// The system is registered with GENTL_INVALID_HANDLE as its parent, because it is the top of the
// handle tree and has no parent handle.
GC_ERROR GenTLSrvDirect::TLOpen(TL_HANDLE* phTL) {
  SharedPointer<GenTLSystem> system;
  const GC_ERROR status = library_->GetSystemToOpen(system);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->OpenConsumerHandle(system, GENTL_INVALID_HANDLE, phTL);
}

// Closing calls do not reserve the handle; CloseConsumerHandle checks it against the type given as
// template argument.
GC_ERROR GenTLSrvDirect::TLClose(TL_HANDLE hTL) { return library_->CloseConsumerHandle<GenTLSystem>(hTL); }

GC_ERROR GenTLSrvDirect::TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize) {
  RESERVE(GenTLSystem, system, hTL);
  return system->GetSystemInfo(iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  RESERVE(GenTLSystem, system, hTL);
  return system->GetNumInterfaces(piNumIfaces);
}

GC_ERROR GenTLSrvDirect::TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  RESERVE(GenTLSystem, system, hTL);
  return system->GetInterfaceID(iIndex, sID, piSize);
}

GC_ERROR GenTLSrvDirect::TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                                            INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  RESERVE(GenTLSystem, system, hTL);
  return system->GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize);
}

// The library lock is taken before the system lock, the same library-then-parent order
// IFOpenDevice uses. Both locks are held until return, so the lookup and the handle registration
// happen under one lock hold.
GC_ERROR GenTLSrvDirect::TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  RESERVE(GenTLSystem, system, hTL);
  ScopeLock<GenTLLibrary> library_lock(*library_);
  ScopeLock<GenTLSystem> system_lock(*system);
  SharedPointer<GenTLInterface> itf;
  const GC_ERROR status = system->GetInterfaceToOpen(sIfaceID, itf);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->OpenConsumerHandle(itf, hTL, phIface);
}

GC_ERROR GenTLSrvDirect::TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
  RESERVE(GenTLSystem, system, hTL);
  return system->UpdateInterfaceList(pbChanged, iTimeout);
}

GC_ERROR GenTLSrvDirect::IFClose(IF_HANDLE hIface) { return library_->CloseConsumerHandle<GenTLInterface>(hIface); }

GC_ERROR GenTLSrvDirect::IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                   size_t* piSize) {
  RESERVE(GenTLInterface, itf, hIface);
  return itf->GetInterfaceInfo(iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
  RESERVE(GenTLInterface, itf, hIface);
  return itf->GetNumDevices(piNumDevices);
}

GC_ERROR GenTLSrvDirect::IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
  RESERVE(GenTLInterface, itf, hIface);
  return itf->GetDeviceID(iIndex, sIDeviceID, piSize);
}

GC_ERROR GenTLSrvDirect::IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
  RESERVE(GenTLInterface, itf, hIface);
  return itf->UpdateDeviceList(pbChanged, iTimeout);
}

GC_ERROR GenTLSrvDirect::IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  RESERVE(GenTLInterface, itf, hIface);
  return itf->GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize);
}

// Locks in the same library-then-parent order as TLOpenInterface, held across GetDeviceToOpen and
// OpenConsumerHandle.
GC_ERROR GenTLSrvDirect::IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag,
                                      DEV_HANDLE* phDevice) {
  RESERVE(GenTLInterface, itf, hIface);
  ScopeLock<GenTLLibrary> library_lock(*library_);
  ScopeLock<GenTLInterface> interface_lock(*itf);
  SharedPointer<GenTLLocalDevice> device;
  const GC_ERROR status = itf->GetDeviceToOpen(sDeviceID, iOpenFlag, device);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->OpenConsumerHandle(device, hIface, phDevice);
}

// The remote device port is registered under the local device handle as its parent. Unlike the
// interface and device open calls, no locks are taken here.
GC_ERROR GenTLSrvDirect::DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
  RESERVE(GenTLLocalDevice, device, hDevice);
  SharedPointer<GenTLRemoteDevice> remote;
  const GC_ERROR status = device->GetRemoteToOpen(remote);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->OpenConsumerHandle(remote, hDevice, phRemoteDevice);
}

GC_ERROR GenTLSrvDirect::DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
  RESERVE(GenTLLocalDevice, device, hDevice);
  return device->GetNumDataStreams(piNumDataStreams);
}

GC_ERROR GenTLSrvDirect::DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
  RESERVE(GenTLLocalDevice, device, hDevice);
  return device->GetDataStreamID(iIndex, sDataStreamID, piSize);
}

GC_ERROR GenTLSrvDirect::DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
  RESERVE(GenTLLocalDevice, device, hDevice);
  SharedPointer<GenTLDataStream> stream;
  const GC_ERROR status = device->GetStreamToOpen(sDataStreamID, stream);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->OpenConsumerHandle(stream, hDevice, phDataStream);
}

GC_ERROR GenTLSrvDirect::DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
  RESERVE(GenTLLocalDevice, device, hDevice);
  return device->GetDeviceInfo(iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::DevClose(DEV_HANDLE hDevice) { return library_->CloseConsumerHandle<GenTLLocalDevice>(hDevice); }

// If registering the buffer handle fails, OnBufferAnnounceFailure hands the buffer back to the
// stream so it can drop the announcement that AnnounceBufferToOpen made.
GC_ERROR GenTLSrvDirect::DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                          BUFFER_HANDLE* phBuffer) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  SharedPointer<GenTLBuffer> buffer;
  const GC_ERROR status = stream->AnnounceBufferToOpen(pBuffer, iSize, pPrivate, buffer);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  const GC_ERROR open_status = library_->OpenConsumerHandle(buffer, hDataStream, phBuffer);
  if (open_status != GC_ERR_SUCCESS) stream->OnBufferAnnounceFailure(buffer);
  return RetRethrow(open_status);
}

// Same failure handling as DSAnnounceBuffer, for a buffer whose memory the stream allocates
// itself.
GC_ERROR GenTLSrvDirect::DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                                  BUFFER_HANDLE* phBuffer) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  SharedPointer<GenTLBuffer> buffer;
  const GC_ERROR status = stream->AllocAndAnnounceBufferToOpen(iSize, pPrivate, buffer);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  const GC_ERROR open_status = library_->OpenConsumerHandle(buffer, hDataStream, phBuffer);
  if (open_status != GC_ERR_SUCCESS) stream->OnBufferAnnounceFailure(buffer);
  return RetRethrow(open_status);
}

GC_ERROR GenTLSrvDirect::DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->FlushQueue(iOperation);
}

GC_ERROR GenTLSrvDirect::DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->StartAcquisition(iStartFlags, iNumToAcquire);
}

GC_ERROR GenTLSrvDirect::DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->StopAcquisition(iStopFlags);
}

GC_ERROR GenTLSrvDirect::DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                   void* pBuffer, size_t* piSize) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetStreamInfo(iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetBufferID(iIndex, phBuffer);
}

GC_ERROR GenTLSrvDirect::DSClose(DS_HANDLE hDataStream) {
  return library_->CloseConsumerHandle<GenTLDataStream>(hDataStream);
}

// Both handles must resolve. The stream revokes first, and the buffer handle is closed only when
// that succeeds, so a refused revoke leaves the handle valid for further use.
GC_ERROR GenTLSrvDirect::DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  RESERVE(GenTLBuffer, buffer, hBuffer);
  const GC_ERROR status = stream->RevokeBufferBeingClosed(buffer, pBuffer, pPrivate);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  return library_->CloseConsumerHandle<GenTLBuffer>(hBuffer);
}

// Only the stream handle is reserved; the buffer handle is passed on raw for the stream to
// resolve, as in the other buffer calls below.
GC_ERROR GenTLSrvDirect::DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->QueueBuffer(hBuffer);
}

GC_ERROR GenTLSrvDirect::DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetBufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
}

GC_ERROR GenTLSrvDirect::GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  RESERVE(GenTLPort, port, hPort);
  return port->GetNumPortURLs(piNumURLs);
}

GC_ERROR GenTLSrvDirect::GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  RESERVE(GenTLPort, port, hPort);
  return port->GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
}

// Unlike RESERVE, a failed reservation also sets *piNumEntries to 0, so the consumer sees that no
// entries were processed, and the code goes through RetRethrow.
GC_ERROR GenTLSrvDirect::GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                           size_t* piNumEntries) {
  SharedPointer<GenTLPort> port;
  const GC_ERROR status = library_->ReserveHandleForUse<GenTLPort>(hPort, port);
  if (status != GC_ERR_SUCCESS) {
    if (piNumEntries != nullptr) *piNumEntries = 0;
    return RetRethrow(status);
  }
  return port->ReadPortStacked(pEntries, piNumEntries);
}

// Mirrors GCReadPortStacked: on a failed reservation the entry count is zeroed before returning.
GC_ERROR GenTLSrvDirect::GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                                            size_t* piNumEntries) {
  SharedPointer<GenTLPort> port;
  const GC_ERROR status = library_->ReserveHandleForUse<GenTLPort>(hPort, port);
  if (status != GC_ERR_SUCCESS) {
    if (piNumEntries != nullptr) *piNumEntries = 0;
    return RetRethrow(status);
  }
  return port->WritePortStacked(pEntries, piNumEntries);
}

GC_ERROR GenTLSrvDirect::DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                              SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetBufferChunkData(hBuffer, pChunkData, piNumChunks);
}

// Parent lookups take the child handle as is, without reserving, and GetParentHandle reports the
// parent it was registered under when opened.
GC_ERROR GenTLSrvDirect::IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
  return library_->GetParentHandle(hIface, phSystem);
}

GC_ERROR GenTLSrvDirect::DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
  return library_->GetParentHandle(hDevice, phIface);
}

GC_ERROR GenTLSrvDirect::DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
  return library_->GetParentHandle(hDataStream, phDevice);
}

// The buffer part queries resolve only the stream handle here; checking the part index is left to
// the stream.
GC_ERROR GenTLSrvDirect::DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetNumBufferParts(hBuffer, piNumParts);
}

GC_ERROR GenTLSrvDirect::DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                             BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                             size_t* piSize) {
  RESERVE(GenTLDataStream, stream, hDataStream);
  return stream->GetBufferPartInfo(hBuffer, iPartIndex, iInfoCmd, piType, pBuffer, piSize);
}
