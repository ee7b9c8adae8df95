// Capture settings: a list of acquisitions and the sequence-wide settings of one capture.
//
// Every setting is a typed leaf class nested as its path reads, for example
// Settings::Processing::Filters::Noise::Removal::Threshold or Settings::Acquisition::Gain. A leaf
// is built from a value, which checks it; a refused value throws and no leaf exists, so a
// settings object never holds an invalid value and a refused value never changes one:
//
//   Morlo::Settings settings;
//   settings.set(Morlo::Settings::Processing::Color::Gamma{0.8});
//   double gamma = settings.get<Morlo::Settings::Processing::Color::Gamma>().value();
//
// Checks and their texts:
// - numbers: min <= value <= max, inclusive, NaN refused; std::out_of_range
//   "<Name>{ <value> } is not in range [<min>, <max>]", doubles printed as "%f", integers and the
//   exposure time (microseconds) as plain integers;
// - enumerations: the 32-bit value compared unsigned; std::invalid_argument
//   "Invalid value: <Name>{ <value as signed decimal> }";
// - (min, max) pairs: std::invalid_argument "Range is expected to have min <= max".
// Switches and region-of-interest points accept every value.
//
// A default-constructed leaf, Settings or Settings::Acquisition holds the generic defaults; the
// defaults of a particular camera come from Detail::defaultValue<T>(cameraInfo) below.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Morlo/Api.h"
#include "Morlo/CameraInfo.h"
#include "Morlo/SettingsLeaf.h"

namespace Morlo {

namespace Detail {
enum class EngineValue : std::uint32_t { phase = 0, stripe = 1 };
enum class ColorModeValue : std::uint32_t {
  automatic = 0,
  useFirstAcquisition = 1,
  toneMapping = 2
};
enum class ReflectionModeValue : std::uint32_t { global = 0, local = 1 };
}  // namespace Detail

class Settings {
 public:
  /// The settings of one acquisition (one exposure of the projected patterns).
  class Acquisition {
   public:
    /// Lens aperture as f-number; a smaller number opens the lens and gathers more light.
    class Aperture : public Detail::RangedSetting<Aperture, double> {
     public:
      static constexpr const char* name = "Aperture";
      static constexpr double minValue = 1.4, maxValue = 32.0, initialValue = 5.66;
      using RangedSetting::RangedSetting;
    };

    /// Projector brightness.
    class Brightness : public Detail::RangedSetting<Brightness, double> {
     public:
      static constexpr const char* name = "Brightness";
      static constexpr double minValue = 0.0, maxValue = 2.5, initialValue = 1.8;
      using RangedSetting::RangedSetting;
    };

    /// Exposure time in microseconds.
    class ExposureTime : public Detail::RangedSetting<ExposureTime, std::chrono::microseconds> {
     public:
      static constexpr const char* name = "ExposureTime";
      static constexpr std::chrono::microseconds minValue{1677}, maxValue{100000},
          initialValue{10000};
      using RangedSetting::RangedSetting;
    };

    /// Analog gain.
    class Gain : public Detail::RangedSetting<Gain, double> {
     public:
      static constexpr const char* name = "Gain";
      static constexpr double minValue = 1.0, maxValue = 16.0, initialValue = 1.0;
      using RangedSetting::RangedSetting;
    };

   private:
    using Values = std::tuple<Aperture, Brightness, ExposureTime, Gain>;

   public:
    /// True for the four leaves of an acquisition.
    template <typename Leaf>
    static constexpr bool holds = Detail::TupleHolds<Leaf, Values>::value;

    Acquisition() = default;

    /// Default values, then the given leaves in order, for example
    /// Acquisition{Acquisition::Gain{2.0}, Acquisition::Brightness{1.0}}.
    template <Detail::LeafOf<Values>... Leaves>
    explicit Acquisition(Leaves... leaves) {
      (set(std::move(leaves)), ...);
    }

    template <Detail::LeafOf<Values> Leaf>
    const Leaf& get() const {
      return std::get<Leaf>(values_);
    }

    template <Detail::LeafOf<Values> Leaf>
    Acquisition& set(Leaf leaf) {
      std::get<Leaf>(values_) = std::move(leaf);
      return *this;
    }

    const Aperture& aperture() const { return get<Aperture>(); }
    const Brightness& brightness() const { return get<Brightness>(); }
    const ExposureTime& exposureTime() const { return get<ExposureTime>(); }
    const Gain& gain() const { return get<Gain>(); }

    bool operator==(const Acquisition&) const = default;

   private:
    Values values_;
  };

