/*
 * Each stored row goes through toBgr, which picks a loop by pixel format and writes three bytes a
 * pixel, without row padding. The constructor does the work shared by the rows: it fills a
 * 256-entry colour table and turns each mask into a Channel. Nothing in the expander changes after
 * that, so rows can be expanded in any order.
 */
#include "picture/PixelRows.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kastelmo {

namespace {

// Bit replication of a |width|-bit value up to 8 bits (width 1 to 8).
std::uint8_t replicate(std::uint32_t v, int width) {
  // Copies of the value are appended until at least 8 bits are filled, then the surplus low bits
  // go. For width 3 and v = 101 binary, out becomes 101101101 (9 bits) and is shifted by 1 to
  // 10110110, or 182. A width of 0 would never end the loop.
  std::uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << width) | v;
    filled += width;
  }
  return static_cast<std::uint8_t>(out >> (filled - 8));
}

void putColour(const RgbQuad& c, std::uint8_t*& out) {
  out[0] = c.blue;
  out[1] = c.green;
  out[2] = c.red;
  out += 3;
}

// 1- or 4-bit indices, leftmost pixel in a byte's high bits: whole bytes with
// a fixed count of pixels each, then the pixels of a last part byte.
template <int kBits>
void expandPacked(const std::array<RgbQuad, 256>& table, const std::uint8_t* src, std::int32_t width,
                  std::uint8_t* out) {
  constexpr int kPerByte = 8 / kBits;
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  std::int32_t x = 0;
  for (; x + kPerByte <= width; x += kPerByte, ++src) {
    const std::uint32_t v = *src;
    for (int shift = 8 - kBits; shift >= 0; shift -= kBits) putColour(table[(v >> shift) & kMask], out);
  }
  // The byte is read only if pixels remain, so a width that fills its bytes exactly reads nothing
  // past them. Ten 1-bit pixels leave two here, at shifts 7 and 6.
  for (int shift = 8 - kBits; x < width; ++x, shift -= kBits) putColour(table[(*src >> shift) & kMask], out);
}

void dropFourthByte(const std::uint8_t* src, std::int32_t width, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x) {
    out[0] = src[0];
    out[1] = src[1];
    out[2] = src[2];
    src += 4;
    out += 3;
  }
}

}  // namespace

RowExpander::Channel::Channel(std::uint32_t m, bool replicateContiguous) : mask(m) {
  // An empty mask keeps max at 0, which the call operator must catch before it divides.
  if (mask == 0) return;
  // Mask 0x07E0 gives shift 5, max 63 and width 6. A mask with gaps, such as 0x05, has max + 1 =
  // 6, no power of two, so it is scaled instead.
  shift = std::countr_zero(mask);
  max = mask >> shift;
  width = std::bit_width(static_cast<std::uint32_t>(max));
  // Contiguous masks of 1 to 8 bits in a 5-6-5 picture widen by replication.
  replicateBits = replicateContiguous && std::has_single_bit(static_cast<std::uint32_t>(max + 1)) && width <= 8;
}

std::uint8_t RowExpander::Channel::operator()(std::uint32_t pixel) const {
  if (mask == 0) return 0;
  const std::uint64_t v = (pixel & mask) >> shift;
  if (replicateBits) return replicate(static_cast<std::uint32_t>(v), width);
  // Adding max / 2 rounds to nearest: 16 of 31 gives 4095 / 31 = 132, where plain division gives
  // 131. The 64-bit product leaves room for masks of up to 32 bits.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

RowExpander::RowExpander(const RowFormat& format) : format_(format.pixels) {
  std::copy_n(format.colorTable.begin(), std::min<std::size_t>(format.colorTable.size(), table_.size()),
              table_.begin());
  // The two ways of widening differ: a 5-bit 3 becomes 24 by replication but 25 by scaling.
  const bool replicate = format_ == PixelFormat::BitFields565;
  red_ = Channel(format.masks.red, replicate);
  green_ = Channel(format.masks.green, replicate);
  blue_ = Channel(format.masks.blue, replicate);
}

void RowExpander::expandBitFields(const std::uint8_t* src, std::int32_t width, std::uint8_t* out) const {
  const bool wide = format_ == PixelFormat::BitFields32;
  for (std::int32_t x = 0; x < width; ++x) {
    std::uint32_t v;
    if (wide) {
      // The top byte is cast first because it would otherwise be shifted as a signed int, into the
      // sign bit.
      v = src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) | (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
    } else {
      v = src[2 * x] | (src[2 * x + 1] << 8);
    }
    out[0] = blue_(v);
    out[1] = green_(v);
    out[2] = red_(v);
    out += 3;
  }
}

void RowExpander::toBgr(const std::uint8_t* src, std::int32_t width, std::uint8_t* out) const {
  switch (format_) {
    case PixelFormat::Indexed1:
      expandPacked<1>(table_, src, width, out);
      return;
    case PixelFormat::Indexed4:
      expandPacked<4>(table_, src, width, out);
      return;
    case PixelFormat::Indexed8:
      // No range check is needed, as a byte can't exceed the table's 256 entries.
      for (std::int32_t x = 0; x < width; ++x) putColour(table_[src[x]], out);
      return;
    case PixelFormat::Rgb555:
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t v = src[2 * x] | (src[2 * x + 1] << 8);
        out[0] = widen5(v & 0x1F);
        out[1] = widen5((v >> 5) & 0x1F);
        out[2] = widen5((v >> 10) & 0x1F);
        out += 3;
      }
      return;
    case PixelFormat::BitFields565:
    case PixelFormat::BitFields16:
    case PixelFormat::BitFields32:
      expandBitFields(src, width, out);
      return;
    case PixelFormat::Bgr24:
      std::memcpy(out, src, static_cast<std::size_t>(width) * 3);
      return;
    case PixelFormat::Bgrx32:
    case PixelFormat::BitFields32Bgrx:
    case PixelFormat::Decoded32:
      dropFourthByte(src, width, out);
      return;
  }
}

}  // namespace kastelmo
