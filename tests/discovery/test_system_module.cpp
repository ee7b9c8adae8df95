// The System module through the producer's exports: its info, the interface list and its updates,
// and its register map with the test registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "MorloGenTLVersion.h"
#include "discovery_fixture.h"

namespace discovery_test {
namespace {

using SystemModule = ProducerTest;

// canonical makes the path absolute and resolves links, so it can be compared with the path the
// producer reports for itself.
std::string ProducerPath() {
  return std::filesystem::canonical(MORLO_CTI_PATH).string();
}

TEST_F(SystemModule, InfoAnswersEveryCommandWithItsType) {
  TL_HANDLE system = OpenSystem();
  const std::string path = ProducerPath();
  struct Case {
    TL_INFO_CMD cmd;
    INFO_DATATYPE type;
    std::string text;
    uint32_t number;
  };
  // String cases compare text and the byte count, the others compare the number; the number of a
  // string case and the text of a number case are not used.
  const Case cases[] = {
      {TL_INFO_ID, INFO_DATATYPE_STRING, path, 0},
      {TL_INFO_VENDOR, INFO_DATATYPE_STRING, "Morlo", 0},
      {TL_INFO_MODEL, INFO_DATATYPE_STRING,
       std::string("Morlo_GenTL_") + MorloGenTL::kProducerVersion, 0},
      {TL_INFO_VERSION, INFO_DATATYPE_STRING, MorloGenTL::kProducerVersion, 0},
      {TL_INFO_TLTYPE, INFO_DATATYPE_STRING, "Custom", 0},
      {TL_INFO_NAME, INFO_DATATYPE_STRING, std::filesystem::path(path).filename().string(), 0},
      {TL_INFO_PATHNAME, INFO_DATATYPE_STRING, path, 0},
      {TL_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, "", 0},
      {TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32, "", 1},
      {TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32, "", 1},
      {TL_INFO_GENTL_VER_MINOR, INFO_DATATYPE_UINT32, "", 5},
      {3300, INFO_DATATYPE_STRING, "gentl_core", 0},
      {3301, INFO_DATATYPE_UINT32, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    // Each command is asked both through the library-level GCGetInfo and through TLGetInfo on the
    // System handle, and both must give the same type and value.
    for (const bool through_library : {false, true}) {
      const Info info = Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
        return through_library ? fn.GCGetInfo(c.cmd, type, buffer, size)
                               : fn.TLGetInfo(system, c.cmd, type, buffer, size);
      });
      ASSERT_EQ(info.status, GC_ERR_SUCCESS);
      EXPECT_EQ(info.type, c.type);
      if (c.type == INFO_DATATYPE_STRING) {
        EXPECT_EQ(info.Text(), c.text);
        // The size counts the terminating zero, so "Custom" takes 7 bytes.
        EXPECT_EQ(info.bytes.size(), c.text.size() + 1);  // the empty display name: size 1
      } else {
        // Integer answers of both the INT32 and the UINT32 type are read as uint32 here.
        EXPECT_EQ(info.As<uint32_t>(), c.number);
      }
    }
  }
  // None of these is among the accepted commands above, and 3302 is the next value after the
  // highest one accepted; each must be refused with the same last-error text.
  for (const TL_INFO_CMD unknown : {11, 999, 1000, 3302}) {
    SCOPED_TRACE(unknown);
    const Info info = Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
      return fn.TLGetInfo(system, unknown, type, buffer, size);
    });
    EXPECT_EQ(info.status, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(), "GetTLInfo: unknown system info command requested");
  }
}

TEST_F(SystemModule, TheOneInterfaceIsPublishedByTheFirstUpdate) {
  TL_HANDLE system = OpenSystem();
  // count starts at 7 so the check shows the call wrote 0 and did not leave the value alone.
  uint32_t count = 7;
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);

  bool8_t changed = 0;
  ASSERT_EQ(fn.TLUpdateInterfaceList(system, &changed, 100), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(QueryID([&](char* buffer, size_t* size) {
              return fn.TLGetInterfaceID(system, 0, buffer, size);
            }),
            kInterfaceID);

  // The same interface object stays: no change, and its handle is the same before and after.
  IF_HANDLE before = nullptr;
  // The interface is opened before the second update, closed, then opened again; getting the same
  // handle shows that the update kept the interface object.
  ASSERT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &before), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.TLUpdateInterfaceList(system, &changed, 100), GC_ERR_SUCCESS);
  EXPECT_FALSE(changed);
  ASSERT_EQ(fn.IFClose(before), GC_ERR_SUCCESS);
  IF_HANDLE after = nullptr;
  ASSERT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &after), GC_ERR_SUCCESS);
  EXPECT_EQ(after, before);

  // Asks the System for interface info by ID, without opening the interface.
  const auto interface_info = [&](const char* id, INTERFACE_INFO_CMD cmd) {
    return Query([&](INFO_DATATYPE* type, void* buffer, size_t* size) {
      return fn.TLGetInterfaceInfo(system, id, cmd, type, buffer, size);
    });
  };
  EXPECT_EQ(interface_info(kInterfaceID.c_str(), INTERFACE_INFO_ID).Text(), kInterfaceID);
  EXPECT_EQ(interface_info(kInterfaceID.c_str(), INTERFACE_INFO_DISPLAYNAME).Text(),
            "USB interface for Morlo cameras (" + kInterfaceID + ")");
  EXPECT_EQ(interface_info(kInterfaceID.c_str(), INTERFACE_INFO_TLTYPE).Text(), "Custom");
}

