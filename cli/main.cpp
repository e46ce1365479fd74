// kastelmo-convert: the window's conversion, driven from a command line, for
// one file or for many on every processor. See CommandLine.h for the forms.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "base/MemoryReuse.h"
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

// The sources on the command line, then, with --files-from, those of the
// list as it is read, each folder among them giving its bitmaps: one at a
// time, so that a list is never held whole. Every mode takes its sources
// from here.
class Sources {
 public:
  // Errors: EFOpenError when the list cannot be opened.
  explicit Sources(const CommandLine& line) : line_(line), expander_(line.recursive) {
    if (line.filesFrom) list_.emplace(*line.filesFrom, line.nulSeparated);
  }

  // The next name given (a folder as named), or none at the end.
  // Errors: those of SourceListReader::next.
  std::optional<std::string> nextName() {
    if (operand_ < line_.sources.size()) return line_.sources[operand_++];
    return list_ ? list_->next() : std::nullopt;
  }

  // The next source, a folder's bitmaps in its place; a folder that cannot be
  // read is kept in unreadable().
  // Errors: those of SourceListReader::next.
  std::optional<batch::Source> nextSource() {
    while (found_.sources.empty() || taken_ == found_.sources.size()) {
      found_.sources.clear();
      taken_ = 0;
      const auto name = nextName();
      if (!name) return std::nullopt;
      expander_.add(*name, found_);
      // Not an error: said, so that a folder that gave nothing is not a mystery.
      for (const std::string& folder : found_.listedBefore) {
        complain(quoteName(folder) + ": its bitmaps are in the batch already (a folder read before)");
      }
      found_.listedBefore.clear();
    }
    return std::move(found_.sources[taken_++]);
  }

  const std::vector<Error>& unreadable() const { return found_.unreadableFolders; }

 private:
  const CommandLine& line_;
  std::size_t operand_ = 0;
  std::optional<SourceListReader> list_;
  batch::SourceExpander expander_;
  batch::Expansion found_;
  std::size_t taken_ = 0;
};

// Why a list ended early: the message for standard error, the exit status.
struct ListStop {
  std::string message;
  int status = 1;
};

// The message of an error reading a list: what stopped it.
ListStop listStopOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const NotAList& e) {
    return {e.what()};
  } catch (const Error& e) {
    const Failure failure = failureOf(e, e.path());
    return {failure.file.empty() ? failure.shown : failure.text()};
  } catch (const std::bad_alloc&) {
    return {failureOf(EOutOfResources(), {}).shown};
  }
}

// --info: each source's information line, named when there are several
// (the first two are read before the first line is printed).
int printInformation(const std::function<std::optional<std::string>()>& next) {
  std::optional<std::string> source = next();
  std::optional<std::string> after = source ? next() : std::nullopt;
  const bool named = after.has_value();
  bool anyFailed = false;
  bool outputFailed = false;
  while (source) {
    const std::string prefix = named ? quoteName(*source) + ": " : "";
    try {
      const std::string text = prefix + sourceInformation(*source == "-" ? Endpoint("-", 0) : Endpoint(*source)) + "\n";
      if (!outputFailed) outputFailed = !writeToStandardOutput(text);
    } catch (const Error& e) {
      anyFailed = true;
      complain(failureOf(e, *source).text());
    } catch (const std::bad_alloc&) {
      anyFailed = true;
      complain(failureOf(EOutOfResources(), *source).text());
    }
    source = std::move(after);
    if (source) after = next();
  }
  if (outputFailed) return reportStandardOutputFailure();
  return anyFailed ? 1 : 0;
}

// A folder that could not be read is told as a failed source is.
void reportUnreadable(const std::vector<Error>& folders) {
  for (const Error& folder : folders) complain(failureOf(folder, folder.path()).text());
}

// Two sources that would write one JPEG, told: "'a.bmp' and 'b.bmp' would
// both be written to 'a.jpg'".
std::string bothWrittenTo(const batch::Job& job) {
  return quoteInText(job.otherSource) + " and " + quoteInText(job.source) + " would both be written to " +
         quoteInText(job.dest);
}

// Makes -o DIR; false, told (the folder, the message, the system's reason),
// when it cannot be made.
bool makeOutputFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  complain(failureOf(Error(ErrorKind::FCreate, folder, 0, {}, SystemError{error.value()}), {}).text());
  return false;
}

// Runs |batch| on |line|'s threads, reported as |line| says; the run's exit
// status.
int runBatch(const CommandLine& line, const batch::JobSettings& settings, batch::Batch& batch) {
  Report report(line, batch);
  batch.run(line.jobs, settings, report);
  return report.finish();
}

// One SOURCE DEST: a batch of one.
int convertSingle(const CommandLine& line) {
  batch::Batch batch(planSingleJob(line.sources.front(), line.dest, line.whenExists));
  return runBatch(line, {line.conversion, line.keepTimestamps, false}, batch);
}

