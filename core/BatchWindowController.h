#pragma once

// The batch window's rules, without the window: the sources found from what
// was dropped, each one's information line, the choices (subfolders, where
// the JPEGs go, what happens to an existing one), the run and its summary.
//
// Reading the sources and running the batch happen on threads of their own;
// every member function is called from one thread (the window's), which
// takes in what the workers did with update(). The window polls update()
// while busy() holds, and shows state() after each call that changed it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/BatchJobs.h"
#include "core/BatchNaming.h"
#include "core/BatchRunner.h"
#include "core/BatchSources.h"
#include "core/MainWindowState.h"

namespace kastelmo::batch {

// The conversion for the main window's settings: its reduction (none when
// none is chosen), grayscale and quality, with the grayscale coupling applied
// to each source as it is read, as `kastelmo-convert -g` does.
ConversionOptions conversionFromMainWindow(const MainWindowState& state);

// The settings line the window shows for |conversion|.
std::string settingsLineFor(const ConversionOptions& conversion);

struct ListedSource {
  enum class Check { Reading, Bitmap, Bad };
  Source source;
  Check check = Check::Reading;
  // The information line as the main window shows it; for a bad file the
  // error's message.
  std::string info;
  // What the last run did with it: none before a run; Cancelled while it is
  // converting, and as the end of one that a stop reached.
  std::optional<Outcome::Status> status;
  bool converting = false;
  std::string result;  // the list's text for the run's outcome
};

struct BatchSummary {
  std::size_t converted = 0;
  std::size_t skipped = 0;  // existing JPEGs left alone
  std::size_t failed = 0;   // failures, refusals and files that are no bitmaps
  std::size_t notConverted = 0;       // left by a stop
  bool stopped = false;               // a stop left some not converted
  std::vector<std::string> failures;  // "path: message", in list order
};

enum class BatchPhase {
  Reading,   // the sources are being found and read
  Ready,     // waiting for the start
  Running,   // converting
  Stopping,  // a stop was asked for; the conversions under way are ending
};

struct BatchWindowState {
  std::vector<std::string> named;  // the files and folders as dropped
  bool recursive = true;
  Placement placement = Placement::BesideSource;
  std::string outputFolder;  // for IntoFolder; empty until one is chosen
  WhenExists whenExists = WhenExists::Skip;
  ConversionOptions conversion;
  std::string settingsLine;

  std::vector<ListedSource> sources;
  std::vector<std::string> unreadableFolders;  // their error messages
  BatchPhase phase = BatchPhase::Reading;
  bool startEnabled = false;
  bool choicesEnabled = false;          // the subfolder, placement and existing-file choices
  std::optional<BatchSummary> summary;  // the last run's
  std::string folderToOpen;             // where the last run wrote; empty before a run
};

class BatchWindowController {
 public:
  // Starts reading |named| at once. Runs use |threads| threads.
  BatchWindowController(std::vector<std::string> named, const ConversionOptions& conversion,
                        unsigned threads = availableProcessors());
  // Stops what runs and waits for it: no conversion is left half done.
  ~BatchWindowController();

  BatchWindowController(const BatchWindowController&) = delete;
  BatchWindowController& operator=(const BatchWindowController&) = delete;

  const BatchWindowState& state() const noexcept { return state_; }

  // Whether a worker is reading or running, so that update() has more to take in.
  bool busy() const noexcept { return state_.phase != BatchPhase::Ready; }
  // Whether more files may be added and the choices changed: nothing runs.
  bool idle() const noexcept { return state_.phase == BatchPhase::Reading || state_.phase == BatchPhase::Ready; }

  // Takes in what the workers did since the last call; true when the state changed.
  bool update();
  // The last run's figures; none before its jobs are planned.
  std::optional<ProgressFigures> figures() const;

  // More files and folders dropped, with the main window's settings now; ignored while running.
  void add(const std::vector<std::string>& named, const ConversionOptions& conversion);
  // The subfolder check: the named folders are read again.
  void setRecursive(bool recursive);
  void setPlacement(Placement placement);
  // A folder picked in the folder dialog (empty: cancelled, nothing changes);
  // the JPEGs then go into it.
  void chooseOutputFolder(const std::string& folder);
  void setWhenExists(WhenExists whenExists);
  // Starts the run for the bitmaps read: its thread plans the jobs (where
  // each JPEG goes, which are refused or skipped), then converts them.
  void start();
  // Asks the run to stop: no job starts any more, conversions under way end
  // between rows and leave nothing behind.
  void stop();

 private:
  struct Reading;
  struct Run;

  void startReading();
  // Each true when it changed the state.
  bool takeInReading();
  bool takeInRun();
  void updateEnabled();

  BatchWindowState state_;
  unsigned threads_;
  std::shared_ptr<Reading> reading_;
  std::jthread readingThread_;
  // Readings replaced before they ended: asked to stop, joined at the end.
  std::vector<std::jthread> retiredReadings_;
  std::shared_ptr<Run> run_;
  std::vector<std::size_t> runSourceOf_;  // the list index of each job
  std::jthread runThread_;
};

}  // namespace kastelmo::batch
