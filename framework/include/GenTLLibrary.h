// The library object: initialization state, the System module, and the pool of the handles the
// consumer holds. A handle is valid only while it is in the pool; closing a handle closes every
// handle opened under it first.
#ifndef MORLO_GENTL_LIBRARY_H
#define MORLO_GENTL_LIBRARY_H

#include <map>
#include <string>
#include <tuple>

#include "ErrorHandling.h"
#include "GenTLCInterface.h"
#include "GenTLHandle.h"
#include "GenTLSystem.h"
#include "SmartPointers.h"
#include "SyncObjects.h"

// An advisory write lock on a file under /var/tmp, held by at most one process at a time.
class SystemWideLock {
 public:
  explicit SystemWideLock(std::string name) : name_(std::move(name)) {}
  bool TryLock();
  void Unlock();
  bool IsHeld() const { return fd_ >= 0; }
  std::string Path() const { return "/var/tmp/" + name_; }

 private:
  std::string name_;
  int32_t fd_ = -1;
};

class GenTLInterface;
class GenTLLocalDevice;
class GenTLDataStream;
class GenTLBuffer;
class GenTLPort;
class GenTLEventSrc;
class GenTLEvent;

class GenTLLibrary {
 public:
  // The object of a pool entry as each kind a call may ask for; null where it is not of that kind.
  using HandleKinds = std::tuple<GenTLSystem*, GenTLInterface*, GenTLLocalDevice*, GenTLDataStream*,
                                 GenTLBuffer*, GenTLPort*, GenTLEventSrc*, GenTLEvent*>;

  struct HandleInfo {
    void* hparent = GENTL_INVALID_HANDLE;
    SharedPointer<GenTLHandle> ptr;
    // Found once, when the handle enters the pool: an object's kinds never change, and every
    // reservation then checks its kind without a cast.
    HandleKinds kinds{};
  };

  GenTLLibrary();
  virtual ~GenTLLibrary();
  GenTLLibrary(const GenTLLibrary&) = delete;
  GenTLLibrary& operator=(const GenTLLibrary&) = delete;

  GC_ERROR Initialize();
  GC_ERROR Uninitialize();
  bool IsInitialized();
  GC_ERROR GetLibInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size);
  GC_ERROR GetSystemToOpen(SharedPointer<GenTLSystem>& sys_candidate);

  template <class T>
  GC_ERROR ReserveHandleForUse(void* handle, SharedPointer<T>& instance);
  GC_ERROR OpenConsumerHandle(const SharedPointer<GenTLHandle>& object, void* hparent,
                              void** phandle);
  template <class T>
  GC_ERROR CloseConsumerHandle(void* handle);
  GC_ERROR GetParentHandle(void* handle, void** phparent);

  int32_t Lock() { return lock_.Lock(); }
  int32_t Unlock() { return lock_.Unlock(); }

  // Number of handles in the pool, for diagnostics and tests.
  size_t PoolSize();

 protected:
  virtual bool SingleProducerInstanceEnforced() const = 0;
  virtual bool TLSpecificInit() = 0;
  virtual bool TLSpecificUninit() = 0;
  virtual void LogHostTLOverview() = 0;
  virtual SharedPointer<GenTLSystem> CreateSystem() = 0;

 private:
  void LogHostOverview();
  // Looks the handle up; returns the entry or null, with the text of the failure for `context`.
  HandleInfo* FindEntry(void* handle);
  void CloseChildren(void* handle);

  bool initialized_ = false;
  SimpleLock lock_;
  SystemWideLock single_instance_lock_;
  std::map<void*, HandleInfo> pool_;
  SharedPointer<GenTLSystem> system_;
};

template <class T>
GC_ERROR GenTLLibrary::ReserveHandleForUse(void* handle, SharedPointer<T>& instance) {
  MORLO_ASSERT_MSG(!instance, "!instance");
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_)
    return RetErrMsg(GC_ERR_NOT_INITIALIZED,
                     "Attempt to perform operations on an uninitialized library.");
  HandleInfo* entry = FindEntry(handle);
  if (entry == nullptr)
    return RetErrMsg(GC_ERR_INVALID_HANDLE, "Requested handle not found in the pool");
  T* const typed = std::get<T*>(entry->kinds);
  if (typed == nullptr)
    return RetErrMsg(GC_ERR_INVALID_HANDLE, "Requested handle is of unexpected type");
  instance = SharedPointer<T>(entry->ptr, typed, TagDispatchKnownCast{});
  return RetOK();
}

template <class T>
GC_ERROR GenTLLibrary::CloseConsumerHandle(void* handle) {
  ScopeLock<GenTLLibrary> guard(*this);
  if (!initialized_) {
    return RetErrMsg(
        GC_ERR_NOT_INITIALIZED,
        "Close/Unregister: attempt to use a close handle operation with uninitialized library.");
  }
  HandleInfo* entry = FindEntry(handle);
  if (entry == nullptr)
    return RetErrMsg(GC_ERR_INVALID_HANDLE,
                     "Close/Unregister: requested handle not found in the pool");
  if (!DynamicPointerCast<T>(entry->ptr)) {
    return RetErrMsg(GC_ERR_INVALID_HANDLE,
                     "Close/Unregister: requested handle is of unexpected type");
  }
  CloseChildren(handle);
  // The recursive closes changed the pool; look the entry up again.
  entry = FindEntry(handle);
  SharedPointer<GenTLHandle> object = entry->ptr;
  const GC_ERROR status = object->Close();
  TLLOG("HPool", TLLOG_INFO, "Handle to be removed from the pool: " << object->GetSimpleID());
  pool_.erase(handle);
  return status;
}

#endif  // MORLO_GENTL_LIBRARY_H