TEST_F(SystemModule, BadInterfaceArgumentsAreRefused) {
  TL_HANDLE system = OpenSystem();
  // A null changed pointer is accepted; this update publishes the one interface, so index 1 below
  // is one past the list.
  ASSERT_EQ(fn.TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);  // no changed flag
  struct Case {
    const char* what;
    GC_ERROR expected;
    const char* text;
    std::function<GC_ERROR()> call;
  };
  // Shared output arguments for every case; none of the calls below should succeed.
  char buffer[64];
  size_t size = sizeof buffer;
  INFO_DATATYPE type = 0;
  IF_HANDLE itf = nullptr;
  // Each case holds a label, the expected code and the exact last-error text that call must leave
  // behind.
  const Case cases[] = {
      {"count pointer", GC_ERR_INVALID_PARAMETER,
       "GetNumInterfaces: invalid num_interfaces pointer",
       [&] { return fn.TLGetNumInterfaces(system, nullptr); }},
      {"index past the list", GC_ERR_INVALID_INDEX,
       "GetInterfaceID: invalid interface index, exceeding number of interfaces",
       [&] { return fn.TLGetInterfaceID(system, 1, buffer, &size); }},
      {"info with null ID", GC_ERR_INVALID_PARAMETER,
       "GetInterfaceInfo: invalid interface ID pointer",
       [&] {
         return fn.TLGetInterfaceInfo(system, nullptr, INTERFACE_INFO_ID, &type, buffer, &size);
       }},
      {"info of another ID", GC_ERR_INVALID_ID,
       "GetInterfaceInfo: invalid interface ID, no such interface exists",
       [&] {
         // A similar but different ID must be refused as unknown, not matched by prefix.
         return fn.TLGetInterfaceInfo(system, "Morlo_ITF_usb", INTERFACE_INFO_ID, &type, buffer,
                                      &size);
       }},
      {"unknown info command", GC_ERR_NOT_IMPLEMENTED,
       "GetInterfaceInfo: unknown interface info command requested",
       [&] {
         // 3 is not an interface info command that the producer answers.
         return fn.TLGetInterfaceInfo(system, kInterfaceID.c_str(), 3, &type, buffer, &size);
       }},
      {"open with null ID", GC_ERR_INVALID_PARAMETER, "ItfOpen: invalid interface ID pointer",
       [&] { return fn.TLOpenInterface(system, nullptr, &itf); }},
      {"open another ID", GC_ERR_INVALID_ID,
       "ItfOpen: invalid interface ID, no such interface exists",
       [&] { return fn.TLOpenInterface(system, "main", &itf); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(LastError(), c.text);
  }
  // None of the failed opens wrote a handle.
  EXPECT_EQ(itf, nullptr);
}

// Opening by ID works before any update, yet the interface is not counted and its info by ID is
// refused until an update publishes it.
TEST_F(SystemModule, InterfaceOpensByIDBeforeAnyUpdateWithoutBeingPublished) {
  TL_HANDLE system = OpenSystem();
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf), GC_ERR_SUCCESS);
  uint32_t count = 7;
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
  INFO_DATATYPE type = 0;
  char buffer[64];
  size_t size = sizeof buffer;
  EXPECT_EQ(
      fn.TLGetInterfaceInfo(system, kInterfaceID.c_str(), INTERFACE_INFO_ID, &type, buffer, &size),
      GC_ERR_INVALID_ID);
  // The first update publishes the interface that is already open.
  bool8_t changed = 0;
  // The update now reports a change, and the interface opened earlier belongs to this System.
  ASSERT_EQ(fn.TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  ASSERT_EQ(fn.TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  void* parent = nullptr;
  ASSERT_EQ(fn.IFGetParentTL(itf, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, system);
}

// Closing the System also closes its interfaces; opening it again gives the same handle value but
// an empty list, and the next update reports a change again.
TEST_F(SystemModule, CloseAndReopenStartsWithAnEmptyList) {
  TL_HANDLE system = OpenSystem();
  ASSERT_EQ(fn.TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(fn.TLOpenInterface(system, kInterfaceID.c_str(), &itf), GC_ERR_SUCCESS);
  ASSERT_EQ(fn.TLClose(system), GC_ERR_SUCCESS);
  uint32_t count = 0;
  EXPECT_EQ(fn.IFGetNumDevices(itf, &count), GC_ERR_INVALID_HANDLE);  // closed with the System

  TL_HANDLE again = nullptr;
  ASSERT_EQ(fn.TLOpen(&again), GC_ERR_SUCCESS);
  EXPECT_EQ(again, system);
  count = 7;
  ASSERT_EQ(fn.TLGetNumInterfaces(again, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 0u);
  bool8_t changed = 0;
  ASSERT_EQ(fn.TLUpdateInterfaceList(again, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
}

// Base address of the test registers in the System port's register map.
constexpr uint64_t kTestRegisters = 0xE0000000;

TEST_F(SystemModule, TestRegistersRaiseEventsAndReadBackWhatWasWritten) {
  TL_HANDLE system = OpenSystem();
  EVENT_HANDLE event = nullptr;
  // The error event is registered before the write to the base register that raises the test
  // event, so that event is there to be read.
  ASSERT_EQ(fn.GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(WritePort<uint32_t>(system, kTestRegisters, 1), GC_ERR_SUCCESS);
  char text[64] = {};
  // 20 bytes is one short of the 21 the text takes with its zero; the event is not consumed by the
  // refusal, since the next read succeeds, and after that read the queue is empty, so a zero
  // timeout is reached.
  size_t size = 20;
  EXPECT_EQ(fn.EventGetData(event, text, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
  size = sizeof text;
  ASSERT_EQ(fn.EventGetData(event, text, &size, 0), GC_ERR_SUCCESS);
  EXPECT_STREQ(text, "This is a test event");
  EXPECT_EQ(size, 21u);
  EXPECT_EQ(fn.EventGetData(event, text, &size, 0), GC_ERR_TIMEOUT);

  uint32_t value = 0;
  // Offset 0x4 is write-only and its value is read back at the read-only offset 0xC; offset 0x8 is
  // read-write.
  ASSERT_EQ(WritePort<uint32_t>(system, kTestRegisters + 0x4, 7), GC_ERR_SUCCESS);
  ASSERT_EQ(ReadPort(system, kTestRegisters + 0xC, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(ReadPort(system, kTestRegisters + 0x4, &value), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(WritePort<uint32_t>(system, kTestRegisters + 0xC, 1), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(WritePort<uint32_t>(system, kTestRegisters + 0x8, 0xA5A5), GC_ERR_SUCCESS);
  ASSERT_EQ(ReadPort(system, kTestRegisters + 0x8, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0xA5A5u);

  char written[32] = "morlo";
  size = sizeof written;
  // The text written at the write-only offset 0x20 is read back at 0x60.
  ASSERT_EQ(fn.GCWritePort(system, kTestRegisters + 0x20, written, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadString(system, kTestRegisters + 0x60, 32), "morlo");
  size = 3;  // "ab" and its zero: a partial write of a read-write text
  ASSERT_EQ(fn.GCWritePort(system, kTestRegisters + 0x40, "ab", &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadString(system, kTestRegisters + 0x40, 32), "ab");
  GC_ERROR status = GC_ERR_SUCCESS;
  // Offset 0x20 refuses reads; the returned text is not used.
  ReadString(system, kTestRegisters + 0x20, 32, &status);
  EXPECT_EQ(status, GC_ERR_ACCESS_DENIED);
}

TEST_F(SystemModule, RawSelectorAccessesNeverStopTheProcess) {
  TL_HANDLE system = OpenSystem();
  // Raw port accesses to the selector registers must return codes, and never fail in another way,
  // whatever the list holds.
  constexpr uint64_t kSelector = 0x10000008;
  constexpr uint64_t kSelectedID = 0x10000010;
  uint32_t value = 7;
  // Nothing published yet: the selector reads 0, the selected ID is empty.
  ASSERT_EQ(ReadPort(system, kSelector, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0u);
  GC_ERROR status = GC_ERR_ERROR;
  EXPECT_EQ(ReadString(system, kSelectedID, 32, &status), "");
  EXPECT_EQ(status, GC_ERR_SUCCESS);
  // This address reads 0 with the list still empty.
  ASSERT_EQ(ReadPort(system, 0x0F000000, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0u);

  // A selector past the list reads back as the last interface.
  ASSERT_EQ(WritePort<uint32_t>(system, kSelector, 5), GC_ERR_SUCCESS);
  ASSERT_EQ(WritePort<uint32_t>(system, 0x10000000, 1), GC_ERR_SUCCESS);  // InterfaceUpdateList
  ASSERT_EQ(ReadPort(system, 0x10000004, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // With one interface the last index is 0, so the selector written as 5 reads 0 and the selected
  // ID is that interface's.
  ASSERT_EQ(ReadPort(system, kSelector, &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadString(system, kSelectedID, 32), kInterfaceID);
  // Even the largest uint32 value falls back to the last interface, so the ID still reads back.
  ASSERT_EQ(WritePort<uint32_t>(system, kSelector, 0xFFFFFFFF), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadString(system, kSelectedID, 32), kInterfaceID);
}

}  // namespace
}  // namespace discovery_test
