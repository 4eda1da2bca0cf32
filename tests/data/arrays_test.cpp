// Allocators start at zero and have the asked shape, fail with the message
// that names them; the heap sort keeps its exact tie order; the fatal routine
// writes its frame and ends with status 1.
#include "data/arrays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/fatal.h"
#include "driver/console.h"

namespace oxlan {
namespace {

TEST(Allocators, StartAtZeroWithTheAskedShape) {
  EXPECT_EQ(ivector(3), IntVec(3, 0));
  EXPECT_EQ(dvector(2), FloatVec(2, 0.0f));
  IntMatrix im = imatrix(2, 3);
  ASSERT_EQ(im.size(), 2u);
  EXPECT_EQ(im[1], IntVec(3, 0));
  FloatMatrix ragged = matrix2(2, IntVec{1, 2});
  EXPECT_EQ(ragged[0].size(), 2u);
  EXPECT_EQ(ragged[1].size(), 3u);
}

// The fatal routine waits for a key: give it an empty standard input.
class FatalEnding : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr); }
};

TEST_F(FatalEnding, FailedReservationsNameTheirAllocator) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { dvector(-1); }, "allocation failure in dvector()"},
      {[] { ivector(-1); }, "allocation failure in ivector()"},
      {[] { matrix(-1, 2); }, "error in matrix"},
      {[] { matrix(2, -1); }, "error in matrix"},
      {[] { imatrix(-1, 2); }, "error in imatrix"},
      {[] { imatrix(2, -1); }, "error in imatrix"},
      {[] { matrix2(-1, IntVec{}); }, "error in matrix"},
      {[] { matrix2(2, IntVec{1, -2}); }, "error in dmatrix"},
  };
  for (const auto& [allocate, message] : cases) {
    testing::internal::CaptureStderr();
    int status = 0;
    try {
      allocate();
    } catch (const ProgramExit& e) {
      show_in_dialogue(e);
      status = e.status;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << message;
    EXPECT_EQ(err, "Numerical Recipes run-time error ...\n" + message +
                       "\n...now exiting to system...\nPress Enter to end this program!");
  }
}

TEST(Sort2, SortsKeysAndCarriesCompanions) {
  std::vector<float> keys{-1, 3, 1, 2};
  std::vector<int> comp{-7, 10, 20, 30};
  sort2(3, keys.data(), comp.data());
  EXPECT_EQ(keys, (std::vector<float>{-1, 1, 2, 3}));
  EXPECT_EQ(comp, (std::vector<int>{-7, 20, 30, 10}));
}

TEST(Sort2, ZeroAndOneEntriesAreLeftAlone) {
  for (int n : {0, 1}) {
    std::vector<float> keys{5, 4};
    std::vector<int> comp{1, 2};
    sort2(n, keys.data(), comp.data());
    EXPECT_EQ(keys, (std::vector<float>{5, 4}));
    EXPECT_EQ(comp, (std::vector<int>{1, 2}));
  }
}

TEST(Sort2, TiesEndInHeapOrder) {
  // Keys 2,1,2,1 with companions 1..4. Traced by hand: building the heap
  // moves nothing (no child is strictly greater than its parent); the first
  // extraction puts (2,1) at 4 and sifts (1,4) below (2,3); the second puts
  // (2,3) at 3, and (1,4) stays at the top; the last puts (1,4) at 2 and
  // (1,2) at 1. A stable sort would give 2,4,1,3.
  std::vector<float> keys{0, 2, 1, 2, 1};
  std::vector<int> comp{0, 1, 2, 3, 4};
  sort2(4, keys.data(), comp.data());
  EXPECT_EQ(keys, (std::vector<float>{0, 1, 1, 2, 2}));
  EXPECT_EQ(comp, (std::vector<int>{0, 2, 4, 3, 1}));
}

// Textbook heap sort by swaps (build the heap bottom-up, then move the top to
// the end and sift the new top down), written independently of sort2's
// hole-moving form; both make the same comparisons, so equal keys must end in
// the same order.
void reference_heap_sort(std::vector<std::pair<float, int>>& a) {  // 1-based, a[0] unused
  const int n = static_cast<int>(a.size()) - 1;
  auto sift = [&a](int i, int end) {
    for (int j = 2 * i; j <= end; i = j, j = 2 * i) {
      if (j < end && a[j].first < a[j + 1].first) ++j;
      if (!(a[i].first < a[j].first)) break;
      std::swap(a[i], a[j]);
    }
  };
  for (int i = n / 2; i >= 1; --i) sift(i, n);
  for (int end = n; end > 1; --end) {
    std::swap(a[1], a[end]);
    sift(1, end - 1);
  }
}

TEST(Sort2, MatchesAnIndependentHeapSortOnManyTies) {
  std::mt19937 random(20261223);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + trial % 40;
    std::vector<float> keys(n + 1, -1.0f);
    std::vector<int> comp(n + 1, -1);
    std::vector<std::pair<float, int>> expected(n + 1);
    for (int i = 1; i <= n; ++i) {
      keys[i] = static_cast<float>(random() % 4);  // few distinct keys: many ties
      comp[i] = i;
      expected[i] = {keys[i], i};
    }
    sort2(n, keys.data(), comp.data());
    reference_heap_sort(expected);
    for (int i = 1; i <= n; ++i) {
      ASSERT_EQ(keys[i], expected[i].first) << "n " << n << " position " << i;
      ASSERT_EQ(comp[i], expected[i].second) << "n " << n << " position " << i;
    }
    EXPECT_EQ(keys[0], -1.0f);
    EXPECT_EQ(comp[0], -1);
  }
}

}  // namespace
}  // namespace oxlan
