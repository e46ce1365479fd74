#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE first; jerror.h gives the message codes.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "JpegTestHelpers.h"
#include "base/Errors.h"
#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "jpeg/EntropyCoding.h"
#include "jpeg/JpegEncoder.h"
#include "jpeg/StripEncoder.h"
#include "picture/SetDepth.h"
#include "support/LimitedMemory.h"
#include "support/ThreadCount.h"

namespace kastelmo {
namespace {

using test::BmpBuilder;
using test::CollectedBytes;
using test::Rgb;
using Bytes = std::vector<std::uint8_t>;

// Strips of one MCU row: a seam every 16 rows (8 in grayscale).
constexpr StripPlan kSmallestStrips{0, 0};

Bytes whole(const Picture& picture, const JpegOptions& options) {
  CollectedBytes out;
  const std::int64_t written = encodeJpeg(picture, options, out);
  EXPECT_EQ(written, static_cast<std::int64_t>(out.bytes.size()));
  return out.bytes;
}

Bytes inStrips(const Picture& picture, const JpegOptions& options, HelperThreads* helpers,
               const StripPlan& plan = kSmallestStrips, const RowProgress* progress = nullptr) {
  CollectedBytes out;
  const std::int64_t written = encodeJpegInStrips(picture, options, out, helpers, plan, progress);
  EXPECT_EQ(written, static_cast<std::int64_t>(out.bytes.size()));
  return out.bytes;
}

// ---- the pictures ----

// A palette of |count| colours, well spread.
std::vector<Rgb> palette(int count) {
  std::vector<Rgb> p;
  for (int i = 0; i < count; ++i) {
    const Rgb c = test::noise(i, 7);
    p.push_back(c);
  }
  return p;
}

// An indexed bitmap of |bits| whose index at (x, y) is index(x, y).
BmpBuilder indexed(std::int32_t width, std::int32_t height, std::uint16_t bits,
                   const std::function<int(std::int32_t, std::int32_t)>& index) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = bits;
  b.palette = palette(1 << bits);
  b.pixels.assign(b.stride() * static_cast<std::size_t>(height), 0);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = b.pixels.data() + static_cast<std::size_t>(height - 1 - y) * b.stride();
    for (std::int32_t x = 0; x < width; ++x) {
      const auto bit = static_cast<std::size_t>(x) * bits;
      row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (index(x, y) << (8 - bits - bit % 8)));
    }
  }
  return b;
}

// Run-length data (8-bit): each row a few runs, some rows skipped with a
// delta (they stay black), ending early (the rows above are black too).
BmpBuilder runLength8(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 8;
  b.compression = kCompressionRle8;
  b.palette = palette(256);
  for (std::int32_t stored = 0; stored < height - 5; ++stored) {
    if (stored % 11 == 3) {
      b.pixels.insert(b.pixels.end(), {0, 2, 0, 1});  // one row up
      ++stored;
    }
    for (std::int32_t x = 0; x < width;) {
      const std::int32_t run = std::min<std::int32_t>(width - x, 1 + (x * 7 + stored) % 9);
      b.pixels.insert(b.pixels.end(), {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(x * 3 + stored * 5)});
      x += run;
    }
    b.pixels.insert(b.pixels.end(), {0, 0});
  }
  b.pixels.insert(b.pixels.end(), {0, 1});
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  return b;
}

// Run-length data (4-bit): two colours a run.
BmpBuilder runLength4(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 4;
  b.compression = kCompressionRle4;
  b.palette = palette(16);
  for (std::int32_t stored = 0; stored < height; ++stored) {
    for (std::int32_t x = 0; x < width;) {
      const std::int32_t run = std::min<std::int32_t>(width - x, 1 + (x + stored) % 6);
      b.pixels.insert(b.pixels.end(), {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(x * 17 + stored)});
      x += run;
    }
    b.pixels.insert(b.pixels.end(), {0, 0});
  }
  b.pixels.insert(b.pixels.end(), {0, 1});
  b.sizeImage = static_cast<std::uint32_t>(b.pixels.size());
  return b;
}

