// Locks, conditions, counters and threads over POSIX threads.
//
// The recursive lock (the CORETL recursive mutex behind `SimpleLock`) guards every handle object
// and is taken on every GenTL call, often several times over by the same thread, so its common
// cases cost no more than a plain mutex. The lock itself is one atomic owner, the holder's thread
// id or zero: a free lock is taken by a single compare-and-swap from zero to the caller's id and
// given back by storing zero. A thread that finds its own id there holds the lock, since no other
// thread ever stores that id or clears it; a re-entry therefore only counts, and the count is a
// plain integer that the holder alone touches (the owner's release and the next compare-and-swap
// hand it over from one holder to the next). The block's POSIX mutex and condition are not the
// lock: they only let a thread that finds the lock held sleep instead of spin. Such a thread
// announces itself in `waiters` before it tries again, and an unlock clears the owner before it
// reads `waiters`; with both sides sequentially consistent, either the unlock sees the waiter and
// signals it under the inner mutex, or the waiter's try finds the lock free, so no wake-up is lost
// and an uncontended unlock never touches the inner mutex. Owning the lock by thread id also lets
// an unlock from a thread that does not hold it be refused instead of letting a third thread in.
//
// Plain mutexes and conditions are the POSIX objects behind their kind tag; reference counts are
// atomic read-modify-writes with full ordering.

#include "SyncObjects.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Every mutex and condition block starts with one header word holding its kind tag; the handle is
// the address of the platform object right after it.
using KindWord = int64_t;

struct SleepMutexBlock {
  KindWord kind;
  pthread_mutex_t mutex;
};

// The recursive lock's block; the top of this file explains how its fields work together.
struct RecursiveMutexBlock {
  KindWord kind;
  pthread_mutex_t mutex;         // guards the sleep of waiters
  pthread_cond_t cond;           // waiters for a held lock sleep here
  int32_t count;                 // read and written by the owner only
  std::atomic<pthread_t> owner;  // zero while free; a thread stores only its own id or zero
  std::atomic<int32_t> waiters;  // threads that found the lock held and have not taken it yet
};

static_assert(std::is_integral_v<pthread_t> && std::atomic<pthread_t>::is_always_lock_free &&
                  sizeof(std::atomic<pthread_t>) == sizeof(pthread_t),
              "the owner of a recursive mutex is an atomic thread id laid out as a plain one");

struct CondBlock {
  KindWord kind;
  pthread_cond_t cond;
};

struct ThreadBlock {
  pthread_t id;  // zero while no joinable thread is recorded
};

static_assert(offsetof(SleepMutexBlock, mutex) == sizeof(KindWord));
static_assert(offsetof(RecursiveMutexBlock, mutex) == sizeof(KindWord));
static_assert(offsetof(CondBlock, cond) == sizeof(KindWord));

// Longest time-out honoured as such; anything longer waits this long (over three thousand years),
// which keeps the deadline arithmetic clear of overflow.
constexpr double kMaxTimeoutSeconds = 1e11;

KindWord KindOf(void* handle) {
  KindWord kind;
  std::memcpy(&kind, static_cast<char*>(handle) - sizeof(KindWord), sizeof(KindWord));
  return kind;
}

// The block behind a handle variable, or null when the variable, the handle or the kind is wrong.
template <class Block>
Block* BlockOf(void** handle, KindWord kind) {
  if (handle == nullptr || *handle == nullptr || KindOf(*handle) != kind) return nullptr;
  return reinterpret_cast<Block*>(static_cast<char*>(*handle) - sizeof(KindWord));
}

int32_t AllocBlock(size_t size, void** out) {
  return CORETLAlloc(nullptr, size, out);
}

ThreadBlock* ThreadOf(void* handle) {
  return static_cast<ThreadBlock*>(handle);
}

bool HasThread(const ThreadBlock* block) {
  return block != nullptr && block->id != pthread_t{};
}

