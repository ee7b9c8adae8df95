// SharedPointer<T>: the reference-counted owning pointer through which every handle object,
// branding and discovery record is held. Counter changes are atomic; a single SharedPointer object
// is not itself protected against concurrent modification.
#ifndef MORLO_SMART_POINTERS_H
#define MORLO_SMART_POINTERS_H

#include <new>
#include <type_traits>
#include <utility>

#include "MorloAssert.h"
#include "SyncObjects.h"

struct TagDispatchDynamicCast {};

template <class T>
class SharedPointer {
 public:
  SharedPointer() : SharedPointer(static_cast<T*>(nullptr)) {}
  explicit SharedPointer(T* ptr) : ptr_(ptr) {
    // Without a counter the object is deleted while the allocation failure unwinds.
    struct DeleteOnFailure {
      T* object;
      ~DeleteOnFailure() { delete object; }
    } guard{ptr};
    count_ = new AtomicCounter(1);
    guard.object = nullptr;
  }
  SharedPointer(const SharedPointer& other) noexcept : ptr_(other.ptr_), count_(other.count_) { ++*count_; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPointer(const SharedPointer<U>& other) noexcept : ptr_(other.ptr_), count_(other.count_) {
    ++*count_;
  }
  template <class U>
  SharedPointer(const SharedPointer<U>& other, TagDispatchDynamicCast) : ptr_(dynamic_cast<T*>(other.ptr_)) {
    if (ptr_) {
      count_ = other.count_;
      ++*count_;
    } else {
      count_ = new AtomicCounter(1);
    }
  }
  ~SharedPointer() { Release(); }

  SharedPointer& operator=(const SharedPointer& other) {
    SharedPointer tmp(other);
    Swap(tmp);
    return *this;
  }
  template <class U>
  SharedPointer& operator=(const SharedPointer<U>& other) {
    SharedPointer tmp(other);
    Swap(tmp);
    return *this;
  }

  void Swap(SharedPointer& other) noexcept {
    std::swap(ptr_, other.ptr_);
    std::swap(count_, other.count_);
  }
  void reset() {
    SharedPointer empty;
    Swap(empty);
  }

  T* operator->() const {
    MORLO_ASSERT_MSG(ptr_ != nullptr, "pointer != NULL");
    return ptr_;
  }
  T& operator*() const {
    MORLO_ASSERT_MSG(ptr_ != nullptr, "pointer != NULL");
    return *ptr_;
  }
  T* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

 private:
  template <class U>
  friend class SharedPointer;

  void Release() noexcept {
    if (count_ && --*count_ == 0) {
      delete ptr_;
      delete count_;
    }
  }

  T* ptr_ = nullptr;
  AtomicCounter* count_ = nullptr;
};

template <class T, class U>
SharedPointer<T> DynamicPointerCast(const SharedPointer<U>& source) {
  return SharedPointer<T>(source, TagDispatchDynamicCast{});
}

template <class T, class... Args>
SharedPointer<T> MakeSharedPointer(Args&&... args) {
  return SharedPointer<T>(new T(std::forward<Args>(args)...));
}

#endif  // MORLO_SMART_POINTERS_H
