// The point cloud of a captured frame.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "Morlo/Api.h"
#include "Morlo/Array2D.h"
#include "Morlo/Point.h"

namespace Morlo {

namespace Detail {
struct PointCloudData;
}

/// width() x height() points, row-major, each with coordinates (mm; NaN where nothing was
/// measured), a colour and a signal-to-noise ratio (0 where nothing was measured). A point cloud is
/// immutable; copies share the same data. A default-constructed point cloud is empty (0 x 0).
class MORLO_API PointCloud {
 public:
  PointCloud();
  PointCloud(const PointCloud&);
  PointCloud(PointCloud&&) noexcept;
  PointCloud& operator=(const PointCloud&);
  PointCloud& operator=(PointCloud&&) noexcept;
  ~PointCloud();

  std::size_t width() const;
  std::size_t height() const;
  std::size_t size() const { return width() * height(); }
  bool isEmpty() const { return size() == 0; }

  /// Copy of the points as T: PointXYZColorRGBA, PointXYZ or ColorRGBA.
  template <typename T>
  Array2D<T> copyData() const {
    Array2D<T> result(width(), height());
    copyData(result.data());
    return result;
  }

  /// Copies size() elements of type T (PointXYZColorRGBA, PointXYZ or ColorRGBA) to
  /// destination, which must have room for them.
  template <typename T>
  void copyData(T* destination) const {
    if constexpr (std::is_same_v<T, PointXYZColorRGBA>) {
      copyPointsXYZColorRGBA(destination);
    } else if constexpr (std::is_same_v<T, PointXYZ>) {
      copyPointsXYZ(destination);
    } else if constexpr (std::is_same_v<T, ColorRGBA>) {
      copyColorsRGBA(destination);
    } else {
      static_assert(!sizeof(T*), "copyData supports PointXYZColorRGBA, PointXYZ and ColorRGBA");
    }
  }

  /// Copy of the signal-to-noise ratios.
  Array2D<float> copySNRs() const;
  /// Copies size() signal-to-noise ratios to destination.
  void copySNRs(float* destination) const;

 private:
  friend struct Detail::PointCloudData;
  explicit PointCloud(std::shared_ptr<const Detail::PointCloudData> data);

  void copyPointsXYZColorRGBA(PointXYZColorRGBA* destination) const;
  void copyPointsXYZ(PointXYZ* destination) const;
  void copyColorsRGBA(ColorRGBA* destination) const;

  std::shared_ptr<const Detail::PointCloudData> data_;
};

}  // namespace Morlo
