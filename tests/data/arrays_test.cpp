// Allocators start at zero and have the asked shape; the heap sort keeps its
// exact tie order.
#include "data/arrays.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace oxlan
