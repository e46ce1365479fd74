#pragma once

// Where a batch writes each source's JPEG, and which destinations are one
// file as the file system sees them.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/BatchSources.h"

namespace kastelmo::batch {

enum class Placement {
  IntoFolder,    // the output folder, the source's subfolder below it kept
  BesideSource,  // the source's own folder
};

// The JPEG's name for |source|: its last path component with a final ".bmp"
// (in any case) replaced by ".jpg", or with ".jpg" appended when it has none.
std::string jpegNameFor(const std::string& source);

// |name| in |folder| (the name alone for an empty folder).
std::string pathInFolder(const std::string& folder, const std::string& name);

// The JPEG's path for |source|: with IntoFolder |outputFolder|/subfolder/name,
// with BesideSource the source's folder/name.
std::string destinationFor(const Source& source, Placement placement, const std::string& outputFolder);

// A key equal for two paths exactly when they name the same entry as the
// file system will see them, whether the entry and its folders exist yet or
// not: the nearest existing folder by device and inode, then the rest of the
// path (without "." and with ".." taken back), folded to lower case where
// that folder's file system ignores case (FAT, exFAT, NTFS, SMB, HFS+, or an
// ext4 folder with case folding; ASCII letters are folded).
std::string sameEntryKey(const std::string& path);

// sameEntryKey for one path after another, most of them in a few folders:
// each folder is looked up once, the first time, so a folder made since (the
// output folder, say) keeps the key it was first given and the keys of one
// batch stay comparable.
class EntryKeys {
 public:
  std::string keyOf(const std::string& path);

 private:
  // A folder as named: its key, and whether names in it are compared without case.
  std::unordered_map<std::string, std::pair<std::string, bool>> folders_;
};

// For each of |dests|, the index of the first earlier one that is the same
// file as sameEntryKey compares them; none for the first of each file.
std::vector<std::optional<std::size_t>> earlierSameDestination(const std::vector<std::string>& dests);

}  // namespace kastelmo::batch
