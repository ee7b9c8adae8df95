// Locks, conditions, counters and threads of the producer, over a small C-linkage portability
// layer on POSIX threads (the CORETL functions, exported like every GenTL symbol).
//
// Constructors never throw: when a platform object cannot be created the wrapper keeps a null
// handle and every later operation is a no-op that reports success (locks) or failure (waits,
// thread start).
#ifndef MORLO_SYNC_OBJECTS_H
#define MORLO_SYNC_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <type_traits>

#include "MorloAssert.h"

#define CORETL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Status codes of the portability layer; they never reach a consumer.
enum CoretlStatus : int32_t {
  CORETL_OK = 0,
  CORETL_ERR_THREAD_CREATE = 2970,
  CORETL_ERR_THREAD_JOIN = 2972,
  CORETL_ERR_MUTEX_INIT = 2973,
  CORETL_ERR_MUTEX_DESTROY = 2974,
  CORETL_ERR_MUTEX_LOCK = 2975,
  CORETL_ERR_MUTEX_UNLOCK = 2976,
  CORETL_ERR_COND_SIGNAL = 2977,
  CORETL_ERR_COND_WAIT = 2978,
  CORETL_ERR_INIT = 2979,
  CORETL_ERR_COND_DESTROY = 2980,
  CORETL_ERR_NO_MEMORY = 6001,
  CORETL_ERR_TIMEOUT = 9400,
  CORETL_ERR_PRIORITY = 10001
};

// Kind tags stored in the header word just before the address a mutex or condition handle holds.
enum CoretlBlockKind : int32_t {
  CORETL_KIND_SLEEP_MUTEX = 2,
  CORETL_KIND_RECURSIVE_MUTEX = 3,
  CORETL_KIND_CONDITION = 20
};

CORETL_EXPORT int32_t CORETLAlloc(const void* context, size_t size, void** out);
CORETL_EXPORT int32_t CORETLFree(const void* context, void* memory);
CORETL_EXPORT int32_t CORETLpThreadSleepMutexInit(void** handle);
CORETL_EXPORT int32_t CORETLpThreadSleepMutexLock(void** handle);
CORETL_EXPORT int32_t CORETLpThreadSleepMutexUnlock(void** handle);
CORETL_EXPORT int32_t CORETLpThreadSleepMutexDestroy(void** handle);
CORETL_EXPORT int32_t CORETLpThreadRecursiveMutexInit(void** handle);
CORETL_EXPORT int32_t CORETLpThreadRecursiveMutexLock(void** handle);
CORETL_EXPORT int32_t CORETLpThreadRecursiveMutexUnlock(void** handle);
CORETL_EXPORT int32_t CORETLpThreadRecursiveMutexDestroy(void** handle);
CORETL_EXPORT int32_t CORETLpThreadCondInit(void** cond);
CORETL_EXPORT int32_t CORETLpThreadCondWait(void** cond, void** mutex);
CORETL_EXPORT int32_t CORETLpThreadCondTimedwait(void** cond, void** mutex, double timeout_s);
CORETL_EXPORT int32_t CORETLpThreadCondSignal(void** cond);
CORETL_EXPORT int32_t CORETLpThreadCondBroadcast(void** cond);
CORETL_EXPORT int32_t CORETLpThreadCondDestroy(void** cond);
CORETL_EXPORT int32_t CORETLpThreadHandleAlloc(void** out_handle);
CORETL_EXPORT int32_t CORETLpThreadHandleFree(void* handle);
CORETL_EXPORT int32_t CORETLpThreadCreate(void* handle, void* argument,
                                          void* (*start_routine)(void*));
CORETL_EXPORT int32_t CORETLpThreadSetPriority(void* handle, int32_t policy, int32_t priority);
CORETL_EXPORT int32_t CORETLpThreadGetPriority(void* handle, int32_t* policy, int32_t* priority);
CORETL_EXPORT int32_t CORETLpThreadClear(void* handle);
CORETL_EXPORT int32_t CORETLpThreadJoin(void* handle);
CORETL_EXPORT void IOPrintSystemError(void);

// Splits a relative time-out into an absolute wall-clock deadline the way the timed wait does;
// exposed so that the carry into the seconds field can be checked.
CORETL_EXPORT void CORETLComputeDeadline(int64_t now_s, int64_t now_us, double timeout_s,
                                         int64_t* deadline_s, int64_t* deadline_ns);
}

// A signed 64-bit counter with sequentially consistent increments and decrements; both return the
// new value.
class AtomicCounter {
 public:
  explicit AtomicCounter(int64_t initial = 0) noexcept : value_(initial) {}
  AtomicCounter(const AtomicCounter&) = delete;
  AtomicCounter& operator=(const AtomicCounter&) = delete;
  int64_t operator++() noexcept { return Add(1); }
  int64_t operator--() noexcept { return Add(-1); }
  int64_t Value() const noexcept { return value_.load(); }

 private:
  int64_t Add(int64_t delta) noexcept {
    return value_.fetch_add(delta, std::memory_order_seq_cst) + delta;
  }

  std::atomic<int64_t> value_;
};

