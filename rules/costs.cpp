// Placeholder until this piece is built.
#include "rules/costs.h"

namespace oxlan {
void define_cost(DataSet&) {}
void clean_y(DataSet&) {}
void find_yvar(const float* values, int n, float& sum, float& sumsq) {
  sum = sumsq = 0.0f;
  for (int i = 0; i < n; ++i) {
    sum += values[i];
    sumsq += values[i] * values[i];
  }
}
void specify_prior(DataSet&) {}
void adjust_prior(DataSet&, const FloatMatrix&, int) {}
void find_costs(const DataSet&, Workspace&, const FloatMatrix&, const FloatMatrix&, float, float& costL, float& costR, int, int) { costL = costR = 0.0f; }
}  // namespace oxlan
