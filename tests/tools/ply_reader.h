// A small PLY reader written from the format's description, independent of the writer under
// test: it accepts ASCII and binary little-endian files with any scalar properties, refuses
// lists, and insists that the body holds exactly what the header announces.
#ifndef MORLO_TESTS_TOOLS_PLY_READER_H
#define MORLO_TESTS_TOOLS_PLY_READER_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ply_test {

// One header property: `type` is a scalar type name that TypeSize accepts, and `name` is taken as
// written in the header.
struct Property {
  std::string type;
  std::string name;
};

struct Element {
  std::string name;
  // Number of rows the header announces. A binary body must hold exactly these bytes, and an ASCII
  // body must hold at least this many values per property.
  size_t count = 0;
  std::vector<Property> properties;
  // Filled by ReadPly only when no visitor is given, so it stays empty for visited files.
  std::vector<std::vector<double>> rows;  // one value per property
};

struct PlyFile {
  std::string format;
  std::vector<std::string> comments;
  std::vector<Element> elements;

  // Returns the first element with this name and throws if none matches.
  const Element& element(const std::string& name) const {
    for (const Element& e : elements)
      if (e.name == name) return e;
    throw std::runtime_error("no element " + name);
  }
};

// Bytes per value for the PLY type names, both the old names and the sized ones. Any other name
// throws, which lets ReadPly refuse unknown types while it reads the header.
inline size_t TypeSize(const std::string& type) {
  static const std::map<std::string, size_t> sizes = {
      {"char", 1},   {"int8", 1},    {"uchar", 1},  {"uint8", 1},  {"short", 2}, {"int16", 2},
      {"ushort", 2}, {"uint16", 2},  {"int", 4},    {"int32", 4},  {"uint", 4},  {"uint32", 4},
      {"float", 4},  {"float32", 4}, {"double", 8}, {"float64", 8}};
  const auto it = sizes.find(type);
  if (it == sizes.end()) throw std::runtime_error("unknown PLY type " + type);
  return it->second;
}

// Builds the value with byte 0 least significant: the bytes 01 02 read as "short" give 0x0201 =
// 513. Floats reinterpret the bits. Signed types are sign-extended by the narrowing cast, so the
// "char" byte FF gives -1.
inline double DecodeLittleEndian(const std::string& type, size_t size, const unsigned char* p) {
  uint64_t bits = 0;
  for (size_t i = 0; i < size; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  if (type == "float" || type == "float32")
    return std::bit_cast<float>(static_cast<uint32_t>(bits));
  if (type == "double" || type == "float64") return std::bit_cast<double>(bits);
  if (type == "char" || type == "int8") return static_cast<int8_t>(bits);
  if (type == "short" || type == "int16") return static_cast<int16_t>(bits);
  if (type == "int" || type == "int32") return static_cast<int32_t>(bits);
  // Unsigned types land here; every one of them, up to a uint32, fits a double exactly.
  return static_cast<double>(bits);
}

// Called for every row of the body instead of keeping it: for files of millions of points.
using RowVisitor = std::function<void(const std::string& element, const std::vector<double>& row)>;

// Reads the whole file; the rows are kept in the elements unless `visit` takes them.
inline PlyFile ReadPly(const std::string& path, const RowVisitor& visit = nullptr) {
  // Opening at the end makes tellg return the file size, which sizes the buffer for a single read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string data(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(data.data(), static_cast<std::streamsize>(data.size())))
    throw std::runtime_error("cannot read " + path);
  size_t pos = 0;
  // Returns the text up to the next newline and moves `pos` past it. It throws when no newline is
  // left, so a header without "end_header" fails here.
  auto next_line = [&]() {
    const size_t end = data.find('\n', pos);
    if (end == std::string::npos) throw std::runtime_error("header not terminated");
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    return line;
  };
  if (next_line() != "ply") throw std::runtime_error("not a PLY file");
  PlyFile file;
  for (;;) {
    const std::string line = next_line();
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "end_header") break;
    if (keyword == "format") {
      std::string version;
      words >> file.format >> version;
      if (version != "1.0") throw std::runtime_error("unsupported PLY version " + version);
    } else if (keyword == "comment" || keyword == "obj_info") {
      // Keeps the text after the first eight characters: "comment hello" gives "hello", and a bare
      // "comment" gives "".
      file.comments.push_back(line.size() > 8 ? line.substr(8) : "");
    } else if (keyword == "element") {
      Element element;
      if (!(words >> element.name >> element.count)) throw std::runtime_error("bad element line");
      file.elements.push_back(element);
    } else if (keyword == "property") {
      if (file.elements.empty()) throw std::runtime_error("property before element");
      Property property;
      words >> property.type;
      if (property.type == "list") throw std::runtime_error("list properties not supported");
      words >> property.name;
      // Called only for its throw, so an unknown type is refused in the header rather than in the
      // body.
      TypeSize(property.type);
      file.elements.back().properties.push_back(property);
    } else if (!keyword.empty()) {
      throw std::runtime_error("unknown header line: " + line);
    }
  }
  if (file.format == "binary_little_endian") {
    for (Element& element : file.elements) {
      // Bytes per row, the sum of the property sizes: x, y, z as floats make 12.
      size_t record = 0;
      std::vector<size_t> sizes;
      for (const Property& p : element.properties) {
        sizes.push_back(TypeSize(p.type));
        record += sizes.back();
      }
      // Checked before decoding so reads never pass the end of `data`. For example, 1000 rows of
      // 12 bytes need 12000 bytes after the header.
      if (data.size() - pos < record * element.count)
        throw std::runtime_error("body shorter than the header announces");
      if (!visit) element.rows.reserve(element.count);
      // One vector is reused for every row, so a visitor that keeps a row must copy it.
      std::vector<double> row(element.properties.size());
      for (size_t i = 0; i < element.count; ++i) {
        for (size_t p = 0; p < element.properties.size(); ++p) {
          row[p] = DecodeLittleEndian(element.properties[p].type, sizes[p],
                                      reinterpret_cast<const unsigned char*>(&data[pos]));
          pos += sizes[p];
        }
        if (visit)
          visit(element.name, row);
        else
          element.rows.push_back(row);
      }
    }
    // Every element is read in header order, so leftover bytes mean the header announced too
    // little.
    if (pos != data.size()) throw std::runtime_error("bytes after the last element");
  } else if (file.format == "ascii") {
    // Values are whitespace-separated and read in order; line breaks are not required to match
    // rows.
    std::istringstream body(data.substr(pos));
    for (Element& element : file.elements)
      for (size_t i = 0; i < element.count; ++i) {
        std::vector<double> row(element.properties.size());
        for (double& v : row)
          if (!(body >> v)) throw std::runtime_error("body shorter than the header announces");
        if (visit)
          visit(element.name, row);
        else
          element.rows.push_back(std::move(row));
      }
  } else {
    throw std::runtime_error("unsupported PLY format " + file.format);
  }
  return file;
}

}  // namespace ply_test

#endif  // MORLO_TESTS_TOOLS_PLY_READER_H
