// Fuzzes the exported GenTL C interface. Each input is decoded into a sequence of GenTL calls:
// handles are drawn from those the producer issued (of the kind the call expects or of another
// kind), from handles that have been closed since, from garbage values near or far from real
// handles, and null; sizes, addresses, commands, flags, IDs and time-outs come from the input.
// Every block handed to the producer is exactly as large as the size declared for it.
//
// Checked on every call: the result is 0 or a code between -1001 and -1022; a failed info query
// leaves its out arguments as they were; a successful string answer is terminated within the
// declared size. At the end of every input GCCloseLib leaves an empty handle pool, later calls
// on the old handles are refused as uninitialized, and LeakSanitizer finds nothing left behind.
//
// Calls that need an object the producer cannot yet open simply fail and are checked as failures;
// they start reaching deeper code as soon as the producer issues those handles.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "GenTLCInterface.h"
#include "GenTLCore.h"
#include "GenTLSrvDirect.h"
#include "Morlo/Simulation.h"
#include "MorloCameraRegisters.h"

namespace {

using morlo_fuzz::CheckCode;
using morlo_fuzz::ExactBlock;
using morlo_fuzz::Fail;
using morlo_fuzz::PickSmallSize;

// The kinds of handle, by the call that issued them.
enum Kind { kSystem, kInterface, kDevice, kPort, kStream, kBuffer, kEvent, kKinds };

constexpr size_t kMaxHandlesPerKind = 32;
// An input also ends early when its bytes run out.
constexpr size_t kMaxCallsPerInput = 96;
// Written before a call into every out handle; a failed open must leave it.
void* const kUntouched = reinterpret_cast<void*>(uintptr_t{0x5EED5EED5EED5EEDULL});

// Addresses around which the module and camera register spaces lie.
constexpr std::array<uint64_t, 10> kAddressBases = {
    0x0ULL,
    0x100ULL,
    MorloGenTL::kCameraRegisters[0].address,
    MorloGenTL::CameraRegisterAddress("AddAcquisition_Val"),
    0x50000000ULL,
    0xA0000000ULL,
    0xE0000000ULL,
    0xF0000000ULL,
    0xFFFFFFFFULL,
    ~0ULL - 0x3FFULL};

// One Session per input. It keeps the handles the producer issued (by kind), the IDs harvested
// from answers, the consumer memory of announced buffers and the last delivered event data. Run
// initialises the library, performs the steps, closes the library and checks that everything
// issued is gone.
class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {}

  void Run();

 private:
  // --- argument choice -------------------------------------------------------------------------
  void* Handle(Kind preferred) {
    // Selector odds out of 16: 0 gives null, 1 an arbitrary value, 2 an address near a real
    // handle, 3 and 4 a handle of any kind, and 5 to 15 one of the preferred kind.
    const unsigned selector = in_.ConsumeIntegralInRange<unsigned>(0, 15);
    if (selector == 0) return nullptr;
    if (selector == 1) return reinterpret_cast<void*>(in_.ConsumeIntegral<uintptr_t>());
    void* real = nullptr;
    // When no handle of the preferred kind exists, any kind is used instead.
    if (selector <= 4 || handles_[preferred].empty()) {
      std::vector<void*> all;
      for (const auto& list : handles_) all.insert(all.end(), list.begin(), list.end());
      // Nothing has been issued yet, so there is nothing real to offer.
      if (all.empty()) return nullptr;
      real = all[in_.ConsumeIntegralInRange<size_t>(0, all.size() - 1)];
    } else {
      const auto& list = handles_[preferred];
      real = list[in_.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
    }
    if (selector == 2) {
      // Inside or just before a real object: never a handle of its own.
      const intptr_t offset = in_.ConsumeIntegralInRange<intptr_t>(-64, 64);
      // The offset is added in uintptr_t, so a negative offset wraps to an address just below the
      // object.
      return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(real) + offset);
    }
    return real;
  }

  // Null and the untouched marker are never recorded. A handle already held (for example a parent
  // returned again) is not stored twice.
  void Record(Kind kind, void* handle) {
    if (handle == nullptr || handle == kUntouched) return;
    auto& list = handles_[kind];
    if (std::find(list.begin(), list.end(), handle) != list.end()) return;
    if (list.size() == kMaxHandlesPerKind) list.erase(list.begin());
    list.push_back(handle);
  }

  // One call in eight passes null instead of the given pointer.
  template <class T>
  T* Maybe(T* pointer) {
    return in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : pointer;
  }

