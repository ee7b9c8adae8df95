// Where user sets are kept on the host and how their files are written and read: the folder from
// the environment, serial numbers made safe for folder names, whole-or-nothing writes (failures
// midway, concurrent writers, symbolic links) and the files a read refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ErrorHandling.h"
#include "MorloUserSetStore.h"
#include "remote_fixture.h"

namespace {

namespace fs = std::filesystem;
using MorloGenTL::EncodeSerialForPath;
using MorloGenTL::UserSetStore;
using remote_test::ExpectThrown;

// The serial is plain ASCII, so its folder name is the serial unchanged.
constexpr const char* kSerial = "20077B66";

// Unset (nullopt) is kept apart from set-but-empty, so TearDown can restore exactly what was
// there.
std::optional<std::string> GetEnv(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// nullopt unsets the variable, rather than setting it to an empty string.
void SetEnv(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// Binary mode writes the text byte for byte, including NULs and carriage returns.
void Put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts this process's open descriptors through /proc/self/fd. The iterator's own descriptor is
// counted in every call, so it cancels out in the comparison.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Each test gets a fresh root folder holding home/ and config/, with HOME and XDG_CONFIG_HOME
// pointing at them; the environment is restored and the root removed afterwards. No descriptor
// may stay open after a test, whatever failed in it.
class UserSetStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The count is taken before anything else, so anything the test opens and leaves open shows in
    // TearDown.
    descriptors_ = OpenDescriptors();
    saved_home_ = GetEnv("HOME");
    saved_config_ = GetEnv("XDG_CONFIG_HOME");
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string passed
    // through data().
    std::string pattern = fs::temp_directory_path() / "morlo-user-sets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    config_ = root_ / "config";
    fs::create_directory(home_);
    fs::create_directory(config_);
    // The third argument, 1, overwrites any value the process already had.
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    SetEnv("HOME", saved_home_);
    SetEnv("XDG_CONFIG_HOME", saved_config_);
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    // The descriptor check comes last, after the folder is gone, so it also covers descriptors
    // that were holding the tree.
    EXPECT_EQ(OpenDescriptors(), descriptors_);
  }

  // Every entry under the root, relative to it, sorted; symbolic links are not followed.
  std::vector<std::string> Tree() const {
    std::vector<std::string> entries;
    // recursive_directory_iterator does not descend through symbolic links to folders by default,
    // so a link is listed but not entered.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
      entries.push_back(entry.path().lexically_relative(root_).string());
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // The names in one folder, sorted.
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t descriptors_ = 0;
  std::optional<std::string> saved_home_, saved_config_;
  fs::path root_, home_, config_;
};

TEST_F(UserSetStoreTest, WritesAreReadBackInTheCameraFolder) {
  UserSetStore store(kSerial);
  // With XDG_CONFIG_HOME set to an absolute folder, sets live in morlo-gentl/<serial> under it.
  const std::string folder = config_.string() + "/morlo-gentl/" + kSerial;
  EXPECT_EQ(store.folder(), folder);
  EXPECT_EQ(store.pathOf("UserSet1"), folder + "/UserSet1.txt");
  // Nothing saved yet: no set, and reading creates nothing.
  EXPECT_EQ(store.read("UserSet1"), std::nullopt);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"config", "home"}));

  // Each write replaces the whole file: a shorter text after a longer one leaves nothing behind.
  const std::string texts[] = {std::string(300 * 1024, 'x') + "\n", "ExposureTime\t5000\n", "",
                               std::string("binary\0\xff\t\r\n", 11)};
  // The texts run from 300 KiB down to empty and end with binary bytes. Each must read back
  // exactly after replacing the previous one.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    store.write("UserSet1", text);
    EXPECT_EQ(store.read("UserSet1"), text);
  }
  store.write("UserSetDefault", "UserSet1\n");
  EXPECT_EQ(Get(folder + "/UserSetDefault.txt"), "UserSet1\n");
  const std::string cameraFolder = std::string("config/morlo-gentl/") + kSerial;
  // The tree holds only the folders and the two set files, so no temporary file is left behind.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"config", "config/morlo-gentl", cameraFolder,
                                              cameraFolder + "/UserSet1.txt",
                                              cameraFolder + "/UserSetDefault.txt", "home"}));
}

