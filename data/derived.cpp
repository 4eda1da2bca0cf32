// Derived arrays of the data set. A covariate is unusable when its range over
// the kept records is empty; a nominal covariate lists its distinct codes; an
// ordinal covariate with missing values gets them at min - 1 and an appended
// copy with them at max + 1, so that a split can send them either way.
#include "data/derived.h"

#include <algorithm>
#include <cmath>

#include <new>
#include <vector>

#include "data/arrays.h"
#include "data/fatal.h"

namespace oxlan {

void find_min_max(const float* x, int n, float& min, float& max) {
  if (n < 1) return;
  min = x[0];
  max = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > max) max = x[i];
    if (x[i] < min) min = x[i];
  }
}

IntVec idistinct_x(const float* x, int n, int& groups) {
  IntVec ends = ivector(n);
  groups = 0;
  int i = 0;
  while (i < n) {
    const float first = x[i];
    int j = i + 1;
    while (j < n && x[j] == first) ++j;
    ends[groups++] = j;
    i = j;
  }
  return ends;
}

namespace {

// The distinct values of row[0..n-1], ascending, when every one is a whole
// number and they span at most kCodeSpan: marked in a table of the span
// rather than sorted. False when they are not so.
constexpr double kCodeSpan = 1 << 20;
bool whole_codes(const float* row, int n, IntVec& codes) {
  if (n <= 0) return false;
  const auto [low, high] = std::minmax_element(row, row + n);
  // Codes that an int holds, not too far apart; NaN fails the tests too.
  if (!(*low > -2147483648.0f && *high < 2147483648.0f && *high - static_cast<double>(*low) <= kCodeSpan)) {
    return false;
  }
  const double base = *low;
  std::vector<char> present(static_cast<size_t>(*high - base) + 1, 0);
  for (int i = 0; i < n; ++i) {
    if (row[i] != std::floor(row[i])) return false;
    present[static_cast<size_t>(row[i] - base)] = 1;
  }
  codes.clear();
  for (size_t k = 0; k < present.size(); ++k) {
    if (present[k] != 0) codes.push_back(static_cast<int>(base + static_cast<double>(k)));
  }
  return true;
}

}  // namespace

IntVec find_ori_catg(const DataSet& data, const float* row, int& count) {
  const int n = data.n_obs;
  IntVec whole;
  if (whole_codes(row, n, whole)) {
    count = static_cast<int>(whole.size());
    return whole;
  }
  // Only the sorted values are read, so any sort finds the same codes; the
  // heap sort is kept where a NaN is among them, which no order ranks.
  FloatVec keys = dvector(n + 1);
  std::copy(row, row + n, keys.begin() + 1);
  if (std::any_of(row, row + n, [](float v) { return std::isnan(v); })) {
    IntVec companion(n + 1, 1);
    sort2(n, keys.data(), companion.data());
  } else {
    std::sort(keys.begin() + 1, keys.end());
  }
  const float* sorted = keys.data() + 1;
  int groups = 0;
  const IntVec ends = idistinct_x(sorted, n, groups);
  IntVec codes = ivector(groups);
  int start = 0;
  for (int g = 0; g < groups; ++g) {
    codes[g] = static_cast<int>(sorted[start]);
    start = ends[g];
  }
  count = groups;
  return codes;
}

namespace {

// min - 1 and max + 1 in single precision, the places of a covariate's missing
// cases below and above its observed values. From 2^24 on a float no longer
// changes by 1; the nearest float beyond is taken instead, so the missing
// cases still stand apart from every observed value.
float strictly_below(float min) {
  const float below = min - 1.0f;
  return below < min ? below : std::nextafter(min, -HUGE_VALF);
}

float strictly_above(float max) {
  const float above = max + 1.0f;
  return above > max ? above : std::nextafter(max, HUGE_VALF);
}

}  // namespace

void classify_covariates(DataSet& data) {
  const int n_meas0 = data.n_meas0;
  const int n = data.n_obs;
  data.var_to_var = ivector(2 * n_meas0);
  try {
    data.ori_catg.assign(static_cast<size_t>(n_meas0), IntVec{});
  } catch (const std::bad_alloc&) {
    nrerror("error calloc ori_catg\n");
  }

  // Room for every copy, so that appending a row never moves the others.
  if (data.X.capacity() < static_cast<size_t>(2 * n_meas0)) data.X.reserve(2 * n_meas0);
  int appended = 0;
  FloatVec observed;
  for (int s = 0; s < n_meas0; ++s) {
    data.var_to_var[s] = s;
    FloatVec& x = data.X[s];
    const FlagVec& missing = data.indi[s];
    const bool nominal = data.catg[s] == 2;

    // Range: every stored value of a nominal covariate (-9 for missing
    // included), the observed values only of an ordinal one.
    observed.clear();
    bool any_missing = false;
    for (int i = 0; i < n; ++i) {
      if (missing[i] != 0) any_missing = true;
      if (nominal || missing[i] == 0) observed.push_back(x[i]);
    }
    float min = 0.0f;
    float max = 0.0f;
    find_min_max(observed.data(), static_cast<int>(observed.size()), min, max);

    if (observed.empty() || !(max > min)) {
      data.catg[s] = 0;  // constant, or no observed value: never split on
    } else if (nominal) {
      data.catg[s] = static_cast<int>(max) + 1;
      data.maxcatg[s] = data.catg[s];
      data.ori_catg[s] = find_ori_catg(data, x.data(), data.catg[s]);
    } else if (any_missing) {
      const int t = n_meas0 + appended;
      data.var_to_var[t] = s;
      data.catg[t] = 1;
      if (static_cast<int>(data.X.size()) <= t) data.X.resize(t + 1);
      if (static_cast<int>(data.X[t].size()) < n) data.X[t] = dvector(n);
      FloatVec& copy = data.X[t];
      const float below = strictly_below(min);
      const float above = strictly_above(max);
      for (int i = 0; i < n; ++i) {
        if (missing[i] == 0) {
          copy[i] = x[i];
        } else {
          x[i] = below;
          copy[i] = above;
        }
      }
      ++appended;
    }
  }
  data.n_meas = n_meas0 + appended;
  data.classified = true;
}

void allocate_work(const DataSet& data, Workspace& work) { allocate_work(data, work, data.n_obs); }

void allocate_work(const DataSet& data, Workspace& work, int cases, Scratch scratch) {
  const int n_obs = cases;
  const int event_arrays = scratch == Scratch::full ? n_obs + 1 : 0;
  const int n_out = data.n_out;
  // Category slots: the exact search's codes 0..99, or the data's largest code.
  int slots = MAX_CODES + 1;
  for (const int codes : data.maxcatg) slots = std::max(slots, std::min(codes, MAX_ORDERED_CODES) + 1);
  const int per_category = 2 * slots;  // two entries (classes or sums) per category slot
  work.cntl2 = matrix(2, 2);
  work.cntr2 = matrix(2, 2);
  work.disx = ivector(n_obs + 1);
  work.tl = ivector(event_arrays);
  work.tr = ivector(event_arrays);
  work.tmpx = dvector(n_obs + 1);
  work.cp = matrix(2, 2);
  work.ty = matrix(n_out, n_obs + 1);
  work.xdist = ivector(slots);
  work.xu = ivector(slots);
  work.xcat = ivector(slots);
  work.gray_bits = ivector(slots);
  work.bin = ivector(event_arrays);
  work.counts = imatrix(n_out, per_category);
  work.category_sums = matrix(n_out, per_category);
  work.indc = ivector(event_arrays);
  work.unceny = dvector(event_arrays);
}

}  // namespace oxlan