  /// The ordered list of acquisitions of one capture. A capture needs at least one.
  class Acquisitions {
   public:
    Acquisitions() = default;
    explicit Acquisitions(std::vector<Acquisition> value) : value_(std::move(value)) {}
    Acquisitions(std::initializer_list<Acquisition> value) : value_(value) {}

    const std::vector<Acquisition>& value() const { return value_; }
    std::size_t size() const { return value_.size(); }
    bool isEmpty() const { return value_.empty(); }
    const Acquisition& operator[](std::size_t index) const { return value_[index]; }
    auto begin() const { return value_.begin(); }
    auto end() const { return value_.end(); }

    bool operator==(const Acquisitions&) const = default;

   private:
    std::vector<Acquisition> value_;
  };

  struct Diagnostics {
    /// Collect diagnostic data with each capture.
    class Enabled : public Detail::BoolSetting<Enabled> {
     public:
      static constexpr bool initialValue = false;
      using BoolSetting::BoolSetting;
    };
  };

  struct Experimental {
    /// Vision engine: phase (fast) or stripe (robust against interreflections, slower).
    class Engine : public Detail::EnumSetting<Engine, Detail::EngineValue> {
     public:
      using ValueType = Detail::EngineValue;
      static constexpr ValueType phase = ValueType::phase;
      static constexpr ValueType stripe = ValueType::stripe;
      static constexpr const char* name = "Engine";
      static constexpr const char* valueNames[] = {"phase", "stripe"};
      static constexpr ValueType initialValue = ValueType::phase;
      using EnumSetting::EnumSetting;
    };
  };

  struct Processing {
    struct Color {
      struct Balance {
        class Blue : public Detail::RangedSetting<Blue, double> {
         public:
          static constexpr const char* name = "Blue";
          static constexpr double minValue = 1.0, maxValue = 8.0, initialValue = 1.0;
          using RangedSetting::RangedSetting;
        };

        class Green : public Detail::RangedSetting<Green, double> {
         public:
          static constexpr const char* name = "Green";
          static constexpr double minValue = 1.0, maxValue = 8.0, initialValue = 1.0;
          using RangedSetting::RangedSetting;
        };

        class Red : public Detail::RangedSetting<Red, double> {
         public:
          static constexpr const char* name = "Red";
          static constexpr double minValue = 1.0, maxValue = 8.0, initialValue = 1.0;
          using RangedSetting::RangedSetting;
        };
      };

      struct Experimental {
        /// Which acquisitions the colour image is taken from: automatic (all of them, averaged),
        /// useFirstAcquisition, or toneMapping (normalised brightness whatever the exposure).
        class Mode : public Detail::EnumSetting<Mode, Detail::ColorModeValue> {
         public:
          using ValueType = Detail::ColorModeValue;
          static constexpr ValueType automatic = ValueType::automatic;
          static constexpr ValueType useFirstAcquisition = ValueType::useFirstAcquisition;
          static constexpr ValueType toneMapping = ValueType::toneMapping;
          static constexpr const char* name = "Mode";
          static constexpr const char* valueNames[] = {"automatic", "useFirstAcquisition",
                                                       "toneMapping"};
          static constexpr ValueType initialValue = ValueType::automatic;
          using EnumSetting::EnumSetting;
        };
      };

      /// Gamma applied to the colour image; below 1 brightens, above 1 darkens.
      class Gamma : public Detail::RangedSetting<Gamma, double> {
       public:
        static constexpr const char* name = "Gamma";
        static constexpr double minValue = 0.25, maxValue = 1.5, initialValue = 1.0;
        using RangedSetting::RangedSetting;
      };
    };

    struct Filters {
      struct Cluster {
        struct Removal {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = true;
            using BoolSetting::BoolSetting;
          };

          /// Largest distance between neighbours of one cluster, millimetres.
          class MaxNeighborDistance : public Detail::RangedSetting<MaxNeighborDistance, double> {
           public:
            static constexpr const char* name = "MaxNeighborDistance";
            static constexpr double minValue = 4.0, maxValue = 10.0, initialValue = 8.0;
            using RangedSetting::RangedSetting;
          };

          /// Clusters smaller than this area (mm²) are removed.
          class MinArea : public Detail::RangedSetting<MinArea, double> {
           public:
            static constexpr const char* name = "MinArea";
            static constexpr double minValue = 0.0, maxValue = 1500.0, initialValue = 200.0;
            using RangedSetting::RangedSetting;
          };
        };
      };

      struct Experimental {
        struct ContrastDistortion {
          struct Correction {
            class Enabled : public Detail::BoolSetting<Enabled> {
             public:
              static constexpr bool initialValue = false;
              using BoolSetting::BoolSetting;
            };

