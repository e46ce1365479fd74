#include "picture/BmpReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/Errors.h"

// A bitmap file, as the BMP format lays it out and this reader takes it:
//   file header (14 bytes: "BM", then size, reserved words and pixel offset,
//     none of which are used: the pixels start right after the colour table);
//   info header: 12 bytes (core: 16-bit width and height) or 40 bytes and
//     more (32-bit fields; a longer header carries the masks in its bytes 40-51);
//   three 32-bit masks with bit fields: file bytes 54 to 65, after a 40-byte
//     header, inside a header of 52 bytes or more, and running past the end
//     of a header of 41 to 51 bytes (the pixels then follow the masks);
//   colour table: colours-used entries (or 2, 16, 256 for 1, 4, 8 bits), 3
//     bytes each after a core header, else 4;
//   pixel data: padded rows, or run-length data.

namespace kastelmo {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kMaxColorTable = 256;
constexpr std::size_t kMaskBytes = 12;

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

// The headers, read front to back. Every read either yields all the bytes
// asked for or raises EReadError.
class HeaderCursor {
 public:
  explicit HeaderCursor(const BitmapBytes& bytes) : bytes_(bytes) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return bytes_.size() > pos_ ? bytes_.size() - pos_ : 0; }

  void read(std::uint8_t* out, std::size_t n) {
    if (bytes_.readAt(pos_, out, n) != n) throw EReadError();
    pos_ += n;
  }
  std::uint32_t u32() {
    std::uint8_t b[4];
    read(b, sizeof b);
    return le32(b);
  }
  void skip(std::uint64_t n) {
    if (n > remaining()) throw EReadError();
    pos_ += n;
  }

 private:
  const BitmapBytes& bytes_;
  std::uint64_t pos_ = 0;
};

std::vector<RgbQuad> readColorTable(HeaderCursor& in, std::uint32_t count, bool threeByteEntries) {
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

// Sizes this program refuses whatever the format.
bool acceptedSize(const BitmapInfoHeader& h) {
  if (h.width < 0) return false;
  if (h.width == 0 && h.height != 0) return false;
  // The row count is the height's absolute value, which INT32_MIN does not have.
  if (h.height == INT32_MIN) return false;
  // Run-length rows are stored bottom row first only.
  if ((h.compression == kCompressionRle8 || h.compression == kCompressionRle4) && h.height < 0) return false;
  return true;
}

BitmapLayout parseLayout(const BitmapBytes& bytes) {
  BitmapLayout layout;
  if (bytes.size() == 0) return layout;
  HeaderCursor in(bytes);

  std::uint8_t fileHeader[kFileHeaderSize];
  in.read(fileHeader, sizeof fileHeader);
  // Only the signature is used; the file size and the pixel offset are not.
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw EInvalidGraphic();

  BitmapInfoHeader header;
  header.size = in.u32();
  // The first bytes beyond 40 of a longer header: where it keeps its masks.
  std::uint8_t headerMasks[kMaskBytes];
  std::size_t headerMaskBytes = 0;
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
      // The size field may claim up to 4 GiB: the whole header must be in the file.
      const std::uint32_t extra = header.size - kInfoHeaderSize;
      if (extra > in.remaining()) throw EReadError();
      headerMaskBytes = std::min<std::size_t>(extra, kMaskBytes);
      in.read(headerMasks, headerMaskBytes);
      in.skip(extra - headerMaskBytes);
    }
  }
  if (header.planes != 1) throw EInvalidGraphic();

  ColorMasks masks;
  if (header.compression == kCompressionBitFields && (header.bitCount == 16 || header.bitCount == 32)) {
    std::uint8_t b[kMaskBytes];
    if (header.size == kInfoHeaderSize) {
      in.read(b, sizeof b);
    } else {
      // The masks are the file's bytes 54 to 65 whatever the header size: a
      // header of 41 to 51 bytes holds their first part, the rest follows it.
      std::memcpy(b, headerMasks, headerMaskBytes);
      in.read(b + headerMaskBytes, sizeof b - headerMaskBytes);
    }
    masks = ColorMasks{le32(b), le32(b + 4), le32(b + 8)};
  }

  std::uint32_t colors = header.clrUsed;
  if (colors == 0 && (header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8)) {
    colors = 1u << header.bitCount;
  }
  std::vector<RgbQuad> table = readColorTable(in, colors, core);

  if (header.width == 0 && header.height == 0) return layout;
  const std::optional<PixelFormat> format = pixelFormatFor(header.bitCount, header.compression, masks);
  if (!format || !acceptedSize(header)) throw EInvalidGraphic();

  const std::uint64_t rows = static_cast<std::uint64_t>(
      header.height < 0 ? -static_cast<std::int64_t>(header.height) : header.height);
  const std::uint64_t stride = rowBytes(static_cast<std::uint64_t>(header.width), header.bitCount);
  // The pixel bytes the file holds: the image size field, or when it is 0
  // the padded rows; never more than the file has left.
  const std::uint64_t uncompressedSize = saturatingProduct(stride, rows);
  const std::uint64_t imageSize = header.sizeImage != 0 ? header.sizeImage : uncompressedSize;
  std::uint64_t pixelBytes = std::min(imageSize, in.remaining());
  const bool runLength = *format == PixelFormat::Decoded32;
  // Uncompressed rows take no more than the picture holds, whatever the
  // image size field says.
  if (!runLength) pixelBytes = std::min(pixelBytes, uncompressedSize);

  layout.header = header;
  layout.rows.pixels = *format;
  layout.rows.width = header.width;
  layout.rows.height = static_cast<std::int32_t>(rows);
  layout.rows.colorTable = std::move(table);
  layout.rows.masks = masks;
  layout.bottomUp = header.height > 0;
  layout.pixelOffset = in.position();
  layout.pixelBytes = pixelBytes;
  layout.stride = stride;
  return layout;
}

}  // namespace

BitmapLayout readBitmapLayout(const BitmapBytes& bytes) {
  try {
    return parseLayout(bytes);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

Picture readBitmapFile(const std::string& path) {
  std::shared_ptr<const BitmapBytes> bytes = openBitmapFile(path);
  BitmapLayout layout = readBitmapLayout(*bytes);
  return Picture(std::move(bytes), std::move(layout));
}

Picture readBitmapMemory(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<const BitmapBytes> bytes = bitmapBytesInMemory(data, size);
  BitmapLayout layout = readBitmapLayout(*bytes);
  return Picture(std::move(bytes), std::move(layout));
}

}  // namespace kastelmo