  // An ID string: null, one the producer reported, a damaged one, or bytes from the input.
  const char* Id(std::string& storage) {
    // Case 0 gives null, case 1 up to 64 input bytes, case 2 a known ID missing its last
    // character, and cases 3 to 7 a known ID unchanged.
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return nullptr;
      case 1:
        storage = in_.ConsumeRandomLengthString(64);
        return storage.c_str();
      case 2:
        storage = ids_.empty() ? std::string()
                               : ids_[in_.ConsumeIntegralInRange<size_t>(0, ids_.size() - 1)];
        // A known "ABC" becomes "AB". With no known ID the result is the empty string.
        if (!storage.empty()) storage.pop_back();
        return storage.c_str();
      default:
        if (ids_.empty()) return "";
        storage = ids_[in_.ConsumeIntegralInRange<size_t>(0, ids_.size() - 1)];
        return storage.c_str();
    }
  }

  // The answer must be terminated before its capacity ends. At most 32 non-empty IDs are kept;
  // later ones are dropped, not swapped in.
  void RecordId(const char* text, size_t capacity) {
    const size_t length = strnlen(text, capacity);
    if (length == capacity) Fail("a successful ID answer is not terminated within its size");
    if (ids_.size() < 32 && length != 0) ids_.emplace_back(text, length);
  }

  // Half the addresses are fully random. The rest land up to 0x600 past one of the known bases.
  uint64_t Address() {
    if (in_.ConsumeBool()) return in_.ConsumeIntegral<uint64_t>();
    const uint64_t base =
        kAddressBases[in_.ConsumeIntegralInRange<size_t>(0, kAddressBases.size() - 1)];
    // The last base lies 0x400 below 2^64, so offsets past 0x3FF wrap to low addresses: an offset
    // of 0x500 gives 0x100.
    return base + in_.ConsumeIntegralInRange<uint64_t>(0, 0x600);
  }

  // One call in eight gets any int32 and one in eight gets 1000 to 1002. The rest get -1 to
  // known_count: Command(3) yields -1 to 3.
  int32_t Command(int32_t known_count) {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return in_.ConsumeIntegral<int32_t>();
      case 1:
        return 1000 + in_.ConsumeIntegralInRange<int32_t>(0, 2);
      default:
        return in_.ConsumeIntegralInRange<int32_t>(-1, known_count);
    }
  }

  uint64_t Timeout() {
    // Never infinite: nothing else runs that could end such a wait. Now and then long enough for
    // a capture of a running stream to arrive.
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) return 250;
    // GenTL time-outs are in milliseconds, so most waits here end almost at once.
    return in_.ConsumeIntegralInRange<uint64_t>(0, 2);
  }

  // --- checked calls ---------------------------------------------------------------------------
  // An info query through one of the GenTL info functions: pType, pBuffer, piSize each valid or
  // null, the buffer exactly as large as *piSize says.
  template <class Call>
  void InfoQuery(const char* name, Call&& call) {
    INFO_DATATYPE type = -77;
    const size_t declared = PickSmallSize(in_, 1024);
    size_t size = declared;
    ExactBlock block(declared);
    INFO_DATATYPE* ptype = Maybe(&type);
    // One call in four passes no buffer, so the call has to answer with a size only.
    void* buffer = in_.ConsumeIntegralInRange<int>(0, 3) == 0 ? nullptr : block.data();
    size_t* psize = Maybe(&size);
    const GC_ERROR code = CheckCode(call(ptype, buffer, psize), name);
    if (code != GC_ERR_SUCCESS) {
      // All three out arguments must be unchanged: type still -77, size still the declared value
      // and every block byte still the 0xA5 fill.
      if (type != -77 || size != declared || !block.AllEqual(0xA5))
        Fail(std::string(name) + ": a failed info query changed its out arguments");
      return;
    }
    if (buffer != nullptr && psize != nullptr) {
      if (size > declared) Fail(std::string(name) + ": answered more bytes than the buffer holds");
      // A string answer must end with a NUL at size - 1 and contain none before it: "abc" comes
      // back as size 4 with byte 3 zero.
      if (ptype != nullptr && type == INFO_DATATYPE_STRING) {
        if (size == 0 || block.data()[size - 1] != 0 ||
            strnlen(reinterpret_cast<char*>(block.data()), size) != size - 1)
          Fail(std::string(name) + ": a string answer is not terminated at its reported size");
      }
    }
  }

  // An ID query (TLGetInterfaceID and its siblings): the answer is harvested for later opens.
  template <class Call>
  void IdQuery(const char* name, Call&& call) {
    const size_t declared = PickSmallSize(in_, 256);
    size_t size = declared;
    ExactBlock block(declared);
    char* buffer = in_.ConsumeIntegralInRange<int>(0, 3) == 0
                       ? nullptr
                       : reinterpret_cast<char*>(block.data());
    size_t* psize = Maybe(&size);
    const GC_ERROR code = CheckCode(call(buffer, psize), name);
    if (code == GC_ERR_SUCCESS && buffer != nullptr && psize != nullptr) {
      if (size > declared) Fail(std::string(name) + ": answered more bytes than the buffer holds");
      // The termination check uses the declared capacity, not the reported size.
      RecordId(buffer, declared);
    }
  }

  // An open call with an out handle.
  template <class Call>
  void Open(const char* name, Kind kind, Call&& call) {
    // Preset with the marker. When Maybe passes null, success leaves it unchanged and Record skips
    // it.
    void* handle = kUntouched;
    const GC_ERROR code = CheckCode(call(Maybe(&handle)), name);
    if (code == GC_ERR_SUCCESS) {
      Record(kind, handle);
    } else if (handle != kUntouched) {
      Fail(std::string(name) + ": a failed open wrote its out handle");
    }
  }

  void ReadPort();
  void WritePort();
  void Stacked(bool write);
  void EventData();
  void EventDataInfo();
  void Announce();
  void OpenChain();
  void Acquire();
  void Simulate();
  void Step();

  FuzzedDataProvider& in_;
  std::array<std::vector<void*>, kKinds> handles_;
  std::vector<std::string> ids_;
  // Consumer memory of announced buffers: it must outlive the producer's use, so it is released
  // only after GCCloseLib.
  std::vector<std::unique_ptr<unsigned char[]>> announced_;
  // Event data the producer delivered, for EventGetDataInfo.
  std::vector<unsigned char> last_event_data_;
};

