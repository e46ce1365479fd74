#include "picture/BmpReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "picture/BmpRle.h"

// A bitmap file, as the BMP format lays it out and this reader takes it:
//   file header (14 bytes: "BM", then size, reserved words and pixel offset,
//     none of which are used: the pixels start right after the colour table);
//   info header: 12 bytes (core: 16-bit width and height) or 40 bytes and
//     more (32-bit fields; a longer header carries the masks in its bytes 40-51);
//   three 32-bit masks, only after a 40-byte header with bit fields;
//   colour table: colours-used entries (or 2, 16, 256 for 1, 4, 8 bits), 3
//     bytes each after a core header, else 4;
//   pixel data: padded rows, or run-length data.

namespace kastelmo {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kMaxColorTable = 256;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// a × b, or the largest 64-bit value when the product does not fit: every
// size compared against such a product is smaller than that anyway.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The bytes of a bitmap, read front to back. Every read either yields all the
// bytes asked for or raises EReadError, except readUpTo, which takes what there
// is (short pixel data are allowed).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes not yet read, as far as is known at the start.
  virtual std::uint64_t remaining() const = 0;
  // Reads up to |n| bytes into |out|; returns how many there were.
  virtual std::size_t readUpTo(std::uint8_t* out, std::size_t n) = 0;

