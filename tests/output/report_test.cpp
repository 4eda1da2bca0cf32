// The tree table of the report, byte for byte.
#include "output/report.h"

#include <gtest/gtest.h>

#include "output/hand_tree.h"
#include "support/capture.h"

namespace oxlan {
namespace {

const char* const kHeader =
    "                 daughter-nodes split         split     median\n"
    "node # \t cases \t left \t right \t var #\t      value\t value    \n";

// Covariate 1 ordinal, covariate 2 nominal, and row 2 an appended copy of
// covariate 1: 0 -> 1, 2 on covariate 2; 2 -> 3, 4 on the copy; 1 -> 5, 6 on
// covariate 1.
testing::HandTree report_fixture() {
  testing::HandTree t;
  NodeRecord& root = t.split(0, 1);
  root.nominal = true;
  root.right_slots.set(category_slot(2)).set(category_slot(0)).set(0);
  NodeRecord& copy = t.split(2, 0, 1234.567f);
  copy.row = 2;
  t.split(1, 0, -0.5f);
  const int cases[] = {137, 40, 97, 50, 47, 20, 20};
  const float medians[] = {3.0f, 10.125f, 1e6f, 0.25f, 2.5f, 7.0f, 8.0f};
  for (int i = 0; i < 7; ++i) {
    t.node(i).cases = cases[i];
    t.node(i).median = medians[i];
  }
  return t;
}

std::string table_of(const testing::HandTree& t, TreeStage stage) {
  return testing::written_by([&](std::FILE* out) { print_big_tree(out, t.tree, stage); });
}

const char* const kFullTree =
    "0 \t 137 \t 1 \t 2 \t 2            {2,0,NA}       3.00 \n"
    "1 \t 40 \t 5 \t 6 \t 1 \t      -0.50      10.12\n"
    "2 \t 97 \t 3 \t 4 \t 1 \t    1234.57 1000000.00\n"
    "3 \t 50 \t * \t * \t * \t *        0.25\n"
    "4 \t 47 \t * \t * \t * \t *        2.50\n"
    "5 \t 20 \t * \t * \t * \t *        7.00\n"
    "6 \t 20 \t * \t * \t * \t *        8.00\n";

TEST(PrintBigTree, RowsOfEveryKind) {
  const testing::HandTree t = report_fixture();
  EXPECT_EQ(table_of(t, TreeStage::grown), std::string(kHeader) + kFullTree);
  EXPECT_EQ(table_of(t, TreeStage::pruned), std::string(kHeader) + kFullTree);
}

TEST(PrintBigTree, RemovedNodesAreLeftOutAndTheRestKeepTheirNumbers) {
  testing::HandTree t = report_fixture();
  t.collapse(1);
  EXPECT_EQ(table_of(t, TreeStage::pruned), std::string(kHeader) +
                                                "0 \t 137 \t 1 \t 2 \t 2            {2,0,NA}       3.00 \n"
                                                "1 \t 40 \t * \t * \t * \t *       10.12\n"
                                                "2 \t 97 \t 3 \t 4 \t 1 \t    1234.57 1000000.00\n"
                                                "3 \t 50 \t * \t * \t * \t *        0.25\n"
                                                "4 \t 47 \t * \t * \t * \t *        2.50\n");
  // The grown tree is listed whole.
  EXPECT_EQ(table_of(t, TreeStage::grown), std::string(kHeader) + kFullTree);
}

TEST(PrintIntToString, CodesGoingRightInDecreasingOrder) {
  struct Case {
    std::vector<float> codes;
    const char* listed;
  };
  for (const Case& c : {Case{{2}, "2"}, Case{{0, 2}, "2,0"}, Case{{1, 2}, "2,1"}, Case{{8, 0, 5}, "8,5,0"},
                        Case{{99, 9, 10}, "99,10,9"}, Case{{MISSING_CODE, 4}, "4,NA"}}) {
    CategorySet set;
    for (float code : c.codes) set.set(category_slot(code));
    EXPECT_EQ(testing::written_by([&](std::FILE* out) { print_int_to_string(set, out); }), c.listed);
  }
}

}  // namespace
}  // namespace oxlan