void Session::ReadPort() {
  // Half the time the handle comes from the port list. Otherwise the kind is picked at random, so
  // non-port handles reach the port call.
  PORT_HANDLE port =
      Handle(in_.ConsumeBool() ? kPort
                               : static_cast<Kind>(in_.ConsumeIntegralInRange<int>(0, kKinds - 1)));
  const uint64_t address = Address();
  // One call in sixteen gets a size of up to 256 KiB, and the block is really that large.
  const size_t declared = in_.ConsumeIntegralInRange<int>(0, 15) == 0
                              ? in_.ConsumeIntegralInRange<size_t>(0, size_t{1} << 18)
                              : PickSmallSize(in_, 512);
  size_t size = declared;
  ExactBlock block(declared);
  // One call in eight passes no buffer together with a non-zero size.
  void* buffer = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : block.data();
  size_t* psize = Maybe(&size);
  CheckCode(GCReadPort(port, address, buffer, psize), "GCReadPort");
  if (psize != nullptr && size > declared) Fail("GCReadPort: reported more bytes than requested");
}

void Session::WritePort() {
  PORT_HANDLE port =
      Handle(in_.ConsumeBool() ? kPort
                               : static_cast<Kind>(in_.ConsumeIntegralInRange<int>(0, kKinds - 1)));
  const uint64_t address = Address();
  const size_t declared = PickSmallSize(in_, 512);
  size_t size = declared;
  // Zero-filled first: when the input runs short, the bytes past the copied ones stay zero.
  ExactBlock block(declared, 0);
  const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(declared);
  if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
  const void* buffer = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : block.data();
  size_t* psize = Maybe(&size);
  CheckCode(GCWritePort(port, address, buffer, psize), "GCWritePort");
  if (psize != nullptr && size > declared) Fail("GCWritePort: reported more bytes than given");
}

// Builds 0 to 6 entries, each with its own exact block, and passes an entry count of 0 to count.
void Session::Stacked(bool write) {
  PORT_HANDLE port = Handle(kPort);
  const size_t count = in_.ConsumeIntegralInRange<size_t>(0, 6);
  std::unique_ptr<PORT_REGISTER_STACK_ENTRY[]> entries(new PORT_REGISTER_STACK_ENTRY[count]);
  std::vector<std::unique_ptr<ExactBlock>> blocks;
  for (size_t i = 0; i < count; ++i) {
    const size_t declared = PickSmallSize(in_, 256);
    blocks.push_back(std::make_unique<ExactBlock>(declared, 0));
    entries[i].Address = Address();
    // One entry in eight has a null buffer but keeps its declared size.
    entries[i].pBuffer =
        in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : blocks.back()->data();
    entries[i].Size = declared;
  }
  size_t num = in_.ConsumeIntegralInRange<size_t>(0, count);
  size_t* pnum = Maybe(&num);
  PORT_REGISTER_STACK_ENTRY* pentries =
      in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : entries.get();
  if (write) {
    CheckCode(GCWritePortStacked(port, pentries, pnum), "GCWritePortStacked");
  } else {
    CheckCode(GCReadPortStacked(port, pentries, pnum), "GCReadPortStacked");
  }
  // The count the producer reports back may not grow beyond the entries that exist.
  if (pnum != nullptr && num > count) Fail("stacked port access: more entries done than given");
}

void Session::EventData() {
  EVENT_HANDLE event = Handle(kEvent);
  const size_t declared = PickSmallSize(in_, 2048);
  size_t size = declared;
  ExactBlock block(declared);
  void* buffer = in_.ConsumeIntegralInRange<int>(0, 3) == 0 ? nullptr : block.data();
  size_t* psize = Maybe(&size);
  // Timeout() draws from the input as one of the call's arguments.
  const GC_ERROR code = CheckCode(EventGetData(event, buffer, psize, Timeout()), "EventGetData");
  if (code == GC_ERR_SUCCESS && buffer != nullptr && psize != nullptr) {
    if (size > declared) Fail("EventGetData: delivered more bytes than the buffer holds");
    // Exactly the delivered bytes are kept for EventDataInfo to parse or mutate.
    last_event_data_.assign(block.data(), block.data() + size);
  }
}

