/*
 * Keeps the batch window's state and moves it through reading, ready, running and stopping while
 * two kinds of worker thread do the slow work. startReading() and start() each give a thread
 * copies of its inputs and a shared Reading or Run object, so the thread never touches the
 * controller itself. Workers queue results in that object under its mutex, and update() drains the
 * queues into state_ on the caller's thread. List rows and jobs are numbered separately, with
 * runSourceOf_ leading from a job back to its row. A run needs a finished reading, since the start
 * is enabled in the Ready phase alone.
 */
#include "core/BatchWindowController.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

#include "core/Conversion.h"
#include "core/Texts.h"

namespace kastelmo::batch {

namespace {

using Check = ListedSource::Check;

// The information line for the file at |path|, read as picking it in the
// main window reads it; for a bad file its error's message.
std::pair<Check, std::string> inspect(const std::string& path) {
  try {
    return {Check::Bitmap, sourceInformation(path)};
  } catch (...) {
    // Whatever is thrown becomes the text of a bad row; an exception leaving the reading thread's
    // function would end the process.
    return {Check::Bad, texts::errorMessage(errorOfException(std::current_exception()))};
  }
}

std::string failureMessage(const Outcome& outcome) {
  // A failure that carries no error is worded as a lack of resources.
  return outcome.error ? texts::errorMessage(*outcome.error) : texts::errorMessage(ErrorKind::OutOfResources);
}

std::string resultText(const Job& job, const Outcome& outcome) {
  using Status = Outcome::Status;
  switch (outcome.status) {
    case Status::Converted:
      return texts::batchConvertedText(outcome.bytes);
    case Status::Skipped:
      return texts::kBatchSkippedExisting;
    case Status::Refused:
      return job.refusal == Refusal::DestinationTaken ? texts::batchRefusedTakenText(job.otherSource)
                                                      : texts::kBatchRefusedIsSource;
    case Status::Failed:
      return failureMessage(outcome);
    case Status::Cancelled:
      return texts::kBatchStoppedHere;
  }
  return {};
}

// The folder a file lies in, as an absolute path.
std::string absoluteFolderOf(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare name such as "a.bmp" has an empty parent, so "." stands in for it; with /home/u as the
  // working folder the result is "/home/u/". If the absolute path can't be had, the folder is kept
  // as given.
  if (folder.empty()) folder = ".";
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  return (error ? folder : absolute).lexically_normal().string();
}

}  // namespace

ConversionOptions conversionFromMainWindow(const MainWindowState& state) {
  ConversionOptions options;
  options.reduction = state.reduction.value_or(Reduction::None);
  options.grayscale = state.grayscale;
  options.quality = state.quality;
  // With grayscale on, convertBitmap replaces the reduction set above by one chosen from each
  // source's palette, so the window's choice counts only without grayscale.
  options.coupleReductionToSource = state.grayscale;
  return options;
}

std::string settingsLineFor(const ConversionOptions& conversion) {
  const char* reduction = conversion.coupleReductionToSource ? texts::kBatchReductionFollowsSource
                                                             : reductionChoice(conversion.reduction).caption;
  return texts::batchSettingsLine(reduction, conversion.grayscale, conversion.quality);
}

// What the reading thread found, handed over under the mutex.
struct BatchWindowController::Reading {
  std::mutex mutex;
  std::optional<Expansion> found;
  // Moving the sources out leaves |found| engaged, so this flag is what keeps a later update()
  // from listing them a second time.
  bool foundTaken = false;
  // Row index, verdict and text of each file inspected since the last update().
  std::vector<std::tuple<std::size_t, Check, std::string>> checked;
  bool done = false;
};

// A run's batch and what its threads did, handed over under the mutex. The
// batch is made once, by the run's thread as it has planned the jobs (the
// file system is asked about every source and JPEG), and stays as it is
// from then on.
struct BatchWindowController::Run : BatchObserver {
  // Called from the run's threads, so it just queues the index; the row itself is changed later by
  // takeInRun().
  void started(std::size_t index) override {
    const std::lock_guard lock(mutex);
    startedJobs.push_back(index);
  }
  void finished(std::size_t index, const Outcome& outcome) override {
    const std::lock_guard lock(mutex);
    finishedJobs.emplace_back(index, outcome);
  }
  void report(std::size_t /*index*/, const Outcome& /*outcome*/) override {}

