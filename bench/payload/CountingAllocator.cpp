/*
 * Replaces this binary's global operator new and delete: each allocation bumps a relaxed atomic
 * counter that AllocationCount reads, takes its memory from malloc, and every delete form returns
 * it with free.
 */
#include "CountingAllocator.h"

#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};

void* Allocate(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request asks malloc for one byte so a usable pointer comes back. A failed malloc
  // still counts, because the increment comes first.
  if (void* p = malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

uint64_t morlo_bench::AllocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
