#pragma once

// The picture of the source dialog's preview, loaded with the program's own
// bitmap reader and drawn at whatever size the preview shows.
//
// Loading costs about the same for every picture size: for an uncompressed
// bitmap (the usual kind) the reader is given only the file's headers and
// colour table, which tells whether the whole file would load and what it
// holds; the pixel rows are read from the file later, only those a drawing
// needs. A run-length bitmap is read whole, since its rows can only be found
// by decoding everything before them; its data are compressed and small.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "picture/Picture.h"

namespace kastelmo {

class PreviewImage {
 public:
  // Loads |path| as the program's reader would. Returns nothing when that
  // reading would fail (no such file, a folder, not a bitmap, too large to
  // hold); no error is raised.
  static std::optional<PreviewImage> load(const std::string& path);

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  QSize size() const { return QSize(width_, height_); }

  // The picture resampled to |target| (each output pixel takes the picture's
  // pixel at its centre), 32-bit RGB. Reads only the rows it takes and turns
  // only the pixels it takes into colours. A null image for an empty picture
  // or an empty target.
  QImage sample(QSize target) const;

  // The picture at |target|, sampled at up to twice that size and smoothed
  // down, which keeps fine detail of a large picture from breaking up.
  QImage render(QSize target) const;

 private:
  PreviewImage() = default;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  // A picture held in memory whole (run-length), or for the other kinds a
  // picture without rows that holds the file's format (header, masks, table).
  Picture picture_;
  bool rowsFromFile_ = false;
  std::shared_ptr<const int> file_;  // open descriptor of the bitmap file
  std::uint64_t pixelOffset_ = 0;    // where the pixel data begin in the file
  std::uint64_t pixelBytes_ = 0;     // how many of them the reader takes
  bool bottomUp_ = false;
};

}  // namespace kastelmo
