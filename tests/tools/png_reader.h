// Reads a PNG back with libpng, converted to 8-bit RGB.
#ifndef MORLO_TESTS_TOOLS_PNG_READER_H
#define MORLO_TESTS_TOOLS_PNG_READER_H

#include <png.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_test {

// Holds `pixels` as width × height × 3 bytes. Pixel `index` is y × width + x.
struct RgbImage {
  size_t width = 0;
  size_t height = 0;
  bool grey = false;                  // the file itself is greyscale
  std::vector<unsigned char> pixels;  // RGB, row by row

  // `index` must be below width × height.
  std::array<unsigned char, 3> at(size_t index) const {
    return {pixels[index * 3], pixels[index * 3 + 1], pixels[index * 3 + 2]};
  }
  bool black(size_t index) const { return at(index) == std::array<unsigned char, 3>{0, 0, 0}; }
};

inline RgbImage ReadPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
    throw std::runtime_error("cannot read " + path + ": " + image.message);
  RgbImage result;
  result.width = image.width;
  result.height = image.height;
  // Read from the file's own format before the next line overwrites it with RGB.
  result.grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  // Asking for RGB makes libpng convert grey, alpha or 16-bit files to 8-bit RGB.
  image.format = PNG_FORMAT_RGB;
  // Computed after the format change, so it gives 3 bytes per pixel.
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
    // The message is copied before png_image_free releases the image.
    const std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + path + ": " + reason);
  }
  return result;
}

}  // namespace png_test

#endif  // MORLO_TESTS_TOOLS_PNG_READER_H
