#pragma once

// Where batch mode (-o DIR) writes each source's JPEG.

#include <string>
#include <vector>

namespace kastelmo::cli {

// The JPEG's name for |source|: its last path component with a final ".bmp"
// or ".BMP" replaced by ".jpg", or with ".jpg" appended when it has neither.
// Only the last component is taken, so the JPEG lands in the folder whatever
// folders the source's path goes through.
std::string jpegNameFor(const std::string& source);

// |name| in |folder|.
std::string pathInFolder(const std::string& folder, const std::string& name);

// Two sources whose JPEGs would have the same path.
struct NameCollision {
  std::string first;
  std::string second;
  std::string dest;
};

// Every later source whose destination an earlier one already takes, with
// that earlier one; |dests| holds the destination of each of |sources|.
std::vector<NameCollision> findCollisions(const std::vector<std::string>& sources,
                                          const std::vector<std::string>& dests);

}  // namespace kastelmo::cli
