// The URL list of a port: the info queries with their availability rules, the older string form
// and the answers of a port that has none.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "regmap_test_module.h"

namespace regmap_test {
namespace {

// Builds the URL the description is expected under, with the size written in lowercase hex without
// leading zeros: a 0x1A2B-byte description gives "local:TestModule.xml;f0000000;1a2b", matching
// what BuildLocalURL yields for xml_port_address.
std::string ExpectedUrl() {
  std::ostringstream url;
  url << "local:" << kXmlName << ";f0000000;" << std::hex << TestXml().size();
  return url.str();
}

// Copies the value's bytes in host order, so the expected bytes are compared exactly as
// GetPortURLInfo leaves them in the caller's buffer.
template <class T>
std::vector<unsigned char> Raw(T value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// String answers include their terminating zero, both in the bytes and in the reported size.
std::vector<unsigned char> RawString(const std::string& text) {
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Address and size both go out as bare hex: address 0x10 becomes "10" and the 5-byte text "12345"
// becomes "5".
TEST(PortUrl, BuildLocalUrl) {
  EXPECT_EQ(BuildLocalURL("Sys.xml", std::string(0x1A2B, 'x'), xml_port_address),
            "local:Sys.xml;f0000000;1a2b");
  EXPECT_EQ(BuildLocalURL("a.xml", "12345", 0x10), "local:a.xml;10;5");
}

TEST(PortUrl, InfoOfTheDescriptionUrl) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  uint32_t num_urls = 0;
  ASSERT_EQ(module->GetNumPortURLs(&num_urls), GC_ERR_SUCCESS);
  EXPECT_EQ(num_urls, 1u);

  struct Case {
    URL_INFO_CMD cmd;
    INFO_DATATYPE type;
    std::vector<unsigned char> value;
  };
  // The version, hash and file details come from the description TestModule declares; scheme and
  // file name follow from its local URL.
  const std::vector<Case> cases = {
      {URL_INFO_URL, INFO_DATATYPE_STRING, RawString(ExpectedUrl())},
      {URL_INFO_SCHEMA_VER_MAJOR, INFO_DATATYPE_INT32, Raw<int32_t>(1)},
      {URL_INFO_SCHEMA_VER_MINOR, INFO_DATATYPE_INT32, Raw<int32_t>(1)},
      {URL_INFO_FILE_VER_MAJOR, INFO_DATATYPE_INT32, Raw<int32_t>(2)},
      {URL_INFO_FILE_VER_MINOR, INFO_DATATYPE_INT32, Raw<int32_t>(9)},
      {URL_INFO_FILE_VER_SUBMINOR, INFO_DATATYPE_INT32, Raw<int32_t>(3)},
      {URL_INFO_FILE_SHA1_HASH, INFO_DATATYPE_BUFFER, TestSha1()},
      {URL_INFO_FILE_REGISTER_ADDRESS, INFO_DATATYPE_UINT64, Raw<uint64_t>(0xF0000000)},
      {URL_INFO_FILE_SIZE, INFO_DATATYPE_UINT64, Raw<uint64_t>(TestXml().size())},
      {URL_INFO_SCHEME, INFO_DATATYPE_INT32, Raw<int32_t>(URL_SCHEME_LOCAL)},
      {URL_INFO_FILENAME, INFO_DATATYPE_STRING, RawString(kXmlName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    // Each case starts from a buffer of 0xEE bytes. The reported size must equal the expected
    // length, and resizing drops the unwritten tail before the bytes are compared.
    std::vector<unsigned char> buffer(128, 0xEE);
    size_t size = buffer.size();
    INFO_DATATYPE type = 0;
    ASSERT_EQ(module->GetPortURLInfo(0, c.cmd, &type, buffer.data(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.value.size());
    buffer.resize(size);
    EXPECT_EQ(buffer, c.value);

    // Any index past the one URL fails whatever the command.
    size = 128;
    // Cleared so that the index error checked below can only come from this call.
    ClearLastError();
    EXPECT_EQ(module->GetPortURLInfo(1, c.cmd, &type, buffer.data(), &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(LastError(),
              ErrorString(GC_ERR_INVALID_INDEX,
                          "GetPortURLInfo: invalid URL index, not that many URLs available"));
  }

  // Index 1 fails with INVALID_INDEX even for an unknown command, while index 0 fails with
  // NOT_IMPLEMENTED, so the index is checked before the command.
  size_t size = 8;
  INFO_DATATYPE type = 0;
  ClearLastError();
  EXPECT_EQ(module->GetPortURLInfo(1, 11, &type, nullptr, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(module->GetPortURLInfo(0, 11, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_NOT_IMPLEMENTED,
                                     "GetPortURLInfo: unknown URL info command requested"));

  // The description the URL names is served, byte for byte, at the address it gives.
  std::string xml(TestXml().size(), '\0');
  size = xml.size();
  // Reading exactly the description's size at its address returns the text without a terminating
  // zero.
  ASSERT_EQ(module->ReadPort(xml_port_address, xml.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(xml, TestXml());
}

TEST(PortUrl, UnavailableInformation) {
  // One URL of another scheme with no optional information: each optional query fails with
  // NOT_AVAILABLE and its own text, while the scheme itself still answers.
  SharedPointer<BareModule> module = MakeConstructed<BareModule>(true);
  module->ConfigureHttpUrl();
  const std::string schema = "GetPortURLInfo: schema version not available";
  const std::string version = "GetPortURLInfo: XML version not available";
  const std::string sha1 = "GetPortURLInfo: SHA1 hash not available";
  // The double space is part of the expected text and must match character for character.
  const std::string local =
      "GetPortURLInfo: XML file register address/size  available only for local URL scheme";
  const std::vector<std::pair<URL_INFO_CMD, std::string>> cases = {
      {URL_INFO_SCHEMA_VER_MAJOR, schema},
      {URL_INFO_SCHEMA_VER_MINOR, schema},
      {URL_INFO_FILE_VER_MAJOR, version},
      {URL_INFO_FILE_VER_MINOR, version},
      {URL_INFO_FILE_VER_SUBMINOR, version},
      {URL_INFO_FILE_SHA1_HASH, sha1},
      {URL_INFO_FILE_REGISTER_ADDRESS, local},
      {URL_INFO_FILE_SIZE, local},
      {URL_INFO_FILENAME,
       "GetPortURLInfo: XML file name available only for local and file URL schemes"},
  };
  for (const auto& [cmd, text] : cases) {
    SCOPED_TRACE(cmd);
    size_t size = 64;
    INFO_DATATYPE type = 0;
    ClearLastError();
    // A null buffer is passed, so the NOT_AVAILABLE answer comes before any buffer is needed.
    EXPECT_EQ(module->GetPortURLInfo(0, cmd, &type, nullptr, &size), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError(), ErrorString(GC_ERR_NOT_AVAILABLE, text));
  }
  int32_t scheme = -1;
  size_t size = sizeof scheme;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(module->GetPortURLInfo(0, URL_INFO_SCHEME, &type, &scheme, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(scheme, URL_SCHEME_HTTP);
}

TEST(PortUrl, PortWithoutUrls) {
  // Without a port, num_urls keeps its prior 7, so a failed query writes nothing out.
  SharedPointer<BareModule> module = MakeConstructed<BareModule>(false);
  uint32_t num_urls = 7;
  ClearLastError();
  EXPECT_EQ(module->GetNumPortURLs(&num_urls), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(num_urls, 7u);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_NOT_IMPLEMENTED,
                                     "GetNumPortURLs: this module does not implement a port"));
  size_t size = 16;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(module->GetPortURLInfo(0, URL_INFO_URL, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError(), ErrorString(GC_ERR_NOT_IMPLEMENTED,
                                     "GetPortURLInfo: this module does not implement a port"));
  char url[16] = {};
  // The string form answers NO_DATA here, not NOT_IMPLEMENTED as the info queries do.
  EXPECT_EQ(module->GetPortURL(url, &size), GC_ERR_NO_DATA);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_NO_DATA, "GetPortURL: no URL's available for this port"));

  SharedPointer<TestModule> configured = MakeConstructed<TestModule>();
  ClearLastError();
  // A null pointer is refused even on a module whose port is fully configured.
  EXPECT_EQ(configured->GetNumPortURLs(nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_INVALID_PARAMETER, "GetNumPortURLs: invalid num_urls pointer"));
}

TEST(PortUrl, UrlStringQuery) {
  SharedPointer<TestModule> module = MakeConstructed<TestModule>();
  // The string form adds the schema version to the URL and ends in two zeros. Both zeros count in
  // the reported size.
  std::string expected = ExpectedUrl() + "?SchemaVersion=1.1.0";
  expected.push_back('\0');
  expected.push_back('\0');

  ClearLastError();
  EXPECT_EQ(module->GetPortURL(nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_INVALID_PARAMETER, "GetPortURL: invalid buffer size pointer"));

  size_t size = 0;
  // A null buffer with a size pointer is a size query: it succeeds and reports the full length.
  ASSERT_EQ(module->GetPortURL(nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, expected.size());

  std::string buffer(expected.size() + 8, 'x');
  // One byte short is refused, and the check below proves that not one byte of the buffer was
  // written.
  size = expected.size() - 1;
  EXPECT_EQ(module->GetPortURL(buffer.data(), &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError(),
            ErrorString(GC_ERR_BUFFER_TOO_SMALL,
                        "GetPortURL: the buffer is not sufficient for the URL string."));
  EXPECT_EQ(buffer, std::string(expected.size() + 8, 'x'));

  size = expected.size();
  ASSERT_EQ(module->GetPortURL(buffer.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, expected.size());
  EXPECT_EQ(buffer.substr(0, size), expected);

  // A larger buffer also succeeds, and size is set back to the string's length, not the buffer's.
  size = buffer.size();
  ASSERT_EQ(module->GetPortURL(buffer.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, expected.size());
}

}  // namespace
}  // namespace regmap_test
