// The call and result lines of every GenTL function called with every argument zero or null, in
// the order of the GenTL function list: what the logged service writes whatever service is
// behind it, given the code that service returns.
#ifndef MORLO_TESTS_LOGGED_NULL_CALLS_H
#define MORLO_TESTS_LOGGED_NULL_CALLS_H

namespace logged_test {

// One row per GenTL function: its name, the line logged when the call is made, and the tail of the
// result line.
struct NullCallCase {
  // The function's name, which also appears after "Called" in call_line.
  const char* function;
  // The whole expected call line, with parameters in declaration order as name=value. Pointers and
  // handles print as 0, and an enumerated value is followed by its name in brackets, for example
  // iInfoCmd=0 [TL_INFO_ID] or iOpenFlags=0 [DEVICE_ACCESS_UNKNOWN]. A size pointer is followed by
  // [{ null }] for what it points to. Input buffers and strings appear dereferenced, as *name={
  // ... }, and GCInitLib and GCCloseLib, which take no parameters, log "()".
  const char* call_line;
  // Empty for functions that have no outputs. Otherwise each output appears as ", *name=" followed
  // by { null } or { unknown buffer size } in place of a value; GCReadPort, for example, ends with
  // both kinds.
  const char* result_outputs;  // after "...returned <code> [<name>]"
};

// The tail shared by every function whose outputs are exactly piType, pBuffer and piSize, that is
// all the *GetInfo functions and EventGetDataInfo. The macro is undefined right after the table so
// that it does not leak to files that include this header.
#define INFO_NULL ", *piType={ null }, *pBuffer={ null }, *piSize={ null }"
// Declared inline so that every test file including the header refers to the same array instead of
// each getting a private copy. Each row's expected lines depend only on the arguments being zero,
// and the result line adds just the returned code and its name, which is why the same table serves
// for any service placed behind the logged one.
inline const NullCallCase kNullCalls[] = {
    {"GCGetInfo",
     "Called GCGetInfo (iInfoCmd=0 [TL_INFO_ID], piType=0, pBuffer=0, piSize=0 [{ null }])",
     INFO_NULL},
    {"GCGetLastError", "Called GCGetLastError (piErrorCode=0, sErrText=0, piSize=0 [{ null }])",
     ", *piErrorCode={ null }, *sErrText={ unknown buffer size }"},
    {"GCInitLib", "Called GCInitLib ()", ""},
    {"GCCloseLib", "Called GCCloseLib ()", ""},
    {"GCReadPort", "Called GCReadPort (hPort=0, iAddress=0x0, pBuffer=0, piSize=0 [{ null }])",
     ", *pBuffer={ unknown buffer size }, *piSize={ null }"},
    {"GCWritePort",
     "Called GCWritePort (hPort=0, iAddress=0x0, *pBuffer={ unknown buffer size }, piSize=0 [{ "
     "null }])",
     ", *piSize={ null }"},
    {"GCGetPortURL", "Called GCGetPortURL (hPort=0, sURL=0, piSize=0 [{ null }])",
     ", *sURL={ unknown buffer size }"},
    {"GCGetPortInfo",
     "Called GCGetPortInfo (hPort=0, iInfoCmd=0 [PORT_INFO_ID], piType=0, pBuffer=0, piSize=0 [{ "
     "null }])",
     INFO_NULL},
    {"GCRegisterEvent", "Called GCRegisterEvent (hEventSrc=0, iEventID=0 [EVENT_ERROR], phEvent=0)",
     ", *phEvent={ null }"},
    {"GCUnregisterEvent", "Called GCUnregisterEvent (hEventSrc=0, iEventID=0 [EVENT_ERROR])", ""},
    {"EventGetData", "Called EventGetData (hEvent=0, pBuffer=0, piSize=0 [{ null }], iTimeout=0)",
     ", *pBuffer={ unknown buffer size }, *piSize={ null }"},
    {"EventGetDataInfo",
     "Called EventGetDataInfo (hEvent=0, *pInBuffer={ null }, iInSize=0, iInfoCmd=0 "
     "[EVENT_DATA_ID], piType=0, "
     "pBuffer=0, piSize=0 [{ null }])",
     INFO_NULL},
    {"EventGetInfo",
     "Called EventGetInfo (hEvent=0, iInfoCmd=0 [EVENT_EVENT_TYPE], piType=0, pBuffer=0, piSize=0 "
     "[{ null }])",
     INFO_NULL},
    {"EventFlush", "Called EventFlush (hEvent=0)", ""},
    {"EventKill", "Called EventKill (hEvent=0)", ""},
    {"TLOpen", "Called TLOpen (phTL=0)", ", *phTL={ null }"},
    {"TLClose", "Called TLClose (hTL=0)", ""},
    {"TLGetInfo",
     "Called TLGetInfo (hTL=0, iInfoCmd=0 [TL_INFO_ID], piType=0, pBuffer=0, piSize=0 [{ null }])",
     INFO_NULL},
    {"TLGetNumInterfaces", "Called TLGetNumInterfaces (hTL=0, piNumIfaces=0)",
     ", *piNumIfaces={ null }"},
    {"TLGetInterfaceID",
     "Called TLGetInterfaceID (hTL=0, iIndex=0, sInterfaceID=0, piSize=0 [{ null }])",
     ", *sInterfaceID={ unknown buffer size }, *piSize={ null }"},
    {"TLGetInterfaceInfo",
     "Called TLGetInterfaceInfo (hTL=0, iInfoCmd=0 [INTERFACE_INFO_ID], piType=0, pBuffer=0, "
     "piSize=0 [{ null }])",
     INFO_NULL},
    {"TLOpenInterface", "Called TLOpenInterface (hTL=0, *sIfaceID={ null }, phIface=0)",
     ", *phIface={ null }"},
    {"TLUpdateInterfaceList", "Called TLUpdateInterfaceList (hTL=0, pbChanged=0, iTimeout=0)",
     ", pbChanged={ null }"},
    {"IFClose", "Called IFClose (hIface=0)", ""},
    {"IFGetInfo",
     "Called IFGetInfo (hIface=0, iInfoCmd=0 [INTERFACE_INFO_ID], piType=0, pBuffer=0, piSize=0 [{ "
     "null }])",
     INFO_NULL},
    {"IFGetNumDevices", "Called IFGetNumDevices (hIface=0, piNumDevices=0)",
     ", *piNumDevices={ null }"},
    {"IFGetDeviceID",
     "Called IFGetDeviceID (hIface=0, iIndex=0, sIDeviceID=0, piSize=0 [{ null }])",
     ", *sIDeviceID={ unknown buffer size }, *piSize={ null }"},
    {"IFUpdateDeviceList", "Called IFUpdateDeviceList (hIface=0, pbChanged=0, iTimeout=0)",
     ", pbChanged={ null }"},
    {"IFGetDeviceInfo",
     "Called IFGetDeviceInfo (hIface=0, iInfoCmd=0 [DEVICE_INFO_ID], piType=0, pBuffer=0, piSize=0 "
     "[{ null }])",
     INFO_NULL},
    {"IFOpenDevice",
     "Called IFOpenDevice (hIface=0, *sDeviceID={ null }, iOpenFlags=0 [DEVICE_ACCESS_UNKNOWN], "
     "phDevice=0)",
     ", *phDevice={ null }"},
    {"DevGetPort", "Called DevGetPort (hDevice=0, phRemoteDevice=0)", ", *phRemoteDevice={ null }"},
    {"DevGetNumDataStreams", "Called DevGetNumDataStreams (hDevice=0, piNumDataStreams=0)",
     ", *piNumDataStreams={ null }"},
    {"DevGetDataStreamID",
     "Called DevGetDataStreamID (hDevice=0, iIndex=0, sDataStreamID=0, piSize=0 [{ null }])",
     ", *sDataStreamID={ unknown buffer size }, *piSize={ null }"},
    {"DevOpenDataStream",
     "Called DevOpenDataStream (hDevice=0, *sDataStreamID={ null }, phDataStream=0)",
     ", *phDataStream={ null }"},
    {"DevGetInfo",
     "Called DevGetInfo (hDevice=0, iInfoCmd=0 [DEVICE_INFO_ID], piType=0, pBuffer=0, piSize=0 [{ "
     "null }])",
     INFO_NULL},
    {"DevClose", "Called DevClose (hDevice=0)", ""},
    {"DSAnnounceBuffer",
     "Called DSAnnounceBuffer (hDataStream=0, pBuffer=0, iSize=0, pPrivate=0, phBuffer=0)",
     ", *phBuffer={ null }"},
    {"DSAllocAndAnnounceBuffer",
     "Called DSAllocAndAnnounceBuffer (hDataStream=0, iSize=0, pPrivate=0, phBuffer=0)",
     ", *phBuffer={ null }"},
    {"DSFlushQueue",
     "Called DSFlushQueue (hDataStream=0, iOperation=0 [ACQ_QUEUE_INPUT_TO_OUTPUT])", ""},
    {"DSStartAcquisition",
     "Called DSStartAcquisition (hDataStream=0, iStartFlags=0 [ACQ_START_FLAGS_DEFAULT], "
     "iNumToAcquire=0)",
     ""},
    {"DSStopAcquisition",
     "Called DSStopAcquisition (hDataStream=0, iStopFlags=0 [ACQ_STOP_FLAGS_DEFAULT])", ""},
    {"DSGetInfo",
     "Called DSGetInfo (hDataStream=0, iInfoCmd=0 [STREAM_INFO_ID], piType=0, pBuffer=0, piSize=0 "
     "[{ null }])",
     INFO_NULL},
    {"DSGetBufferID", "Called DSGetBufferID (hDataStream=0, iIndex=0, phBuffer=0)",
     ", *phBuffer={ null }"},
    {"DSClose", "Called DSClose (hDataStream=0)", ""},
    {"DSRevokeBuffer", "Called DSRevokeBuffer (hDataStream=0, hBuffer=0, pBuffer=0, pPrivate=0)",
     ", *pBuffer={ null }, *pPrivate={ null }"},
    {"DSQueueBuffer", "Called DSQueueBuffer (hDataStream=0, hBuffer=0)", ""},
    {"DSGetBufferInfo",
     "Called DSGetBufferInfo (hDataStream=0, hBuffer=0, iInfoCmd=0 [BUFFER_INFO_BASE], piType=0, "
     "pBuffer=0, "
     "piSize=0 [{ null }])",
     INFO_NULL},
    {"GCGetNumPortURLs", "Called GCGetNumPortURLs (hPort=0, piNumURLs=0)", ", *piNumURLs={ null }"},
    {"GCGetPortURLInfo",
     "Called GCGetPortURLInfo (hPort=0, iURLIndex=0, iInfoCmd=0 [URL_INFO_URL], piType=0, "
     "pBuffer=0, "
     "piSize=0 [{ null }])",
     INFO_NULL},
    {"GCReadPortStacked",
     "Called GCReadPortStacked (hPort=0, pEntries=0, *piNumEntries=0 [{ null }])",
     ", *pEntries={ unknown buffer size }, *piNumEntries={ null }"},
    {"GCWritePortStacked",
     "Called GCWritePortStacked (hPort=0, *pEntries={ unknown buffer size }, *piNumEntries=0 [{ "
     "null }])",
     ", *piNumEntries={ null }"},
    {"DSGetBufferChunkData",
     "Called DSGetBufferChunkData (hDataStream=0, hBuffer=0, pChunkData=0, piNumChunks=0)",
     ", *pChunkData={ unknown buffer size }, *piNumChunks={ null }"},
    {"IFGetParentTL", "Called IFGetParentTL (hIface=0, phSystem=0)", ", *phSystem={ null }"},
    {"DevGetParentIF", "Called DevGetParentIF (hDevice=0, phIface=0)", ", *phIface={ null }"},
    {"DSGetParentDev", "Called DSGetParentDev (hDataStream=0, phDevice=0)", ", *phDevice={ null }"},
    {"DSGetNumBufferParts", "Called DSGetNumBufferParts (hDataStream=0, hBuffer=0, piNumParts=0)",
     ", *piNumParts={ null }"},
    {"DSGetBufferPartInfo",
     "Called DSGetBufferPartInfo (hDataStream=0, hBuffer=0, iPartIndex=0, iInfoCmd=0 "
     "[BUFFER_PART_INFO_BASE], "
     "piType=0, pBuffer=0, piSize=0 [{ null }])",
     INFO_NULL},
};
#undef INFO_NULL

}  // namespace logged_test

#endif  // MORLO_TESTS_LOGGED_NULL_CALLS_H
