#include "picture/Picture.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/Errors.h"
#include "base/LargeMemory.h"

namespace kastelmo {

PixelMemory::PixelMemory(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  // Zero pages come lazily: rows that are never written cost nothing, and a
  // short file leaves the rest of the picture black.
  data_ = static_cast<std::uint8_t*>(allocateZeroed(bytes));
  if (data_ == nullptr) throw EOutOfResources();
}

PixelMemory::~PixelMemory() { freeZeroed(data_, size_); }

std::uint64_t Picture::rowBytes(std::uint64_t width, std::uint32_t bitCount) {
  if (bitCount != 0 && width > (std::numeric_limits<std::uint64_t>::max() - 31) / bitCount) return 0;
  return ((width * bitCount + 31) & ~std::uint64_t{31}) / 8;
}

namespace {
std::size_t checkedImageBytes(std::uint64_t stride, std::uint64_t rows) {
  if (rows != 0 && stride > std::numeric_limits<std::size_t>::max() / rows) throw EOutOfResources();
  return static_cast<std::size_t>(stride * rows);
}
}  // namespace

Picture Picture::deviceIndependent(const BitmapInfoHeader& header, const ColorMasks& masks,
                                   std::vector<RgbQuad> colorTable, std::vector<std::uint8_t> extraHeader) {
  Picture p;
  p.deviceDependent_ = false;
  p.header_ = header;
  p.masks_ = masks;
  p.colorTable_ = std::move(colorTable);
  p.extraHeader_ = std::move(extraHeader);
  p.width_ = header.width < 0 ? 0 : header.width;
  const std::int64_t h = header.height;
  if (h == std::numeric_limits<std::int32_t>::min()) throw EInvalidGraphic();
  p.height_ = static_cast<std::int32_t>(h < 0 ? -h : h);
  p.bottomUp_ = header.height > 0;
  const std::uint64_t stride = rowBytes(static_cast<std::uint64_t>(p.width_), header.bitCount);
  if (stride == 0 && p.width_ != 0) throw EOutOfResources();
  p.stride_ = static_cast<std::size_t>(stride);
  p.pixels_ = std::make_shared<PixelMemory>(checkedImageBytes(stride, static_cast<std::uint64_t>(p.height_)));
  return p;
}

Picture Picture::deviceDependent(std::int32_t width, std::int32_t height) {
  Picture p;
  if (width < 0 || height < 0) throw EInvalidGraphic();
  p.width_ = width;
  p.height_ = height;
  p.header_.width = width;
  p.header_.height = -height;
  p.stride_ = static_cast<std::size_t>(width) * 4;
  p.pixels_ = std::make_shared<PixelMemory>(checkedImageBytes(p.stride_, static_cast<std::uint64_t>(height)));
  return p;
}

std::uint8_t* Picture::mutableBits() {
  if (!pixels_) return nullptr;
  if (pixels_.use_count() > 1) {
    auto own = std::make_shared<PixelMemory>(pixels_->size());
    if (own->size() != 0) std::memcpy(own->data(), pixels_->data(), own->size());
    pixels_ = std::move(own);
  }
  return pixels_->data();
}

}  // namespace kastelmo
