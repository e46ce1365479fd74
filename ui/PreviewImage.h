#pragma once

// The picture of the source dialog's preview, loaded with the program's own
// bitmap reader and drawn at whatever size the preview shows.
//
// Loading reads the bitmap's layout only (headers and colour table), which
// tells whether the file would load and what it holds; a drawing then reads
// from the file only the rows and columns it shows, so it costs about the
// same for every picture size. The rows of a run-length bitmap are found by
// one pass over its codes (prepare()), made at the first drawing unless made
// before, on another thread say (PreviewLoader.h).

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "picture/Picture.h"
#include "picture/RowReader.h"

namespace kastelmo {

class PreviewImage {
 public:
  // Loads |path| as the program's reader would. Returns nothing when that
  // reading would fail (no such file, a folder, not a bitmap); no error is
  // raised.
  static std::optional<PreviewImage> load(const std::string& path);

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  QSize size() const { return QSize(width_, height_); }

  // The bytes of the file the first drawing reads besides the rows it draws:
  // for a run-length bitmap, the pass that finds its rows (0 once made).
  std::uint64_t preparationBytes() const;
  // Makes that pass now; returns false when |stop| came first. Copies share
  // it; none may draw meanwhile. A file that cannot be read makes the
  // drawings draw nothing, as they would have.
  bool prepare(std::stop_token stop) const;

  // The picture resampled to |target| (each output pixel takes the picture's
  // pixel at its centre), 32-bit RGB. Reads only the rows and columns it
  // takes. A null image for an empty picture or an empty target.
  QImage sample(QSize target) const;

  // The picture at |target|, sampled at up to twice that size and smoothed
  // down, which keeps fine detail of a large picture from breaking up.
  QImage render(QSize target) const;

 private:
  PreviewImage() = default;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  // The file's rows, shared by copies (drawing reads through it).
  std::shared_ptr<RowReader> rows_;
};

}  // namespace kastelmo
