// Tiny hand-built data sets for the rules of methods 4 and 5: responses in
// memory form (row 0 time, row 1 indicator, 0 death / 1 censored), covariate
// rows as given, and the scratch arrays sized as the reader sizes them.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include "data/dataset.h"
#include "data/normalization.h"
#include "rules/costs.h"

namespace oxlan::testing {

inline DataSet make_data(const FloatVec& time, const FloatVec& censored, const FloatMatrix& covariates = {}) {
  DataSet data;
  data.n_out = 2;
  data.n_class = {1, 2};
  data.n_obs = static_cast<int>(time.size());
  data.y = {time, censored};
  data.X = covariates;
  data.n_meas = data.n_meas0 = static_cast<int>(covariates.size());
  return data;
}

inline Workspace make_work(const DataSet& data) {
  Workspace work;
  allocate_work(data, work);
  return work;
}

// The driver's set-up of method 4 (adaptive) or 5 (global), then the per-tree weights.
inline void prepare_method(DataSet& data, bool adaptive) {
  define_cost(data);
  data.norm.tradof = adaptive ? 0.5f : 1.0f;
  data.norm.adp = adaptive ? 1 : 0;
  clean_y(data);
  specify_prior(data);
  adjust_prior(data, data.y, data.n_obs);
}

// The cases in ascending order of x, ties in the list's order.
inline IntVec sorted_by(const FloatVec& x, IntVec cases) {
  std::stable_sort(cases.begin(), cases.end(), [&](int a, int b) { return x[a] < x[b]; });
  return cases;
}

// A node's sum vector: [0] sum of the times, [2] their sum of squares.
inline FloatVec node_sums_of(const DataSet& data, const IntVec& cases) {
  FloatVec s(2 * data.n_out, 0.0f);
  for (int c : cases) {
    s[0] += data.y[0][c];
    s[2] += data.y[0][c] * data.y[0][c];
  }
  return s;
}

inline IntVec all_cases(const DataSet& data) {
  IntVec cases(data.n_obs);
  std::iota(cases.begin(), cases.end(), 0);
  return cases;
}

}  // namespace oxlan::testing
