#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "JpegTestHelpers.h"
#include "base/Errors.h"
#include "jpeg/FileWriter.h"
#include "support/NoUnnamedFiles.h"

namespace kastelmo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The whole file in one write.
void write(const fs::path& path, const Bytes& bytes) {
  FileWriter file(path.string());
  file.write(bytes.data(), bytes.size());
  file.commit();
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode;
}

// Runs |body| in a forked child and returns its exit code; a child killed by
// a signal fails the test (a write beyond the size limit must not end the
// process). Exit code 77 means "cannot be tried here".
int inChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  EXPECT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteWholeFile, NewFileGetsTheBytesAnd0666LessTheUmask) {
  const auto dir = test::testFolder();
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old = ::umask(mask);
    const auto dest = dir / ("new" + std::to_string(mask) + ".jpg");
    write(dest, bytesOf("new bytes"));
    ::umask(old);
    EXPECT_EQ(test::readAll(dest), bytesOf("new bytes"));
    EXPECT_TRUE(S_ISREG(modeOf(dest)));
    EXPECT_EQ(modeOf(dest) & 07777, 0666 & ~mask) << "umask " << mask;
  }
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"new0.jpg", "new18.jpg", "new63.jpg"}));
}

TEST(WriteWholeFile, ReplacedFileKeepsItsPermissionBits) {
  const auto dir = test::testFolder();
  std::vector<mode_t> modes{0640, 0600, 0755};
  if (::geteuid() == 0) modes.push_back(0444);  // only root may write a read-only file
  for (const mode_t mode : modes) {
    const auto dest = dir / "old.jpg";
    test::writeText(dest, "a longer old content than the new one");
    ASSERT_EQ(::chmod(dest.c_str(), mode), 0);
    write(dest, bytesOf("new"));
    EXPECT_EQ(test::readAll(dest), bytesOf("new"));
    EXPECT_EQ(modeOf(dest) & 07777, mode);
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
    fs::remove(dest);
  }
}

TEST(WriteWholeFile, WritesEveryPieceInOrder) {
  // Many pieces, empty ones among them, of different sizes.
  const auto dir = test::testFolder();
  FileWriter file((dir / "pieces.jpg").string());
  Bytes expected;
  for (int i = 0; i < 2500; ++i) {
    const Bytes piece(static_cast<std::size_t>(i % 7 == 0 ? 0 : (i * 131) % 3000), static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), piece.begin(), piece.end());
    file.write(piece.data(), piece.size());
  }
  file.commit();
  EXPECT_EQ(test::readAll(dir / "pieces.jpg"), expected);
}

// Runs |body| once with unnamed temporary files (as this file system allows)
// and once where the file system has none, so that they are named
// (NoUnnamedFiles.h), telling it which.
void inBothModes(const std::function<void(bool named)>& body) {
  {
    SCOPED_TRACE("unnamed temporary file");
    body(false);
  }
  test::withoutUnnamedFiles([&] {
    SCOPED_TRACE("named temporary file");
    body(true);
  });
}

// The bytes go to the temporary file as they come; the destination stays as
// it was until the file is complete. An unnamed temporary file shows in the
// folder not at all, a named one under a name of its own.
TEST(WriteWholeFile, BytesGoToTheTemporaryFileAsTheyCome) {
  inBothModes([](bool named) {
    const auto dir = test::testFolder();
    test::writeText(dir / "old.jpg", "old content");
    FileWriter file((dir / "old.jpg").string());
    const Bytes first = bytesOf("first part, ");
    file.write(first.data(), first.size());
    const auto names = test::namesIn(dir);
    if (named) {
      ASSERT_EQ(names.size(), 2u);
      const fs::path temporary = dir / (names[0] == "old.jpg" ? names[1] : names[0]);
      EXPECT_EQ(temporary.filename().string().rfind(".kastelmo-", 0), 0u) << temporary;
      EXPECT_EQ(test::readAll(temporary), first);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"old.jpg"});
    }
    EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("old content"));
    const Bytes second = bytesOf("second part");
    file.write(second.data(), second.size());
    file.commit();
    EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("first part, second part"));
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
  });
}

