#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg/JpegImage.h"

// jpeglib.h needs size_t and FILE first; jerror.h gives the message codes.
#include <jerror.h>
#include <jpeglib.h>

#include "JpegTestHelpers.h"
#include "base/Errors.h"

namespace kastelmo {
namespace {

using test::gradient;
using test::picture24;
using test::Rgb;

std::vector<std::uint8_t> encode(const Picture& picture, int quality = 75, bool grayscale = false) {
  JpegImage jpeg;
  jpeg.setGrayscale(grayscale);
  jpeg.assign(picture);
  jpeg.setQuality(quality);
  return jpeg.compressedData().toVector();
}

// ---- settings and the picture held ----

TEST(JpegImageObject, StartsWithTheDefaultsAndNoData) {
  JpegImage jpeg;
  EXPECT_EQ(jpeg.quality(), 90);
  EXPECT_FALSE(jpeg.grayscale());
  EXPECT_FALSE(jpeg.progressive());
  EXPECT_FALSE(jpeg.hasPicture());
  EXPECT_TRUE(jpeg.compressedData().empty());
}

TEST(JpegImageObject, ChangingGrayscaleDropsThePicture) {
  JpegImage jpeg;
  jpeg.assign(picture24(4, 4, gradient));
  jpeg.setGrayscale(false);  // no change: the picture stays
  EXPECT_TRUE(jpeg.hasPicture());
  jpeg.setGrayscale(true);
  EXPECT_FALSE(jpeg.hasPicture());
  EXPECT_TRUE(jpeg.compressedData().empty());
  jpeg.assign(picture24(4, 4, gradient));
  jpeg.setGrayscale(true);  // no change again
  EXPECT_TRUE(jpeg.hasPicture());
}

TEST(JpegImageObject, KeepsItsOwnCopyOfThePicture) {
  const auto expected = encode(picture24(9, 7, gradient));
  Picture caller = picture24(9, 7, gradient);
  JpegImage jpeg;
  jpeg.assign(caller);
  jpeg.setQuality(75);
  // The caller paints over its picture, then lets it go.
  for (std::int32_t y = 0; y < caller.height(); ++y) std::fill_n(caller.mutableScanLine(y), 27, 0xFF);
  caller = Picture();
  EXPECT_EQ(jpeg.compressedData().toVector(), expected);
}

TEST(JpegImageObject, TakingAPictureDropsTheCompressedData) {
  JpegImage jpeg;
  jpeg.setQuality(75);
  jpeg.assign(picture24(8, 8, gradient));
  const auto first = jpeg.compressedData().toVector();
  const auto second = picture24(8, 8, [](int x, int y) {
    return Rgb{static_cast<std::uint8_t>(x * 30), 0, static_cast<std::uint8_t>(y * 30)};
  });
  jpeg.assign(second);
  const auto again = jpeg.compressedData().toVector();
  EXPECT_NE(again, first);
  EXPECT_EQ(again, encode(second));
}

// ---- the file's structure ----

struct Segment {
  std::uint8_t marker;
  std::vector<std::uint8_t> body;  // without the length field
};

// Splits a JPEG into its marker segments; the entropy-coded data after SOS
// are skipped up to the next marker that is not a stuffed byte or a restart.
std::vector<Segment> segmentsOf(const std::vector<std::uint8_t>& jpeg) {
  std::vector<Segment> out;
  std::size_t i = 0;
  while (i + 1 < jpeg.size()) {
    if (jpeg[i] != 0xFF) {
      ADD_FAILURE() << "no marker at offset " << i;
      return out;
    }
    const std::uint8_t marker = jpeg[i + 1];
    i += 2;
    if (marker == 0xD8 || marker == 0xD9) {
      out.push_back({marker, {}});
      continue;
    }
    if (i + 2 > jpeg.size()) break;
    const std::size_t length = (jpeg[i] << 8) | jpeg[i + 1];
    if (length < 2 || i + length > jpeg.size()) {
      ADD_FAILURE() << "segment runs past the end";
      return out;
    }
    out.push_back(
        {marker,
         {jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2), jpeg.begin() + static_cast<std::ptrdiff_t>(i + length)}});
    i += length;
    if (marker == 0xDA) {
      while (i + 1 < jpeg.size() &&
             !(jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
        ++i;
    }
  }
  if (i != jpeg.size()) ADD_FAILURE() << "bytes after the last marker";
  return out;
}

// Marker letters: S SOI, A APP0, Q DQT, F SOF0, H DHT, C SOS, E EOI; anything else '?'.
std::string markerLetters(const std::vector<Segment>& segments) {
  std::string letters;
  for (const auto& s : segments) {
    switch (s.marker) {
      case 0xD8:
        letters += 'S';
        break;
      case 0xE0:
        letters += 'A';
        break;
      case 0xDB:
        letters += 'Q';
        break;
      case 0xC0:
        letters += 'F';
        break;
      case 0xC4:
        letters += 'H';
        break;
      case 0xDA:
        letters += 'C';
        break;
      case 0xD9:
        letters += 'E';
        break;
      default:
        letters += '?';
    }
  }
  return letters;
}

// Every quantisation value of the DQT segments, after checking each table is
// of 8-bit precision (what a baseline file must have).
std::vector<int> quantValues(const std::vector<Segment>& segments) {
  std::vector<int> values;
  for (const auto& s : segments) {
    if (s.marker != 0xDB) continue;
    std::size_t i = 0;
    while (i < s.body.size()) {
      EXPECT_EQ(s.body[i] >> 4, 0) << "table of 16-bit precision";
      ++i;
      for (int k = 0; k < 64 && i < s.body.size(); ++k) values.push_back(s.body[i++]);
    }
  }
  return values;
}

class JpegStructure : public ::testing::TestWithParam<bool> {};

TEST_P(JpegStructure, IsBaselineJfifWithOneScan) {
  const bool grayscale = GetParam();
  const auto jpeg = encode(picture24(17, 13, gradient), 75, grayscale);
  const auto segments = segmentsOf(jpeg);
  // One DQT and one DHT segment per table.
  EXPECT_EQ(markerLetters(segments), grayscale ? "SAQFHHCE" : "SAQQFHHHHCE");

  const auto& app0 = segments.at(1).body;
  const std::vector<std::uint8_t> jfif{'J', 'F', 'I', 'F', 0, 1, 1, /*units*/ 0, 0, 1, 0, 1, /*thumbnail*/ 0, 0};
  EXPECT_EQ(app0, jfif);

  const auto sof = std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xC0; });
  ASSERT_NE(sof, segments.end());
  // Precision 8, height 13, width 17, then the components: id, sampling, table.
  std::vector<std::uint8_t> expected{8, 0, 13, 0, 17};
  if (grayscale) {
    expected.insert(expected.end(), {1, 1, 0x11, 0});
  } else {
    expected.insert(expected.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  }
  EXPECT_EQ(sof->body, expected);

  // The one scan covers every component (a restart interval would have shown
  // as a DRI marker above).
  const auto sos = std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.marker == 0xDA; });
  ASSERT_NE(sos, segments.end());
  EXPECT_EQ(sos->body.at(0), grayscale ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(ColourAndGray, JpegStructure, ::testing::Bool());

TEST(JpegQuantisation, FollowsTheQualityAndStaysBaseline) {
  // Quality 1 scales every standard entry (the smallest is 10) beyond 255,
  // so each must be clamped to 255 in an 8-bit table; quality 100 gives 1s.
  // 0 and 200 are clamped to 1 and 100 by the library.
  struct Case {
    int quality;
    int every;
  };
  for (const Case c : {Case{1, 255}, Case{100, 1}, Case{0, 255}, Case{200, 1}}) {
    for (const bool grayscale : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "quality " << c.quality << (grayscale ? " gray" : " colour"));
      const auto values = quantValues(segmentsOf(encode(picture24(5, 5, gradient), c.quality, grayscale)));
      ASSERT_EQ(values.size(), grayscale ? 64u : 128u);
      for (int v : values) EXPECT_EQ(v, c.every);
    }
  }
}

// ---- the rows handed to the library ----

TEST(JpegRows, DeviceDependentPictureGivesTheSameBytesAsTheSame24BitPicture) {
  const std::int32_t w = 19, h = 11;
  Picture ddb = Picture::deviceDependent(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = ddb.mutableScanLine(y);
    for (std::int32_t x = 0; x < w; ++x) {
      const Rgb c = gradient(x, y);
      row[4 * x] = c.b;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.r;
      row[4 * x + 3] = static_cast<std::uint8_t>(x * 37 + y);  // the pad byte must not matter
    }
  }
  for (const bool grayscale : {false, true}) {
    for (const int quality : {1, 75, 100}) {
      EXPECT_EQ(encode(ddb, quality, grayscale), encode(picture24(w, h, gradient), quality, grayscale))
          << "quality " << quality << (grayscale ? " gray" : " colour");
    }
  }
}

// ---- library errors and the empty picture ----

TEST(JpegImageErrors, TooLargeAPictureFailsWithTheLibrarysCodeAndLeavesTheFile) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint16_t bitCount;
  };
  // 24-bit rows go to the library as stored, 8-bit ones through the row buffer.
  for (const Case c : {Case{"wide 24", 65501, 1, 24}, Case{"high 24", 1, 65501, 24}, Case{"wide 8", 65501, 2, 8}}) {
    SCOPED_TRACE(c.name);
    const auto dir = test::testFolder();
    const auto dest = dir / "old.jpg";
    test::writeText(dest, "old content");

    BitmapInfoHeader header;
    header.width = c.width;
    header.height = c.height;
    header.bitCount = c.bitCount;
    JpegImage jpeg;
    jpeg.assign(Picture::deviceIndependent(header, {}, std::vector<RgbQuad>(c.bitCount == 8 ? 256 : 0)));
    try {
      jpeg.saveToFile(dest.string());
      ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.code(), JERR_IMAGE_TOO_BIG);
    }
    EXPECT_EQ(test::readAll(dest), std::vector<std::uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
  }
}

