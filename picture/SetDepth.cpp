#include "picture/SetDepth.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/Errors.h"

namespace kastelmo {

namespace {

// The two colours of a 1-bit picture made from rows of |source|: the first
// two entries of its colour table when it has one (a table of a single entry
// is completed with black, the colour its other indices show), else black
// and white.
std::vector<RgbQuad> twoColours(const RowFormat& source) {
  const auto& table = source.colorTable;
  if (source.pixels == PixelFormat::Decoded32 || table.empty()) {
    return {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  }
  std::vector<RgbQuad> colours(2, RgbQuad{0, 0, 0, 0});
  for (std::size_t i = 0; i < std::min<std::size_t>(2, table.size()); ++i) {
    colours[i] = table[i];
    colours[i].reserved = 0;
  }
  return colours;
}

// The rows' format setDepth makes for |target| from rows of |source|.
RowFormat targetFormat(const RowFormat& source, DepthCategory target) {
  RowFormat format;
  format.width = source.width;
  format.height = source.height;
  switch (target) {
    case DepthCategory::Bit1:
      format.pixels = PixelFormat::Indexed1;
      format.colorTable = twoColours(source);
      break;
    case DepthCategory::Bit4:
      format.pixels = PixelFormat::Indexed4;
      format.colorTable = ColorMatcher::standard16().table();
      break;
    case DepthCategory::Bit8:
      format.pixels = PixelFormat::Indexed8;
      format.colorTable = ColorMatcher::halftone().table();
      break;
    case DepthCategory::Bit15:
      format.pixels = PixelFormat::Rgb555;
      break;
    case DepthCategory::Bit16:
      format.pixels = PixelFormat::BitFields565;
      format.masks = {0xF800, 0x07E0, 0x001F};
      break;
    case DepthCategory::Bit24:
      format.pixels = PixelFormat::Bgr24;
      break;
    case DepthCategory::Bit32:
      format.pixels = PixelFormat::Bgrx32;
      break;
    default:
      throw std::invalid_argument("setDepth: the target must be 1- to 32-bit");
  }
  return format;
}

// Leftmost pixel in the high bits; the unused low bits of a last byte stay 0.
void packIndices(const std::uint8_t* in, std::int32_t width, int bits, std::uint8_t* out) {
  std::int32_t x = 0;
  if (bits == 4) {
    for (; x + 2 <= width; x += 2) *out++ = static_cast<std::uint8_t>(in[x] << 4 | in[x + 1]);
    if (x < width) *out = static_cast<std::uint8_t>(in[x] << 4);
    return;
  }
  for (; x + 8 <= width; x += 8) {
    const std::uint8_t* i = in + x;
    *out++ = static_cast<std::uint8_t>(i[0] << 7 | i[1] << 6 | i[2] << 5 | i[3] << 4 | i[4] << 3 | i[5] << 2 |
                                       i[6] << 1 | i[7]);
  }
  if (x < width) {
    std::uint32_t byte = 0;
    for (int shift = 7; x < width; ++x, --shift) byte |= static_cast<std::uint32_t>(in[x]) << shift;
    *out = static_cast<std::uint8_t>(byte);
  }
}

// 15-bit: 0RRRRRGG GGGBBBBB; 16-bit: RRRRRGGG GGGBBBBB; both little-endian.
void packRow16(const std::uint8_t* bgr, std::int32_t width, bool sixBitGreen, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
    const std::uint32_t v = sixBitGreen ? ((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3)
                                        : ((bgr[2] >> 3) << 10) | ((bgr[1] >> 3) << 5) | (bgr[0] >> 3);
    out[2 * x] = static_cast<std::uint8_t>(v);
    out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

void packRow32(const std::uint8_t* bgr, std::int32_t width, std::uint8_t* out) {
  for (std::int32_t x = 0; x < width; ++x, bgr += 3, out += 4) {
    out[0] = bgr[0];
    out[1] = bgr[1];
    out[2] = bgr[2];
    out[3] = 0;
  }
}

}  // namespace

void setDepth(Picture& picture, DepthCategory target) {
  RowFormat format = targetFormat(picture.format(), target);  // refuses targets other than 1- to 32-bit
  if (depthCategory(picture) == target) return;
  // The empty picture has nothing to convert, and an empty picture is
  // device-dependent by definition: it stays as it is.
  if (picture.isDeviceDependent() && picture.isEmpty()) return;
  if (picture.isConverted()) throw std::logic_error("setDepth: the depth was set already");
  picture.setConversion(std::move(format));
}

DepthConverter::DepthConverter(std::unique_ptr<RowSource> input, RowFormat target)
    : input_(std::move(input)), target_(std::move(target)), expander_(input_->format()) {
  const auto width = static_cast<std::size_t>(target_.width);
  switch (target_.pixels) {
    case PixelFormat::Indexed1:
      matcher_ = ColorMatcher::twoColours(target_.colorTable.at(0), target_.colorTable.at(1));
      indices_.resize(width);
      break;
    case PixelFormat::Indexed4:
      matcher_ = ColorMatcher::standard16();
      indices_.resize(width);
      break;
    case PixelFormat::Indexed8:
      matcher_ = ColorMatcher::halftone();
      break;
    default:
      break;
  }
  // 24-bit rows already are blue, green, red: they are read where they are.
  if (input_->format().pixels != PixelFormat::Bgr24 && target_.pixels != PixelFormat::Bgr24) bgr_.resize(width * 3);
  out_.resize(static_cast<std::size_t>(target_.rowBytes()));
}

const std::uint8_t* DepthConverter::row(std::int32_t y) {
  const std::uint8_t* in = input_->row(y);
  const std::int32_t width = target_.width;
  std::uint8_t* out = out_.data();
  if (target_.pixels == PixelFormat::Bgr24) {
    expander_.toBgr(in, width, out);
    return out;
  }
  const std::uint8_t* bgr = in;
  if (input_->format().pixels != PixelFormat::Bgr24) {
    expander_.toBgr(in, width, bgr_.data());
    bgr = bgr_.data();
  }
  switch (target_.pixels) {
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
      matcher_->matchRow(bgr, static_cast<std::size_t>(width), indices_.data());
      packIndices(indices_.data(), width, target_.pixels == PixelFormat::Indexed1 ? 1 : 4, out);
      break;
    case PixelFormat::Indexed8:
      matcher_->matchRow(bgr, static_cast<std::size_t>(width), out);
      break;
    case PixelFormat::Rgb555:
    case PixelFormat::BitFields565:
      packRow16(bgr, width, target_.pixels == PixelFormat::BitFields565, out);
      break;
    case PixelFormat::Bgrx32:
      packRow32(bgr, width, out);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace kastelmo