  std::mutex mutex;
  std::optional<Batch> batch;  // none until the jobs are planned
  std::vector<std::size_t> startedJobs;
  std::vector<std::pair<std::size_t, Outcome>> finishedJobs;
  bool done = false;
};

BatchWindowController::BatchWindowController(std::vector<std::string> named, const ConversionOptions& conversion,
                                             unsigned threads)
    : threads_(std::max(threads, 1u)) {
  // The state must be filled before startReading(), which copies the names and the subfolder
  // choice for its thread.
  state_.named = std::move(named);
  state_.conversion = conversion;
  state_.settingsLine = settingsLineFor(conversion);
  startReading();
}

BatchWindowController::~BatchWindowController() {
  // Each thread is asked to stop and joined; the run first, so that no
  // conversion outlives the window.
  runThread_ = {};
  readingThread_ = {};
  retiredReadings_.clear();
}

void BatchWindowController::startReading() {
  if (readingThread_.joinable()) {
    // The old thread is set aside rather than joined, because assigning over a joinable jthread
    // would block the window until its current file was read.
    readingThread_.request_stop();
    retiredReadings_.push_back(std::move(readingThread_));
  }
  // A fresh object for each reading: a retired thread goes on writing to its own one, so its late
  // results can't land in the new list.
  reading_ = std::make_shared<Reading>();
  state_.sources.clear();
  state_.unreadableFolders.clear();
  state_.summary.reset();
  state_.folderToOpen.clear();
  state_.phase = BatchPhase::Reading;
  updateEnabled();
  readingThread_ =
      std::jthread([reading = reading_, named = state_.named, recursive = state_.recursive](std::stop_token stop) {
        Expansion found = expandSources(named, recursive, stop);
        // The paths are copied first because, once |found| is handed over, the window's thread may
        // move the sources out of it.
        std::vector<std::string> paths;
        paths.reserve(found.sources.size());
        for (const Source& source : found.sources) paths.push_back(source.path);
        {
          const std::lock_guard lock(reading->mutex);
          reading->found = std::move(found);
        }
        for (std::size_t i = 0; i < paths.size() && !stop.stop_requested(); ++i) {
          // Inspected without the lock, so that update() never waits for a file to be read.
          auto [check, text] = inspect(paths[i]);
          const std::lock_guard lock(reading->mutex);
          reading->checked.emplace_back(i, check, std::move(text));
        }
        const std::lock_guard lock(reading->mutex);
        reading->done = true;
      });
}

bool BatchWindowController::takeInReading() {
  if (state_.phase != BatchPhase::Reading) return false;
  const std::lock_guard lock(reading_->mutex);
  bool changed = !reading_->checked.empty() || reading_->done;
  if (reading_->found && !reading_->foundTaken) {
    changed = true;
    reading_->foundTaken = true;
    for (Source& source : reading_->found->sources) {
      ListedSource listed;
      listed.source = std::move(source);
      state_.sources.push_back(std::move(listed));
    }
    for (const Error& e : reading_->found->unreadableFolders)
      state_.unreadableFolders.push_back(texts::errorMessage(e));
  }
  // The indices are valid here: the thread hands over |found| before its first verdict, and the
  // rows were added above under this same lock.
  for (auto& [index, check, text] : reading_->checked) {
    state_.sources[index].check = check;
    state_.sources[index].info = std::move(text);
  }
  reading_->checked.clear();
  // |done| is set after the last verdict, and the queue was emptied under this lock, so no row is
  // still unread when the phase becomes Ready.
  if (reading_->done) state_.phase = BatchPhase::Ready;
  return changed;
}

bool BatchWindowController::takeInRun() {
  if (!run_ || (state_.phase != BatchPhase::Running && state_.phase != BatchPhase::Stopping)) return false;
  bool done = false;
  bool changed = false;
  {
    const std::lock_guard lock(run_->mutex);
    changed = !run_->startedJobs.empty() || !run_->finishedJobs.empty();
    // Starts are taken in before ends, so a job that did both since the last update() finishes as
    // not converting.
    for (const std::size_t index : run_->startedJobs) {
      ListedSource& listed = state_.sources[runSourceOf_[index]];
      listed.converting = true;
      listed.result = texts::kBatchConverting;
    }
    run_->startedJobs.clear();
    for (const auto& [index, outcome] : run_->finishedJobs) {
      ListedSource& listed = state_.sources[runSourceOf_[index]];
      listed.converting = false;
      listed.status = outcome.status;
      listed.result = resultText(run_->batch->job(index), outcome);
    }
    run_->finishedJobs.clear();
    done = run_->done;
  }
  if (!done) return changed;
  // The thread sets |done| as its last step, so this wait is short. It also leaves runThread_
  // empty for the next start() to assign.
  runThread_.join();
  BatchSummary summary;
  // Counts all rows, not just jobs: files that start() marked unreadable are among the failures,
  // and a row the run left without a status is tallied as cancelled.
  for (const ListedSource& listed : state_.sources) {
    switch (tallyOf(listed.status.value_or(Outcome::Status::Cancelled))) {
      case Tally::Converted:
        ++summary.converted;
        break;
      case Tally::Skipped:
        ++summary.skipped;
        break;
      case Tally::Failed:
        ++summary.failed;
        summary.failures.push_back(listed.source.path + ": " + listed.result);
        break;
      case Tally::Stopped:
        ++summary.notConverted;
        break;
    }
  }
  // A stop that came once every job had ended stopped nothing.
  summary.stopped = summary.notConverted > 0;
  state_.summary = std::move(summary);
  state_.phase = BatchPhase::Ready;
  return true;
}

bool BatchWindowController::update() {
  // Both results are stored before they are combined; calling the two within one || would skip the
  // run whenever the reading had changed something.
  const bool readingChanged = takeInReading();
  const bool runChanged = takeInRun();
  updateEnabled();
  return readingChanged || runChanged;
}

std::optional<ProgressFigures> BatchWindowController::figures() const {
  if (!run_) return std::nullopt;
  // The run's thread creates the batch under this mutex, so the test and the use below need it
  // too. The run is kept after it ends, and its figures stay available until the next start().
  const std::lock_guard lock(run_->mutex);
  if (!run_->batch) return std::nullopt;
  return run_->batch->figures();
}

void BatchWindowController::updateEnabled() {
  const bool anyBitmap = std::any_of(state_.sources.begin(), state_.sources.end(),
                                     [](const ListedSource& s) { return s.check == Check::Bitmap; });
  // With IntoFolder chosen and no folder picked yet, the start stays disabled even if bitmaps are
  // listed.
  const bool placed = state_.placement == Placement::BesideSource || !state_.outputFolder.empty();
  state_.startEnabled = state_.phase == BatchPhase::Ready && anyBitmap && placed;
  state_.choicesEnabled = idle();
}

void BatchWindowController::add(const std::vector<std::string>& named, const ConversionOptions& conversion) {
  if (!idle()) return;
  // Names are appended and the whole list is read again, which also clears the rows' earlier
  // results and the summary.
  state_.named.insert(state_.named.end(), named.begin(), named.end());
  state_.conversion = conversion;
  state_.settingsLine = settingsLineFor(conversion);
  startReading();
}

void BatchWindowController::setRecursive(bool recursive) {
  if (!idle() || recursive == state_.recursive) return;
  state_.recursive = recursive;
  startReading();
}

void BatchWindowController::setPlacement(Placement placement) {
  if (!idle()) return;
  state_.placement = placement;
  // Switching to IntoFolder without a folder, or back again, changes whether a start is possible.
  updateEnabled();
}

void BatchWindowController::chooseOutputFolder(const std::string& folder) {
  if (!idle() || folder.empty()) return;
  state_.outputFolder = folder;
  state_.placement = Placement::IntoFolder;
  updateEnabled();
}

void BatchWindowController::setWhenExists(WhenExists whenExists) {
  if (!idle()) return;
  state_.whenExists = whenExists;
}

void BatchWindowController::start() {
  // Being enabled implies the Ready phase and at least one bitmap, which is why sources.front()
  // below is valid.
  if (!state_.startEnabled) return;
  std::vector<std::string> sources;
  std::vector<std::string> dests;
  runSourceOf_.clear();
  for (std::size_t i = 0; i < state_.sources.size(); ++i) {
    ListedSource& listed = state_.sources[i];
    listed.converting = false;
    listed.status.reset();
    listed.result.clear();
    if (listed.check != Check::Bitmap) {
      listed.status = Outcome::Status::Failed;
      listed.result = texts::kBatchUnreadable;
      continue;
    }
    // For rows bitmap, bad, bitmap this becomes {0, 2}, so news of job 1 goes to row 2.
    runSourceOf_.push_back(i);
    sources.push_back(listed.source.path);
    dests.push_back(destinationFor(listed.source, state_.placement, state_.outputFolder));
  }
  // Beside their sources the JPEGs may lie in several folders; the first bitmap's folder is the
  // one offered.
  state_.folderToOpen = state_.placement == Placement::IntoFolder
                            ? std::filesystem::path(state_.outputFolder).lexically_normal().string()
                            : absoluteFolderOf(sources.front());
  run_ = std::make_shared<Run>();
  state_.summary.reset();
  state_.phase = BatchPhase::Running;
  updateEnabled();

  JobSettings settings;
  settings.conversion = state_.conversion;
  // The subfolders below the output folder are made as their first JPEG is
  // written; one that cannot be made fails that conversion with the
  // writer's own error.
  settings.makeFolders = true;
  runThread_ = std::jthread([run = run_, sources = std::move(sources), dests = std::move(dests),
                             whenExists = state_.whenExists, settings, threads = threads_](std::stop_token stop) {
    // Planned outside the lock, so that update() and figures() don't wait for the file system. The
    // stop token isn't passed here: a stop during planning takes effect in the run below.
    std::vector<Job> jobs = planJobs(sources, dests, whenExists);
    {
      const std::lock_guard lock(run->mutex);
      run->batch.emplace(std::move(jobs));
    }
    // The mutex must not be held here, since started() and finished() lock it during the run and
    // it isn't recursive.
    run->batch->run(threads, settings, *run, stop);
    const std::lock_guard lock(run->mutex);
    run->done = true;
  });
}

void BatchWindowController::stop() {
  if (state_.phase != BatchPhase::Running) return;
  runThread_.request_stop();
  // The phase stays Stopping until update() finds the thread done, and further calls are ignored
  // meanwhile.
  state_.phase = BatchPhase::Stopping;
  updateEnabled();
}

}  // namespace kastelmo::batch
