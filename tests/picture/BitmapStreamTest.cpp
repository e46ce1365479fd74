// Reading a bitmap from a stream: the same picture, and the same errors, as
// the file of the bytes read; and no more read than the bitmap can use.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReadHelpers.h"
#include "base/Errors.h"
#include "picture/BitmapStream.h"

namespace kastelmo::test {
namespace {

// A stream of |data|, then when |endless| bytes without end, read through a
// pipe that holds as little as the system allows; what the writer got into
// the pipe is counted.
class Stream {
 public:
  Stream(Bytes data, bool endless) {
    ::signal(SIGPIPE, SIG_IGN);  // the reader stops reading an endless stream
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_ = ends[0];
    capacity_ = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    EXPECT_GT(capacity_, 0);
    writer_ = std::thread([this, data = std::move(data), endless, fd = ends[1]] {
      const Bytes filler(8192, 0xEE);
      for (bool first = true; first || endless; first = false) {
        const Bytes& piece = first ? data : filler;
        for (std::size_t done = 0; done < piece.size();) {
          const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
          if (n <= 0) {
            ::close(fd);
            return;
          }
          done += static_cast<std::size_t>(n);
          written_ += static_cast<std::uint64_t>(n);
        }
      }
      ::close(fd);
    });
  }
  ~Stream() {
    if (read_ >= 0) ::close(read_);
    if (writer_.joinable()) writer_.join();
  }

  int fd() const { return read_; }
  // The bytes the stream's reader took at least: all that went in but what
  // the pipe may still hold (known once the reader has let go).
  std::uint64_t takenAtLeast() {
    ::close(read_);
    read_ = -1;
    writer_.join();
    return written_ > static_cast<std::uint64_t>(capacity_) ? written_ - capacity_ : 0;
  }

 private:
  int read_ = -1;
  int capacity_ = 0;
  std::uint64_t written_ = 0;
  std::thread writer_;
};

UniqueFd spool() { return UniqueFd(::memfd_create("spool", MFD_CLOEXEC)); }

constexpr std::int32_t kNoLimit = INT32_MAX;

struct StreamCase {
  const char* name;
  Bytes bitmap;
  std::size_t used;  // the bytes of |bitmap| the picture can use
  // Whether the stream must end with |bitmap| (else it is also read with
  // bytes without end after it).
  bool endsThere = false;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

BmpBuilder palette8(std::int32_t width, std::int32_t height) {
  BmpBuilder b;
  b.bitCount = 8;
  b.width = width;
  b.height = height;
  for (int i = 0; i < 256; ++i) b.palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 3)});
  for (std::size_t i = 0; i < b.stride() * static_cast<std::size_t>(std::abs(height)); ++i)
    b.pixels.push_back(std::uint8_t(i * 7));
  return b;
}

std::vector<StreamCase> streamCases() {
  std::vector<StreamCase> cases;
  const Bytes photo = bmp24(37, 23, [](int x, int y) {
                        return Rgb{std::uint8_t(x * 5), std::uint8_t(y * 9), 77};
                      }).bytes();
  cases.push_back({"BottomUp24", photo, photo.size()});
  BmpBuilder topDown = palette8(19, -11);
  cases.push_back({"TopDownPalette", topDown.bytes(), topDown.bytes().size()});
  // An image size field beyond the rows: uncompressed rows take no more.
  BmpBuilder sized = palette8(19, 11);
  sized.sizeImage = 100000;
  cases.push_back({"ImageSizeBeyondTheRows", sized.bytes(), sized.bytes().size()});
  // Run-length data end where the image size field says.
  BmpBuilder rle;
  rle.bitCount = 8;
  rle.compression = 1;
  rle.width = 6;
  rle.height = 2;
  rle.palette = {{255, 0, 0}, {0, 255, 0}};
  rle.clrUsed = 2;
  rle.pixels = {6, 1, 0, 0, 3, 0, 3, 1, 0, 1};
  rle.sizeImage = 8;
  cases.push_back({"RunLengthUpToTheImageSize", rle.bytes(), rle.bytes().size() - 2});
  // A header longer than any this reader knows (its masks in bytes 40-51),
  // skipped whole.
  BmpBuilder masked = bmp24(5, 4, [](int x, int y) { return Rgb{std::uint8_t(x), std::uint8_t(y), 9}; });
  masked.bitCount = 32;
  masked.compression = 3;
  masked.headerSize = 70000;
  masked.masks = std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF};
  masked.pixels.assign(masked.stride() * 4, 0x3C);
  cases.push_back({"LongHeaderWithMasks", masked.bytes(), masked.bytes().size()});
  // Rows missing from the end of the data, and a picture of no size.
  cases.push_back({"CutInTheRows", Bytes(photo.begin(), photo.end() - 1000), photo.size() - 1000, true});
  BmpBuilder none;
  none.width = 0;
  none.height = 0;
  cases.push_back({"NoSize", none.bytes(), none.bytes().size()});
  cases.push_back({"Empty", {}, 0, true});
  return cases;
}

