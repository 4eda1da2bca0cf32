// A one-node data set built by hand for the criteria: one covariate, the two
// responses, the node holding every case, the node's cases in ascending order
// of the covariate, and the node's sums (total time, deaths) as the grow entry leaves them.
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "support/tiny_data.h"

namespace oxlan::testing {

struct NodeFixture {
  DataSet data;
  Workspace work;
  IntVec cases;      // the node's case list
  IntVec sorted;     // the node's cases in ascending order of the covariate (ties by case number)
  FloatVec sums;     // [0] total time, [1] deaths
  int n = 0;

  const float* x() const { return data.X[0].data(); }
};

// died: 1 for a death, 0 for a censored time, as in the data file. The node
// lists its cases in `order` when given (a shuffled list is a harder test).
inline NodeFixture make_node(const std::vector<float>& x, const std::vector<float>& time, const std::vector<int>& died,
                             std::vector<int> order = {}) {
  const int n = static_cast<int>(x.size());
  const std::vector<float> deaths(died.begin(), died.end());
  TinyData tiny = make_tiny_data(time, deaths, {Covariate{false, x}});
  NodeFixture f;
  f.data = std::move(tiny.data);
  f.work = std::move(tiny.work);
  f.n = n;
  if (order.empty()) {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
  }
  f.cases = order;
  std::vector<int> by_value(n);
  std::iota(by_value.begin(), by_value.end(), 0);
  std::stable_sort(by_value.begin(), by_value.end(), [&](int a, int b) { return x[a] < x[b]; });
  f.sorted = by_value;

  float T = 0.0f;
  int total_deaths = 0;
  for (int c : f.cases) {
    T += time[c];
    total_deaths += died[c];
  }
  f.sums = {T, static_cast<float>(total_deaths)};
  return f;
}

// Case indices 0..n-1 in a scrambled order, the same on every run.
inline std::vector<int> scrambled(int n, unsigned seed = 1) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 gen(seed);
  std::shuffle(order.begin(), order.end(), gen);
  return order;
}

}  // namespace oxlan::testing
