// Where the user sets of one camera are kept on this host, and how their files are written and
// read. The Morlo cameras have no memory of their own for settings, so the producer keeps them in
// files, one folder per camera, shared by every process of the same user:
//
//   <config>/morlo-gentl/<serial>/<name>.txt
//
// <config> is $XDG_CONFIG_HOME, or $HOME/.config when that is unset, empty or not an absolute
// path (as the XDG base directory rules say: a relative path would differ with each process's
// working directory); <serial> is the camera's serial number made safe for a folder name
// (EncodeSerialForPath). Nothing is ever written outside <config>/morlo-gentl; <config> itself is
// created (mode 0700) only when it is $HOME/.config and $HOME exists, as any XDG application
// does; morlo-gentl and <serial> are created with mode 0755 (less the umask), and a folder the
// store creates is flushed into its parent.
//
// Writing is whole or not at all: the text goes to a new temporary file <name>.txt.XXXXXX (mode
// 0600) in the same folder, which is flushed to disk and renamed over the old file, and then the
// folder is flushed, so a crash, a kill or a full disk at any moment leaves the old file or the
// new one, never a mix; two writers at once leave one of the two whole. A file that is a symbolic
// link is read through, but a write replaces the link itself with a file.
//
// The store holds no state that changes, so one store may be used from several threads at once.
#ifndef MORLO_GENTL_MORLO_USER_SET_STORE_H
#define MORLO_GENTL_MORLO_USER_SET_STORE_H

#include <cstddef>
#include <optional>
#include <string>

namespace MorloGenTL {

// The folder name for a serial number: the serial itself when it is not empty, does not start
// with '.', and holds only ASCII letters, digits, '_', '-' and '.'; otherwise every other byte,
// and a leading '.', as '%' and two upper-case hexadecimal digits (an empty serial is "%").
// The result never holds '/', never is "." or "..", and never holds a control character; since
// '%' itself is encoded, two different serials never share a folder. A serial long enough to make
// a name over the file system's limit (255 bytes on most) is not shortened: writes then fail with
// "File name too long".
std::string EncodeSerialForPath(const std::string& serial);

class UserSetStore {
 public:
  // The largest file read() accepts.
  static constexpr size_t kMaxFileSize = 1 << 20;

  // The store of the camera with serial number `serial`; the environment is read here.
  explicit UserSetStore(const std::string& serial);

  // <config>/morlo-gentl/<serial>; empty when neither XDG_CONFIG_HOME nor HOME gives a <config>.
  const std::string& folder() const { return folder_; }
  // folder()/<name>.txt, or empty when folder() is; `name` is one of the store's own names
  // (UserSet1, UserSetDefault, ...), never taken from outside. read() and write() refuse any other
  // name (empty, or with a byte other than an ASCII letter or digit) with GC_ERR_INVALID_PARAMETER.
  std::string pathOf(const std::string& name) const;

  // The text of the file of `name`; empty (nullopt) when there is no such file. Throws
  // Morlo::Exceptions::GCException GC_ERR_IO with a text naming the path when there is one but it
  // cannot be read (not a regular file, a FIFO included, which is never waited on; a folder on the
  // way that is a file; no permission; larger than kMaxFileSize; a read error), and when no folder
  // is known. Texts: "cannot read the user set file <path>: <reason>", where the reason is the
  // system's ("Permission denied"), "not a regular file" or "larger than 1048576 bytes"; with no
  // folder known, "cannot read the user set <name>: neither XDG_CONFIG_HOME nor HOME names a
  // folder" (and the same with "write" for write()).
  std::optional<std::string> read(const std::string& name) const;

  // Replaces the file of `name` with `text`, whole (see above), creating the folders it needs.
  // Throws Morlo::Exceptions::GCException GC_ERR_IO with a text naming the path and the system's
  // reason when it cannot (no folder known, <config> missing and not creatable, a folder that is a
  // file, no permission, disk full, ...); the old file is left as it was and no temporary file is
  // left behind. Texts: "cannot write the user set file <path>: <reason>", where the reason is
  // the system's ("No space left on device"), "cannot create the folder <folder>: <system's>" or
  // "<folder> is not a folder"; rarer ones are "cannot use the folder <folder>: <system's>" (it
  // exists but cannot be looked at, a dangling link) and "cannot flush the folder <parent>:
  // <system's>" (a folder just created cannot be flushed into its parent). One failure comes
  // after the new file is in place: when the folder cannot be flushed, GC_ERR_IO "the user set
  // file <path> was replaced, but its folder could not be flushed: <system's reason>" (the new
  // file may then be lost in a crash, the old one coming back whole).
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string config_;              // <config>; empty when none is known
  bool may_create_config_ = false;  // <config> is $HOME/.config
  std::string folder_;
};

}  // namespace MorloGenTL

#endif  // MORLO_GENTL_MORLO_USER_SET_STORE_H
