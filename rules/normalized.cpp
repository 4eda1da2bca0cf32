// Placeholder until this piece is built.
#include "rules/normalized.h"

namespace oxlan {
float impurity(const DataSet&, const FloatMatrix&, const FloatMatrix&, int, int) { return 100000.0f; }
float ord_best_split(const DataSet&, Workspace&, const float*, const int*, const int*, int, float&, float&, float, float&, const float*) { return 1e10f; }
float catg_best_split(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&, float, float&, const float*) { return 1e10f; }
void initialize_tree(const DataSet&, Trees&, NodeTable&) {}
float misrate(const DataSet&, int, int, const FloatMatrix&, int*) { return 0.0f; }
void prob(const DataSet&, int, int, int, const float*, float*) {}
}  // namespace oxlan
