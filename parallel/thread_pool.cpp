// The worker pool of the split searches; see thread_pool.h.
#include "parallel/thread_pool.h"

#include <algorithm>
#include <exception>

namespace oxlan {

namespace {
// Each thread has its own copy; it stays 0 on a thread that never enters work().
thread_local int this_worker = 0;
}  // namespace

// Lives on the stack of parallel_for, which must not return while a thread still uses it. The
// counters and the failure change only under mutex_.
struct ThreadPool::Batch {
  const std::function<void(int)>* task = nullptr;
  int count = 0;
  int next = 0;       // first unclaimed index
  int running = 0;    // claimed and not yet returned
  std::condition_variable finished;
  int failed_index = -1;
  std::exception_ptr failure;
};

ThreadPool::ThreadPool(int threads) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The caller counts as a thread: threads = 4 starts workers 1 to 3.
  workers_.reserve(threads - 1);
  for (int w = 1; w < threads; ++w) {
    workers_.emplace_back([this, w](std::stop_token stop) { work(stop, w); });
  }
}

ThreadPool::~ThreadPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  work_ready_.notify_all();
  workers_.clear();  // joins
}

int ThreadPool::current_worker() { return this_worker; }

// A failed exchange reloads held, so the budget is tested again against the new total. With a
// budget of 16 and 10 held, 6 fits and 7 is refused.
bool ThreadPool::reserve_scratch(long long bytes) {
  long long held = scratch_held_.load();
  do {
    if (held + bytes > scratch_budget_) return false;
  } while (!scratch_held_.compare_exchange_weak(held, held + bytes));
  return true;
}

bool ThreadPool::run_one(Batch& batch, std::unique_lock<std::mutex>& lock) {
  if (batch.next >= batch.count) return false;
  const int index = batch.next++;
  // Leaves the queue at its last claim, not its last return, so work() can rely on open_.front()
  // having an unclaimed index.
  if (batch.next == batch.count) open_.erase(std::find(open_.begin(), open_.end(), &batch));
  ++batch.running;
  lock.unlock();
  std::exception_ptr failure;
  try {
    (*batch.task)(index);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  // If index 5 throws and then 2, the failure of 2 replaces it; a later 7 is ignored.
  if (failure && (batch.failed_index < 0 || index < batch.failed_index)) {
    batch.failed_index = index;
    batch.failure = failure;
  }
  // Notifying under the lock keeps the waiter from returning and destroying the batch during the
  // call.
  if (--batch.running == 0 && batch.next >= batch.count) batch.finished.notify_all();
  return true;
}

void ThreadPool::work(std::stop_token stop, int worker) {
  this_worker = worker;
  std::unique_lock lock(mutex_);
  while (true) {
    work_ready_.wait(lock, stop, [this] { return !open_.empty(); });
    if (stop.stop_requested()) return;
    run_one(*open_.front(), lock);
  }
}

void ThreadPool::parallel_for(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (workers_.empty() || count == 1) {
    for (int i = 0; i < count; ++i) {
      check_cancel();
      task(i);
    }
    return;
  }
  const std::function<void(int)> checked = [this, &task](int i) {
    check_cancel();
    task(i);
  };
  const bool checking = static_cast<bool>(cancelled_);
  Batch batch;
  batch.task = checking ? &checked : &task;
  batch.count = count;
  std::unique_lock lock(mutex_);
  open_.push_back(&batch);
  work_ready_.notify_all();
  while (run_one(batch, lock)) {
  }
  // Every index is claimed by now, but workers may still be inside their tasks.
  batch.finished.wait(lock, [&batch] { return batch.running == 0; });
  lock.unlock();
  if (batch.failure) std::rethrow_exception(batch.failure);
}

}  // namespace oxlan
