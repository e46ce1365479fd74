#pragma once

// Runs numbered pieces of work on several threads and hands their results on
// in number order.

#include <cstddef>
#include <functional>

#include "cli/Jobs.h"

namespace kastelmo::cli {

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // As a job starts and as it ends, on the thread that runs it.
  virtual void started(std::size_t index) = 0;
  virtual void finished(std::size_t index, const Outcome& outcome) = 0;
  // Each outcome in index order, one call at a time: job n is reported as
  // soon as jobs 0..n have all finished.
  virtual void report(std::size_t index, const Outcome& outcome) = 0;
};

// Runs work(0) .. work(count - 1), at most |threads| at once (the calling
// thread is one of them), each index once; returns when all are reported.
void runBatch(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t)>& work,
              BatchObserver& observer);

}  // namespace kastelmo::cli
