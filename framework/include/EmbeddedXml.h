// A GenApi description compiled into the library, with the SHA-1 of its bytes computed by the build.
#ifndef MORLO_EMBEDDED_XML_H
#define MORLO_EMBEDDED_XML_H

#include <stddef.h>

#include <string>
#include <vector>

namespace MorloGenTL::Embedded {
struct EmbeddedXml {
  const unsigned char* data;
  size_t size;
  unsigned char sha1[20];

  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
  std::vector<unsigned char> Sha1() const { return std::vector<unsigned char>(sha1, sha1 + 20); }
};
}  // namespace MorloGenTL::Embedded

#endif  // MORLO_EMBEDDED_XML_H