// The recursive lock's work, shared by the exported functions and SimpleLock, which calls it
// directly rather than through the exported symbols.
int32_t LockRecursive(void** handle) {
  auto* block = BlockOf<RecursiveMutexBlock>(handle, CORETL_KIND_RECURSIVE_MUTEX);
  if (block == nullptr) return CORETL_ERR_MUTEX_LOCK;
  const pthread_t self = pthread_self();
  // Only this thread stores its id and only this thread clears it again, so seeing its own id
  // means it holds the lock.
  if (block->owner.load(std::memory_order_relaxed) == self) {
    ++block->count;
    return CORETL_OK;
  }
  pthread_t expected{};
  if (block->owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
    block->count = 1;
    return CORETL_OK;
  }
  // Held by another thread: announce the wait, then try again under the inner mutex, sleeping on
  // the condition between tries. The unlock signals under the same mutex, so not before this
  // thread sleeps; the top of the file explains why no wake-up is lost.
  if (pthread_mutex_lock(&block->mutex) != 0) return CORETL_ERR_MUTEX_LOCK;
  block->waiters.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    expected = pthread_t{};
    if (block->owner.compare_exchange_strong(expected, self, std::memory_order_seq_cst)) break;
    if (pthread_cond_wait(&block->cond, &block->mutex) != 0) {
      block->waiters.fetch_sub(1, std::memory_order_relaxed);
      pthread_mutex_unlock(&block->mutex);
      return CORETL_ERR_COND_WAIT;
    }
  }
  block->waiters.fetch_sub(1, std::memory_order_relaxed);
  block->count = 1;
  if (pthread_mutex_unlock(&block->mutex) != 0) return CORETL_ERR_MUTEX_UNLOCK;
  return CORETL_OK;
}

int32_t UnlockRecursive(void** handle) {
  auto* block = BlockOf<RecursiveMutexBlock>(handle, CORETL_KIND_RECURSIVE_MUTEX);
  if (block == nullptr) return CORETL_ERR_MUTEX_LOCK;
  // A lock that is free, or held by another thread, is not the caller's to release: releasing
  // it would let a third thread in beside its owner.
  if (block->owner.load(std::memory_order_relaxed) != pthread_self()) {
    return CORETL_ERR_MUTEX_UNLOCK;
  }
  if (--block->count > 0) return CORETL_OK;
  block->owner.store(pthread_t{}, std::memory_order_seq_cst);
  if (block->waiters.load(std::memory_order_seq_cst) == 0) return CORETL_OK;
  // Wake one sleeper; it tries again and sleeps anew if another thread was quicker.
  if (pthread_mutex_lock(&block->mutex) != 0) return CORETL_ERR_MUTEX_LOCK;
  int32_t status = CORETL_OK;
  if (pthread_cond_signal(&block->cond) != 0) status = CORETL_ERR_COND_SIGNAL;
  if (pthread_mutex_unlock(&block->mutex) != 0 && status == CORETL_OK) {
    status = CORETL_ERR_MUTEX_UNLOCK;
  }
  return status;
}

}  // namespace

