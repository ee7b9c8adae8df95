// A row-major two-dimensional array that owns its elements.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace Morlo {

/// width() x height() elements, row by row: element (row, column) is at index
/// row * width() + column. Move-only.
template <typename T>
class Array2D {
 public:
  Array2D() = default;
  /// Elements are left uninitialised; the point cloud fills them.
  Array2D(std::size_t width, std::size_t height)
      : width_(width), height_(height), data_(new T[width * height]) {}

  // Moving hands over the buffer and leaves the source 0 x 0 with no buffer, so its size() is 0,
  // isEmpty() is true and begin() equals end().
  Array2D(Array2D&& other) noexcept
      : width_(other.width_), height_(other.height_), data_(std::move(other.data_)) {
    other.width_ = 0;
    other.height_ = 0;
  }
  // Assigning the unique_ptr releases the elements this array held before, then the source is
  // reset to 0 x 0 like the move constructor.
  Array2D& operator=(Array2D&& other) noexcept {
    width_ = other.width_;
    height_ = other.height_;
    data_ = std::move(other.data_);
    other.width_ = 0;
    other.height_ = 0;
    return *this;
  }
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  // The element count is width times height, for example 1920 x 1200 gives 2304000.
  std::size_t size() const { return width_ * height_; }
  bool isEmpty() const { return size() == 0; }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

  // Unchecked access: in a 10-wide array, (2, 5) is index 2 * 10 + 5 = 25.
  T& operator()(std::size_t row, std::size_t column) { return data_[row * width_ + column]; }
  const T& operator()(std::size_t row, std::size_t column) const {
    return data_[row * width_ + column];
  }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }

  /// Checked element access.
  const T& at(std::size_t row, std::size_t column) const {
    // Rows are checked against height_ and columns against width_, matching the row-major layout.
    if (row >= height_ || column >= width_) {
      throw std::out_of_range("Array2D::at: (" + std::to_string(row) + ", " +
                              std::to_string(column) + ") is outside " + std::to_string(width_) +
                              " x " + std::to_string(height_));
    }
    return (*this)(row, column);
  }

  T* begin() { return data(); }
  // A default-constructed array has a null buffer and size 0, so begin() and end() form an empty
  // range.
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::unique_ptr<T[]> data_;
};

}  // namespace Morlo
