// Building blocks of the typed settings leaves in Morlo/Settings.h. Every leaf holds one value;
// constructing a leaf from a value checks it, so a leaf object always holds a valid value.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include "Morlo/Point.h"
#include "Morlo/Range.h"

namespace Morlo::Detail {

inline std::string formatSettingValue(double value) {
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  return text;
}

inline std::string formatSettingValue(std::int32_t value) {
  return std::to_string(value);
}

inline std::string formatSettingValue(std::chrono::microseconds value) {
  return std::to_string(value.count());
}

/// Common part of every leaf: the stored value and its comparison. Derived names the leaf and
/// gives its initialValue, the value of a default-constructed leaf.
template <class Derived, typename T>
class SettingValue {
 public:
  using ValueType = T;

  constexpr const T& value() const noexcept { return value_; }
  constexpr bool operator==(const SettingValue&) const = default;

 protected:
  constexpr SettingValue() : value_(Derived::initialValue) {}
  constexpr explicit SettingValue(T value) : value_(value) {}

 private:
  T value_;
};

/// A number accepted when Derived::minValue <= value <= Derived::maxValue (inclusive; NaN is
/// refused). Refusal: std::out_of_range "<name>{ <value> } is not in range [<min>, <max>]".
template <class Derived, typename T>
class RangedSetting : public SettingValue<Derived, T> {
 public:
  constexpr RangedSetting() = default;
  explicit RangedSetting(T value) : SettingValue<Derived, T>(check(value)) {}

  static constexpr Range<T> validRange() { return {Derived::minValue, Derived::maxValue}; }
  std::string toString() const { return formatSettingValue(this->value()); }

 private:
  static T check(T value) {
    if (!(Derived::minValue <= value && value <= Derived::maxValue)) {
      throw std::out_of_range(std::string(Derived::name) + "{ " + formatSettingValue(value) +
                              " } is not in range [" + formatSettingValue(Derived::minValue) +
                              ", " + formatSettingValue(Derived::maxValue) + "]");
    }
    return value;
  }
};

/// A switch; every value is accepted.
template <class Derived>
class BoolSetting : public SettingValue<Derived, bool> {
 public:
  constexpr BoolSetting() = default;
  constexpr explicit BoolSetting(bool value) : SettingValue<Derived, bool>(value) {}

  std::string toString() const { return this->value() ? "true" : "false"; }
};

/// An enumeration with the values 0 .. n-1 named by Derived::valueNames. The value is compared
/// unsigned, so negative numbers are refused too. Refusal: std::invalid_argument
/// "Invalid value: <name>{ <value as signed decimal> }".
template <class Derived, typename E>
class EnumSetting : public SettingValue<Derived, E> {
  static_assert(std::is_enum_v<E> && sizeof(E) == 4, "enumeration settings are 32-bit");

 public:
  constexpr EnumSetting() = default;
  explicit EnumSetting(E value) : SettingValue<Derived, E>(check(value)) {}

  std::string toString() const {
    return Derived::valueNames[static_cast<std::uint32_t>(this->value())];
  }

 private:
  static E check(E value) {
    const auto raw = static_cast<std::uint32_t>(value);
    if (raw >= std::size(Derived::valueNames)) {
      throw std::invalid_argument("Invalid value: " + std::string(Derived::name) + "{ " +
                                  std::to_string(static_cast<std::int32_t>(raw)) + " }");
    }
    return value;
  }
};

/// A (min, max) pair of doubles accepted when min <= max (NaN in either bound is refused).
/// Refusal: std::invalid_argument "Range is expected to have min <= max".
template <class Derived>
class PairSetting : public SettingValue<Derived, Range<double>> {
 public:
  constexpr PairSetting() = default;
  explicit PairSetting(Range<double> value) : SettingValue<Derived, Range<double>>(check(value)) {}
  PairSetting(double minimum, double maximum) : PairSetting(Range<double>{minimum, maximum}) {}

  std::string toString() const {
    return "[" + formatSettingValue(this->value().min()) + ", " +
           formatSettingValue(this->value().max()) + "]";
  }

 private:
  static Range<double> check(Range<double> value) {
    if (!(value.min() <= value.max())) {
      throw std::invalid_argument("Range is expected to have min <= max");
    }
    return value;
  }
};

/// A point (x, y, z as 32-bit floats, millimetres); every value is accepted.
template <class Derived>
class PointSetting : public SettingValue<Derived, PointXYZ> {
 public:
  constexpr PointSetting() = default;
  constexpr explicit PointSetting(PointXYZ value) : SettingValue<Derived, PointXYZ>(value) {}
  constexpr PointSetting(float x, float y, float z) : PointSetting(PointXYZ{x, y, z}) {}

  std::string toString() const {
    return "(" + formatSettingValue(double{this->value().x}) + ", " +
           formatSettingValue(double{this->value().y}) + ", " +
           formatSettingValue(double{this->value().z}) + ")";
  }
};

template <typename T, typename Tuple>
struct TupleHolds;

template <typename T, typename... Ts>
struct TupleHolds<T, std::tuple<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

/// Leaf is one of the types of the tuple Values.
template <typename Leaf, typename Values>
concept LeafOf = TupleHolds<Leaf, Values>::value;

}  // namespace Morlo::Detail
