// Loads, uses and unloads the producer many times in one process, as consumers that scan for
// producers or reload plug-ins do: with GCCloseLib before the unload, and without it (the unload
// must then release everything itself). After every unload the producer and the SDK are gone, no
// thread of theirs is left, and the next load starts uninitialized. The asan preset's
// LeakSanitizer checks at exit that no cycle left memory behind.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "GenTLCInterface.h"
#include "MorloCameraRegisters.h"

namespace {

constexpr uint64_t kDeviceVendorName = MorloGenTL::CameraRegisterAddress("DeviceVendorName_Val");
constexpr int kCycles = 12;

size_t ThreadCount() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

struct Loaded {
  void* handle = nullptr;
#define MORLO_MEMBER(name, params, args) P##name name = nullptr;
  MORLO_GENTL_FUNCTIONS(MORLO_MEMBER)
#undef MORLO_MEMBER

  bool Load() {
    handle = dlopen(MORLO_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
#define MORLO_RESOLVE(name, params, args)                 \
  name = reinterpret_cast<P##name>(dlsym(handle, #name)); \
  if (name == nullptr) return false;
    MORLO_GENTL_FUNCTIONS(MORLO_RESOLVE)
#undef MORLO_RESOLVE
    return true;
  }
};

bool StillLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Opens System, Interface, Device and remote port, reads a camera register and registers an
// event on the device; everything is left open.
void Use(const Loaded& cti) {
  TL_HANDLE system = nullptr;
  ASSERT_EQ(cti.TLOpen(&system), GC_ERR_SUCCESS);
  ASSERT_EQ(cti.TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(cti.TLOpenInterface(system, "Morlo_ITF_main", &itf), GC_ERR_SUCCESS);
  ASSERT_EQ(cti.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(cti.IFOpenDevice(itf, "Morlo_DEV_20077B66", DEVICE_ACCESS_CONTROL, &device),
            GC_ERR_SUCCESS);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(cti.DevGetPort(device, &port), GC_ERR_SUCCESS);
  char vendor[256] = {};
  size_t size = sizeof vendor;
  ASSERT_EQ(cti.GCReadPort(port, kDeviceVendorName, vendor, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(vendor, "Morlo");
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(cti.GCRegisterEvent(device, EVENT_ERROR, &event), GC_ERR_SUCCESS);
  // A failure leaves a per-thread error record behind, which the unload must release too.
  EXPECT_EQ(cti.TLGetInfo(nullptr, TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_HANDLE);
}

class LoadUnload : public testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    unsetenv("MORLO_SIM_CAMERAS");
    setenv("MORLO_SIM_LATENCY", "none", 1);
  }
};

TEST_P(LoadUnload, EveryCycleStartsFreshAndLeavesNothing) {
  const bool close_lib = GetParam();
  const size_t threads = ThreadCount();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Loaded cti;
    ASSERT_TRUE(cti.Load()) << dlerror();
    ASSERT_EQ(cti.GCInitLib(), GC_ERR_SUCCESS) << "a previous load left the library initialized";
    Use(cti);
    if (close_lib) {
      ASSERT_EQ(cti.GCCloseLib(), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(dlclose(cti.handle), 0) << dlerror();
    EXPECT_FALSE(StillLoaded(MORLO_CTI_PATH)) << "the producer stays mapped after dlclose";
    EXPECT_EQ(ThreadCount(), threads) << "a thread outlived the unload";
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, LoadUnload, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? std::string("WithCloseLib")
                                                   : std::string("WithoutCloseLib");
                         });

// Two loads at once name the same producer: the second dlopen shares the first one's state, and
// the producer stays usable until the last handle is closed.
TEST(LoadUnloadShared, NestedLoadsShareOneProducer) {
  Loaded first;
  ASSERT_TRUE(first.Load()) << dlerror();
  ASSERT_EQ(first.GCInitLib(), GC_ERR_SUCCESS);
  Loaded second;
  ASSERT_TRUE(second.Load()) << dlerror();
  EXPECT_EQ(second.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  ASSERT_EQ(dlclose(second.handle), 0);
  TL_HANDLE system = nullptr;
  EXPECT_EQ(first.TLOpen(&system), GC_ERR_SUCCESS);
  EXPECT_EQ(first.GCCloseLib(), GC_ERR_SUCCESS);
  ASSERT_EQ(dlclose(first.handle), 0);
  EXPECT_FALSE(StillLoaded(MORLO_CTI_PATH));
}

}  // namespace