extern "C" {

int32_t CORETLAlloc(const void* /*context*/, size_t size, void** out) {
  if (out == nullptr) return CORETL_ERR_NO_MEMORY;
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return CORETL_ERR_NO_MEMORY;
  *out = memory;
  return CORETL_OK;
}

int32_t CORETLFree(const void* /*context*/, void* memory) {
  std::free(memory);
  return CORETL_OK;
}

// ---- plain mutex ----

int32_t CORETLpThreadSleepMutexInit(void** handle) {
  if (handle == nullptr) return CORETL_ERR_MUTEX_INIT;
  void* memory = nullptr;
  const int32_t status = AllocBlock(sizeof(SleepMutexBlock), &memory);
  if (status != CORETL_OK) return status;
  auto* block = new (memory) SleepMutexBlock{};
  block->kind = CORETL_KIND_SLEEP_MUTEX;
  if (pthread_mutex_init(&block->mutex, nullptr) != 0) {
    CORETLFree(nullptr, memory);
    return CORETL_ERR_MUTEX_INIT;
  }
  *handle = &block->mutex;
  return CORETL_OK;
}

int32_t CORETLpThreadSleepMutexLock(void** handle) {
  auto* block = BlockOf<SleepMutexBlock>(handle, CORETL_KIND_SLEEP_MUTEX);
  if (block == nullptr || pthread_mutex_lock(&block->mutex) != 0) return CORETL_ERR_MUTEX_LOCK;
  return CORETL_OK;
}

int32_t CORETLpThreadSleepMutexUnlock(void** handle) {
  auto* block = BlockOf<SleepMutexBlock>(handle, CORETL_KIND_SLEEP_MUTEX);
  if (block == nullptr || pthread_mutex_unlock(&block->mutex) != 0) return CORETL_ERR_MUTEX_UNLOCK;
  return CORETL_OK;
}

int32_t CORETLpThreadSleepMutexDestroy(void** handle) {
  if (handle != nullptr && *handle == nullptr) return CORETL_OK;
  auto* block = BlockOf<SleepMutexBlock>(handle, CORETL_KIND_SLEEP_MUTEX);
  if (block == nullptr || pthread_mutex_destroy(&block->mutex) != 0) {
    return CORETL_ERR_MUTEX_DESTROY;
  }
  CORETLFree(nullptr, block);
  *handle = nullptr;
  return CORETL_OK;
}

// ---- recursive mutex: an atomic owner with a count, waiters on a condition ----

int32_t CORETLpThreadRecursiveMutexInit(void** handle) {
  if (handle == nullptr) return CORETL_ERR_INIT;
  void* memory = nullptr;
  const int32_t status = AllocBlock(sizeof(RecursiveMutexBlock), &memory);
  if (status != CORETL_OK) return status;
  auto* block = new (memory) RecursiveMutexBlock{};
  block->kind = CORETL_KIND_RECURSIVE_MUTEX;
  block->owner.store(pthread_t{}, std::memory_order_relaxed);
  block->count = 0;
  block->waiters.store(0, std::memory_order_relaxed);
  if (pthread_mutex_init(&block->mutex, nullptr) != 0) {
    CORETLFree(nullptr, memory);
    return CORETL_ERR_INIT;
  }
  if (pthread_cond_init(&block->cond, nullptr) != 0) {
    pthread_mutex_destroy(&block->mutex);
    CORETLFree(nullptr, memory);
    return CORETL_ERR_INIT;
  }
  *handle = &block->mutex;
  return CORETL_OK;
}

int32_t CORETLpThreadRecursiveMutexLock(void** handle) {
  return LockRecursive(handle);
}

int32_t CORETLpThreadRecursiveMutexUnlock(void** handle) {
  return UnlockRecursive(handle);
}

int32_t CORETLpThreadRecursiveMutexDestroy(void** handle) {
  if (handle != nullptr && *handle == nullptr) return CORETL_OK;
  auto* block = BlockOf<RecursiveMutexBlock>(handle, CORETL_KIND_RECURSIVE_MUTEX);
  if (block == nullptr) return CORETL_ERR_MUTEX_DESTROY;
  // A held lock, or one that threads still wait for, is kept rather than pulled from under them.
  if (block->owner.load(std::memory_order_acquire) != pthread_t{} ||
      block->waiters.load(std::memory_order_acquire) != 0 ||
      pthread_mutex_destroy(&block->mutex) != 0) {
    return CORETL_ERR_MUTEX_DESTROY;
  }
  if (pthread_cond_destroy(&block->cond) != 0) return CORETL_ERR_COND_DESTROY;
  CORETLFree(nullptr, block);
  *handle = nullptr;
  return CORETL_OK;
}

// ---- condition ----

int32_t CORETLpThreadCondInit(void** cond) {
  if (cond == nullptr) return CORETL_ERR_INIT;
  void* memory = nullptr;
  const int32_t status = AllocBlock(sizeof(CondBlock), &memory);
  if (status != CORETL_OK) return status;
  auto* block = new (memory) CondBlock{};
  block->kind = CORETL_KIND_CONDITION;
  if (pthread_cond_init(&block->cond, nullptr) != 0) {
    CORETLFree(nullptr, memory);
    return CORETL_ERR_INIT;
  }
  *cond = &block->cond;
  return CORETL_OK;
}

namespace {

// Kind 4 is reserved for a second plain-mutex flavour and accepted alongside kind 2.
constexpr KindWord kKindReservedPlainMutex = 4;

// Only a plain mutex can go with a condition wait; a recursive block's inner mutex is never held
// by the caller.
pthread_mutex_t* WaitMutexOf(void** mutex) {
  if (mutex == nullptr || *mutex == nullptr) return nullptr;
  const KindWord kind = KindOf(*mutex);
  if (kind != CORETL_KIND_SLEEP_MUTEX && kind != kKindReservedPlainMutex) return nullptr;
  return static_cast<pthread_mutex_t*>(*mutex);
}

}  // namespace

int32_t CORETLpThreadCondWait(void** cond, void** mutex) {
  auto* block = BlockOf<CondBlock>(cond, CORETL_KIND_CONDITION);
  if (block == nullptr) return CORETL_ERR_COND_WAIT;
  pthread_mutex_t* plain = WaitMutexOf(mutex);
  if (plain == nullptr) return CORETL_ERR_MUTEX_UNLOCK;
  if (pthread_cond_wait(&block->cond, plain) != 0) {
    IOPrintSystemError();
    return CORETL_ERR_COND_WAIT;
  }
  return CORETL_OK;
}

void CORETLComputeDeadline(int64_t now_s, int64_t now_us, double timeout_s, int64_t* deadline_s,
                           int64_t* deadline_ns) {
  if (deadline_s == nullptr || deadline_ns == nullptr) return;
  double timeout = timeout_s;
  if (!(timeout >= 0.0)) timeout = 0.0;
  if (timeout > kMaxTimeoutSeconds) timeout = kMaxTimeoutSeconds;
  const int64_t whole = static_cast<int64_t>(timeout);
  const int64_t micros = static_cast<int64_t>((timeout - static_cast<double>(whole)) * 1000000.0);
  int64_t seconds = now_s + whole;
  int64_t nanos = (now_us + micros) * 1000;
  if (nanos > 999999999) {
    seconds += nanos / 1000000000;
    nanos %= 1000000000;
  }
  *deadline_s = seconds;
  *deadline_ns = nanos;
}

int32_t CORETLpThreadCondTimedwait(void** cond, void** mutex, double timeout_s) {
  // A negative (or meaningless) time-out waits without limit.
  if (!(timeout_s >= 0.0)) return CORETLpThreadCondWait(cond, mutex);
  auto* block = BlockOf<CondBlock>(cond, CORETL_KIND_CONDITION);
  if (block == nullptr) return CORETL_ERR_COND_WAIT;
  pthread_mutex_t* plain = WaitMutexOf(mutex);
  if (plain == nullptr) return CORETL_ERR_MUTEX_UNLOCK;

  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t deadline_s = 0;
  int64_t deadline_ns = 0;
  CORETLComputeDeadline(now.tv_sec, now.tv_nsec / 1000, timeout_s, &deadline_s, &deadline_ns);
  struct timespec deadline {};
  deadline.tv_sec = static_cast<time_t>(deadline_s);
  deadline.tv_nsec = static_cast<long>(deadline_ns);

  const int rc = pthread_cond_timedwait(&block->cond, plain, &deadline);
  if (rc == 0) return CORETL_OK;
  if (rc == ETIMEDOUT) return CORETL_ERR_TIMEOUT;
  IOPrintSystemError();
  return CORETL_ERR_COND_WAIT;
}

int32_t CORETLpThreadCondSignal(void** cond) {
  auto* block = BlockOf<CondBlock>(cond, CORETL_KIND_CONDITION);
  if (block == nullptr || pthread_cond_signal(&block->cond) != 0) return CORETL_ERR_COND_SIGNAL;
  return CORETL_OK;
}

int32_t CORETLpThreadCondBroadcast(void** cond) {
  auto* block = BlockOf<CondBlock>(cond, CORETL_KIND_CONDITION);
  if (block == nullptr || pthread_cond_broadcast(&block->cond) != 0) return CORETL_ERR_COND_SIGNAL;
  return CORETL_OK;
}

int32_t CORETLpThreadCondDestroy(void** cond) {
  if (cond != nullptr && *cond == nullptr) return CORETL_OK;
  auto* block = BlockOf<CondBlock>(cond, CORETL_KIND_CONDITION);
  if (block == nullptr || pthread_cond_destroy(&block->cond) != 0) return CORETL_ERR_COND_DESTROY;
  CORETLFree(nullptr, block);
  *cond = nullptr;
  return CORETL_OK;
}

// ---- threads ----

int32_t CORETLpThreadHandleAlloc(void** out_handle) {
  if (out_handle == nullptr) return CORETL_ERR_NO_MEMORY;
  void* memory = nullptr;
  const int32_t status = AllocBlock(sizeof(ThreadBlock), &memory);
  if (status != CORETL_OK) return status;
  auto* block = new (memory) ThreadBlock{};
  block->id = pthread_t{};
  *out_handle = block;
  return CORETL_OK;
}

int32_t CORETLpThreadHandleFree(void* handle) {
  CORETLFree(nullptr, handle);
  return CORETL_OK;
}

int32_t CORETLpThreadCreate(void* handle, void* argument, void* (*start_routine)(void*)) {
  ThreadBlock* block = ThreadOf(handle);
  // A handle still recording a joinable thread is not reused: that thread could never be joined.
  if (block == nullptr || start_routine == nullptr || HasThread(block)) {
    return CORETL_ERR_THREAD_CREATE;
  }
  pthread_t id{};
  if (pthread_create(&id, nullptr, start_routine, argument) != 0) return CORETL_ERR_THREAD_CREATE;
  block->id = id;
  return CORETL_OK;
}

int32_t CORETLpThreadSetPriority(void* handle, int32_t policy, int32_t priority) {
  ThreadBlock* block = ThreadOf(handle);
  if (!HasThread(block)) return CORETL_ERR_PRIORITY;
  struct sched_param param {};
  param.sched_priority = priority;
  if (pthread_setschedparam(block->id, policy, &param) != 0) return CORETL_ERR_PRIORITY;
  return CORETL_OK;
}

int32_t CORETLpThreadGetPriority(void* handle, int32_t* policy, int32_t* priority) {
  ThreadBlock* block = ThreadOf(handle);
  if (!HasThread(block) || policy == nullptr || priority == nullptr) return CORETL_ERR_PRIORITY;
  int current_policy = 0;
  struct sched_param param {};
  if (pthread_getschedparam(block->id, &current_policy, &param) != 0) return CORETL_ERR_PRIORITY;
  *policy = current_policy;
  *priority = param.sched_priority;
  return CORETL_OK;
}

int32_t CORETLpThreadClear(void* handle) {
  ThreadBlock* block = ThreadOf(handle);
  if (block != nullptr) block->id = pthread_t{};
  return CORETL_OK;
}

int32_t CORETLpThreadJoin(void* handle) {
  ThreadBlock* block = ThreadOf(handle);
  // Joining an id that names no thread (never started, or joined already) is refused rather than
  // handed to the platform.
  if (!HasThread(block) || pthread_join(block->id, nullptr) != 0) return CORETL_ERR_THREAD_JOIN;
  block->id = pthread_t{};
  return CORETL_OK;
}

void IOPrintSystemError(void) {}

}  // extern "C"

