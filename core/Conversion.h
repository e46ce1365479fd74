#pragma once

// One conversion: read the source bitmap, set its depth if asked, encode it
// as JPEG and write the destination. Shared by the window's convert button and
// the command line, so both write the same bytes.

#include <cstdint>
#include <string>

#include "base/Progress.h"
#include "core/Reduction.h"

namespace kastelmo {

struct ConversionOptions {
  Reduction reduction = Reduction::None;
  bool grayscale = false;
  int quality = 100;
  // When set, the reduction follows the grayscale coupling for the source
  // just read (8-bit for a palette source, else 24-bit), as the window would
  // choose it right after inspecting this source.
  bool coupleReductionToSource = false;
};

// Runs the conversion and returns the bytes written to |dest| (for a FIFO or
// device, what went into it). Errors: those of reading, setting the depth and
// writing. With |progress|, a stop asked for ends it between rows with
// Cancelled (an existing destination left as it was, no temporary file), and
// the rows done are reported. A large picture is compressed in strips on the
// threads |progress| lends, or without any lent on every processor.
std::int64_t convertBitmapToJpeg(const std::string& source, const std::string& dest, const ConversionOptions& options,
                                 const RowProgress* progress = nullptr);

}  // namespace kastelmo
