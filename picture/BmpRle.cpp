#include "picture/BmpRle.h"

#include <algorithm>
#include <cstring>

namespace kastelmo {

RunLengthRows::RunLengthRows(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout)
    : bytes_(std::move(bytes)),
      dataOffset_(layout.pixelOffset),
      dataSize_(layout.pixelBytes),
      width_(layout.rows.width),
      height_(layout.rows.height),
      rle4_(layout.storage == PixelStorage::RunLength4),
      colorTable_(layout.rows.colorTable) {}

void RunLengthRows::loadWindow(std::uint64_t start) {
  if (window_.empty()) window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, dataSize_)));
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, dataSize_ - start));
  const std::size_t got = bytes_->readAt(dataOffset_ + start, window_.data(), n);
  // Bytes the file lost since it was opened read as zero.
  std::memset(window_.data() + got, 0, n - got);
  windowStart_ = start;
  windowEnd_ = start + n;
}

const std::uint8_t* RunLengthRows::dataAt(std::uint64_t pos, std::size_t n) {
  if (pos < windowStart_ || pos + n > windowEnd_) loadWindow(pos);
  return window_.data() + (pos - windowStart_);
}

void RunLengthRows::buildIndex() {
  indexed_ = true;
  walkCodes();
  index_.shrink_to_fit();
}

// The first pass: the same walk through the codes as decoding, noting the
// first run of every row instead of writing pixels.
void RunLengthRows::walkCodes() {
  std::int64_t x = 0;
  std::int64_t y = 0;  // from the bottom row
  std::uint64_t pos = 0;
  while (y < height_ && dataSize_ - pos >= 2) {
    const std::uint8_t* code = dataAt(pos, 2);
    const std::uint8_t count = code[0];
    const std::uint8_t value = code[1];
    if ((count != 0 || value >= 3) && (index_.empty() || index_.back().row != y)) {
      index_.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x), pos});
    }
    pos += 2;
    if (count != 0) {
      x = std::min<std::int64_t>(x + count, width_);
      continue;
    }
    switch (value) {
      case 0:
        x = 0;
        ++y;
        break;
      case 1:
        return;
      case 2: {
        if (dataSize_ - pos < 2) return;
        const std::uint8_t* delta = dataAt(pos, 2);
        x = std::min<std::int64_t>(x + delta[0], width_);
        y += delta[1];
        pos += 2;
        break;
      }
      default: {
        const std::size_t bytes = rle4_ ? (value + 1u) / 2 : value;
        if (dataSize_ - pos < bytes) return;  // the data end inside the run
        x = std::min<std::int64_t>(x + value, width_);
        pos += std::min<std::uint64_t>(bytes + (bytes & 1), dataSize_ - pos);
        break;
      }
    }
  }
}

const RunLengthRows::RowStart* RunLengthRows::find(std::int32_t y) {
  if (!indexed_) buildIndex();
  const auto row = static_cast<std::uint32_t>(height_ - 1 - y);
  const auto it =
      std::lower_bound(index_.begin(), index_.end(), row, [](const RowStart& s, std::uint32_t r) { return s.row < r; });
  if (it == index_.end() || it->row != row) return nullptr;
  // Rows are decoded top first, going back through the data: keep this row's
  // codes, up to the next row's, in the window together with what lies before.
  const std::uint64_t end = it + 1 == index_.end() ? dataSize_ : (it + 1)->position;
  if ((it->position < windowStart_ || end > windowEnd_) && end - it->position <= kWindowBytes) {
    loadWindow(end > kWindowBytes ? end - kWindowBytes : 0);
  }
  return &*it;
}

// Decodes one row from its first run: every pixel the codes put on the row
// goes to put(x, index), x increasing.
template <class Put>
void RunLengthRows::decode(const RowStart& start, Put&& put) {
  std::int64_t x = start.column;
  std::uint64_t pos = start.position;
  const auto half = [](std::uint8_t byte, std::int64_t i) {
    return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
  };
  while (dataSize_ - pos >= 2) {
    const std::uint8_t* code = dataAt(pos, 2);
    const std::uint8_t count = code[0];
    const std::uint8_t value = code[1];
    pos += 2;
    if (count != 0) {
      const std::int64_t n = std::min<std::int64_t>(count, width_ - x);
      for (std::int64_t i = 0; i < n; ++i) put(x + i, rle4_ ? half(value, i) : value);
      x = std::min<std::int64_t>(x + count, width_);
      continue;
    }
    switch (value) {
      case 0:  // end of the row
      case 1:  // end of the picture
        return;
      case 2: {
        if (dataSize_ - pos < 2) return;
        const std::uint8_t* delta = dataAt(pos, 2);
        if (delta[1] != 0) return;  // moves up, off this row
        x = std::min<std::int64_t>(x + delta[0], width_);
        pos += 2;
        break;
      }
      default: {
        // Absolute run: |value| indices, one per byte or two per byte, then
        // padding to a 16-bit boundary.
        const std::size_t bytes = rle4_ ? (value + 1u) / 2 : value;
        const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, dataSize_ - pos));
        const std::size_t pixels = rle4_ ? std::min<std::size_t>(value, 2 * have) : have;
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(pixels), width_ - x);
        if (n > 0) {
          const std::uint8_t* indices = dataAt(pos, have);
          for (std::int64_t i = 0; i < n; ++i) {
            put(x + i, rle4_ ? half(indices[i / 2], i) : indices[i]);
          }
        }
        x = std::min<std::int64_t>(x + value, width_);
        if (have < bytes) return;  // the data end inside the run
        pos += std::min<std::uint64_t>(bytes + (bytes & 1), dataSize_ - pos);
        break;
      }
    }
  }
}

bool RunLengthRows::hasPixels(std::int32_t y) { return find(y) != nullptr; }

void RunLengthRows::decodeRow(std::int32_t y, std::uint8_t* out) {
  std::memset(out, 0, static_cast<std::size_t>(width_) * 4);
  const RowStart* start = find(y);
  if (start == nullptr) return;
  decode(*start, [&](std::int64_t x, std::uint8_t index) {
    if (index >= colorTable_.size()) return;
    std::uint8_t* p = out + 4 * x;
    p[0] = colorTable_[index].blue;
    p[1] = colorTable_[index].green;
    p[2] = colorTable_[index].red;
  });
}

void RunLengthRows::decodeColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out) {
  std::memset(out, 0, columns.size() * 4);
  const RowStart* start = find(y);
  if (start == nullptr) return;
  std::size_t next = 0;  // the first column not yet passed
  decode(*start, [&](std::int64_t x, std::uint8_t index) {
    while (next < columns.size() && columns[next] < x) ++next;
    for (std::size_t k = next; k < columns.size() && columns[k] == x; ++k) {
      if (index >= colorTable_.size()) continue;
      std::uint8_t* p = out + 4 * k;
      p[0] = colorTable_[index].blue;
      p[1] = colorTable_[index].green;
      p[2] = colorTable_[index].red;
    }
  });
}

}  // namespace kastelmo