// ---- counters ----

long AtomicIncrement(long* value) noexcept {
  MORLO_ASSERT_MSG(value != nullptr, "value != NULL");
  return std::atomic_ref<long>(*value).fetch_add(1, std::memory_order_seq_cst) + 1;
}

long AtomicDecrement(long* value) noexcept {
  MORLO_ASSERT_MSG(value != nullptr, "value != NULL");
  return std::atomic_ref<long>(*value).fetch_sub(1, std::memory_order_seq_cst) - 1;
}

// ---- SimpleLock ----

SimpleLock::SimpleLock() noexcept {
  if (CORETLpThreadRecursiveMutexInit(&handle_) != CORETL_OK) handle_ = nullptr;
}

SimpleLock::~SimpleLock() {
  if (handle_ != nullptr) CORETLpThreadRecursiveMutexDestroy(&handle_);
}

int32_t SimpleLock::Lock() noexcept {
  return handle_ == nullptr ? CORETL_OK : LockRecursive(&handle_);
}

int32_t SimpleLock::Unlock() noexcept {
  return handle_ == nullptr ? CORETL_OK : UnlockRecursive(&handle_);
}

// ---- ConditionVariable ----

ConditionVariable::ConditionVariable() noexcept {
  if (CORETLpThreadSleepMutexInit(&mutex_) != CORETL_OK) mutex_ = nullptr;
  if (CORETLpThreadCondInit(&cond_) != CORETL_OK) cond_ = nullptr;
}

