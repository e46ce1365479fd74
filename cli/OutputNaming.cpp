/*
 * Works out where each source's JPEG goes in an output folder and which sources would share a
 * path, from the text of the names alone.
 */
#include "cli/OutputNaming.h"

#include <string_view>
#include <unordered_map>

#include "core/Texts.h"

namespace kastelmo::cli {

std::string jpegNameFor(const std::string& source) {
  const auto slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  for (const std::string_view suffix : {".bmp", ".BMP"}) {
    if (name.size() >= suffix.size() && std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
      name.resize(name.size() - suffix.size());
      // Without this stop "a.BMP.bmp" would lose both suffixes instead of the last one.
      break;
    }
  }
  return name + texts::kJpegSuffix;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<NameCollision> findCollisions(const std::vector<std::string>& sources,
                                          const std::vector<std::string>& dests) {
  std::vector<NameCollision> collisions;
  std::unordered_map<std::string, std::size_t> firstFor;
  for (std::size_t i = 0; i < dests.size(); ++i) {
    // try_emplace leaves an existing entry as it is, so of three equal destinations the second and
    // the third are both paired with the first.
    const auto [taken, isNew] = firstFor.try_emplace(dests[i], i);
    if (!isNew) collisions.push_back({sources[taken->second], sources[i], dests[i]});
  }
  return collisions;
}

}  // namespace kastelmo::cli
