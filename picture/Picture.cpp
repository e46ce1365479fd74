/*
 * Opens a new chain of row sources on each call: a reader over the shared bytes, wrapped in a
 * converter once a depth was set.
 */
#include "picture/Picture.h"

#include <new>
#include <utility>

#include "base/Errors.h"
#include "picture/RowReader.h"
#include "picture/SetDepth.h"

namespace kastelmo {

Picture::Picture(std::shared_ptr<const BitmapBytes> bytes, BitmapLayout layout)
    : bytes_(std::move(bytes)), layout_(std::move(layout)) {}

std::unique_ptr<RowReader> Picture::fileRows() const { return std::make_unique<RowReader>(bytes_, layout_); }

std::unique_ptr<RowSource> Picture::rows() const {
  try {
    std::unique_ptr<RowSource> rows = fileRows();
    // The converter takes over the reader, so the caller owns the whole chain through one pointer.
    if (conversion_) rows = std::make_unique<DepthConverter>(std::move(rows), *conversion_);
    return rows;
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

}  // namespace kastelmo
