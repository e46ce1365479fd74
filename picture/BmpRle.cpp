#include "picture/BmpRle.h"

#include <algorithm>

namespace kastelmo {

namespace {

// Writes pixels of one row, clipped to its width.
class RowWriter {
 public:
  RowWriter(const std::vector<RgbQuad>& table, Picture& picture)
      : table_(table), picture_(picture), width_(picture.width()), height_(picture.height()) {}

  bool done() const { return y_ >= height_; }
  // Pixels left in the current row from the current position.
  std::int64_t room() const { return width_ - x_; }

  void put(std::uint8_t index) {
    // Callers stay within room(), so x_ < width_ and y_ < height_ here.
    std::uint8_t* p = row_ + 4 * x_;
    if (index < table_.size()) {
      p[0] = table_[index].blue;
      p[1] = table_[index].green;
      p[2] = table_[index].red;
    }
    ++x_;
  }
  void advance(std::int64_t n) { x_ = std::min<std::int64_t>(x_ + n, width_); }
  void endOfLine() {
    x_ = 0;
    ++y_;
    row_ = nullptr;
  }
  void move(std::uint8_t dx, std::uint8_t dy) {
    advance(dx);
    y_ += dy;
    row_ = nullptr;
  }
  // Makes the current row writable; call before put() when room() > 0.
  void beginRow() {
    if (row_ == nullptr) row_ = picture_.mutableScanLine(static_cast<std::int32_t>(height_ - 1 - y_));
  }

 private:
  const std::vector<RgbQuad>& table_;
  Picture& picture_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t x_ = 0;
  std::int64_t y_ = 0;  // counted from the bottom row
  std::uint8_t* row_ = nullptr;
};

}  // namespace

void decodeRle(const std::uint8_t* data, std::size_t size, bool rle4, const std::vector<RgbQuad>& colorTable,
               Picture& picture) {
  RowWriter out(colorTable, picture);
  std::size_t pos = 0;
  while (!out.done() && size - pos >= 2) {
    const std::uint8_t count = data[pos];
    const std::uint8_t value = data[pos + 1];
    pos += 2;
    if (count != 0) {
      const std::int64_t n = std::min<std::int64_t>(count, out.room());
      if (n > 0) out.beginRow();
      for (std::int64_t i = 0; i < n; ++i) {
        out.put(rle4 ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      out.advance(count - n);
      continue;
    }
    switch (value) {
      case 0:
        out.endOfLine();
        break;
      case 1:
        return;
      case 2:
        if (size - pos < 2) return;
        out.move(data[pos], data[pos + 1]);
        pos += 2;
        break;
      default: {
        // Absolute run: |value| indices, one per byte or two per byte, then
        // padding to a 16-bit boundary.
        const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
        const std::size_t have = std::min(bytes, size - pos);
        const std::size_t pixels = rle4 ? std::min<std::size_t>(value, 2 * have) : have;
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(pixels), out.room());
        if (n > 0) out.beginRow();
        for (std::int64_t i = 0; i < n; ++i) {
          const std::uint8_t b = data[pos + (rle4 ? i / 2 : i)];
          out.put(rle4 ? static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
        }
        out.advance(value - n);
        if (have < bytes) return;  // the data end inside the run
        pos += std::min(bytes + (bytes & 1), size - pos);
        break;
      }
    }
  }
}

}  // namespace kastelmo
