// The camera register space behind the remote port: whole-register access, texts, the XML, the
// control registers, and the port's own information and URL.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ErrorHandling.h"
#include "MorloCameraRegisters.h"
#include "MorloGenTLVersion.h"
#include "remote_fixture.h"

namespace {

using Morlo::Exceptions::GCStandardException;
using MorloGenTL::AcquisitionMode;
using MorloGenTL::MorloDeviceState;
using remote_test::ExpectThrown;
using remote_test::RemoteTest;

// Each address is looked up by register name through CameraRegisterAddress when the program is
// compiled, so the tests follow the register table rather than fixed numbers.
constexpr uint64_t kGain = MorloGenTL::CameraRegisterAddress("Gain_Val");
constexpr uint64_t kExposureTime = MorloGenTL::CameraRegisterAddress("ExposureTime_Val");
constexpr uint64_t kEngine = MorloGenTL::CameraRegisterAddress("ExperimentalEngine_Val");
constexpr uint64_t kColorMode =
    MorloGenTL::CameraRegisterAddress("ProcessingColorExperimentalMode_Val");
constexpr uint64_t kStrictness =
    MorloGenTL::CameraRegisterAddress("ProcessingFiltersExperimentalHoleFillingStrictness_Val");
constexpr uint64_t kNoiseEnabled =
    MorloGenTL::CameraRegisterAddress("ProcessingFiltersNoiseRemovalEnabled_Val");
constexpr uint64_t kExtentsMin =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxExtentsMin_Val");
constexpr uint64_t kExtentsMax =
    MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxExtentsMax_Val");
constexpr uint64_t kPointAX = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointAX_Val");
constexpr uint64_t kPointAY = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointAY_Val");
constexpr uint64_t kPointAZ = MorloGenTL::CameraRegisterAddress("RegionOfInterestBoxPointAZ_Val");
constexpr uint64_t kAddAcquisition = MorloGenTL::CameraRegisterAddress("AddAcquisition_Val");
constexpr uint64_t kScan3dAxisMax = MorloGenTL::CameraRegisterAddress("Scan3dAxisMax_Val");
constexpr uint64_t kResetAcquisitions = MorloGenTL::CameraRegisterAddress("ResetAcquisitions_Val");
constexpr uint64_t kAcquisitionMode = MorloGenTL::CameraRegisterAddress("AcquisitionMode_Val");
constexpr uint64_t kAcquisitionStart = MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val");
constexpr uint64_t kAcquisitionStop = MorloGenTL::CameraRegisterAddress("AcquisitionStop_Val");
constexpr uint64_t kFrameCount = MorloGenTL::CameraRegisterAddress("AcquisitionFrameCount_Val");
constexpr uint64_t kTriggerSelector = MorloGenTL::CameraRegisterAddress("TriggerSelector_Val");
constexpr uint64_t kTriggerMode = MorloGenTL::CameraRegisterAddress("TriggerMode_Val");
constexpr uint64_t kTriggerSource = MorloGenTL::CameraRegisterAddress("TriggerSource_Val");
constexpr uint64_t kTriggerSoftware = MorloGenTL::CameraRegisterAddress("TriggerSoftware_Val");
constexpr uint64_t kSerialNumber = MorloGenTL::CameraRegisterAddress("DeviceSerialNumber_Val");
constexpr uint64_t kVendorName = MorloGenTL::CameraRegisterAddress("DeviceVendorName_Val");
constexpr uint64_t kModelName = MorloGenTL::CameraRegisterAddress("DeviceModelName_Val");
constexpr uint64_t kWidth = MorloGenTL::CameraRegisterAddress("Width_Val");
constexpr uint64_t kPixelSize = MorloGenTL::CameraRegisterAddress("PixelSize_Val");
constexpr uint64_t kUserSetSelector = MorloGenTL::CameraRegisterAddress("UserSetSelector_Val");
constexpr uint64_t kUserSetLoad = MorloGenTL::CameraRegisterAddress("UserSetLoad_Val");
constexpr uint64_t kPayloadSize = MorloGenTL::CameraRegisterAddress("PayloadSize_Val");
// The XML is not looked up by name like the registers above; it is read at the fixed address that
// MorloDeviceState declares for it.
constexpr uint64_t kXml = MorloDeviceState::kXmlAddress;

using RegisterSpace = RemoteTest;

// SHA-1 (FIPS 180-4) of `bytes`, computed here so that a digest the producer serves is compared
// with the bytes themselves.
std::vector<unsigned char> Sha1(const std::string& bytes) {
  // Rotates left by n bits. The only counts used are 1, 5 and 30, so the right shift by 32 - n
  // never reaches 32, which would be undefined for a 32-bit value.
  const auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  // These are the standard SHA-1 starting values of the five chaining words.
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message = bytes;
  // Padding appends one 0x80 byte, then zeros until the length is 56 modulo 64, then 8 length
  // bytes. For "abc" that is 3 + 1 + 52 + 8 = 64 bytes, one block. For 64 bytes of 'a' it is 64 +
  // 1 + 55 + 8 = 128 bytes, two blocks.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  // The length field counts the bits of the original bytes, not of the padded message, and is
  // appended most significant byte first.
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>(bits >> shift);
  // After padding, the message length is a multiple of 64, so every pass of this loop reads one
  // whole 64-byte block.
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[80];
    // The block's first 16 words are taken big-endian, four bytes each.
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int j = 0; j < 4; ++j)
        w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + 4 * i + j]);
    }
    // Each remaining schedule word is the XOR of four earlier words, rotated left by one.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // There are 80 steps in four groups of 20. Each group has its own mixing function and
    // constant.
    for (int i = 0; i < 80; ++i) {
      uint32_t f = 0, k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Unsigned 32-bit additions wrap modulo 2^32, which is the arithmetic SHA-1 requires.
      const uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    // The block's result is added into the chaining words, which carry over to the next block.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::vector<unsigned char> digest;
  // The five words are written out big-endian, giving the 20-byte digest.
  for (uint32_t word : h)
    for (int shift = 24; shift >= 0; shift -= 8)
      digest.push_back(static_cast<unsigned char>(word >> shift));
  return digest;
}

