// The exception the camera SDK throws for failures of cameras and captures.
#pragma once

#include <stdexcept>
#include <string>

#include "Morlo/Api.h"

namespace Morlo {

/// Failure of a camera operation: enumeration, connection, capture. Settings checks throw the
/// standard std::out_of_range and std::invalid_argument instead (see Morlo/Settings.h).
class MORLO_API Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message);
  ~Exception() override;
};

}  // namespace Morlo
