// kastelmo-convert: the window's conversion, driven from a command line, for
// one file or for many on every processor. See CommandLine.h for the forms.

#include <csignal>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "cli/BatchRunner.h"
#include "cli/CommandLine.h"
#include "cli/CoreCalls.h"
#include "cli/Jobs.h"
#include "cli/OutputNaming.h"
#include "cli/Report.h"
#include "cli/SourceList.h"
#include "cli/StandardStreams.h"
#include "core/Texts.h"

namespace kastelmo::cli {
namespace {

void complain(const std::string& message) { writeToStandardError(std::string(kProgramName) + ": " + message + "\n"); }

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
    const std::string prefix = named ? source + ": " : "";
    try {
      std::optional<SpooledStandardInput> input;
      const std::string& path = source == "-" ? input.emplace().path() : source;
      const std::string text = prefix + sourceInformation(path) + "\n";
      if (!outputFailed) outputFailed = !writeToStandardOutput(text);
    } catch (const Error& e) {
      anyFailed = true;
      writeToStandardError(prefix + failureOf(e.path().empty() ? e : Error(e.errorKind(), source, e.code())).message +
                           "\n");
    } catch (const std::bad_alloc&) {
      anyFailed = true;
      writeToStandardError(prefix + failureOf(EOutOfResources()).message + "\n");
    }
  }
  if (outputFailed) complain("standard output: " + texts::errorBoxText(texts::errorMessage(ErrorKind::Write)));
  return anyFailed || outputFailed ? 1 : 0;
}

int convert(const CommandLine& line, const std::vector<std::string>& sources) {
  std::vector<std::string> dests;
  if (line.mode == Mode::Single) {
    dests = {line.dest};
  } else {
    for (const auto& source : sources) dests.push_back(pathInFolder(line.outputDir, jpegNameFor(source)));
    const auto collisions = findCollisions(sources, dests);
    for (const auto& c : collisions) {
      complain("'" + c.first + "' and '" + c.second + "' would both be written to '" + c.dest + "'");
    }
    if (!collisions.empty()) return 2;
    if (sources.empty()) return 0;
    std::error_code error;
    std::filesystem::create_directories(line.outputDir, error);
    if (error) {
      complain(texts::errorBoxText(texts::errorMessage(ErrorKind::FCreate, line.outputDir)));
      return 1;
    }
  }

  const std::vector<Job> jobs = planJobs(sources, dests, line.noClobber, line.mode == Mode::Single);
  Report report(line, jobs);
  runBatch(
      jobs.size(), line.jobs, [&](std::size_t i) { return runJob(jobs[i], line.conversion); }, report);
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
    complain(failureOf(e).message);
    return 1;
  }
  return line.mode == Mode::Info ? printInformation(sources) : convert(line, sources);
}

}  // namespace
}  // namespace kastelmo::cli

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write (exit status 1), not
  // the end of the process: the other conversions still finish.
  std::signal(SIGPIPE, SIG_IGN);
  return kastelmo::cli::run(argc, argv);
}
