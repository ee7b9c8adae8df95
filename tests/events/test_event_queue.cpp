// The event queue on one thread: how entries enter it, how GetData takes them out, flush, kill,
// the counters and the open/close life cycle.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "event_test_support.h"

namespace event_test {
namespace {

std::vector<int> Contents(IntEvent& event) {
  std::vector<int> contents;
  for (;;) {
    int value = 0;
    size_t size = sizeof(value);
    if (event.GetData(&value, &size, 0) != GC_ERR_SUCCESS) break;
    contents.push_back(value);
  }
  return contents;
}

// One GetData call with room for one entry: its time-out, the status it must answer and, on
// success, the entry it must take.
struct Take {
  uint64_t timeout;
  GC_ERROR status;
  int value = 0;
};

// Successive GetData calls, each answering as its Take says.
void ExpectTakes(IntEvent& event, const std::vector<Take>& takes) {
  for (size_t i = 0; i < takes.size(); ++i) {
    SCOPED_TRACE("GetData call " + std::to_string(i + 1));
    int value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(event.GetData(&value, &size, takes[i].timeout), takes[i].status);
    if (takes[i].status == GC_ERR_SUCCESS) {
      EXPECT_EQ(value, takes[i].value);
    }
  }
}

struct ModificationCase {
  const char* name;
  EvtQModification modification;
  std::vector<int> before;
  bool added;
  std::vector<int> returned;
  std::vector<int> after;
};

TEST(EventQueue, Modifications) {
  const int kNew = 9;
  const ModificationCase cases[] = {
      {"append to empty", EVTQ_APPEND, {}, true, {}, {kNew}},
      {"append", EVTQ_APPEND, {1, 2, 3}, true, {}, {1, 2, 3, kNew}},
      {"overwrite oldest, empty", EVTQ_OVERWRITE_OLDEST, {}, false, {}, {}},
      {"overwrite oldest, one", EVTQ_OVERWRITE_OLDEST, {1}, true, {}, {kNew}},
      {"overwrite oldest, three", EVTQ_OVERWRITE_OLDEST, {1, 2, 3}, true, {}, {2, 3, kNew}},
      {"newest-only overwrite, empty", EVTQ_NEWEST_ONLY_OVERWRITE, {}, false, {}, {}},
      {"newest-only overwrite, one", EVTQ_NEWEST_ONLY_OVERWRITE, {1}, true, {}, {kNew}},
      {"newest-only overwrite, three", EVTQ_NEWEST_ONLY_OVERWRITE, {1, 2, 3}, true, {2, 3}, {kNew}},
      {"newest-only replace, empty", EVTQ_NEWEST_ONLY_REPLACE, {}, true, {}, {kNew}},
      {"newest-only replace, three", EVTQ_NEWEST_ONLY_REPLACE, {1, 2, 3}, true, {1, 2, 3}, {kNew}},
  };
  for (const ModificationCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenEvent<IntEvent> event;
    for (int value : c.before) ASSERT_TRUE(event->AddEventData(value));
    const uint64_t fired_before = event->GetNumFired();

    std::vector<int> returned;
    EXPECT_EQ(event->AddEventData(kNew, c.modification, returned), c.added);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(event->GetQueueSize(), c.after.size());
    // Only an entry that went in counts as fired.
    EXPECT_EQ(event->GetNumFired(), fired_before + (c.added ? 1 : 0));
    EXPECT_EQ(Contents(*event), c.after);
    // Entries handed back to the caller are not flushed by the queue.
    EXPECT_TRUE(event->flushed.empty());
  }
}

TEST(EventQueue, GetDataTakesOldestFirstAndCounts) {
  OpenEvent<IntEvent> event;
  event->AddEventData(1);
  event->AddEventData(2);
  event->AddEventData(3);
  EXPECT_EQ(event->GetNumFired(), 3u);

  // A buffer that is too small fails; the same entry comes with a larger one.
  int value = 0;
  size_t size = sizeof(value) - 1;
  ClearLastError();
  EXPECT_EQ(event->GetData(&value, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(), Err(GC_ERR_BUFFER_TOO_SMALL, "test: too small"));
  EXPECT_EQ(event->GetQueueSize(), 3u);
  EXPECT_EQ(event->GetNumDelivered(), 0u);
  size = 16;
  ASSERT_EQ(event->GetData(&value, &size, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(size, sizeof(int));
  EXPECT_EQ(event->GetNumDelivered(), 1u);

  // A null buffer (with or without a size) discards the oldest entry undelivered.
  EXPECT_EQ(event->GetData(nullptr, nullptr, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(event->flushed, std::vector<int>{2});
  EXPECT_EQ(event->GetNumDelivered(), 1u);

  // A buffer without a size pointer is refused before anything is taken.
  EXPECT_EQ(event->GetData(&value, nullptr, 0), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_INVALID_PARAMETER, "GetEventData: invalid buffer size pointer."));
  EXPECT_EQ(event->GetQueueSize(), 1u);

  size = sizeof(value);
  ASSERT_EQ(event->GetData(&value, &size, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 3);

  // Time-out 0 on an empty queue fails at once.
  EXPECT_EQ(event->GetData(&value, &size, 0), GC_ERR_TIMEOUT);
  EXPECT_EQ(LastError(), Err(GC_ERR_TIMEOUT, "GetEventData: wait operation timed out"));
  EXPECT_EQ(event->GetNumFired(), 3u);
  EXPECT_EQ(event->GetNumDelivered(), 2u);
}

TEST(EventQueue, KillAbortsTheNextGetDataOnly) {
  OpenEvent<IntEvent> event;
  event->AddEventData(7);
  EXPECT_EQ(event->Kill(), GC_ERR_SUCCESS);

  ClearLastError();
  ExpectTakes(*event, {{0, GC_ERR_ABORT}});
  EXPECT_EQ(LastError(), Err(GC_ERR_ABORT, "GetEventData: event was in aborted state"));
  EXPECT_EQ(event->GetQueueSize(), 1u);
  ExpectTakes(*event, {{0, GC_ERR_SUCCESS, 7}});

  // Two kills abort two calls.
  event->Kill();
  event->Kill();
  ExpectTakes(
      *event,
      {{GENTL_INFINITE, GC_ERR_ABORT}, {GENTL_INFINITE, GC_ERR_ABORT}, {0, GC_ERR_TIMEOUT}});
}

TEST(EventQueue, FlushDiscardsEverythingInOrder) {
  OpenEvent<IntEvent> event;
  EXPECT_EQ(event->Flush(), GC_ERR_SUCCESS);
  for (int value : {4, 5, 6}) event->AddEventData(value);
  EXPECT_EQ(event->Flush(), GC_ERR_SUCCESS);
  EXPECT_EQ(event->flushed, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(event->GetQueueSize(), 0u);
  EXPECT_EQ(event->GetNumFired(), 3u);
}

TEST(EventQueue, CloseAndReopen) {
  OpenEvent<IntEvent> event;
  event->AddEventData(1);
  event->AddEventData(2);
  event->Kill();

  // Unregistering discards the queue and aborts every wait until the next registration.
  ASSERT_EQ(event->Close(), GC_ERR_SUCCESS);
  EXPECT_EQ(event->flushed, (std::vector<int>{1, 2}));
  EXPECT_EQ(event->GetQueueSize(), 0u);

  // Entries added while unregistered accumulate.
  event->AddEventData(3);
  event->AddEventData(4);
  ExpectTakes(*event, {{GENTL_INFINITE, GC_ERR_ABORT}, {0, GC_ERR_ABORT}});
  EXPECT_EQ(event->GetQueueSize(), 2u);

  // Registering again clears the abort state (the earlier kill included) and the fired counter,
  // but keeps the entries and the delivered counter.
  ASSERT_EQ(event->Open(), GC_ERR_SUCCESS);
  EXPECT_EQ(event->GetNumFired(), 0u);
  EXPECT_EQ(event->GetQueueSize(), 2u);
  ExpectTakes(*event, {{0, GC_ERR_SUCCESS, 3}});
  EXPECT_EQ(event->GetNumDelivered(), 1u);

  // The owning module's open resets both counters.
  event->AddEventData(5);
  event->OnOwnerModuleOpen();
  EXPECT_EQ(event->GetNumFired(), 0u);
  EXPECT_EQ(event->GetNumDelivered(), 0u);
  EXPECT_EQ(event->GetQueueSize(), 2u);
}

TEST(EventQueue, EventInfo) {
  OpenEvent<IntEvent> event;
  event->AddEventData(1);
  event->AddEventData(2);
  int value = 0;
  size_t size = sizeof(value);
  event->GetData(&value, &size, 0);

  struct InfoCase {
    EVENT_INFO_CMD cmd;
    INFO_DATATYPE type;
    uint64_t value;
  };
  const InfoCase cases[] = {
      {EVENT_EVENT_TYPE, INFO_DATATYPE_INT32, EVENT_MODULE},
      {EVENT_NUM_IN_QUEUE, INFO_DATATYPE_SIZET, 1},
      {EVENT_NUM_FIRED, INFO_DATATYPE_UINT64, 2},
      {EVENT_SIZE_MAX, INFO_DATATYPE_SIZET, sizeof(int)},
      {EVENT_INFO_DATA_SIZE_MAX, INFO_DATATYPE_SIZET, sizeof(int)},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.cmd);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    uint64_t answer = 0;
    size_t answer_size = sizeof(answer);
    ASSERT_EQ(event->GetEventInfo(c.cmd, &type, &answer, &answer_size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(answer, c.value);  // little-endian: the narrower answers fill the low bytes
  }

  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t answer_size = 8;
  ClearLastError();
  EXPECT_EQ(event->GetEventInfo(5, &type, nullptr, &answer_size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(),
            Err(GC_ERR_NOT_IMPLEMENTED, "GetEventInfo: unknown event info command requested"));
  EXPECT_EQ(event->GetID(), BuildEventID(EVENT_MODULE));
}

}  // namespace
}  // namespace event_test
