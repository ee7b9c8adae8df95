/*
 * Holds the process-wide producer state: initialization with its optional cross-process lock, the
 * single system object, and the pool of open consumer handles. Initialize must succeed before the
 * other entry points accept calls. It takes the file lock when enforced, brings up the transport
 * layer and then builds the system, undoing these steps in reverse on failure. OpenConsumerHandle
 * opens an object and records it under PointerToHandle of that object, with its parent and its
 * resolved kinds. Uninitialize closes the system, expects the pool to be empty, and releases the
 * transport layer and the lock.
 */
#include "GenTLLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "GenTLBranding.h"
#include "GenTLBuffer.h"
#include "GenTLDataStream.h"
#include "GenTLEvent.h"
#include "GenTLEventSrc.h"
#include "GenTLInterface.h"
#include "GenTLLocalDevice.h"
#include "GenTLPort.h"
#include "GenTLRemoteDevice.h"
#include "Logger.h"
#include "MorloAssert.h"

// Takes a write lock on the whole file without waiting (l_len 0 reaches to the end), so a second
// process gets false. umask is cleared around open, so the file is created with mode 0666 and
// other users' processes can open it too. POSIX record locks do not conflict within one process,
// which is why locking twice is asserted against.
bool SystemWideLock::TryLock() {
  MORLO_ASSERT_MSG(fd_ < 0, "Global lock applied twice within the same process");
  const mode_t old_mask = umask(0);
  const int fd = open(Path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  umask(old_mask);
  if (fd < 0) return false;
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (fcntl(fd, F_SETLK, &request) != 0) {
    close(fd);
    return false;
  }
  // The descriptor stays open for as long as the lock is held, because closing it releases the
  // lock.
  fd_ = fd;
  return true;
}

void SystemWideLock::Unlock() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {
// Counts live GenTLLibrary objects; the constructor asserts that it is the first one.
std::atomic<int> library_instances{0};

// Sets each pointer in the HandleKinds tuple to a dynamic_cast of object to that pointer's type;
// kinds the object is not stay null.
GenTLLibrary::HandleKinds KindsOf(GenTLHandle* object) {
  GenTLLibrary::HandleKinds kinds;
  std::apply(
      [object](auto*&... kind) {
        ((kind = dynamic_cast<std::remove_reference_t<decltype(kind)>>(object)), ...);
      },
      kinds);
  return kinds;
}
}  // namespace

GenTLLibrary::GenTLLibrary() : single_instance_lock_(GetBranding()->SingleInstLockName()) {
  MORLO_ASSERT_MSG(++library_instances == 1, "GenTL library object instantiated more than once");
}

GenTLLibrary::~GenTLLibrary() {
  MORLO_ASSERT_MSG(!initialized_, "!initialized");
  --library_instances;
}

bool GenTLLibrary::IsInitialized() {
  ScopeLock<GenTLLibrary> guard(*this);
  return initialized_;
}

size_t GenTLLibrary::PoolSize() {
  ScopeLock<GenTLLibrary> guard(*this);
  return pool_.size();
}

void GenTLLibrary::LogHostOverview() {
  const GenTLBranding* branding = GetBranding();
  TLLOG("Library", TLLOG_INFO,
        "Initializing the GenTL Producer: " << branding->TLVendorName() << ' '
                                            << branding->TLModelName() << ' '
                                            << branding->TLVersionString());
  LogHostTLOverview();
}

GC_ERROR GenTLLibrary::Initialize() {
  ScopeLock<GenTLLibrary> guard(*this);
  if (initialized_) {
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE,
                     "InitLib: attempt to initialize library, that is already initialized.");
  }
  // Read once and kept, so release_instance_lock unlocks exactly when this call took the lock.
  const bool enforce_single_instance = SingleProducerInstanceEnforced();
  if (enforce_single_instance && !single_instance_lock_.TryLock()) {
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE,
                     "InitLib: the library is already in use in another process.");
  }
  auto release_instance_lock = [&] {
    if (enforce_single_instance) single_instance_lock_.Unlock();
  };
  LogHostOverview();
  ResetAllTLErrorInfo();
  if (!TLSpecificInit()) {
    release_instance_lock();
    return RetErrMsg(GC_ERR_ERROR,
                     "InitLib: Initialization of TL-specific library infrastructure failed.");
  }
  MORLO_ASSERT_MSG(pool_.empty(), "Handle pool contains rubbish upon initialization");
  MORLO_ASSERT_MSG(!system_, "!system");
  // A bad_alloc from building the system or from its PostConstruct leaves system_ null and becomes
  // OUT_OF_MEMORY below; other exceptions propagate.
  try {
    system_ = CreateSystem();
    if (system_) system_->PostConstruct();
  } catch (const std::bad_alloc&) {
    system_.reset();
  }
  // Rolls back in reverse order: first the transport layer, then the file lock.
  if (!system_) {
    TLSpecificUninit();
    release_instance_lock();
    return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "InitLib: Creation of the system object failed.");
  }
  // Set last, so the other entry points reject calls until every step above has succeeded.
  initialized_ = true;
  return RetOK();
}

