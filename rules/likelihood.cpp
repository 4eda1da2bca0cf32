// Placeholder until this piece is built.
#include "rules/likelihood.h"

namespace oxlan {
float loss(float, float, float, float, float&, float&, double) { return 0.0f; }
float ord_best_split1(const DataSet&, Workspace&, const float*, const int*, const int*, int, float&, float&, float&, const float*, bool& found) { found = false; return 1e10f; }
float catg_best_split1(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&, float&, const float*, bool& found) { found = false; return 1e10f; }
void initialize_tree1(const DataSet&, Trees&, NodeTable&) {}
float hazard(double, double) { return 0.0f; }
}  // namespace oxlan
