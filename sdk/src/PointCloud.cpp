/*
 * Point cloud storage is recycled through a process-wide pool. allocatePointCloudData takes a
 * buffer of matching size from the pool or allocates a new one, and the returned shared_ptr's
 * deleter gives the buffer back instead of freeing it. PointCloud wraps that storage as a shared
 * read-only handle. It copies points, colours and SNRs out into caller buffers and treats a handle
 * with no data as a 0 x 0 cloud.
 */
#include "Morlo/PointCloud.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "PointCloudData.h"

namespace Morlo {

namespace Detail {
namespace {

/// Idle cloud storage, by size. Never destroyed, so that clouds released during static
/// destruction still find it.
class StoragePool {
 public:
  // The function-local static gives thread-safe first initialisation.
  static StoragePool& instance() {
    static auto* pool = new StoragePool;
    return *pool;
  }

  // Reused storage still holds the previous cloud's values, so the renderer must overwrite every
  // point and SNR. The lock covers only the search, and a fresh allocation happens outside it.
  std::unique_ptr<PointCloudData> take(std::size_t width, std::size_t height) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->width == width && (*it)->height == height) {
          auto data = std::move(*it);
          idle_.erase(it);
          return data;
        }
      }
    }
    auto data = std::make_unique<PointCloudData>();
    data->width = width;
    data->height = height;
    data->points.reset(new PointXYZColorRGBA[width * height]);
    data->snrs.reset(new float[width * height]);
    return data;
  }

  // Ownership is taken first, so the storage is freed on every path that does not keep it.
  // Example: with two idle 640 x 480 buffers already pooled, a third of that size is freed. With
  // four idle buffers in all, any further one is freed.
  void give(PointCloudData* data) noexcept {
    std::unique_ptr<PointCloudData> owned(data);
    std::lock_guard lock(mutex_);
    std::size_t sameSize = 0;
    for (const auto& idle : idle_) {
      sameSize += (idle->width == data->width && idle->height == data->height) ? 1 : 0;
    }
    if (sameSize < kIdlePerSize && idle_.size() < kIdleTotal) {
      idle_.push_back(std::move(owned));
    }
  }

 private:
  static constexpr std::size_t kIdlePerSize = 2;
  static constexpr std::size_t kIdleTotal = 4;

  std::mutex mutex_;
  std::vector<std::unique_ptr<PointCloudData>> idle_;
};

}  // namespace

std::shared_ptr<PointCloudData> allocatePointCloudData(std::size_t width, std::size_t height) {
  // A zero dimension gets a plain empty record with null arrays, outside the pool. The default
  // shared_ptr deleter frees it.
  if (width == 0 || height == 0) {
    return std::make_shared<PointCloudData>();
  }
  auto data = StoragePool::instance().take(width, height);
  // The deleter reaches the pool through instance(), which is never destroyed, so a cloud released
  // late still has a pool to return to.
  return {data.release(), [](PointCloudData* d) { StoragePool::instance().give(d); }};
}

}  // namespace Detail

PointCloud::PointCloud() = default;
PointCloud::PointCloud(std::shared_ptr<const Detail::PointCloudData> data)
    : data_(std::move(data)) {}
PointCloud::PointCloud(const PointCloud&) = default;
PointCloud::PointCloud(PointCloud&&) noexcept = default;
PointCloud& PointCloud::operator=(const PointCloud&) = default;
PointCloud& PointCloud::operator=(PointCloud&&) noexcept = default;
PointCloud::~PointCloud() = default;

// A default-constructed or moved-from cloud has no data and reads as empty.
std::size_t PointCloud::width() const {
  return data_ ? data_->width : 0;
}
std::size_t PointCloud::height() const {
  return data_ ? data_->height : 0;
}

// Nothing is read or written for an empty cloud, so destination may be null then. Otherwise it
// must hold size() elements.
void PointCloud::copyPointsXYZColorRGBA(PointXYZColorRGBA* destination) const {
  if (size() != 0) {
    std::memcpy(destination, data_->points.get(), size() * sizeof(PointXYZColorRGBA));
  }
}

// Each point is copied on its own because the source interleaves points and colours. The null
// source of an empty cloud is never read, because the loop does not run.
void PointCloud::copyPointsXYZ(PointXYZ* destination) const {
  const std::size_t count = size();
  const PointXYZColorRGBA* source = count != 0 ? data_->points.get() : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = source[i].point;
  }
}

void PointCloud::copyColorsRGBA(ColorRGBA* destination) const {
  const std::size_t count = size();
  const PointXYZColorRGBA* source = count != 0 ? data_->points.get() : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = source[i].color;
  }
}

// An empty cloud gives a 0 x 0 array and copies nothing.
Array2D<float> PointCloud::copySNRs() const {
  Array2D<float> result(width(), height());
  copySNRs(result.data());
  return result;
}

void PointCloud::copySNRs(float* destination) const {
  if (size() != 0) {
    std::memcpy(destination, data_->snrs.get(), size() * sizeof(float));
  }
}

}  // namespace Morlo
