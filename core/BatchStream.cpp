#include "core/BatchStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace kastelmo::batch {

namespace {

std::string destinationKey(const std::string& entryKey) { return "D" + entryKey; }

std::string sourceKey(const struct stat& st) {
  std::string key = "S";
  key.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
  key.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
  return key;
}

// Where the symbolic link |path| leads (the JPEG of an earlier source may be
// replacing that file), or |path| itself when that cannot be told.
std::string whereLinkLeads(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved) return resolved.get();
  // A link to nothing yet (to where the JPEG is to be): its target as
  // written, from the link's folder.
  std::string target(PATH_MAX, '\0');
  const ssize_t size = ::readlink(path.c_str(), target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return path;
  target.resize(static_cast<std::size_t>(size));
  if (target.front() == '/') return target;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
}

}  // namespace

JobPlanner::JobPlanner(Placement placement, std::string outputFolder, WhenExists whenExists,
                       const std::string& temporaryFolder)
    : placement_(placement), outputFolder_(std::move(outputFolder)), whenExists_(whenExists), taken_(temporaryFolder) {}

Job JobPlanner::plan(const Source& source) {
  Job job;
  job.source = source.path;
  job.dest = destinationFor(source, placement_, outputFolder_);
  // The same checks as planJobs, in its order; what it compares with the
  // whole batch is compared with the sources planned so far.
  struct stat st {};
  bool found = ::lstat(job.source.c_str(), &st) == 0;
  const bool link = found && S_ISLNK(st.st_mode);
  if (link) found = ::stat(job.source.c_str(), &st) == 0;
  if (found) {
    job.sourceBytes = static_cast<std::int64_t>(st.st_size);
    taken_.insert(sourceKey(st), job.source);
  }
  const std::string dest = destinationKey(keys_.keyOf(job.dest));
  if (auto earlier = taken_.find(dest)) {
    job.refusal = Refusal::DestinationTaken;
    job.otherSource = std::move(*earlier);
    return job;
  }
  taken_.insert(dest, job.source);
  if (::stat(job.dest.c_str(), &st) == 0) {
    if (auto same = taken_.find(sourceKey(st))) {
      job.refusal = Refusal::DestinationIsSource;
      job.otherSource = std::move(*same);
      return job;
    }
  }
  if (auto writer = taken_.find(destinationKey(keys_.keyOf(link ? whereLinkLeads(job.source) : job.source)))) {
    job.refusal = Refusal::SourceIsDestination;
    job.otherSource = std::move(*writer);
    return job;
  }
  job.skip = leavesExisting(job.source, job.dest, whenExists_);
  return job;
}

}  // namespace kastelmo::batch
