/*
 * Morlo::Exception is a std::runtime_error that carries the given message.
 */
#include "Morlo/Exception.h"

namespace Morlo {

Exception::Exception(const std::string& message) : std::runtime_error(message) {}
Exception::~Exception() = default;

}  // namespace Morlo
