// Identity of a camera: serial number, model name and hardware revision.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace Morlo {

// A value type that is compared, copied and moved member by member.
class CameraInfo {
 public:
  /// The camera's serial number; stable and unique per camera.
  class SerialNumber {
   public:
    // The explicit constructors and separate wrapper types mean a model name cannot be passed
    // where a serial number is expected, so CameraInfo's arguments cannot be swapped silently.
    explicit SerialNumber(std::string value) : value_(std::move(value)) {}
    const std::string& value() const { return value_; }
    const std::string& toString() const { return value_; }
    // Two serial numbers are equal only when their strings match exactly, including case.
    bool operator==(const SerialNumber&) const = default;

   private:
    std::string value_;
  };

  /// The camera's model name, for example "Morlo M70".
  class ModelName {
   public:
    explicit ModelName(std::string value) : value_(std::move(value)) {}
    const std::string& value() const { return value_; }
    const std::string& toString() const { return value_; }
    bool operator==(const ModelName&) const = default;

   private:
    std::string value_;
  };

  /// The hardware revision, major.minor. The major number selects the sensor and with it the
  /// resolution: 4 gives 1944 x 1200 points, every other major 1920 x 1200.
  class Revision {
   public:
    // Major and Minor are distinct types, so the Revision(Major, Minor) constructor rejects them
    // in the wrong order; the plain-integer constructor below does not guard the order.
    class Major {
     public:
      constexpr explicit Major(std::uint32_t value) : value_(value) {}
      constexpr std::uint32_t value() const { return value_; }
      std::string toString() const { return std::to_string(value_); }
      constexpr bool operator==(const Major&) const = default;

     private:
      std::uint32_t value_;
    };

    class Minor {
     public:
      constexpr explicit Minor(std::uint32_t value) : value_(value) {}
      constexpr std::uint32_t value() const { return value_; }
      std::string toString() const { return std::to_string(value_); }
      constexpr bool operator==(const Minor&) const = default;

     private:
      std::uint32_t value_;
    };

    constexpr Revision(Major majorNumber, Minor minorNumber)
        : major_(majorNumber), minor_(minorNumber) {}
    // The integers are wrapped through the explicit Major and Minor constructors, so Revision(0,
    // 7) prints as "0.7".
    constexpr Revision(std::uint32_t majorNumber, std::uint32_t minorNumber)
        : major_(majorNumber), minor_(minorNumber) {}

    /// get<Revision::Major>() or get<Revision::Minor>().
    template <typename T>
    constexpr const T& get() const {
      // Any other type argument fails to compile instead of returning a wrong member.
      static_assert(std::is_same_v<T, Major> || std::is_same_v<T, Minor>,
                    "Revision holds only Major and Minor");
      // if constexpr discards the untaken branch at compile time, so each instantiation returns a
      // reference of the requested type.
      if constexpr (std::is_same_v<T, Major>) {
        return major_;
      } else {
        return minor_;
      }
    }

    /// "major.minor", for example "0.7".
    std::string toString() const { return major_.toString() + "." + minor_.toString(); }
    // Two revisions are equal only when both the major and the minor numbers match.
    constexpr bool operator==(const Revision&) const = default;

   private:
    Major major_;
    Minor minor_;
  };

  // The parts are taken by value and moved in, so callers passing temporaries avoid a string copy.
  CameraInfo(SerialNumber serialNumber, ModelName modelName, Revision revision)
      : serialNumber_(std::move(serialNumber)),
        modelName_(std::move(modelName)),
        revision_(revision) {}

  const SerialNumber& serialNumber() const { return serialNumber_; }
  const ModelName& modelName() const { return modelName_; }
  const Revision& revision() const { return revision_; }

  /// get<CameraInfo::SerialNumber>(), get<CameraInfo::ModelName>() or get<CameraInfo::Revision>().
  template <typename T>
  const T& get() const {
    static_assert(std::is_same_v<T, SerialNumber> || std::is_same_v<T, ModelName> ||
                      std::is_same_v<T, Revision>,
                  "CameraInfo holds only SerialNumber, ModelName and Revision");
    if constexpr (std::is_same_v<T, SerialNumber>) {
      return serialNumber_;
    } else if constexpr (std::is_same_v<T, ModelName>) {
      return modelName_;
    } else {
      return revision_;
    }
  }

  /// "<model> <serial> (revision <major.minor>)".
  std::string toString() const {
    // For model "Morlo M70", serial "123" and revision 0.7 this gives "Morlo M70 123 (revision
    // 0.7)".
    return modelName_.value() + " " + serialNumber_.value() + " (revision " + revision_.toString() +
           ")";
  }

  // Two infos are equal only when serial number, model name and revision all match.
  bool operator==(const CameraInfo&) const = default;

 private:
  SerialNumber serialNumber_;
  ModelName modelName_;
  Revision revision_;
};

}  // namespace Morlo
