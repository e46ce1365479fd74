#include "picture/BmpReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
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

std::string hexByte(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

// The headers, read front to back. Every read either yields all the bytes
// asked for or raises EReadError, which tells where the file ends and in
// which part.
class HeaderCursor {
 public:
  explicit HeaderCursor(const BitmapBytes& bytes) : bytes_(bytes) {}

  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return bytes_.size() > pos_ ? bytes_.size() - pos_ : 0; }

  void read(std::uint8_t* out, std::size_t n, const char* part) {
    const std::size_t got = bytes_.readAt(pos_, out, n);
    if (got != n) throw endsInside(part, pos_ + got, pos_ + n);
    pos_ += n;
  }
  std::uint32_t u32(const char* part) {
    std::uint8_t b[4];
    read(b, sizeof b, part);
    return le32(b);
  }
  // Raises EReadError unless |n| more bytes are in the file.
  void require(std::uint64_t n, const char* part) const {
    if (n > remaining()) throw endsInside(part, bytes_.size(), pos_ + n);
  }
  void skip(std::uint64_t n, const char* part) {
    require(n, part);
    pos_ += n;
  }

 private:
  static EReadError endsInside(const char* part, std::uint64_t end, std::uint64_t needed) {
    return EReadError("the file ends after " + std::to_string(end) + " bytes, inside the " + part + ", which needs " +
                      std::to_string(needed));
  }

  const BitmapBytes& bytes_;
  std::uint64_t pos_ = 0;
};

// The info header as read, with the first bytes beyond 40 of a longer
// header: where it keeps its masks.
struct InfoHeader {
  BitmapInfoHeader fields;
  bool core = false;
  std::uint8_t masks[kMaskBytes] = {};
  std::size_t maskBytes = 0;
};

// The picture or document format whose signature |header| (the first 14
// bytes of a file) starts with, for a refusal that says what the file is;
// null when none of them. The signatures are the bytes each format's files
// begin with: JPEG's SOI marker and the first marker's FF, PNG's
// eight bytes, GIF's "GIF87a"/"GIF89a", TIFF's byte order and 42, WebP's RIFF
// form type, PDF's "%PDF-".
const char* otherFormat(const std::uint8_t (&header)[kFileHeaderSize]) {
  const auto startsWith = [&](std::string_view signature, std::size_t at = 0) {
    return std::equal(signature.begin(), signature.end(), header + at,
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
  };
  using namespace std::string_view_literals;
  if (startsWith("\xFF\xD8\xFF"sv)) return "JPEG";
  if (startsWith("\x89PNG\r\n\x1A\n"sv)) return "PNG";
  if (startsWith("GIF87a"sv) || startsWith("GIF89a"sv)) return "GIF";
  if (startsWith("II*\0"sv) || startsWith("MM\0*"sv)) return "TIFF";
  if (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8)) return "WebP";
  if (startsWith("%PDF-"sv)) return "PDF";
  return nullptr;
}

// The file header: only the signature is used; the file size and the pixel
// offset are not.
void readFileHeader(HeaderCursor& in) {
  std::uint8_t fileHeader[kFileHeaderSize];
  in.read(fileHeader, sizeof fileHeader, "file header");
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    if (const char* format = otherFormat(fileHeader)) {
      throw EInvalidGraphic(std::string("this is a ") + format + " file, not a bitmap");
    }
    throw EInvalidGraphic("the file starts with bytes " + hexByte(fileHeader[0]) + " " + hexByte(fileHeader[1]) +
                          ", not \"BM\"");
  }
}

// The info header: a core header (12 bytes, 16-bit fields) or one of 40
// bytes and more (32-bit fields), read whole.
InfoHeader readInfoHeader(HeaderCursor& in) {
  InfoHeader info;
  BitmapInfoHeader& header = info.fields;
  header.size = in.u32("info header");
  info.core = header.size == kCoreHeaderSize;
  if (info.core) {
    std::uint8_t b[8];
    in.read(b, sizeof b, "info header");
    header.width = le16(b);
    header.height = le16(b + 2);
    header.planes = le16(b + 4);
    header.bitCount = le16(b + 6);
    return info;
  }
  if (header.size < kInfoHeaderSize) {
    throw EInvalidGraphic("info header size " + std::to_string(header.size) + " is neither 12 nor 40 or more");
  }
  std::uint8_t b[kInfoHeaderSize - 4];
  in.read(b, sizeof b, "info header");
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
    in.require(extra, "info header");
    info.maskBytes = std::min<std::size_t>(extra, kMaskBytes);
    in.read(info.masks, info.maskBytes, "info header");
    in.skip(extra - info.maskBytes, "info header");
  }
  return info;
}

void checkPlanes(const BitmapInfoHeader& header) {
  if (header.planes != 1) throw EInvalidGraphic("planes is " + std::to_string(header.planes) + ", must be 1");
}

