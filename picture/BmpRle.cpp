#include "picture/BmpRle.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Errors.h"

namespace kastelmo {

namespace {

// Index |i| of a run of 4-bit indices packed in |byte|, high half first.
std::uint8_t halfOf(std::uint8_t byte, std::int64_t i) {
  return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
}

// Writes colour-table entry |index| (black beyond the table) as blue, green, red at |p|.
void putColor(const std::vector<RgbQuad>& table, std::uint8_t index, std::uint8_t* p) {
  if (index >= table.size()) return;
  p[0] = table[index].blue;
  p[1] = table[index].green;
  p[2] = table[index].red;
}

// The pixels of a whole row.
struct RowSink {
  const std::vector<RgbQuad>& table;
  std::uint8_t* out;
  std::int64_t width;

  bool doneAt(std::int64_t x) const { return x >= width; }
  bool wants(std::int64_t, std::int64_t) const { return true; }
  template <class Index>
  void put(std::int64_t x, std::int64_t n, Index&& index) {
    for (std::int64_t i = 0; i < n; ++i) putColor(table, index(i), out + 4 * (x + i));
  }
  // A run: entry |even| at its even pixels, |odd| at the others.
  void fill(std::int64_t x, std::int64_t n, std::uint8_t even, std::uint8_t odd) {
    std::uint8_t colors[8] = {};
    putColor(table, even, colors);
    putColor(table, odd, colors + 4);
    std::uint8_t* p = out + 4 * x;
    for (std::int64_t i = 0; i < n; ++i, p += 4) std::memcpy(p, colors + 4 * (i & 1), 4);
  }
};

// The pixels of some columns of a row: each run is matched against the
// columns, not gone through pixel by pixel.
struct ColumnSink {
  const std::vector<RgbQuad>& table;
  std::span<const std::int32_t> columns;
  std::uint8_t* out;
  std::size_t next = 0;  // the first column not yet passed

  // Passes the columns left of |x|: no code after this one reaches them.
  bool doneAt(std::int64_t x) {
    while (next < columns.size() && columns[next] < x) ++next;
    return next == columns.size();
  }
  bool wants(std::int64_t x, std::int64_t n) const { return next < columns.size() && columns[next] < x + n; }
  template <class Index>
  void put(std::int64_t x, std::int64_t n, Index&& index) {
    for (; next < columns.size() && columns[next] < x + n; ++next) {
      putColor(table, index(columns[next] - x), out + 4 * next);
    }
  }
  void fill(std::int64_t x, std::int64_t n, std::uint8_t even, std::uint8_t odd) {
    put(x, n, [=](std::int64_t i) { return i % 2 == 0 ? even : odd; });
  }
};

}  // namespace

RunLengthRows::RunLengthRows(std::shared_ptr<const BitmapBytes> bytes, const BitmapLayout& layout)
    : bytes_(std::move(bytes)),
      dataOffset_(layout.pixelOffset),
      dataSize_(layout.pixelBytes),
      width_(layout.rows.width),
      height_(layout.rows.height),
      rle4_(layout.storage == PixelStorage::RunLength4),
      colorTable_(layout.rows.colorTable),
      // At least kLeastSpacing, and wide enough that there are at most
      // kMostCheckpoints (a checkpoint begins a row at least spacing_ past the one before).
      spacing_(std::max(kLeastSpacing, dataSize_ / kMostCheckpoints + 1)) {}

void RunLengthRows::loadWindow(std::uint64_t start) {
  if (window_.empty()) window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, dataSize_)));
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, dataSize_ - start));
  const std::size_t got = bytes_->readAt(dataOffset_ + start, window_.data(), n);
  // Bytes the file lost since it was opened read as zero.
  std::memset(window_.data() + got, 0, n - got);
  windowStart_ = start;
  windowEnd_ = start + n;
}

void RunLengthRows::holdInWindow(std::uint64_t begin, std::uint64_t end) {
  end = std::min(end, dataSize_);
  if ((begin >= windowStart_ && end <= windowEnd_) || end - begin > kWindowBytes) return;
  loadWindow(end > kWindowBytes ? end - kWindowBytes : 0);
}

// The same walk through the codes as decoding, noting where rows begin
// instead of writing pixels.
template <class Found>
bool RunLengthRows::walk(Place from, std::int64_t started, std::uint64_t until, const std::stop_token& stop,
                         Found&& found) {
  std::int64_t x = from.column;
  std::int64_t y = from.row;
  std::uint64_t pos = from.position;
  until = std::min(until, dataSize_);
  std::uint32_t turns = 0;
  while (y < height_ && pos < until && dataSize_ - pos >= 2) {
    if (++turns == 0x10000) {
      turns = 0;
      if (stop.stop_requested()) return false;
    }
    const std::uint8_t* code = dataAt(pos, 2);
    const std::uint8_t count = code[0];
    const std::uint8_t value = code[1];
    if ((count != 0 || value >= 3) && y != started) {
      found(Place{static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x), pos});
      started = y;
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
        return true;
      case 2: {
        if (dataSize_ - pos < 2) return true;
        const std::uint8_t* delta = dataAt(pos, 2);
        x = std::min<std::int64_t>(x + delta[0], width_);
        y += delta[1];
        pos += 2;
        break;
      }
      default: {
        const std::size_t bytes = rle4_ ? (value + 1u) / 2 : value;
        if (dataSize_ - pos < bytes) return true;  // the data end inside the run
        x = std::min<std::int64_t>(x + value, width_);
        pos += std::min<std::uint64_t>(bytes + (bytes & 1), dataSize_ - pos);
        break;
      }
    }
  }
  return true;
}

