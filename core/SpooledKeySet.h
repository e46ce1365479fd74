#pragma once

// A set of keys, each with a value, that takes about eight to twenty bytes of
// memory a key however long the keys are: the keys and their values are
// written one after the other into a temporary file that has no name, and
// memory holds only a table with, for each key, 24 bits of its hash and where
// it lies in the file. A lookup whose hash bits match reads the key back and
// compares it whole, so two keys of one hash are still told apart; the file
// is read only then (one key in 16 million matches by chance).
//
// For the checks of a batch read from a list as it comes, where holding every
// name in memory would grow without bound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/UniqueFd.h"

namespace kastelmo::batch {

class SpooledKeySet {
 public:
  using Hash = std::function<std::uint64_t(std::string_view)>;

  // The file is made in |folder| ($TMPDIR, say). |hash| replaces the
  // standard hash of strings (a test gives one that makes every key collide).
  // Errors: EFCreateError(folder) when no file can be made there.
  explicit SpooledKeySet(const std::string& folder, Hash hash = {});
  SpooledKeySet(const SpooledKeySet&) = delete;
  SpooledKeySet& operator=(const SpooledKeySet&) = delete;

  // The value kept with |key|, when |key| is in the set.
  // Errors: EReadError when the file cannot be read back.
  std::optional<std::string> find(std::string_view key) const;

  // Adds |key| with |value| unless |key| is in the set already (the first
  // value stays); whether it was added.
  // Errors: EWriteError when the file cannot be written (a full $TMPDIR),
  // EReadError as find.
  bool insert(std::string_view key, std::string_view value);

  std::size_t size() const noexcept { return size_; }
  // The bytes of memory the table takes.
  std::size_t tableBytes() const noexcept { return slots_.size() * sizeof(std::uint64_t); }

 private:
  struct Record {
    std::string key;
    std::string value;
  };

  std::uint64_t hashOf(std::string_view key) const;
  // The index of |key|'s slot, or of the empty slot where it would go.
  std::size_t slotOf(std::string_view key, std::uint64_t hash, bool& found) const;
  Record recordAt(std::uint64_t offset) const;
  void grow();
  void flush();

  Hash hash_;
  UniqueFd spool_;
  // Each slot: 0 when empty, else the top 24 bits of the key's hash and, in
  // the low 40, one more than where its record starts in the file (files up
  // to a terabyte of keys).
  std::vector<std::uint64_t> slots_;
  unsigned bits_ = 0;  // slots_.size() is 2^bits_
  std::size_t size_ = 0;
  // The records not written to the file yet: they start at written_.
  std::string pending_;
  std::uint64_t written_ = 0;
};

}  // namespace kastelmo::batch
