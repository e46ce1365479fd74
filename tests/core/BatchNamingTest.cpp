/*
 * Checks how a batch names its JPEGs, where it puts them, and how it tells that two names mean one
 * file. The naming and placement tests are tables of strings compared as text, with none of their
 * paths created. The tests of sameEntryKey work in a real folder, since links and the handling of
 * case can only be seen on disk. The last test covers the pairing of destinations, where different
 * spellings of one path must count as the same.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BatchTestHelpers.h"
#include "core/BatchNaming.h"

namespace kastelmo::batch {

namespace {

namespace fs = std::filesystem;

TEST(JpegName, ReplacesAFinalBmpInAnyCaseOrAppendsJpg) {
  struct Case {
    const char* source;
    const char* jpeg;
  };
  // Only one ending is taken off, so "x.bmp.bmp" keeps its first ".bmp". "bmp" has no dot and
  // counts as a plain name, and "folder.bmp/inner" shows that an ending on a folder plays no part.
  const Case cases[] = {
      {"a.bmp", "a.jpg"},
      {"scans/2024/b.BMP", "b.jpg"},
      {"/abs/c.Bmp", "c.jpg"},
      {"x.bmp.bmp", "x.bmp.jpg"},
      {"photo.png", "photo.png.jpg"},
      {"noext", "noext.jpg"},
      {"a.jpg", "a.jpg.jpg"},
      {"a.bmpx", "a.bmpx.jpg"},
      {"bmp", "bmp.jpg"},
      {"folder.bmp/inner", "inner.jpg"},
      {"./d.bmp", "d.jpg"},
      {"スキャン.bmp", "スキャン.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(jpegNameFor(c.source), c.jpeg) << c.source;
}

TEST(Destination, IntoFolderKeepsTheSubfolderBesideSourceKeepsTheSourcesFolder) {
  struct Case {
    Source source;
    Placement placement;
    const char* outputFolder;
    const char* dest;
  };
  // IntoFolder joins the output folder, the subfolder and the JPEG name, and drops the source's
  // own folder: "/in/scans/a.BMP" with "scans" becomes "/out/scans/a.jpg". An empty output folder
  // must not leave a leading slash, which would turn "a.jpg" into a path at the root. BesideSource
  // uses neither the subfolder nor the output folder, and keeps the source's folder as spelled,
  // "scans/./" included.
  const Case cases[] = {
      {{"scans/2024/a.bmp", "scans/2024"}, Placement::IntoFolder, "out", "out/scans/2024/a.jpg"},
      {{"scans/2024/a.bmp", "scans/2024"}, Placement::IntoFolder, "out/", "out/scans/2024/a.jpg"},
      {{"/in/scans/a.BMP", "scans"}, Placement::IntoFolder, "/out", "/out/scans/a.jpg"},
      {{"/in/a.bmp", ""}, Placement::IntoFolder, "/out", "/out/a.jpg"},
      {{"/in/a.bmp", ""}, Placement::IntoFolder, "/", "/a.jpg"},
      {{"/in/a.bmp", ""}, Placement::IntoFolder, "", "a.jpg"},
      {{"a.bmp", "sub"}, Placement::IntoFolder, "", "sub/a.jpg"},
      {{"scans/2024/a.bmp", "scans/2024"}, Placement::BesideSource, "out", "scans/2024/a.jpg"},
      {{"scans/./a.bmp", "scans"}, Placement::BesideSource, "out", "scans/./a.jpg"},
      {{"a.bmp", ""}, Placement::BesideSource, "out", "a.jpg"},
      {{"/a.bmp", ""}, Placement::BesideSource, "", "/a.jpg"},
      {{"/in/notes", ""}, Placement::BesideSource, "", "/in/notes.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(destinationFor(c.source, c.placement, c.outputFolder), c.dest)
        << c.source.path << " (" << c.source.subfolder << ") " << static_cast<int>(c.placement) << " "
        << c.outputFolder;
  }
}

// Whether the file system of |dir| finds "Q.txt" by the name "q.txt".
bool ignoresCaseIn(const fs::path& dir) {
  // The answer holds only if |dir| has no "q.txt" of its own, which would be found whatever the
  // file system does with case.
  test::writeText(dir / "Q.txt", "");
  const bool folded = fs::exists(dir / "q.txt");
  fs::remove(dir / "Q.txt");
  return folded;
}

TEST(SameEntry, NamesOfOneEntryShareTheKeyWhetherItExistsYetOrNot) {
  const fs::path dir = test::batchFolder();
  fs::create_directories(dir / "real/x");
  // A relative link target is resolved from the folder holding the link, so this one leads to
  // |dir|/real.
  fs::create_directory_symlink("real", dir / "link");
  // A link one level deeper: ".." after it leads up to "real", not to |dir|.
  fs::create_directory_symlink("real/x", dir / "deep");
  const std::string d = dir.string();
  const fs::path relative = fs::relative(dir, fs::current_path());
  ASSERT_TRUE(relative.is_relative());

  // Each group names one entry; every group a different one.
  const std::vector<std::vector<std::string>> groups = {
      // Below a folder that does not exist yet.
      {d + "/a/b.jpg", d + "/a/./b.jpg", d + "/a/x/../b.jpg", d + "//a/b.jpg", d + "/new/../a/b.jpg",
       relative.string() + "/a/b.jpg"},
      {d + "/a/c.jpg", d + "/real/new/../../a/c.jpg"},
      {d + "/b.jpg", d + "/a/../b.jpg"},
      // In an existing folder, named through a link to it as well.
      {d + "/real/b.jpg", d + "/real/./b.jpg", d + "/link/b.jpg", d + "/real/x/../b.jpg", d + "/deep/../b.jpg",
       d + "/deep/new/../../b.jpg", d + "/new/../real/b.jpg"},
      {d + "/real/new/b.jpg", d + "/deep/../new/b.jpg"},
      {d + "/real/x/b.jpg", d + "/link/x/b.jpg"},
      {d + "/real/x/deep/er/b.jpg", d + "/link/x/deep/./er/b.jpg"},
  };
  std::vector<std::string> keys;
  // Links must be followed before ".." is applied: "/deep/../b.jpg" goes through real/x up to
  // real, whereas dropping "deep/.." as text would give "/b.jpg", a name from another group.
  // Comparing one key per group with those of the groups before it covers every pair of groups, as
  // the names within a group are held to the same key.
  for (const auto& group : groups) {
    const std::string key = sameEntryKey(group[0]);
    for (const std::string& name : group) EXPECT_EQ(sameEntryKey(name), key) << name << " and " << group[0];
    for (const std::string& other : keys) EXPECT_NE(key, other) << group[0];
    keys.push_back(key);
  }
  // Nothing was made on the way.
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"deep", "link", "real"}));
}

TEST(SameEntry, CaseCountsOnlyWhereTheFileSystemIgnoresIt) {
  const fs::path dir = test::batchFolder();
  const bool folded = ignoresCaseIn(dir);
  // The second name lies below a folder the test never makes, yet the case rule measured in |dir|
  // is expected to hold there too.
  for (const char* below : {"/B.jpg", "/new/B.JPG"}) {
    std::string lower = below;
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Checks both directions: equal keys where case is ignored, different keys where it counts.
    EXPECT_EQ(sameEntryKey(dir.string() + below) == sameEntryKey(dir.string() + lower), folded) << below;
  }
}

TEST(Collisions, EachLaterDestinationIsPairedWithTheFirstThatTookIt) {
  const fs::path dir = test::batchFolder();
  const std::string d = dir.string();
  const std::vector<std::string> dests = {d + "/out/a.jpg", d + "/out/b.jpg",        d + "/out/./a.jpg",
                                          d + "/out/c.jpg", d + "/out/sub/../a.jpg", d + "/out/b.jpg"};
  using Earlier = std::vector<std::optional<std::size_t>>;
  // Entries 2 and 4 both spell out/a.jpg and both point to 0, so 4 is not chained to 2; entry 5
  // repeats entry 1.
  EXPECT_EQ(earlierSameDestination(dests), (Earlier{std::nullopt, std::nullopt, 0, std::nullopt, 0, 1}));
  EXPECT_EQ(earlierSameDestination({d + "/a.jpg", d + "/b.jpg"}), (Earlier{std::nullopt, std::nullopt}));
  EXPECT_TRUE(earlierSameDestination({}).empty());
}

}  // namespace
}  // namespace kastelmo::batch
