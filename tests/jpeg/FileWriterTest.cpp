#include "jpeg/FileWriter.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "JpegTestHelpers.h"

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
  for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0444}, mode_t{0755}}) {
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

// The bytes go to the temporary file as they come; the destination stays as
// it was until the file is complete.
TEST(WriteWholeFile, BytesGoToTheTemporaryFileAsTheyCome) {
  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old content");
  FileWriter file((dir / "old.jpg").string());
  const Bytes first = bytesOf("first part, ");
  file.write(first.data(), first.size());
  const auto names = test::namesIn(dir);
  ASSERT_EQ(names.size(), 2u);
  const fs::path temporary = dir / (names[0] == "old.jpg" ? names[1] : names[0]);
  EXPECT_EQ(temporary.filename().string().rfind(".kastelmo-", 0), 0u) << temporary;
  EXPECT_EQ(test::readAll(temporary), first);
  EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("old content"));
  const Bytes second = bytesOf("second part");
  file.write(second.data(), second.size());
  file.commit();
  EXPECT_EQ(test::readAll(dir / "old.jpg"), bytesOf("first part, second part"));
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
}

// A writer given up before commit (any error on the way) removes its
// temporary file and leaves the destination alone; one never written to
// creates nothing.
TEST(WriteWholeFile, AbandonedWriterLeavesNothingBehind) {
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
  EXPECT_EQ(code, kOk)
      << "1 no error, 2 wrong error, 3 old file changed, 4 files left, 5 signal still blocked";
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

}  // namespace
}  // namespace kastelmo
