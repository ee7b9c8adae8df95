// A closed interval of values.
#pragma once

namespace Morlo {

/// A (min, max) pair. The pair itself is not checked; settings that hold one check min <= max.
template <typename T>
class Range {
 public:
  constexpr Range(T minimum, T maximum) : min_(minimum), max_(maximum) {}
  constexpr T min() const { return min_; }
  constexpr T max() const { return max_; }
  /// True when min <= value <= max.
  constexpr bool isInRange(T value) const { return min_ <= value && value <= max_; }
  constexpr bool operator==(const Range&) const = default;

 private:
  T min_;
  T max_;
};

}  // namespace Morlo
