#include "jpeg/EntropyCoding.h"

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

void StuffedBytes::reserve(std::size_t more) {
  // A byte may become two.
  if (bytes_.size() - size_ < 2 * more) bytes_.resize(size_ + 2 * more + 64);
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

  // Then 32 bits at a time behind the pending bits: four bytes out for four
  // in, copied as they are unless one of them is 0xFF.
  reserve(static_cast<std::size_t>((end - begin) / 8) + 8);
  const std::uint8_t* from = data + begin / 8;
  for (; end - begin >= 32; begin += 32, from += 4) {
    const std::uint64_t word = (std::uint64_t{from[0]} << 24) | (std::uint64_t{from[1]} << 16) |
                               (std::uint64_t{from[2]} << 8) | std::uint64_t{from[3]};
    const std::uint64_t all = (pending_ << 32) | word;
    const auto out = static_cast<std::uint32_t>(all >> pendingBits_);
    pending_ = all & ((std::uint64_t{1} << pendingBits_) - 1);
    // A byte of |out| is 0xFF when that byte of ~out is 0.
    const std::uint32_t inverse = ~out;
    if (((inverse - 0x01010101u) & out & 0x80808080u) == 0) {
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(out >> 24), static_cast<std::uint8_t>(out >> 16),
                                     static_cast<std::uint8_t>(out >> 8), static_cast<std::uint8_t>(out)};
      std::memcpy(bytes_.data() + size_, bytes, 4);
      size_ += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) emit(static_cast<std::uint8_t>(out >> shift));
    }
  }
  for (; end - begin >= 8; begin += 8) put(data[begin / 8], 8);
  if (end > begin) put(bitsAt(data, begin, static_cast<int>(end - begin)), static_cast<int>(end - begin));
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
