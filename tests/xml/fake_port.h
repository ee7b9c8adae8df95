// A GenTL port made of byte arrays, for driving GenApi descriptions without a producer.
#ifndef MORLO_TESTS_XML_FAKE_PORT_H
#define MORLO_TESTS_XML_FAKE_PORT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "GenTLCInterface.h"

class FakePort {
 public:
  struct Access {
    uint64_t address;
    size_t size;
    bool write;
  };

  // Declares `size` bytes at `address`, zero-filled. Regions must not overlap.
  void AddRegion(uint64_t address, size_t size, bool readable = true, bool writable = true) {
    regions_[address] = Region{std::vector<uint8_t>(size), readable, writable};
  }

  void SetU32(uint64_t address, uint32_t value) { Put(address, &value, sizeof value); }
  uint32_t GetU32(uint64_t address) {
    uint32_t value = 0;
    std::memcpy(&value, Locate(address, sizeof value), sizeof value);
    return value;
  }
  void SetString(uint64_t address, const std::string& text) {
    Put(address, text.data(), text.size());
  }

  // Every access made through the C entry points, in order.
  const std::vector<Access>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  bool WasRead(uint64_t address) const {
    for (const Access& a : log_)
      if (!a.write && a.address == address) return true;
    return false;
  }

  // Makes the next accesses report this many bytes fewer than requested, as a faulty port might.
  void ShortTransfers(size_t missing) { short_by_ = missing; }

  // With the signatures of GCReadPort and GCWritePort; `port` is the FakePort.
  static GC_ERROR Read(void* port, uint64_t address, void* buffer, size_t* size) {
    return static_cast<FakePort*>(port)->Transfer(address, buffer, size, false);
  }
  static GC_ERROR Write(void* port, uint64_t address, const void* buffer, size_t* size) {
    return static_cast<FakePort*>(port)->Transfer(address, const_cast<void*>(buffer), size, true);
  }

 private:
  struct Region {
    std::vector<uint8_t> bytes;
    bool readable;
    bool writable;
  };

  // The region that holds [address, address + size) entirely, or nullptr.
  Region* Find(uint64_t address, size_t size, size_t* offset) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) return nullptr;
    --it;
    const uint64_t start = it->first;
    if (address - start > it->second.bytes.size() ||
        size > it->second.bytes.size() - (address - start))
      return nullptr;
    *offset = address - start;
    return &it->second;
  }

  uint8_t* Locate(uint64_t address, size_t size) {
    size_t offset = 0;
    Region* region = Find(address, size, &offset);
    if (region == nullptr) throw std::out_of_range("FakePort: no region at this address");
    return region->bytes.data() + offset;
  }

  void Put(uint64_t address, const void* data, size_t size) {
    std::memcpy(Locate(address, size), data, size);
  }

  GC_ERROR Transfer(uint64_t address, void* buffer, size_t* size, bool write) {
    log_.push_back(Access{address, *size, write});
    size_t offset = 0;
    Region* region = Find(address, *size, &offset);
    if (region == nullptr) return GC_ERR_INVALID_ADDRESS;
    if (write ? !region->writable : !region->readable) return GC_ERR_ACCESS_DENIED;
    if (write)
      std::memcpy(region->bytes.data() + offset, buffer, *size);
    else
      std::memcpy(buffer, region->bytes.data() + offset, *size);
    *size -= std::min(short_by_, *size);
    return GC_ERR_SUCCESS;
  }

  std::map<uint64_t, Region> regions_;
  std::vector<Access> log_;
  size_t short_by_ = 0;
};

#endif  // MORLO_TESTS_XML_FAKE_PORT_H
