#pragma once

// Loading the source dialog's preview picture without holding up the window.
//
// The headers are read at once, on the window's thread: they are small, and
// most pictures are then ready to draw. A picture whose drawing first needs a
// pass over its whole file (a large run-length bitmap: where its rows begin,
// RowReader::prepare) is handed to a thread of its own for that pass and
// given back through the event loop when it is done; a newer load, cancel()
// or the loader's end stops and forgets it.

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ui/PreviewImage.h"

namespace kastelmo {

class PreviewLoader {
 public:
  // What a load ends in: the picture, or nothing when the file does not load.
  using Done = std::function<void(std::optional<PreviewImage>)>;

  // Pictures whose pass over the file reads no more than this are made ready
  // at once: the pass takes a few milliseconds.
  static constexpr std::uint64_t kAtOnceBytes = std::uint64_t{1} << 20;

  PreviewLoader() = default;
  // Stops a pass under way and waits for its thread (a stop is seen within
  // a few milliseconds).
  ~PreviewLoader();
  PreviewLoader(const PreviewLoader&) = delete;
  PreviewLoader& operator=(const PreviewLoader&) = delete;

  // Loads |path|, forgetting any load under way. |done| is called once on
  // this thread: before load() returns (and load() returns true), or later
  // from the event loop when the pass over the file is done, unless load()
  // or cancel() comes first.
  bool load(const std::string& path, Done done);

  // Forgets the load under way, if any: its |done| is not called.
  void cancel();

  // Whether a pass over a file is under way.
  bool busy() const { return pending_; }

 private:
  QObject receiver_;        // the context of the hand-over (on this thread)
  std::uint64_t turn_ = 0;  // which load a finished pass belongs to
  bool pending_ = false;
  std::jthread worker_;  // last: stopped and joined before the rest goes
};

}  // namespace kastelmo
