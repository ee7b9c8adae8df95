// The module's event source: registration and unregistration with the module's own say.
#include <gtest/gtest.h>

#include "regmap_test_module.h"

namespace regmap_test {
namespace {

TEST(EventSource, Register) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  SharedPointer<GenTLEvent> event;

  ClearLastError();
  EXPECT_EQ(module->GetEventToRegister(EVENT_NEW_BUFFER, event), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_FALSE(event);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_NOT_IMPLEMENTED,
                        "RegisterEvent: requested event type not implemented for given module."));

  // The module's refusal passes through with the module's own text.
  module->register_result = GC_ERR_RESOURCE_IN_USE;
  EXPECT_EQ(module->GetEventToRegister(EVENT_ERROR, event), GC_ERR_RESOURCE_IN_USE);
  EXPECT_FALSE(event);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_RESOURCE_IN_USE, "test: module refused the event"));

  module->register_result = GC_ERR_SUCCESS;
  ASSERT_EQ(module->GetEventToRegister(EVENT_ERROR, event), GC_ERR_SUCCESS);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->GetEventType(), EVENT_ERROR);
  EXPECT_EQ(event.get(), module->GetSupportedEvent(EVENT_ERROR).get());
  EXPECT_FALSE(module->GetSupportedEvent(EVENT_NEW_BUFFER));

  // A registration whose handle could not be opened is undone by the module.
  module->OnEventRegisterFailure(EVENT_ERROR);
  EXPECT_EQ(module->unregister_calls, 1);
}

TEST(EventSource, Unregister) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  SharedPointer<GenTLEvent> event;

  ClearLastError();
  EXPECT_EQ(module->GetEventToUnregister(EVENT_NEW_BUFFER, event), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_FALSE(event);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_NOT_IMPLEMENTED,
                        "UnregisterEvent: requested event type not implemented for given module."));
  EXPECT_EQ(module->unregister_calls, 0);

  // A failed cleanup still hands the event out, so that its handle gets closed.
  module->unregister_result = false;
  EXPECT_EQ(module->GetEventToUnregister(EVENT_ERROR, event), GC_ERR_ERROR);
  EXPECT_TRUE(event);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_ERROR, "UnregisterEvent: the event type specific cleanup failed."));

  event.reset();
  module->unregister_result = true;
  ClearLastError();
  EXPECT_EQ(module->GetEventToUnregister(EVENT_ERROR, event), GC_ERR_SUCCESS);
  EXPECT_TRUE(event);
  EXPECT_EQ(module->unregister_calls, 2);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_SUCCESS, "No Error"));
}

TEST(EventSourceDeathTest, SecondEventOfOneTypeStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  EXPECT_DEATH(module->AddSupportedEvent(MakeConstructed<GenTLErrorEvent>()),
               "Event type not unique");
}

}  // namespace
}  // namespace regmap_test