// A writer given up before commit (any error on the way) removes its
// temporary file and leaves the destination alone; one never written to
// creates nothing.
TEST(WriteWholeFile, AbandonedWriterLeavesNothingBehind) {
  inBothModes([](bool) {
    const auto dir = test::testFolder();
    test::writeText(dir / "old.jpg", "old content");
    {
      FileWriter file((dir / "old.jpg").string());
      const Bytes part = bytesOf("part");
      file.write(part.data(), part.size());
    }
    { FileWriter unused((dir / "new.jpg").string()); }
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
    EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("old content"));
  });
}

TEST(WriteWholeFile, NothingToWriteStillGivesAnEmptyFile) {
  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old");
  FileWriter((dir / "new.jpg").string()).commit();
  FileWriter((dir / "old.jpg").string()).commit();
  EXPECT_TRUE(fs::is_regular_file(dir / "new.jpg"));
  EXPECT_EQ(fs::file_size(dir / "new.jpg"), 0u);
  EXPECT_EQ(fs::file_size(dir / "old.jpg"), 0u);
}

TEST(WriteWholeFile, PathThatCannotBeCreatedIsACreateErrorWithThePathAsGiven) {
  const auto dir = test::testFolder();
  fs::create_directory(dir / "sub");
  test::writeText(dir / "sub" / "inside.txt", "keep");
  test::writeText(dir / "plain.txt", "keep");
  const std::string cases[] = {
      (dir / "missing" / "x.jpg").string(),    // the folder does not exist
      (dir / "sub").string(),                  // a folder is there
      (dir / "sub").string() + "/",            // names a folder
      (dir / "plain.txt" / "x.jpg").string(),  // a file where a folder should be
      "",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    try {
      write(path, bytesOf("data"));
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.path(), path) << "the path as passed";
    }
  }
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"plain.txt", "sub"}));
  EXPECT_EQ(test::namesIn(dir / "sub"), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(test::readAll(dir / "plain.txt"), bytesOf("keep"));
}

TEST(WriteWholeFile, RelativePathIsWrittenInTheWorkingFolder) {
  const auto dir = test::testFolder();
  const auto previous = fs::current_path();
  fs::current_path(dir);
  write("bare.jpg", bytesOf("bare"));
  fs::current_path(previous);
  EXPECT_EQ(test::readAll(dir / "bare.jpg"), bytesOf("bare"));
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"bare.jpg"});
}

TEST(WriteWholeFile, SymbolicLinkIsReplacedAndItsTargetLeftAlone) {
  const auto dir = test::testFolder();
  test::writeText(dir / "target.jpg", "target");
  ASSERT_EQ(::chmod((dir / "target.jpg").c_str(), 0600), 0);
  fs::create_symlink("target.jpg", dir / "link.jpg");
  fs::create_symlink("nowhere.jpg", dir / "dangling.jpg");
  const mode_t old = ::umask(022);
  write(dir / "link.jpg", bytesOf("new"));
  write(dir / "dangling.jpg", bytesOf("new"));
  ::umask(old);
  for (const char* name : {"link.jpg", "dangling.jpg"}) {
    EXPECT_TRUE(S_ISREG(modeOf(dir / name))) << name;
    EXPECT_EQ(modeOf(dir / name) & 07777, 0644u) << name;
    EXPECT_EQ(test::readAll(dir / name), bytesOf("new")) << name;
  }
  EXPECT_EQ(test::readAll(dir / "target.jpg"), bytesOf("target"));
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"dangling.jpg", "link.jpg", "target.jpg"}));
}

// The child's result codes for the two full-disk cases.
enum : int {
  kOk = 0,
  kNoError = 1,
  kWrongError = 2,
  kOldFileChanged = 3,
  kLeftovers = 4,
  kSignalStillBlocked = 5,
  kCannotTry = 77
};

int writeAndCheckOldFileKept(const fs::path& dir) {
  const Bytes big(std::size_t{1} << 20, 0xAB);
  int result = kNoError;
  try {
    write(dir / "old.jpg", big);
  } catch (const EWriteError&) {
    result = kOk;
  } catch (...) {
    result = kWrongError;
  }
  if (result != kOk) return result;
  if (test::readAll(dir / "old.jpg") != bytesOf("old content")) return kOldFileChanged;
  if (test::namesIn(dir) != std::vector<std::string>{"old.jpg"}) return kLeftovers;
  return kOk;
}

