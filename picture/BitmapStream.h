#pragma once

// Reading a bitmap from a stream (standard input, a pipe): its rows are read
// at positions, bottom row first, which a stream cannot do, so what is read
// of it is copied into a file first, and no more than the bitmap can use. The
// headers are read first; then the pixel bytes they announce (the image size
// field, or the rows the picture takes) are copied, and nothing after them: a
// stream that goes on after its bitmap (`cat photo.bmp /dev/zero`) is not
// read to its end, and one without a bitmap (`</dev/zero`) is refused after
// its first bytes.

#include <cstdint>

#include "base/UniqueFd.h"
#include "picture/Picture.h"

namespace kastelmo {

struct StreamedBitmap {
  Picture picture;
  // The bytes read from the stream: the size of the file it stands for.
  std::uint64_t bytesRead = 0;
};

// Reads the bitmap that |input| carries, copying it into |spool| (an empty
// regular file open for reading and writing, best one without a name), which
// the picture takes over to read its rows from. The picture, and every
// error, are those readBitmapFile gives for a file of the bytes read (an
// empty stream is the empty picture; EReadError for a stream that ends too
// early; EInvalidGraphic, ...). A picture wider or higher than |largestSide|
// pixels is read no further than its headers: its rows read as missing data
// (for a caller that refuses such a picture by its size anyway). Errors
// besides: EReadError when reading the stream or writing the copy fails.
StreamedBitmap readBitmapStream(int input, UniqueFd spool, std::int32_t largestSide);

}  // namespace kastelmo