BmpBuilder thirtyTwoBit(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 32;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const Rgb c = test::gradient(x, y);
      b.pixels.insert(b.pixels.end(), {c.b, c.g, c.r, static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return b;
}

BmpBuilder fields565(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.width = width;
  b.height = height;
  b.bitCount = 16;
  b.compression = 3;
  b.masks = std::vector<std::uint32_t>{0xF800, 0x07E0, 0x001F};
  for (std::int32_t y = height - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < width; ++x) test::put16(b.pixels, static_cast<std::uint32_t>(x * 977 + y * 131));
    if (width % 2) test::put16(b.pixels, 0);
  }
  return b;
}

// A 24-bit bitmap whose pixel data end part way through row |rowsGiven|
// (counted from the bottom, as stored): the rest reads as black.
BmpBuilder shortData(std::int32_t width, std::int32_t height, std::int32_t rowsGiven) {
  BmpBuilder b = test::bmp24(width, height, test::noise);
  b.pixels.resize(b.stride() * static_cast<std::size_t>(rowsGiven) + 5);
  return b;
}

struct PictureCase {
  std::string name;
  std::function<Picture()> make;
};

Picture reduced(DepthCategory target) {
  Picture picture = test::picture24(41, 53, test::noise);
  setDepth(picture, target);
  return picture;
}

std::vector<PictureCase> pictureCases() {
  std::vector<PictureCase> cases = {
      {"24-bit gradient 64 x 48", [] { return test::picture24(64, 48, test::gradient); }},
      {"24-bit noise 100 x 75", [] { return test::picture24(100, 75, test::noise); }},
      {"24-bit 33 x 129 (last strip one row)", [] { return test::picture24(33, 129, test::gradient); }},
      {"24-bit 1 column", [] { return test::picture24(1, 70, test::noise); }},
      {"24-bit 1 row", [] { return test::picture24(70, 1, test::noise); }},
      {"24-bit 1 x 1", [] { return test::picture24(1, 1, test::noise); }},
      {"24-bit 17 x 16 (one strip)", [] { return test::picture24(17, 16, test::noise); }},
      {"32-bit 45 x 40", [] { return test::pictureOf(thirtyTwoBit(45, 40)); }},
      {"8-bit 37 x 50",
       [] { return test::pictureOf(indexed(37, 50, 8, [](int x, int y) { return (x * y + x) % 256; })); }},
      {"4-bit 29 x 33",
       [] { return test::pictureOf(indexed(29, 33, 4, [](int x, int y) { return (x + 3 * y) % 16; })); }},
      {"1-bit 31 x 35", [] { return test::pictureOf(indexed(31, 35, 1, [](int x, int y) { return (x ^ y) & 1; })); }},
      {"16-bit 5-6-5 23 x 41", [] { return test::pictureOf(fields565(23, 41)); }},
      {"run-length 8-bit 40 x 60", [] { return test::pictureOf(runLength8(40, 60)); }},
      {"run-length 4-bit 21 x 37", [] { return test::pictureOf(runLength4(21, 37)); }},
      {"short data 50 x 60", [] { return test::pictureOf(shortData(50, 60, 29)); }},
  };
  const std::pair<const char*, DepthCategory> targets[] = {{"1", DepthCategory::Bit1},   {"4", DepthCategory::Bit4},
                                                           {"8", DepthCategory::Bit8},   {"15", DepthCategory::Bit15},
                                                           {"16", DepthCategory::Bit16}, {"24", DepthCategory::Bit24},
                                                           {"32", DepthCategory::Bit32}};
  for (const auto& [name, target] : targets)
    cases.push_back({std::string("24-bit reduced to ") + name + " bits", [target] { return reduced(target); }});
  return cases;
}

// ---- the same bytes ----

// Every picture, every thread count (more threads than strips among them),
// strips of one MCU row and of three: the bytes of the whole picture on one
// thread.
TEST(StripEncoder, GivesTheBytesOfTheWholePictureForEveryThreadCount) {
  std::vector<std::unique_ptr<HelperThreads>> pools;
  for (const unsigned threads : {1u, 2u, 3u, 4u, 7u, 16u})
    pools.push_back(std::make_unique<HelperThreads>(threads));
  for (const PictureCase& c : pictureCases()) {
    const Picture picture = c.make();
    for (const int quality : {75, 100}) {
      for (const bool grayscale : {false, true}) {
        const JpegOptions options(quality, grayscale);
        const Bytes expected = whole(picture, options);
        for (const auto& pool : pools) {
          SCOPED_TRACE(testing::Message() << c.name << ", quality " << quality << (grayscale ? " gray" : " colour")
                                          << ", " << pool->threads() << " threads");
          EXPECT_EQ(inStrips(picture, options, pool.get()), expected);
          // ... of three MCU rows.
          const std::int64_t mcu = grayscale ? 8 : 16;
          EXPECT_EQ(inStrips(picture, options, pool.get(), {0, 3 * mcu * picture.width()}), expected);
        }
      }
    }
  }
}

// Noise at quality 100 gives long codes and many 0xFF bytes: every seam
// falls at each of the eight bit positions many times over.
TEST(StripEncoder, NoiseAtEveryQualityJoinsExactly) {
  HelperThreads helpers(3);
  const Picture picture = test::picture24(203, 333, test::noise);
  for (const int quality : {1, 50, 90, 100}) {
    SCOPED_TRACE(quality);
    const JpegOptions options(quality, false);
    EXPECT_EQ(inStrips(picture, options, &helpers), whole(picture, options));
  }
}

// Without helpers the calling thread does every strip; a picture only as
// high as a strip is one strip.
TEST(StripEncoder, WithoutHelpersTheCallingThreadDoesEveryStrip) {
  const Picture picture = test::picture24(77, 90, test::noise);
  const JpegOptions options(85, false);
  EXPECT_EQ(inStrips(picture, options, nullptr), whole(picture, options));
  EXPECT_EQ(inStrips(picture, options, nullptr, {0, std::int64_t{1} << 40}), whole(picture, options));
}

// encodeJpeg takes strips when it is given a pool and the picture is
// large enough for the plan, and only then; the bytes are the same.
TEST(StripEncoder, EncodeJpegTakesStripsForALargePictureWithHelpers) {
  HelperThreads helpers(2);
  const Picture large = test::picture24(2048, 1536, test::noise);  // 3 megapixels
  const Picture small = test::picture24(1632, 1224, test::noise);  // 2 megapixels, a camera's
  ASSERT_TRUE(worthStrips(large, JpegOptions(75, false), defaultStripPlan()));
  ASSERT_FALSE(worthStrips(small, JpegOptions(75, false), defaultStripPlan()));
  for (const Picture* picture : {&large, &small}) {
    CollectedBytes out;
    encodeJpeg(*picture, JpegOptions(75, false), out, nullptr, &helpers);
    EXPECT_EQ(out.bytes, whole(*picture, JpegOptions(75, false)));
    // Strips: the headers go first, alone; whole: working buffers of 64 KiB.
    const bool strips = picture == &large;
    EXPECT_EQ(out.pieces.front() < 1024, strips) << picture->width();
  }
}

// The rows done go up strip by strip to the total, one call at a time.
TEST(StripEncoder, ReportsRowsDoneInOrderUpToTheTotal) {
  HelperThreads helpers(4);
  const Picture picture = test::picture24(64, 200, test::noise);
  std::vector<std::int64_t> done;
  std::atomic<int> inside{0};
  RowProgress progress;
  progress.rowsDone = [&](std::int64_t rows, std::int64_t total) {
    EXPECT_EQ(++inside, 1) << "two calls at once";
    EXPECT_EQ(total, 200);
    done.push_back(rows);
    --inside;
  };
  EXPECT_EQ(inStrips(picture, JpegOptions(75, false), &helpers, kSmallestStrips, &progress),
            whole(picture, JpegOptions(75, false)));
  std::vector<std::int64_t> expected;
  for (std::int64_t rows = 16; rows < 200; rows += 16) expected.push_back(rows);
  expected.push_back(200);
  EXPECT_EQ(done, expected);
}

// ---- a library whose internals differ ----

// While alive, every check of the library fails, as with a library whose
// module interface is not the one the strips are built on.
struct LibraryMismatch {
  LibraryMismatch() { simulateLibraryMismatch(true); }
  ~LibraryMismatch() { simulateLibraryMismatch(false); }
  LibraryMismatch(const LibraryMismatch&) = delete;
  LibraryMismatch& operator=(const LibraryMismatch&) = delete;
};

// 1, 2, ... |height|: the rows done as the whole picture reports them; the
// strips report theirs a strip at a time.
std::vector<std::int64_t> everyRow(std::int64_t height) {
  std::vector<std::int64_t> rows;
  for (std::int64_t y = 1; y <= height; ++y) rows.push_back(y);
  return rows;
}

// Such a library is found out at the first picture split: the picture is
// compressed whole, on the calling thread, into the bytes of one thread,
// without an error, whether reached through encodeJpegInStrips or through
// encodeJpeg with threads to help; once the library fits again, strips again.
TEST(StripEncoderLibraryMismatch, AtFirstUseGivesTheOneThreadJpeg) {
  HelperThreads helpers(3);
  const Picture picture = test::picture24(100, 75, test::noise);
  for (const bool grayscale : {false, true}) {
    SCOPED_TRACE(grayscale ? "grayscale" : "colour");
    const JpegOptions options(75, grayscale);
    const Bytes expected = whole(picture, options);
    std::vector<std::int64_t> done;
    RowProgress progress;
    progress.rowsDone = [&](std::int64_t rows, std::int64_t) { done.push_back(rows); };
    {
      const LibraryMismatch mismatch;
      EXPECT_EQ(inStrips(picture, options, &helpers, kSmallestStrips, &progress), expected);
      EXPECT_EQ(done, everyRow(75)) << "compressed whole";
    }
    done.clear();
    EXPECT_EQ(inStrips(picture, options, &helpers, kSmallestStrips, &progress), expected);
    EXPECT_LT(done.size(), 75u) << "in strips";
  }

  const Picture large = test::picture24(2048, 1536, test::noise);  // 3 megapixels
  const JpegOptions options(75, false);
  ASSERT_TRUE(worthStrips(large, options, defaultStripPlan()));
  const LibraryMismatch mismatch;
  CollectedBytes out;
  encodeJpeg(large, options, out, nullptr, &helpers);
  EXPECT_EQ(out.bytes, whole(large, options));
  // Whole: working buffers of 64 KiB from the first; strips: the headers
  // go first, alone.
  EXPECT_GE(out.pieces.front(), std::size_t{1024});
}

// Should a library pass the check at first use and fail one later, part way
// through a picture, on any of its threads: that picture fails with a JPEG
// error (no end of the scan written, so no JPEG that looks whole), no
// thread's exception ends the process, and the next picture is compressed
// whole.
TEST(StripEncoderLibraryMismatch, PartWayEndsThePictureWithAJpegError) {
  HelperThreads helpers(3);
  const Picture picture = test::picture24(64, 400, test::noise);
  const JpegOptions options(75, false);
  const Bytes expected = whole(picture, options);
  ASSERT_EQ(inStrips(picture, options, &helpers), expected);  // the library fits
  std::optional<LibraryMismatch> mismatch;
  RowProgress progress;
  progress.rowsDone = [&](std::int64_t rows, std::int64_t) {
    if (rows == 64) mismatch.emplace();
  };
  CollectedBytes out;
  try {
    encodeJpegInStrips(picture, options, out, &helpers, kSmallestStrips, &progress);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.errorKind(), ErrorKind::Jpeg);
    EXPECT_EQ(e.detail().rfind("strips: ", 0), 0u) << e.detail();
  }
  ASSERT_TRUE(mismatch);
  ASSERT_GE(out.bytes.size(), 2u);
  EXPECT_FALSE(out.bytes[out.bytes.size() - 2] == 0xFF && out.bytes.back() == 0xD9);

  std::vector<std::int64_t> done;
  progress.rowsDone = [&](std::int64_t rows, std::int64_t) { done.push_back(rows); };
  EXPECT_EQ(inStrips(picture, options, &helpers, kSmallestStrips, &progress), expected);
  EXPECT_EQ(done, everyRow(400)) << "compressed whole";
}