TEST(WriteWholeFile, FileSizeLimitIsAWriteErrorAndKeepsTheOldFile) {
  // RLIMIT_FSIZE: the write stops short at the limit, then fails with EFBIG
  // and raises SIGXFSZ, whose default action would end the process.
  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old content");
  const int code = inChild([&] {
    const rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return int{kCannotTry};
    const int result = writeAndCheckOldFileKept(dir);
    if (result != kOk) return result;
    // The signal's mask is as before: SIGXFSZ not blocked.
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGXFSZ) ? int{kSignalStillBlocked} : int{kOk};
  });
  EXPECT_EQ(code, kOk) << "1 no error, 2 wrong error, 3 old file changed, 4 files left, 5 signal still blocked";
}

TEST(WriteWholeFile, FullFileSystemIsAWriteErrorAndKeepsTheOldFile) {
  // A 256 KiB tmpfs mounted in a private mount namespace of a child process
  // (needs the right to mount; skipped where there is none).
  const auto dir = test::testFolder();
  const int code = inChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return int{kCannotTry};
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return int{kCannotTry};
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) return int{kCannotTry};
    test::writeText(dir / "old.jpg", "old content");
    return writeAndCheckOldFileKept(dir);
  });
  if (code == kCannotTry) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_EQ(code, kOk) << "1 no error, 2 wrong error, 3 old file changed, 4 files left";
}

// ---------------------------------------------------------------------------
// Destinations that are not new or replaceable files: each either is written
// into as it is (a FIFO with a reader, a character device) or refused with
// the create error, and stays what it was.

