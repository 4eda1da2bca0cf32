// The rules in words, the counts and the terminal nodes' curves that the
// pictures show.
#include "output/tree_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "output/view_fixture.h"

namespace oxlan {
namespace {

NodeRecord ordinal(int covariate, float cut) {
  NodeRecord node;
  node.left = 1;
  node.covariate = covariate;
  node.cut = cut;
  return node;
}

NodeRecord nominal(int covariate, std::initializer_list<int> left_slots, std::initializer_list<int> right_slots) {
  NodeRecord node = ordinal(covariate, 0.0f);
  node.nominal = true;
  for (const int s : left_slots) node.left_slots.set(s);
  for (const int s : right_slots) node.right_slots.set(s);
  return node;
}

NodeRecord with_missing(NodeRecord node, Side side) {
  node.missing_seen = true;
  node.missing = side;
  return node;
}

TEST(SplitRules, InWords) {
  DataSet data;
  data.names = {"age", "celltype", "inst", "wt.loss", "stage", ""};
  data.labels = {{}, {"adeno", "large", "smallcell", "squamous"}, {}, {}, {"II, III", "IV", "say \"x\""}, {}};
  NodeRecord unseen_missing = ordinal(0, 40.0f);
  unseen_missing.missing = Side::right;  // where new missing values would go; the node had none
  const struct {
    const char* what;
    NodeRecord node;
    const char* left;
    const char* right;
  } cases[] = {
      {"ordinal", ordinal(0, 40.0f), "age \u2264 40", "age > 40"},
      {"ordinal, two decimals", ordinal(0, 6.25f), "age \u2264 6.25", "age > 6.25"},
      {"cut with more decimals: all of them", ordinal(0, 0.0247f), "age \u2264 0.0247", "age > 0.0247"},
      {"negative cut with more decimals", ordinal(0, -0.0247f), "age \u2264 -0.0247", "age > -0.0247"},
      {"cut of a float time", ordinal(0, 64.6461327f), "age \u2264 64.64613", "age > 64.64613"},
      {"ordinal, no missing values seen", unseen_missing, "age \u2264 40", "age > 40"},
      {"missing values went left", with_missing(ordinal(3, -15.0f), Side::left), "wt.loss \u2264 -15 or NA",
       "wt.loss > -15"},
      {"missing values went right", with_missing(ordinal(3, -15.0f), Side::right), "wt.loss \u2264 -15",
       "wt.loss > -15 or NA"},
      {"labels in code order", nominal(1, {1, 3}, {2, 4}), "celltype \u2208 {adeno, smallcell}",
       "celltype \u2208 {large, squamous}"},
      {"one category", nominal(1, {1}, {2, 3, 4}), "celltype = adeno", "celltype \u2208 {large, smallcell, squamous}"},
      {"codes above 8 without labels", nominal(2, {1, 10}, {13, 34}), "inst \u2208 {0, 9}", "inst \u2208 {12, 33}"},
      {"labels with commas and quotes", nominal(4, {1, 2}, {3}), "stage \u2208 {\"II, III\", IV}",
       "stage = \"say \"\"x\"\"\""},
      {"code beyond the labels", nominal(1, {1}, {9}), "celltype = adeno", "celltype = 8"},
      {"missing category", with_missing(nominal(1, {2}, {0, 1}), Side::right), "celltype = large",
       "celltype = adeno or NA"},
      {"missing category alone", with_missing(nominal(1, {0}, {1, 2}), Side::left), "celltype is NA",
       "celltype \u2208 {adeno, large}"},
      {"no name in the file", ordinal(5, 1.5f), "x6 \u2264 1.5", "x6 > 1.5"},
      {"beyond the names", ordinal(7, 2.0f), "x8 \u2264 2", "x8 > 2"},
  };
  for (const auto& c : cases) {
    const SplitRules rules = split_rules(data, c.node);
    EXPECT_EQ(rules.left, c.left) << c.what;
    EXPECT_EQ(rules.right, c.right) << c.what;
  }
}

// More categories on a side than a subset search sends to one side (24) come
// from the ordered search: the first three labels and the count.
TEST(SplitRules, ManyCategoriesShowTheFirstAndTheCount) {
  DataSet data;
  data.names = {"site"};
  data.labels = {{}};
  NodeRecord node;
  node.left = 1;
  node.nominal = true;
  for (int slot = 1; slot <= 24; ++slot) node.left_slots.set(slot);
  for (int slot = 25; slot <= 300; ++slot) node.right_slots.set(slot);
  node.missing_seen = true;
  node.missing = Side::right;
  const SplitRules rules = split_rules(data, node);
  EXPECT_EQ(rules.left, "site \u2208 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}");
  EXPECT_EQ(rules.right, "site \u2208 {24, 25, 26, \u2026 276 levels} or NA");
}

// Node 0 splits on age at 60 into 1 and 2; node 2 on age at 70 into 3 and 4.
//   leaf 1: times 6d 2d 3d 3c 3d 8c 5c (shuffled; two deaths and a censoring at 3)
//   leaf 3: 4c 9c (no death), leaf 4: 1d 7d
// Leaf 1 by hand, deaths before censorings at equal times:
//   t=2: 7 at risk, 1 death  S = 6/7
//   t=3: 6 at risk, 2 deaths S = 6/7 * 4/6 = 4/7 (the censoring at 3 is still at risk)
//   t=6: 2 at risk, 1 death  S = 4/7 * 1/2 = 2/7; median 6 (first S <= 0.5)
testing::ViewFixture three_leaves() {
  testing::ViewFixture f({6, 4, 2, 3, 1, 3, 9, 3, 8, 7, 5}, {true, false, true, true, true, false, false, true, false,
                                                             true, false});
  const int left = f.split(0, 0, 60.0f);
  const int deeper = f.split(left + 1, 0, 70.0f);
  const int leaf_of[] = {1, deeper, 1, 1, deeper + 1, 1, deeper, 1, 1, deeper + 1, 1};
  for (int c = 0; c < 11; ++c) f.place(c, leaf_of[c]);
  for (NodeRecord& node : f.record.nodes) node.deaths = -1;  // not read: counts come from the cases
  return f;
}

TEST(TreeView, LeafCurveIsTheProductLimitEstimate) {
  const testing::ViewFixture f = three_leaves();
  const TreeView view = tree_view(f.data, f.record);
  const ViewNode& leaf = view.node(1);
  EXPECT_EQ(leaf.km.time, (std::vector<float>{2, 3, 6}));
  EXPECT_EQ(leaf.km.n_risk, (std::vector<int>{7, 6, 2}));
  EXPECT_EQ(leaf.km.n_event, (std::vector<int>{1, 2, 1}));
  const double expected[] = {6.0 / 7, 4.0 / 7, 2.0 / 7};
  ASSERT_EQ(leaf.km.survival.size(), 3u);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(leaf.km.survival[j], expected[j], 1e-12);
  EXPECT_EQ(leaf.km.max_time, 8.0f);
  ASSERT_TRUE(leaf.km.median.has_value());
  EXPECT_EQ(*leaf.km.median, 6.0);
  EXPECT_EQ(leaf.censored, (std::vector<float>{3, 5, 8}));

  const ViewNode& no_death = view.node(3);
  EXPECT_TRUE(no_death.km.time.empty());
  EXPECT_FALSE(no_death.km.median.has_value());
  EXPECT_EQ(no_death.censored, (std::vector<float>{4, 9}));
}

TEST(TreeView, CountsRulesAndPaths) {
  testing::ViewFixture f = three_leaves();
  const TreeView view = tree_view(f.data, f.record);
  ASSERT_EQ(view.nodes.size(), 5u);
  const struct {
    int id, cases, deaths;
    const char* rule;
  } expected[] = {{0, 11, 6, ""}, {1, 7, 4, "age \u2264 60"}, {2, 4, 2, "age > 60"},
                  {3, 2, 0, "age \u2264 70"}, {4, 2, 2, "age > 70"}};
  for (const auto& e : expected) {
    const ViewNode& v = view.node(e.id);
    EXPECT_EQ(v.cases, e.cases) << e.id;
    EXPECT_EQ(v.deaths, e.deaths) << e.id;
    EXPECT_EQ(v.rule, e.rule) << e.id;
  }
  EXPECT_EQ(view.node(2).covariate, "age");
  EXPECT_EQ(view.min_time, 1.0f);
  EXPECT_EQ(view.max_time, 9.0f);
  std::vector<int> leaf_ids;
  for (const int p : view.leaves) leaf_ids.push_back(view.nodes[p].id);
  EXPECT_EQ(leaf_ids, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(rule_path(view, 4), (std::vector<std::string>{"age > 70"}));  // implies age > 60
  EXPECT_EQ(rule_path(view, 3), (std::vector<std::string>{"age > 60", "age \u2264 70"}));
  EXPECT_TRUE(rule_path(view, 0).empty());

  // Pruning node 2 leaves a gap in the numbers; its cases move up to it.
  f.record.nodes[2].pruned_leaf = true;
  f.record.nodes[3].in_pruned_tree = f.record.nodes[4].in_pruned_tree = false;
  f.record.nodes[3].pruned_leaf = f.record.nodes[4].pruned_leaf = false;
  for (LeafNumber& leaf : f.record.leaf_of_case) leaf = leaf > 2 ? 2 : leaf;
  const TreeView pruned = tree_view(f.data, f.record);
  ASSERT_EQ(pruned.nodes.size(), 3u);
  EXPECT_EQ(pruned.node(2).km.time, (std::vector<float>{1, 7}));
  EXPECT_THROW(pruned.node(3), std::out_of_range);
}

}  // namespace
}  // namespace oxlan