// A batch of the sources named on the command line alone: planned whole, so
// that a collision among them converts nothing.
int convert(const CommandLine& line, Sources& names) {
  const auto placement = line.outputDir.empty() ? batch::Placement::BesideSource : batch::Placement::IntoFolder;
  std::vector<std::string> sources;
  std::vector<std::string> dests;
  while (const std::optional<batch::Source> source = names.nextSource()) {
    sources.push_back(source->path);
    dests.push_back(batch::destinationFor(*source, placement, line.outputDir));
  }
  // Nothing is written when two sources would write one JPEG.
  std::vector<batch::Job> jobs = batch::planJobs(sources, dests, line.whenExists);
  bool collided = false;
  for (const auto& job : jobs) {
    if (job.refusal != batch::Refusal::DestinationTaken) continue;
    complain(bothWrittenTo(job));
    collided = true;
  }
  if (collided) return 2;
  reportUnreadable(names.unreadable());
  const int status = names.unreadable().empty() ? 0 : 1;
  if (sources.empty()) return status;
  if (!line.outputDir.empty() && !makeOutputFolder(line.outputDir)) return 1;
  // The subfolders kept below DIR are made as their JPEGs need them.
  batch::Batch batch(std::move(jobs));
  return std::max(runBatch(line, {line.conversion, line.keepTimestamps, true}, batch), status);
}

// A batch with --files-from: the names as they are read, each planned
// against those before it and converted while the list is still being read,
// in memory that does not grow with the list (but for its checks' few bytes
// a name). Two sources that would write one JPEG stop the list there: the
// sources before them are converted, nothing after, and the collision is
// told as a batch's is (exit status 2). A list that is no list of names, or
// cannot be read, stops there too (exit status 1).
int convertStreamed(const CommandLine& line, Sources& names) {
  std::optional<batch::JobPlanner> planner;
  try {
    planner.emplace(batch::Placement::IntoFolder, line.outputDir, line.whenExists, temporaryFolder());
  } catch (const Error& e) {
    complain(failureOf(e, line.outputDir).text());
    return 1;
  }
  std::optional<ListStop> stopped;
  bool folderMade = false;
  batch::Batch batch([&]() -> std::optional<batch::Job> {
    if (stopped) return std::nullopt;
    try {
      const std::optional<batch::Source> source = names.nextSource();
      if (!source) return std::nullopt;
      // Made before the first source is planned: the destinations' keys are
      // those of the folder as it will be.
      if (!folderMade && !makeOutputFolder(line.outputDir)) {
        stopped = ListStop{{}, 1};
        return std::nullopt;
      }
      folderMade = true;
      batch::Job job = planner->plan(*source);
      if (job.refusal == batch::Refusal::DestinationTaken) {
        stopped = ListStop{bothWrittenTo(job) + "; the list is read no further", 2};
        return std::nullopt;
      }
      return job;
    } catch (...) {
      stopped = listStopOf(std::current_exception());
      return std::nullopt;
    }
  });
  int status = runBatch(line, {line.conversion, line.keepTimestamps, true}, batch);
  reportUnreadable(names.unreadable());
  if (!names.unreadable().empty()) status = std::max(status, 1);
  if (stopped) {
    if (!stopped->message.empty()) complain(stopped->message);
    status = std::max(status, stopped->status);
  }
  return status;
}

// --info: the information line of each source, as it comes.
int inform(Sources& names) {
  std::optional<ListStop> stopped;
  const int status = printInformation([&]() -> std::optional<std::string> {
    if (stopped) return std::nullopt;
    try {
      std::optional<batch::Source> source = names.nextSource();
      if (!source) return std::nullopt;
      return std::move(source->path);
    } catch (...) {
      stopped = listStopOf(std::current_exception());
      return std::nullopt;
    }
  });
  reportUnreadable(names.unreadable());
  if (stopped) complain(stopped->message);
  return std::max({status, names.unreadable().empty() ? 0 : 1, stopped ? stopped->status : 0});
}

int run(int argc, char** argv) {
  auto parsed = parseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const CommandLine& line = std::get<CommandLine>(parsed);

  if (line.mode == Mode::Single) return convertSingle(line);
  std::optional<Sources> names;
  try {
    names.emplace(line);
  } catch (const Error& e) {
    complain(failureOf(e, line.filesFrom.value_or("")).text());
    return 1;
  }
  if (line.mode == Mode::Info) return inform(*names);
  return line.filesFrom ? convertStreamed(line, *names) : convert(line, *names);
}

}  // namespace
}  // namespace kastelmo::cli

int main(int argc, char** argv) {
  // First of all: a closed 0, 1 or 2 would be the number of the next file
  // opened, a JPEG being written say, and the lines printed would go into it.
  if (!kastelmo::openClosedStandardDescriptors()) return 1;
  kastelmo::keepFreedMemoryForReuse();
  // A closed pipe on standard output is a failed write (exit status 1), not
  // the end of the process: the other conversions still finish.
  std::signal(SIGPIPE, SIG_IGN);
  return kastelmo::cli::exitStatus(kastelmo::cli::run(argc, argv));
}