ConditionVariable::~ConditionVariable() {
  if (cond_ != nullptr) CORETLpThreadCondDestroy(&cond_);
  if (mutex_ != nullptr) CORETLpThreadSleepMutexDestroy(&mutex_);
}

int32_t ConditionVariable::Lock() noexcept {
  return mutex_ == nullptr ? CORETL_OK : CORETLpThreadSleepMutexLock(&mutex_);
}

int32_t ConditionVariable::Unlock() noexcept {
  return mutex_ == nullptr ? CORETL_OK : CORETLpThreadSleepMutexUnlock(&mutex_);
}

void ConditionVariable::Signal() noexcept {
  if (cond_ != nullptr) CORETLpThreadCondSignal(&cond_);
}

void ConditionVariable::Broadcast() noexcept {
  if (cond_ != nullptr) CORETLpThreadCondBroadcast(&cond_);
}

WaitResult ConditionVariable::Wait() noexcept {
  return TimedWait(-1.0);
}

WaitResult ConditionVariable::TimedWait(double seconds) noexcept {
  if (cond_ == nullptr) return WaitFailed;
  if (TryConsumeAbort()) return WaitAborted;
  const int32_t status = seconds < 0.0 ? CORETLpThreadCondWait(&cond_, &mutex_)
                                       : CORETLpThreadCondTimedwait(&cond_, &mutex_, seconds);
  if (TryConsumeAbort()) return WaitAborted;
  switch (status) {
    case CORETL_OK:
      return WaitSignaled;
    case CORETL_ERR_TIMEOUT:
      return WaitTimedOut;
    default:
      return WaitFailed;
  }
}

