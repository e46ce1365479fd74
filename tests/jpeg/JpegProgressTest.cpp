#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "JpegTestHelpers.h"
#include "base/Progress.h"
#include "jpeg/ByteSink.h"
#include "jpeg/JpegEncoder.h"
#include "support/NoUnnamedFiles.h"

namespace kastelmo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using test::CollectedBytes;

const JpegOptions kOptions(80, false);

// A picture whose rows the tests count; 8-bit with a palette as well, whose
// rows are expanded one by one before they reach the library.
Picture pictureOf(bool palette, int height) {
  if (!palette) return test::picture24(33, height, test::gradient);
  test::BmpBuilder b;
  b.bitCount = 8;
  b.width = 33;
  b.height = height;
  for (int i = 0; i < 256; ++i)
    b.palette.push_back(
        {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)});
  for (int y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < b.stride(); ++x) b.pixels.push_back(static_cast<std::uint8_t>(x * 7 + y));
  }
  return test::pictureOf(b);
}

TEST(JpegRowProgress, EveryRowIsReportedUpToTheTotalAndTheBytesAreTheSame) {
  for (const bool palette : {false, true}) {
    const int height = 41;
    const Picture picture = pictureOf(palette, height);
    CollectedBytes plain;
    encodeJpeg(picture, kOptions, plain);

    std::vector<std::int64_t> done;
    RowProgress progress;
    progress.rowsDone = [&](std::int64_t rows, std::int64_t total) {
      EXPECT_EQ(total, height);
      done.push_back(rows);
    };
    CollectedBytes watched;
    EXPECT_EQ(encodeJpeg(picture, kOptions, watched, &progress), static_cast<std::int64_t>(plain.bytes.size()));
    std::vector<std::int64_t> expected;
    for (std::int64_t y = 1; y <= height; ++y) expected.push_back(y);
    EXPECT_EQ(done, expected) << "palette " << palette;
    EXPECT_EQ(watched.bytes, plain.bytes) << "palette " << palette;

    // Into a file, likewise.
    const auto dir = test::testFolder();
    done.clear();
    encodeJpegFile(picture, kOptions, (dir / "out.jpg").string(), &progress);
    EXPECT_EQ(done, expected) << "palette " << palette;
    EXPECT_EQ(test::readAll(dir / "out.jpg"), plain.bytes) << "palette " << palette;
  }
}

// A stop asked for from the rows' callback ends the compression before the
// next row: Cancelled, the old file as it was, no temporary file (named
// ones too, on a file system without unnamed files).
TEST(JpegRowProgress, StopFromTheCallbackLeavesTheOldFile) {
  for (const bool palette : {false, true}) {
    for (const bool named : {false, true}) {
      const auto stopPartWay = [&] {
        SCOPED_TRACE(testing::Message() << "palette " << palette << ", named temporary file " << named);
        const auto dir = test::testFolder();
        test::writeText(dir / "old.jpg", "old content");
        const Picture picture = pictureOf(palette, 300);
        std::stop_source stop;
        RowProgress progress;
        progress.stop = stop.get_token();
        std::vector<std::int64_t> done;
        progress.rowsDone = [&](std::int64_t rows, std::int64_t) {
          done.push_back(rows);
          if (rows != 120) return;
          // The temporary file is there when the stop comes.
          EXPECT_EQ(test::namesIn(dir).size(), named ? 2u : 1u);
          stop.request_stop();
        };
        EXPECT_THROW(encodeJpegFile(picture, kOptions, (dir / "old.jpg").string(), &progress), Cancelled);
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back(), 120) << "no row after the stop";
        EXPECT_EQ(done.size(), 120u);
        EXPECT_EQ(test::readAll(dir / "old.jpg"), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
        EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});

        // The picture is whole afterwards: without a stop it gives the file.
        CollectedBytes plain;
        encodeJpeg(picture, kOptions, plain);
        encodeJpegFile(picture, kOptions, (dir / "old.jpg").string());
        EXPECT_EQ(test::readAll(dir / "old.jpg"), plain.bytes);
        EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
      };
      if (named) {
        test::withoutUnnamedFiles(stopPartWay);
      } else {
        stopPartWay();
      }
    }
  }
}

TEST(JpegRowProgress, StopAlreadyRequestedWritesNoFile) {
  const auto dir = test::testFolder();
  const Picture picture = pictureOf(false, 20);
  std::stop_source stop;
  stop.request_stop();
  RowProgress progress;
  progress.stop = stop.get_token();
  int calls = 0;
  progress.rowsDone = [&](std::int64_t, std::int64_t) { ++calls; };
  EXPECT_THROW(encodeJpegFile(picture, kOptions, (dir / "new.jpg").string(), &progress), Cancelled);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(test::namesIn(dir).empty());
}

}  // namespace
}  // namespace kastelmo
