#include "jpeg/EntropyCoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kastelmo::entropy {

HuffmanCodes huffmanCodes(const std::uint8_t (&counts)[17], const std::uint8_t (&values)[256]) {
  // Codes of each length in turn, counting up, one bit longer for the next
  // length (T.81, C.2): the values in order take them.
  HuffmanCodes codes;
  std::uint32_t code = 0;
  std::size_t next = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < counts[length] && next < 256; ++i, ++next) {
      codes.code[values[next]] = static_cast<std::uint16_t>(code++);
      codes.length[values[next]] = static_cast<std::uint8_t>(length);
    }
    code <<= 1;
  }
  return codes;
}

void StuffedBytes::reserve(std::size_t count) {
  const std::size_t needed = size_ + 2 * count;
  if (needed > bytes_.capacity()) bytes_.reserve(std::max(needed, 2 * bytes_.capacity()));
}

void StuffedBytes::put(std::uint32_t bits, int count) {
  reserve(4);
  pending_ = (pending_ << count) | (bits & ((1u << count) - 1));
  pendingBits_ += count;
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    emit(static_cast<std::uint8_t>(pending_ >> pendingBits_));
  }
  pending_ &= (1u << pendingBits_) - 1;
}

void StuffedBytes::appendScan(const std::uint8_t* scan, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return;
  // The next byte of the scan, past its stuffing.
  const std::uint8_t* from = scan;
  const auto next = [&from] {
    const std::uint8_t byte = *from++;
    if (byte == 0xFF) ++from;
    return byte;
  };
  for (std::uint64_t skipped = begin / 8; skipped != 0; --skipped) next();

  // Up to the next whole byte of the scan.
  if (begin % 8 != 0) {
    const auto skip = static_cast<int>(begin % 8);
    const auto count = static_cast<int>(std::min<std::uint64_t>(8 - begin % 8, end - begin));
    put(static_cast<std::uint32_t>(next() >> (8 - skip - count)) & ((1u << count) - 1), count);
    begin += static_cast<std::uint64_t>(count);
    if (begin == end) return;
  }

  const std::uint64_t whole = (end - begin) / 8;
  reserve(static_cast<std::size_t>(whole) + 8);
  from = pendingBits_ == 0 ? appendScanBytes<0>(from, whole) : appendScanBytes<1>(from, whole);
  const auto rest = static_cast<int>((end - begin) % 8);
  if (rest != 0) put(static_cast<std::uint32_t>(next() >> (8 - rest)), rest);
}

template <int Shifted>
const std::uint8_t* StuffedBytes::appendScanBytes(const std::uint8_t* from, std::uint64_t count) {
  // In locals: the stores through |to| could otherwise be the members'.
  const int p = pendingBits_;
  std::uint64_t pending = pending_;
  std::uint8_t* to = bytes_.data() + size_;
  const auto emitByte = [&to](std::uint8_t byte) {
    *to++ = byte;
    if (byte == 0xFF) *to++ = 0;
  };
  while (count != 0) {
    // Eight bytes at a time while none of them is 0xFF (so none is
    // stuffing): eight bytes out for eight in, stored as they are unless
    // one of them is 0xFF. (|from| holds as many bytes as are left to
    // append, and their stuffing.)
    std::uint64_t word;
    if (count >= 8 && (std::memcpy(&word, from, 8), !hasByteFF(word))) {
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      // The pending bits, then the word's first 64 - p; its last p bits pend.
      const std::uint64_t out = Shifted ? (pending << (64 - p)) | (word >> p) : word;
      if constexpr (Shifted) pending = word;
      if (!hasByteFF(out)) {
        std::uint64_t stored = out;
        if constexpr (std::endian::native == std::endian::little) stored = __builtin_bswap64(stored);
        std::memcpy(to, &stored, 8);
        to += 8;
      } else {
        for (int shift = 56; shift >= 0; shift -= 8) emitByte(static_cast<std::uint8_t>(out >> shift));
      }
      from += 8;
      count -= 8;
      continue;
    }
    // Else one byte, and the 0x00 after it if it is 0xFF.
    const std::uint8_t byte = *from++;
    if (byte == 0xFF) ++from;
    --count;
    if constexpr (Shifted) {
      pending = (pending << 8) | byte;
      emitByte(static_cast<std::uint8_t>(pending >> p));
    } else {
      emitByte(byte);
    }
  }
  size_ = static_cast<std::size_t>(to - bytes_.data());
  if constexpr (Shifted) pending_ = pending & ((std::uint64_t{1} << p) - 1);
  return from;
}

void StuffedBytes::padLastByte() {
  if (pendingBits_ != 0) put((1u << (8 - pendingBits_)) - 1, 8 - pendingBits_);
}

std::size_t unstuffedSize(const std::uint8_t* scan, std::size_t size) {
  // Each 0xFF is followed by a 0x00 that is not the scan's: count the 0xFF
  // bytes, eight at a time. In a word that has any, a byte of ~word is 0
  // where the word has 0xFF: its low seven bits plus 0x7F stay below 0x80,
  // and so does the byte itself; the high bits left are summed by a
  // multiplication into the top byte.
  constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
  std::size_t marks = 0;
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, scan + i, 8);
    if (!hasByteFF(word)) continue;
    const std::uint64_t inverse = ~word;
    const std::uint64_t highBits = ~(((inverse & low) + low) | inverse | low);
    marks += static_cast<std::size_t>(((highBits >> 7) * 0x0101010101010101u) >> 56);
  }
  for (; i < size; ++i) marks += scan[i] == 0xFF ? 1 : 0;
  return size - marks;
}

std::size_t lastScanBytes(const std::uint8_t* scan, std::size_t size, std::uint8_t* out, std::size_t count) {
  // Backwards: a 0x00 right after a 0xFF is its stuffing (a 0xFF is always
  // the scan's own byte, and the byte after it always that 0x00).
  std::size_t found = 0;
  std::size_t i = size;
  while (i > 0 && found < count) {
    --i;
    if (scan[i] == 0 && i > 0 && scan[i - 1] == 0xFF) continue;
    ++found;
    out[count - found] = scan[i];
  }
  if (found < count) std::memmove(out, out + (count - found), found);
  return found;
}

std::uint32_t bitsAt(const std::uint8_t* data, std::uint64_t begin, int count) {
  std::uint32_t bits = 0;
  for (int i = 0; i < count; ++i, ++begin) bits = (bits << 1) | ((data[begin / 8] >> (7 - begin % 8)) & 1u);
  return bits;
}

}  // namespace kastelmo::entropy