  void read(std::uint8_t* out, std::size_t n) {
    if (readUpTo(out, n) != n) throw EReadError();
  }
  std::uint32_t u32() {
    std::uint8_t b[4];
    read(b, sizeof b);
    return le32(b);
  }
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t remaining() const override { return size_ - pos_; }
  std::size_t readUpTo(std::uint8_t* out, std::size_t n) override {
    n = std::min(n, size_ - pos_);
    if (n != 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A file descriptor closed on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A regular file. Small reads (headers, masks, colour table) go through a
// small buffer; a large read (the pixel data) goes straight from the file
// into the caller's memory, so a big picture is never held twice.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t remaining() const override { return size_ > consumed_ ? size_ - consumed_ : 0; }

  std::size_t readUpTo(std::uint8_t* out, std::size_t n) override {
    std::size_t done = takeBuffered(out, n);
    if (done == n) return done;
    if (n - done < buffer_.size()) {
      fill();
      done += takeBuffered(out + done, n - done);
      return done;
    }
    done += readDirect(out + done, n - done);
    return done;
  }

 private:
  std::size_t takeBuffered(std::uint8_t* out, std::size_t n) {
    const std::size_t k = std::min(n, bufferEnd_ - bufferPos_);
    if (k != 0) std::memcpy(out, buffer_.data() + bufferPos_, k);
    bufferPos_ += k;
    consumed_ += k;
    return k;
  }
  void fill() {
    bufferPos_ = 0;
    bufferEnd_ = readSome(buffer_.data(), buffer_.size());
  }
  std::size_t readDirect(std::uint8_t* out, std::size_t n) {
    const std::size_t k = readSome(out, n);
    consumed_ += k;
    return k;
  }
  // Reads until |n| bytes are in or the file ends; read() may return less than
  // asked (at most about 2 GiB per call on Linux, or when interrupted).
  std::size_t readSome(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::read(fd_, out + done, n - done);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EReadError();
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t consumed_ = 0;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t bufferPos_ = 0;
  std::size_t bufferEnd_ = 0;
};

// The combinations of bit count and compression this program takes; the rest
// is refused as an invalid bitmap (no picture of that kind can be made).
bool acceptedFormat(const BitmapInfoHeader& h) {
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  switch (h.compression) {
    case kCompressionNone:
      break;
    case kCompressionBitFields:
      if (h.bitCount != 16 && h.bitCount != 32) return false;
      break;
    case kCompressionRle8:
      // Run-length rows are stored bottom row first only.
      if (h.bitCount != 8 || h.height < 0) return false;
      break;
    case kCompressionRle4:
      if (h.bitCount != 4 || h.height < 0) return false;
      break;
    default:  // 4 and 5 are embedded JPEG and PNG data; nothing above 5 is defined
      return false;
  }
  if (h.width < 0) return false;
  if (h.width == 0 && h.height != 0) return false;
  // The row count is the height's absolute value, which INT32_MIN does not have.
  if (h.height == INT32_MIN) return false;
  return true;
}

std::vector<RgbQuad> readColorTable(ByteSource& in, std::uint32_t count, bool threeByteEntries) {
  // Checked before any of it is read: the table holds at most 256 entries.
  if (count > kMaxColorTable) throw EInvalidGraphic();
  const std::size_t entrySize = threeByteEntries ? 3 : 4;
  std::array<std::uint8_t, kMaxColorTable * 4> raw;
  in.read(raw.data(), count * entrySize);
  std::vector<RgbQuad> table(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = raw.data() + i * entrySize;
    table[i] = RgbQuad{e[0], e[1], e[2], threeByteEntries ? std::uint8_t{0} : e[3]};
  }
  return table;
}

Picture parseBitmap(ByteSource& in, const ReadLimits& limits) {
  if (in.remaining() == 0) return Picture();

  std::uint8_t fileHeader[kFileHeaderSize];
  in.read(fileHeader, sizeof fileHeader);
  // Only the signature is used; the file size and the pixel offset are not.
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw EInvalidGraphic();

  BitmapInfoHeader header;
  header.size = in.u32();
  std::vector<std::uint8_t> extraHeader;
  const bool core = header.size == kCoreHeaderSize;
  if (core) {
    std::uint8_t b[8];
    in.read(b, sizeof b);
    header.width = le16(b);
    header.height = le16(b + 2);
    header.planes = le16(b + 4);
    header.bitCount = le16(b + 6);
  } else {
    if (header.size < kInfoHeaderSize) throw EInvalidGraphic();
    std::uint8_t b[kInfoHeaderSize - 4];
    in.read(b, sizeof b);
    header.width = static_cast<std::int32_t>(le32(b));
    header.height = static_cast<std::int32_t>(le32(b + 4));
    header.planes = le16(b + 8);
    header.bitCount = le16(b + 10);
    header.compression = le32(b + 12);
    header.sizeImage = le32(b + 16);
    header.xPelsPerMeter = static_cast<std::int32_t>(le32(b + 20));
    header.yPelsPerMeter = static_cast<std::int32_t>(le32(b + 24));
    header.clrUsed = le32(b + 28);
    header.clrImportant = le32(b + 32);
    if (header.size > kInfoHeaderSize) {
      // The size field may claim up to 4 GiB: check it against the file
      // before making room for it.
      const std::uint32_t extra = header.size - kInfoHeaderSize;
      if (extra > in.remaining()) throw EReadError();
      extraHeader.resize(extra);
      in.read(extraHeader.data(), extra);
    }
  }
  if (header.planes != 1) throw EInvalidGraphic();

  ColorMasks masks;
  if (header.compression == kCompressionBitFields && (header.bitCount == 16 || header.bitCount == 32)) {
    std::uint8_t b[12];
    if (header.size == kInfoHeaderSize) {
      in.read(b, sizeof b);
    } else if (extraHeader.size() >= sizeof b) {
      std::memcpy(b, extraHeader.data(), sizeof b);
    } else {
      // A header of 41 to 51 bytes holds the masks only in part.
      throw EInvalidGraphic();
    }
    masks = ColorMasks{le32(b), le32(b + 4), le32(b + 8)};
  }

  std::uint32_t colors = header.clrUsed;
  if (colors == 0 && (header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8)) {
    colors = 1u << header.bitCount;
  }
  std::vector<RgbQuad> table = readColorTable(in, colors, core);

  if (header.width == 0 && header.height == 0) return Picture();
  if (!acceptedFormat(header)) throw EInvalidGraphic();

  const std::uint64_t rows = static_cast<std::uint64_t>(
      header.height < 0 ? -static_cast<std::int64_t>(header.height) : header.height);
  const std::uint64_t width = static_cast<std::uint64_t>(header.width);
  // The pixel bytes the file holds: the image size field, or when it is 0
  // the padded rows; never more than the file has left.
  const std::uint64_t fileRowBytes = Picture::rowBytes(width, header.bitCount);
  const std::uint64_t imageSize =
      header.sizeImage != 0 ? header.sizeImage : saturatingProduct(fileRowBytes, rows);
  const std::uint64_t available = std::min(imageSize, in.remaining());

  if (header.compression == kCompressionNone || header.compression == kCompressionBitFields) {
    if (saturatingProduct(fileRowBytes, rows) > limits.maxPixelBytes) throw EOutOfResources();
    Picture picture = Picture::deviceIndependent(header, masks, std::move(table), std::move(extraHeader));
    // One read straight into the picture's memory; what the file lacks stays zero.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(available, picture.pixelBytes()));
    if (take != 0) in.readUpTo(picture.mutableBits(), take);
    return picture;
  }

  // Run-length data become 32-bit pixels, top row first.
  if (saturatingProduct(saturatingProduct(width, 4), rows) > limits.maxPixelBytes) throw EOutOfResources();
  Picture picture = Picture::deviceDependent(header.width, static_cast<std::int32_t>(rows));
  // The compressed bytes are bounded by the file's size.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(available));
  data.resize(in.readUpTo(data.data(), data.size()));
  decodeRle(data.data(), data.size(), header.compression == kCompressionRle4, table, picture);
  return picture;
}

Picture parseGuarded(ByteSource& in, const ReadLimits& limits) {
  try {
    return parseBitmap(in, limits);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

}  // namespace

Picture readBitmapFile(const std::string& path, const ReadLimits& limits) {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is
  // refused below like every other entry that is not a regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(path);
  FileSource in(fd.get(), static_cast<std::uint64_t>(st.st_size));
  return parseGuarded(in, limits);
}

Picture readBitmapMemory(const std::uint8_t* data, std::size_t size, const ReadLimits& limits) {
  MemorySource in(data, size);
  return parseGuarded(in, limits);
}

}  // namespace kastelmo
