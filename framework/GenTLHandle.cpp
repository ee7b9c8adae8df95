#include "GenTLHandle.h"

#include <exception>

#include "MorloAssert.h"

// Every object must have completed PostConstruct, unless its construction failed: it is then
// given up while the exception unwinds, or after PostConstruct gave up on it.
GenTLHandle::~GenTLHandle() {
  MORLO_ASSERT_MSG(fully_constructed_.load() || abandoned_.load() || std::uncaught_exceptions() > 0,
                   "fully_constructed");
}

void GenTLHandle::PostConstruct() {
  ScopeLock<SimpleLock> lock(instance_lock_);
  MORLO_ASSERT_MSG(!fully_constructed_.load(), "!fully_constructed");
  try {
    DoPostConstruct();
  } catch (...) {
    abandoned_.store(true);
    throw;
  }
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