TEST_F(UserSetStoreTest, WithoutXdgConfigHomeTheSetsLiveInHomeConfig) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg;
    bool config_exists;
  };
  // An unset, empty or relative XDG_CONFIG_HOME all fall back to HOME/.config.
  const Case cases[] = {{"unset", std::nullopt, false},
                        {"empty", "", false},
                        {"relative", "config", false},
                        {"unset, .config present", std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnv("XDG_CONFIG_HOME", c.xdg);
    if (c.config_exists) fs::create_directory(home_ / ".config");
    UserSetStore store(kSerial);
    const fs::path folder = home_ / ".config" / "morlo-gentl" / kSerial;
    EXPECT_EQ(store.folder(), folder.string());
    store.write("UserSet1", "saved\n");
    EXPECT_EQ(Get(folder / "UserSet1.txt"), "saved\n");
    EXPECT_EQ(store.read("UserSet1"), "saved\n");
    struct stat status {};
    ASSERT_EQ(stat((home_ / ".config").c_str(), &status), 0);
    if (!c.config_exists) {
      // A .config folder the store creates gets permissions 0700. The mask 07777 keeps only the
      // permission bits of st_mode.
      EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    // Nothing may appear under the XDG folder the test set up, since it was not used.
    EXPECT_TRUE(fs::is_empty(config_));
    // .config is removed between cases, so the next case starts without it.
    fs::remove_all(home_ / ".config");
  }
}

TEST_F(UserSetStoreTest, WithoutAUsableConfigFolderNothingIsCreated) {
  Put(root_ / "file", "a file\n");
  const std::string root = root_.string();
  const std::string setPath = "/morlo-gentl/" + std::string(kSerial) + "/UserSet1.txt";
  struct Case {
    const char* what;
    std::optional<std::string> home, xdg;
    std::string write_text;
  };
  // The expected text names the set file's path, then the folder that could not be created, then
  // the system's error text.
  const Case cases[] = {
      {"HOME does not exist", root + "/nohome", std::nullopt,
       "cannot write the user set file " + root + "/nohome/.config" + setPath +
           ": cannot create the folder " + root + "/nohome/.config: No such file or directory"},
      {"HOME is a file", root + "/file", "",
       "cannot write the user set file " + root + "/file/.config" + setPath +
           ": cannot create the folder " + root + "/file/.config: Not a directory"},
      {"XDG_CONFIG_HOME does not exist", home_.string(), root + "/missing",
       "cannot write the user set file " + root + "/missing" + setPath +
           ": cannot create the folder " + root +
           "/missing/morlo-gentl: No such file or directory"},
      {"neither is set", std::nullopt, std::nullopt,
       "cannot write the user set UserSet1: neither XDG_CONFIG_HOME nor HOME names a folder"},
      {"HOME is relative", "home", std::nullopt,
       "cannot write the user set UserSet1: neither XDG_CONFIG_HOME nor HOME names a folder"},
  };
  // No case may leave anything behind under the root, not even a partial folder chain.
  const std::vector<std::string> before = Tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnv("HOME", c.home);
    SetEnv("XDG_CONFIG_HOME", c.xdg);
    UserSetStore store(kSerial);
    ExpectThrown([&] { store.write("UserSet1", "saved\n"); }, GC_ERR_IO, c.write_text);
    EXPECT_EQ(Tree(), before);
  }
  // With no folder at all, a read is refused as well rather than answered "no set".
  UserSetStore store(kSerial);
  // The environment is still the last case's: HOME is relative and XDG_CONFIG_HOME is unset. With
  // no usable folder, folder() and pathOf() return empty strings.
  EXPECT_EQ(store.folder(), "");
  EXPECT_EQ(store.pathOf("UserSet1"), "");
  ExpectThrown(
      [&] { (void)store.read("UserSet1"); }, GC_ERR_IO,
      "cannot read the user set UserSet1: neither XDG_CONFIG_HOME nor HOME names a folder");
}

