/*
 * Handles event packets coming from a remote device. AddRemoteDeviceEvents checks incoming bytes,
 * splits multi-event packets into single ones and queues them. DoGetData copies one queued packet
 * into the consumer's buffer. GetDataInfo parses a packet the consumer hands back to report its ID
 * or value. Both paths that parse a packet run VerifyEventPacket on it before reading any field.
 */
#include "GenTLRemoteDeviceEvent.h"

#include <cstring>
#include <iomanip>
#include <new>
#include <sstream>

#include "ErrorHandling.h"
#include "InfoCommandHandling.h"

GC_ERROR GenTLRemoteDeviceEvent::DoGetData(const Packet& entry, void* buffer, size_t* size) {
  // A buffer that is too small is rejected before anything is written, and *size keeps the
  // caller's value. An empty packet copies nothing and sets *size to 0.
  if (*size < entry.size()) {
    return RetErrMsg(GC_ERR_BUFFER_TOO_SMALL,
                     "EventGetData: the buffer is too small to hold the data.");
  }
  if (!entry.empty()) std::memcpy(buffer, entry.data(), entry.size());
  *size = entry.size();
  return RetOK();
}

GC_ERROR GenTLRemoteDeviceEvent::GetDataInfo(const void* data, size_t data_size,
                                             EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                             void* buffer, size_t* size) const {
  if (data == nullptr || data_size == 0)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetEventDataInfo: invalid event buffer passed");
  const auto* packet = static_cast<const uint8_t*>(data);
  if (!VerifyEventPacket(packet, data_size, true))
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetEventDataInfo: corrupted event buffer passed");
  switch (cmd) {
    // The ID is upper-case hex padded to four digits; for example ID 0x1A3 becomes "01A3", and IDs
    // longer than four digits print in full.
    case EVENT_DATA_ID: {
      std::ostringstream text;
      text << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
           << ParseEventID(packet, data_size);
      return ReportStringInfo(type, buffer, size, text.str());
    }
    case EVENT_DATA_VALUE: {
      // value holds an offset and a length into the packet. The two checks keep offset plus length
      // within data_size without an overflowing addition. For example, data_size 20, offset 16 and
      // length 8 fails because 8 > 20 - 16.
      const std::pair<size_t, size_t> value = ParseEventValue(packet, data_size);
      if (value.first > data_size || value.second > data_size - value.first) {
        return RetErrMsg(GC_ERR_INVALID_PARAMETER,
                         "GetEventDataInfo: corrupted event buffer passed");
      }
      // An event without data has no value to report (the info encoding takes no empty block).
      if (value.second == 0)
        return RetErrMsg(GC_ERR_NO_DATA, "GetEventDataInfo: the event carries no value");
      return ReportBufferInfo(type, buffer, size, packet + value.first, value.second);
    }
    case EVENT_DATA_NUMID:
      return ReportUint64Info(type, buffer, size, ParseEventID(packet, data_size));
    default:
      return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                       "GetEventDataInfo: unknown event data info command requested");
  }
}

bool GenTLRemoteDeviceEvent::AddRemoteDeviceEvents(const void* packet, size_t size) {
  if (packet == nullptr || size == 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(packet);
  try {
    std::vector<Packet> parts;
    // A packet that passes the check with true is queued whole. Otherwise it must pass the check
    // with false and split into parts, or nothing is queued.
    if (VerifyEventPacket(bytes, size, true)) {
      parts.emplace_back(bytes, bytes + size);
    } else if (!VerifyEventPacket(bytes, size, false) ||
               !SplitMultiEventPacket(bytes, size, parts)) {
      return false;
    }
    // Every part is verified before any is added, so one bad part rejects the whole packet instead
    // of queueing only its first events.
    for (const Packet& part : parts) {
      if (!VerifyEventPacket(part.data(), part.size(), true)) return false;
    }
    for (const Packet& part : parts) AddEventData(part);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
