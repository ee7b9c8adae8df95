// A register's bytes as a value and back. The camera's registers are little-endian, as the host
// is, so a value is its bytes in host order.
#ifndef MORLO_GENTL_MORLO_REGISTER_BYTES_H
#define MORLO_GENTL_MORLO_REGISTER_BYTES_H

#include <bit>
#include <cstring>

namespace MorloGenTL {

static_assert(std::endian::native == std::endian::little,
              "register values are copied in host order and served little-endian");

// The value of type T in the first sizeof(T) bytes at `in`.
template <class T>
T Load(const unsigned char* in) {
  T value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

// `value` into the first sizeof(T) bytes at `out`.
template <class T>
void Store(unsigned char* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_REGISTER_BYTES_H