class ReadStream : public ::testing::TestWithParam<StreamCase> {};

// Whether the stream ends after the bitmap or goes on, the picture is the
// file's picture of the bytes it uses, and those bytes are all that is read.
TEST_P(ReadStream, GivesTheFilesPictureAndReadsNoFurther) {
  const StreamCase& c = GetParam();
  const Bytes used(c.bitmap.begin(), c.bitmap.begin() + static_cast<std::ptrdiff_t>(c.used));
  const Picture fromFile = readBoth(used);
  for (const bool endless : {false, true}) {
    if (endless && c.endsThere) continue;
    SCOPED_TRACE(endless ? "bytes without end after it" : "the stream ends with it");
    Stream stream(c.bitmap, endless);
    const StreamedBitmap streamed = readBitmapStream(stream.fd(), spool(), kNoLimit);
    expectSamePicture(streamed.picture, fromFile);
    EXPECT_EQ(streamed.bytesRead, c.used);
    EXPECT_LE(stream.takenAtLeast(), c.used);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadStream, ::testing::ValuesIn(streamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that holds no bitmap is refused as the file is, after its first
// bytes, even one that never ends.
TEST(ReadStreamErrors, AreTheFilesAndComeEarly) {
  const Bytes photo = bmp24(8, 8, [](int, int) { return Rgb{1, 2, 3}; }).bytes();
  BmpBuilder badPlanes = bmp24(8, 8, [](int, int) { return Rgb{1, 2, 3}; });
  badPlanes.planes = 2;
  // The planes are checked after a long header is skipped: a stream that
  // ends inside the header is too short before it is invalid.
  BmpBuilder longHeader = badPlanes;
  longHeader.headerSize = 100000;
  const Bytes longHeaderBytes = longHeader.bytes();
  const struct {
    const char* name;
    Bytes bytes;
    bool endless;
    ErrorKind kind;
  } cases[] = {
      {"zeros without end", Bytes(64, 0), true, ErrorKind::InvalidGraphic},
      {"text", Bytes(20, 'x'), false, ErrorKind::InvalidGraphic},
      {"text shorter than a file header", Bytes(5, 'x'), false, ErrorKind::Read},
      {"cut in the headers", Bytes(photo.begin(), photo.begin() + 30), false, ErrorKind::Read},
      {"two planes, then more", badPlanes.bytes(), true, ErrorKind::InvalidGraphic},
      {"two planes after a long header", longHeaderBytes, false, ErrorKind::InvalidGraphic},
      {"two planes, ending inside a long header", Bytes(longHeaderBytes.begin(), longHeaderBytes.begin() + 80), false,
       ErrorKind::Read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream(c.bytes, c.endless);
    try {
      readBitmapStream(stream.fd(), spool(), kNoLimit);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.errorKind(), c.kind) << e.what();
    }
    try {
      readBitmapMemory(c.bytes.data(), c.bytes.size());
      ADD_FAILURE() << "the file is taken";
    } catch (const Error& e) {
      EXPECT_EQ(e.errorKind(), c.kind) << "the file's error: " << e.what();
    }
    EXPECT_LE(stream.takenAtLeast(), c.endless ? 4096u : c.bytes.size());
  }
}

// A picture wider or higher than the caller can use is read no further than
// its headers, even when the stream would go on for ever.
TEST(ReadStreamLimit, PixelsOfAPictureBeyondItAreNotRead) {
  const struct {
    std::int32_t width, height;
    std::uint32_t headerSize;
  } sizes[] = {{70000, 70000, 40}, {65501, 1, 40}, {1, 65501, 40}, {100000, -100000, 40}, {70000, 1, 50000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", header " << size.headerSize);
    BmpBuilder huge;
    huge.width = size.width;
    huge.height = size.height;
    huge.headerSize = size.headerSize;
    const Bytes headers = huge.bytes();
    Stream stream(headers, true);
    const StreamedBitmap streamed = readBitmapStream(stream.fd(), spool(), 65500);
    EXPECT_EQ(streamed.picture.width(), size.width);
    EXPECT_EQ(streamed.picture.layout().pixelBytes, 0u);
    EXPECT_EQ(streamed.bytesRead, headers.size());
    EXPECT_LE(stream.takenAtLeast(), headers.size());
  }
  // At the limit, the rows are read.
  const Bytes wide = bmp24(65500, 1, [](int x, int) { return Rgb{std::uint8_t(x), 0, 0}; }).bytes();
  Stream stream(wide, true);
  const StreamedBitmap streamed = readBitmapStream(stream.fd(), spool(), 65500);
  EXPECT_EQ(streamed.bytesRead, wide.size());
  expectSamePicture(streamed.picture, readBitmapMemory(wide.data(), wide.size()));
}

}  // namespace
}  // namespace kastelmo::test