TEST_F(UserSetStoreTest, AFolderOnTheWayThatIsAFileIsRefused) {
  struct Case {
    const char* what;
    bool from_home;
    std::string file;  // relative to the root
  };
  const Case cases[] = {{"morlo-gentl", false, "config/morlo-gentl"},
                        {"the camera folder", false, std::string("config/morlo-gentl/") + kSerial},
                        {".config", true, "home/.config"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The .config case needs XDG_CONFIG_HOME unset, so that the path goes through HOME.
    if (c.from_home) unsetenv("XDG_CONFIG_HOME");
    fs::create_directories((root_ / c.file).parent_path());
    Put(root_ / c.file, "in the way\n");
    const std::vector<std::string> before = Tree();
    UserSetStore store(kSerial);
    const std::string path = store.pathOf("UserSet1");
    // The write names the path component that is a file. The read reports the system's "Not a
    // directory".
    ExpectThrown([&] { store.write("UserSet1", "saved\n"); }, GC_ERR_IO,
                 "cannot write the user set file " + path + ": " + (root_ / c.file).string() +
                     " is not a folder");
    ExpectThrown([&] { (void)store.read("UserSet1"); }, GC_ERR_IO,
                 "cannot read the user set file " + path + ": Not a directory");
    EXPECT_EQ(Get(root_ / c.file), "in the way\n");
    EXPECT_EQ(Tree(), before);
    // The top-level folder holding the file (config or home) is removed, then both folders are
    // recreated for the next case.
    fs::remove_all(root_ / fs::path(c.file).begin()->string());
    fs::create_directory(config_);
    fs::create_directory(home_);
  }
}

TEST_F(UserSetStoreTest, EverySerialGetsItsOwnFolderInsideTheStore) {
  struct Case {
    std::string serial, folder;
  };
  // Only a leading dot is encoded, so ".." becomes "%2E.". A '%' becomes "%25", so "a%2Fb" cannot
  // collide with the encoding of "a/b". Each encoded byte is written as uppercase hex, and the
  // empty serial becomes "%".
  const Case cases[] = {
      {kSerial, kSerial},
      {"M70-01_a.b", "M70-01_a.b"},
      {"", "%"},
      {".", "%2E"},
      {"..", "%2E."},
      {"..a", "%2E.a"},
      {".hidden", "%2Ehidden"},
      {"../../escaped", "%2E.%2F..%2Fescaped"},
      {"/absolute/path", "%2Fabsolute%2Fpath"},
      {"a/b", "a%2Fb"},
      {"a%2Fb", "a%252Fb"},
      {"%", "%25"},
      {"tab\there\n", "tab%09here%0A"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"\x7f\xff", "%7F%FF"},
      {"a b", "a%20b"},
  };
  // The expected tree starts as the current one plus the morlo-gentl folder that the first write
  // creates.
  std::vector<std::string> expected = Tree();
  expected.push_back("config/morlo-gentl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(EncodeSerialForPath(c.serial), c.folder);
    UserSetStore store(c.serial);
    EXPECT_EQ(store.folder(), (config_ / "morlo-gentl" / c.folder).string());
    store.write("UserSet1", c.folder);
    EXPECT_EQ(store.read("UserSet1"), c.folder);
    // The only new entries are this serial's own folder and file.
    expected.push_back("config/morlo-gentl/" + c.folder);
    expected.push_back("config/morlo-gentl/" + c.folder + "/UserSet1.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(), expected);
  }
}

TEST_F(UserSetStoreTest, ASymbolicLinkIsReadThroughButReplacedByAWrite) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path target = elsewhere / "target.txt";
    if (!dangling) Put(target, "theirs\n");
    UserSetStore store(kSerial);
    fs::create_directories(store.folder());
    const fs::path link = store.pathOf("UserSet1");
    // The set file is made a symbolic link before the store touches it. In the dangling case the
    // target does not exist.
    fs::create_symlink(target, link);

    EXPECT_EQ(store.read("UserSet1"),
              dangling ? std::nullopt : std::optional<std::string>("theirs\n"));
    store.write("UserSet1", "ours\n");
    // After the write, the path is a regular file rather than a link: the write replaced the link
    // instead of writing through it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(store.read("UserSet1"), "ours\n");
    if (dangling) {
      // A dangling target is never created by the write.
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    } else {
      EXPECT_EQ(Get(target), "theirs\n");
    }
    EXPECT_EQ(Names(elsewhere).size(), dangling ? 0u : 1u);
    // Both folders are removed, so the second round starts without a link or set file.
    fs::remove_all(elsewhere);
    fs::remove_all(config_ / "morlo-gentl");
  }
}

// Lowers the largest file this process may write and ignores the signal that exceeding it sends,
// so that a write past the limit fails with EFBIG; both are restored at the end of the scope.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first so that exceeding the limit makes the write fail with EFBIG instead
  // of ending the process. Only the soft limit is lowered.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    rlimit limit = old_limit_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    // The limit and the handler are restored in the reverse order of setting them.
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_;
};

TEST_F(UserSetStoreTest, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
  UserSetStore store(kSerial);
  store.write("UserSet1", "old set\n");
  const std::string large(64 * 1024, 'n');
  {
    // A 4096-byte limit is far below the 64 KiB text, so each write fails partway through.
    FileSizeLimit limit(4096);
    // Over an old file, and where there was none.
    ExpectThrown([&] { store.write("UserSet1", large); }, GC_ERR_IO,
                 "cannot write the user set file " + store.pathOf("UserSet1") + ": File too large");
    ExpectThrown([&] { store.write("UserSet2", large); }, GC_ERR_IO,
                 "cannot write the user set file " + store.pathOf("UserSet2") + ": File too large");
  }
  EXPECT_EQ(store.read("UserSet1"), "old set\n");
  EXPECT_EQ(store.read("UserSet2"), std::nullopt);
  // Only UserSet1.txt remains: the failed writes left no temporary file and created no
  // UserSet2.txt.
  EXPECT_EQ(Names(store.folder()), (std::vector<std::string>{"UserSet1.txt"}));
}

