// GenTLEventSrc: the events a module offers to the consumer. Registration looks the event up here,
// lets the module agree and hands the event out to be opened; unregistration hands it out to be
// closed and lets the module clean up.
#ifndef MORLO_GENTL_EVENT_SRC_H
#define MORLO_GENTL_EVENT_SRC_H

#include <map>

#include "GenTLCInterface.h"
#include "GenTLEvent.h"
#include "SmartPointers.h"
#include "SyncObjects.h"

class GenTLEventSrc {
 public:
  GenTLEventSrc() = default;
  virtual ~GenTLEventSrc() = default;
  GenTLEventSrc(const GenTLEventSrc&) = delete;
  GenTLEventSrc& operator=(const GenTLEventSrc&) = delete;

  // Offers `event` under its own event type; called at post-construction. A null event or a second
  // event of the same type stops the process.
  void AddSupportedEvent(const SharedPointer<GenTLEvent>& event);
  // The event of `type` for the consumer's registration, once the module agreed. `event` must be
  // empty on entry and receives the event only on success.
  GC_ERROR GetEventToRegister(EVENT_TYPE type, SharedPointer<GenTLEvent>& event);
  // The event of `type` to be closed by an unregistration: `event` receives it whenever the type is
  // supported, also when the module's cleanup then fails.
  GC_ERROR GetEventToUnregister(EVENT_TYPE type, SharedPointer<GenTLEvent>& event);
  // Undoes an agreed registration that failed afterwards (the event's handle could not be opened).
  void OnEventRegisterFailure(EVENT_TYPE type);
  // The supported event of `type`, or an empty pointer.
  SharedPointer<GenTLEvent> GetSupportedEvent(EVENT_TYPE type);

  // The lock that guards the supported events (for a module: its instance lock).
  virtual SimpleLock& GetInstLock() = 0;

 protected:
  // The module's consent to a registration and its cleanup after an unregistration.
  virtual GC_ERROR DoRegisterEvent(EVENT_TYPE /*type*/) { return GC_ERR_SUCCESS; }
  virtual bool DoUnregisterEvent(EVENT_TYPE /*type*/) { return true; }

 private:
  std::map<EVENT_TYPE, SharedPointer<GenTLEvent>> supported_events_;
};

#endif  // MORLO_GENTL_EVENT_SRC_H