long AtomicIncrement(long* value) noexcept;
long AtomicDecrement(long* value) noexcept;

// Re-entrant lock: the holding thread may lock again and must unlock as often.
class SimpleLock {
 public:
  SimpleLock() noexcept;
  ~SimpleLock();
  SimpleLock(const SimpleLock&) = delete;
  SimpleLock& operator=(const SimpleLock&) = delete;
  int32_t Lock() noexcept;
  int32_t Unlock() noexcept;

 private:
  void* handle_ = nullptr;
};

// Holds T's lock for its own lifetime. T is any type with Lock() and Unlock(); when Lock() reports
// a status, a failed lock is not undone by an unlock on destruction.
template <class T>
class ScopeLock {
 public:
  explicit ScopeLock(T& lockable) : lockable_(lockable) {
    if constexpr (std::is_void_v<decltype(lockable_.Lock())>) {
      lockable_.Lock();
      locked_ = true;
    } else {
      locked_ = lockable_.Lock() == 0;
    }
  }
  ~ScopeLock() {
    if (locked_) lockable_.Unlock();
  }
  ScopeLock(const ScopeLock&) = delete;
  ScopeLock& operator=(const ScopeLock&) = delete;

 private:
  T& lockable_;
  bool locked_ = false;
};

enum WaitResult { WaitSignaled = 0, WaitTimedOut = 1, WaitAborted = 2, WaitFailed = 3 };

// A plain (non re-entrant) mutex with one condition and an abort protocol. Waits, aborts,
// Restore and TryConsumeAbort are called with the object locked.
class ConditionVariable {
 public:
  ConditionVariable() noexcept;
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  int32_t Lock() noexcept;
  int32_t Unlock() noexcept;
  // Wakes one waiter.
  void Signal() noexcept;
  // Wakes every waiter.
  void Broadcast() noexcept;
  // Callers loop on WaitSignaled while their own predicate is still false (wake-ups may be
  // spurious).
  WaitResult Wait() noexcept;
  // A negative time-out waits without limit.
  WaitResult TimedWait(double seconds) noexcept;
  // Makes exactly one wait (a current or the next one) return WaitAborted.
  void AbortOne() noexcept;
  // Makes every wait return WaitAborted until Restore.
  void AbortAll() noexcept;
  void Restore() noexcept;
  // True while aborted-all (the state stays) or when a pending single abort was consumed.
  bool TryConsumeAbort() noexcept;

 private:
  void* mutex_ = nullptr;
  void* cond_ = nullptr;
  int32_t pending_aborts_ = 0;
  bool abort_all_ = false;
};

// A restartable worker thread with optional scheduling policy and priority.
class SimpleThread {
 public:
  SimpleThread() noexcept;
  virtual ~SimpleThread();
  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  // Starts the thread; false when it cannot be started. The thread must not be started already.
  bool CreateThread();
  // Waits for the thread to end. The thread must be started; the body must not call this itself.
  void JoinThread();
  bool IsStarted();
  // Stores a scheduling policy and priority; applied at once when started, otherwise at the start.
  bool SetPriority(int policy, int priority);
  // The running thread's values when started, otherwise the configured ones (0 and 0 by default).
  bool GetPriority(int& policy, int& priority);
  // Requires a started thread with a configured priority.
  bool ApplyConfiguredPriority();
  void ResetThreadConfiguration();
  static bool TryIncreasePriority() { return true; }
  static bool SupportsSchedulingPolicy() { return true; }

 protected:
  virtual void DoThreadWork() = 0;

 private:
  static void* StartRoutine(void* self);
  void* thread_handle_ = nullptr;
  bool thread_started_ = false;
  SimpleLock thread_lock_;
  int32_t policy_ = 0;
  int32_t priority_ = 0;
  bool priority_configured_ = false;
};

// A SimpleThread whose body is a member function of an object it does not own.
class MemFunThread : public SimpleThread {
 public:
  template <class T>
  MemFunThread(void (T::*mem_fn)(), T* inst) : thr_executor_(MakeExecutor(mem_fn, inst)) {}
  // The owner joins the thread before destroying it.
  ~MemFunThread() override;

 protected:
  void DoThreadWork() override;

 private:
  class ThreadExecutor {
   public:
    virtual ~ThreadExecutor() = default;
    virtual void Execute() = 0;
  };
  template <class T>
  class MemFunThreadExecutor : public ThreadExecutor {
   public:
    MemFunThreadExecutor(void (T::*mem_fn)(), T* inst) : mem_fn_(mem_fn), inst_(inst) {}
    void Execute() override { (inst_->*mem_fn_)(); }

   private:
    void (T::*mem_fn_)();
    T* inst_;
  };
  template <class T>
  static ThreadExecutor* MakeExecutor(void (T::*mem_fn)(), T* inst) {
    MORLO_ASSERT_MSG(mem_fn != nullptr, "mem_fn != NULL");
    MORLO_ASSERT_MSG(inst != nullptr, "inst != NULL");
    return new MemFunThreadExecutor<T>(mem_fn, inst);
  }
  ThreadExecutor* thr_executor_;
};

#endif  // MORLO_SYNC_OBJECTS_H
