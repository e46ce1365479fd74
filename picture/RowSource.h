#pragma once

// Where a picture's rows come from, one at a time: the file (RowReader.h),
// or a conversion of another source's rows (SetDepth.h).

#include <cstdint>

#include "picture/PixelFormat.h"

namespace kastelmo {

class RowSource {
 public:
  virtual ~RowSource() = default;

  // The rows' format and the picture's size.
  virtual const RowFormat& format() const = 0;

  // Row |y|, counted from the picture's top: format().width pixels in
  // format().pixels, laid out as a bitmap stores a row. The bytes stay valid
  // until the next call. Rows come cheapest top row first, the order an
  // encoder asks for them; any order works.
  // Errors: EReadError (the file cannot be read), EOutOfResources (no
  // memory for a row).
  virtual const std::uint8_t* row(std::int32_t y) = 0;
};

}  // namespace kastelmo
