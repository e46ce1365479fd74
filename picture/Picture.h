#pragma once

// The in-memory picture: either device-independent, kept exactly as a bitmap
// file describes it (header, masks, colour table, padded rows in the file's
// row order), or device-dependent, kept as 32-bit blue, green, red, pad rows,
// top row first. The empty picture (0 by 0) counts as device-dependent.
//
// Copies share their pixel memory; the first write through a copy gives it
// its own (copy-on-write), so handing a picture to another owner is cheap and
// later changes on either side do not reach the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kastelmo {

// Compression values of the bitmap info header.
enum : std::uint32_t {
  kCompressionNone = 0,
  kCompressionRle8 = 1,
  kCompressionRle4 = 2,
  kCompressionBitFields = 3,
};

// The 40-byte bitmap info header, as numbers (not as the bytes of a file).
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // positive: bottom row first; negative: top row first
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

// One colour-table entry, in the file's byte order.
struct RgbQuad {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// Red, green and blue masks of a bit-fields picture (zero when there are none).
struct ColorMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  friend bool operator==(const ColorMasks&, const ColorMasks&) = default;
};

// Zero-filled pixel memory. Allocation failure raises EOutOfResources.
class PixelMemory {
 public:
  explicit PixelMemory(std::size_t bytes);
  ~PixelMemory();
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

class Picture {
 public:
  // The empty picture: device-dependent, 0 by 0.
  Picture() = default;

  // A device-independent picture with zeroed pixels. The header's width,
  // height and bit count fix the row layout; |extraHeader| holds the bytes of
  // a header longer than 40 bytes beyond its first 40 (kept as read).
  static Picture deviceIndependent(const BitmapInfoHeader& header, const ColorMasks& masks,
                                   std::vector<RgbQuad> colorTable,
                                   std::vector<std::uint8_t> extraHeader = {});

  // A device-dependent picture with zeroed (black) 32-bit pixels, top row first.
  static Picture deviceDependent(std::int32_t width, std::int32_t height);

  // Padded size in bytes of one row of |width| pixels at |bitCount| bits.
  // Returns 0 on overflow of 64 bits (which no real width reaches).
  static std::uint64_t rowBytes(std::uint64_t width, std::uint32_t bitCount);

  bool isDeviceDependent() const noexcept { return deviceDependent_; }
  bool isEmpty() const noexcept { return width_ == 0 || height_ == 0; }
  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }  // always >= 0
  // True when the rows are stored bottom row first (a positive header height).
  bool bottomUp() const noexcept { return bottomUp_; }

  // Device-independent pictures: the header as read (device-dependent ones
  // report a 32-bit, uncompressed header of their size).
  const BitmapInfoHeader& header() const noexcept { return header_; }
  std::uint16_t bitCount() const noexcept { return header_.bitCount; }
  std::uint32_t compression() const noexcept { return header_.compression; }
  const ColorMasks& masks() const noexcept { return masks_; }
  const std::vector<RgbQuad>& colorTable() const noexcept { return colorTable_; }
  const std::vector<std::uint8_t>& extraHeader() const noexcept { return extraHeader_; }

  // Bytes per stored row, padded to a multiple of 4.
  std::size_t stride() const noexcept { return stride_; }
  // All pixel bytes, rows in storage order.
  std::size_t pixelBytes() const noexcept { return pixels_ ? pixels_->size() : 0; }
  const std::uint8_t* bits() const noexcept { return pixels_ ? pixels_->data() : nullptr; }
  std::uint8_t* mutableBits();

  // Row |y| of the image counted from its top, whatever the storage order.
  const std::uint8_t* scanLine(std::int32_t y) const noexcept {
    return bits() + static_cast<std::size_t>(storageRow(y)) * stride_;
  }
  std::uint8_t* mutableScanLine(std::int32_t y) {
    return mutableBits() + static_cast<std::size_t>(storageRow(y)) * stride_;
  }

  // True when this picture and |other| share their pixel memory.
  bool sharesPixelsWith(const Picture& other) const noexcept {
    return pixels_ != nullptr && pixels_ == other.pixels_;
  }

 private:
  std::int32_t storageRow(std::int32_t y) const noexcept { return bottomUp_ ? height_ - 1 - y : y; }

  bool deviceDependent_ = true;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool bottomUp_ = false;
  BitmapInfoHeader header_{40, 0, 0, 1, 32, kCompressionNone, 0, 0, 0, 0, 0};
  ColorMasks masks_;
  std::vector<RgbQuad> colorTable_;
  std::vector<std::uint8_t> extraHeader_;
  std::size_t stride_ = 0;
  std::shared_ptr<PixelMemory> pixels_;
};

}  // namespace kastelmo
