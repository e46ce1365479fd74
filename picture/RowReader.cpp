#include "picture/RowReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/Errors.h"

namespace kastelmo {

RowReader::RowReader(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout)
    : bytes_(std::move(bytes)), layout_(layout), rowSize_(layout.rows.rowBytes()) {
  if (layout_.runLength()) runLength_.emplace(bytes_, layout_);
}

const std::uint8_t* RowReader::row(std::int32_t y) {
  try {
    return runLength_ ? decodedRow(y) : storedRow(y);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

const std::uint8_t* RowReader::zeroRow() {
  if (!zeros_) {
    zeros_ = {static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(rowSize_), 1)), std::free};
    if (!zeros_) throw EOutOfResources();
  }
  return zeros_.get();
}

const std::uint8_t* RowReader::storedRow(std::int32_t y) {
  const std::uint64_t storage = storageRow(y);
  if (storage * layout_.stride >= layout_.pixelBytes) return zeroRow();
  if (storage < stripFirst_ || storage >= stripFirst_ + stripRows_) loadStrip(storage);
  return strip_.data() + (storage - stripFirst_) * layout_.stride;
}

void RowReader::rowsAhead(std::int32_t first, std::int32_t end) {
  aheadFirst_ = first;
  aheadEnd_ = end;
}

// Reads the strip of rows that holds storage row |storage| and the rows
// asked for after it: the rows below it in a bottom-up file, above it in a
// top-down one, as far as rowsAhead() allows.
void RowReader::loadStrip(std::uint64_t storage) {
  const std::uint64_t stride = layout_.stride;
  const std::uint64_t rows = static_cast<std::uint64_t>(layout_.rows.height);
  const std::uint64_t mostRows = std::max<std::uint64_t>(1, kStripBytes / stride);
  // The row from the top, and how many rows from it on may be read.
  const auto y = static_cast<std::int64_t>(layout_.bottomUp ? rows - 1 - storage : storage);
  const std::uint64_t perStrip = y >= aheadFirst_ && y < aheadEnd_
                                     ? std::min<std::uint64_t>(mostRows, static_cast<std::uint64_t>(aheadEnd_ - y))
                                     : mostRows;
  const std::uint64_t first = layout_.bottomUp ? (storage + 1 >= perStrip ? storage + 1 - perStrip : 0) : storage;
  const std::uint64_t count = layout_.bottomUp ? storage + 1 - first : std::min(perStrip, rows - first);
  if (strip_.empty()) strip_.resize(static_cast<std::size_t>(std::min(mostRows, rows) * stride));
  // The strip's bytes, as far as the pixel data go; the rest reads as zero.
  const std::uint64_t begin = first * stride;
  const std::uint64_t end = std::min((first + count) * stride, layout_.pixelBytes);
  const std::size_t got =
      end > begin ? bytes_->readAt(layout_.pixelOffset + begin, strip_.data(), static_cast<std::size_t>(end - begin))
                  : 0;
  std::memset(strip_.data() + got, 0, static_cast<std::size_t>(count * stride) - got);
  stripFirst_ = first;
  stripRows_ = count;
}

const std::uint8_t* RowReader::decodedRow(std::int32_t y) {
  if (strip_.empty()) strip_.resize(static_cast<std::size_t>(rowSize_));
  return runLength_->decodeRow(y, strip_.data()) ? strip_.data() : zeroRow();
}

bool RowReader::prepare(std::stop_token stop) {
  try {
    return !runLength_ || runLength_->index(std::move(stop));
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

std::uint64_t RowReader::preparationBytes() const noexcept { return runLength_ ? runLength_->indexingBytes() : 0; }

void RowReader::readColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out) {
  try {
    if (runLength_) {
      runLength_->decodeColumns(y, columns, out);
    } else {
      readStoredColumns(y, columns, out);
    }
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
}

void RowReader::readStoredColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out) {
  const unsigned bits = traitsOf(layout_.rows.pixels).bitsPerPixel;
  std::memset(out, 0, static_cast<std::size_t>(rowBytes(columns.size(), bits)));
  const std::uint64_t rowStart = storageRow(y) * layout_.stride;
  if (rowStart >= layout_.pixelBytes) return;
  const std::uint64_t rowEnd = std::min(rowStart + layout_.stride, layout_.pixelBytes);
  // A pixel's first and one-past-last byte within the row.
  const auto firstByte = [bits](std::int32_t x) { return static_cast<std::uint64_t>(x) * bits / 8; };
  const auto endByte = [bits](std::int32_t x) { return (static_cast<std::uint64_t>(x) * bits + bits + 7) / 8; };
  if (span_.empty()) span_.resize(kSpanBytes);

  std::size_t k = 0;
  while (k < columns.size()) {
    // One read for the columns from k on whose bytes lie within kSpanBytes,
    // as long as no page's worth of unneeded bytes lies between two of them.
    const std::uint64_t begin = firstByte(columns[k]);
    std::uint64_t end = endByte(columns[k]);
    std::size_t last = k;
    while (last + 1 < columns.size() && columns[last + 1] >= columns[k] &&
           endByte(columns[last + 1]) - begin <= kSpanBytes && firstByte(columns[last + 1]) <= end + kGapBytes) {
      end = std::max(end, endByte(columns[++last]));
    }
    const std::uint64_t readEnd = std::min(rowStart + end, rowEnd);
    const std::size_t want = rowStart + begin < readEnd ? static_cast<std::size_t>(readEnd - rowStart - begin) : 0;
    const std::size_t got = want != 0 ? bytes_->readAt(layout_.pixelOffset + rowStart + begin, span_.data(), want) : 0;
    std::memset(span_.data() + got, 0, static_cast<std::size_t>(end - begin) - got);
    for (; k <= last; ++k) {
      const std::uint64_t bit = static_cast<std::uint64_t>(columns[k]) * bits - begin * 8;
      if (bits >= 8) {
        std::memcpy(out + k * (bits / 8), span_.data() + bit / 8, bits / 8);
      } else {
        // 1 and 4 bits: the leftmost pixel in the high bits of each byte.
        const unsigned mask = (1u << bits) - 1;
        const unsigned value = (span_[bit / 8] >> (8 - bits - bit % 8)) & mask;
        const std::uint64_t to = k * bits;
        out[to / 8] = static_cast<std::uint8_t>(out[to / 8] | (value << (8 - bits - to % 8)));
      }
    }
  }
}

}  // namespace kastelmo
