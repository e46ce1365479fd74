#include "core/SpooledKeySet.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/Errors.h"
#include "base/TemporaryFiles.h"

namespace kastelmo::batch {

namespace {

constexpr unsigned kFirstBits = 10;
constexpr unsigned kTagBits = 24;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 40) - 1;
constexpr std::uint64_t kTagMask = (std::uint64_t{1} << kTagBits) - 1;
// Records are written in blocks of this size or more.
constexpr std::size_t kWriteBlock = 64 * 1024;

// A record: the key's and the value's sizes (4 bytes each, in the
// machine's order: the file is read back by this process only), the key, the
// value.
constexpr std::size_t kHeaderBytes = 8;

std::uint64_t tagOf(std::uint64_t hash) { return hash & kTagMask; }
std::uint64_t tagOfSlot(std::uint64_t slot) { return slot >> 40; }
std::uint64_t offsetOfSlot(std::uint64_t slot) { return (slot & kOffsetMask) - 1; }

bool readAt(int fd, char* into, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

SpooledKeySet::SpooledKeySet(const std::string& folder, Hash hash)
    : hash_(std::move(hash)),
      spool_(createNamelessFile(folder)),
      slots_(std::size_t{1} << kFirstBits),
      bits_(kFirstBits) {
  if (!spool_) throw EFCreateError(folder);
}

std::uint64_t SpooledKeySet::hashOf(std::string_view key) const {
  return hash_ ? hash_(key) : std::hash<std::string_view>{}(key);
}

std::size_t SpooledKeySet::slotOf(std::string_view key, std::uint64_t hash, bool& found) const {
  // The slot from the hash's top bits, the tag from its bottom ones: keys
  // that meet in one place of the table still differ in their tags.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash >> (64 - bits_));; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      found = false;
      return i;
    }
    if (tagOfSlot(slot) == tagOf(hash) && recordAt(offsetOfSlot(slot)).key == key) {
      found = true;
      return i;
    }
  }
}

SpooledKeySet::Record SpooledKeySet::recordAt(std::uint64_t offset) const {
  std::uint32_t sizes[2];  // the key's, the value's
  if (offset >= written_) {
    const char* bytes = pending_.data() + (offset - written_);
    std::memcpy(sizes, bytes, kHeaderBytes);
    return {std::string(bytes + kHeaderBytes, sizes[0]), std::string(bytes + kHeaderBytes + sizes[0], sizes[1])};
  }
  std::string both;
  if (readAt(spool_.get(), reinterpret_cast<char*>(sizes), kHeaderBytes, offset)) {
    both.resize(std::size_t{sizes[0]} + sizes[1]);
    if (readAt(spool_.get(), both.data(), both.size(), offset + kHeaderBytes)) {
      return {both.substr(0, sizes[0]), both.substr(sizes[0])};
    }
  }
  throw EReadError("the list's names kept in $TMPDIR cannot be read back");
}

std::optional<std::string> SpooledKeySet::find(std::string_view key) const {
  bool found = false;
  const std::size_t i = slotOf(key, hashOf(key), found);
  if (!found) return std::nullopt;
  return recordAt(offsetOfSlot(slots_[i])).value;
}

bool SpooledKeySet::insert(std::string_view key, std::string_view value) {
  const std::uint64_t hash = hashOf(key);
  bool found = false;
  std::size_t i = slotOf(key, hash, found);
  if (found) return false;
  const std::uint64_t offset = written_ + pending_.size();
  if (offset + 1 > kOffsetMask) throw EWriteError("more than a terabyte of names in one list");
  const std::uint32_t sizes[2] = {static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(value.size())};
  pending_.append(reinterpret_cast<const char*>(sizes), kHeaderBytes).append(key).append(value);
  slots_[i] = (tagOf(hash) << 40) | (offset + 1);
  ++size_;
  if (pending_.size() >= kWriteBlock) flush();
  // At most three slots in four taken: a missing key's search stays short.
  if (size_ * 4 > slots_.size() * 3) grow();
  return true;
}

void SpooledKeySet::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t put =
        ::pwrite(spool_.get(), pending_.data() + done, pending_.size() - done, static_cast<off_t>(written_ + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw EWriteError("the list's names cannot be kept in $TMPDIR");
    done += static_cast<std::size_t>(put);
  }
  written_ += pending_.size();
  pending_.clear();
}

void SpooledKeySet::grow() {
  // The slots keep only 24 bits of each hash: the keys are read back from
  // the file in order, one pass, and placed again in a table twice the size.
  flush();
  std::vector<std::uint64_t> bigger(slots_.size() * 2);
  const unsigned bits = bits_ + 1;
  const std::size_t mask = bigger.size() - 1;
  std::string block;
  std::uint64_t blockStart = 0;
  std::uint64_t offset = 0;
  const auto ensure = [&](std::uint64_t from, std::size_t size) {
    // |size| bytes from |from| within block.
    if (from >= blockStart && from + size <= blockStart + block.size()) return;
    const std::size_t want = std::max<std::size_t>(size, 1 << 20);
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(want, written_ - from));
    block.resize(available);
    blockStart = from;
    if (available < size || !readAt(spool_.get(), block.data(), available, from)) {
      throw EReadError("the list's names kept in $TMPDIR cannot be read back");
    }
  };
  while (offset < written_) {
    ensure(offset, kHeaderBytes);
    std::uint32_t sizes[2];
    std::memcpy(sizes, block.data() + (offset - blockStart), kHeaderBytes);
    const std::uint32_t keySize = sizes[0];
    const std::uint32_t valueSize = sizes[1];
    ensure(offset, kHeaderBytes + keySize);
    const std::string_view key(block.data() + (offset - blockStart) + kHeaderBytes, keySize);
    const std::uint64_t hash = hashOf(key);
    std::size_t i = static_cast<std::size_t>(hash >> (64 - bits));
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = (tagOf(hash) << 40) | (offset + 1);
    offset += kHeaderBytes + keySize + valueSize;
  }
  slots_ = std::move(bigger);
  bits_ = bits;
}

}  // namespace kastelmo::batch
