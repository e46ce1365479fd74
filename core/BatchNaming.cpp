#include "core/BatchNaming.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <unordered_map>

#include "core/Texts.h"

namespace kastelmo::batch {

namespace {

// Magic numbers of file systems that ignore case, those <linux/magic.h> lacks.
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kNtfsMagic = 0x5346544e;
constexpr long kNtfs3Magic = 0x7366746e;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kHfsPlusMagic = 0x482b;

bool ignoresCase(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case kExfatMagic:
    case kNtfsMagic:
    case kNtfs3Magic:
    case kCifsMagic:
    case kSmb2Magic:
    case SMB_SUPER_MAGIC:
    case kHfsPlusMagic:
      return true;
    default:
      break;
  }
#ifdef FS_CASEFOLD_FL
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return folded;
#else
  return false;
#endif
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string jpegNameFor(const std::string& source) {
  const auto slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  if (hasBitmapSuffix(name)) name.resize(name.size() - 4);
  return name + texts::kJpegSuffix;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string destinationFor(const Source& source, Placement placement, const std::string& outputFolder) {
  const std::string name = jpegNameFor(source.path);
  if (placement == Placement::BesideSource) {
    const auto slash = source.path.rfind('/');
    return slash == std::string::npos ? name : source.path.substr(0, slash + 1) + name;
  }
  return pathInFolder(pathInFolder(outputFolder, source.subfolder), name);
}

std::string sameEntryKey(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  // The folder as the file system finds it: in the part that exists, links
  // and ".." are resolved as it resolves them (after a link to a folder, ".."
  // leads up from where the link points); the rest goes by name. The JPEG's
  // own name is not resolved: a link there is replaced, not written through.
  fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
  if (error) parent = absolute.parent_path();
  absolute = (parent / absolute.filename()).lexically_normal();
  // Walk up to the nearest folder that exists; what lies below it is not
  // made yet and compares by name.
  fs::path folder = absolute.parent_path();
  fs::path rest = absolute.filename();
  struct stat st {};
  while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (!folder.has_relative_path()) return absolute.string();  // nothing exists, not even the root
    rest = folder.filename() / rest;
    folder = folder.parent_path();
  }
  std::string below = rest.string();
  if (ignoresCase(folder.string())) below = asciiLower(below);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + below;
}

std::vector<NameCollision> findCollisions(const std::vector<std::string>& sources,
                                          const std::vector<std::string>& dests) {
  std::vector<NameCollision> collisions;
  std::unordered_map<std::string, std::size_t> firstFor;
  for (std::size_t i = 0; i < dests.size(); ++i) {
    const auto [taken, isNew] = firstFor.try_emplace(sameEntryKey(dests[i]), i);
    if (!isNew) collisions.push_back({sources[taken->second], sources[i], dests[i]});
  }
  return collisions;
}

}  // namespace kastelmo::batch