void Session::EventDataInfo() {
  EVENT_HANDLE event = Handle(kEvent);
  std::vector<uint8_t> input;
  // Half the time the last delivered data is replayed, sometimes with one byte XORed; a XOR value
  // of 0 leaves it unchanged.
  if (in_.ConsumeBool() && !last_event_data_.empty()) {
    input = last_event_data_;
    if (in_.ConsumeBool() && !input.empty())
      input[in_.ConsumeIntegralInRange<size_t>(0, input.size() - 1)] ^=
          in_.ConsumeIntegral<uint8_t>();
  } else {
    input = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 1100));
  }
  ExactBlock data(input.size());
  if (!input.empty()) std::memcpy(data.data(), input.data(), input.size());
  const void* pdata = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : data.data();
  // The size passed may be shorter than the data, which truncates the event.
  const size_t in_size = in_.ConsumeIntegralInRange<size_t>(0, input.size());
  const int32_t cmd = Command(3);
  InfoQuery("EventGetDataInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
    return EventGetDataInfo(event, pdata, in_size, cmd, t, b, s);
  });
}

void Session::Announce() {
  DS_HANDLE stream = Handle(kStream);
  // Buffer sizes of up to 64 KiB.
  const size_t size = PickSmallSize(in_, size_t{1} << 16);
  // An arbitrary user pointer: the producer only stores it and hands it back, and the fuzzer never
  // dereferences it.
  void* user = reinterpret_cast<void*>(in_.ConsumeIntegral<uintptr_t>());
  if (in_.ConsumeBool()) {
    // The memory is kept in announced_ whether or not the announce succeeds. A size of 0 still
    // gets one byte so the pointer is real, while the producer is told 0.
    announced_.emplace_back(new unsigned char[size == 0 ? 1 : size]);
    // One call in eight announces a null memory pointer.
    void* memory = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : announced_.back().get();
    Open("DSAnnounceBuffer", kBuffer,
         [&](void** out) { return DSAnnounceBuffer(stream, memory, size, user, out); });
  } else {
    // Sizes that no vector can hold: the allocation fails without reaching the allocator, whose
    // own failure the fuzzer cannot survive (AddressSanitizer stops on a failing operator new;
    // the fault injection test covers allocations that fail).
    static constexpr std::array<size_t, 2> kHuge = {SIZE_MAX, SIZE_MAX / 2 + 1};
    // One call in eight asks for one of the two huge sizes.
    const size_t alloc = in_.ConsumeIntegralInRange<int>(0, 7) == 0
                             ? kHuge[in_.ConsumeIntegralInRange<size_t>(0, kHuge.size() - 1)]
                             : size;
    Open("DSAllocAndAnnounceBuffer", kBuffer,
         [&](void** out) { return DSAllocAndAnnounceBuffer(stream, alloc, user, out); });
  }
}

// The usual way from nothing to an open stream, each step on the result of the one before; the
// fuzzer then works on handles that reach deep into the producer.
void Session::OpenChain() {
  void* system = kUntouched;
  if (TLOpen(&system) == GC_ERR_SUCCESS) Record(kSystem, system);
  // Later steps use the newest system, which need not be the one just opened.
  if (handles_[kSystem].empty()) return;
  system = handles_[kSystem].back();
  bool8_t changed = false;
  CheckCode(TLUpdateInterfaceList(system, &changed, 0), "TLUpdateInterfaceList");
  char id[256];
  size_t size = sizeof id;
  // Only interface 0 is tried; the chain ends on any failure.
  if (CheckCode(TLGetInterfaceID(system, 0, id, &size), "TLGetInterfaceID") != GC_ERR_SUCCESS)
    return;
  RecordId(id, sizeof id);
  void* iface = kUntouched;
  if (CheckCode(TLOpenInterface(system, id, &iface), "TLOpenInterface") != GC_ERR_SUCCESS) return;
  Record(kInterface, iface);
  CheckCode(IFUpdateDeviceList(iface, &changed, 0), "IFUpdateDeviceList");
  size = sizeof id;
  // Index 0 or 1; Initialize configures the simulation with two cameras.
  const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 1);
  if (CheckCode(IFGetDeviceID(iface, index, id, &size), "IFGetDeviceID") != GC_ERR_SUCCESS) return;
  RecordId(id, sizeof id);
  void* device = kUntouched;
  if (CheckCode(IFOpenDevice(iface, id, DEVICE_ACCESS_CONTROL, &device), "IFOpenDevice") !=
      GC_ERR_SUCCESS)
    return;
  Record(kDevice, device);
  void* port = kUntouched;
  // A failed port does not stop the chain: the stream is still opened.
  if (CheckCode(DevGetPort(device, &port), "DevGetPort") == GC_ERR_SUCCESS) Record(kPort, port);
  size = sizeof id;
  if (CheckCode(DevGetDataStreamID(device, 0, id, &size), "DevGetDataStreamID") != GC_ERR_SUCCESS)
    return;
  RecordId(id, sizeof id);
  void* stream = kUntouched;
  if (CheckCode(DevOpenDataStream(device, id, &stream), "DevOpenDataStream") == GC_ERR_SUCCESS)
    Record(kStream, stream);
}

