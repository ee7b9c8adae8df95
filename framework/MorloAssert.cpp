/*
 * Prints a failed internal check's condition, file and line to stderr, flushes, then aborts the
 * process.
 */
#include "MorloAssert.h"

#include <cstdio>
#include <cstdlib>

void MorloAssertionFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "Morlo GenTL producer: internal invariant violated: %s (%s:%d)\n", condition, file,
               line);
  std::fflush(stderr);
  std::abort();
}
