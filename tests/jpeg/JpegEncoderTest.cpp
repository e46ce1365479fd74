#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/JpegEncoder.h"

// jpeglib.h needs size_t and FILE first; jerror.h gives the message codes.
#include <jerror.h>
#include <jpeglib.h>

#include "JpegTestHelpers.h"
#include "base/Errors.h"
#include "picture/SetDepth.h"
#include "support/LimitedMemory.h"

namespace kastelmo {
namespace {

using test::BmpBuilder;
using test::CollectedBytes;
using test::gradient;
using test::picture24;
using test::pictureOf;
using test::Rgb;
using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Picture& picture, int quality = 75, bool grayscale = false) {
  CollectedBytes out;
  const std::int64_t written = encodeJpeg(picture, JpegOptions(quality, grayscale), out);
  EXPECT_EQ(written, static_cast<std::int64_t>(out.bytes.size()));
  return out.bytes;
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

// Rows handed to the library as they come (decoded run-length rows, 32-bit
// rows whose fourth byte is not 0) give the bytes of the 24-bit picture of
// the same colours.
TEST(JpegRows, DecodedAndThirtyTwoBitPicturesGiveTheSameBytesAsTheSame24BitPicture) {
  const std::int32_t w = 19, h = 11;
  // Run-length: each pixel its own table entry, each row one absolute run.
  BmpBuilder rle;
  rle.width = w;
  rle.height = h;
  rle.bitCount = 8;
  rle.compression = kCompressionRle8;
  for (std::int32_t i = 0; i < w * h; ++i) {
    const Rgb c = gradient(i % w, i / w);
    rle.palette.push_back({c.r, c.g, c.b});
  }
  rle.clrUsed = static_cast<std::uint32_t>(rle.palette.size());
  for (std::int32_t y = h - 1; y >= 0; --y) {
    rle.pixels.insert(rle.pixels.end(), {0, static_cast<std::uint8_t>(w)});
    for (std::int32_t x = 0; x < w; ++x) rle.pixels.push_back(static_cast<std::uint8_t>(y * w + x));
    rle.pixels.insert(rle.pixels.end(), {0, 0, 0});  // padding, end of the row
  }
  rle.sizeImage = static_cast<std::uint32_t>(rle.pixels.size());
  // 32 bits: the pad byte must not matter.
  BmpBuilder wide;
  wide.width = w;
  wide.height = h;
  wide.bitCount = 32;
  for (std::int32_t y = h - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const Rgb c = gradient(x, y);
      wide.pixels.insert(wide.pixels.end(), {c.b, c.g, c.r, static_cast<std::uint8_t>(x * 37 + y)});
    }
  }
  const Picture decoded = pictureOf(rle);
  ASSERT_TRUE(decoded.isDeviceDependent());
  for (const bool grayscale : {false, true}) {
    for (const int quality : {1, 75, 100}) {
      SCOPED_TRACE(::testing::Message() << "quality " << quality << (grayscale ? " gray" : " colour"));
      const Bytes expected = encode(picture24(w, h, gradient), quality, grayscale);
      EXPECT_EQ(encode(decoded, quality, grayscale), expected);
      EXPECT_EQ(encode(pictureOf(wide), quality, grayscale), expected);
    }
  }
}

// ---- library errors and the empty picture ----

TEST(JpegEncoderErrors, TooLargeAPictureFailsWithTheLibrarysCodeAndLeavesTheFile) {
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

    BmpBuilder header;  // no pixel data: every row is missing
    header.width = c.width;
    header.height = c.height;
    header.bitCount = c.bitCount;
    if (c.bitCount == 8) header.palette.resize(256);
    try {
      encodeJpegFile(pictureOf(header), JpegOptions(75, false), dest.string());
      ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.code(), JERR_IMAGE_TOO_BIG);
    }
    EXPECT_EQ(test::readAll(dest), std::vector<std::uint8_t>({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
    EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
  }
}

// The size is checked before any row is read or reduced: the largest
// header fails at once, plain or reduced, though one of its rows (6 GiB)
// could not even be held.
TEST(JpegEncoderErrors, TooLargeAPictureFailsBeforeAnyRow) {
  BmpBuilder header;
  header.width = 0x7FFFFFFF;
  header.height = 0x7FFFFFFF;
  header.bitCount = 24;
  const Picture picture = pictureOf(header);
  test::expectInLimitedMemory(std::size_t{64} << 20, [&] {
    const std::optional<DepthCategory> targets[] = {std::nullopt, DepthCategory::Bit1, DepthCategory::Bit8,
                                                    DepthCategory::Bit16, DepthCategory::Bit32};
    for (const auto& target : targets) {
      Picture reduced = picture;
      if (target) setDepth(reduced, *target);
      CollectedBytes out;
      try {
        encodeJpeg(reduced, JpegOptions(75, false), out);
        return false;
      } catch (const EJPEG& e) {
        if (e.code() != JERR_IMAGE_TOO_BIG || out.begun) return false;
      }
    }
    return true;
  });
}

TEST(JpegEncoderFile, EmptyPictureGivesAFileOfLengthZero) {
  BmpBuilder noRows;
  noRows.width = 5;
  noRows.height = 0;
  // No columns: a size the reader refuses, described directly.
  BitmapLayout noColumns;
  noColumns.rows.pixels = PixelFormat::Bgr24;
  noColumns.rows.height = 5;
  const Picture cases[] = {Picture(), pictureOf(noRows), Picture(nullptr, noColumns)};
  for (const Picture& picture : cases) {
    const auto dir = test::testFolder();
    test::writeText(dir / "old.jpg", "old content");
    CollectedBytes out;
    EXPECT_EQ(encodeJpeg(picture, JpegOptions(75, false), out), 0);
    EXPECT_FALSE(out.begun);
    EXPECT_EQ(encodeJpegFile(picture, JpegOptions(75, false), (dir / "new.jpg").string()), 0);
    EXPECT_EQ(encodeJpegFile(picture, JpegOptions(75, false), (dir / "old.jpg").string()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "new.jpg"));
    EXPECT_EQ(std::filesystem::file_size(dir / "new.jpg"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "old.jpg"), 0u);
    EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"new.jpg", "old.jpg"}));
  }
}

