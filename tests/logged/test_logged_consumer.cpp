// The built producer as a consumer sees it, loaded in a child process with the call-logging
// switch set: every call of a consumer session appears on the standard error stream as its two
// lines, byte for byte; below the Info level the session behaves as without the switch and no
// call line is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cti_loader.h"
#include "gentl_error_names.h"
#include "null_calls.h"

namespace {

// ---- Expected renderings, written out for the few kinds of value the session produces ----

std::string Ptr(const void* p) {
  std::ostringstream os;
  os << p;
  return os.str();
}

// Builds the "code [name]" text that follows "...returned" in a log line, and falls back to
// "Unknown" when the name lookup yields null, so a code without a name still gives a comparable
// string.
std::string CodeText(GC_ERROR code) {
  const char* name = morlo_gc_error_name(code);
  return std::to_string(code) + " [" + (name != nullptr ? name : "Unknown") + "]";
}

// Renders at most the first eight bytes as two lowercase hex digits each, every byte followed by a
// space, and closes with "... }" when more bytes were reported. For example, ten bytes 00 to 09
// give "{ 00 01 02 03 04 05 06 07 ... }", and zero bytes give "{ }".
std::string Raw(const unsigned char* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "{ ";
  for (size_t i = 0; i < size && i < 8; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
    text += ' ';
  }
  return text + (size > 8 ? "... }" : "}");
}

// Reads no more than 128 bytes and stops at the first zero among them. "..." is appended whenever
// the reported size exceeds 128, even if the zero came earlier. The size counts the terminating
// zero, so a 128-character text reported as 129 is shown with "...", while the 200 'z' bytes of a
// 256-byte buffer show as 128 'z' followed by "...".
std::string Text(const char* text, size_t size) {
  const size_t limit = size < 128 ? size : 128;
  return std::string(text, strnlen(text, limit)) + (size > 128 ? "..." : "");
}

// Only the three types this session meets get a name. Any other type yields a placeholder, which
// makes the expected line differ from the producer's line, so the comparison fails.
const char* TypeName(INFO_DATATYPE type) {
  switch (type) {
    case INFO_DATATYPE_UNKNOWN:
      return "INFO_DATATYPE_UNKNOWN";
    case INFO_DATATYPE_STRING:
      return "INFO_DATATYPE_STRING";
    case INFO_DATATYPE_UINT32:
      return "INFO_DATATYPE_UINT32";
    default:
      return "<type not expected in this session>";
  }
}

// A null buffer (a size query) shows as "{ null }". A string goes through Text. A 32-bit unsigned
// value is used only when at least four bytes were reported, and memcpy avoids an unaligned read.
// Anything else shows as raw bytes. For example, type 6 holding 42 in four bytes gives "*piType=6
// [INFO_DATATYPE_UINT32], *pBuffer=42, *piSize=4".
std::string InfoResults(INFO_DATATYPE type, const void* buffer, size_t size) {
  std::string value;
  if (buffer == nullptr) {
    value = "{ null }";
  } else if (type == INFO_DATATYPE_STRING) {
    value = Text(static_cast<const char*>(buffer), size);
  } else if (type == INFO_DATATYPE_UINT32 && size >= 4) {
    uint32_t number = 0;
    std::memcpy(&number, buffer, 4);
    value = std::to_string(number);
  } else {
    value = Raw(static_cast<const unsigned char*>(buffer), size);
  }
  return "*piType=" + std::to_string(type) + " [" + TypeName(type) + "], *pBuffer=" + value +
         ", *piSize=" + std::to_string(size);
}

// ---- The session, run in the child ----

// What the child reports: "R ..." lines with each call's result and outputs (free of addresses,
// so that runs can be compared), "L ..." lines with the call log lines the session must produce.
class Transcript {
 public:
  // These lines are what the two tests compare between a logging run and a plain run, so they must
  // not contain stack addresses.
  void Result(const std::string& text) { out_ << "R " << text << '\n'; }
  // A fact about the session that the test checks, such as the length of a text.
  void Fact(const std::string& text) { out_ << "F " << text << '\n'; }
  // Writes the call line and the result line in that order, each with the "L " prefix. The test
  // later lists them in order as the exact messages expected on the error stream.
  void Lines(const std::string& call, const std::string& result) {
    out_ << "L " << call << "\nL " << result << '\n';
  }
  std::string Text() const { return out_.str(); }

