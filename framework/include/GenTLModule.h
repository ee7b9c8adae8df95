// GenTLModule: the base of the System, Interface, Device, DataStream and Buffer modules, a
// register-map port and an event source guarded by the one instance lock of the handle object.
#ifndef MORLO_GENTL_MODULE_H
#define MORLO_GENTL_MODULE_H

#include "GenTLEventSrc.h"
#include "GenTLRegMapPort.h"
#include "SmartPointers.h"

class GenTLModule : public GenTLRegMapPort, public GenTLEventSrc {
 public:
  SimpleLock& GetInstLock() override { return InstanceLock(); }

 protected:
  // Completes the construction of an event the module creates at post-construction and offers it
  // to the consumer; returns the event.
  template <class Event>
  SharedPointer<Event> OfferEvent(SharedPointer<Event> event) {
    event->PostConstruct();
    AddSupportedEvent(event);
    return event;
  }
};

#endif  // MORLO_GENTL_MODULE_H
