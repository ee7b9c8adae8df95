#include "MorloUserSetStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ErrorHandling.h"

namespace MorloGenTL {

namespace {

constexpr const char* kStoreFolder = "morlo-gentl";
constexpr const char* kSuffix = ".txt";
constexpr const char* kNoFolder = "neither XDG_CONFIG_HOME nor HOME names a folder";

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value of an environment variable when it is an absolute path; empty otherwise (a relative
// path would change with the working directory of each process, so it names no shared folder).
std::string AbsolutePathFromEnv(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// The store's own names are plain words (UserSet1, UserSetDefault); anything else would let a
// caller's mistake name a file outside the folder.
bool IsSetName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!IsAsciiAlnum(c)) return false;
  return true;
}

std::string Reason(int error) {
  return std::generic_category().message(error);
}

[[noreturn]] void ThrowIO(std::string text) {
  throw Morlo::Exceptions::GCException(GC_ERR_IO, std::move(text));
}

// Closes a descriptor when it goes out of scope, unless it was released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Flushes a folder's entries to disk; 0 or the errno. A file system that cannot flush folders
// (EINVAL) has nothing more to offer and counts as flushed.
int SyncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int result;
  do {
    result = ::fsync(fd.get());
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EINVAL) return errno;
  return 0;
}

// The folder's parent, for a path without a trailing '/'.
std::string ParentOf(const std::string& folder) {
  size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return folder.substr(0, slash);
}

// Makes sure `folder` is a folder, creating it with `mode` when it does not exist; a folder it
// creates is flushed into its parent. On failure throws the write failure of `path`.
void EnsureFolder(const std::string& folder, mode_t mode, const std::string& path) {
  const std::string failure = "cannot write the user set file " + path + ": ";
  if (::mkdir(folder.c_str(), mode) == 0) {
    if (int error = SyncFolder(ParentOf(folder)))
      ThrowIO(failure + "cannot flush the folder " + ParentOf(folder) + ": " + Reason(error));
    return;
  }
  // errno is taken before any text is built, which could change it.
  if (int error = errno; error != EEXIST)
    ThrowIO(failure + "cannot create the folder " + folder + ": " + Reason(error));
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    int error = errno;
    ThrowIO(failure + "cannot use the folder " + folder + ": " + Reason(error));
  }
  if (!S_ISDIR(status.st_mode)) ThrowIO(failure + folder + " is not a folder");
}

// Writes all of `text` to `fd`; 0 or the errno.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A regular file never takes nothing of a non-empty write; guard against a loop all the same.
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

std::string EncodeSerialForPath(const std::string& serial) {
  if (serial.empty()) return "%";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string folder;
  folder.reserve(serial.size());
  for (size_t i = 0; i < serial.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(serial[i]);
    bool keep = IsAsciiAlnum(c) || c == '_' || c == '-' || (c == '.' && i != 0);
    if (keep) {
      folder += static_cast<char>(c);
    } else {
      folder += '%';
      folder += kHex[c >> 4];
      folder += kHex[c & 0x0F];
    }
  }
  return folder;
}

UserSetStore::UserSetStore(const std::string& serial) {
  config_ = AbsolutePathFromEnv("XDG_CONFIG_HOME");
  if (config_.empty()) {
    std::string home = AbsolutePathFromEnv("HOME");
    if (home.empty()) return;
    if (home.back() != '/') home += '/';
    config_ = home + ".config";
    may_create_config_ = true;
  }
  while (config_.size() > 1 && config_.back() == '/') config_.pop_back();
  folder_ =
      (config_ == "/" ? "" : config_) + "/" + kStoreFolder + "/" + EncodeSerialForPath(serial);
}

std::string UserSetStore::pathOf(const std::string& name) const {
  if (folder_.empty()) return {};
  return folder_ + "/" + name + kSuffix;
}

std::optional<std::string> UserSetStore::read(const std::string& name) const {
  if (!IsSetName(name))
    throw Morlo::Exceptions::GCException(GC_ERR_INVALID_PARAMETER,
                                         "\"" + name + "\" is not a user set name");
  if (folder_.empty()) ThrowIO("cannot read the user set " + name + ": " + kNoFolder);
  const std::string path = pathOf(name);
  const std::string failure = "cannot read the user set file " + path + ": ";
  // Not blocking, so that a FIFO in the file's place is refused instead of waiting for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int error = errno;
    if (error == ENOENT) return std::nullopt;
    ThrowIO(failure + Reason(error));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    int error = errno;
    ThrowIO(failure + Reason(error));
  }
  if (!S_ISREG(status.st_mode)) ThrowIO(failure + "not a regular file");
  const std::string tooLarge = failure + "larger than " + std::to_string(kMaxFileSize) + " bytes";
  if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > kMaxFileSize) ThrowIO(tooLarge);

  // Read to the end rather than st_size bytes: the file may have been edited in place meanwhile.
  std::string text;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      int error = errno;
      if (error == EINTR) continue;
      ThrowIO(failure + Reason(error));
    }
    if (got == 0) break;
    if (text.size() + static_cast<size_t>(got) > kMaxFileSize) ThrowIO(tooLarge);
    text.append(chunk.data(), static_cast<size_t>(got));
  }
  return text;
}

void UserSetStore::write(const std::string& name, const std::string& text) const {
  if (!IsSetName(name))
    throw Morlo::Exceptions::GCException(GC_ERR_INVALID_PARAMETER,
                                         "\"" + name + "\" is not a user set name");
  if (folder_.empty()) ThrowIO("cannot write the user set " + name + ": " + kNoFolder);
  const std::string path = pathOf(name);
  const std::string failure = "cannot write the user set file " + path + ": ";

  // <config> is created only as $HOME/.config, inside a $HOME that exists; nothing above it.
  if (may_create_config_) EnsureFolder(config_, 0700, path);
  const std::string storeFolder = ParentOf(folder_);
  EnsureFolder(storeFolder, 0755, path);
  EnsureFolder(folder_, 0755, path);

  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    int error = errno;
    ThrowIO(failure + Reason(error));
  }

  int error = WriteAll(fd.get(), text);
  if (error == 0) {
    int result;
    do {
      result = ::fsync(fd.get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) error = errno;
  }
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ThrowIO(failure + Reason(error));
  }

  // The new file is in place; only the durability of its name is still at stake.
  if (int folderError = SyncFolder(folder_))
    ThrowIO("the user set file " + path +
            " was replaced, but its folder could not be flushed: " + Reason(folderError));
}

}  // namespace MorloGenTL