TEST(JpegImageFile, EmptyPictureGivesAFileOfLengthZero) {
  BitmapInfoHeader noRows;
  noRows.width = 5;
  noRows.bitCount = 24;
  BitmapInfoHeader noColumns;
  noColumns.height = 5;
  noColumns.bitCount = 24;
  const Picture cases[] = {Picture(), Picture::deviceIndependent(noRows, {}, {}),
                           Picture::deviceIndependent(noColumns, {}, {})};
  for (const Picture& picture : cases) {
    const auto dir = test::testFolder();
    test::writeText(dir / "old.jpg", "old content");
    JpegImage jpeg;
    jpeg.assign(picture);
    EXPECT_NO_THROW(jpeg.saveToFile((dir / "new.jpg").string()));
    EXPECT_NO_THROW(jpeg.saveToFile((dir / "old.jpg").string()));
    EXPECT_TRUE(std::filesystem::exists(dir / "new.jpg"));
    EXPECT_EQ(std::filesystem::file_size(dir / "new.jpg"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "old.jpg"), 0u);
  }
}

TEST(JpegImageFile, JpegOfMoreThanOneMebibyteIsWrittenCompletely) {
  const std::int32_t w = 1024, h = 768;
  const auto dir = test::testFolder();
  const auto dest = dir / "big.jpg";
  JpegImage jpeg;
  jpeg.assign(picture24(w, h, test::noise));
  jpeg.setQuality(100);
  jpeg.saveToFile(dest.string());

  const auto written = test::readAll(dest);
  ASSERT_GT(written.size(), std::size_t{1} << 20);
  EXPECT_EQ(written, jpeg.compressedData().toVector());
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[written.size() - 2], 0xFF);
  EXPECT_EQ(written[written.size() - 1], 0xD9);
  // djpeg decodes it without a warning (exit status 2 would be one) into w × h pixels.
  const auto ppm = dir / "big.ppm";
  const std::string command = "djpeg -pnm -outfile '" + ppm.string() + "' '" + dest.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  EXPECT_EQ(std::filesystem::file_size(ppm), header.size() + std::size_t{3} * w * h);
}

// When the compressed data cannot be stored, the library is left through the
// destination manager and the error is the memory stream's. Run in a child
// whose address space is capped just above what it holds before compressing.
TEST(JpegImageErrors, MemoryRunningOutWhileCollectingIsAStreamError) {
  // About 18 MiB of JPEG at quality 100: far more than the cap leaves, even
  // with memory that earlier tests in this process freed.
  const Picture picture = picture24(3000, 3000, test::noise);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) _exit(3);
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    JpegImage jpeg;
    jpeg.assign(picture);
    jpeg.setQuality(100);
    try {
      jpeg.compressedData();
    } catch (const EStreamError&) {
      _exit(0);
    } catch (...) {
      _exit(5);
    }
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit could be set, 4: wrong message, 5: another error, 6: no error";
}

}  // namespace
}  // namespace kastelmo
