/*
 * Checks the pool through shared counters that the loop bodies update and the test reads once
 * parallel_for has returned, covering nested batches, failures and worker numbers.
 */
#include "parallel/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace oxlan {
namespace {

TEST(ThreadPool, EveryIndexRunsOnceAlsoInNestedBatches) {
  for (int threads : {1, 2, 7}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    std::vector<std::atomic<int>> hits(40 * 30);
    pool.parallel_for(40, [&](int outer) {
      // The inner call comes from a body already running on the pool, so it must finish even when
      // all threads are busy; outer 2, inner 5 hits slot 65.
      pool.parallel_for(30, [&](int inner) { ++hits[outer * 30 + inner]; });
    });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1) << threads << " threads";
  }
}

TEST(ThreadPool, LowestFailingIndexIsRethrownAfterAllRan) {
  ThreadPool pool(4);
  std::atomic<int> ran{0};
  try {
    pool.parallel_for(50, [&](int i) {
      ++ran;
      // Index 31 may throw before 7 does, yet 7 must win.
      if (i == 31 || i == 7) throw std::runtime_error(std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "7");
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadPool, OneThreadRunsInOrderAndStopsAtTheFirstFailure) {
  ThreadPool pool(1);
  std::vector<int> order;
  EXPECT_THROW(pool.parallel_for(10,
                                 [&](int i) {
                                   // Recorded before the throw, so 3 appears in the order.
                                   order.push_back(i);
                                   if (i == 3) throw std::runtime_error("stop");
                                 }),
               std::runtime_error);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ThreadPool, WorkerNumbersStayBelowTheSize) {
  ThreadPool pool(3);
  std::vector<std::atomic<int>> seen(3);
  // at() throws for a number of 3 or more.
  pool.parallel_for(200, [&](int) { ++seen.at(ThreadPool::current_worker()); });
  int total = 0;
  for (const auto& s : seen) total += s.load();
  EXPECT_EQ(total, 200);
}

}  // namespace
}  // namespace oxlan
