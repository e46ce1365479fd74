#pragma once

// The JPEG image object: settings, its own copy of a picture, and writing
// itself as a baseline JFIF file through libjpeg.

#include <optional>
#include <string>

#include "jpeg/ByteChunks.h"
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

  bool progressive() const noexcept { return progressive_; }

  bool hasPicture() const noexcept { return picture_.has_value(); }
  // Takes its own copy of |picture| (sharing the pixels copy-on-write) and
  // drops any compressed data.
  void assign(const Picture& picture);

  // Compresses the picture (if not done yet) and returns the JPEG bytes.
  // No picture, or a 0-wide or 0-high one, gives no bytes and no error.
  // Errors: EJPEG for a library error, EStreamError when memory runs out.
  const ByteChunks& compressedData();

  // Compresses, then writes the JPEG to |path| with writeWholeFile, so that
  // nothing touches the file before compression has finished and a failure
  // never destroys an existing file. Errors: those of compressedData() and
  // of writeWholeFile (EFCreateError, EWriteError).
  void saveToFile(const std::string& path);

 private:
  int quality_ = 90;
  bool grayscale_ = false;
  bool progressive_ = false;
  std::optional<Picture> picture_;
  std::optional<ByteChunks> compressed_;
};

}  // namespace kastelmo