// ---- errors ----

// A bitmap's bytes that fail to read from a point on.
struct FailingBytes : BitmapBytes {
  Bytes bytes;
  std::uint64_t failFrom = UINT64_MAX;
  std::uint64_t size() const override { return bytes.size(); }
  std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
    if (offset + n > failFrom) throw EReadError();
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out);
    return n;
  }
};

// A 300 x 400 bottom-up bitmap whose top rows, the second half of its
// bytes, cannot be read.
Picture topRowsUnreadable() {
  auto bytes = std::make_shared<FailingBytes>();
  bytes->bytes = test::bmp24(300, 400, test::noise).bytes();
  const BitmapLayout layout = readBitmapLayout(*bytes);
  bytes->failFrom = bytes->bytes.size() / 2;
  return Picture(bytes, layout);
}

TEST(StripEncoderErrors, ReadFailureInOneStripEndsTheWholeWithTheReadError) {
  for (const unsigned threads : {1u, 3u}) {
    HelperThreads helpers(threads);
    CollectedBytes out;
    EXPECT_THROW(encodeJpegInStrips(topRowsUnreadable(), JpegOptions(75, false), out, &helpers, kSmallestStrips),
                 EReadError);
    // No end of the scan was written.
    ASSERT_GE(out.bytes.size(), 2u);
    EXPECT_FALSE(out.bytes[out.bytes.size() - 2] == 0xFF && out.bytes.back() == 0xD9);
  }
}

