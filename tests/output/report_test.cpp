// The tree table of the report, byte for byte.
#include "output/report.h"

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/tiny_data.h"

namespace oxlan {
namespace {

const char* const kHeader =
    "                 daughter-nodes split         split     median\n"
    "node # \t cases \t left \t right \t var #\t      value\t value    \n";

// Covariates: 1 ordinal, 2 nominal, and row 2 an appended copy of covariate 1.
testing::TinyData report_fixture() {
  testing::TinyData t = testing::make_tiny_data(
      {1, 2, 3, 4}, {1, 1, 1, 1}, {testing::Covariate{false, {1, 2, 3, 4}}, testing::Covariate{true, {0, 1, 2, 0}}});
  DataSet& d = t.data;
  d.n_meas = 3;
  d.catg[2] = 1;
  d.var_to_var[2] = 0;
  NodeTable& table = t.trees.table[1];
  // 0 -> 1, 2 on covariate 2 (nominal); 2 -> 3, 4 on the copy; 1 -> 5, 6 on covariate 1.
  table.left_daughter = {1, 5, 3};
  table.split_var = {1, 0, 2};
  table.split_value = {3.0f, -0.5f, 1234.567f};
  table.right_categories[0].set(category_slot(2)).set(category_slot(0)).set(0);
  for (int i : {1, 2}) table.parent[i] = 0;
  for (int i : {3, 4}) table.parent[i] = 2;
  for (int i : {5, 6}) table.parent[i] = 1;
  t.trees.node_size = {137, 40, 97, 50, 47, 20, 20};
  t.trees.median = {3.0f, 10.125f, 1e6f, 0.25f, 2.5f, 7.0f, 8.0f};
  return t;
}

TEST(PrintBigTree, RowsOfEveryKind) {
  testing::TinyData t = report_fixture();
  const std::string report = testing::written_by(
      [&](std::FILE* out) { print_big_tree(out, t.data, t.trees, t.trees.table[1], 7); });
  EXPECT_EQ(report, std::string(kHeader) +
                        "0 \t 137 \t 1 \t 2 \t 2            {2,0,NA}       3.00 \n"
                        "1 \t 40 \t 5 \t 6 \t 1 \t      -0.50      10.12\n"
                        "2 \t 97 \t 3 \t 4 \t 1 \t    1234.57 1000000.00\n"
                        "3 \t 50 \t * \t * \t * \t *        0.25\n"
                        "4 \t 47 \t * \t * \t * \t *        2.50\n"
                        "5 \t 20 \t * \t * \t * \t *        7.00\n"
                        "6 \t 20 \t * \t * \t * \t *        8.00\n");
}

TEST(PrintBigTree, RemovedNodesAreLeftOutAndTheRestKeepTheirNumbers) {
  testing::TinyData t = report_fixture();
  t.trees.table[1].left_daughter[1] = 0;  // pruning collapsed node 1
  const std::string report = testing::written_by(
      [&](std::FILE* out) { print_big_tree(out, t.data, t.trees, t.trees.table[1], 7); });
  EXPECT_EQ(report, std::string(kHeader) +
                        "0 \t 137 \t 1 \t 2 \t 2            {2,0,NA}       3.00 \n"
                        "1 \t 40 \t * \t * \t * \t *       10.12\n"
                        "2 \t 97 \t 3 \t 4 \t 1 \t    1234.57 1000000.00\n"
                        "3 \t 50 \t * \t * \t * \t *        0.25\n"
                        "4 \t 47 \t * \t * \t * \t *        2.50\n");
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
