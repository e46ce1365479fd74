#pragma once

// Setting a picture's depth: the colour reduction of a conversion run, made
// row by row as the rows are read; the reduced picture is never held whole.

#include <memory>
#include <optional>
#include <vector>

#include "picture/ColorMatch.h"
#include "picture/DepthCategory.h"
#include "picture/Picture.h"
#include "picture/PixelRows.h"
#include "picture/RowSource.h"

namespace kastelmo {

// Sets |picture| to the |target| category (Bit1 … Bit32). When the picture
// already is in that category nothing changes, its pixels and colour table
// included; the empty picture (device-dependent, 0 by 0) stays as it is too.
// Otherwise every row, as it is read, becomes a row of the target's format:
//  - 1-bit: two colours, the first two entries of the picture's colour table
//    (reserved bytes 0; a table of one entry is completed with black), or
//    black and white for a device-dependent picture or one without a table;
//  - 4-bit: the standard 16 colours; 8-bit: the halftone palette;
//    each pixel the nearest entry (see ColorMatcher), no dithering;
//  - 15-bit: 16 bits, no compression, 5-5-5, top bit 0; 16-bit: bit fields
//    0xF800, 0x07E0, 0x001F; channels cut by dropping their low bits;
//  - 24-bit; 32-bit with a fourth byte of 0.
// Nothing is read here; reading the rows later raises the errors of reading
// (EReadError, EOutOfResources when a row's memory cannot be had).
// A target outside Bit1 … Bit32 is a programming error: std::invalid_argument;
// so is another target for a picture whose depth was set already (a
// conversion reduces once): std::logic_error.
void setDepth(Picture& picture, DepthCategory target);

// The rows of |input| converted into |target|, a format setDepth makes of
// the input's size, one row at a time. Memory: a few rows.
class DepthConverter final : public RowSource {
 public:
  DepthConverter(std::unique_ptr<RowSource> input, RowFormat target);

  const RowFormat& format() const override { return target_; }
  const std::uint8_t* row(std::int32_t y) override;
  void rowsAhead(std::int32_t first, std::int32_t end) override { input_->rowsAhead(first, end); }

 private:
  std::unique_ptr<RowSource> input_;
  RowFormat target_;
  RowExpander expander_;
  std::optional<ColorMatcher> matcher_;
  std::vector<std::uint8_t> bgr_;      // an input row as colours
  std::vector<std::uint8_t> indices_;  // a row of 1- or 4-bit indices before packing
  std::vector<std::uint8_t> out_;      // the converted row
};

}  // namespace kastelmo
