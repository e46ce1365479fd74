/*
 * Takes the size from stat without opening the file; an empty file also gives 0.
 */
#include "picture/FileSize.h"

#include <sys/stat.h>

namespace kastelmo {

std::int64_t lookupFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kastelmo
