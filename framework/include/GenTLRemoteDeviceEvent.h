// The remote device event (EVENT_REMOTE_DEVICE): messages that the device itself sends, queued as
// raw event packets. Every Device module owns one and offers it among its events; whether it can
// be registered is the device's decision (a device without a message channel refuses).
//
// The packet format belongs to the device: a kind checks a packet, splits a packet that holds
// several events, and finds the event identifier and the value within one event.
#ifndef MORLO_GENTL_REMOTE_DEVICE_EVENT_H
#define MORLO_GENTL_REMOTE_DEVICE_EVENT_H

#include <stddef.h>
#include <stdint.h>

#include <utility>
#include <vector>

#include "GenTLCInterface.h"
#include "GenTLEvent.h"

class GenTLRemoteDeviceEvent : public GenTLEventImpl<std::vector<uint8_t>> {
 public:
  using Packet = std::vector<uint8_t>;

  EVENT_TYPE GetEventType() const override { return EVENT_REMOTE_DEVICE; }

  // EventGetDataInfo on one event packet: EVENT_DATA_ID the event identifier as hexadecimal text,
  // EVENT_DATA_VALUE the value bytes, EVENT_DATA_NUMID the identifier as a number.
  GC_ERROR GetDataInfo(const void* data, size_t data_size, EVENT_DATA_INFO_CMD cmd,
                       INFO_DATATYPE* type, void* buffer, size_t* size) const override;

  // Queues the events of one packet from the device: a packet of one event as it is, a packet of
  // several split into one entry per event. False when the packet is refused (nothing is queued)
  // or memory runs out.
  bool AddRemoteDeviceEvents(const void* packet, size_t size);

 protected:
  // Whether `packet` is a well-formed packet of one event (`single`) or of one or more events.
  virtual bool VerifyEventPacket(const uint8_t* packet, size_t size, bool single) const = 0;
  // Splits a packet of several events into one packet per event.
  virtual bool SplitMultiEventPacket(const uint8_t* packet, size_t size,
                                     std::vector<Packet>& parts) const = 0;
  virtual uint16_t ParseEventID(const uint8_t* packet, size_t size) const = 0;
  // Offset and length of the event's value within the packet.
  virtual std::pair<size_t, size_t> ParseEventValue(const uint8_t* packet, size_t size) const = 0;

  // Copies the packet; a buffer smaller than the packet fails and keeps it queued.
  GC_ERROR DoGetData(const Packet& entry, void* buffer, size_t* size) override;
};

#endif  // MORLO_GENTL_REMOTE_DEVICE_EVENT_H
