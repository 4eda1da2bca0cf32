// Placeholder until this piece is built; minimal versions for the tree core.
#include "data/derived.h"

#include <algorithm>

#include "data/arrays.h"

namespace oxlan {

void find_min_max(const float* x, int n, float& min, float& max) {
  if (n < 1) return;
  min = max = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > max) max = x[i];
    if (x[i] < min) min = x[i];
  }
}
IntVec find_ori_catg(const DataSet&, const float*, int&) { return {}; }
IntVec idistinct_x(const float*, int, int&) { return {}; }
void classify_covariates(DataSet&) {}

void allocate_work(const DataSet& data, Workspace& work) {
  const int n = data.n_obs;
  const int wide = 2 * NOMINAL_SLOTS;
  work.tmpx = dvector(n + 1);
  work.ty = matrix(data.n_out, std::max(n + 1, wide));
  work.unceny = dvector(n + 1);
  work.indc = ivector(n + 1);
  work.disx = ivector(n + 1);
  work.bin = ivector(n + 1);
  work.tl = ivector(n + 1);
  work.tr = ivector(n + 1);
  work.xu = ivector(NOMINAL_SLOTS);
  work.xcat = ivector(NOMINAL_SLOTS);
  work.xdist = ivector(NOMINAL_SLOTS);
  work.sums = matrix(data.n_out, 4);
  work.cntl1 = dvector(2);
  work.cntr1 = dvector(2);
  work.cntl2 = matrix(2, 2);
  work.cntr2 = matrix(2, 2);
  work.cp = matrix(2, 2);
  work.c1 = ivector(data.n_out);
  work.c2 = ivector(data.n_out);
  work.counts = imatrix(data.n_out, wide);
  work.ynum = imatrix(data.n_out, wide);
  work.ycnt = imatrix(data.n_out, wide);
  work.ycat = imatrix(data.n_out, wide);
  work.tmp12 = matrix(data.n_out, wide);
}

}  // namespace oxlan