// Turns each byte into two lowercase hex digits, so 20 digest bytes become 40 characters. The
// three-byte buffer holds the two digits and snprintf's NUL.
std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string hex;
  char byte[3];
  for (unsigned char b : bytes) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  return hex;
}

// A read from another thread completes: the state lock is free again.
void ExpectStateUnlocked(MorloDeviceState& state) {
  // std::launch::async forces a separate thread. The read therefore has to take the state's lock
  // itself; it cannot run deferred on the calling thread.
  auto read = std::async(std::launch::async, [&state] {
    double gain = 0;
    state.readMemory(kGain, &gain, sizeof gain);
    return gain;
  });
  // The 30-second limit turns a lock left held into a reported failure in this assertion.
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the state lock was left held";
  // get() rethrows anything the read threw, so a read that failed does not pass silently.
  read.get();
}

// Every case targets a register boundary, a direction the register lacks, or the XML. Each must be
// refused with GC_ERR_INVALID_ADDRESS, both through the port and directly on the state.
TEST_F(RegisterSpace, OnlyWholeRegistersInTheirDirectionsAreReachable) {
  struct Case {
    const char* what;
    bool write;
    uint64_t address;
    size_t size;
  };
  // kGain + 1 lands inside the gain double. kEngine + 4 is the high half of an eight-byte
  // enumeration. The address past the space is the last table entry's address plus its length.
  const Case cases[] = {
      {"inside a register", false, kGain + 1, 4},
      {"inside a register", true, kGain + 1, 4},
      {"a partial double", false, kGain, 4},
      {"a partial double", true, kGain, 7},
      {"a partial u16", true, kAcquisitionMode, 1},
      {"a partial u32", false, kWidth, 3},
      {"before the register space", false, MorloGenTL::kCameraRegisters[0].address - 8, 8},
      {"past the last register", false,
       std::rbegin(MorloGenTL::kCameraRegisters)->address +
           std::rbegin(MorloGenTL::kCameraRegisters)->length,
       4},
      {"an enumeration's high half", false, kEngine + 4, 4},
      {"a read-only register", true, kWidth, 4},
      {"a read-only text", true, kVendorName, 256},
      {"AddAcquisition, a write-only command", false, kAddAcquisition, 1},
      {"a write-only command", false, kResetAcquisitions, 1},
      {"a write-only command", false, kAcquisitionStart, 4},
      {"a write-only command", false, kUserSetLoad, 4},
      {"the XML", true, kXml, 16},
      {"inside the XML", false, kXml + 1, 16},
  };
  // The buffer is filled with 0x5A so that a refused access that still wrote bytes shows up in the
  // comparison below. It is also large enough for the 256-byte text case.
  std::vector<unsigned char> buffer(512, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The size is copied for each case because the port writes the moved byte count back through
    // the pointer.
    size_t size = c.size;
    const GC_ERROR status = c.write ? remote_->WritePort(c.address, buffer.data(), &size)
                                    : remote_->ReadPort(c.address, buffer.data(), &size);
    EXPECT_EQ(status, GC_ERR_INVALID_ADDRESS);
    // A refusal reports zero bytes moved, not the requested size.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer, std::vector<unsigned char>(512, 0x5A)) << "a refused access moved bytes";
    // The state refuses with the code and text the port passes on.
    ExpectThrown(
        [&] {
          // The same address and size are given straight to the state, bypassing the port. This
          // pins down the exception the port turns into its return code.
          if (c.write)
            state_->writeMemory(c.address, buffer.data(), c.size);
          else
            state_->readMemory(c.address, buffer.data(), c.size);
        },
        GC_ERR_INVALID_ADDRESS, "Unknown register address.");
    // After each refusal, another thread must still be able to take the state lock.
    ExpectStateUnlocked(*state_);
  }
}