// What a destination is, to compare before and after.
struct Entry {
  mode_t type = 0;
  ino_t inode = 0;
  Bytes content;  // of a regular file
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::optional<Entry> entryAt(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  Entry e{st.st_mode & S_IFMT, st.st_ino, {}};
  if (S_ISREG(st.st_mode)) e.content = test::readAll(path);
  return e;
}

struct DestinationCase {
  const char* name;
  // Makes the destination in |dir| and returns its path; nullopt when this
  // machine cannot make it (the reason in |why|).
  std::function<std::optional<fs::path>(const fs::path& dir, std::string& why)> make;
  bool written;  // written into (else refused with EFCreateError)
};

// A socket bound at |path|; its descriptor stays open for the test.
std::optional<fs::path> socketAt(const fs::path& path, std::string& why) {
  // Bound by its name in the working folder: a socket's path is short.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.filename().string();
  if (fd < 0 || name.size() >= sizeof address.sun_path) {
    why = "no socket of that name here";
    return std::nullopt;
  }
  std::strcpy(address.sun_path, name.c_str());
  const auto previous = fs::current_path();
  fs::current_path(path.parent_path());
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  fs::current_path(previous);
  if (bound != 0) {
    why = "cannot bind a socket here";
    return std::nullopt;
  }
  return path;
}

std::optional<fs::path> nodeAt(const fs::path& path, mode_t type, dev_t device, std::string& why) {
  if (::geteuid() != 0) {
    why = "only root makes device nodes";
    return std::nullopt;
  }
  if (::mknod(path.c_str(), type | 0666, device) != 0) {
    why = "device nodes cannot be made here";
    return std::nullopt;
  }
  return path;
}

std::vector<DestinationCase> destinationCases() {
  return {
      {"FolderIsRefused",
       [](const fs::path& dir, std::string&) -> std::optional<fs::path> {
         fs::create_directory(dir / "folder.jpg");
         test::writeText(dir / "folder.jpg" / "inside", "keep");
         return dir / "folder.jpg";
       },
       false},
      {"SocketIsRefused", [](const fs::path& dir, std::string& why) { return socketAt(dir / "sock.jpg", why); }, false},
      {"FifoWithoutReaderIsRefusedAtOnce",
       [](const fs::path& dir, std::string&) -> std::optional<fs::path> {
         if (::mkfifo((dir / "pipe.jpg").c_str(), 0600) != 0) return std::nullopt;
         return dir / "pipe.jpg";
       },
       false},
      {"BlockDeviceIsRefused",
       [](const fs::path& dir, std::string& why) { return nodeAt(dir / "block.jpg", S_IFBLK, makedev(7, 0), why); },
       false},
      {"CharacterDeviceIsWrittenInto",
       [](const fs::path& dir, std::string& why) { return nodeAt(dir / "null.jpg", S_IFCHR, makedev(1, 3), why); },
       true},
      {"LinkToACharacterDeviceIsWrittenThrough",
       [](const fs::path& dir, std::string&) -> std::optional<fs::path> {
         fs::create_symlink("/dev/null", dir / "to-null.jpg");
         return dir / "to-null.jpg";
       },
       true},
      {"LinkToAFifoWithoutReaderIsRefused",
       [](const fs::path& dir, std::string&) -> std::optional<fs::path> {
         if (::mkfifo((dir / "pipe").c_str(), 0600) != 0) return std::nullopt;
         fs::create_symlink("pipe", dir / "to-pipe.jpg");
         return dir / "to-pipe.jpg";
       },
       false},
      {"NameLongerThanTheSystemTakesIsRefused",
       [](const fs::path& dir, std::string&) -> std::optional<fs::path> {
         return dir / (std::string(296, 'n') + ".jpg");
       },
       false},
  };
}

class Destinations : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destinations, AreWrittenIntoOrRefusedAndStayAsTheyWere) {
  const DestinationCase& c = GetParam();
  inBothModes([&](bool) {
    const auto dir = test::testFolder();
    std::string why;
    const std::optional<fs::path> dest = c.make(dir, why);
    if (!dest) GTEST_SKIP() << why;
    const std::optional<Entry> before = entryAt(*dest);
    const auto namesBefore = test::namesIn(dir);
    const Bytes data = bytesOf("jpeg bytes");
    try {
      write(*dest, data);
      EXPECT_TRUE(c.written) << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_FALSE(c.written) << "refused";
      EXPECT_EQ(e.path(), dest->string());
    }
    EXPECT_EQ(entryAt(*dest), before);
    EXPECT_EQ(test::namesIn(dir), namesBefore);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, Destinations, ::testing::ValuesIn(destinationCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO with a reader gets the bytes, in order, and stays a FIFO.
TEST(WriteIntoFifo, ReaderGetsTheBytes) {
  const auto dir = test::testFolder();
  const fs::path fifo = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::optional<Entry> before = entryAt(fifo);
  {
    FileWriter file(fifo.string());
    const Bytes first = bytesOf("first, "), second = bytesOf("second");
    file.write(first.data(), first.size());
    file.write(second.data(), second.size());
    file.commit();
  }
  char got[64] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "first, second");
  EXPECT_EQ(entryAt(fifo), before);
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"pipe.jpg"});
}

// A symbolic link to a FIFO (as /dev/stdout is to a pipe) is written
// through: the reader gets the bytes, the writer counts them, and the link and
// the FIFO stay as they were.
TEST(WriteIntoFifo, ThroughALinkTheReaderGetsTheBytesAndTheyAreCounted) {
  const auto dir = test::testFolder();
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("pipe", dir / "link.jpg");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::optional<Entry> fifoBefore = entryAt(fifo), linkBefore = entryAt(dir / "link.jpg");
  const Bytes data = bytesOf("through the link");
  FileWriter file((dir / "link.jpg").string());
  file.write(data.data(), 7);
  file.write(data.data() + 7, data.size() - 7);
  file.commit();
  EXPECT_EQ(file.bytesWritten(), static_cast<std::int64_t>(data.size()));
  char got[64] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "through the link");
  EXPECT_EQ(entryAt(fifo), fifoBefore);
  EXPECT_EQ(entryAt(dir / "link.jpg"), linkBefore);
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"link.jpg", "pipe"}));
}

// The system's folders of devices, processes and kernel objects get no file:
// no new one, and no link there is replaced, even one that leads to a
// regular file of the user's (/proc/self/fd/N of an open file, as
// /dev/stdout is when the shell sends standard output to a file). The refusal
// says why; nothing is made and the file behind the link keeps its bytes.
TEST(WriteWholeFile, SystemFoldersGetNoFile) {
  const auto dir = test::testFolder();
  test::writeText(dir / "open.jpg", "kept as it is");
  const int open = ::open((dir / "open.jpg").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(open, 0);
  const std::string openLink = "/proc/self/fd/" + std::to_string(open);
  // A new name in /dev: were it made, it is removed again below.
  const std::string newInDev = "/dev/kastelmo-test-" + std::to_string(::getpid()) + ".jpg";
  for (const std::string& dest :
       {newInDev, openLink, std::string("/proc/self/kastelmo-test.jpg"), std::string("/sys/kastelmo-test.jpg")}) {
    inBothModes([&](bool) {
      SCOPED_TRACE(dest);
      const auto devBefore = test::namesIn("/dev");
      try {
        write(dest, bytesOf("jpeg bytes"));
        ADD_FAILURE() << "written";
      } catch (const EFCreateError& e) {
        EXPECT_EQ(e.path(), dest);
        EXPECT_NE(e.detail().find("no file is made there"), std::string::npos) << e.detail();
      }
      EXPECT_EQ(test::namesIn("/dev"), devBefore);
      ::unlink(newInDev.c_str());
    });
  }
  ::close(open);
  EXPECT_EQ(test::readAll(dir / "open.jpg"), bytesOf("kept as it is"));
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"open.jpg"});
}

