#pragma once

// The one way this code base runs work beside the caller: a thread that is always joined, whose
// exception reaches the caller.

#include <exception>
#include <thread>
#include <utility>

namespace quarvel {

/// Runs `work` on a second thread at once; `Join` waits for it and rethrows what it threw.
/// The destructor joins too (dropping the exception), so no path leaves the thread running.
class TSideTask {
 public:
  template <typename Work>
  explicit TSideTask(Work&& work)
      : thread_([this, work = std::forward<Work>(work)]() mutable {
          try {
            work();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  TSideTask(const TSideTask&) = delete;
  TSideTask& operator=(const TSideTask&) = delete;
  ~TSideTask() {
    if (thread_.joinable()) thread_.join();
  }

  /// Waits for the work; rethrows its exception, if any. Called once.
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  /// Whether a second thread can run beside this one at all on this machine.
  static bool Worthwhile() { return std::thread::hardware_concurrency() > 1; }

 private:
  std::exception_ptr failure_;  // written by the thread before it ends, read after the join
  std::thread thread_;          // last: started once failure_ exists
};

}  // namespace quarvel
