// A GenTLSrv of the tests' own, to put behind the logged service: it records every call with its
// arguments, returns a chosen code, and lets a test give any operation a body that writes
// chosen outputs.
#ifndef MORLO_TESTS_LOGGED_FAKE_SERVICE_H
#define MORLO_TESTS_LOGGED_FAKE_SERVICE_H

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "GenTLSrv.h"

namespace logged_test {

template <class T>
std::string ArgText(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(value));
  } else {
    return std::to_string(value);
  }
}

inline std::string ArgList() {
  return "()";
}
template <class First, class... Rest>
std::string ArgList(First first, Rest... rest) {
  std::string text = "(" + ArgText(first);
  ((text += ", " + ArgText(rest)), ...);
  return text + ")";
}

class FakeService : public GenTLSrv {
 public:
  // Returned by every operation without a body of its own.
  GC_ERROR result = GC_ERR_SUCCESS;
  // "name(arg, arg, ...)" per call, pointers as numbers.
  std::vector<std::string> calls;

#define MORLO_FAKE_OP(name, params, args)       \
  std::function<GC_ERROR params> on_##name;     \
  GC_ERROR name params override {               \
    calls.push_back(#name + ArgList args);      \
    return on_##name ? on_##name args : result; \
  }
  MORLO_GENTL_FUNCTIONS(MORLO_FAKE_OP)
#undef MORLO_FAKE_OP
};

// Calls `op` on `srv` with the given argument for every parameter position, converted by
// `make(type tag, position)`.
template <class Make, class... A, std::size_t... I>
GC_ERROR CallWith(GenTLSrv& srv, GC_ERROR (GenTLSrv::*op)(A...), [[maybe_unused]] Make make,
                  std::index_sequence<I...>) {
  return (srv.*op)(make(static_cast<A*>(nullptr), I)...);
}
template <class Make, class... A>
GC_ERROR CallWith(GenTLSrv& srv, GC_ERROR (GenTLSrv::*op)(A...), Make make) {
  return CallWith(srv, op, make, std::index_sequence_for<A...>{});
}

}  // namespace logged_test

#endif  // MORLO_TESTS_LOGGED_FAKE_SERVICE_H
