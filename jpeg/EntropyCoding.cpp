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

void StuffedBytes::append(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end) {
  // Up to the next whole byte of |data|.
  const auto lead = static_cast<int>(std::min<std::uint64_t>((8 - begin % 8) % 8, end - begin));
  if (lead != 0) put(bitsAt(data, begin, lead), lead);
  begin += static_cast<std::uint64_t>(lead);

  // Then 64 bits at a time behind the pending bits: eight bytes out for
  // eight in, copied as they are unless one of them is 0xFF.
  reserve(static_cast<std::size_t>((end - begin) / 8) + 8);
  const std::uint64_t words = (end - begin) / 64;
  if (pendingBits_ == 0) {
    appendWords<0>(data + begin / 8, words);
  } else {
    appendWords<1>(data + begin / 8, words);
  }
  begin += 64 * words;
  for (; end - begin >= 8; begin += 8) put(data[begin / 8], 8);
  if (end > begin) put(bitsAt(data, begin, static_cast<int>(end - begin)), static_cast<int>(end - begin));
}

template <int Shifted>
void StuffedBytes::appendWords(const std::uint8_t* from, std::uint64_t words) {
  const int p = pendingBits_;
  std::uint8_t* to = bytes_.data() + size_;
  for (std::uint64_t i = 0; i < words; ++i, from += 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    // The pending bits, then the word's first 64 - p; its last p bits pend.
    const std::uint64_t out = Shifted ? (pending_ << (64 - p)) | (word >> p) : word;
    if constexpr (Shifted) pending_ = word;
    // A byte of |out| is 0xFF when that byte of ~out is 0.
    if (((~out - 0x0101010101010101u) & out & 0x8080808080808080u) == 0) {
      std::uint64_t stored = out;
      if constexpr (std::endian::native == std::endian::little) stored = __builtin_bswap64(stored);
      std::memcpy(to, &stored, 8);
      to += 8;
    } else {
      for (int shift = 56; shift >= 0; shift -= 8) {
        *to++ = static_cast<std::uint8_t>(out >> shift);
        if (static_cast<std::uint8_t>(out >> shift) == 0xFF) *to++ = 0;
      }
    }
  }
  size_ = static_cast<std::size_t>(to - bytes_.data());
  pending_ &= (std::uint64_t{1} << p) - 1;
}

void StuffedBytes::padLastByte() {
  if (pendingBits_ != 0) put((1u << (8 - pendingBits_)) - 1, 8 - pendingBits_);
}

std::size_t unstuff(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < size) {
    // Up to and with the next 0xFF as they are, then past its 0x00.
    const void* ff = std::memchr(data + i, 0xFF, size - i);
    const std::size_t span =
        ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data) + 1 - i : size - i;
    std::memcpy(out + written, data + i, span);
    written += span;
    i += span;
    if (ff && i < size && data[i] == 0) ++i;
  }
  return written;
}

std::uint32_t bitsAt(const std::uint8_t* data, std::uint64_t begin, int count) {
  std::uint32_t bits = 0;
  for (int i = 0; i < count; ++i, ++begin) bits = (bits << 1) | ((data[begin / 8] >> (7 - begin % 8)) & 1u);
  return bits;
}

}  // namespace kastelmo::entropy
