#pragma once

// How a long piece of work reports how far it got and is asked to stop. The stop is checked between rows; stopping
// is not a failure: the work ends by throwing Cancelled, which no error box
// shows, and whatever it was writing is discarded as after an error.

#include <cstdint>
#include <exception>
#include <functional>
#include <stop_token>

namespace kastelmo {

// Thrown when a stop was asked for.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

struct RowProgress {
  // Checked before each row; a stop requested there ends the work with Cancelled.
  std::stop_token stop;
  // Called after each row (or strip of rows) is done, with the rows done and
  // the rows in all, one call at a time but from any of the threads that do
  // the work; it must be quick (a store into an atomic).
  std::function<void(std::int64_t done, std::int64_t total)> rowsDone;

  void throwIfStopped() const {
    if (stop.stop_requested()) throw Cancelled();
  }
};

}  // namespace kastelmo