TEST(StripEncoderErrors, SinkFailingPartWayRaisesItsError) {
  struct FailingSink : ByteSink {
    int writes = 0;
    void write(const std::uint8_t*, std::size_t) override {
      if (++writes == 4) throw EWriteError();
    }
  };
  HelperThreads helpers(3);
  FailingSink sink;
  EXPECT_THROW(encodeJpegInStrips(test::picture24(300, 400, test::noise), JpegOptions(100, false), sink, &helpers,
                                  kSmallestStrips),
               EWriteError);
  EXPECT_EQ(sink.writes, 4);
}

// The helpers start on the strips before the sink is begun; a JPEG that
// cannot be created is still the error, before the rows that cannot be read
// (the top rows here, at the end of a bottom-up file), and nothing written.
TEST(StripEncoderErrors, SinkThatCannotBeginComesBeforeTheStripsErrors) {
  struct UncreatableSink : ByteSink {
    int writes = 0;
    void begin() override { throw EFCreateError("out.jpg"); }
    void write(const std::uint8_t*, std::size_t) override { ++writes; }
  };
  for (const unsigned threads : {1u, 3u}) {
    HelperThreads helpers(threads);
    UncreatableSink sink;
    EXPECT_THROW(encodeJpegInStrips(topRowsUnreadable(), JpegOptions(75, false), sink, &helpers, kSmallestStrips),
                 EFCreateError);
    EXPECT_EQ(sink.writes, 0);
  }
}

