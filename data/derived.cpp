// Placeholder until this piece is built.
#include "data/derived.h"

namespace oxlan {
void find_min_max(const float*, int, float&, float&) {}
IntVec find_ori_catg(const DataSet&, const float*, int&) { return {}; }
IntVec idistinct_x(const float*, int, int&) { return {}; }
void classify_covariates(DataSet&) {}
void allocate_work(const DataSet&, Workspace&) {}
}  // namespace oxlan
