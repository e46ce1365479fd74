// The preview pane on run-length bitmaps whose rows take a pass over a large
// file to find: the pane shows them when the pass, made on a thread of its
// own, is done (the window meanwhile answering, the pane empty), and a newer
// selection, clearing the pane or closing it forgets a pass under way. How
// long it takes and the memory it needs are measured by bench/preview.py; the
// memory of the reading alone is held to a limit in tests/picture
// (RowReaderRunLength.HugeRowCountsInLittleMemory).

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "UiTestSupport.h"
#include "ui/PreviewLoader.h"
#include "ui/PreviewPane.h"

namespace kastelmo::test {
namespace {

// An 8-bit run-length picture of 300 by 300 whose top half is red and bottom
// half blue, each row followed by 3,500 bytes of runs beyond its end (which
// draw nothing): a file of 1 MB, more than the loader finds at once.
std::string writeLongRunLength(const std::string& path) {
  BmpBuilder b;
  b.width = 300;
  b.height = 300;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  b.palette = {{255, 0, 0}, {0, 0, 255}};
  b.clrUsed = 2;
  for (int y = 0; y < 300; ++y) {  // from the bottom
    const std::uint8_t entry = y < 150 ? 1 : 0;
    b.pixels.insert(b.pixels.end(), {255, entry, 45, entry});
    for (int i = 0; i < 1750; ++i) b.pixels.insert(b.pixels.end(), {7, entry});
    b.pixels.insert(b.pixels.end(), {0, 0});
  }
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  EXPECT_GT(b.pixels.size(), PreviewLoader::kAtOnceBytes);
  b.writeTo(path);
  return path;
}

// 64 MiB of 8-bit run-length data: 16,777,216 rows (as wide), each one run
// and its end, 4 bytes a row.
std::string write64MiBRunLength(const std::string& path) {
  BmpBuilder b;
  b.width = 1 << 24;
  b.height = 1 << 24;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  for (int i = 0; i < 256; ++i) b.palette.push_back({static_cast<std::uint8_t>(i), 0, 255});
  b.pixels.resize(std::size_t{64} << 20);
  for (std::size_t y = 0; y < (std::size_t{1} << 24); ++y) {
    b.pixels[4 * y] = static_cast<std::uint8_t>(1 + y % 255);
    b.pixels[4 * y + 1] = static_cast<std::uint8_t>(y);
  }
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  b.writeTo(path);
  return path;
}

bool waitForPicture(const PreviewPane& pane) {
  return QTest::qWaitFor([&] { return pane.image().has_value(); }, 60000);
}

TEST(PreviewLoading, LargeRunLengthPictureShowsWhenItsRowsAreFound) {
  const std::string path = writeLongRunLength(scratchDir() + "/long.bmp");
  PreviewPane pane;
  pane.show();
  pane.showFile(QString::fromStdString(path));
  // Back at once, the pane empty until the rows are found.
  EXPECT_FALSE(pane.image().has_value());
  EXPECT_EQ(pane.caption()->text(), u8("画像:"));
  EXPECT_FALSE(pane.previewButton()->isEnabled());

  ASSERT_TRUE(waitForPicture(pane));
  EXPECT_EQ(pane.caption()->text(), u8(" (300x300)"));
  EXPECT_TRUE(pane.previewButton()->isEnabled());
  ASSERT_EQ(pane.frame()->pictureRect(), QRect(2, 2, 176, 176));
  const QImage shown = pane.frame()->shownImage();
  EXPECT_EQ(shown.pixel(88, 20), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(88, 150), qRgb(0, 0, 255));
}

TEST(PreviewLoading, SixtyFourMiBRunLengthFileShows) {
  const std::string path = write64MiBRunLength(scratchDir() + "/rle64.bmp");
  PreviewPane pane;
  pane.show();
  pane.showFile(QString::fromStdString(path));
  EXPECT_FALSE(pane.image().has_value());
  ASSERT_TRUE(waitForPicture(pane));
  EXPECT_EQ(pane.caption()->text(), u8(" (16777216x16777216)"));
  ASSERT_EQ(pane.frame()->pictureRect(), QRect(2, 2, 176, 176));
  // What the pane shows is the picture drawn the plain way, on this thread.
  const auto image = PreviewImage::load(path);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(pane.frame()->shownImage(), image->render(QSize(176, 176)));
  std::remove(path.c_str());
}

TEST(PreviewLoading, NewerSelectionClearingOrClosingForgetsAPassUnderWay) {
  const std::string dir = scratchDir();
  const std::string large = writeLongRunLength(dir + "/long.bmp");
  const std::string small = write24BitBitmap(dir + "/small.bmp", 8, 4);
  const auto settle = [] { QTest::qWait(300); };

  PreviewPane pane;
  pane.show();
  // A newer selection of a small picture shows at once and stays.
  pane.showFile(QString::fromStdString(large));
  pane.showFile(QString::fromStdString(small));
  EXPECT_EQ(pane.caption()->text(), u8(" (8x4)"));
  settle();
  EXPECT_EQ(pane.caption()->text(), u8(" (8x4)"));

  // Cleared: it stays empty.
  pane.showFile(QString::fromStdString(large));
  pane.clear();
  settle();
  EXPECT_FALSE(pane.image().has_value());
  EXPECT_EQ(pane.caption()->text(), u8("画像:"));

  // The same large file twice: shown once the second pass is done.
  pane.showFile(QString::fromStdString(large));
  pane.showFile(QString::fromStdString(large));
  ASSERT_TRUE(waitForPicture(pane));
  EXPECT_EQ(pane.caption()->text(), u8(" (300x300)"));

  // Closed with a pass under way: nothing is left to call it.
  {
    PreviewPane closing;
    closing.showFile(QString::fromStdString(large));
  }
  settle();
}

TEST(PreviewLoading, LoaderGivesWhatDoesNotLoadAtOnce) {
  PreviewLoader loader;
  int calls = 0;
  std::optional<PreviewImage> got = PreviewImage::load(write24BitBitmap(scratchDir() + "/a.bmp"));
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(loader.load("/no/such/file.bmp", [&](std::optional<PreviewImage> image) {
    ++calls;
    got = std::move(image);
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(loader.busy());
}

}  // namespace
}  // namespace kastelmo::test
