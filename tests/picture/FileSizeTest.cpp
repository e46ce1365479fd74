// The file size lookup.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ReadHelpers.h"
#include "picture/FileSize.h"

namespace kastelmo::test {
namespace {

TEST(FileSizeLookup, SizesOfRealFiles) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, std::size_t{2047}}) {
    const std::string path = tempPath("-" + std::to_string(size));
    writeBytes(path, std::vector<std::uint8_t>(size, 'x'));
    EXPECT_EQ(static_cast<std::int64_t>(size), lookupFileSize(path));
  }
}

// Sizes are 64-bit: a file over 4 GiB keeps its high part (a sparse file costs
// no disk space).
TEST(FileSizeLookup, FileOverFourGigabytes) {
  const std::string path = tempPath();
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  const std::int64_t size = (std::int64_t{5} << 30) + 1024;
  if (::ftruncate(fd, size) != 0) {
    ::close(fd);
    GTEST_SKIP() << "the file system does not take a file of 5 GiB";
  }
  ::close(fd);
  EXPECT_EQ(size, lookupFileSize(path));
  ::unlink(path.c_str());
}

TEST(FileSizeLookup, MissingFileGivesZero) { EXPECT_EQ(0, lookupFileSize(tempPath("-missing"))); }

// A link is followed: the picture's size, not the link's.
TEST(FileSizeLookup, SymbolicLinkGivesItsTargetsSize) {
  const std::string target = tempPath("-target");
  writeBytes(target, std::vector<std::uint8_t>(3000, 'x'));
  const std::string link = tempPath("-link");
  ::unlink(link.c_str());
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  EXPECT_EQ(3000, lookupFileSize(link));
  ::unlink(target.c_str());
  EXPECT_EQ(0, lookupFileSize(link)) << "a dangling link";
  ::unlink(link.c_str());
}

// The lookup takes any entry, a folder too, without failing.
TEST(FileSizeLookup, FolderIsLookedUpLikeAFile) {
  const std::string dir = tempPath(".d");
  ::mkdir(dir.c_str(), 0755);
  struct stat st {};
  ASSERT_EQ(0, ::lstat(dir.c_str(), &st));
  EXPECT_EQ(static_cast<std::int64_t>(st.st_size), lookupFileSize(dir));
}

}  // namespace
}  // namespace kastelmo::test
