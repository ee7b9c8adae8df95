// Internal invariants. A violation is a programming error, never an answer to consumer input: it
// names the violated condition and stops the process.
#ifndef MORLO_ASSERT_H
#define MORLO_ASSERT_H

[[noreturn]] void MorloAssertionFailed(const char* condition, const char* file, int line) noexcept;

#define MORLO_ASSERT(cond) ((cond) ? static_cast<void>(0) : MorloAssertionFailed(#cond, __FILE__, __LINE__))
#define MORLO_ASSERT_MSG(cond, text) ((cond) ? static_cast<void>(0) : MorloAssertionFailed(text, __FILE__, __LINE__))

#endif  // MORLO_ASSERT_H
