#pragma once

// What a bitmap's headers tell about it: everything but the pixels, and
// where the pixels lie in the file.

#include <cstdint>

#include "picture/BitmapHeader.h"
#include "picture/PixelFormat.h"

namespace kastelmo {

struct BitmapLayout {
  // The info header as read; a core header's fields are given as numbers of
  // the same meaning. The empty picture (a 0-byte file, a 0 by 0 header)
  // keeps the default header. Only the reader looks at its bit count and
  // compression: the rest goes by the format (rows, storage).
  BitmapInfoHeader header;
  // The rows as they are read: the file's own format, or Decoded32 rows for
  // run-length data and the empty picture, which are device-dependent.
  RowFormat rows;
  // How the file stores the pixels: rows, or run-length data decoded into
  // the Decoded32 rows.
  PixelStorage storage = PixelStorage::Rows;
  // The file stores its rows bottom row first (a positive height).
  bool bottomUp = false;
  // Where the pixel data begin in the file: right after the colour table.
  std::uint64_t pixelOffset = 0;
  // How many bytes of pixel data are taken: the image size field (or the
  // padded rows when it is 0), never more than the file holds after the
  // offset, nor for uncompressed rows more than the rows take up.
  std::uint64_t pixelBytes = 0;
  // Bytes of one stored row, padded to a multiple of 4 (uncompressed rows).
  std::uint64_t stride = 0;

  bool runLength() const noexcept { return storage != PixelStorage::Rows; }
};

}  // namespace kastelmo
