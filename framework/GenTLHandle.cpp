#include "GenTLHandle.h"

#include <exception>

#include "MorloAssert.h"

// An object given up while an exception unwinds (its constructor or PostConstruct ran out of
// memory) goes away quietly; any other object must have completed PostConstruct.
GenTLHandle::~GenTLHandle() {
  MORLO_ASSERT_MSG(fully_constructed_.load() || std::uncaught_exceptions() > 0,
                   "fully_constructed");
}

void GenTLHandle::PostConstruct() {
  ScopeLock<SimpleLock> lock(instance_lock_);
  MORLO_ASSERT_MSG(!fully_constructed_.load(), "!fully_constructed");
  DoPostConstruct();
  fully_constructed_.store(true);
}

GC_ERROR GenTLHandle::Open() {
  ScopeLock<SimpleLock> lock(instance_lock_);
  MORLO_ASSERT_MSG(fully_constructed_.load(), "fully_constructed");
  const GC_ERROR status = DoOpen();
  if (status != GC_ERR_SUCCESS) return status;
  open_.store(true);
  return GC_ERR_SUCCESS;
}

GC_ERROR GenTLHandle::Close() {
  ScopeLock<SimpleLock> lock(instance_lock_);
  open_.store(false);
  return DoClose();
}

void GenTLHandle::MarkDead() {
  ScopeLock<SimpleLock> lock(instance_lock_);
  dead_.store(true);
  DoMarkDead();
}