            class Strength : public Detail::RangedSetting<Strength, double> {
             public:
              static constexpr const char* name = "Strength";
              static constexpr double minValue = 0.0, maxValue = 1.0, initialValue = 0.4;
              using RangedSetting::RangedSetting;
            };
          };

          struct Removal {
            class Enabled : public Detail::BoolSetting<Enabled> {
             public:
              static constexpr bool initialValue = false;
              using BoolSetting::BoolSetting;
            };

            class Threshold : public Detail::RangedSetting<Threshold, double> {
             public:
              static constexpr const char* name = "Threshold";
              static constexpr double minValue = 0.0, maxValue = 1.0, initialValue = 0.5;
              using RangedSetting::RangedSetting;
            };
          };
        };

        struct HoleFilling {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = false;
            using BoolSetting::BoolSetting;
          };

          class HoleSize : public Detail::RangedSetting<HoleSize, double> {
           public:
            static constexpr const char* name = "HoleSize";
            static constexpr double minValue = 0.0, maxValue = 1.0, initialValue = 0.2;
            using RangedSetting::RangedSetting;
          };

          class Strictness : public Detail::RangedSetting<Strictness, std::int32_t> {
           public:
            static constexpr const char* name = "Strictness";
            static constexpr std::int32_t minValue = 1, maxValue = 4, initialValue = 1;
            using RangedSetting::RangedSetting;
          };
        };
      };

      struct Noise {
        struct Removal {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = true;
            using BoolSetting::BoolSetting;
          };

          /// Points whose signal-to-noise ratio is below this threshold are removed.
          class Threshold : public Detail::RangedSetting<Threshold, double> {
           public:
            static constexpr const char* name = "Threshold";
            static constexpr double minValue = 0.0, maxValue = 100.0, initialValue = 7.0;
            using RangedSetting::RangedSetting;
          };
        };
      };

      struct Outlier {
        struct Removal {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = true;
            using BoolSetting::BoolSetting;
          };

