// Task workspaces kept on a growing fit's shelf between batches: reused
// rather than sized again, their share of the pool's scratch budget held while
// kept and given back when the shelf goes, and given up for a larger search
// when the budget has no room for it.
#include <gtest/gtest.h>

#include "tree/split_search.h"

namespace oxlan {
namespace {

constexpr long long kBudget = ThreadPool::kScratchBudget;

// True when the pool's budget has `bytes` free now (the probe gives them back).
bool room_for(ThreadPool& pool, long long bytes) {
  if (!pool.reserve_scratch(bytes)) return false;
  pool.release_scratch(bytes);
  return true;
}

DataSet two_responses() {
  DataSet data;
  data.n_out = 2;
  return data;
}

TEST(ScratchShelf, KeepsWorkspacesForTheNextBatchAndTheirBudgetUntilItGoes) {
  const DataSet data = two_responses();
  ThreadPool pool(2);
  const Workspace* first = nullptr;
  {
    ScratchShelf shelf(pool);
    {
      TaskWorkspace own(pool, nullptr, nullptr, &shelf);
      ASSERT_TRUE(own.holds(data, 1000));
      first = &own.get();
      EXPECT_EQ(own.get().shelf, &shelf);
    }
    EXPECT_FALSE(room_for(pool, kBudget)) << "a kept workspace holds its share";
    {
      TaskWorkspace again(pool, nullptr, nullptr, &shelf);
      ASSERT_TRUE(again.holds(data, 500));  // smaller nodes reuse the kept one
      EXPECT_EQ(&again.get(), first);
      EXPECT_GE(again.get().tmpx.size(), 1001u);
      TaskWorkspace beside(pool, nullptr, nullptr, &shelf);
      ASSERT_TRUE(beside.holds(data, 500));  // the shelf is empty: a new one
      EXPECT_NE(&beside.get(), first);
    }
  }
  EXPECT_TRUE(room_for(pool, kBudget)) << "the shelf gave every share back";
}

TEST(ScratchShelf, KeptWorkspacesTooSmallGiveTheirBudgetUpForALargerOne) {
  const DataSet data = two_responses();
  ThreadPool pool(2);
  ScratchShelf shelf(pool);
  // Cases whose workspace takes about this share of the budget.
  const auto cases = [](double share) { return static_cast<int>(share * static_cast<double>(kBudget) / 44); };
  {
    TaskWorkspace small(pool, nullptr, nullptr, &shelf);
    ASSERT_TRUE(small.holds(data, cases(0.3)));
  }
  TaskWorkspace big(pool, nullptr, nullptr, &shelf);
  ASSERT_TRUE(big.holds(data, cases(0.8)));
  EXPECT_TRUE(room_for(pool, kBudget / 10)) << "the small one was freed";
  TaskWorkspace second(pool, nullptr, nullptr, &shelf);
  EXPECT_FALSE(second.holds(data, cases(0.3))) << "no room beside the big one";
  EXPECT_TRUE(second.holds(data, cases(0.1)));
}

TEST(ScratchShelf, ASweepWorkspaceHoldsTheSweepsArraysAloneAndServesNoFullSearch) {
  const DataSet data = two_responses();
  ThreadPool pool(2);
  ScratchShelf shelf(pool);
  {
    TaskWorkspace sweep(pool, nullptr, nullptr, &shelf);
    ASSERT_TRUE(sweep.holds(data, 1000, Scratch::sweep));
    const Workspace& w = sweep.get();
    EXPECT_GE(w.tmpx.size(), 1001u);
    EXPECT_GE(w.disx.size(), 1001u);
    ASSERT_EQ(w.ty.size(), 2u);
    EXPECT_GE(w.ty[1].size(), 1001u);
    for (const IntVec* empty : {&w.tl, &w.tr, &w.bin, &w.indc}) EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(w.unceny.empty());
  }
  const Workspace* full = nullptr;
  {
    // The kept sweep workspace does not serve a search that needs every array.
    TaskWorkspace own(pool, nullptr, nullptr, &shelf);
    ASSERT_TRUE(own.holds(data, 500));
    EXPECT_GE(own.get().unceny.size(), 501u);
    full = &own.get();
  }
  {
    // A kept full one serves a sweep; the smaller kept sweep one is taken first.
    TaskWorkspace first(pool, nullptr, nullptr, &shelf);
    ASSERT_TRUE(first.holds(data, 500, Scratch::sweep));
    EXPECT_NE(&first.get(), full);
    EXPECT_TRUE(first.get().unceny.empty());
    TaskWorkspace second(pool, nullptr, nullptr, &shelf);
    ASSERT_TRUE(second.holds(data, 500, Scratch::sweep));
    EXPECT_EQ(&second.get(), full);
  }
}

TEST(ScratchShelf, WithoutAShelfAWorkspaceGivesItsBudgetBackAtOnce) {
  const DataSet data = two_responses();
  ThreadPool pool(2);
  {
    TaskWorkspace own(pool, nullptr, nullptr, nullptr);
    ASSERT_TRUE(own.holds(data, 1000));
    EXPECT_FALSE(room_for(pool, kBudget));
  }
  EXPECT_TRUE(room_for(pool, kBudget));
}

}  // namespace
}  // namespace oxlan
