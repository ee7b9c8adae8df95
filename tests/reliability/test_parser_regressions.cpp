// Inputs found by the fuzz targets that once stopped the producer, kept as regression cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "GenTLRemoteDeviceEvent.h"
#include "SmartPointers.h"

namespace {

// A device packet format where bytes 1-2 hold the event ID and bytes 3 and 4 the value's offset
// and length as the packet states them.
class HeaderEvent : public GenTLRemoteDeviceEvent {
 public:
  size_t GetMaxEventSize() const override { return 64; }
  size_t GetMaxValueSize() const override { return 59; }

 protected:
  bool VerifyEventPacket(const uint8_t*, size_t size, bool) const override { return size >= 5; }
  bool SplitMultiEventPacket(const uint8_t* packet, size_t size,
                             std::vector<Packet>& parts) const override {
    parts.emplace_back(packet, packet + size);
    return true;
  }
  uint16_t ParseEventID(const uint8_t* packet, size_t) const override {
    return static_cast<uint16_t>(packet[1] | (packet[2] << 8));
  }
  std::pair<size_t, size_t> ParseEventValue(const uint8_t* packet, size_t) const override {
    return {packet[3], packet[4]};
  }
};

// EventGetDataInfo(EVENT_DATA_VALUE) on an event without data once reached the info encoding with
// an empty block and stopped the process.
TEST(ParserRegressions, RemoteDeviceEventWithoutValueAnswersNoData) {
  InitErrorHandling();
  SharedPointer<HeaderEvent> event = MakeSharedPointer<HeaderEvent>();
  event->PostConstruct();
  const uint8_t packet[] = {0x4D, 0x34, 0x12, 5, 0};
  INFO_DATATYPE type = 0;
  uint8_t value[16] = {};
  size_t size = sizeof value;
  EXPECT_EQ(event->GetDataInfo(packet, sizeof packet, EVENT_DATA_VALUE, &type, value, &size),
            GC_ERR_NO_DATA);
  EXPECT_EQ(size, sizeof value);
  const uint8_t with_value[] = {0x4D, 0x34, 0x12, 5, 1, 0x77};
  EXPECT_EQ(
      event->GetDataInfo(with_value, sizeof with_value, EVENT_DATA_VALUE, &type, value, &size),
      GC_ERR_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(value[0], 0x77);
}

}  // namespace
