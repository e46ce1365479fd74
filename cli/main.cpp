// kastelmo-convert: the window's conversion, driven from a command line, for
// one file or for many on every processor. See CommandLine.h for the forms.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "base/StandardDescriptors.h"
#include "cli/CommandLine.h"
#include "cli/CoreCalls.h"
#include "cli/Jobs.h"
#include "cli/Messages.h"
#include "cli/Quoting.h"
#include "cli/Report.h"
#include "cli/SourceList.h"
#include "cli/StandardStreams.h"

namespace kastelmo::cli {
namespace {

// The sources on the command line, then those of the list.
std::vector<std::string> allSources(const CommandLine& line) {
  std::vector<std::string> sources = line.sources;
  if (line.filesFrom) {
    auto listed = readSourceList(*line.filesFrom, line.nulSeparated);
    sources.insert(sources.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  }
  return sources;
}

// --info: each source's information line, named when there are several.
int printInformation(const std::vector<std::string>& sources) {
  const bool named = sources.size() > 1;
  bool anyFailed = false;
  bool outputFailed = false;
  for (const std::string& source : sources) {
    const std::string prefix = named ? quoteName(source) + ": " : "";
    try {
      const std::string text = prefix + sourceInformation(source == "-" ? Endpoint("-", 0) : Endpoint(source)) + "\n";
      if (!outputFailed) outputFailed = !writeToStandardOutput(text);
    } catch (const Error& e) {
      anyFailed = true;
      complain(failureOf(e, source).text());
    } catch (const std::bad_alloc&) {
      anyFailed = true;
      complain(failureOf(EOutOfResources(), source).text());
    }
  }
  if (outputFailed) return reportStandardOutputFailure();
  return anyFailed ? 1 : 0;
}

// A folder that could not be read is told as a failed source is.
void reportUnreadable(const std::vector<Error>& folders) {
  for (const Error& folder : folders) complain(failureOf(folder, folder.path()).text());
}

int convert(const CommandLine& line, const batch::Expansion& found) {
  const bool singleFile = line.mode == Mode::Single;
  // The subfolders kept below DIR are made as their JPEGs need them.
  const batch::JobSettings settings{line.conversion, line.keepTimestamps, !singleFile};
  std::vector<batch::Job> jobs;
  if (singleFile) {
    jobs = planSingleJob(line.sources.front(), line.dest, line.whenExists);
  } else {
    const auto placement = line.outputDir.empty() ? batch::Placement::BesideSource : batch::Placement::IntoFolder;
    std::vector<std::string> sources;
    std::vector<std::string> dests;
    for (const auto& source : found.sources) {
      sources.push_back(source.path);
      dests.push_back(batch::destinationFor(source, placement, line.outputDir));
    }
    // Nothing is written when two sources would write one JPEG.
    jobs = batch::planJobs(sources, dests, line.whenExists);
    bool collided = false;
    for (const auto& job : jobs) {
      if (job.refusal != batch::Refusal::DestinationTaken) continue;
      complain(quoteInText(job.otherSource) + " and " + quoteInText(job.source) + " would both be written to " +
               quoteInText(job.dest));
      collided = true;
    }
    if (collided) return 2;
    reportUnreadable(found.unreadableFolders);
    const int status = found.unreadableFolders.empty() ? 0 : 1;
    if (sources.empty()) return status;
    if (!line.outputDir.empty()) {
      std::error_code error;
      std::filesystem::create_directories(line.outputDir, error);
      if (error) {
        complain(failureOf(Error(ErrorKind::FCreate, line.outputDir, 0, {}, SystemError{error.value()}), {}).text());
        return 1;
      }
    }
    batch::BatchProgress progress(jobs);
    Report report(line, jobs, progress);
    batch::runJobs(jobs, line.jobs, report, progress, {},
                   [&](std::size_t i, const RowProgress& rows) { return batch::runJob(jobs[i], settings, &rows); });
    return std::max(report.finish(), status);
  }
  batch::BatchProgress progress(jobs);
  Report report(line, jobs, progress);
  batch::runJobs(jobs, line.jobs, report, progress, {},
                 [&](std::size_t i, const RowProgress& rows) { return batch::runJob(jobs[i], settings, &rows); });
  return report.finish();
}

int run(int argc, char** argv) {
  auto parsed = parseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& line = std::get<CommandLine>(parsed);

  std::vector<std::string> sources;
  try {
    sources = allSources(line);
  } catch (const Error& e) {
    complain(failureOf(e, line.filesFrom.value_or("")).text());
    return 1;
  }
  if (line.mode == Mode::Single) return convert(line, {});
  const batch::Expansion found = batch::expandSources(sources, line.recursive);
  if (line.mode == Mode::Info) {
    std::vector<std::string> paths;
    for (const auto& source : found.sources) paths.push_back(source.path);
    reportUnreadable(found.unreadableFolders);
    return std::max(printInformation(paths), found.unreadableFolders.empty() ? 0 : 1);
  }
  return convert(line, found);
}

}  // namespace
}  // namespace kastelmo::cli

int main(int argc, char** argv) {
  // First of all: a closed 0, 1 or 2 would be the number of the next file
  // opened, a JPEG being written say, and the lines printed would go into it.
  if (!kastelmo::openClosedStandardDescriptors()) return 1;
  // A closed pipe on standard output is a failed write (exit status 1), not
  // the end of the process: the other conversions still finish.
  std::signal(SIGPIPE, SIG_IGN);
  return kastelmo::cli::exitStatus(kastelmo::cli::run(argc, argv));
}
