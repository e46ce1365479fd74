#pragma once

// Reading a bitmap's rows from its file, a few at a time.
//
// Rows come top row first cheapest: a bottom-up file is read from its end,
// in strips of rows with one positioned read each, into one reused buffer of
// at most about kStripBytes (or one row, when a row is longer). Rows beyond
// the pixel data the file holds are one shared row of zeros (black, or
// colour-table entry 0); a row the data end inside has its missing bytes
// zero. Run-length data are decoded a row at a time (BmpRle.h) into 32-bit
// blue, green, red, 0 rows.
//
// Any row, or only some columns of it, can also be read on demand.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "picture/BitmapBytes.h"
#include "picture/BitmapLayout.h"
#include "picture/BmpRle.h"
#include "picture/RowSource.h"

namespace kastelmo {

class RowReader final : public RowSource {
 public:
  static constexpr std::size_t kStripBytes = std::size_t{256} << 10;
  // The most bytes one read takes for the columns of a row (readColumns),
  // and the most unneeded bytes it takes between two columns.
  static constexpr std::size_t kSpanBytes = std::size_t{64} << 10;
  static constexpr std::size_t kGapBytes = std::size_t{4} << 10;

  // The rows of the bitmap |layout| describes, read from |bytes|. Nothing
  // is read or allocated before the first row is asked for.
  RowReader(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout);

  const RowFormat& format() const override { return layout_.rows; }
  const std::uint8_t* row(std::int32_t y) override;
  // Reads no row at or past |end| with the rows asked for from |first| on.
  void rowsAhead(std::int32_t first, std::int32_t end) override;

  // Does now what reading the first row would do before it: for run-length
  // data, the pass over the codes that finds the rows (BmpRle.h), which takes
  // as long as reading the data; nothing for other data. Returns false when
  // |stop| came first. For a caller that would rather do it on a thread of
  // its own; the reader is not to be used from two threads at once.
  // Errors: EReadError, EOutOfResources.
  bool prepare(std::stop_token stop = {});
  // The bytes prepare() reads (0 once done, and for data other than run-length).
  std::uint64_t preparationBytes() const noexcept;

  // Writes the pixels of row |y| at |columns| (ascending; repeats allowed),
  // in order, into |out| as one row of columns.size() pixels in format()
  // (rowBytes(columns.size(), bits) bytes). Only the bytes of those pixels
  // are read, in spans of at most kSpanBytes that skip gaps of more than
  // kGapBytes; for run-length data the row's codes are read up to the last
  // column, runs beside the columns skipped whole.
  // Errors: EReadError, EOutOfResources.
  void readColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out);

 private:
  // The row |y| from the top is stored as row storageRow(y) of the file.
  std::uint64_t storageRow(std::int32_t y) const {
    return layout_.bottomUp ? static_cast<std::uint64_t>(layout_.rows.height - 1 - y) : static_cast<std::uint64_t>(y);
  }
  const std::uint8_t* zeroRow();
  const std::uint8_t* storedRow(std::int32_t y);
  const std::uint8_t* decodedRow(std::int32_t y);
  void loadStrip(std::uint64_t storage);
  void readStoredColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out);

  std::shared_ptr<const BitmapBytes> bytes_;
  BitmapLayout layout_;
  std::uint64_t rowSize_;  // bytes of a row as this reader yields it
  std::optional<RunLengthRows> runLength_;

  std::vector<std::uint8_t> strip_;  // stored rows, or one decoded row
  std::uint64_t stripFirst_ = 0;     // the strip's first storage row
  std::uint64_t stripRows_ = 0;
  // The rows from the top that may be read ahead: [aheadFirst_, aheadEnd_).
  std::int32_t aheadFirst_ = 0;
  std::int32_t aheadEnd_ = std::numeric_limits<std::int32_t>::max();
  // The shared row of zeros, from calloc: pages that are only read cost no memory.
  std::unique_ptr<std::uint8_t, void (*)(void*)> zeros_{nullptr, nullptr};
  std::vector<std::uint8_t> span_;  // one read of readColumns
};

}  // namespace kastelmo
