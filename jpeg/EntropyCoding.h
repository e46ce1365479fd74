#pragma once

// Baseline Huffman coding of quantised blocks, bit for bit as a baseline JPEG
// scan codes them (ITU T.81, F.1.2: a DC difference from the component's
// previous block, then runs of zeros and coefficients in zigzag order, an
// end-of-block code after the last nonzero one), and the scan's bits put
// together with each 0xFF byte followed by a stuffed 0x00 (T.81, B.1.1.5).
// libjpeg's encoder does the same; these are for the seams where the strips
// of one picture, coded apart, are joined into one scan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/GrowingBytes.h"

namespace kastelmo::entropy {

// A block of quantised coefficients in natural (row by row) order, as
// libjpeg's JBLOCK holds them.
using Block = std::array<std::int16_t, 64>;

// The codes of one Huffman table: the code and its length for each value
// (length 0: the value has no code).
struct HuffmanCodes {
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
};

// The codes of the table that has |counts|[l] codes of length l (l = 1 ..
// 16; counts[0] unused) for the |values| in order, as T.81 Annex C makes them.
HuffmanCodes huffmanCodes(const std::uint8_t (&counts)[17], const std::uint8_t (&values)[256]);

// What coding one MCU of a scan takes: its blocks in order, each block's
// component within the scan and each component's tables.
constexpr int kMostComponents = 4;    // in one scan (T.81, B.2.3)
constexpr int kMostBlocksInMcu = 10;  // in one MCU (T.81, B.2.3)
struct ScanLayout {
  int blocksInMcu = 0;
  std::array<int, kMostBlocksInMcu> componentOf{};
  std::array<HuffmanCodes, kMostComponents> dc{};
  std::array<HuffmanCodes, kMostComponents> ac{};
};

// Each component's DC value of its last block coded (the predictor of its
// next block); every one 0 at the start of a scan.
using Predictors = std::array<int, kMostComponents>;

// Codes one MCU, |blocks| in the layout's order, with the predictors in
// |dc| (left as the MCU's last DC values), into |out|, which takes bits with
// out.put(bits, count), count at most 16.
template <class Out>
void codeMcu(const ScanLayout& layout, const Block* blocks, Predictors& dc, Out& out);

// Counts the bits it is given.
struct BitCount {
  std::uint64_t bits = 0;
  void put(std::uint32_t, int count) { bits += static_cast<std::uint64_t>(count); }
};

// Bits into bytes, the most significant bit first, a 0x00 after each 0xFF.
class StuffedBytes {
 public:
  // Appends the low |count| bits of |bits| (count at most 24).
  void put(std::uint32_t bits, int count);
  // Appends the bits [begin, end) of |data|, scan bits without stuffing
  // (bit 0 is the most significant bit of data[0]).
  void append(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end);
  // Completes the last byte with 1 bits, as the end of a scan is padded (T.81, F.1.2.3).
  void padLastByte();

  // The whole bytes so far; clear() hands them on, keeping the bits of a
  // byte not yet whole.
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return size_; }
  void clear() noexcept { size_ = 0; }

 private:
  // Room for |count| more bytes of bits, each of which may become two.
  void reserve(std::size_t count);
  // |words| words of 64 bits from |from| (room reserved), behind the
  // pending bits: Shifted when there are any.
  template <int Shifted>
  void appendWords(const std::uint8_t* from, std::uint64_t words);
  void emit(std::uint8_t byte) {
    bytes_.data()[size_++] = byte;
    if (byte == 0xFF) bytes_.data()[size_++] = 0;
  }

  GrowingBytes bytes_;  // [0, size_) in use
  std::size_t size_ = 0;
  std::uint64_t pending_ = 0;  // the low pendingBits_ bits, not yet a whole byte
  int pendingBits_ = 0;
};

// The scan bytes |data| without their stuffing (each 0x00 after a 0xFF
// dropped), written to |out| (room for |size| bytes); returns how many.
std::size_t unstuff(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

// The |count| bits (at most 24) of |data| from bit |begin| on, as a number.
std::uint32_t bitsAt(const std::uint8_t* data, std::uint64_t begin, int count);

// ---- codeMcu ----

// The zigzag order of T.81 Figure A.6: the natural index of the k-th coefficient.
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The size category of |v| (T.81, F.1.2.1.1): how many bits its magnitude takes.
inline int sizeCategory(int v) {
  unsigned magnitude = static_cast<unsigned>(v < 0 ? -v : v);
  int bits = 0;
  while (magnitude != 0) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// The additional bits of |v| in its category: v itself, or v - 1 for a
// negative v (T.81, F.1.2.1.1), cut to |category| bits.
inline std::uint32_t additionalBits(int v, int category) {
  return static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << category) - 1);
}

template <class Out>
void codeMcu(const ScanLayout& layout, const Block* blocks, Predictors& dc, Out& out) {
  for (int b = 0; b < layout.blocksInMcu; ++b) {
    const Block& block = blocks[b];
    const int component = layout.componentOf[static_cast<std::size_t>(b)];
    const HuffmanCodes& dcCodes = layout.dc[static_cast<std::size_t>(component)];
    const HuffmanCodes& acCodes = layout.ac[static_cast<std::size_t>(component)];

    const int difference = block[0] - dc[static_cast<std::size_t>(component)];
    dc[static_cast<std::size_t>(component)] = block[0];
    const int dcCategory = sizeCategory(difference);
    out.put(dcCodes.code[dcCategory], dcCodes.length[dcCategory]);
    if (dcCategory != 0) out.put(additionalBits(difference, dcCategory), dcCategory);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int v = block[kZigzag[static_cast<std::size_t>(k)]];
      if (v == 0) {
        ++run;
        continue;
      }
      for (; run > 15; run -= 16) out.put(acCodes.code[0xF0], acCodes.length[0xF0]);  // sixteen zeros
      const int category = sizeCategory(v);
      const int symbol = (run << 4) | category;
      out.put(acCodes.code[static_cast<std::size_t>(symbol)], acCodes.length[static_cast<std::size_t>(symbol)]);
      out.put(additionalBits(v, category), category);
      run = 0;
    }
    if (run > 0) out.put(acCodes.code[0], acCodes.length[0]);  // end of block
  }
}

}  // namespace kastelmo::entropy