void ConditionVariable::AbortOne() noexcept {
  ++pending_aborts_;
  Signal();
}

void ConditionVariable::AbortAll() noexcept {
  abort_all_ = true;
  Broadcast();
}

void ConditionVariable::Restore() noexcept {
  abort_all_ = false;
  pending_aborts_ = 0;
}

bool ConditionVariable::TryConsumeAbort() noexcept {
  if (abort_all_) return true;
  if (pending_aborts_ > 0) {
    --pending_aborts_;
    return true;
  }
  return false;
}

// ---- SimpleThread ----

SimpleThread::SimpleThread() noexcept {
  if (CORETLpThreadHandleAlloc(&thread_handle_) != CORETL_OK) thread_handle_ = nullptr;
}

SimpleThread::~SimpleThread() {
  {
    ScopeLock<SimpleLock> lock(thread_lock_);
    MORLO_ASSERT_MSG(!thread_started_, "!thread_started");
  }
  if (thread_handle_ != nullptr) CORETLpThreadHandleFree(thread_handle_);
}

void* SimpleThread::StartRoutine(void* self) {
  static_cast<SimpleThread*>(self)->DoThreadWork();
  return nullptr;
}

bool SimpleThread::CreateThread() {
  ScopeLock<SimpleLock> lock(thread_lock_);
  MORLO_ASSERT_MSG(!thread_started_, "!thread_started");
  if (thread_handle_ == nullptr || thread_started_) return false;
  if (CORETLpThreadCreate(thread_handle_, this, &SimpleThread::StartRoutine) != CORETL_OK) {
    return false;
  }
  thread_started_ = true;
  if (priority_configured_) ApplyConfiguredPriority();
  return true;
}

void SimpleThread::JoinThread() {
  ScopeLock<SimpleLock> lock(thread_lock_);
  MORLO_ASSERT_MSG(thread_started_, "thread_started");
  if (thread_handle_ == nullptr || !thread_started_) return;
  // A failed join (the body joining its own thread) would leave the thread running behind an
  // object that its owner is then free to destroy.
  const int32_t status = CORETLpThreadJoin(thread_handle_);
  MORLO_ASSERT_MSG(status == CORETL_OK, "join succeeded");
  CORETLpThreadClear(thread_handle_);
  thread_started_ = false;
}

bool SimpleThread::IsStarted() {
  ScopeLock<SimpleLock> lock(thread_lock_);
  return thread_started_;
}

bool SimpleThread::SetPriority(int policy, int priority) {
  ScopeLock<SimpleLock> lock(thread_lock_);
  policy_ = policy;
  priority_ = priority;
  priority_configured_ = true;
  return thread_started_ ? ApplyConfiguredPriority() : true;
}

bool SimpleThread::GetPriority(int& policy, int& priority) {
  ScopeLock<SimpleLock> lock(thread_lock_);
  if (thread_started_) {
    int32_t current_policy = 0;
    int32_t current_priority = 0;
    if (CORETLpThreadGetPriority(thread_handle_, &current_policy, &current_priority) != CORETL_OK) {
      return false;
    }
    policy = current_policy;
    priority = current_priority;
  } else {
    policy = policy_;
    priority = priority_;
  }
  return true;
}

bool SimpleThread::ApplyConfiguredPriority() {
  ScopeLock<SimpleLock> lock(thread_lock_);
  MORLO_ASSERT_MSG(thread_started_ && priority_configured_,
                   "thread_started && priority_configured");
  return CORETLpThreadSetPriority(thread_handle_, policy_, priority_) == CORETL_OK;
}

void SimpleThread::ResetThreadConfiguration() {
  ScopeLock<SimpleLock> lock(thread_lock_);
  policy_ = 0;
  priority_ = 0;
  priority_configured_ = false;
}

// ---- MemFunThread ----

MemFunThread::~MemFunThread() {
  // The executor is released before the base class checks the state, so check it here: a running
  // body would otherwise use a destroyed executor.
  MORLO_ASSERT_MSG(!IsStarted(), "!thread_started");
  MORLO_ASSERT_MSG(thr_executor_ != nullptr, "thr_executor != NULL");
  delete thr_executor_;
}

void MemFunThread::DoThreadWork() {
  thr_executor_->Execute();
}
