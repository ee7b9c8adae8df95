// GenTLHandle: the base of every object a consumer can hold a handle to. The handle value given to
// the consumer is the address of the object's GenTLHandle part.
#ifndef MORLO_GENTL_HANDLE_H
#define MORLO_GENTL_HANDLE_H

#include <atomic>
#include <string>

#include "GenTLCInterface.h"
#include "SmartPointers.h"
#include "SyncObjects.h"

class GenTLHandle {
 public:
  GenTLHandle() = default;
  virtual ~GenTLHandle();
  GenTLHandle(const GenTLHandle&) = delete;
  GenTLHandle& operator=(const GenTLHandle&) = delete;

  virtual std::string GetID() const = 0;
  // A short identifier for log lines.
  virtual std::string GetSimpleID() const { return GetID(); }

  // Second construction phase, called once by the creator right after the constructor. If it
  // throws, the object is abandoned: the creator may only destroy it.
  void PostConstruct();
  // Only the handle pool opens and closes handle objects.
  GC_ERROR Open();
  GC_ERROR Close();
  // Marks an object whose construction failed or whose discovered resource has disappeared.
  void MarkDead();
  bool IsOpen() const { return open_.load(); }
  bool IsDead() const { return dead_.load(); }
  bool IsFullyConstructed() const { return fully_constructed_.load(); }

  int32_t Lock() { return instance_lock_.Lock(); }
  int32_t Unlock() { return instance_lock_.Unlock(); }
  SimpleLock& InstanceLock() { return instance_lock_; }

 protected:
  virtual GC_ERROR DoOpen() { return GC_ERR_SUCCESS; }
  virtual GC_ERROR DoClose() { return GC_ERR_SUCCESS; }
  virtual void DoMarkDead() {}
  virtual void DoPostConstruct() {}

 private:
  SimpleLock instance_lock_;
  std::atomic<bool> open_{false};
  std::atomic<bool> dead_{false};
  std::atomic<bool> fully_constructed_{false};
  // PostConstruct failed: the creator gives the object up without using it.
  std::atomic<bool> abandoned_{false};
};

inline void* PointerToHandle(GenTLHandle* object) {
  return object;
}
inline void* PointerToHandle(const SharedPointer<GenTLHandle>& object) {
  return object.get();
}

#endif  // MORLO_GENTL_HANDLE_H
