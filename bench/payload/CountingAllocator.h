// This binary's operator new and operator delete, which count every allocation of the process.
#ifndef MORLO_BENCH_PAYLOAD_COUNTING_ALLOCATOR_H
#define MORLO_BENCH_PAYLOAD_COUNTING_ALLOCATOR_H

#include <cstdint>

namespace morlo_bench {

// Allocations through operator new since the start of the process.
uint64_t AllocationCount();

}  // namespace morlo_bench

#endif  // MORLO_BENCH_PAYLOAD_COUNTING_ALLOCATOR_H