// A file its user may not write is refused and left alone. Root may write
// any file, so as root the write is tried by a child that has become nobody.
TEST(WriteWholeFile, ReadOnlyFileOfItsOwnUserIsRefused) {
  const auto dir = test::testFolder();
  const fs::path dest = dir / "readonly.jpg";
  test::writeText(dest, "old content");
  ASSERT_EQ(::chmod(dest.c_str(), 0444), 0);
  const uid_t nobody = 65534;
  if (::geteuid() == 0) {
    // The folder is writable for nobody: only the file's bits stand in the way.
    ASSERT_EQ(::chown(dest.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  }
  const std::optional<Entry> before = entryAt(dest);
  const int code = inChild([&] {
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) return int{kCannotTry};
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return int{kCannotTry};
    try {
      write(dest, bytesOf("new"));
      return int{kNoError};
    } catch (const EFCreateError& e) {
      return e.path() == dest.string() ? int{kOk} : int{kWrongError};
    } catch (...) {
      return int{kWrongError};
    }
  });
  if (code == kCannotTry) GTEST_SKIP() << "the test folder cannot be reached as nobody";
  EXPECT_EQ(code, kOk) << "1 no error, 2 wrong error";
  EXPECT_EQ(entryAt(dest), before);
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"readonly.jpg"});
}

