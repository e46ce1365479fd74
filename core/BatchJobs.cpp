#include "core/BatchJobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/BatchNaming.h"

namespace kastelmo::batch {

namespace {

using FileId = std::pair<dev_t, ino_t>;

bool isOlder(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The step, in nanoseconds, of the times the file system of |path| keeps: a
// time given to a file there is cut down to it.
std::int64_t timeStepOf(const std::string& path) {
  constexpr long kMsdosMagic = 0x4d44;
  constexpr long kExfatMagic = 0x2011BAB0;
  constexpr long kNtfsMagic = 0x5346544e;
  constexpr long kNtfs3Magic = 0x7366746e;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return 1;
  switch (static_cast<long>(fs.f_type)) {
    case kMsdosMagic:
      return 2'000'000'000;  // FAT: two seconds
    case kExfatMagic:
      return 10'000'000;  // ten milliseconds
    case kNtfsMagic:
    case kNtfs3Magic:
      return 100;
    default:
      return 1;
  }
}

// |time| cut down to a multiple of |step| nanoseconds.
struct timespec cutDown(struct timespec time, std::int64_t step) {
  if (step <= 1) return time;
  const std::int64_t ns = static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  const std::int64_t cut = ns - ((ns % step) + step) % step;
  return {static_cast<time_t>(cut / 1'000'000'000), static_cast<long>(cut % 1'000'000'000)};
}

}  // namespace

bool leavesExisting(const std::string& source, const std::string& dest, WhenExists whenExists) {
  if (whenExists == WhenExists::Replace) return false;
  struct stat destStat {};
  if (::lstat(dest.c_str(), &destStat) != 0) return false;  // nothing there: convert
  if (whenExists == WhenExists::Skip) return true;
  // Update: follow a link to what would be compared, as cp -u does.
  struct stat target {};
  struct stat sourceStat {};
  if (::stat(dest.c_str(), &target) != 0 || ::stat(source.c_str(), &sourceStat) != 0) return false;
  // On a file system with a coarser clock (a FAT stick keeps two seconds) a
  // JPEG given its source's time looks older than it: compare at that step,
  // as cp -u does.
  return !isOlder(target.st_mtim, cutDown(sourceStat.st_mtim, timeStepOf(dest)));
}

namespace {

// The source's times as they were before the conversion read it (the read
// itself may move its access time).
std::optional<FileTimes> timesOf(const std::string& source) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  return FileTimes{st.st_atim, st.st_mtim};
}

}  // namespace

std::vector<Job> planJobs(const std::vector<std::string>& sources, const std::vector<std::string>& dests,
                          WhenExists whenExists) {
  std::vector<Job> jobs(sources.size());
  std::map<FileId, std::size_t> sourceIds;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Job& job = jobs[i];
    job.source = sources[i];
    job.dest = dests[i];
    struct stat st {};
    if (::stat(job.source.c_str(), &st) == 0) {
      job.sourceBytes = static_cast<std::int64_t>(st.st_size);
      sourceIds.try_emplace(FileId{st.st_dev, st.st_ino}, i);
    }
  }
  const auto earlier = earlierSameDestination(dests);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    if (earlier[i]) {
      job.refusal = Refusal::DestinationTaken;
      job.otherSource = jobs[*earlier[i]].source;
      continue;
    }
    struct stat st {};
    if (::stat(job.dest.c_str(), &st) == 0) {
      if (const auto same = sourceIds.find(FileId{st.st_dev, st.st_ino}); same != sourceIds.end()) {
        job.refusal = Refusal::DestinationIsSource;
        job.otherSource = jobs[same->second].source;
        continue;
      }
    }
    job.skip = leavesExisting(job.source, job.dest, whenExists);
  }
  return jobs;
}

Outcome runJob(const Job& job, const JobSettings& settings, const RowProgress* progress, HelperThreads* pool) {
  Outcome outcome;
  if (job.refusal != Refusal::None) {
    outcome.status = Outcome::Status::Refused;
    return outcome;
  }
  if (job.skip) {
    outcome.status = Outcome::Status::Skipped;
    return outcome;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    if (settings.makeFolders && !job.destStream) {
      // A folder that cannot be made shows as the JPEG that cannot be created.
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(job.dest).parent_path(), ignored);
    }
    const bool files = !job.sourceStream && !job.destStream;
    const Endpoint source = job.sourceStream ? Endpoint(job.source, *job.sourceStream) : Endpoint(job.source);
    Endpoint dest = job.destStream ? Endpoint(job.dest, *job.destStream) : Endpoint(job.dest);
    // Set on the JPEG before it takes its name: nothing put at the name
    // meanwhile gets them.
    if (settings.keepTimestamps && files) dest.times = timesOf(job.source);
    const ConvertedJpeg converted = convertBitmap(source, dest, settings.conversion, progress, pool);
    outcome.bytes = converted.bytes;
    outcome.reduction = converted.reduction;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.status = Outcome::Status::Converted;
  } catch (...) {
    return outcomeOfException(std::current_exception());
  }
  return outcome;
}

Tally tallyOf(Outcome::Status status) {
  switch (status) {
    case Outcome::Status::Converted:
      return Tally::Converted;
    case Outcome::Status::Skipped:
      return Tally::Skipped;
    case Outcome::Status::Refused:
    case Outcome::Status::Failed:
      return Tally::Failed;
    case Outcome::Status::Cancelled:
      break;
  }
  return Tally::Stopped;
}

Outcome outcomeOfException(const std::exception_ptr& thrown) {
  Outcome outcome;
  try {
    std::rethrow_exception(thrown);
  } catch (const Cancelled&) {
    outcome.status = Outcome::Status::Cancelled;
  } catch (...) {
    outcome.error = errorOfException(std::current_exception());
  }
  return outcome;
}

}  // namespace kastelmo::batch