TEST(StripEncoderErrors, TooLargeAPictureFailsBeforeTheSinkBegins) {
  BmpBuilder header;  // no pixel data: every row is missing
  header.width = 65501;
  header.height = 40;
  CollectedBytes out;
  HelperThreads helpers(2);
  EXPECT_THROW(encodeJpegInStrips(test::pictureOf(header), JpegOptions(75, false), out, &helpers, kSmallestStrips),
               EJPEG);
  EXPECT_FALSE(out.begun);
}

TEST(StripEncoderErrors, StopAskedForEndsWithCancelled) {
  HelperThreads helpers(3);
  std::stop_source stop;
  RowProgress progress;
  progress.stop = stop.get_token();
  progress.rowsDone = [&](std::int64_t rows, std::int64_t) {
    if (rows >= 64) stop.request_stop();
  };
  CollectedBytes out;
  EXPECT_THROW(encodeJpegInStrips(test::picture24(200, 600, test::noise), JpegOptions(75, false), out, &helpers,
                                  kSmallestStrips, &progress),
               Cancelled);
}

// Memory follows the picture's width and the threads, not its height: 2,000
// by 65,000 pixels (390 MB of rows in a sparse file) reduced to 8 bits and
// compressed on 4 threads within 64 MiB more than the test holds.
TEST(StripEncoderMemory, TallPictureOnFourThreadsTakesAFewStripsOfMemory) {
  const auto dir = test::testFolder();
  const std::string source = (dir / "tall.bmp").string();
  ASSERT_TRUE(test::writeSparseTallBitmap(source));
  test::expectInLimitedMemory(std::size_t{64} << 20, [&] {
    HelperThreads helpers(4);
    Picture picture = readBitmapFile(source);
    setDepth(picture, DepthCategory::Bit8);
    struct Counting : ByteSink {
      std::int64_t size = 0;
      void write(const std::uint8_t*, std::size_t n) override { size += static_cast<std::int64_t>(n); }
    } sink;
    const std::int64_t size =
        encodeJpegInStrips(picture, JpegOptions(75, false), sink, &helpers, {0, std::int64_t{1} << 18});
    return size > 1000 && size == sink.size;
  });
}