TEST_F(UserSetStoreTest, TwoWritersAtOnceLeaveOneWholeFile) {
  // The two texts differ in length and content, so any mix of the two matches neither.
  const std::string first = std::string(256 * 1024, 'a') + "\nend of the first\n";
  const std::string second = std::string(160 * 1024, 'b') + "\nend of the second\n";
  UserSetStore store(kSerial);
  store.write("UserSet1", first);

  std::atomic<int> writers_left{2};
  std::atomic<int> failed_writes{0};
  auto writer = [&](const std::string& text) {
    // Each writer has its own store object, so two writers share only the file on disk.
    UserSetStore own(kSerial);
    for (int i = 0; i < 30; ++i) {
      try {
        own.write("UserSet1", text);
      } catch (const std::exception&) {
        ++failed_writes;
      }
    }
    --writers_left;
  };
  std::thread one(writer, std::cref(first));
  std::thread two(writer, std::cref(second));
  // The reader keeps going until both writers are done. Every read must be one writer's whole
  // text.
  int reads = 0, torn_reads = 0;
  do {
    std::optional<std::string> text = store.read("UserSet1");
    ++reads;
    if (text != first && text != second) ++torn_reads;
  } while (writers_left.load() > 0);
  one.join();
  two.join();

  EXPECT_EQ(failed_writes.load(), 0);
  EXPECT_EQ(torn_reads, 0) << "of " << reads << " reads";
  std::optional<std::string> last = store.read("UserSet1");
  EXPECT_TRUE(last == first || last == second);
  // The folder ends with only the set file, so no writer's temporary file remained.
  EXPECT_EQ(Names(store.folder()), (std::vector<std::string>{"UserSet1.txt"}));
}

TEST_F(UserSetStoreTest, WhatIsNotASetFileIsRefused) {
  UserSetStore store(kSerial);
  fs::create_directories(store.folder());
  const std::string path = store.pathOf("UserSet1");
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string read_reason;
  };
  // The size refusal names 1048576 bytes for kMaxFileSize + 1. A file of exactly kMaxFileSize is
  // still read below.
  const Case cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"a file too large",
       [](const std::string& p) { Put(p, std::string(UserSetStore::kMaxFileSize + 1, 'x')); },
       "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(path);
    ExpectThrown([&] { (void)store.read("UserSet1"); }, GC_ERR_IO,
                 "cannot read the user set file " + path + ": " + c.read_reason);
    // remove_all also clears the folder case, so the next case starts with no file at the path.
    fs::remove_all(path);
  }
  // The largest file that is read.
  const std::string largest(UserSetStore::kMaxFileSize, 'x');
  Put(path, largest);
  EXPECT_EQ(store.read("UserSet1"), largest);

  // A write does not replace a folder; the folder stays and no temporary file is left.
  fs::remove(path);
  fs::create_directory(path);
  Put(fs::path(path) / "inside", "kept\n");
  // The write fails because the path is a folder, and the file inside it survives.
  ExpectThrown([&] { store.write("UserSet1", "saved\n"); }, GC_ERR_IO,
               "cannot write the user set file " + path + ": Is a directory");
  EXPECT_EQ(Get(fs::path(path) / "inside"), "kept\n");
  EXPECT_EQ(Names(store.folder()), (std::vector<std::string>{"UserSet1.txt"}));
}

TEST_F(UserSetStoreTest, OnlyPlainSetNamesAreAccepted) {
  UserSetStore store(kSerial);
  const std::vector<std::string> before = Tree();
  // Each name is refused by both write and read with the same text. For example, the empty name
  // gives "\"\" is not a user set name".
  for (const std::string name : {"", "../../escaped", "/tmp/x", "User Set", ".hidden"}) {
    SCOPED_TRACE(name);
    const std::string text = "\"" + name + "\" is not a user set name";
    ExpectThrown([&] { store.write(name, "saved\n"); }, GC_ERR_INVALID_PARAMETER, text);
    ExpectThrown([&] { (void)store.read(name); }, GC_ERR_INVALID_PARAMETER, text);
  }
  // A refused name creates nothing, not even the camera folder.
  EXPECT_EQ(Tree(), before);
}

}  // namespace