// Root replacing another user's file gives the new file that user and group.
TEST(WriteWholeFile, RootKeepsTheReplacedFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  inBothModes([](bool) {
    const auto dir = test::testFolder();
    const fs::path dest = dir / "theirs.jpg";
    test::writeText(dest, "old content");
    ASSERT_EQ(::chown(dest.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);
    write(dest, bytesOf("new"));
    struct stat st {};
    ASSERT_EQ(::lstat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::readAll(dest), bytesOf("new"));
    // A new file is root's own.
    write(dir / "new.jpg", bytesOf("new"));
    ASSERT_EQ(::lstat((dir / "new.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
  });
}

// ---------------------------------------------------------------------------
// Killed while writing, a writer leaves no temporary file behind and the old
// destination as it was: an unnamed temporary file vanishes with the process
// whatever ends it; a named one is removed on SIGTERM and SIGINT, after which
// the signal still ends the process.

struct KillCase {
  int signal;
  bool named;  // the file system has no unnamed files
};

std::ostream& operator<<(std::ostream& os, const KillCase& c) {
  return os << strsignal(c.signal) << (c.named ? ", named" : ", unnamed");
}

class KilledWhileWriting : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileWriting, LeavesNoTemporaryFile) {
  const KillCase& c = GetParam();
  if (c.named && !test::unnamedFilesCanBeRefused()) GTEST_SKIP() << "unnamed files cannot be refused here";
  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old content");
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (c.named && !test::refuseUnnamedFiles()) _exit(3);
    FileWriter file((dir / "old.jpg").string());
    const Bytes part(std::size_t{1} << 20, 0x5A);
    file.write(part.data(), part.size());
    // Half written: tell the parent, then wait to be killed.
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (started && !c.named) {
    // The bytes are in a file that has no name.
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
  } else if (started) {
    EXPECT_EQ(test::namesIn(dir).size(), 2u) << "the named temporary file exists";
  }
  ::kill(child, c.signal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(started) << "the child stopped before writing";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "the signal ends the process";
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
  EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("old content"));
}

std::string killCaseName(const ::testing::TestParamInfo<KillCase>& info) {
  const int signal = info.param.signal;
  return std::string(signal == SIGTERM  ? "Term"
                     : signal == SIGINT ? "Int"
                     : signal == SIGHUP ? "Hup"
                                        : "Kill") +
         (info.param.named ? "Named" : "Unnamed");
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileWriting,
                         ::testing::Values(KillCase{SIGTERM, false}, KillCase{SIGINT, false}, KillCase{SIGHUP, false},
                                           KillCase{SIGKILL, false}, KillCase{SIGTERM, true}, KillCase{SIGINT, true},
                                           KillCase{SIGHUP, true}),
                         killCaseName);

// Many writers at once, as in a batch on every processor, each writing one
// new JPEG after another, killed at a random moment: every JPEG in the
// folder is complete and no temporary file is left. Named temporary files
// are created on other threads while the handler removes the registered
// ones; an unnamed file is linked straight to its new name, never through a
// temporary one, so even SIGKILL leaves nothing (a named file cannot be
// helped there).
class KilledInABatch : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledInABatch, LeavesOnlyCompleteFiles) {
  const KillCase& c = GetParam();
  if (c.named && !test::unnamedFilesCanBeRefused()) GTEST_SKIP() << "unnamed files cannot be refused here";
  constexpr int kWriters = 8;
  const Bytes jpeg(std::size_t{96} << 10, 0x5A);
  std::mt19937 random(12345 + static_cast<unsigned>(c.signal));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const auto dir = test::testFolder();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writers' threads inherit the refusal.
      if (c.named && !test::refuseUnnamedFiles()) _exit(3);
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
          for (int n = 0;; ++n) {
            // A writer whose temporary file the handler has just removed
            // fails, and goes on as a batch does.
            try {
              write(dir / ("w" + std::to_string(w) + "-" + std::to_string(n) + ".jpg"), jpeg);
            } catch (const Error&) {
            }
          }
        });
      }
      for (auto& writer : writers) writer.join();
      _exit(0);
    }
    // Killed at a random moment once the writers are under way (the first
    // JPEG has its name), however slowly a loaded machine starts them.
    const auto started = std::chrono::steady_clock::now();
    const auto anyJpeg = [&] {
      const auto names = test::namesIn(dir);
      return std::any_of(names.begin(), names.end(),
                         [](const std::string& name) { return name.rfind(".kastelmo-", 0) == std::string::npos; });
    };
    while (!anyJpeg() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool underWay = anyJpeg();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    ::kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(underWay) << "no JPEG written within 20 s";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "the signal ends the process";
    for (const std::string& name : test::namesIn(dir)) {
      EXPECT_EQ(name.rfind(".kastelmo-", 0), std::string::npos) << "a temporary file is left: " << name;
      EXPECT_EQ(fs::file_size(dir / name), jpeg.size()) << "a JPEG is not complete: " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledInABatch,
                         ::testing::Values(KillCase{SIGTERM, false}, KillCase{SIGINT, false}, KillCase{SIGHUP, false},
                                           KillCase{SIGKILL, false}, KillCase{SIGTERM, true}, KillCase{SIGINT, true},
                                           KillCase{SIGHUP, true}),
                         killCaseName);

// The names the folder |dir| gains while |body| runs, in order, as inotify
// reports them (a file created or moved in).
std::vector<std::string> namesMadeDuring(const fs::path& dir, const std::function<void()>& body) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  body();
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      names.emplace_back((event->mask & IN_MOVED_TO) ? "moved " : "created ");
      names.back() += event->name;
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return names;
}

// A new destination written through an unnamed temporary file gets its own
// name and no other; one that replaces a file, or a named temporary file,
// goes through a temporary name that is renamed over the destination.
TEST(WriteWholeFile, NewFileGetsNoNameButItsOwn) {
  const auto dir = test::testFolder();
  const auto made = namesMadeDuring(dir, [&] { write(dir / "new.jpg", bytesOf("new")); });
  EXPECT_EQ(made, std::vector<std::string>{"created new.jpg"});
  EXPECT_EQ(test::readAll(dir / "new.jpg"), bytesOf("new"));
  inBothModes([&](bool) {
    const auto replaced = namesMadeDuring(dir, [&] { write(dir / "new.jpg", bytesOf("again")); });
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].rfind("created .kastelmo-", 0), 0u) << replaced[0];
    EXPECT_EQ(replaced[1], "moved new.jpg");
  });
  test::withoutUnnamedFiles([&] {
    const auto named = namesMadeDuring(dir, [&] { write(dir / "other.jpg", bytesOf("x")); });
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].rfind("created .kastelmo-", 0), 0u) << named[0];
    EXPECT_EQ(named[1], "moved other.jpg");
  });
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"new.jpg", "other.jpg"}));
}

}  // namespace
}  // namespace kastelmo
