// Placeholder until this piece is built.
#include "tree/ordering.h"

namespace oxlan {
void distinct_x(const float*, int, int&, int*) {}
void map_distx(const DataSet&, Workspace&, Trees&, int, int) {}
int split_cases(const float*, int*, int, const int*, int) { return 1; }
void grayrep(long long, int*, int) {}
GrayStep gray_step(long long) { return {0, true}; }
void find_maps(const DataSet&, Workspace&, Trees&, int, int) {}
void split_via_best(const DataSet&, Workspace&, Trees&, NodeTable&, int) {}
}  // namespace oxlan
