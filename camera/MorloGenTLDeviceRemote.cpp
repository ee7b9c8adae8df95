#include "MorloGenTLDeviceRemote.h"

#include "ErrorHandling.h"

namespace MorloGenTL {

namespace {

constexpr const char* kChannel = "MorloDeviceRemote";

// Checked before the port itself is built, so that a refused construction leaves no half-built
// handle object behind.
const SharedPointer<DeviceTag>& RequireState(const SharedPointer<DeviceTag>& tag,
                                             const SharedPointer<MorloDeviceState>& state) {
  if (!state) throw Morlo::Exceptions::GCStandardException("SharedState is null pointer.");
  return tag;
}

// One register access. A refused access also leaves its reason as the thread's last error:
// otherwise GCGetLastError would hand the consumer the text of some earlier failure.
template <class Access>
GC_ERROR GuardedRegisterAccess(const char* name, Access&& access) {
  return GuardedConsumerHook(kChannel, name, [&]() -> GC_ERROR {
    access();
    return GC_ERR_SUCCESS;
  });
}

}  // namespace

MorloDeviceRemote::MorloDeviceRemote(const SharedPointer<DeviceTag>& tag,
                                     const SharedPointer<MorloDeviceState>& state)
    : GenTLRemoteDevice(RequireState(tag, state)), state_(state) {}

bool MorloDeviceRemote::IsLittleEndianPort() const {
  return GuardedHook(kChannel, "IsLittleEndianPort", false, [] { return true; });
}

bool MorloDeviceRemote::IsWritablePort() const {
  return GuardedHook(kChannel, "IsWritablePort", false, [] { return true; });
}

std::vector<URLInfo_> MorloDeviceRemote::GetManifestTable() {
  return GuardedHook(kChannel, "GetManifestTable", std::vector<URLInfo_>(),
                     [this] { return state_->getManifestTable(); });
}

GC_ERROR MorloDeviceRemote::ReadMemory(uint64_t address, void* buffer, size_t& size) {
  return GuardedRegisterAccess("ReadMemory", [&] { state_->readMemory(address, buffer, size); });
}

GC_ERROR MorloDeviceRemote::WriteMemory(uint64_t address, const void* buffer, size_t& size) {
  return GuardedRegisterAccess("WriteMemory", [&] { state_->writeMemory(address, buffer, size); });
}

}  // namespace MorloGenTL
