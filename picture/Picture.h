#pragma once

// A picture as the program handles it: a bitmap's layout, read once, and the
// bitmap's bytes its rows are read from when they are used, a few at a time.
// No picture holds its pixels: memory does not grow with its size.
//
// Setting the depth (SetDepth.h) gives it a conversion that each row goes
// through as it is read. Copies are cheap and independent: they share the
// bytes (which never change) and each has its own conversion.

#include <cstdint>
#include <memory>
#include <optional>

#include "picture/BitmapBytes.h"
#include "picture/BitmapHeader.h"
#include "picture/BitmapLayout.h"
#include "picture/PixelFormat.h"
#include "picture/RowSource.h"

namespace kastelmo {

class RowReader;

class Picture {
 public:
  // The empty picture: 0 by 0, device-dependent.
  Picture() = default;

  // The picture |layout| describes, its rows read from |bytes|.
  Picture(std::shared_ptr<const BitmapBytes> bytes, BitmapLayout layout);

  // The layout as read from the file.
  const BitmapLayout& layout() const noexcept { return layout_; }

  // The rows' format and size: the file's, or after setting the depth the
  // conversion's.
  const RowFormat& format() const noexcept { return conversion_ ? *conversion_ : layout_.rows; }

  std::int32_t width() const noexcept { return layout_.rows.width; }
  std::int32_t height() const noexcept { return layout_.rows.height; }
  bool isEmpty() const noexcept { return width() == 0 || height() == 0; }
  // Decoded rows of no file format: run-length pictures and the empty picture.
  bool isDeviceDependent() const noexcept { return format().pixels == PixelFormat::Decoded32; }

  // The rows as the file holds them (decoded, for run-length data), before
  // any conversion; any row, or columns of it, on demand.
  std::unique_ptr<RowReader> fileRows() const;

  // The rows with the conversion applied, in format().
  // Errors: EOutOfResources when memory for a few rows cannot be had.
  std::unique_ptr<RowSource> rows() const;

  // Whether the depth was set: the rows go through a conversion.
  bool isConverted() const noexcept { return conversion_.has_value(); }
  // Converts every row of the file into |format| (of this picture's size),
  // one setDepth makes; only once.
  void setConversion(RowFormat format) { conversion_ = std::move(format); }

 private:
  std::shared_ptr<const BitmapBytes> bytes_;
  BitmapLayout layout_;
  std::optional<RowFormat> conversion_;
};

}  // namespace kastelmo
