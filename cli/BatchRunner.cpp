#include "cli/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kastelmo::cli {

void runBatch(std::size_t count, unsigned threads, const std::function<Outcome(std::size_t)>& work,
              BatchObserver& observer) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;  // guards outcomes and reported, and serialises report()
  std::vector<std::optional<Outcome>> outcomes(count);
  std::size_t reported = 0;

  const auto worker = [&] {
    for (std::size_t index = next++; index < count; index = next++) {
      observer.started(index);
      Outcome outcome = work(index);
      observer.finished(index, outcome);
      const std::lock_guard lock(mutex);
      outcomes[index] = std::move(outcome);
      for (; reported < count && outcomes[reported]; ++reported) {
        observer.report(reported, *outcomes[reported]);
        outcomes[reported].reset();
      }
    }
  };

  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), count) - (count > 0 ? 1 : 0);
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    try {
      for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones running share the work.
    }
    worker();
  }  // the helpers are joined here
}

}  // namespace kastelmo::cli