TEST(JpegEncoderFile, JpegOfMoreThanOneMebibyteIsWrittenCompletely) {
  const std::int32_t w = 1024, h = 768;
  const auto dir = test::testFolder();
  const auto dest = dir / "big.jpg";
  const Picture picture = picture24(w, h, test::noise);
  const std::int64_t size = encodeJpegFile(picture, JpegOptions(100, false), dest.string());

  const auto written = test::readAll(dest);
  ASSERT_GT(written.size(), std::size_t{1} << 20);
  EXPECT_EQ(size, static_cast<std::int64_t>(written.size()));
  EXPECT_EQ(written, encode(picture, 100));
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

// A conversion's memory follows the picture's width, not its height: 2,000
// by 65,000 pixels (390 MB of rows in a sparse file) are reduced to 8 bits
// and compressed into a file within 48 MiB more than the test holds.
TEST(JpegEncoderFile, TallPictureIsConvertedInAFewRowsOfMemory) {
  const auto dir = test::testFolder();
  const std::string source = (dir / "tall.bmp").string();
  ASSERT_TRUE(test::writeSparseTallBitmap(source));
  const std::string dest = (dir / "tall.jpg").string();
  test::expectInLimitedMemory(std::size_t{48} << 20, [&] {
    Picture picture = readBitmapFile(source);
    setDepth(picture, DepthCategory::Bit8);
    const std::int64_t size = encodeJpegFile(picture, JpegOptions(75, false), dest);
    return size > 1000 && std::filesystem::file_size(dest) == static_cast<std::uintmax_t>(size);
  });
}

// The JPEG is handed on as the library makes it, one working buffer at a
// time, never collected whole.
TEST(JpegEncoderFile, BytesGoOutAsTheyAreMade) {
  CollectedBytes out;
  encodeJpeg(picture24(1024, 768, test::noise), JpegOptions(100, false), out);
  ASSERT_GT(out.bytes.size(), std::size_t{1} << 20);
  ASSERT_GT(out.pieces.size(), 2u);
  for (std::size_t i = 0; i + 1 < out.pieces.size(); ++i) EXPECT_EQ(out.pieces[i], out.pieces[0]) << i;
  EXPECT_LE(out.pieces.back(), out.pieces[0]);
  EXPECT_LE(out.pieces[0], std::size_t{64} << 10);
}

// A sink that fails part way (a full disk) stops the compression with its
// own error, from inside the library's callback.
TEST(JpegEncoderErrors, SinkFailingPartWayRaisesItsError) {
  struct FailingSink : ByteSink {
    int writes = 0;
    void write(const std::uint8_t*, std::size_t) override {
      if (++writes == 3) throw EWriteError();
    }
  } sink;
  EXPECT_THROW(encodeJpeg(picture24(1024, 768, test::noise), JpegOptions(100, false), sink), EWriteError);
  EXPECT_EQ(sink.writes, 3);
}

// A read failure part way through the rows (a disk error) ends the
// conversion with the read error: the temporary file goes, the old file stays.
TEST(JpegEncoderErrors, ReadFailurePartWayLeavesTheOldFile) {
  // The bitmap's bytes, failing from a point in the middle of its rows.
  struct FailingBytes : BitmapBytes {
    Bytes bytes;
    std::uint64_t failFrom;
    std::uint64_t size() const override { return bytes.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
      if (offset + n > failFrom) throw EReadError();
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
      return n;
    }
  };
  auto bytes = std::make_shared<FailingBytes>();
  bytes->bytes = test::bmp24(1024, 768, test::noise).bytes();
  bytes->failFrom = UINT64_MAX;
  const BitmapLayout layout = readBitmapLayout(*bytes);
  bytes->failFrom = bytes->bytes.size() / 2;

  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old content");
  try {
    encodeJpegFile(Picture(bytes, layout), JpegOptions(75, false), (dir / "old.jpg").string());
    ADD_FAILURE() << "no error";
  } catch (const EReadError&) {
  }
  EXPECT_EQ(test::readAll(dir / "old.jpg"), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
}

// Writing into a file that cannot grow (the file size limit) fails with the
// write error mid-compression and leaves the old file and nothing else.
TEST(JpegEncoderErrors, FileThatCannotGrowLeavesTheOldFile) {
  const auto dir = test::testFolder();
  test::writeText(dir / "old.jpg", "old content");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const Picture picture = picture24(1024, 768, test::noise);
    try {
      encodeJpegFile(picture, JpegOptions(100, false), (dir / "old.jpg").string());
    } catch (const EWriteError&) {
      _exit(0);
    } catch (...) {
      _exit(4);
    }
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit could be set, 4: another error, 5: no error";
  EXPECT_EQ(test::readAll(dir / "old.jpg"), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"old.jpg"});
}

}  // namespace
}  // namespace kastelmo