void RunLengthRows::makeIndex(const std::stop_token& stop) {
  // The most checkpoints there can be, so that the list is never copied to grow.
  checkpoints_.reserve(static_cast<std::size_t>(dataSize_ / spacing_ + 1));
  const bool done = walk(Place{0, 0, 0}, -1, dataSize_, stop, [this](const Place& p) {
    if (checkpoints_.empty() || p.position >= checkpoints_.back().position + spacing_) checkpoints_.push_back(p);
  });
  if (!done) {
    checkpoints_ = {};
    return;
  }
  indexed_ = true;
}

bool RunLengthRows::index(std::stop_token stop) {
  if (indexError_) std::rethrow_exception(indexError_);
  if (indexed_) return true;
  try {
    makeIndex(stop);
  } catch (const std::bad_alloc&) {
    checkpoints_ = {};
    indexError_ = std::make_exception_ptr(EOutOfResources());
    std::rethrow_exception(indexError_);
  } catch (const Error&) {
    checkpoints_ = {};
    indexError_ = std::current_exception();
    throw;
  }
  return indexed_;
}

std::optional<RunLengthRows::Place> RunLengthRows::find(std::int32_t y) {
  index();
  const auto row = static_cast<std::uint32_t>(height_ - 1 - y);
  const auto byRow = [](std::uint32_t r, const Place& p) { return r < p.row; };
  const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), row, byRow);
  if (after == checkpoints_.begin()) return std::nullopt;  // before the first row with pixels
  const Place& checkpoint = *(after - 1);
  const auto stretch = static_cast<std::size_t>(after - 1 - checkpoints_.begin());
  const std::uint64_t nextCheckpoint = after == checkpoints_.end() ? dataSize_ : after->position;
  // Rows are mostly read top row first, going back through the data: the
  // row's codes, up to where the next known row begins, go into the window
  // with what lies before them.
  if (checkpoint.row == row) {
    const bool walked = stretch == stretch_ && !stretchRows_.empty();
    holdInWindow(checkpoint.position, (walked ? stretchRows_.front().position : nextCheckpoint) + 2);
    return checkpoint;
  }
  // The row begins, if it does, after this checkpoint and before the next,
  // that is within spacing_ bytes of it.
  if (stretch != stretch_) {
    const std::uint64_t until = checkpoint.position + spacing_;
    stretch_ = SIZE_MAX;
    stretchRows_.clear();
    holdInWindow(checkpoint.position, until + 2);
    walk(checkpoint, checkpoint.row, until, {}, [this](const Place& p) { stretchRows_.push_back(p); });
    stretch_ = stretch;
  }
  const auto it = std::upper_bound(stretchRows_.begin(), stretchRows_.end(), row, byRow);
  if (it == stretchRows_.begin() || (it - 1)->row != row) return std::nullopt;
  holdInWindow((it - 1)->position, (it == stretchRows_.end() ? nextCheckpoint : it->position) + 2);
  return *(it - 1);
}

// Decodes one row from where it begins, handing its pixels to |sink| a code
// at a time, as long as the sink wants pixels at or after x (sink.doneAt(x)
// false): sink.fill(x, n, even, odd) for a run of n pixels from column x
// (entry |even| at the run's even pixels, |odd| at the others), sink.put(x,
// n, index) for an absolute run (index(i) is the i-th one's colour index),
// whose indices are read only when sink.wants(x, n).
template <class Sink>
void RunLengthRows::decode(const Place& start, Sink& sink) {
  std::int64_t x = start.column;
  std::uint64_t pos = start.position;
  while (dataSize_ - pos >= 2 && !sink.doneAt(x)) {
    const std::uint8_t* code = dataAt(pos, 2);
    const std::uint8_t count = code[0];
    const std::uint8_t value = code[1];
    pos += 2;
    if (count != 0) {
      const std::int64_t n = std::min<std::int64_t>(count, width_ - x);
      if (n > 0) sink.fill(x, n, rle4_ ? halfOf(value, 0) : value, rle4_ ? halfOf(value, 1) : value);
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
        if (n > 0 && sink.wants(x, n)) {
          const std::uint8_t* indices = dataAt(pos, have);
          if (rle4_) {
            sink.put(x, n, [indices](std::int64_t i) { return halfOf(indices[i / 2], i); });
          } else {
            sink.put(x, n, [indices](std::int64_t i) { return indices[i]; });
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

bool RunLengthRows::decodeRow(std::int32_t y, std::uint8_t* out) {
  const std::optional<Place> start = find(y);
  if (!start) return false;
  std::memset(out, 0, static_cast<std::size_t>(width_) * 4);
  RowSink sink{colorTable_, out, width_};
  decode(*start, sink);
  return true;
}

void RunLengthRows::decodeColumns(std::int32_t y, std::span<const std::int32_t> columns, std::uint8_t* out) {
  std::memset(out, 0, columns.size() * 4);
  const std::optional<Place> start = find(y);
  if (!start) return;
  ColumnSink sink{colorTable_, columns, out};
  decode(*start, sink);
}

}  // namespace kastelmo
