// Placeholder until this piece is built.
#include "rules/km_distance.h"

namespace oxlan {
float km_dist(const int*, const int*, const int*, const int*, int, const float*) { return 0.0f; }
float ord_best_split3(const DataSet&, Workspace&, const float*, const int*, const int*, int, float&, float&, float&, const float*) { return 0.0f; }
float catg_best_split3(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&, float&, const float*) { return 0.0f; }
}  // namespace oxlan
