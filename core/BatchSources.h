#pragma once

// The bitmaps a batch converts, found from the files and folders a user
// named (on the command line, or dropped on the window).

#include <sys/types.h>

#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Errors.h"

namespace kastelmo::batch {

// A bitmap to convert.
struct Source {
  // The file: as named, or for one found in a named folder, that folder as
  // named joined with the path found below it ("scans/2024/a.bmp").
  std::string path;
  // Where its JPEG goes below an output folder: empty for a file named
  // itself; for one found in a named folder, the folder's own name and the
  // subfolders below it ("scans/2024"). A folder named "." or "/" adds no
  // name of its own.
  std::string subfolder;
};

struct Expansion {
  std::vector<Source> sources;
  // The folders that could not be read (EFOpenError with the folder's path):
  // the bitmaps of the others are still found.
  std::vector<Error> unreadableFolders;
  // Folders named that were read before (named twice, or found below a
  // folder named earlier): they add nothing.
  std::vector<std::string> listedBefore;
};

// Whether |name| is a bitmap's name: it ends in ".bmp", in any case.
bool hasBitmapSuffix(std::string_view name);

// The sources of |named|, in the order named. A named file (or anything that
// is not a folder, a missing name included) is taken as it is, whatever its
// name. A named folder (a symbolic link to one is followed) gives the regular
// files in it whose names end in ".bmp" in any case, sorted by name, and with
// |recursive| those of its subfolders, depth first, each folder's entries
// sorted by name. Symbolic links to folders below a named folder are not
// followed (as find does), and no folder is read twice, so a link loop or a
// mount that contains itself ends. Once |stop| is requested no more entries
// are read: what was found until then is returned.
Expansion expandSources(const std::vector<std::string>& named, bool recursive, std::stop_token stop = {});

// expandSources one name at a time, for names that come as a list is read:
// the sources of each name are added to |out| as expandSources gives them,
// and no folder is read twice in all the names given.
class SourceExpander {
 public:
  explicit SourceExpander(bool recursive, std::stop_token stop = {});
  ~SourceExpander();
  void add(const std::string& named, Expansion& out);

 private:
  bool recursive_;
  std::stop_token stop_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace kastelmo::batch