// A read may offer more room than the register needs; only the register's own length is written.
TEST_F(RegisterSpace, NumbersMoveExactlyTheirLength) {
  std::array<unsigned char, 8> bytes;
  bytes.fill(0xEE);
  size_t size = bytes.size();  // more than the register: only its 4 bytes are written
  ASSERT_EQ(remote_->ReadPort(kWidth, bytes.data(), &size), GC_ERR_SUCCESS);
  uint32_t width = 0;
  // The first four bytes hold the width in host order; the port reports itself little-endian in
  // PortInformationDescribesTheCameraPort.
  std::memcpy(&width, bytes.data(), 4);
  EXPECT_EQ(width, 1920u);
  // The fifth byte keeps its 0xEE fill, so nothing past the four-byte register was written.
  EXPECT_EQ(bytes[4], 0xEE);

  // 160 is 8 times the pixelSize() of 20 checked in ResolutionFollowsTheHardwareRevision. The
  // payload 46080000 is 1920 × 1200 × 20.
  EXPECT_EQ(ReadOk<uint32_t>(kPixelSize), 160u);
  EXPECT_EQ(ReadOk<uint32_t>(kPayloadSize), 46080000u);

  // An enumeration: the value in the low half, 0 in the high half, which a write ignores.
  EXPECT_EQ(Write<uint64_t>(kEngine, 0xFFFFFFFF00000001ULL), GC_ERR_SUCCESS);
  // The write of 0xFFFFFFFF00000001 reads back as 1: its high half was dropped.
  EXPECT_EQ(ReadOk<uint64_t>(kEngine), 1u);

  // A boolean: any byte but 0 switches it on, and it reads back as 1.
  EXPECT_EQ(Write<uint8_t>(kNoiseEnabled, 0), GC_ERR_SUCCESS);
  // A boolean register is read through a single byte.
  EXPECT_EQ(ReadOk<uint8_t>(kNoiseEnabled), 0);
  EXPECT_EQ(Write<uint8_t>(kNoiseEnabled, 7), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadOk<uint8_t>(kNoiseEnabled), 1);
}