// The three masks of a 16- or 32-bit bit-fields picture, else none. They
// follow a 40-byte header; otherwise they are the file's bytes 54 to 65
// whatever the header size: a header of 41 to 51 bytes holds their first
// part, the rest follows it.
ColorMasks readMasks(HeaderCursor& in, const InfoHeader& info) {
  const BitmapInfoHeader& header = info.fields;
  if (header.compression != kCompressionBitFields || (header.bitCount != 16 && header.bitCount != 32)) return {};
  std::uint8_t b[kMaskBytes];
  std::size_t held = 0;
  if (header.size != kInfoHeaderSize) {
    held = info.maskBytes;
    std::memcpy(b, info.masks, held);
  }
  in.read(b + held, sizeof b - held, "bit-field masks");
  return ColorMasks{le32(b), le32(b + 4), le32(b + 8)};
}

// The colour table: colours-used entries, or when that is 0 a full table
// for 1, 4 and 8 bits and none otherwise; 3 bytes an entry after a core
// header, else 4. Its size is checked before any of it is read.
std::vector<RgbQuad> readColorTable(HeaderCursor& in, const InfoHeader& info) {
  const BitmapInfoHeader& header = info.fields;
  std::uint32_t count = header.clrUsed;
  if (count == 0 && (header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8)) {
    count = 1u << header.bitCount;
  }
  if (count > kMaxColorTable) {
    throw EInvalidGraphic("colour table of " + std::to_string(count) + " entries exceeds " +
                          std::to_string(kMaxColorTable));
  }
  const std::size_t entrySize = info.core ? 3 : 4;
  std::array<std::uint8_t, kMaxColorTable * 4> raw;
  in.read(raw.data(), count * entrySize, "colour table");
  std::vector<RgbQuad> table(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = raw.data() + i * entrySize;
    table[i] = RgbQuad{e[0], e[1], e[2], info.core ? std::uint8_t{0} : e[3]};
  }
  return table;
}

// Sizes this program refuses whatever the format.
void checkSize(const BitmapInfoHeader& header, PixelStorage storage) {
  const std::string height = std::to_string(header.height);
  if (header.width < 0) throw EInvalidGraphic("width " + std::to_string(header.width) + " is negative");
  if (header.width == 0 && header.height != 0) throw EInvalidGraphic("width is 0 but height is " + height);
  // The row count is the height's absolute value, which INT32_MIN does not have.
  if (header.height == INT32_MIN) throw EInvalidGraphic("height " + height + " is out of range");
  if (storage != PixelStorage::Rows && header.height < 0) {
    throw EInvalidGraphic("run-length data need a positive height, not " + height);
  }
}

// The pixels' format from the header and masks, checked with the size.
StoredFormat checkedFormat(const BitmapInfoHeader& header, const ColorMasks& masks) {
  const std::optional<StoredFormat> format = pixelFormatFor(header.bitCount, header.compression, masks);
  if (!format) throw EInvalidGraphic(pixelFormatRefusal(header.bitCount, header.compression));
  checkSize(header, format->storage);
  return *format;
}

// Where the rows lie: from right after the colour table, the image size
// field's bytes (or when it is 0 the padded rows), never more than the file
// has left.
BitmapLayout placeRows(const BitmapInfoHeader& header, StoredFormat format, const ColorMasks& masks,
                       std::vector<RgbQuad> table, const HeaderCursor& in) {
  const std::uint64_t rows =
      static_cast<std::uint64_t>(header.height < 0 ? -static_cast<std::int64_t>(header.height) : header.height);
  const std::uint64_t stride = rowBytes(static_cast<std::uint64_t>(header.width), header.bitCount);
  const std::uint64_t uncompressedSize = saturatingProduct(stride, rows);
  const std::uint64_t imageSize = header.sizeImage != 0 ? header.sizeImage : uncompressedSize;
  std::uint64_t pixelBytes = std::min(imageSize, in.remaining());
  // Uncompressed rows take no more than the picture holds, whatever the
  // image size field says.
  if (format.storage == PixelStorage::Rows) pixelBytes = std::min(pixelBytes, uncompressedSize);

  BitmapLayout layout;
  layout.header = header;
  layout.rows.pixels = format.rows;
  layout.rows.width = header.width;
  layout.rows.height = static_cast<std::int32_t>(rows);
  layout.rows.colorTable = std::move(table);
  layout.rows.masks = masks;
  layout.storage = format.storage;
  layout.bottomUp = header.height > 0;
  layout.pixelOffset = in.position();
  layout.pixelBytes = pixelBytes;
  layout.stride = stride;
  return layout;
}

// The parts in the order the file holds them, each checked as it is read:
// a refusal names the first part at fault.
BitmapLayout parseLayout(const BitmapBytes& bytes) {
  if (bytes.size() == 0) return {};  // the empty picture
  HeaderCursor in(bytes);
  readFileHeader(in);
  const InfoHeader info = readInfoHeader(in);
  checkPlanes(info.fields);
  const ColorMasks masks = readMasks(in, info);
  std::vector<RgbQuad> table = readColorTable(in, info);
  if (info.fields.width == 0 && info.fields.height == 0) return {};  // the empty picture
  const StoredFormat format = checkedFormat(info.fields, masks);
  return placeRows(info.fields, format, masks, std::move(table), in);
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
