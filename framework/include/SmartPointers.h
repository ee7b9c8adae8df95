// SharedPointer<T>: the reference-counted owning pointer through which every handle object,
// branding and discovery record is held. Counter changes are atomic; a single SharedPointer object
// is not itself protected against concurrent modification. An empty pointer has no counter and
// costs no allocation: building, copying, moving, casting and resetting empty pointers never
// allocates.
#ifndef MORLO_SMART_POINTERS_H
#define MORLO_SMART_POINTERS_H

#include <new>
#include <type_traits>
#include <utility>

#include "MorloAssert.h"
#include "SyncObjects.h"

struct TagDispatchDynamicCast {};
// Builds a pointer to an object whose T form the caller already knows: see the constructor.
struct TagDispatchKnownCast {};

template <class T>
class SharedPointer {
 public:
  SharedPointer() noexcept = default;
  explicit SharedPointer(T* ptr) : ptr_(ptr) {
    if (ptr == nullptr) return;
    // Without a counter the object is deleted while the allocation failure unwinds.
    struct DeleteOnFailure {
      T* object;
      ~DeleteOnFailure() { delete object; }
    } guard{ptr};
    count_ = new AtomicCounter(1);
    guard.object = nullptr;
  }
  SharedPointer(const SharedPointer& other) noexcept : ptr_(other.ptr_), count_(other.count_) {
    Retain();
  }
  SharedPointer(SharedPointer&& other) noexcept : ptr_(other.ptr_), count_(other.count_) {
    other.ptr_ = nullptr;
    other.count_ = nullptr;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPointer(const SharedPointer<U>& other) noexcept : ptr_(other.ptr_), count_(other.count_) {
    Retain();
  }
  template <class U>
  SharedPointer(const SharedPointer<U>& other, TagDispatchDynamicCast) noexcept
      : ptr_(dynamic_cast<T*>(other.ptr_)) {
    // An empty result (empty source or another type) stays without a counter.
    if (ptr_ != nullptr) {
      count_ = other.count_;
      Retain();
    }
  }
  // Shares the counter of `owner` for `object`, which must be owner's object as T (what a dynamic
  // cast of owner would give) or null; a null object gives an empty pointer.
  template <class U>
  SharedPointer(const SharedPointer<U>& owner, T* object, TagDispatchKnownCast) noexcept
      : ptr_(object) {
    if (ptr_ != nullptr) {
      MORLO_ASSERT_MSG(owner.ptr_ != nullptr, "owner");
      count_ = owner.count_;
      Retain();
    }
  }
  ~SharedPointer() { Release(); }

  SharedPointer& operator=(const SharedPointer& other) {
    SharedPointer tmp(other);
    Swap(tmp);
    return *this;
  }
  SharedPointer& operator=(SharedPointer&& other) noexcept {
    SharedPointer tmp(std::move(other));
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
  void reset() noexcept {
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

  void Retain() noexcept {
    if (count_ != nullptr) ++*count_;
  }
  void Release() noexcept {
    if (count_ != nullptr && --*count_ == 0) {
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