 private:
  // Collects all three kinds of line in one stream, in the order the session produced them.
  std::ostringstream out_;
};

// Returns the size the call reported.
size_t GetInfoCall(const CtiFunctions& fn, Transcript& t, TL_INFO_CMD cmd, const char* cmd_text,
                   size_t capacity, bool with_buffer) {
  // The type starts at zero so that an untouched output renders predictably.
  INFO_DATATYPE type = 0;
  // Holds at least one byte, so data() is valid even for a zero capacity. With with_buffer false a
  // null buffer is passed instead, which makes the call a size query.
  std::vector<unsigned char> storage(capacity == 0 ? 1 : capacity, 0);
  void* buffer = with_buffer ? storage.data() : nullptr;
  // The size is both input (the capacity) and output (the reported size), which is why its value
  // before the call is captured in the bracket of the call line.
  size_t size = capacity;
  // Built before the call, because the call line shows the arguments as the consumer passes them,
  // including the capacity in brackets.
  const std::string call = "Called GCGetInfo (iInfoCmd=" + std::string(cmd_text) +
                           ", piType=" + Ptr(&type) + ", pBuffer=" + Ptr(buffer) +
                           ", piSize=" + Ptr(&size) + " [" + std::to_string(capacity) + "])";
  const GC_ERROR code = fn.GCGetInfo(cmd, &type, buffer, &size);
  // Both lines render the outputs from what the call left behind. The R line leaves out the
  // pointer arguments, so runs stay comparable.
  t.Lines(call, "...returned " + CodeText(code) + ", " + InfoResults(type, buffer, size));
  t.Result("GCGetInfo " + std::string(cmd_text) + " " + std::to_string(code) + " " +
           InfoResults(type, buffer, size));
  // The caller uses this value for the path-name size check.
  return size;
}

void LastErrorCall(const CtiFunctions& fn, Transcript& t) {
  // The zero-filled 256-byte text buffer means Text stops at the first byte the call did not
  // write.
  GC_ERROR recorded = 0;
  char text[256] = {};
  size_t size = sizeof text;
  const std::string call = "Called GCGetLastError (piErrorCode=" + Ptr(&recorded) +
                           ", sErrText=" + Ptr(text) + ", piSize=" + Ptr(&size) + " [256])";
  const GC_ERROR code = fn.GCGetLastError(&recorded, text, &size);
  t.Lines(call, "...returned " + CodeText(code) + ", *piErrorCode=" + CodeText(recorded) +
                    ", *sErrText=" + Text(text, size));
  t.Result("GCGetLastError " + std::to_string(code) + " " + CodeText(recorded) + " " +
           Text(text, size));
}

// Four bytes from a port; the consumer's buffer starts as 01 00 00 00.
void ReadPortCall(const CtiFunctions& fn, Transcript& t, PORT_HANDLE port, uint64_t address,
                  const char* address_text) {
  // The buffer is preset to a known value, so a call that writes nothing still gives a definite
  // rendering. When four bytes are reported, the unsigned and signed readings are appended. For
  // example, an untouched buffer shows "{ 01 00 00 00 } [1U, 1S]".
  unsigned char bytes[4] = {1, 0, 0, 0};
  size_t size = sizeof bytes;
  const std::string call = "Called GCReadPort (hPort=" + Ptr(port) + ", iAddress=" + address_text +
                           ", pBuffer=" + Ptr(bytes) + ", piSize=" + Ptr(&size) + " [4])";
  const GC_ERROR code = fn.GCReadPort(port, address, bytes, &size);
  std::string port_data = Raw(bytes, size);
  // Values are added only for exactly four reported bytes. Other sizes show the bytes alone.
  if (size == 4) {
    uint32_t u = 0;
    int32_t s = 0;
    std::memcpy(&u, bytes, 4);
    std::memcpy(&s, bytes, 4);
    port_data += " [" + std::to_string(u) + "U, " + std::to_string(s) + "S]";
  }
  t.Lines(call, "...returned " + CodeText(code) + ", *pBuffer=" + port_data +
                    ", *piSize=" + std::to_string(size));
  t.Result("GCReadPort " + std::to_string(code) + " " + port_data);
}

// With the System open: discovery, the interface list, one interface and the System's port.
void SystemSession(const CtiFunctions& fn, Transcript& t, TL_HANDLE system) {
  {
    // The expected call line writes the infinite timeout as its unsigned 64-bit decimal.
    bool8_t changed = false;
    const std::string call = "Called TLUpdateInterfaceList (hTL=" + Ptr(system) +
                             ", pbChanged=" + Ptr(&changed) + ", iTimeout=18446744073709551615)";
    const GC_ERROR code = fn.TLUpdateInterfaceList(system, &changed, GENTL_INFINITE);
    // The flag is rendered as the words the log uses, not as a number.
    const std::string flag = changed ? "true" : "false";
    t.Lines(call, "...returned " + CodeText(code) + ", pbChanged=" + flag);
    t.Result("TLUpdateInterfaceList " + std::to_string(code) + " " + flag);
  }
  char id[128] = {};
  // Two passes. The first passes a null buffer and a zero size, which is a size query. The second
  // fills id, which TLOpenInterface uses afterwards. id starts zeroed, so it stays an empty string
  // if neither pass writes it.
  for (size_t capacity : {size_t{0}, sizeof id}) {
    char* buffer = capacity == 0 ? nullptr : id;
    size_t size = capacity;
    const std::string call = "Called TLGetInterfaceID (hTL=" + Ptr(system) +
                             ", iIndex=0, sInterfaceID=" + Ptr(buffer) + ", piSize=" + Ptr(&size) +
                             " [" + std::to_string(capacity) + "])";
    const GC_ERROR code = fn.TLGetInterfaceID(system, 0, buffer, &size);
    // A null buffer shows as "{ null }" and is never read.
    const std::string text = buffer == nullptr ? "{ null }" : Text(buffer, size);
    t.Lines(call, "...returned " + CodeText(code) + ", *sInterfaceID=" + text +
                      ", *piSize=" + std::to_string(size));
    t.Result("TLGetInterfaceID " + std::to_string(code) + " " + text + " " + std::to_string(size));
  }
  {
    // A failing call leaves the consumer's buffer as it was, and the log shows that text, cut.
    char stale[256] = {};
    // 200 'z' bytes followed by zeros. Whatever the failing call does not overwrite is shown cut
    // to 128 characters plus "...".
    std::memset(stale, 'z', 200);
    size_t size = sizeof stale;
    const std::string call = "Called TLGetInterfaceID (hTL=" + Ptr(system) +
                             ", iIndex=99, sInterfaceID=" + Ptr(stale) + ", piSize=" + Ptr(&size) +
                             " [256])";
    const GC_ERROR code = fn.TLGetInterfaceID(system, 99, stale, &size);
    t.Lines(call, "...returned " + CodeText(code) + ", *sInterfaceID=" + Text(stale, size) +
                      ", *piSize=" + std::to_string(size));
    // Only the code and the size go into the R line for this call.
    t.Result("TLGetInterfaceID 99 " + std::to_string(code) + " " + std::to_string(size));
  }
  // The handle stays null unless TLOpenInterface writes one, and the later interface calls depend
  // on that.
  IF_HANDLE iface = nullptr;
  {
    const std::string call = "Called TLOpenInterface (hTL=" + Ptr(system) +
                             ", *sIfaceID=" + std::string(id) + ", phIface=" + Ptr(&iface) + ")";
    // Uses the identifier from the second TLGetInterfaceID pass. If that pass wrote nothing, it is
    // empty.
    const GC_ERROR code = fn.TLOpenInterface(system, id, &iface);
    t.Lines(call, "...returned " + CodeText(code) + ", *phIface=" + Ptr(iface));
    t.Result("TLOpenInterface " + std::to_string(code) +
             (iface != nullptr ? " handle" : " no handle"));
  }
  // The device count and the close are made only when an interface handle came back.
  if (iface != nullptr) {
    uint32_t count = 0;
    const std::string call =
        "Called IFGetNumDevices (hIface=" + Ptr(iface) + ", piNumDevices=" + Ptr(&count) + ")";
    const GC_ERROR code = fn.IFGetNumDevices(iface, &count);
    t.Lines(call, "...returned " + CodeText(code) + ", *piNumDevices=" + std::to_string(count));
    t.Result("IFGetNumDevices " + std::to_string(code) + " " + std::to_string(count));
    // The interface is closed before the System's port is used, so the later port calls run with
    // only the System open.
    const GC_ERROR close = fn.IFClose(iface);
    t.Lines("Called IFClose (hIface=" + Ptr(iface) + ")", "...returned " + CodeText(close));
    t.Result("IFClose " + std::to_string(close));
  }
  {
    char url[512] = {};
    size_t size = sizeof url;
    const std::string call = "Called GCGetPortURL (hPort=" + Ptr(system) + ", sURL=" + Ptr(url) +
                             ", piSize=" + Ptr(&size) + " [512])";
    // The System handle is passed where a port handle is expected.
    const GC_ERROR code = fn.GCGetPortURL(system, url, &size);
    t.Lines(call, "...returned " + CodeText(code) + ", *sURL=" + Text(url, size));
    t.Result("GCGetPortURL " + std::to_string(code) + " " + Text(url, size));
  }
  // The first bytes of the System's XML description, where its URL places it.
  ReadPortCall(fn, t, system, 0xf0000000, "0xf0000000");
}

// The order matters. Four calls come before GCInitLib to record how the producer answers without
// initialization. Then come the initialization, the info queries, an unknown command, the System
// with its interface, and finally TLClose before GCCloseLib.
void Session(const CtiFunctions& fn, Transcript& t) {
  // Before GCInitLib.
  {
    // The handle is preset to a nonzero value, so the R line can tell whether TLOpen left it
    // unchanged before initialization.
    TL_HANDLE system = reinterpret_cast<TL_HANDLE>(0x1234);
    const std::string call = "Called TLOpen (phTL=" + Ptr(&system) + ")";
    const GC_ERROR code = fn.TLOpen(&system);
    t.Lines(call, "...returned " + CodeText(code) + ", *phTL=" + Ptr(system));
    t.Result("TLOpen " + std::to_string(code) +
             (system == reinterpret_cast<TL_HANDLE>(0x1234) ? " untouched" : ""));
  }
  GetInfoCall(fn, t, TL_INFO_ID, "0 [TL_INFO_ID]", 64, true);
  LastErrorCall(fn, t);
  // A null port handle, read before the library is initialized.
  ReadPortCall(fn, t, nullptr, 0x10, "0x10");
  {
    // The expected call line is written out in full: the null handle appears as 0, and 1000 is not
    // a named flush operation.
    const GC_ERROR code = fn.DSFlushQueue(nullptr, 1000);
    t.Lines("Called DSFlushQueue (hDataStream=0, iOperation=1000 [Unknown])",
            "...returned " + CodeText(code));
    t.Result("DSFlushQueue " + std::to_string(code));
  }

  // The result is recorded but not checked. The following calls run whatever it was.
  const GC_ERROR init = fn.GCInitLib();
  t.Lines("Called GCInitLib ()", "...returned " + CodeText(init));
  t.Result("GCInitLib " + std::to_string(init));

  // After it, whatever it answered: each line shows what the call gave back.
  GetInfoCall(fn, t, TL_INFO_ID, "0 [TL_INFO_ID]", 0, false);  // size query
  // A 256-byte buffer, enough for the identifier text.
  GetInfoCall(fn, t, TL_INFO_ID, "0 [TL_INFO_ID]", 256, true);
  // A four-byte buffer for the major version, which InfoResults shows as a number when the type
  // comes back as 32-bit unsigned.
  GetInfoCall(fn, t, TL_INFO_GENTL_VER_MAJOR, "9 [TL_INFO_GENTL_VER_MAJOR]", 4, true);
  // The producer's path, which the test makes longer than the 128 characters a log line shows.
  const size_t path_size = GetInfoCall(fn, t, TL_INFO_PATHNAME, "6 [TL_INFO_PATHNAME]", 512, true);
  // The size reported for the path name, which the test compares with the producer's path length
  // plus the terminating zero.
  t.Fact("pathname-size " + std::to_string(path_size));
  // A command number without a name, shown as "1000 [Unknown]".
  GetInfoCall(fn, t, 1000, "1000 [Unknown]", 8, true);
  // Records the error state left by the unknown command.
  LastErrorCall(fn, t);
  {
    // This time the handle starts null, so a successful TLOpen shows a written handle.
    TL_HANDLE system = nullptr;
    const std::string call = "Called TLOpen (phTL=" + Ptr(&system) + ")";
    const GC_ERROR code = fn.TLOpen(&system);
    t.Lines(call, "...returned " + CodeText(code) + ", *phTL=" + Ptr(system));
    t.Result("TLOpen " + std::to_string(code) + (system != nullptr ? " handle" : " no handle"));
    // The System calls and TLClose happen only when TLOpen succeeded.
    if (code == GC_ERR_SUCCESS) {
      uint32_t count = 0;
      const std::string count_call =
          "Called TLGetNumInterfaces (hTL=" + Ptr(system) + ", piNumIfaces=" + Ptr(&count) + ")";
      const GC_ERROR count_code = fn.TLGetNumInterfaces(system, &count);
      t.Lines(count_call,
              "...returned " + CodeText(count_code) + ", *piNumIfaces=" + std::to_string(count));
      t.Result("TLGetNumInterfaces " + std::to_string(count_code) + " " + std::to_string(count));
      SystemSession(fn, t, system);
      const GC_ERROR close = fn.TLClose(system);
      t.Lines("Called TLClose (hTL=" + Ptr(system) + ")", "...returned " + CodeText(close));
      t.Result("TLClose " + std::to_string(close));
    }
  }
  // Runs even when TLOpen failed, so the close call and its line always appear.
  const GC_ERROR close = fn.GCCloseLib();
  t.Lines("Called GCCloseLib ()", "...returned " + CodeText(close));
  t.Result("GCCloseLib " + std::to_string(close));
}

// Value-initializes every parameter, so each pointer is null and each integer or enum is zero.
template <class... A>
GC_ERROR CallWithZeros(GC_ERROR (*function)(A...)) {
  return function(A{}...);
}

// Every export once, every argument zero or null, with the library initialized: each must answer
// with a code (no crash) and write its two lines.
void NullSession(const CtiFunctions& fn, Transcript& t) {
  // Initializes the library first, so every zero-argument call reaches an initialized producer.
  const GC_ERROR init = fn.GCInitLib();
  t.Lines("Called GCInitLib ()", "...returned " + CodeText(init));
  t.Result("GCInitLib " + std::to_string(init));
  // Walks kNullCalls alongside the function list, so the table must follow the same order as
  // MORLO_GENTL_FUNCTIONS.
  size_t index = 0;
// The index advances even for GCInitLib and GCCloseLib, keeping the table positions aligned. Those
// two are skipped because the session brackets itself with its own init and close.
#define MORLO_NULL_CALL(name, params, args)                                                   \
  {                                                                                           \
    const logged_test::NullCallCase& expected = logged_test::kNullCalls[index++];             \
    if (std::strcmp(#name, "GCInitLib") != 0 && std::strcmp(#name, "GCCloseLib") != 0) {      \
      const GC_ERROR code = CallWithZeros(fn.name);                                           \
      t.Lines(expected.call_line, "...returned " + CodeText(code) + expected.result_outputs); \
      t.Result(std::string(#name " with nulls ") + std::to_string(code));                     \
    }                                                                                         \
  }
  MORLO_GENTL_FUNCTIONS(MORLO_NULL_CALL)
#undef MORLO_NULL_CALL
  const GC_ERROR close = fn.GCCloseLib();
  t.Lines("Called GCCloseLib ()", "...returned " + CodeText(close));
  t.Result("GCCloseLib " + std::to_string(close));
}

// ---- The child process ----

struct ChildRun {
  // Stays -1 when the pipes or fork fail, or when the child did not exit normally (for example
  // after SIGKILL).
  int exit_code = -1;
  std::string err;         // what the producer wrote on the standard error stream
  std::string transcript;  // the child's report
};

struct EnvSetting {
  const char* name;
  // A null value means the variable is removed before the load, not set to anything.
  const char* value;  // null: unset
};

// Loops over partial writes. It gives up on an error or a zero-byte write, leaving the transcript
// short, which the test then sees.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A copy of the built producer under a directory path long enough that the producer's path name is
// longer than 128 characters; removed again at the end of the test.
class LongPathProducer {
 public:
  // Creates a unique directory next to the built producer, and inside it a 120-character
  // directory, so the full path passes 128 characters. If mkdtemp fails, both paths stay empty and
  // the test stops on its empty-path assertion.
  LongPathProducer() {
    const std::filesystem::path built(MORLO_CTI_PATH);
    std::string base = (built.parent_path() / "logged-test-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) return;
    root_ = base;
    const std::filesystem::path dir = root_ / std::string(120, 'd');
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    path_ = dir / built.filename();
    // A hard link where the file system allows it (realpath keeps its name), a copy otherwise.
    std::filesystem::create_hard_link(built, path_, error);
    // The copy is tried only when the hard link failed. A failure of the copy as well clears
    // path_, which the tests treat as a setup failure.
    if (error) std::filesystem::copy_file(built, path_, error);
    if (error) path_.clear();
  }
  // Removes the whole temporary tree. A hard link's removal leaves the built producer in place.
  ~LongPathProducer() {
    std::error_code error;
    if (!root_.empty()) std::filesystem::remove_all(root_, error);
  }
  LongPathProducer(const LongPathProducer&) = delete;
  LongPathProducer& operator=(const LongPathProducer&) = delete;

  // Returned by value, so callers get an independent string.
  const std::string path() const { return path_.string(); }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

// Standard error of the child goes to one pipe, which captures everything the producer writes. The
// transcript goes to another pipe only once the session ends. Environment changes are made in the
// child before the library loads, so the parent's environment stays as it was for the next run.
ChildRun RunSessionInChild(const std::string& cti_path, const std::vector<EnvSetting>& env) {
  int err_pipe[2];
  int out_pipe[2];
  ChildRun run;
  // If either pipe cannot be made, the result has exit code -1 and empty texts.
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return run;
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Redirects the child's standard error into the pipe, which is where the producer's log lines
    // land.
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    close(err_pipe[1]);
    // The read end of the transcript pipe is not needed here. Its write end stays open for the
    // final WriteAll.
    close(out_pipe[0]);
    for (const EnvSetting& setting : env) {
      if (setting.value != nullptr) {
        setenv(setting.name, setting.value, 1);
      } else {
        unsetenv(setting.name);
      }
    }
    Transcript transcript;
    int status = 0;
    // An exception, for example from loading the library, becomes an EXCEPTION line and exit
    // status 3, so the test's exit-code check reports it.
    try {
      CtiLibrary cti(cti_path);  // the variables are read at load
      Session(cti.fn, transcript);
      NullSession(cti.fn, transcript);
    } catch (const std::exception& e) {
      transcript.Result(std::string("EXCEPTION ") + e.what());
      status = 3;
    }
    WriteAll(out_pipe[1], transcript.Text());
    _exit(status);  // no unload, no test-framework teardown in the child
  }
  // The parent must close its write ends, or read would never see end-of-file and the loop below
  // would wait for the timeout.
  close(err_pipe[1]);
  close(out_pipe[1]);
  // Both pipes are drained at once, so a full error-stream pipe cannot block the child while the
  // parent waits on the other pipe.
  pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.err, &run.transcript};
  int open_fds = 2;
  bool silent_too_long = false;
  // Runs until both pipes have reached end-of-file or a read error, or until a timeout.
  while (open_fds > 0) {
    // A child that writes nothing for a minute is stuck: it is ended, never waited for forever.
    const int ready = poll(fds, 2, 60000);
    // A signal interrupting poll is not a timeout, so poll is simply retried.
    if (ready < 0 && errno == EINTR) continue;
    // Zero means a minute with no data. A negative value other than EINTR is handled the same way.
    if (ready <= 0) {
      silent_too_long = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Closed descriptors are marked -1 and skipped, and poll ignores them too.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      // A hang-up also wakes poll. The read then returns zero and the descriptor is closed.
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // After a timeout, closes whatever is still open.
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // The note is added as an R line, so a stuck run can never match the plain run's results.
  if (silent_too_long) {
    kill(pid, SIGKILL);
    run.transcript += "R the session stopped answering and was ended\n";
  }
  int status = 0;
  // Only a normal exit sets the exit code. A killed child keeps -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// Keeps, in order, the lines that start with the prefix and strips the prefix. For example, "L
// Called GCInitLib ()" with "L " gives "Called GCInitLib ()".
std::vector<std::string> Prefixed(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The messages of the "TLCall" lines on the error stream.
std::vector<std::string> CallLogMessages(const std::string& err) {
  // Matches the logger's fixed layout: "TLCall", six spaces, "Info", four spaces, two numeric
  // fields, four spaces, then the message. Lines of other shapes are ignored here rather than
  // reported.
  static const std::regex head("TLCall {6}Info {4} *[0-9]+ *[0-9]+ {4}(.*)");
  std::vector<std::string> messages;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (std::regex_match(line, match, head)) messages.push_back(match[1]);
  }
  return messages;
}

// Both variables removed, which gives the plain run used as a baseline.
const EnvSetting kNoLogging[] = {{"MORLO_GENTL_LOGGING", nullptr}, {"MORLO_LOG_LEVEL", nullptr}};

// Runs the session at level 4 with the switch set. Every L line must then appear on the error
// stream as a message, in the same order and with nothing extra.
TEST(LoggedConsumer, EveryCallOfTheSessionIsWrittenByteForByte) {
  const LongPathProducer producer;
  ASSERT_FALSE(producer.path().empty());
  const ChildRun run =
      RunSessionInChild(producer.path(), {{"MORLO_GENTL_LOGGING", ""}, {"MORLO_LOG_LEVEL", "4"}});
  // The transcript and the error stream are printed on failure to show where the child went wrong.
  ASSERT_EQ(run.exit_code, 0) << run.transcript << run.err;
  const std::vector<std::string> expected = Prefixed(run.transcript, "L ");
  // Without this check, an empty transcript and an empty log would compare equal.
  ASSERT_FALSE(expected.empty());
  const std::vector<std::string> messages = CallLogMessages(run.err);
  EXPECT_EQ(messages, expected) << run.err;
  // The path answer is long enough to be cut.
  EXPECT_EQ(Prefixed(run.transcript, "F ").at(0),
            "pathname-size " + std::to_string(producer.path().size() + 1));
  // The path name therefore exceeds the 128 characters a log line shows, and the transcript's size
  // fact counts one more for the terminating zero. For example, a 150-character path reports 151.
  EXPECT_GT(producer.path().size(), 128u);

  // Every one of the 57 functions wrote its call line and, right after it, its result line.
  std::vector<std::string> logged;
  // Counts a function only when its call line is directly followed by a result line. The name is
  // the text between "Called " and the next space, so "Called GCGetInfo (iInfoCmd=…" gives
  // "GCGetInfo". Repeats are dropped.
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    const std::string& call = messages[i];
    if (call.rfind("Called ", 0) != 0 || messages[i + 1].rfind("...returned ", 0) != 0) continue;
    const std::string name = call.substr(7, call.find(' ', 7) - 7);
    if (std::find(logged.begin(), logged.end(), name) == logged.end()) logged.push_back(name);
  }
  std::vector<std::string> all;
// Lists every function name from the same macro the producer's table is built from.
#define MORLO_NAME(name, params, args) all.push_back(#name);
  MORLO_GENTL_FUNCTIONS(MORLO_NAME)
#undef MORLO_NAME
  std::sort(logged.begin(), logged.end());
  std::sort(all.begin(), all.end());
  // Sorting both lists makes this a set comparison, so call order does not matter here.
  EXPECT_EQ(logged, all);
}

// The plain run gives the baseline R lines. With the switch set and the level unset, 0 or 3, the
// results must be the same and no call line may appear.
TEST(LoggedConsumer, BelowInfoTheSessionRunsAsWithoutTheSwitchAndNoCallIsWritten) {
  const LongPathProducer producer;
  ASSERT_FALSE(producer.path().empty());
  const ChildRun plain = RunSessionInChild(producer.path(), {kNoLogging[0], kNoLogging[1]});
  ASSERT_EQ(plain.exit_code, 0) << plain.transcript << plain.err;
  const std::vector<std::string> results = Prefixed(plain.transcript, "R ");
  ASSERT_FALSE(results.empty());

  struct Case {
    const char* level;  // null: unset
    bool expect_silence;
  };
  // At levels unset and 0 the error stream must be completely empty. At 3 it may hold other
  // output, just no TLCall text.
  for (const Case& c : {Case{nullptr, true}, Case{"0", true}, Case{"3", false}}) {
    SCOPED_TRACE(c.level == nullptr ? "level unset" : c.level);
    const ChildRun run = RunSessionInChild(
        producer.path(), {{"MORLO_GENTL_LOGGING", ""}, {"MORLO_LOG_LEVEL", c.level}});
    ASSERT_EQ(run.exit_code, 0) << run.transcript << run.err;
    // Only R lines are compared, because L lines contain stack addresses that may differ between
    // child processes.
    EXPECT_EQ(Prefixed(run.transcript, "R "), results);
    EXPECT_TRUE(CallLogMessages(run.err).empty()) << run.err;
    // Also catches a TLCall fragment that the full-line pattern would miss.
    EXPECT_EQ(run.err.find("TLCall"), std::string::npos) << run.err;
    if (c.expect_silence) {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
