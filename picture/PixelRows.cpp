#include "picture/PixelRows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "picture/DepthCategory.h"

namespace kastelmo {

namespace {

// Bit replication of a |width|-bit value up to 8 bits (width 1 to 8).
std::uint8_t replicate(std::uint32_t v, int width) {
  std::uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << width) | v;
    filled += width;
  }
  return static_cast<std::uint8_t>(out >> (filled - 8));
}

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // the mask's value range once shifted down
  bool replicateBits = false;
  int width = 0;

  Channel(std::uint32_t m, bool replicateContiguous) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
    width = std::bit_width(static_cast<std::uint32_t>(max));
    // Contiguous masks of 1 to 8 bits in a 5-6-5 picture widen by replication.
    replicateBits = replicateContiguous && std::has_single_bit(static_cast<std::uint32_t>(max + 1)) && width <= 8;
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    if (replicateBits) return replicate(static_cast<std::uint32_t>(v), width);
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// 1- or 4-bit indices, leftmost pixel in a byte's high bits: whole bytes with
// a fixed count of pixels each, then the pixels of a last part byte.
template <int kBits>
void expandPacked(const std::array<RgbQuad, 16>& full, const std::uint8_t* src, std::int32_t width,
                  std::uint8_t* out) {
  constexpr int kPerByte = 8 / kBits;
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  const auto put = [&out, &full](std::uint32_t index) {
    const RgbQuad& c = full[index];
    out[0] = c.blue;
    out[1] = c.green;
    out[2] = c.red;
    out += 3;
  };
  std::int32_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte, ++src) {
    const std::uint32_t v = *src;
    for (int shift = 8 - kBits; shift >= 0; shift -= kBits) put((v >> shift) & kMask);
  }
  for (int shift = 8 - kBits; x < width; ++x, shift -= kBits) put((*src >> shift) & kMask);
}

void expandIndexed(const Picture& p, const std::uint8_t* src, std::uint8_t* out) {
  const auto& table = p.colorTable();
  const int bits = p.bitCount();
  if (bits == 8) {
    // One index per byte: no shifting, and a full table spares the bounds check.
    std::array<RgbQuad, 256> full{};
    std::copy_n(table.begin(), std::min<std::size_t>(table.size(), 256), full.begin());
    for (std::int32_t x = 0; x < p.width(); ++x) {
      const RgbQuad& c = full[src[x]];
      out[0] = c.blue;
      out[1] = c.green;
      out[2] = c.red;
      out += 3;
    }
    return;
  }
  // 1 and 4 bits: the table padded with black spares the bounds check here too.
  std::array<RgbQuad, 16> full{};
  std::copy_n(table.begin(), std::min<std::size_t>(table.size(), 16), full.begin());
  if (bits == 1) {
    expandPacked<1>(full, src, p.width(), out);
  } else {
    expandPacked<4>(full, src, p.width(), out);
  }
}

void expand555(const Picture& p, const std::uint8_t* src, std::uint8_t* out) {
  for (std::int32_t x = 0; x < p.width(); ++x) {
    const std::uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
    out[0] = widen5(v & 0x1F);
    out[1] = widen5((v >> 5) & 0x1F);
    out[2] = widen5((v >> 10) & 0x1F);
    out += 3;
  }
}

void expandBitFields(const Picture& p, const std::uint8_t* src, std::uint8_t* out, bool replicateBits) {
  const Channel red(p.masks().red, replicateBits);
  const Channel green(p.masks().green, replicateBits);
  const Channel blue(p.masks().blue, replicateBits);
  const bool wide = p.bitCount() == 32;
  for (std::int32_t x = 0; x < p.width(); ++x) {
    std::uint32_t v;
    if (wide) {
      v = src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) | (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
    } else {
      v = src[2 * x] | (src[2 * x + 1] << 8);
    }
    out[0] = blue(v);
    out[1] = green(v);
    out[2] = red(v);
    out += 3;
  }
}

void dropFourthByte(const std::uint8_t* src, std::uint8_t* out, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    out[0] = src[0];
    out[1] = src[1];
    out[2] = src[2];
    src += 4;
    out += 3;
  }
}

}  // namespace

void expandRowBgr(const Picture& picture, std::int32_t y, std::uint8_t* out) {
  if (picture.isEmpty()) return;
  const std::uint8_t* src = picture.scanLine(y);
  if (picture.isDeviceDependent()) {
    dropFourthByte(src, out, picture.width());
    return;
  }
  switch (depthCategory(picture)) {
    case DepthCategory::Bit1:
    case DepthCategory::Bit4:
    case DepthCategory::Bit8:
      expandIndexed(picture, src, out);
      return;
    case DepthCategory::Bit15:
      expand555(picture, src, out);
      return;
    case DepthCategory::Bit16:
      expandBitFields(picture, src, out, true);
      return;
    case DepthCategory::Bit24:
      std::memcpy(out, src, static_cast<std::size_t>(picture.width()) * 3);
      return;
    case DepthCategory::Bit32:
      dropFourthByte(src, out, picture.width());
      return;
    case DepthCategory::Custom:
      if (picture.bitCount() == 16 || picture.bitCount() == 32) {
        expandBitFields(picture, src, out, false);
      } else {
        std::memset(out, 0, static_cast<std::size_t>(picture.width()) * 3);
      }
      return;
    case DepthCategory::DeviceDependent:
      return;
  }
}

}  // namespace kastelmo
