// Temporary files: what exists under which name, where the file system has
// unnamed files and where it has none. Removal on signals is shown by the
// writer's kill tests (tests/jpeg/FileWriterTest.cpp).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/TemporaryFiles.h"
#include "support/NoUnnamedFiles.h"
#include "support/ScratchFolder.h"

namespace kastelmo {
namespace {

namespace fs = std::filesystem;

fs::path testFolder() { return test::scratchFolder("base-"); }

std::vector<std::uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Runs |body| where the file system has unnamed files (the test folder's
// has), then again where it has none (NoUnnamedFiles.h).
void onEitherFileSystem(const std::function<void()>& body) {
  {
    SCOPED_TRACE("unnamed files");
    body();
  }
  test::withoutUnnamedFiles([&] {
    SCOPED_TRACE("no unnamed files");
    body();
  });
}

// A spool for standard input: no name from the start (a named one is removed
// at once), open for writing and reading back.
TEST(NamelessFile, HasNoNameAndKeepsWhatIsWritten) {
  onEitherFileSystem([] {
    const auto dir = testFolder();
    const UniqueFd fd = createNamelessFile(dir.string());
    ASSERT_TRUE(fd);
    EXPECT_TRUE(namesIn(dir).empty());
    struct stat st {};
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 0u) << "no name anywhere";
    EXPECT_EQ(::pwrite(fd.get(), "spooled", 7, 0), 7);
    char back[8] = {};
    EXPECT_EQ(::pread(fd.get(), back, 7, 0), 7);
    EXPECT_STREQ(back, "spooled");
  });
}

TEST(NamelessFile, MissingFolderGivesNoFile) {
  onEitherFileSystem([] {
    const auto dir = testFolder();
    const UniqueFd fd = createNamelessFile((dir / "missing").string());
    EXPECT_FALSE(fd);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(namesIn(dir).empty());
  });
}

// Where the file system has no unnamed files, a temporary file is named from
// the start: there under its name until it is removed; one that was renamed
// into place is only forgotten.
TEST(NamedTemporaryFile, IsRemovedUnlessForgotten) {
  test::withoutUnnamedFiles([] {
    const auto dir = testFolder();
    {
      TemporaryFile file = createTemporaryFile(dir.string(), 0600);
      ASSERT_TRUE(file.fd);
      ASSERT_FALSE(file.name.empty());
      const std::vector<std::string> names = namesIn(dir);
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(dir / names[0], fs::path(file.name.path()));
      EXPECT_EQ(names[0].rfind(".kastelmo-", 0), 0u) << names[0];
    }
    EXPECT_TRUE(namesIn(dir).empty()) << "removed when it goes";

    TemporaryFile file = createTemporaryFile(dir.string(), 0600);
    ASSERT_FALSE(file.name.empty());
    ASSERT_EQ(::rename(file.name.path().c_str(), (dir / "kept.jpg").c_str()), 0);
    writeText(file.name.path(), "another file under the old name");
    file.name.forget();
    file = TemporaryFile{};
    EXPECT_EQ(namesIn(dir).size(), 2u) << "neither the renamed file nor the new one under its old name is touched";
  });
}

// An unnamed file is created where the file system allows it (the test
// folder's does), and gets a name only when linked.
TEST(UnnamedTemporaryFile, GetsTheNameItIsLinkedTo) {
  const auto dir = testFolder();
  TemporaryFile file = createTemporaryFile(dir.string(), 0644);
  ASSERT_TRUE(file.fd);
  EXPECT_TRUE(file.name.empty());
  EXPECT_TRUE(namesIn(dir).empty());
  ASSERT_EQ(::write(file.fd.get(), "jpeg", 4), 4);
  writeText(dir / "taken.jpg", "keep");
  EXPECT_FALSE(linkUnnamedFile(file.fd.get(), (dir / "taken.jpg").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(linkUnnamedFile(file.fd.get(), (dir / "new.jpg").string()));
  EXPECT_EQ(readAll(dir / "new.jpg"), bytesOf("jpeg"));
  EXPECT_EQ(readAll(dir / "taken.jpg"), bytesOf("keep"));
  {
    const TemporaryName name = linkUnnamedFileTemporarily(file.fd.get(), dir.string());
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(namesIn(dir).size(), 3u);
  }
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"new.jpg", "taken.jpg"}));
}

}  // namespace
}  // namespace kastelmo
