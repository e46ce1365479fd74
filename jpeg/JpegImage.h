#pragma once

// The JPEG image object: settings, its own copy of a picture, and writing
// itself as a baseline JFIF file through libjpeg, the picture's rows read
// and the JPEG's bytes written as the library goes: memory does not grow
// with the picture or the JPEG.

#include <optional>
#include <string>

#include "base/Progress.h"
#include "jpeg/ByteSink.h"
#include "picture/Picture.h"

namespace kastelmo {

class JpegImage {
 public:
  JpegImage() = default;

  int quality() const noexcept { return quality_; }
  // Stored as is; the library clamps it to 1..100 when compressing.
  void setQuality(int quality) noexcept { quality_ = quality; }

  bool grayscale() const noexcept { return grayscale_; }
  // Changing the switch drops any picture already held.
  void setGrayscale(bool on);

  bool hasPicture() const noexcept { return picture_.has_value(); }
  // Takes its own copy of |picture|: later changes to the caller's picture
  // (setting its depth, letting it go) do not reach it.
  void assign(const Picture& picture);

  // Compresses the picture into the file |path| through a FileWriter: the
  // library's size checks come first, then the temporary file is created and
  // each full output buffer written to it as the rows are compressed; the
  // file replaces |path| once complete. No picture, or a 0-wide or 0-high
  // one, gives a file of length 0 and no error.
  // Errors: EJPEG for a library error (a picture wider or higher than 65500
  // pixels, before any row is read), the errors of reading the rows, and
  // those of FileWriter (EFCreateError, EWriteError); on every one the
  // destination is left as it was. With |progress|, its stop is checked
  // before each row (Cancelled, the destination likewise left as it was) and
  // each row done reported.
  void saveToFile(const std::string& path, const RowProgress* progress = nullptr);

  // Compresses the picture, handing |sink| the bytes as they come (after
  // sink.begin(), once the library has accepted the picture's size). No
  // picture, or an empty one, gives no bytes and does not begin the sink.
  // Errors: as saveToFile, the sink's own instead of the file's.
  void saveToStream(ByteSink& sink, const RowProgress* progress = nullptr);

 private:
  int quality_ = 90;
  bool grayscale_ = false;
  std::optional<Picture> picture_;
};

}  // namespace kastelmo
