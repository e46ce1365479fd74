#include "cli/Jobs.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <new>
#include <utility>

#include "cli/CoreCalls.h"
#include "cli/StandardStreams.h"
#include "core/Texts.h"
#include "picture/FileSize.h"

namespace kastelmo::cli {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The file |path| names, following links; none when it cannot be looked up.
std::optional<FileId> fileIdOf(const std::string& path, std::int64_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
  return FileId{st.st_dev, st.st_ino};
}

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Failure sameFile(const std::string& source, const std::string& dest) {
  return {"'" + source + "' and '" + dest + "' are the same file", Error(ErrorKind::FCreate, dest).kind()};
}

// The error as the user would see it: a path the program made up for
// standard input or output is named "-".
Error asNamed(const Error& error, const Job& job, const std::string& readFrom, const std::string& writeTo) {
  std::string path = error.path();
  if (path == readFrom) path = job.source;
  if (path == writeTo) path = job.dest;
  return Error(error.errorKind(), path, error.code());
}

}  // namespace

Failure failureOf(const Error& error) { return {texts::errorBoxText(texts::errorMessage(error)), error.kind()}; }

std::vector<Job> planJobs(const std::vector<std::string>& sources, const std::vector<std::string>& dests,
                          bool noClobber, bool singleFile) {
  std::vector<Job> jobs(sources.size());
  std::map<FileId, std::size_t> sourceIds;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Job& job = jobs[i];
    job.source = sources[i];
    job.dest = dests[i];
    job.fromStandardInput = singleFile && job.source == "-";
    job.toStandardOutput = singleFile && job.dest == "-";
    if (job.fromStandardInput) continue;
    if (const auto id = fileIdOf(job.source, &job.sourceBytes)) sourceIds.try_emplace(*id, i);
  }
  for (Job& job : jobs) {
    if (job.toStandardOutput) continue;
    if (const auto id = fileIdOf(job.dest)) {
      if (const auto same = sourceIds.find(*id); same != sourceIds.end()) {
        job.refused = sameFile(jobs[same->second].source, job.dest);
        continue;
      }
    }
    job.skip = noClobber && entryExists(job.dest);
  }
  return jobs;
}

Outcome runJob(const Job& job, const ConversionOptions& options) {
  Outcome outcome;
  if (job.refused) {
    outcome.failure = *job.refused;
    return outcome;
  }
  if (job.skip) {
    outcome.status = Outcome::Status::Skipped;
    return outcome;
  }
  std::string readFrom = job.source;
  std::string writeTo = job.dest;
  try {
    const auto start = std::chrono::steady_clock::now();
    std::optional<SpooledStandardInput> input;
    std::optional<StandardOutputFile> output;
    if (job.fromStandardInput) readFrom = input.emplace().path();
    if (job.toStandardOutput) writeTo = output.emplace().path();
    convertFile(readFrom, writeTo, options);
    outcome.bytes = output ? output->copyToStandardOutput() : lookupFileSize(writeTo);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.status = Outcome::Status::Converted;
  } catch (const Error& e) {
    outcome.failure = failureOf(asNamed(e, job, readFrom, writeTo));
  } catch (const std::bad_alloc&) {
    outcome.failure = failureOf(EOutOfResources());
  }
  return outcome;
}

}  // namespace kastelmo::cli
