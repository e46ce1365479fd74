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

  // The rows asked for next are rows |first| to |end| - 1, and no row of the
  // picture past them: a source that reads rows ahead of those asked for
  // stops reading at |end| (another reader has the rows below, say). Until
  // the next call, rows outside them may still be asked for, read as they
  // would be without it.
  virtual void rowsAhead(std::int32_t first, std::int32_t end) {
    static_cast<void>(first);
    static_cast<void>(end);
  }
};

}  // namespace kastelmo
