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
#include "rules/normalized.h"

namespace oxlan::testing {

// A data set with the fit state that a fit would hold beside it.
struct NormData : DataSet {
  FitState fit;
};

inline NormData make_data(const FloatVec& time, const FloatVec& censored, const FloatMatrix& covariates = {}) {
  NormData data;
  data.n_out = 2;
  data.n_class = {1, 2};
  data.n_obs = static_cast<int>(time.size());
  data.y = {time, censored};
  data.X = covariates;
  data.n_meas = data.n_meas0 = static_cast<int>(covariates.size());
  return data;
}

// Scratch space of a search that reads the data set's fit state.
inline Workspace make_work(const NormData& data) {
  Workspace work;
  allocate_work(data, work);
  work.fit = &data.fit;
  return work;
}

// The normalization steps on the data set's own fit state.
inline void define_cost(NormData& data) { oxlan::define_cost(data, data.fit.norm); }
inline void clean_y(NormData& data) { oxlan::clean_y(data, data.fit.norm); }
inline void specify_prior(NormData& data) { oxlan::specify_prior(data, data.fit.norm); }
inline void adjust_prior(NormData& data, const FloatMatrix& y, int n) { oxlan::adjust_prior(data, data.fit.norm, y, n); }

inline float impurity(const NormData& data, const FloatMatrix& sL, const FloatMatrix& sR, int nL, int nR) {
  return oxlan::impurity(data, data.fit, sL, sR, nL, nR);
}
inline float misrate(const NormData& data, int first, int last, const FloatMatrix& y, int* classes) {
  return oxlan::misrate(data, data.fit.norm, first, last, y, classes);
}

// The fit's set-up of method 4 (adaptive) or 5 (global), then the per-tree weights.
inline void prepare_method(NormData& data, bool adaptive) {
  prepare_normalization(adaptive ? 4 : 5, data, data.fit.norm);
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
