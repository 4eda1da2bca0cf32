// Classification of covariates on hand-built data sets: unusable, ordinal
// with its missing-value copy, nominal with its codes; and the sizes of the
// work arrays that the searches index.
#include "data/derived.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tree/node_table.h"

namespace oxlan {
namespace {

using Column = std::vector<std::optional<float>>;  // nullopt: missing
struct Covariate {
  char kind;  // 'o' ordinal, 'n' nominal
  Column values;
};

// A data set as the reader leaves it: missing nominal values -9, missing
// ordinal values a placeholder, room for the appended copies.
DataSet make_data(const std::vector<Covariate>& covariates) {
  DataSet data;
  const int n0 = static_cast<int>(covariates.size());
  const int n = static_cast<int>(covariates[0].values.size());
  data.n_meas0 = data.n_meas = n0;
  data.n_obs = n;
  data.n_out = 2;
  data.X.assign(n0, FloatVec(n, 0.0f));  // as the readers leave it: copies are appended
  data.indi.assign(n0, FlagVec(n, 0));
  data.catg.assign(2 * n0, 0);
  data.maxcatg.assign(2 * n0, 0);
  for (int s = 0; s < n0; ++s) {
    data.catg[s] = covariates[s].kind == 'n' ? 2 : 1;
    for (int i = 0; i < n; ++i) {
      const std::optional<float>& v = covariates[s].values[i];
      data.X[s][i] = v ? *v : MISSING_CODE;
      data.indi[s][i] = v ? 0 : 1;
    }
  }
  return data;
}

const std::nullopt_t NA = std::nullopt;

TEST(Classify, ConstantOrUnobservedCovariatesAreUnusable) {
  DataSet data = make_data({
      {'o', {5, 5, 5}},
      {'o', {5, NA, 5}},   // constant where observed: no copy
      {'o', {NA, NA, NA}},
      {'n', {NA, NA, NA}},
      {'n', {4, 4, 4}},
  });
  classify_covariates(data);
  EXPECT_EQ(data.n_meas, 5);
  EXPECT_EQ(data.catg, (IntVec{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(data.maxcatg, IntVec(10, 0));
  EXPECT_EQ(data.X[0], (FloatVec{5, 5, 5}));  // stored values stay
  EXPECT_EQ(data.var_to_var, (IntVec{0, 1, 2, 3, 4, 0, 0, 0, 0, 0}));
  for (int s = 0; s < 5; ++s) EXPECT_TRUE(data.ori_catg[s].empty());
}

TEST(Classify, MissingOrdinalValuesGoBelowAndTheirCopyAbove) {
  DataSet data = make_data({{'o', {2, NA, 5, 9, NA}}});
  classify_covariates(data);
  EXPECT_EQ(data.n_meas, 2);
  EXPECT_EQ(data.X[0], (FloatVec{2, 1, 5, 9, 1}));
  EXPECT_EQ(data.X[1], (FloatVec{2, 10, 5, 9, 10}));
  EXPECT_EQ(data.catg[0], 1);
  EXPECT_EQ(data.catg[1], 1);
  EXPECT_EQ(data.var_to_var, (IntVec{0, 0}));  // the copy stands for covariate 0
}

TEST(Classify, MissingValuesStayApartFromLargeObservedValues) {
  // yyyymmdd dates: min - 1 and max + 1 are not representable apart from them
  // in single precision, so the nearest floats beyond are taken.
  DataSet data = make_data({{'o', {20240101, NA, 20240301}}});
  classify_covariates(data);
  EXPECT_LT(data.X[0][1], 20240101.0f);
  EXPECT_GT(data.X[1][1], 20240301.0f);
  EXPECT_EQ(data.X[0][1], std::nextafter(20240101.0f, 0.0f));
  EXPECT_EQ(data.X[1][1], std::nextafter(20240301.0f, 3e38f));
}

TEST(Classify, CopiesFollowTheFileCovariatesInTheirOrder) {
  // The second and the fifth covariate have missing values.
  DataSet data = make_data({
      {'o', {1, 2, 3}},
      {'o', {0.5f, NA, 1.5f}},
      {'n', {0, 1, 0}},
      {'o', {7, 7, 8}},
      {'o', {NA, -3, -1}},
  });
  classify_covariates(data);
  EXPECT_EQ(data.n_meas, 7);
  EXPECT_EQ(data.var_to_var, (IntVec{0, 1, 2, 3, 4, 1, 4, 0, 0, 0}));
  EXPECT_EQ(data.catg, (IntVec{1, 1, 2, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(data.X[1], (FloatVec{0.5f, -0.5f, 1.5f}));
  EXPECT_EQ(data.X[5], (FloatVec{0.5f, 2.5f, 1.5f}));
  EXPECT_EQ(data.X[4], (FloatVec{-4, -3, -1}));
  EXPECT_EQ(data.X[6], (FloatVec{0, -3, -1}));
}

TEST(Classify, NominalCodesAreListedAscending) {
  const struct {
    Column values;
    int catg;
    int maxcatg;
    IntVec codes;
  } cases[] = {
      {{3, 1, 3, 7}, 3, 8, {1, 3, 7}},
      {{2, NA, 4, 2}, 3, 5, {-9, 2, 4}},  // the missing code counts as a category
      {{2, NA, 2}, 2, 3, {-9, 2}},        // one code and missing: still usable
      {{99, 0}, 2, 100, {0, 99}},
  };
  for (const auto& c : cases) {
    DataSet data = make_data({{'n', c.values}});
    const FloatVec stored = data.X[0];
    classify_covariates(data);
    EXPECT_EQ(data.n_meas, 1);
    EXPECT_EQ(data.catg[0], c.catg);
    EXPECT_EQ(data.maxcatg[0], c.maxcatg);
    EXPECT_EQ(data.ori_catg[0], c.codes);
    EXPECT_EQ(data.X[0], stored);  // the codes stay as read
  }
}

// The codes of a column are its distinct values, ascending, as ints: whole
// numbers close together are marked in a table, anything else sorted; both
// ways give what sorting the values gives.
TEST(Classify, NominalCodesOfAnyColumnAreItsSortedDistinctValues) {
  const std::vector<FloatVec> columns = {
      {5, -9, 0, 5, 2, 1000},                  // whole codes with the missing one
      {-0.0f, 0.0f, 1, -3},                    // both zeros are one code
      {1.5f, 1.2f, 2, 1},                      // not whole: 1.2 and 1.5 are two values
      {0, 3e6f, 7},                            // too far apart for a table
      {-2147483648.0f, 0, 5},                  // beyond the table's range of ints
      {4},
  };
  for (const FloatVec& column : columns) {
    DataSet data;
    data.n_obs = static_cast<int>(column.size());
    FloatVec sorted = column;
    std::sort(sorted.begin(), sorted.end());
    IntVec expected;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i == 0 || sorted[i] != sorted[i - 1]) expected.push_back(static_cast<int>(sorted[i]));
    }
    int count = 0;
    EXPECT_EQ(find_ori_catg(data, column.data(), count), expected) << column.size();
    EXPECT_EQ(count, static_cast<int>(expected.size()));
  }
}

TEST(Helpers, MinMaxAndGroups) {
  const float x[] = {3, -1, 3, 7, -1};
  float lo = 99, hi = 99;
  find_min_max(x, 5, lo, hi);
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 7.0f);
  find_min_max(x, 0, lo, hi);  // nothing to look at: results untouched
  EXPECT_EQ(lo, -1.0f);

  const float sorted[] = {1, 1, 2, 5, 5, 5};
  int groups = 0;
  const IntVec ends = idistinct_x(sorted, 6, groups);
  EXPECT_EQ(groups, 3);
  EXPECT_EQ(ends, (IntVec{2, 3, 6, 0, 0, 0}));
}

TEST(WorkArrays, AreSizedForTheSearches) {
  DataSet data = make_data({{'o', {1, NA, 3}}, {'n', {0, 1, 2}}});
  data.n_class = {1, 2};
  classify_covariates(data);
  Workspace work;
  allocate_work(data, work);
  const int slots = MAX_CODES + 1;  // the exact search's codes: this data's are smaller
  ASSERT_EQ(work.ty.size(), 2u);
  EXPECT_EQ(work.ty[1].size(), 4u);
  for (const IntVec* v : {&work.disx, &work.tl, &work.tr, &work.bin, &work.indc}) EXPECT_EQ(v->size(), 4u);
  for (const FloatVec* v : {&work.tmpx, &work.unceny}) EXPECT_EQ(v->size(), 4u);
  for (const IntVec* v : {&work.xu, &work.xcat, &work.xdist, &work.gray_bits}) {
    EXPECT_EQ(v->size(), static_cast<size_t>(slots));
  }
  ASSERT_EQ(work.counts.size(), 2u);
  EXPECT_EQ(work.counts[1].size(), static_cast<size_t>(2 * slots));
  ASSERT_EQ(work.category_sums.size(), 2u);
  EXPECT_EQ(work.category_sums[1].size(), static_cast<size_t>(2 * slots));
  EXPECT_EQ(work.cntl2[1].size(), 2u);
  EXPECT_EQ(work.cp[1].size(), 2u);

  Trees trees;
  allocate_trees(data, trees);
  make_room(trees, trees.table[0], 40);
  EXPECT_EQ(trees.node_class.size(), 40u);
  EXPECT_EQ(trees.node_pred[39].size(), 2u);
  EXPECT_EQ(trees.sumy1[39].size(), 4u);
  EXPECT_EQ(trees.cases.size(), 3u);
  EXPECT_EQ(trees.sorted.size(), 3u);  // two file covariates and one copy
  EXPECT_EQ(trees.node_of_case.size(), 3u);
  EXPECT_EQ(trees.medy.size(), 4u);
  EXPECT_EQ(trees.spill.size(), 4u);
}

// Codes beyond 99 (the ordered search's) widen the per-category tables to the largest code + 2.
TEST(WorkArrays, PerCategoryTablesHoldTheLargestCode) {
  DataSet data = make_data({{'n', {0, 999, 2}}});
  data.n_class = {1, 2};
  classify_covariates(data);
  Workspace work;
  allocate_work(data, work);
  EXPECT_EQ(work.xu.size(), 1001u);
  EXPECT_EQ(work.counts[1].size(), 2002u);
}

TEST(WorkArrays, TyHoldsEveryCaseOfALargeNode) {
  Column values(300);
  for (int i = 0; i < 300; ++i) values[i] = static_cast<float>(i);
  DataSet data = make_data({{'o', values}});
  data.n_class = {1, 2};
  Workspace work;
  allocate_work(data, work);
  EXPECT_EQ(work.ty[0].size(), 301u);
}

}  // namespace
}  // namespace oxlan

namespace oxlan {
namespace {

TEST(Settings, EnvironmentSetsThreadsAndMaxCuts) {
  struct Case {
    const char* value;
    int expected;
  };
  for (const Case& c : {Case{"3", 3}, Case{"1", 1}, Case{"0", 0}, Case{"-2", 0}, Case{"4x", 0}, Case{"", 0}}) {
    setenv("OXLAN_THREADS", c.value, 1);
    setenv("OXLAN_MAX_CUTS", c.value, 1);
    const RunSettings settings = settings_from_environment();
    EXPECT_EQ(settings.threads, c.expected) << c.value;
    EXPECT_EQ(settings.max_cuts, c.expected) << c.value;
  }
  // Above the thread cap: no setting, as any other value out of range.
  setenv("OXLAN_THREADS", "99999999", 1);
  EXPECT_EQ(settings_from_environment().threads, 0);
  setenv("OXLAN_THREADS", "1024", 1);
  EXPECT_EQ(settings_from_environment().threads, 1024);
  unsetenv("OXLAN_THREADS");
  unsetenv("OXLAN_MAX_CUTS");
  EXPECT_EQ(settings_from_environment().threads, 0);
  EXPECT_EQ(settings_from_environment().max_cuts, 0);
}

}  // namespace
}  // namespace oxlan
