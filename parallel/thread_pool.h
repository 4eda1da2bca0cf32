// A small pool of worker threads for the split searches. parallel_for runs a
// batch of indexed tasks on the workers and on the calling thread, and a task
// may start a batch of its own: the thread that waits for a batch helps with
// that batch only, so tasks of different batches never share a thread's stack.
// Waiting threads sleep on condition variables; nothing spins.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/cancel.h"

namespace oxlan {

class ThreadPool {
 public:
  // threads <= 0: one per hardware thread. threads == 1 starts no worker and
  // runs every batch in order on the caller.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that run tasks, the caller included.
  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(i) for every i in [0, count) and returns when all have
  // returned. With one thread, or one task, the calls run in index order on
  // the caller and an exception leaves at once. Otherwise every task runs,
  // and the exception of the lowest index that threw is rethrown.
  void parallel_for(int count, const std::function<void(int)>& task);

  // Number of the thread running the calling code: 0 for a thread outside
  // the pool (the caller of the outermost batch), 1.. for the workers. A
  // waiting thread runs only tasks of the batch it waits for, so scratch
  // space indexed by this number at one nesting level is never shared with
  // tasks of another level that use their own scratch.
  static int current_worker();

  // The fit's cancel check, polled before every task of every batch and by
  // the long loops of the searches through check_cancel; it may be called
  // from several threads at once. Empty: never cancelled. Set before any
  // batch runs.
  void set_cancel_check(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  bool cancellable() const { return static_cast<bool>(cancelled_); }
  // Throws FitCancelled when the cancel check says so.
  void check_cancel() const {
    if (cancelled_ && cancelled_()) throw FitCancelled{};
  }

  // The scratch memory that tasks sizing workspaces of their own (nodes and
  // covariates searched beside the caller's) may hold at once, in bytes:
  // kScratchBudget unless set before any batch runs. A task reserves what it
  // sizes before it does and gives it back after; reserve_scratch is false,
  // and reserves nothing, when that would pass the budget. Safe from any thread.
  static constexpr long long kScratchBudget = 16LL << 20;
  void set_scratch_budget(long long bytes) { scratch_budget_ = bytes; }
  long long scratch_budget() const { return scratch_budget_; }
  bool reserve_scratch(long long bytes);
  void release_scratch(long long bytes) { scratch_held_.fetch_sub(bytes); }

 private:
  struct Batch;
  void work(std::stop_token stop, int worker);
  // Runs the next unclaimed task of the batch, if any; called with the lock held, returns with it held.
  bool run_one(Batch& batch, std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable_any work_ready_;
  std::deque<Batch*> open_;  // batches with unclaimed tasks, oldest first
  std::vector<std::jthread> workers_;
  std::function<bool()> cancelled_;
  long long scratch_budget_ = kScratchBudget;
  std::atomic<long long> scratch_held_{0};
};

// How many blocks to cut `items` into for a batch on `threads` threads: a
// few per thread, so that threads finishing early find more, each of at least
// min_items and at most max_items. Where that leaves between one and four
// rounds, a whole number of rounds: a last round of a few blocks would keep
// one thread busy while the others wait.
inline int balanced_blocks(int items, int threads, int min_items, int max_items) {
  const int fewest = (items + max_items - 1) / max_items;
  int blocks = std::min(4 * threads, items / min_items);
  if (blocks > threads) blocks -= blocks % threads;
  return std::max({blocks, fewest, 1});
}

// The first item of block b of `blocks` (b == blocks: items); the blocks
// differ in size by at most one item.
inline int block_start(int items, int blocks, int b) {
  return static_cast<int>(static_cast<long long>(items) * b / blocks);
}

}  // namespace oxlan