// Each read text must fit, with its NUL, in the buffer the caller offers.
TEST_F(RegisterSpace, TextsMustFitTheCallersBuffer) {
  struct Case {
    uint64_t address;
    std::string text;
  };
  const Case cases[] = {{kVendorName, "Morlo"},
                        {kSerialNumber, remote_test::kDefaultSerial},
                        {kModelName, "Morlo M70"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The '#' fill makes any byte written past the text's NUL visible.
    std::vector<char> buffer(256, '#');
    size_t size = buffer.size();
    ASSERT_EQ(remote_->ReadPort(c.address, buffer.data(), &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(buffer.data(), c.text.c_str());
    EXPECT_EQ(buffer[c.text.size() + 1], '#') << "bytes after the NUL are left alone";

    // Room for the text but not its NUL: refused, nothing written.
    std::vector<char> small(c.text.size(), '#');
    size = small.size();
    // A buffer that is too small fails with GC_ERR_ERROR, not the GC_ERR_INVALID_ADDRESS of a
    // wrong XML size. The buffer stays all '#'.
    EXPECT_EQ(remote_->ReadPort(c.address, small.data(), &size), GC_ERR_ERROR);
    EXPECT_EQ(small, std::vector<char>(c.text.size(), '#'));
    // The failed read must not leave the state lock held.
    ExpectStateUnlocked(*state_);

    // Exactly the text plus its NUL is enough. For example, "Morlo" needs 6 bytes.
    std::vector<char> exact(c.text.size() + 1, '#');
    size = exact.size();
    EXPECT_EQ(remote_->ReadPort(c.address, exact.data(), &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(exact.data(), c.text.c_str());
  }
}

TEST_F(RegisterSpace, TheXmlIsReadWholeWithItsExactLength) {
  // ASSERT_FALSE below also keeps xml.size() - 1 from wrapping to the largest size_t in the loop.
  const std::string xml = ReadXml();
  ASSERT_FALSE(xml.empty());
  // rfind starting at position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
  EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);
  // Both one byte short and one byte long are refused. The XML can only be read with exactly its
  // own length, which ReadXml must therefore know.
  for (size_t wrong : {xml.size() - 1, xml.size() + 1}) {
    std::string buffer(wrong, '\0');
    size_t size = wrong;
    EXPECT_EQ(remote_->ReadPort(kXml, buffer.data(), &size), GC_ERR_INVALID_ADDRESS) << wrong;
  }
}

TEST_F(RegisterSpace, PortInformationDescribesTheCameraPort) {
  // The zeroed buffer makes std::string stop at the first NUL, even if the port wrote fewer bytes
  // than offered.
  auto text = [this](PORT_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    char buffer[256] = {};
    size_t size = sizeof buffer;
    EXPECT_EQ(remote_->GetPortInfo(cmd, &type, buffer, &size), GC_ERR_SUCCESS) << cmd;
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    return std::string(buffer);
  };
  auto flag = [this](PORT_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    // The value starts at 0xFF so that a flag the port never wrote cannot pass as 0 or 1.
    uint8_t value = 0xFF;
    size_t size = sizeof value;
    EXPECT_EQ(remote_->GetPortInfo(cmd, &type, &value, &size), GC_ERR_SUCCESS) << cmd;
    EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
    return value;
  };
  // The port's ID text must equal the ID returned by GetID.
  EXPECT_EQ(text(PORT_INFO_ID), remote_->GetID());
  EXPECT_EQ(text(PORT_INFO_VENDOR), "Morlo");
  EXPECT_EQ(text(PORT_INFO_MODEL), "Morlo M70");
  EXPECT_EQ(text(PORT_INFO_MODULE), "Device");
  EXPECT_EQ(text(PORT_INFO_PORTNAME), "Device");
  EXPECT_EQ(text(PORT_INFO_VERSION), MorloGenTL::kProducerVersion);
  // The port reports little-endian and readable and writable. This matches the byte order and
  // directions the other tests use.
  EXPECT_EQ(flag(PORT_INFO_LITTLE_ENDIAN), 1);
  EXPECT_EQ(flag(PORT_INFO_BIG_ENDIAN), 0);
  EXPECT_EQ(flag(PORT_INFO_ACCESS_READ), 1);
  EXPECT_EQ(flag(PORT_INFO_ACCESS_WRITE), 1);
  EXPECT_EQ(flag(PORT_INFO_ACCESS_NA), 0);
  EXPECT_EQ(flag(PORT_INFO_ACCESS_NI), 0);

  INFO_DATATYPE type = 0;
  // With no buffer and a size of 0, the command is still rejected for being unknown, not for
  // lacking space.
  size_t size = 0;
  EXPECT_EQ(remote_->GetPortInfo(PORT_INFO_CUSTOM_ID, &type, nullptr, &size),
            GC_ERR_NOT_IMPLEMENTED);
  ErrorInfo info;
  // The refusal leaves an error text behind, which GetTLErrorInfo hands back.
  ASSERT_TRUE(GetTLErrorInfo(info));
  EXPECT_EQ(info.text, "GetPortInfo: unknown port info command requested for remote device");
}

TEST_F(RegisterSpace, TheUrlNamesTheCameraXml) {
  const std::string xml = ReadXml();
  uint32_t count = 0;
  ASSERT_EQ(remote_->GetNumPortURLs(&count), GC_ERR_SUCCESS);
  // Exactly one URL is offered, so index 0 is the only valid one in the lambdas below.
  EXPECT_EQ(count, 1u);

  auto url_text = [this](URL_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    char buffer[256] = {};
    size_t size = sizeof buffer;
    EXPECT_EQ(remote_->GetPortURLInfo(0, cmd, &type, buffer, &size), GC_ERR_SUCCESS);
    return std::string(buffer);
  };
  auto url_int = [this](URL_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    // The value starts at -1 so that an integer the port never wrote cannot match the expected
    // values.
    int32_t value = -1;
    size_t size = sizeof value;
    EXPECT_EQ(remote_->GetPortURLInfo(0, cmd, &type, &value, &size), GC_ERR_SUCCESS);
    return value;
  };
  char hex_length[32];
  // %zx writes the XML length in lowercase hex without leading zeros. For example, 4660 bytes give
  // "1234".
  std::snprintf(hex_length, sizeof hex_length, "%zx", xml.size());
  // In the local URL form, the file name, start address and length follow the scheme, separated by
  // semicolons. The address and length are in hex.
  EXPECT_EQ(url_text(URL_INFO_URL), std::string("local:MorloGenICam.xml;f0000000;") + hex_length);
  EXPECT_EQ(url_text(URL_INFO_FILENAME), "MorloGenICam.xml");
  EXPECT_EQ(url_int(URL_INFO_SCHEME), URL_SCHEME_LOCAL);
  EXPECT_EQ(url_int(URL_INFO_SCHEMA_VER_MAJOR), 1);
  EXPECT_EQ(url_int(URL_INFO_SCHEMA_VER_MINOR), 1);
  // The file version is the description's own, and the producer's.
  EXPECT_EQ(url_int(URL_INFO_FILE_VER_MAJOR), MorloGenTL::kVersionMajor);
  EXPECT_EQ(url_int(URL_INFO_FILE_VER_MINOR), MorloGenTL::kVersionMinor);
  EXPECT_EQ(url_int(URL_INFO_FILE_VER_SUBMINOR), MorloGenTL::kVersionSubminor);
  // The leading space and the quotes keep "MinorVersion" from matching inside "SubMinorVersion",
  // and 1 from matching inside 10.
  const auto attribute = [&xml](const std::string& name, int32_t value) {
    return xml.find(" " + name + "=\"" + std::to_string(value) + "\"") != std::string::npos;
  };
  EXPECT_TRUE(attribute("MajorVersion", MorloGenTL::kVersionMajor));
  EXPECT_TRUE(attribute("MinorVersion", MorloGenTL::kVersionMinor));
  EXPECT_TRUE(attribute("SubMinorVersion", MorloGenTL::kVersionSubminor));

  // The digest the URL gives, and the manifest's, are those of the bytes the port serves.
  ASSERT_EQ(Hex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");  // the test's own SHA-1
  // Sixty-four bytes of input pad to two blocks, so this second known digest also checks the carry
  // between blocks.
  ASSERT_EQ(Hex(Sha1(std::string(64, 'a'))), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
  const std::string served = Hex(Sha1(xml));
  INFO_DATATYPE type = 0;
  // A SHA-1 digest is 20 bytes, and the port must fill exactly that many.
  std::array<unsigned char, 20> sha1{};
  size_t size = sha1.size();
  ASSERT_EQ(remote_->GetPortURLInfo(0, URL_INFO_FILE_SHA1_HASH, &type, sha1.data(), &size),
            GC_ERR_SUCCESS);
  EXPECT_EQ(size, sha1.size());
  EXPECT_EQ(Hex(std::vector<unsigned char>(sha1.begin(), sha1.end())), served);
  // The state's manifest table must hold one entry, whose hash matches the bytes served.
  const std::vector<URLInfo_> manifest = state_->getManifestTable();
  ASSERT_EQ(manifest.size(), 1u);
  EXPECT_EQ(Hex(manifest[0].sha1_hash), served);
}

// Each control register accepts a fixed set of values. A refused write leaves the last accepted
// value and names the allowed values in the error text.
TEST_F(RegisterSpace, AcquisitionAndTriggerRegistersTakeOnlyTheirValues) {
  // Continuous at open: a consumer that never sets the mode streams.
  EXPECT_EQ(ReadOk<uint16_t>(kAcquisitionMode), 1);
  // The frame count starts at 1 and the trigger registers at 0.
  EXPECT_EQ(ReadOk<uint32_t>(kFrameCount), 1u);
  EXPECT_EQ(ReadOk<uint32_t>(kTriggerSelector), 0u);  // FrameStart
  EXPECT_EQ(ReadOk<uint32_t>(kTriggerMode), 0u);      // Off
  EXPECT_EQ(ReadOk<uint32_t>(kTriggerSource), 0u);    // Software

  struct Case {
    const char* feature;
    uint64_t address;
    size_t length;
    // Values are written in order, so the last one is what each refusal must leave in place. For
    // AcquisitionFrameCount that is 7.
    std::vector<uint32_t> accepted;  // the last one stays
    std::vector<uint32_t> refused;
    const char* named;  // in the refusal's text
  };
  const Case cases[] = {
      {"AcquisitionMode", kAcquisitionMode, 2, {0, 1, 2, 3}, {4, 9, 0xFFFF}, "Continuous (1)"},
      {"AcquisitionFrameCount", kFrameCount, 4, {1, 10000, 7}, {0, 10001, 0xFFFFFFFF}, "10000"},
      {"TriggerSelector", kTriggerSelector, 4, {0}, {1, 0xFFFFFFFF}, "FrameStart (0)"},
      {"TriggerMode", kTriggerMode, 4, {1, 0, 1}, {2, 0xFFFFFFFF}, "Off (0) and On (1)"},
      {"TriggerSource", kTriggerSource, 4, {0}, {1, 5}, "Software (0)"},
  };
  const auto write = [this](const Case& c, uint32_t value) {
    // A length of 2 selects a 16-bit access. The cast cannot lose bits here because the two-byte
    // case's values stay at or below 0xFFFF.
    return c.length == 2 ? Write<uint16_t>(c.address, static_cast<uint16_t>(value))
                         : Write<uint32_t>(c.address, value);
  };
  const auto read = [this](const Case& c) -> uint32_t {
    return c.length == 2 ? ReadOk<uint16_t>(c.address) : ReadOk<uint32_t>(c.address);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    for (const uint32_t value : c.accepted) {
      ASSERT_EQ(write(c, value), GC_ERR_SUCCESS) << value;
      EXPECT_EQ(read(c), value);
    }
    for (const uint32_t value : c.refused) {
      SCOPED_TRACE(value);
      EXPECT_EQ(write(c, value), GC_ERR_INVALID_VALUE);
      ErrorInfo error;
      ASSERT_TRUE(GetTLErrorInfo(error));
      // The error text must name the feature and the values it allows.
      EXPECT_NE(error.text.find(c.feature), std::string::npos) << error.text;
      EXPECT_NE(error.text.find(c.named), std::string::npos) << error.text;
      EXPECT_EQ(read(c), c.accepted.back());
    }
  }
  // The last accepted AcquisitionMode value, 3, is what the state's mode reports as
  // MultiAcquisitionFrame.
  EXPECT_EQ(state_->getAcquisitionMode(), AcquisitionMode::MultiAcquisitionFrame);
}

// The acquisition state machine as the registers drive it, without a data stream: what the
// capture loop would be told next.
TEST_F(RegisterSpace, AcquisitionCommandsDriveTheStateMachine) {
  using State = MorloGenTL::AcquisitionControl::State;
  using Order = MorloGenTL::AcquisitionControl::Order;
  // next() with a zero timeout returns at once with the order the capture loop would act on now.
  MorloGenTL::AcquisitionControl& control = state_->acquisition();
  const auto next = [&control] { return control.next(std::chrono::milliseconds(0)); };
  const auto expect_capture = [&](AcquisitionMode mode) {
    const Order order = next();
    EXPECT_EQ(order.kind, Order::Capture);
    EXPECT_EQ(order.mode, mode);
  };

  // Written before the stream arms, AcquisitionStart does not count.
  ASSERT_EQ(Write<uint32_t>(kAcquisitionStart, 1), GC_ERR_SUCCESS);
  // Before arm(), AcquisitionStart leaves the control Disarmed. arm() then moves it to Stopped
  // without a pending start.
  EXPECT_EQ(control.state(), State::Disarmed);
  control.arm();
  EXPECT_EQ(control.state(), State::Stopped);
  // With nothing to capture, the loop is told to check the camera.
  EXPECT_EQ(next().kind, Order::CheckCamera);

  // Continuous streams until AcquisitionStop; any written value acts.
  for (const uint32_t value : {1u, 0u, 0xDEADBEEFu}) {
    // The written value is ignored; any value, even 0, starts the acquisition.
    ASSERT_EQ(Write<uint32_t>(kAcquisitionStart, value), GC_ERR_SUCCESS);
    EXPECT_EQ(control.state(), State::Streaming);
    expect_capture(AcquisitionMode::Continuous);
    expect_capture(AcquisitionMode::Continuous);
    ASSERT_EQ(Write<uint32_t>(kAcquisitionStop, value), GC_ERR_SUCCESS);
    EXPECT_EQ(control.state(), State::Stopped);
  }

  // SingleFrame, MultiFrame and MultiAcquisitionFrame end by themselves; the mode and count apply
  // from the next AcquisitionStart.
  ASSERT_EQ(Write<uint32_t>(kFrameCount, 3), GC_ERR_SUCCESS);
  // Each pair is a mode and the frames it captures. Mode 0 takes 1, mode 2 takes the frame count
  // of 3 written above, and mode 3 takes 1.
  const std::pair<uint16_t, int> modes[] = {{0, 1}, {2, 3}, {3, 1}};
  for (const auto& [mode, frames] : modes) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Write<uint16_t>(kAcquisitionMode, mode), GC_ERR_SUCCESS);
    EXPECT_EQ(control.state(), State::Stopped);
    ASSERT_EQ(Write<uint32_t>(kAcquisitionStart, 1), GC_ERR_SUCCESS);
    // After the last frame, the control falls back to Stopped without an AcquisitionStop.
    for (int i = 0; i < frames; ++i) expect_capture(static_cast<AcquisitionMode>(mode));
    EXPECT_EQ(control.state(), State::Stopped);
    EXPECT_EQ(next().kind, Order::CheckCamera);
  }

  // Triggered: one frame per trigger, triggers beyond the frames left and without the trigger
  // mode or a started acquisition refused, waiting triggers discarded by AcquisitionStop.
  ASSERT_EQ(Write<uint16_t>(kAcquisitionMode, 2), GC_ERR_SUCCESS);        // MultiFrame, 3 frames
  // With TriggerMode Off, a software trigger is refused.
  EXPECT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_ACCESS_DENIED);  // TriggerMode Off
  ASSERT_EQ(Write<uint32_t>(kTriggerMode, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_ACCESS_DENIED);  // not started
  ASSERT_EQ(Write<uint32_t>(kAcquisitionStart, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(control.state(), State::AwaitingTrigger);
  EXPECT_EQ(next().kind, Order::CheckCamera);
  // Three triggers match the frame count of 3; a fourth finds no frame left.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_ACCESS_DENIED);  // no frame left
  EXPECT_EQ(control.state(), State::Triggered);
  // One frame is captured and two triggers are still waiting when the stop arrives.
  expect_capture(AcquisitionMode::MultiFrame);
  ASSERT_EQ(Write<uint32_t>(kAcquisitionStop, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(next().kind, Order::CheckCamera);  // the two waiting triggers went with the stop
  // TriggerMode Off streams again, without the waiting triggers.
  ASSERT_EQ(Write<uint16_t>(kAcquisitionMode, 1), GC_ERR_SUCCESS);
  // In Continuous mode with TriggerMode On, a trigger after the start is accepted. Setting
  // TriggerMode to 0 switches straight to Streaming, and setting it back to 1 returns to
  // AwaitingTrigger.
  ASSERT_EQ(Write<uint32_t>(kAcquisitionStart, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint32_t>(kTriggerMode, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(control.state(), State::Streaming);
  ASSERT_EQ(Write<uint32_t>(kTriggerMode, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(control.state(), State::AwaitingTrigger);

  // The stream's stop ends the loop, even while it waits; a new arm forgets the acquisition.
  auto waiting = std::async(std::launch::async,
                            [&control] { return control.next(std::chrono::minutes(10)).kind; });
  // The 20 ms timeout shows that next() really blocks. abort() must then wake it with End, well
  // before its ten-minute limit.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  control.abort();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), Order::End);
  // disarm() drops the acquisition, so a trigger is refused again.
  control.disarm();
  EXPECT_EQ(control.state(), State::Disarmed);
  EXPECT_EQ(Write<uint32_t>(kTriggerSoftware, 1), GC_ERR_ACCESS_DENIED);
}

// The saved sets have tests of their own (test_user_sets.cpp); here no set was ever saved.
TEST_F(RegisterSpace, UserSetLoadOfDefaultRestoresTheFactorySettings) {
  // The factory gain is read first so that it can be compared after the load.
  const double default_gain = ReadOk<double>(kGain);
  ASSERT_EQ(Write<double>(kGain, 4.0), GC_ERR_SUCCESS);
  // AddAcquisition records an acquisition for the multi-acquisition mode, which is the entry later
  // checked with its gain of 4.0.
  ASSERT_EQ(Write<uint8_t>(kAddAcquisition, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Write<uint16_t>(kAcquisitionMode, 3), GC_ERR_SUCCESS);

  // A selector without a set is refused at the write; a set never saved cannot be loaded.
  EXPECT_EQ(Write<uint32_t>(kUserSetSelector, 4), GC_ERR_INVALID_VALUE);
  // The refused selector 4 leaves the selector at its starting value 0.
  EXPECT_EQ(ReadOk<uint32_t>(kUserSetSelector), 0u);
  ASSERT_EQ(Write<uint32_t>(kUserSetSelector, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadOk<uint32_t>(kUserSetSelector), 1u);
  // UserSet1 was never saved, so the load fails with GC_ERR_NOT_AVAILABLE and the gain keeps its
  // 4.0.
  EXPECT_EQ(Write<uint32_t>(kUserSetLoad, 1), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(ReadOk<double>(kGain), 4.0);
  ExpectStateUnlocked(*state_);
  // Directly on the state, the same refusal is an exception. Its message starts with the feature
  // and the set's name.
  remote_test::CheckThrown<Morlo::Exceptions::GCException>(
      [&] {
        uint32_t one = 1;
        state_->writeMemory(kUserSetLoad, &one, sizeof one);
      },
      [](const Morlo::Exceptions::GCException& e) {
        EXPECT_EQ(e.errorCode(), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(e.errorMessage().rfind("UserSetLoad: UserSet1 has not been saved", 0), 0u)
            << e.errorMessage();
      },
      std::source_location::current());

  // Selector 0 loads the factory settings, which always exist.
  ASSERT_EQ(Write<uint32_t>(kUserSetSelector, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(Write<uint32_t>(kUserSetLoad, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadOk<double>(kGain), default_gain);
  // The single-frame settings become the camera's default sequence settings, with the default
  // acquisition as their one acquisition.
  EXPECT_EQ(state_->settings(AcquisitionMode::SingleFrame), [&] {
    Morlo::Settings defaults = camera_->defaultSequenceSettings();
    defaults.set(Morlo::Settings::Acquisitions{camera_->defaultAcquisitionSettings()});
    return defaults;
  }());
  // The mode and the added acquisition stay.
  EXPECT_EQ(ReadOk<uint16_t>(kAcquisitionMode), 3);
  // The acquisition added earlier keeps the gain it had when added, 4.0, even though the load
  // reset the live gain.
  const Morlo::Settings multi = state_->settings(AcquisitionMode::MultiAcquisitionFrame);
  ASSERT_EQ(multi.acquisitions().size(), 1u);
  EXPECT_EQ(multi.acquisitions()[0].gain().value(), 4.0);
}

// Each case writes raw bytes through the port. A refused value must return GC_ERR_ERROR and leave
// the stored single-frame settings exactly as before.
TEST_F(RegisterSpace, RefusedSettingsStoreNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    uint64_t address;
    std::vector<unsigned char> bytes;
  };
  // Copies a value's own bytes, in host order, for a raw port write.
  auto bytes_of = [](auto value) {
    std::vector<unsigned char> b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
  };
  // ~uint64_t{0} is larger than any signed 64-bit value. 0xFFFFFFFF read as a signed 32-bit
  // enumeration is -1.
  const Case cases[] = {
      {"gain above its range", kGain, bytes_of(20.0)},
      {"gain not a number", kGain, bytes_of(nan)},
      {"exposure below its range", kExposureTime, bytes_of(uint64_t{1676})},
      {"exposure above its range", kExposureTime, bytes_of(uint64_t{100001})},
      {"exposure beyond a signed 64-bit number", kExposureTime, bytes_of(~uint64_t{0})},
      {"engine without a name", kEngine, bytes_of(uint64_t{2})},
      {"colour mode without a name", kColorMode, bytes_of(uint64_t{3})},
      {"negative enumeration", kColorMode, bytes_of(uint64_t{0xFFFFFFFF})},
      {"negative strictness", kStrictness, bytes_of(int32_t{-1})},
      {"strictness above its range", kStrictness, bytes_of(int32_t{5})},
      {"box minimum above the maximum", kExtentsMin, bytes_of(500.5)},
      {"box maximum below the minimum", kExtentsMax, bytes_of(-500.5)},
      {"box minimum not a number", kExtentsMin, bytes_of(nan)},
  };
  // The snapshot is taken once. Every case is compared with it, so a write that stored part of its
  // value also fails.
  const Morlo::Settings before = state_->settings(AcquisitionMode::SingleFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t size = c.bytes.size();
    EXPECT_EQ(remote_->WritePort(c.address, c.bytes.data(), &size), GC_ERR_ERROR);
    EXPECT_EQ(state_->settings(AcquisitionMode::SingleFrame), before);
    ExpectStateUnlocked(*state_);
  }
}

TEST_F(RegisterSpace, PairsAndPointsChangeOnlyTheWrittenPart) {
  // Widening past the other bound takes the suitable order.
  ASSERT_EQ(Write<double>(kExtentsMax, 2000.0), GC_ERR_SUCCESS);
  // The maximum is raised before the minimum, so each single write keeps minimum ≤ maximum. A
  // crossing write is refused, as RefusedSettingsStoreNothing shows.
  ASSERT_EQ(Write<double>(kExtentsMin, 1000.0), GC_ERR_SUCCESS);
  const auto extents = state_->settings(AcquisitionMode::SingleFrame)
                           .get<Morlo::Settings::RegionOfInterest::Box::Extents>();
  EXPECT_EQ(extents.value(), Morlo::Range<double>(1000.0, 2000.0));

  const Morlo::PointXYZ before = state_->settings(AcquisitionMode::SingleFrame)
                                     .get<Morlo::Settings::RegionOfInterest::Box::PointA>()
                                     .value();
  // Only Y of PointA is written. X and Z must keep their previous values, both in the settings and
  // in their own registers.
  ASSERT_EQ(Write<float>(kPointAY, 12.5F), GC_ERR_SUCCESS);
  const Morlo::PointXYZ after = state_->settings(AcquisitionMode::SingleFrame)
                                    .get<Morlo::Settings::RegionOfInterest::Box::PointA>()
                                    .value();
  EXPECT_EQ(after, (Morlo::PointXYZ{before.x, 12.5F, before.z}));
  EXPECT_EQ(ReadOk<float>(kPointAX), before.x);
  EXPECT_EQ(ReadOk<float>(kPointAY), 12.5F);
  EXPECT_EQ(ReadOk<float>(kPointAZ), before.z);
}

// Capture width and payload by the camera's hardware revision.
TEST(DeviceStateConstruction, ResolutionFollowsTheHardwareRevision) {
  // The simulation is reset before and after, so the cameras plugged in here do not leak into
  // other tests.
  remote_test::ResetSimulation();
  struct Case {
    const char* serial;
    uint32_t major;
    uint32_t width;
    uint32_t payload;
    double depth_min;  // the measuring range along z (Scan3dAxisMin and Max of CoordinateC)
    double depth_max;
  };
  // Revisions 0 and 3 give a width of 1920 and revision 4 gives 1944. The payload is width × 1200
  // × 20, for example 1944 × 1200 × 20 = 46656000.
  const Case known[] = {{"R0", 0, 1920, 46080000, 200, 2000},
                        {"R3", 3, 1920, 46080000, 200, 2000},
                        {"R4", 4, 1944, 46656000, 300, 3000}};
  for (const Case& c : known) {
    SCOPED_TRACE(c.serial);
    Morlo::Simulation::plug(remote_test::CameraOf(c.serial, c.major, 2));
    MorloGenTL::ConcurrentCamera camera = remote_test::FindCamera(c.serial);
    camera.withCamera([](Morlo::Camera& sdk) { sdk.connect(); });
    MorloDeviceState state(camera);
    uint32_t width = 0;
    state.readMemory(kWidth, &width, sizeof width);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(state.captureWidth(), c.width);
    EXPECT_EQ(state.captureHeight(), 1200u);
    EXPECT_EQ(state.pixelSize(), 20u);
    EXPECT_EQ(state.getPayloadSize(), c.payload);
    // Selector 2 picks CoordinateC, whose axis limits give the measuring range along z.
    const uint32_t coordinate_c = 2;
    state.writeMemory(MorloGenTL::CameraRegisterAddress("Scan3dCoordinateSelector_Val"),
                      &coordinate_c, sizeof coordinate_c);
    double min = 0;
    double max = 0;
    state.readMemory(MorloGenTL::CameraRegisterAddress("Scan3dAxisMin_Val"), &min, sizeof min);
    state.readMemory(kScan3dAxisMax, &max, sizeof max);
    EXPECT_EQ(min, c.depth_min);
    EXPECT_EQ(max, c.depth_max);
  }
  // Revisions 1, 2 and 5 have no resolution, so constructing the state throws. The error text
  // joins the major revision with the 7 passed to CameraOf, for example "5.7".
  for (uint32_t major : {1u, 2u, 5u}) {
    std::string serial = "U";  // built in two steps: GCC 12 at -O3 warns on "U" + to_string()
    serial += std::to_string(major);
    Morlo::Simulation::plug(remote_test::CameraOf(serial, major, 7));
    SCOPED_TRACE("major " + std::to_string(major));
    ExpectThrown<GCStandardException>(
        [&] { MorloDeviceState state(remote_test::FindCamera(serial)); },
        "No resolution for camera revision " + std::to_string(major) + ".7");
  }
  remote_test::ResetSimulation();
}

TEST(RemoteConstruction, NeedsAStateAndMarksAPortWithoutTagDead) {
  remote_test::ResetSimulation();
  // A null shared state is refused when the remote is constructed.
  ExpectThrown<GCStandardException>(
      [] {
        MorloGenTL::MorloDeviceRemote remote(
            SharedPointer<DeviceTag>(MakeSharedPointer<remote_test::FakeDeviceTag>("X")),
            SharedPointer<MorloDeviceState>());
      },
      "SharedState is null pointer.");

  auto state =
      MakeSharedPointer<MorloDeviceState>(remote_test::FindCamera(remote_test::kDefaultSerial));
  // A remote built without a device tag is marked dead by PostConstruct. It then reports access
  // NA, and neither read nor write.
  MorloGenTL::MorloDeviceRemote remote(SharedPointer<DeviceTag>(), state);
  remote.PostConstruct();
  EXPECT_TRUE(remote.IsDead());
  INFO_DATATYPE type = 0;
  uint8_t value = 0;
  // The size stays 1 for all three queries, because each flag is a single byte.
  size_t size = 1;
  ASSERT_EQ(remote.GetPortInfo(PORT_INFO_ACCESS_NA, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(remote.GetPortInfo(PORT_INFO_ACCESS_READ, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(remote.GetPortInfo(PORT_INFO_ACCESS_WRITE, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0);
}

}  // namespace
