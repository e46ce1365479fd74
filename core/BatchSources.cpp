#include "core/BatchSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

namespace kastelmo::batch {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

bool isFolder(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The name a named folder keeps below an output folder: its last component,
// none for ".", ".." and "/".
std::string ownName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

struct Entry {
  std::string name;
  bool folder = false;  // a real folder, not a link to one
  struct stat st {};    // a folder's, as listed
};

class FolderWalk {
 public:
  FolderWalk(bool recursive, std::stop_token stop, Expansion& out, std::set<FolderId>& seen)
      : recursive_(recursive), stop_(std::move(stop)), out_(out), seen_(seen) {}

  void visit(const std::string& folder, const std::string& subfolder, const struct stat& st) {
    if (stop_.stop_requested() || !seen_.insert({st.st_dev, st.st_ino}).second) return;
    std::vector<Entry> entries;
    if (const int error = list(folder, entries); error != 0) {
      out_.unreadableFolders.push_back(EFOpenError(folder, SystemError{error}));
      return;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
      const std::string path = joined(folder, entry.name);
      if (entry.folder) {
        // Its status as listed (relative to the folder, so that no path
        // length stops it); a folder that cannot be read is reported.
        if (recursive_) visit(path, joined(subfolder, entry.name), entry.st);
      } else {
        out_.sources.push_back({path, subfolder});
      }
    }
  }

 private:
  // The folders and bitmap files of |folder| (those read before a stop);
  // the system's error number when it cannot be read, else 0.
  int list(const std::string& folder, std::vector<Entry>& entries) const {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return errno;
    const int fd = ::dirfd(dir.get());
    while (const dirent* d = ::readdir(dir.get())) {
      if (stop_.stop_requested()) break;
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Not following links: a link to a folder is no folder of the walk.
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        entries.push_back({name, true, st});
        continue;
      }
      if (!hasBitmapSuffix(name)) continue;
      // A bitmap is a regular file, or a link to one; a FIFO or device
      // named like one would block or never end.
      if (S_ISLNK(st.st_mode) && ::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
      if (S_ISREG(st.st_mode)) entries.push_back({name, false, {}});
    }
    return 0;
  }

  const bool recursive_;
  const std::stop_token stop_;
  Expansion& out_;
  std::set<FolderId>& seen_;
};

}  // namespace

bool hasBitmapSuffix(std::string_view name) {
  constexpr std::string_view suffix = ".bmp";
  if (name.size() < suffix.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

Expansion expandSources(const std::vector<std::string>& named, bool recursive, std::stop_token stop) {
  Expansion out;
  SourceExpander expander(recursive, stop);
  for (const std::string& path : named) {
    if (stop.stop_requested()) break;
    expander.add(path, out);
  }
  return out;
}

SourceExpander::SourceExpander(bool recursive, std::stop_token stop) : recursive_(recursive), stop_(std::move(stop)) {}

SourceExpander::~SourceExpander() = default;

void SourceExpander::add(const std::string& path, Expansion& out) {
  struct stat st {};
  if (!path.empty() && path != "-" && isFolder(path, &st)) {
    // A folder read before, named again or below one named before: its
    // bitmaps are in the batch already.
    if (seen_.count({st.st_dev, st.st_ino}) != 0) {
      out.listedBefore.push_back(path);
      return;
    }
    FolderWalk(recursive_, stop_, out, seen_).visit(path, ownName(path), st);
  } else {
    out.sources.push_back({path, {}});
  }
}

}  // namespace kastelmo::batch
