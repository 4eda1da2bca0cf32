// Placeholder until this piece is built.
#include "rules/log_rank.h"

namespace oxlan {
float logrank(int, const int*, const int*, const int*, int, int) { return 0.0f; }
float log_rank_ord(const DataSet&, Workspace&, const float*, const int*, const int*, int, float) { return 0.0f; }
float log_rank_catg(const DataSet&, Workspace&, const float*, int, const int*, int, float) { return 0.0f; }
float ord_best_split2(const DataSet&, Workspace&, const float*, const int*, const int*, int, float&, float&, float&, const float*) { return 0.0f; }
float catg_best_split2(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&, float&, const float*) { return 0.0f; }
}  // namespace oxlan