// A stream that acquires: buffers of the camera's payload size, queued, the new-buffer event
// registered, the stream started and the camera's AcquisitionStart executed. The fuzzer goes on
// from there with everything running.
void Session::Acquire() {
  // Uses the newest port and the newest stream. Nothing happens until both exist.
  if (handles_[kPort].empty() || handles_[kStream].empty()) return;
  void* port = handles_[kPort].back();
  void* stream = handles_[kStream].back();
  uint32_t payload = 0;
  size_t size = sizeof payload;
  // The buffers are sized from the 4-byte value of the camera's PayloadSize_Val register.
  if (GCReadPort(port, MorloGenTL::CameraRegisterAddress("PayloadSize_Val"), &payload, &size) !=
      GC_ERR_SUCCESS)
    return;
  // One or two buffers, each announced and then queued. The first failed announce ends the whole
  // step.
  const int count = in_.ConsumeIntegralInRange<int>(1, 2);
  for (int i = 0; i < count; ++i) {
    void* buffer = kUntouched;
    if (CheckCode(DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer),
                  "DSAllocAndAnnounceBuffer") != GC_ERR_SUCCESS)
      return;
    Record(kBuffer, buffer);
    CheckCode(DSQueueBuffer(stream, buffer), "DSQueueBuffer");
  }
  void* event = kUntouched;
  // Registered without a result check; only a successful registration is recorded.
  if (GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event) == GC_ERR_SUCCESS) Record(kEvent, event);
  CheckCode(
      DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, in_.ConsumeBool() ? GENTL_INFINITE : 1),
      "DSStartAcquisition");
  // Writes 1 to the camera's AcquisitionStart_Val register.
  uint32_t start = 1;
  size = sizeof start;
  CheckCode(
      GCWritePort(port, MorloGenTL::CameraRegisterAddress("AcquisitionStart_Val"), &start, &size),
      "GCWritePort");
}

// Cameras come and go under the producer.
void Session::Simulate() {
  // The same two serials Initialize puts into the simulation's camera list.
  const std::vector<std::string> serials = {"20077B66", "21104C3E"};
  const std::string& serial = serials[in_.ConsumeIntegralInRange<size_t>(0, 1)];
  try {
    switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        Morlo::Simulation::unplug(serial);
        break;
      case 1:
        Morlo::Simulation::plug(Morlo::CameraInfo{Morlo::CameraInfo::SerialNumber{serial},
                                                  Morlo::CameraInfo::ModelName{"Morlo Fuzz"},
                                                  Morlo::CameraInfo::Revision{4, 1}});
        break;
      default:
        // The next 1 to 3 captures of that camera fail.
        Morlo::Simulation::failNextCaptures(serial, in_.ConsumeIntegralInRange<unsigned>(1, 3));
        break;
    }
  } catch (const std::invalid_argument&) {
    // Already unplugged, or already attached.
  }
}

