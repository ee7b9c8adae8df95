// SharedPointer: each object is deleted exactly once, by whichever pointer lets go of it last,
// through copies, moves, casts and resets; empty pointers allocate nothing on any of these paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "SmartPointers.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every allocation of this test binary is counted. GCC, once it inlines these replacements, takes
// the free() of memory from this operator new for a mismatched pair; it is the matching pair here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

int alive = 0;

struct Base {
  Base() { ++alive; }
  virtual ~Base() { --alive; }
};
struct Derived : Base {};
struct Other : Base {};
// A second base, reached from Base by a cross cast only.
struct Mixin {
  virtual ~Mixin() = default;
};
struct Both : Base, Mixin {};

TEST(SharedPointer, EmptyPointersAllocateNothing) {
  const long before = allocations.load();
  {
    SharedPointer<Base> empty;
    SharedPointer<Base> from_null(static_cast<Base*>(nullptr));
    SharedPointer<Base> copy(empty);
    SharedPointer<Base> moved(std::move(copy));
    SharedPointer<Derived> cast = DynamicPointerCast<Derived>(empty);
    SharedPointer<Base> converted(cast);
    SharedPointer<Derived> known(empty, nullptr, TagDispatchKnownCast{});
    copy = empty;
    moved = std::move(from_null);
    converted.reset();
    EXPECT_FALSE(empty || from_null || copy || moved || cast || converted || known);
  }
  EXPECT_EQ(allocations.load(), before);
}

TEST(SharedPointer, ObjectOutlivesEveryOwnerAndIsDeletedOnce) {
  ASSERT_EQ(alive, 0);
  {
    SharedPointer<Base> owner = MakeSharedPointer<Both>();
    SharedPointer<Derived> wrong_kind = DynamicPointerCast<Derived>(owner);
    EXPECT_FALSE(wrong_kind);
    SharedPointer<Mixin> cross = DynamicPointerCast<Mixin>(owner);
    ASSERT_TRUE(cross);
    SharedPointer<Both> known(owner, static_cast<Both*>(owner.get()), TagDispatchKnownCast{});
    SharedPointer<Base> moved(std::move(owner));
    EXPECT_FALSE(owner);
    moved.reset();
    cross.reset();
    EXPECT_EQ(alive, 1);  // `known` still holds it
    SharedPointer<Base> assigned;
    assigned = known;
    known = SharedPointer<Both>();
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);

  // Assigning over a pointer releases the object it held.
  SharedPointer<Base> a = MakeSharedPointer<Derived>();
  a = MakeSharedPointer<Other>();
  EXPECT_EQ(alive, 1);
  a = SharedPointer<Base>();
  EXPECT_EQ(alive, 0);
}

}  // namespace
