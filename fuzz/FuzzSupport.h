// Shared pieces of the fuzz targets: the invariant checks, and memory that is exactly as large as
// the size the fuzzer declares for it, so that any access past a declared size is caught.
#ifndef MORLO_FUZZ_SUPPORT_H
#define MORLO_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GenTLCInterface.h"

namespace morlo_fuzz {

// Stops the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "\n*** invariant violated: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Every value a GenTL call may return: success and the codes -1001 to -1022.
inline bool IsKnownCode(GC_ERROR code) {
  return code == GC_ERR_SUCCESS || (code <= GC_ERR_ERROR && code >= GC_ERR_BUSY);
}

inline GC_ERROR CheckCode(GC_ERROR code, const char* call) {
  if (!IsKnownCode(code)) Fail(std::string(call) + " returned " + std::to_string(code));
  return code;
}

// A heap block of exactly `size` bytes (none past it), filled with a recognisable pattern.
class ExactBlock {
 public:
  explicit ExactBlock(size_t size, unsigned char fill = 0xA5)
      : size_(size), data_(new unsigned char[size == 0 ? 0 : size]) {
    if (size_ != 0) std::memset(data_.get(), fill, size_);
  }
  unsigned char* data() { return data_.get(); }
  size_t size() const { return size_; }
  bool AllEqual(unsigned char value) const {
    for (size_t i = 0; i < size_; ++i)
      if (data_[i] != value) return false;
    return true;
  }

 private:
  size_t size_;
  std::unique_ptr<unsigned char[]> data_;
};

// A size as consumers pass them: mostly small, sometimes around a power of two, rarely huge (only
// for arguments that are never backed by memory of that size).
inline size_t PickSmallSize(FuzzedDataProvider& in, size_t max_size = 4096) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange<size_t>(0, 16);
    case 1: {
      const size_t power = size_t{1} << in.ConsumeIntegralInRange<int>(0, 12);
      const size_t value = power + in.ConsumeIntegralInRange<int>(-1, 1);
      return value > max_size ? max_size : value;
    }
    default:
      return in.ConsumeIntegralInRange<size_t>(0, max_size);
  }
}

}  // namespace morlo_fuzz

#endif  // MORLO_FUZZ_SUPPORT_H