void Session::Step() {
  std::string id_storage;
  // Values 0 to 64. Some calls have several cases (ReadPort three, WritePort and OpenChain two
  // each) and so run more often, while 64 does nothing.
  const int op = in_.ConsumeIntegralInRange<int>(0, 64);
  switch (op) {
    case 0: {
      const int32_t cmd = Command(11);
      InfoQuery("GCGetInfo",
                [&](INFO_DATATYPE* t, void* b, size_t* s) { return GCGetInfo(cmd, t, b, s); });
      break;
    }
    case 1: {
      GC_ERROR recorded = 1;
      const size_t declared = PickSmallSize(in_, 256);
      size_t size = declared;
      ExactBlock block(declared);
      char* text = in_.ConsumeIntegralInRange<int>(0, 3) == 0
                       ? nullptr
                       : reinterpret_cast<char*>(block.data());
      size_t* psize = Maybe(&size);
      GC_ERROR* pcode = Maybe(&recorded);
      const GC_ERROR code = CheckCode(GCGetLastError(pcode, text, psize), "GCGetLastError");
      if (code == GC_ERR_SUCCESS && pcode != nullptr)
        CheckCode(recorded, "GCGetLastError (recorded code)");
      if (code == GC_ERR_SUCCESS && text != nullptr && psize != nullptr && size > declared)
        Fail("GCGetLastError: text larger than its buffer");
      break;
    }
    case 2:
      CheckCode(GCInitLib(), "GCInitLib");
      break;
    case 3:
      // Only one in four of these steps closes the library. Case 2 can initialise it again.
      if (in_.ConsumeIntegralInRange<int>(0, 3) == 0) CheckCode(GCCloseLib(), "GCCloseLib");
      break;
    case 4:
    case 5:
    case 6:
      ReadPort();
      break;
    case 7:
    case 8:
      WritePort();
      break;
    case 9: {
      PORT_HANDLE port = Handle(kPort);
      IdQuery("GCGetPortURL", [&](char* b, size_t* s) { return GCGetPortURL(port, b, s); });
      break;
    }
    case 10: {
      PORT_HANDLE port = Handle(kPort);
      const int32_t cmd = Command(13);
      InfoQuery("GCGetPortInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return GCGetPortInfo(port, cmd, t, b, s);
      });
      break;
    }
    case 11: {
      // The event source may be a handle of any kind, including ones that raise no events.
      EVENTSRC_HANDLE source =
          Handle(static_cast<Kind>(in_.ConsumeIntegralInRange<int>(0, kKinds - 1)));
      const int32_t type = Command(6);
      Open("GCRegisterEvent", kEvent,
           [&](void** out) { return GCRegisterEvent(source, type, out); });
      break;
    }
    case 12: {
      EVENTSRC_HANDLE source =
          Handle(static_cast<Kind>(in_.ConsumeIntegralInRange<int>(0, kKinds - 1)));
      CheckCode(GCUnregisterEvent(source, Command(6)), "GCUnregisterEvent");
      break;
    }
    case 13:
      EventData();
      break;
    case 14:
      EventDataInfo();
      break;
    case 15: {
      EVENT_HANDLE event = Handle(kEvent);
      const int32_t cmd = Command(5);
      InfoQuery("EventGetInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return EventGetInfo(event, cmd, t, b, s);
      });
      break;
    }
    case 16:
      CheckCode(EventFlush(Handle(kEvent)), "EventFlush");
      break;
    case 17:
      CheckCode(EventKill(Handle(kEvent)), "EventKill");
      break;
    case 18:
      Open("TLOpen", kSystem, [&](void** out) { return TLOpen(out); });
      break;
    case 19:
      CheckCode(TLClose(Handle(kSystem)), "TLClose");
      break;
    case 20: {
      TL_HANDLE system = Handle(kSystem);
      const int32_t cmd = Command(11);
      InfoQuery("TLGetInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return TLGetInfo(system, cmd, t, b, s);
      });
      break;
    }
    case 21: {
      uint32_t num = 0;
      // The count pointer is null one call in eight.
      CheckCode(TLGetNumInterfaces(Handle(kSystem), Maybe(&num)), "TLGetNumInterfaces");
      break;
    }
    case 22: {
      TL_HANDLE system = Handle(kSystem);
      const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 2);
      IdQuery("TLGetInterfaceID",
              [&](char* b, size_t* s) { return TLGetInterfaceID(system, index, b, s); });
      break;
    }
    case 23: {
      TL_HANDLE system = Handle(kSystem);
      const char* id = Id(id_storage);
      const int32_t cmd = Command(3);
      InfoQuery("TLGetInterfaceInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return TLGetInterfaceInfo(system, id, cmd, t, b, s);
      });
      break;
    }
    case 24: {
      TL_HANDLE system = Handle(kSystem);
      const char* id = Id(id_storage);
      Open("TLOpenInterface", kInterface,
           [&](void** out) { return TLOpenInterface(system, id, out); });
      break;
    }
    case 25: {
      bool8_t changed = false;
      CheckCode(
          TLUpdateInterfaceList(Handle(kSystem), Maybe(&changed), in_.ConsumeIntegral<uint64_t>()),
          "TLUpdateInterfaceList");
      break;
    }
    case 26:
      CheckCode(IFClose(Handle(kInterface)), "IFClose");
      break;
    case 27: {
      IF_HANDLE iface = Handle(kInterface);
      const int32_t cmd = Command(3);
      InfoQuery("IFGetInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return IFGetInfo(iface, cmd, t, b, s);
      });
      break;
    }
    case 28: {
      uint32_t num = 0;
      CheckCode(IFGetNumDevices(Handle(kInterface), Maybe(&num)), "IFGetNumDevices");
      break;
    }
    case 29: {
      IF_HANDLE iface = Handle(kInterface);
      const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 3);
      IdQuery("IFGetDeviceID",
              [&](char* b, size_t* s) { return IFGetDeviceID(iface, index, b, s); });
      break;
    }
    case 30: {
      bool8_t changed = false;
      CheckCode(
          IFUpdateDeviceList(Handle(kInterface), Maybe(&changed), in_.ConsumeIntegral<uint64_t>()),
          "IFUpdateDeviceList");
      break;
    }
    case 31: {
      IF_HANDLE iface = Handle(kInterface);
      const char* id = Id(id_storage);
      const int32_t cmd = Command(10);
      InfoQuery("IFGetDeviceInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return IFGetDeviceInfo(iface, id, cmd, t, b, s);
      });
      break;
    }
    case 32: {
      IF_HANDLE iface = Handle(kInterface);
      const char* id = Id(id_storage);
      const int32_t flags = Command(5);
      Open("IFOpenDevice", kDevice,
           [&](void** out) { return IFOpenDevice(iface, id, flags, out); });
      break;
    }
    case 33: {
      DEV_HANDLE device = Handle(kDevice);
      Open("DevGetPort", kPort, [&](void** out) { return DevGetPort(device, out); });
      break;
    }
    case 34: {
      uint32_t num = 0;
      CheckCode(DevGetNumDataStreams(Handle(kDevice), Maybe(&num)), "DevGetNumDataStreams");
      break;
    }
    case 35: {
      DEV_HANDLE device = Handle(kDevice);
      const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 2);
      IdQuery("DevGetDataStreamID",
              [&](char* b, size_t* s) { return DevGetDataStreamID(device, index, b, s); });
      break;
    }
    case 36: {
      DEV_HANDLE device = Handle(kDevice);
      const char* id = Id(id_storage);
      Open("DevOpenDataStream", kStream,
           [&](void** out) { return DevOpenDataStream(device, id, out); });
      break;
    }
    case 37: {
      DEV_HANDLE device = Handle(kDevice);
      const int32_t cmd = Command(10);
      InfoQuery("DevGetInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return DevGetInfo(device, cmd, t, b, s);
      });
      break;
    }
    case 38:
      CheckCode(DevClose(Handle(kDevice)), "DevClose");
      break;
    case 39:
      Announce();
      break;
    case 40:
      CheckCode(DSFlushQueue(Handle(kStream), Command(5)), "DSFlushQueue");
      break;
    case 41: {
      DS_HANDLE stream = Handle(kStream);
      const int32_t flags = Command(1);
      // Either an infinite frame count or 0 to 3 frames.
      const uint64_t count =
          in_.ConsumeBool() ? GENTL_INFINITE : in_.ConsumeIntegralInRange<uint64_t>(0, 3);
      CheckCode(DSStartAcquisition(stream, flags, count), "DSStartAcquisition");
      break;
    }
    case 42:
      CheckCode(DSStopAcquisition(Handle(kStream), Command(2)), "DSStopAcquisition");
      break;
    case 43: {
      DS_HANDLE stream = Handle(kStream);
      const int32_t cmd = Command(14);
      InfoQuery("DSGetInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return DSGetInfo(stream, cmd, t, b, s);
      });
      break;
    }
    case 44: {
      DS_HANDLE stream = Handle(kStream);
      const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 4);
      // The buffer handle this returns goes into the buffer list like an announced one.
      Open("DSGetBufferID", kBuffer, [&](void** out) { return DSGetBufferID(stream, index, out); });
      break;
    }
    case 45:
      CheckCode(DSClose(Handle(kStream)), "DSClose");
      break;
    case 46: {
      void* base = nullptr;
      void* user = nullptr;
      DS_HANDLE stream = Handle(kStream);
      BUFFER_HANDLE buffer = Handle(kBuffer);
      // Either out pointer may be null.
      CheckCode(DSRevokeBuffer(stream, buffer, Maybe(&base), Maybe(&user)), "DSRevokeBuffer");
      break;
    }
    case 47: {
      DS_HANDLE stream = Handle(kStream);
      CheckCode(DSQueueBuffer(stream, Handle(kBuffer)), "DSQueueBuffer");
      break;
    }
    case 48: {
      DS_HANDLE stream = Handle(kStream);
      BUFFER_HANDLE buffer = Handle(kBuffer);
      const int32_t cmd = Command(31);
      InfoQuery("DSGetBufferInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return DSGetBufferInfo(stream, buffer, cmd, t, b, s);
      });
      break;
    }
    case 49: {
      uint32_t num = 0;
      CheckCode(GCGetNumPortURLs(Handle(kPort), Maybe(&num)), "GCGetNumPortURLs");
      break;
    }
    case 50: {
      PORT_HANDLE port = Handle(kPort);
      const uint32_t index = in_.ConsumeIntegralInRange<uint32_t>(0, 2);
      const int32_t cmd = Command(11);
      InfoQuery("GCGetPortURLInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return GCGetPortURLInfo(port, index, cmd, t, b, s);
      });
      break;
    }
    case 51:
      Stacked(false);
      break;
    case 52:
      Stacked(true);
      break;
    case 53: {
      DS_HANDLE stream = Handle(kStream);
      BUFFER_HANDLE buffer = Handle(kBuffer);
      const size_t count = in_.ConsumeIntegralInRange<size_t>(0, 4);
      // An array of 0 to 4 chunks; the array and the count pointer are each null one call in
      // eight.
      std::unique_ptr<SINGLE_CHUNK_DATA[]> chunks(new SINGLE_CHUNK_DATA[count]);
      size_t num = count;
      CheckCode(DSGetBufferChunkData(stream, buffer, Maybe(chunks.get()), Maybe(&num)),
                "DSGetBufferChunkData");
      break;
    }
    case 54:
      // Open evaluates Maybe first, and Handle draws its bytes only inside the lambda, so the
      // input is read in that order.
      Open("IFGetParentTL", kSystem,
           [&](void** out) { return IFGetParentTL(Handle(kInterface), out); });
      break;
    case 55:
      Open("DevGetParentIF", kInterface,
           [&](void** out) { return DevGetParentIF(Handle(kDevice), out); });
      break;
    case 56:
      Open("DSGetParentDev", kDevice,
           [&](void** out) { return DSGetParentDev(Handle(kStream), out); });
      break;
    case 57: {
      uint32_t num = 0;
      DS_HANDLE stream = Handle(kStream);
      CheckCode(DSGetNumBufferParts(stream, Handle(kBuffer), Maybe(&num)), "DSGetNumBufferParts");
      break;
    }
    case 58: {
      DS_HANDLE stream = Handle(kStream);
      BUFFER_HANDLE buffer = Handle(kBuffer);
      const uint32_t part = in_.ConsumeIntegralInRange<uint32_t>(0, 4);
      const int32_t cmd =
          in_.ConsumeBool() ? Command(12) : 3300 + in_.ConsumeIntegralInRange<int32_t>(0, 2);
      InfoQuery("DSGetBufferPartInfo", [&](INFO_DATATYPE* t, void* b, size_t* s) {
        return DSGetBufferPartInfo(stream, buffer, part, cmd, t, b, s);
      });
      break;
    }
    case 59:
    case 60:
      OpenChain();
      break;
    case 61:
      Simulate();
      break;
    case 63:
      Acquire();
      break;
    case 62: {
      // The System's test-event register: fills the System's error event.
      uint32_t any = in_.ConsumeIntegral<uint32_t>();
      size_t size = sizeof any;
      // The handle is drawn from the system list, with the usual chance of another kind or
      // garbage.
      CheckCode(GCWritePort(Handle(kSystem), 0xE0000000ULL, &any, &size), "GCWritePort");
      break;
    }
    default:
      break;
  }
}

