#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "BatchTestHelpers.h"
#include "base/Errors.h"
#include "core/BatchSources.h"

namespace kastelmo::batch {

void PrintTo(const Source& s, std::ostream* os) { *os << "{" << s.path << ", " << s.subfolder << "}"; }
bool operator==(const Source& a, const Source& b) { return a.path == b.path && a.subfolder == b.subfolder; }

namespace {

namespace fs = std::filesystem;

TEST(BitmapSuffix, IsDotBmpInAnyCaseAtTheEnd) {
  struct Case {
    const char* name;
    bool bitmap;
  };
  const Case cases[] = {
      {"a.bmp", true},      {"a.BMP", true},  {"a.Bmp", true},     {"a.bMp", true}, {".bmp", true},
      {"a.bmp.txt", false}, {"a.bm", false},  {"abmp", false},     {"bmp", false},  {"", false},
      {"a.bmpx", false},    {"a_bmp", false}, {"dir.bmp/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasBitmapSuffix(c.name), c.bitmap) << c.name;
}

// A tree with everything a walk meets:
//   shots/ A.BMP b.bmp c.Bmp notes.txt bmp x.bmp.txt
//          fifo.bmp (a FIFO) link.bmp -> ../outside/real.bmp dangling.bmp -> nowhere
//          dirlink.bmp -> sub  loop -> .. (the tree's root)
//          sub/ d.bmp deeper/ e.BMP
//          z.bmp/ f.bmp (a folder named like a bitmap)
//   outside/ real.bmp
//   lone.txt
class SourceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::batchFolder();
    for (const char* folder : {"shots/sub/deeper", "shots/z.bmp", "outside"}) fs::create_directories(root_ / folder);
    for (const char* bitmap : {"shots/A.BMP", "shots/b.bmp", "shots/c.Bmp", "shots/sub/d.bmp", "shots/sub/deeper/e.BMP",
                               "shots/z.bmp/f.bmp", "outside/real.bmp"}) {
      test::writeBitmap(root_ / bitmap);
    }
    for (const char* other : {"shots/notes.txt", "shots/bmp", "shots/x.bmp.txt", "lone.txt"}) {
      test::writeText(root_ / other, "not a bitmap");
    }
    ASSERT_EQ(::mkfifo((root_ / "shots/fifo.bmp").c_str(), 0600), 0);
    fs::create_symlink("../outside/real.bmp", root_ / "shots/link.bmp");
    fs::create_symlink("nowhere.bmp", root_ / "shots/dangling.bmp");
    fs::create_directory_symlink("sub", root_ / "shots/dirlink.bmp");
    fs::create_directory_symlink("..", root_ / "shots/loop");
  }

  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
};

TEST_F(SourceTree, FolderGivesItsBitmapsSortedAndDepthFirstWhenRecursive) {
  const std::string shots = at("shots");
  const Expansion flat = expandSources({shots}, false);
  EXPECT_EQ(flat.sources, (std::vector<Source>{{shots + "/A.BMP", "shots"},
                                               {shots + "/b.bmp", "shots"},
                                               {shots + "/c.Bmp", "shots"},
                                               {shots + "/link.bmp", "shots"}}))
      << "the FIFO, the dangling link, the link to a folder and the non-bitmaps are not taken";
  EXPECT_TRUE(flat.unreadableFolders.empty());

  const Expansion deep = expandSources({shots}, true);
  EXPECT_EQ(deep.sources, (std::vector<Source>{{shots + "/A.BMP", "shots"},
                                               {shots + "/b.bmp", "shots"},
                                               {shots + "/c.Bmp", "shots"},
                                               {shots + "/link.bmp", "shots"},
                                               {shots + "/sub/d.bmp", "shots/sub"},
                                               {shots + "/sub/deeper/e.BMP", "shots/sub/deeper"},
                                               {shots + "/z.bmp/f.bmp", "shots/z.bmp"}}))
      << "the link to the root (a loop) and the link to sub are not followed";
  EXPECT_TRUE(deep.unreadableFolders.empty());
}

TEST_F(SourceTree, NamedFilesAreTakenAsTheyAreInTheOrderNamed) {
  const std::vector<std::string> named = {at("lone.txt"),       at("shots/b.bmp"),        at("missing.bmp"),
                                          at("shots/fifo.bmp"), at("shots/dangling.bmp"), "-"};
  const Expansion out = expandSources(named, true);
  std::vector<Source> expected;
  for (const std::string& path : named) expected.push_back({path, ""});
  EXPECT_EQ(out.sources, expected) << "a named path that is no folder, even a missing one, fails later";
  EXPECT_TRUE(out.unreadableFolders.empty());
}

TEST_F(SourceTree, NamedFilesAndFoldersMixKeepTheOrderNamed) {
  const Expansion out = expandSources({at("shots/sub"), at("lone.txt"), at("shots/z.bmp")}, false);
  EXPECT_EQ(out.sources,
            (std::vector<Source>{
                {at("shots/sub") + "/d.bmp", "sub"}, {at("lone.txt"), ""}, {at("shots/z.bmp") + "/f.bmp", "z.bmp"}}));
}

// The folder's own name is kept below an output folder; "." and ".." add
// none; trailing slashes change neither the paths' form nor the name.
TEST_F(SourceTree, SubfolderStartsWithTheNamedFoldersOwnName) {
  struct Case {
    std::string named;
    std::string firstPath;
    std::string subfolder;
  };
  const Case cases[] = {
      {at("shots/sub"), at("shots/sub") + "/d.bmp", "sub"},
      {at("shots/sub/"), at("shots/sub/") + "d.bmp", "sub"},
      {at("shots/sub//"), at("shots/sub//") + "d.bmp", "sub"},
      {at("shots/sub/."), at("shots/sub/.") + "/d.bmp", ""},
      {at("shots/sub/./"), at("shots/sub/./") + "d.bmp", ""},
      {at("shots/sub/deeper/.."), at("shots/sub/deeper/..") + "/d.bmp", ""},
      // A link to a folder, named, is followed and keeps the link's name.
      {at("shots/dirlink.bmp"), at("shots/dirlink.bmp") + "/d.bmp", "dirlink.bmp"},
  };
  for (const Case& c : cases) {
    const Expansion out = expandSources({c.named}, true);
    ASSERT_EQ(out.sources.size(), 2u) << c.named;
    EXPECT_EQ(out.sources[0], (Source{c.firstPath, c.subfolder})) << c.named;
    const std::string deeper = c.subfolder.empty() ? "deeper" : c.subfolder + "/deeper";
    EXPECT_EQ(out.sources[1].subfolder, deeper) << c.named;
  }
}

TEST_F(SourceTree, RelativeFolderNamesGiveRelativePaths) {
  const fs::path relative = fs::relative(root_ / "shots/sub", fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  const Expansion out = expandSources({relative.string()}, false);
  EXPECT_EQ(out.sources, (std::vector<Source>{{relative.string() + "/d.bmp", "sub"}}));
}

// Naming a link that leads back up the tree walks the tree once and ends.
TEST_F(SourceTree, LinkLoopNamedItselfEnds) {
  const Expansion out = expandSources({at("shots/loop")}, true);
  const std::string loop = at("shots/loop");
  EXPECT_EQ(out.sources, (std::vector<Source>{{loop + "/outside/real.bmp", "loop/outside"},
                                              {loop + "/shots/A.BMP", "loop/shots"},
                                              {loop + "/shots/b.bmp", "loop/shots"},
                                              {loop + "/shots/c.Bmp", "loop/shots"},
                                              {loop + "/shots/link.bmp", "loop/shots"},
                                              {loop + "/shots/sub/d.bmp", "loop/shots/sub"},
                                              {loop + "/shots/sub/deeper/e.BMP", "loop/shots/sub/deeper"},
                                              {loop + "/shots/z.bmp/f.bmp", "loop/shots/z.bmp"}}));
}

// A reading that was stopped (the batch window closed, or the list read
// again) walks no further: a stop requested before it starts finds nothing.
TEST_F(SourceTree, StopRequestedReadsNoFolder) {
  std::stop_source stop;
  stop.request_stop();
  const Expansion out = expandSources({at("shots"), at("lone.txt")}, true, stop.get_token());
  EXPECT_TRUE(out.sources.empty());
  EXPECT_TRUE(out.unreadableFolders.empty());
}

// The effective capabilities of the calling thread that let root read any
// folder, dropped while a walk runs.
class WithoutReadOverride {
 public:
  WithoutReadOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    reduced[0].effective &= ~mask;
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutReadOverride() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// A folder that cannot be read is reported, and the bitmaps beside and
// after it are still found. Root reads any folder: as root the walk runs
// with the capabilities that allow it dropped from this thread.
TEST(UnreadableFolder, IsReportedAndTheRestIsFound) {
  const fs::path root = test::batchFolder();
  fs::create_directories(root / "a-open");
  fs::create_directories(root / "b-locked");
  fs::create_directories(root / "c-open");
  test::writeBitmap(root / "a-open/1.bmp");
  test::writeBitmap(root / "b-locked/2.bmp");
  test::writeBitmap(root / "c-open/3.bmp");
  test::writeBitmap(root / "4.bmp");
  ASSERT_EQ(::chmod((root / "b-locked").c_str(), 0), 0);

  Expansion out;
  Expansion named;  // the locked folder named itself
  bool locked = false;
  {
    const WithoutReadOverride guard;
    // With the effective rights (plain access() gives root back its capabilities).
    locked = ::faccessat(AT_FDCWD, (root / "b-locked").c_str(), R_OK, AT_EACCESS) != 0;
    if (locked) {
      out = expandSources({root.string()}, true);
      named = expandSources({(root / "b-locked").string(), (root / "c-open").string()}, true);
    }
  }
  ::chmod((root / "b-locked").c_str(), 0755);
  if (!locked) GTEST_SKIP() << "this process reads a folder of mode 0 (root with capabilities it cannot drop)";

  const std::string r = root.string();
  const std::string own = root.filename();
  EXPECT_EQ(out.sources,
            (std::vector<Source>{
                {r + "/4.bmp", own}, {r + "/a-open/1.bmp", own + "/a-open"}, {r + "/c-open/3.bmp", own + "/c-open"}}));
  ASSERT_EQ(out.unreadableFolders.size(), 1u);
  EXPECT_STREQ(out.unreadableFolders[0].kind(), "EFOpenError");
  EXPECT_EQ(out.unreadableFolders[0].path(), r + "/b-locked");

  EXPECT_EQ(named.sources, (std::vector<Source>{{r + "/c-open/3.bmp", "c-open"}}));
  ASSERT_EQ(named.unreadableFolders.size(), 1u);
  EXPECT_EQ(named.unreadableFolders[0].path(), r + "/b-locked");
}

}  // namespace
}  // namespace kastelmo::batch