// A header that promises more pixels than the library takes (a few bytes of
// file, billions of pixels: no row is there) is refused with the library's
// error before anything is made for the picture: no strip planned, no
// buffer as wide as the picture, no thread started, whatever the depth it is
// reduced to and in colour or gray, within 64 MiB.
TEST(StripEncoderMemory, AHeaderBeyondTheLibrarysLimitIsRefusedBeforeAnyStrip) {
  struct Case {
    std::int32_t width, height;
    std::uint16_t bits;
  };
  const Case cases[] = {{2147483647, 2147483647, 32},
                        {67108864, 64, 32},
                        {1000000, 4096, 24},
                        {70000, 64, 24},
                        {1073741824, 32, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bits << " bits");
    BmpBuilder header;  // no pixel data
    header.width = c.width;
    header.height = c.height;
    header.bitCount = c.bits;
    if (c.bits == 8) header.palette.assign(256, Rgb{});
    test::expectInLimitedMemory(std::size_t{64} << 20, [&] {
      const std::size_t threadsBefore = test::threadsOfThisProcess();
      HelperThreads pool(3);
      for (const std::optional<DepthCategory> depth :
           {std::optional<DepthCategory>(), std::optional(DepthCategory::Bit1), std::optional(DepthCategory::Bit8),
            std::optional(DepthCategory::Bit16)}) {
        for (const bool grayscale : {false, true}) {
          Picture picture = test::pictureOf(header);
          if (depth) setDepth(picture, *depth);
          CollectedBytes out;
          try {
            encodeJpeg(picture, JpegOptions(75, grayscale), out, nullptr, &pool);
            return false;
          } catch (const EJPEG& e) {
            if (e.code() != JERR_IMAGE_TOO_BIG || out.begun) return false;
          }
        }
      }
      return test::threadsOfThisProcess() == threadsBefore;
    });
  }
}

// ---- the seams' own parts ----

// The codes of the standard luminance DC table (T.81, Table K.3).
TEST(EntropyCoding, HuffmanCodesOfTheStandardLuminanceDcTable) {
  const std::uint8_t counts[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  std::uint8_t values[256] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const entropy::HuffmanCodes codes = entropy::huffmanCodes(counts, values);
  const std::pair<unsigned, unsigned> expected[12] = {{0b00, 2},     {0b010, 3},     {0b011, 3},      {0b100, 3},
                                                      {0b101, 3},    {0b110, 3},     {0b1110, 4},     {0b11110, 5},
                                                      {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}};
  for (int v = 0; v < 12; ++v) {
    EXPECT_EQ(codes.code[static_cast<std::size_t>(v)], expected[v].first) << v;
    EXPECT_EQ(codes.length[static_cast<std::size_t>(v)], expected[v].second) << v;
  }
  EXPECT_EQ(codes.length[12], 0);
}

// Bits appended at any offset onto any number of pending bits come out as
// the same bits written one at a time, with 0x00 after every 0xFF.
TEST(EntropyCoding, AppendedBitsAreShiftedAndStuffedAsSingleBitsWouldBe) {
  Bytes data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(i * 37 + 0x7F);
  for (int pending = 0; pending < 8; ++pending) {
    for (std::uint64_t begin = 0; begin < 16; ++begin) {
      for (const std::uint64_t end : {begin, begin + 5, std::uint64_t{300}, std::uint64_t{64 * 8 - 3}}) {
        SCOPED_TRACE(testing::Message() << pending << " pending, bits " << begin << " to " << end);
        entropy::StuffedBytes fast, slow;
        fast.put(0x7F, pending);
        slow.put(0x7F, pending);
        fast.append(data.data(), begin, end);
        for (std::uint64_t i = begin; i < end; ++i) slow.put(entropy::bitsAt(data.data(), i, 1), 1);
        fast.padLastByte();
        slow.padLastByte();
        ASSERT_EQ(Bytes(fast.data(), fast.data() + fast.size()), Bytes(slow.data(), slow.data() + slow.size()));
        Bytes plain(fast.size());
        plain.resize(entropy::unstuff(fast.data(), fast.size(), plain.data()));
        for (std::size_t i = 0; i + 1 < fast.size(); ++i) {
          if (fast.data()[i] == 0xFF) {
            ASSERT_EQ(fast.data()[i + 1], 0) << i;
          }
        }
        ASSERT_EQ(plain.size() * 8, ((static_cast<std::uint64_t>(pending) + end - begin + 7) / 8) * 8);
      }
    }
  }
}

}  // namespace
}  // namespace kastelmo
