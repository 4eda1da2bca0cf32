// Node preparations of the log-rank and Kaplan-Meier rules. Times are floats
// compared exactly; all events at one time form one block of the grid, and a
// case censored at an event time is at risk at that time.
#include "rules/node_prep.h"

#include <algorithm>
#include <cstdio>

#include "data/arrays.h"
#include "data/fatal.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

void check_case(const DataSet& data, int c, const char* exit_message) {
  if (c < 0 || c >= data.n_obs) {
    diagnostic("wrong case %d\n", c);
    nrerror(exit_message);
  }
}

// Copies the times of the events among work.ty[.][0..n-1], in that order, to
// work.unceny[1..D] with their positions in work.indc; returns D.
template <typename IsEvent>
int collect_events(Workspace& work, int n, IsEvent is_event) {
  int D = 0;
  for (int i = 0; i < n; ++i) {
    if (is_event(work.ty[1][i])) {
      ++D;
      work.unceny[D] = work.ty[0][i];
      work.indc[D] = D - 1;
    }
  }
  return D;
}

// Sorts the D event times held in work.unceny[1..D], moves them down to
// 0..D-1, and finds the distinct times: m of them, starting at work.bin[k].
// Only the sorted values are used, so any sort gives the same grid; the heap
// sort is kept where a zero time is among them, whose sign the order could
// change.
int event_grid(Workspace& work, int D) {
  float* const times = work.unceny.data();
  const bool zero = std::find(times + 1, times + D + 1, 0.0f) != times + D + 1;
  if (D >= 2 && zero) {
    sort2(D, times, work.indc.data());
  } else if (D >= 2) {
    std::sort(times + 1, times + D + 1);
  }
  for (int j = 0; j < D; ++j) times[j] = times[j + 1];
  int m = 0;
  distinct_x(times, D, m, work.bin.data());
  return m;
}

// The distinct event times t_0 < ... < t_{m-1}, side by side.
FloatVec grid_times(const Workspace& work, int m) {
  FloatVec grid(m);
  for (int k = 0; k < m; ++k) grid[k] = work.unceny[work.bin[k]];
  return grid;
}

// The number of distinct event times not after t: a case with time t is at
// risk at exactly the first that many of them.
int times_not_after(const FloatVec& grid, float t) {
  return static_cast<int>(std::upper_bound(grid.begin(), grid.end(), t) - grid.begin());
}

// Turns counts by number of times not after (entries 0..m) into counts at
// risk per event time: at_risk[k] = the number of cases with more than k.
void at_risk_from_counts(IntVec& counts, int m) {
  for (int k = m - 1; k >= 1; --k) counts[k] += counts[k + 1];
  for (int k = 0; k < m; ++k) counts[k] = counts[k + 1];
  counts.resize(m);
}

}  // namespace

OrdinalNode prepare_ordinal_node(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                 int n, const char* exit_message, IntVec* times_at_risk) {
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  for (int r = 0; r < n; ++r) {
    const int c = sorted[r];
    check_case(data, c, exit_message);
    work.tmpx[r] = x[c];
    work.ty[0][r] = time[c];
    work.ty[1][r] = status[c];
  }

  OrdinalNode node;
  distinct_x(work.tmpx.data(), n, node.g, work.disx.data());
  limit_cuts(data.settings.max_cuts, n, node.g, work.disx.data());
  if (node.g <= 1) return node;

  // Events: the cases whose indicator is not 1.
  node.D = collect_events(work, n, [](float status) { return status != 1.0f; });
  if (node.D <= 1) return node;
  node.m = event_grid(work, node.D);
  if (node.m <= 1) return node;

  const FloatVec grid = grid_times(work, node.m);
  IntVec counts(node.m + 1, 0);
  if (times_at_risk != nullptr) times_at_risk->resize(n);
  for (int r = 0; r < n; ++r) {
    const int u = times_not_after(grid, work.ty[0][r]);
    ++counts[u];
    if (times_at_risk != nullptr) (*times_at_risk)[r] = u;
  }
  at_risk_from_counts(counts, node.m);
  for (int k = 0; k < node.m; ++k) {
    work.tr[k] = counts[k];
    work.tl[k] = 0;
  }
  return node;
}

NominalNode prepare_nominal_node(const DataSet& data, Workspace& work, const float* x, int K, const int* cases,
                                 int n, bool with_deaths, const char* exit_message) {
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  const int slots = K + 1;
  NominalNode node;
  node.events.assign(slots, 0);
  node.position_of_case.assign(n, 0);
  for (int a = 0; a < slots; ++a) {
    work.xu[a] = 0;
    work.xdist[a] = 0;
  }
  for (int i = 0; i < n; ++i) {
    const int c = cases[i];
    check_case(data, c, exit_message);
    const int a = category_slot(x[c]);
    if (a < 0 || a >= slots) nrerror("category code out of range");
    work.xu[a] = 1;
    ++work.xdist[a];
    if (status[c] != 1.0f) ++node.events[a];
    work.ty[0][i] = time[c];
    work.ty[1][i] = status[c];
    node.position_of_case[i] = a;  // a slot for now; turned into a position below
  }

  IntVec position_of_slot(slots, -1);
  for (int a = 0; a < slots; ++a) {
    if (work.xu[a]) {
      position_of_slot[a] = node.p;
      work.xcat[node.p++] = a;
    }
  }
  for (int i = 0; i < n; ++i) node.position_of_case[i] = position_of_slot[node.position_of_case[i]];
  if (node.p <= 1) return node;

  // Events: the cases whose indicator is 0.
  node.D = collect_events(work, n, [](float status) { return status == 0.0f; });
  if (node.D <= 1) return node;
  node.m = event_grid(work, node.D);
  if (node.m <= 1) return node;
  const FloatVec grid = grid_times(work, node.m);

  node.at_risk.assign(node.p, IntVec(node.m + 1, 0));
  if (with_deaths) node.deaths_at.assign(node.p, IntVec(node.m, 0));
  for (int i = 0; i < n; ++i) {
    const int l = node.position_of_case[i];
    const float t_case = work.ty[0][i];
    const int u = times_not_after(grid, t_case);
    ++node.at_risk[l][u];
    if (with_deaths && u > 0 && work.ty[1][i] == 0.0f && work.unceny[work.bin[u - 1]] == t_case) {
      ++node.deaths_at[l][u - 1];
    }
  }
  for (IntVec& counts : node.at_risk) at_risk_from_counts(counts, node.m);
  for (int k = 0; k < node.m; ++k) {
    int at_risk = 0;
    for (int l = 0; l < node.p; ++l) at_risk += node.at_risk[l][k];
    work.tr[k] = at_risk;
    work.tl[k] = 0;
  }
  return node;
}

}  // namespace oxlan
