/*
 * Keeps one shared event object per supported event type, keyed by type; AddSupportedEvent fills
 * the map and asserts that each type is added only once. Registering looks the type up and lets
 * the module prepare through DoRegisterEvent. Only then does it hand the event out.
 * OnEventRegisterFailure runs DoUnregisterEvent to undo that preparation when a later step of the
 * registration fails. Unregistering hands the event out before its cleanup runs. Every method
 * holds the instance lock.
 */
#include "GenTLEventSrc.h"

#include "ErrorHandling.h"
#include "MorloAssert.h"

void GenTLEventSrc::AddSupportedEvent(const SharedPointer<GenTLEvent>& event) {
  ScopeLock<SimpleLock> lock(GetInstLock());
  MORLO_ASSERT_MSG(static_cast<bool>(event), "Event type not unique");
  const bool inserted = supported_events_.emplace(event->GetEventType(), event).second;
  MORLO_ASSERT_MSG(inserted, "Event type not unique");
}

GC_ERROR GenTLEventSrc::GetEventToRegister(EVENT_TYPE type, SharedPointer<GenTLEvent>& event) {
  ScopeLock<SimpleLock> lock(GetInstLock());
  MORLO_ASSERT_MSG(!event, "!event");
  const auto found = supported_events_.find(type);
  if (found == supported_events_.end()) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "RegisterEvent: requested event type not implemented for given module.");
  }
  // The event is assigned only after DoRegisterEvent succeeds, so on any failure the caller's
  // pointer stays empty.
  const GC_ERROR status = DoRegisterEvent(type);
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  event = found->second;
  return RetOK();
}

GC_ERROR GenTLEventSrc::GetEventToUnregister(EVENT_TYPE type, SharedPointer<GenTLEvent>& event) {
  ScopeLock<SimpleLock> lock(GetInstLock());
  const auto found = supported_events_.find(type);
  if (found == supported_events_.end()) {
    return RetErrMsg(GC_ERR_NOT_IMPLEMENTED,
                     "UnregisterEvent: requested event type not implemented for given module.");
  }
  // Assigned before the cleanup runs, so the caller has the event even when DoUnregisterEvent
  // reports failure.
  event = found->second;
  if (!DoUnregisterEvent(type))
    return RetErrMsg(GC_ERR_ERROR, "UnregisterEvent: the event type specific cleanup failed.");
  return RetOK();
}

void GenTLEventSrc::OnEventRegisterFailure(EVENT_TYPE type) {
  ScopeLock<SimpleLock> lock(GetInstLock());
  DoUnregisterEvent(type);
}

SharedPointer<GenTLEvent> GenTLEventSrc::GetSupportedEvent(EVENT_TYPE type) {
  ScopeLock<SimpleLock> lock(GetInstLock());
  const auto found = supported_events_.find(type);
  return found == supported_events_.end() ? SharedPointer<GenTLEvent>() : found->second;
}