GenTLLibrary& Library() {
  // dynamic_cast yields null when the service is not the direct one.
  auto* direct = dynamic_cast<GenTLSrvDirect*>(GetGenTLService());
  if (direct == nullptr) Fail("the producer has no direct service (is MORLO_GENTL_LOGGING set?)");
  return direct->Library();
}

void Session::Run() {
  // Every input starts from an initialised library; a failure here stops the fuzzer.
  if (CheckCode(GCInitLib(), "GCInitLib") != GC_ERR_SUCCESS) Fail("GCInitLib failed at the start");
  for (size_t calls = 0; calls < kMaxCallsPerInput && in_.remaining_bytes() > 0; ++calls) Step();
  const GC_ERROR closed = CheckCode(GCCloseLib(), "GCCloseLib");
  // NOT_INITIALIZED is accepted because a step may already have closed the library.
  if (closed != GC_ERR_SUCCESS && closed != GC_ERR_NOT_INITIALIZED) Fail("GCCloseLib failed");
  if (Library().PoolSize() != 0) Fail("handles left in the pool after GCCloseLib");
  for (const auto& list : handles_) {
    for (void* handle : list) {
      INFO_DATATYPE type = 0;
      size_t size = 0;
      // Every recorded handle, of any kind, must now be refused as uninitialized. It is asked for
      // with no buffer and a size of 0.
      if (GCGetPortInfo(handle, PORT_INFO_ID, &type, nullptr, &size) != GC_ERR_NOT_INITIALIZED)
        Fail("a handle was accepted after GCCloseLib");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Without logging the service is the direct one, which Library() needs.
  unsetenv("MORLO_GENTL_LOGGING");
  // Two simulated cameras, each given as serial, model and revision.
  setenv(Morlo::Simulation::camerasVariable, "20077B66:Morlo M70:0.7;21104C3E:Morlo L110:4.1", 1);
  setenv(Morlo::Simulation::latencyVariable, "none", 1);
  // No user-set folder: what the machine's user saved never changes an input's run, and saves
  // fail instead of writing into the user's configuration.
  setenv("XDG_CONFIG_HOME", "/nonexistent/morlo-gentl-fuzz", 1);
  // Applies the settings above to the simulation before the first input.
  Morlo::Simulation::reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    FuzzedDataProvider in(data, size);
    // The session ends before the reset, so announced memory is released only after Run's
    // GCCloseLib.
    Session session(in);
    session.Run();
  }
  // The next input starts from the same cameras.
  Morlo::Simulation::reset();
  return 0;
}