GC_ERROR GenTLLibrary::Uninitialize() {
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_)
    return RetErrMsg(GC_ERR_NOT_INITIALIZED,
                     "CloseLib: attempt to close library, that is not initialized.");
  // The system is closed through the pool, like a consumer's close; after that no handle may
  // remain in the pool.
  if (system_->IsOpen()) CloseConsumerHandle<GenTLSystem>(PointerToHandle(system_.get()));
  system_.reset();
  MORLO_ASSERT_MSG(pool_.empty(), "pool.empty ()");
  pool_.clear();
  // The lock is released and the flag cleared even if the transport-layer teardown fails; that
  // failure is only reported.
  const bool ok = TLSpecificUninit();
  if (SingleProducerInstanceEnforced()) single_instance_lock_.Unlock();
  initialized_ = false;
  if (!ok)
    return RetErrMsg(GC_ERR_ERROR,
                     "CloseLib: Uninitialization of TL-specific library infrastructure failed.");
  return RetOK();
}

GC_ERROR GenTLLibrary::GetLibInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                  size_t* size) {
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_)
    return RetErrMsg(GC_ERR_NOT_INITIALIZED, "GetLibInfo: the library is not initialized.");
  return system_->GetSystemInfo(cmd, type, buffer, size);
}

GC_ERROR GenTLLibrary::GetSystemToOpen(SharedPointer<GenTLSystem>& sys_candidate) {
  MORLO_ASSERT_MSG(!sys_candidate, "!sys_candidate");
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_) {
    return RetErrMsg(GC_ERR_NOT_INITIALIZED,
                     "SysOpen: attempt to open a system handle with uninitialized library.");
  }
  // Hands out the single system object; opening it and entering it in the pool happen later, in
  // OpenConsumerHandle.
  sys_candidate = system_;
  return RetOK();
}

GenTLLibrary::HandleInfo* GenTLLibrary::FindEntry(void* handle) {
  auto it = pool_.find(handle);
  return it == pool_.end() ? nullptr : &it->second;
}

// Allocates nothing, so that closing cannot fail for want of memory and leave the handle open.
void GenTLLibrary::CloseChildren(void* handle) {
  // Restarts the search after every close instead of keeping an iterator across
  // CloseConsumerHandle, and ends once no entry names handle as its parent.
  for (;;) {
    const auto child = std::find_if(pool_.begin(), pool_.end(), [handle](const auto& entry) {
      return entry.second.hparent == handle;
    });
    if (child == pool_.end()) return;
    CloseConsumerHandle<GenTLHandle>(child->first);
  }
}

GC_ERROR GenTLLibrary::OpenConsumerHandle(const SharedPointer<GenTLHandle>& object, void* hparent,
                                          void** phandle) {
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_) {
    return RetErrMsg(
        GC_ERR_NOT_INITIALIZED,
        "Open/Register: attempt to use an open handle operation with uninitialized library.");
  }
  if (phandle == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "Open/Register: invalid output handle pointer.");
  if (!object) {
    return RetErrMsg(GC_ERR_ERROR,
                     "Open/Register: internal failure when looking up the opened object instance.");
  }
  // The parent was reserved earlier in the same call; if another thread closed it meanwhile, the
  // child must not enter the pool under a parent that is gone.
  if (hparent != GENTL_INVALID_HANDLE && FindEntry(hparent) == nullptr) {
    return RetErrMsg(GC_ERR_INVALID_HANDLE,
                     "Open/Register: the parent handle was closed meanwhile");
  }
  void* handle = PointerToHandle(object);
  if (FindEntry(handle) != nullptr) {
    // An object already in the pool is refused, except a remote device: reopening one returns the
    // same handle without opening it again.
    if (dynamic_cast<GenTLRemoteDevice*>(object.get()) != nullptr) {
      TLLOG("HPool", TLLOG_INFO, "Reopened remote device handle: " << object->GetSimpleID());
      *phandle = handle;
      return RetOK();
    }
    return RetErrMsg(GC_ERR_RESOURCE_IN_USE, "Open/Register: requested object is already in use");
  }
  // Opened before it enters the pool, so a failed open leaves no entry behind.
  const GC_ERROR status = object->Open();
  if (status != GC_ERR_SUCCESS) return RetRethrow(status);
  try {
    pool_[handle] = HandleInfo{hparent, object, KindsOf(object.get())};
  } catch (const std::bad_alloc&) {
    // Not in the pool, so no consumer could ever close it: undo the open.
    object->Close();
    return RetErrMsg(GC_ERR_OUT_OF_MEMORY, "Open/Register: out of memory");
  }
  TLLOG("HPool", TLLOG_INFO, "Handle added to the pool: " << object->GetSimpleID());
  *phandle = handle;
  return RetOK();
}

GC_ERROR GenTLLibrary::GetParentHandle(void* handle, void** phparent) {
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_) {
    return RetErrMsg(
        GC_ERR_NOT_INITIALIZED,
        "GetParent: attempt to use a get-parent opreration with uninitialized library.");
  }
  if (phparent == nullptr)
    return RetErrMsg(GC_ERR_INVALID_PARAMETER, "GetParent: invalid parent handle pointer");
  HandleInfo* entry = FindEntry(handle);
  if (entry == nullptr)
    return RetErrMsg(GC_ERR_INVALID_HANDLE, "GetParent: requested handle not found in the pool");
  *phparent = entry->hparent;
  return RetOK();
}
