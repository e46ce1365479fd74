#include "picture/SetDepth.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/Errors.h"
#include "picture/ColorMatch.h"
#include "picture/PixelRows.h"

namespace kastelmo {

namespace {

// True when expandRowBgr can read the picture's pixels: device-dependent
// pictures, 1-, 4-, 8- and 24-bit ones, and 16- and 32-bit ones stored plain
// or as bit fields.
bool readable(const Picture& picture) {
  if (picture.isDeviceDependent()) return true;
  switch (picture.bitCount()) {
    case 1:
    case 4:
    case 8:
    case 24:
      return true;
    case 16:
    case 32:
      return picture.compression() == kCompressionNone || picture.compression() == kCompressionBitFields;
    default:
      return false;
  }
}

// The two colours of a 1-bit picture made from |source|: the first two
// entries of its colour table when it has one (a table of a single entry is
// completed with black, the colour its other indices show), else black and
// white.
std::vector<RgbQuad> twoColours(const Picture& source) {
  const auto& table = source.colorTable();
  if (source.isDeviceDependent() || table.empty()) return {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
  std::vector<RgbQuad> colours(2, RgbQuad{0, 0, 0, 0});
  for (std::size_t i = 0; i < std::min<std::size_t>(2, table.size()); ++i) {
    colours[i] = table[i];
    colours[i].reserved = 0;
  }
  return colours;
}

struct TargetFormat {
  std::uint16_t bitCount;
  std::uint32_t compression;
  ColorMasks masks;
};

TargetFormat formatOf(DepthCategory target) {
  switch (target) {
    case DepthCategory::Bit1:
      return {1, kCompressionNone, {}};
    case DepthCategory::Bit4:
      return {4, kCompressionNone, {}};
    case DepthCategory::Bit8:
      return {8, kCompressionNone, {}};
    case DepthCategory::Bit15:
      return {16, kCompressionNone, {}};
    case DepthCategory::Bit16:
      return {16, kCompressionBitFields, {0xF800, 0x07E0, 0x001F}};
    case DepthCategory::Bit24:
      return {24, kCompressionNone, {}};
    case DepthCategory::Bit32:
      return {32, kCompressionNone, {}};
    default:
      throw std::invalid_argument("setDepth: the target must be 1- to 32-bit");
  }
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

Picture converted(const Picture& source, DepthCategory target) {
  const TargetFormat format = formatOf(target);
  std::optional<ColorMatcher> matcher;
  if (target == DepthCategory::Bit1) {
    const std::vector<RgbQuad> colours = twoColours(source);
    matcher = ColorMatcher::twoColours(colours[0], colours[1]);
  } else if (target == DepthCategory::Bit4) {
    matcher = ColorMatcher::standard16();
  } else if (target == DepthCategory::Bit8) {
    matcher = ColorMatcher::halftone();
  }

  const std::int32_t width = source.width();
  const std::int32_t height = source.height();
  BitmapInfoHeader header;
  header.size = 40;
  header.width = width;
  header.height = height;  // positive: bottom row first
  header.planes = 1;
  header.bitCount = format.bitCount;
  header.compression = format.compression;
  // The real size of the pixel data, or 0 ("work it out") when it does not fit
  // the field.
  const std::uint64_t imageBytes = Picture::rowBytes(static_cast<std::uint64_t>(width), format.bitCount) *
                                   static_cast<std::uint64_t>(height);
  header.sizeImage =
      imageBytes <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(imageBytes) : 0;

  Picture result =
      Picture::deviceIndependent(header, format.masks, matcher ? matcher->table() : std::vector<RgbQuad>{});
  if (result.isEmpty()) return result;

  const bool sourceIs24 = depthCategory(source) == DepthCategory::Bit24;
  std::vector<std::uint8_t> row(sourceIs24 ? 0 : static_cast<std::size_t>(width) * 3);
  std::vector<std::uint8_t> indices(matcher ? static_cast<std::size_t>(width) : 0);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* out = result.mutableScanLine(y);
    if (target == DepthCategory::Bit24) {
      expandRowBgr(source, y, out);
      continue;
    }
    // 24-bit rows already are blue, green, red: read them where they are.
    const std::uint8_t* bgr = row.data();
    if (sourceIs24) {
      bgr = source.scanLine(y);
    } else {
      expandRowBgr(source, y, row.data());
    }
    switch (target) {
      case DepthCategory::Bit1:
      case DepthCategory::Bit4:
      case DepthCategory::Bit8:
        if (format.bitCount == 8) {
          matcher->matchRow(bgr, static_cast<std::size_t>(width), out);
        } else {
          matcher->matchRow(bgr, static_cast<std::size_t>(width), indices.data());
          packIndices(indices.data(), width, format.bitCount, out);
        }
        break;
      case DepthCategory::Bit15:
      case DepthCategory::Bit16:
        packRow16(bgr, width, target == DepthCategory::Bit16, out);
        break;
      case DepthCategory::Bit32:
        packRow32(bgr, width, out);
        break;
      default:
        break;
    }
  }
  return result;
}

}  // namespace

void setDepth(Picture& picture, DepthCategory target) {
  formatOf(target);  // refuses targets other than 1- to 32-bit
  if (depthCategory(picture) == target) return;
  // The empty picture has nothing to convert, and an empty picture is
  // device-dependent by definition: it stays as it is.
  if (picture.isDeviceDependent() && picture.isEmpty()) return;
  if (!readable(picture)) throw EInvalidGraphic();
  try {
    picture = converted(picture, target);
  } catch (const std::bad_alloc&) {
    // The row buffers, like the new picture itself.
    throw EOutOfResources();
  }
}

}  // namespace kastelmo
