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

namespace {

// The key of a folder as sameEntryKey makes it, and whether the names in it
// are compared without case.
struct FolderKey {
  std::string key;
  bool foldsCase = false;
};

// |folder| given by name, absolute or relative; it need not exist yet.
FolderKey folderKeyOf(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (error) absolute = folder;
  // The folder as the file system finds it: in the part that exists, links
  // and ".." are resolved as it resolves them (after a link to a folder, ".."
  // leads up from where the link points); the rest goes by name.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute;
  resolved = resolved.lexically_normal();
  // Walk up to the nearest folder that exists; what lies below it is not
  // made yet and compares by name.
  fs::path existing = resolved;
  fs::path rest;
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (!existing.has_relative_path()) return {resolved.string() + "/", false};  // nothing exists, not even the root
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  const bool folds = ignoresCase(existing.string());
  std::string key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/";
  if (!rest.empty()) key += (folds ? asciiLower(rest.string()) : rest.string()) + "/";
  return {key, folds};
}

// The key of the entry |name| in the folder of |folderKey|. The JPEG's own
// name is not resolved: a link there is replaced, not written through.
std::string entryKey(const FolderKey& folderKey, const std::string& name) {
  return folderKey.key + (folderKey.foldsCase ? asciiLower(name) : name);
}

}  // namespace

std::string sameEntryKey(const std::string& path) {
  const std::filesystem::path named(path);
  return entryKey(folderKeyOf(named.parent_path()), named.filename().string());
}

std::string EntryKeys::keyOf(const std::string& path) {
  const std::filesystem::path named(path);
  const std::string folder = named.parent_path().string();
  auto known = folders_.find(folder);
  if (known == folders_.end()) {
    const FolderKey key = folderKeyOf(named.parent_path());
    known = folders_.emplace(folder, std::pair{key.key, key.foldsCase}).first;
  }
  return entryKey({known->second.first, known->second.second}, named.filename().string());
}

std::vector<std::optional<std::size_t>> earlierSameDestination(const std::vector<std::string>& dests) {
  std::vector<std::optional<std::size_t>> earlier(dests.size());
  EntryKeys keys;
  std::unordered_map<std::string, std::size_t> firstFor;
  for (std::size_t i = 0; i < dests.size(); ++i) {
    const auto [taken, isNew] = firstFor.try_emplace(keys.keyOf(dests[i]), i);
    if (!isNew) earlier[i] = taken->second;
  }
  return earlier;
}

}  // namespace kastelmo::batch