          /// Points farther than this (mm) from the surface around them are removed.
          class Threshold : public Detail::RangedSetting<Threshold, double> {
           public:
            static constexpr const char* name = "Threshold";
            static constexpr double minValue = 0.0, maxValue = 100.0, initialValue = 5.0;
            using RangedSetting::RangedSetting;
          };
        };
      };

      struct Reflection {
        struct Removal {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = true;
            using BoolSetting::BoolSetting;
          };

          struct Experimental {
            class Mode : public Detail::EnumSetting<Mode, Detail::ReflectionModeValue> {
             public:
              using ValueType = Detail::ReflectionModeValue;
              static constexpr ValueType global = ValueType::global;
              static constexpr ValueType local = ValueType::local;
              static constexpr const char* name = "Mode";
              static constexpr const char* valueNames[] = {"global", "local"};
              static constexpr ValueType initialValue = ValueType::global;
              using EnumSetting::EnumSetting;
            };
          };
        };
      };

      struct Smoothing {
        struct Gaussian {
          class Enabled : public Detail::BoolSetting<Enabled> {
           public:
            static constexpr bool initialValue = true;
            using BoolSetting::BoolSetting;
          };

          /// Width of the smoothing kernel in pixels.
          class Sigma : public Detail::RangedSetting<Sigma, double> {
           public:
            static constexpr const char* name = "Sigma";
            static constexpr double minValue = 0.5, maxValue = 5.0, initialValue = 1.5;
            using RangedSetting::RangedSetting;
          };
        };
      };
    };
  };

  /// Points outside the region of interest are removed (set to NaN).
  struct RegionOfInterest {
    /// The box has its base in the plane through PointO, PointA and PointB: the parallelogram
    /// spanned by O->A and O->B. It extends along the base's normal (O->A x O->B, normalised) from
    /// Extents.min to Extents.max millimetres. A box whose O->A and O->B are parallel is empty.
    struct Box {
      class Enabled : public Detail::BoolSetting<Enabled> {
       public:
        static constexpr bool initialValue = false;
        using BoolSetting::BoolSetting;
      };

      class Extents : public Detail::PairSetting<Extents> {
       public:
        static constexpr Range<double> initialValue{-500.0, 500.0};
        using PairSetting::PairSetting;
      };

      class PointA : public Detail::PointSetting<PointA> {
       public:
        static constexpr PointXYZ initialValue{300.0F, -200.0F, 1000.0F};
        using PointSetting::PointSetting;
      };

      class PointB : public Detail::PointSetting<PointB> {
       public:
        static constexpr PointXYZ initialValue{-300.0F, 200.0F, 1000.0F};
        using PointSetting::PointSetting;
      };

      class PointO : public Detail::PointSetting<PointO> {
       public:
        static constexpr PointXYZ initialValue{-300.0F, -200.0F, 1000.0F};
        using PointSetting::PointSetting;
      };
    };

    /// Points whose z (mm) lies outside Range are removed.
    struct Depth {
      class Enabled : public Detail::BoolSetting<Enabled> {
       public:
        static constexpr bool initialValue = false;
        using BoolSetting::BoolSetting;
      };

      class Range : public Detail::PairSetting<Range> {
       public:
        static constexpr Morlo::Range<double> initialValue{200.0, 2000.0};
        using PairSetting::PairSetting;
      };
    };
  };

 private:
  using Values =
      std::tuple<Acquisitions, Diagnostics::Enabled, Experimental::Engine,
                 Processing::Color::Balance::Blue, Processing::Color::Balance::Green,
                 Processing::Color::Balance::Red, Processing::Color::Experimental::Mode,
                 Processing::Color::Gamma, Processing::Filters::Cluster::Removal::Enabled,
                 Processing::Filters::Cluster::Removal::MaxNeighborDistance,
                 Processing::Filters::Cluster::Removal::MinArea,
                 Processing::Filters::Experimental::ContrastDistortion::Correction::Enabled,
                 Processing::Filters::Experimental::ContrastDistortion::Correction::Strength,
                 Processing::Filters::Experimental::ContrastDistortion::Removal::Enabled,
                 Processing::Filters::Experimental::ContrastDistortion::Removal::Threshold,
                 Processing::Filters::Experimental::HoleFilling::Enabled,
                 Processing::Filters::Experimental::HoleFilling::HoleSize,
                 Processing::Filters::Experimental::HoleFilling::Strictness,
                 Processing::Filters::Noise::Removal::Enabled,
                 Processing::Filters::Noise::Removal::Threshold,
                 Processing::Filters::Outlier::Removal::Enabled,
                 Processing::Filters::Outlier::Removal::Threshold,
                 Processing::Filters::Reflection::Removal::Enabled,
                 Processing::Filters::Reflection::Removal::Experimental::Mode,
                 Processing::Filters::Smoothing::Gaussian::Enabled,
                 Processing::Filters::Smoothing::Gaussian::Sigma, RegionOfInterest::Box::Enabled,
                 RegionOfInterest::Box::Extents, RegionOfInterest::Box::PointA,
                 RegionOfInterest::Box::PointB, RegionOfInterest::Box::PointO,
                 RegionOfInterest::Depth::Enabled, RegionOfInterest::Depth::Range>;

 public:
  /// True for Settings::Acquisitions and every sequence-wide leaf.
  template <typename Leaf>
  static constexpr bool holds = Detail::TupleHolds<Leaf, Values>::value;

  /// Generic defaults and an empty acquisition list.
  Settings() = default;

  /// Generic defaults, then the given leaves in order, for example
  ///   Settings{Settings::Acquisitions{Settings::Acquisition{}},
  ///            Settings::Diagnostics::Enabled{true}}.
  template <Detail::LeafOf<Values>... Leaves>
  explicit Settings(Leaves... leaves) {
    (set(std::move(leaves)), ...);
  }

  template <Detail::LeafOf<Values> Leaf>
  const Leaf& get() const {
    return std::get<Leaf>(values_);
  }

  /// Stores an already checked leaf. Never leaves the object half-changed: the new value is
  /// copied before the old one is replaced.
  template <Detail::LeafOf<Values> Leaf>
  Settings& set(Leaf leaf) {
    std::get<Leaf>(values_) = std::move(leaf);
    return *this;
  }

  const Acquisitions& acquisitions() const { return get<Acquisitions>(); }

  bool operator==(const Settings&) const = default;

 private:
  Values values_;
};

namespace Detail {

MORLO_API Settings defaultSettings(const CameraInfo& cameraInfo);
MORLO_API Settings::Acquisition defaultAcquisition(const CameraInfo& cameraInfo);

template <typename T>
inline constexpr bool alwaysFalse = false;

/// The camera's default value of Settings (sequence-wide settings, empty acquisition list) or of
/// Settings::Acquisition. Every value lies inside its range.
template <typename T>
T defaultValue(const CameraInfo& cameraInfo) {
  if constexpr (std::is_same_v<T, Settings>) {
    return defaultSettings(cameraInfo);
  } else if constexpr (std::is_same_v<T, Settings::Acquisition>) {
    return defaultAcquisition(cameraInfo);
  } else {
    static_assert(alwaysFalse<T>, "defaultValue exists for Settings and Settings::Acquisition");
  }
}

}  // namespace Detail
}  // namespace Morlo
