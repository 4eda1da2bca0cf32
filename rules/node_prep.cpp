// Node preparations of the log-rank and Kaplan-Meier rules. Times are floats
// compared exactly; all events at one time form one block of the grid, and a
// case censored at an event time is at risk at that time.
#include "rules/node_prep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/arrays.h"
#include "data/fatal.h"
#include "parallel/thread_pool.h"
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

// Takes the grid's event times, starts and n_k into the work arrays, as
// event_grid and the count of cases at risk would have left them.
void load_grid(const NodeGrid& grid, Workspace& work) {
  std::copy(grid.times.begin(), grid.times.end(), work.unceny.begin());
  std::copy(grid.start.begin(), grid.start.end(), work.bin.begin());
  for (int k = 0; k < grid.m; ++k) {
    work.tr[k] = grid.at_risk[k];
    work.tl[k] = 0;
  }
}

}  // namespace

void build_node_grid(const DataSet& data, const int* cases, int n, NodeGrid& grid, ThreadPool* pool,
                     int* per_case) {
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  grid = NodeGrid{};
  FloatVec times;
  bool binary = true;
  for (int i = 0; i < n; ++i) {
    const int c = cases[i];
    if (c < 0 || c >= data.n_obs) return;  // the preparations report it, as they always have
    const float s = status[c];
    binary = binary && (s == 0.0f || s == 1.0f);
    if (s != 1.0f) {
      if (time[c] == 0.0f || std::isnan(time[c])) return;
      times.push_back(time[c]);
    }
  }
  grid.binary_status = binary;
  grid.D = static_cast<int>(times.size());
  if (grid.D <= 1) return;  // the preparations stop before they need a grid
  std::sort(times.begin(), times.end());
  grid.start.assign(grid.D + 1, 0);
  distinct_x(times.data(), grid.D, grid.m, grid.start.data());
  grid.start.resize(grid.m + 1);
  times.push_back(times.back());
  grid.times = std::move(times);
  if (grid.m <= 1) return;

  FloatVec distinct(grid.m);
  for (int k = 0; k < grid.m; ++k) distinct[k] = grid.times[grid.start[k]];
  if (per_case == nullptr) {
    grid.own_times_at_risk.assign(data.n_obs, 0);
    per_case = grid.own_times_at_risk.data();
  }
  grid.times_at_risk = per_case;
  constexpr int kChunk = 1 << 14;
  const int chunks = (n + kChunk - 1) / kChunk;
  const auto count_chunk = [&](int chunk) {
    const int last = std::min(n, (chunk + 1) * kChunk);
    for (int i = chunk * kChunk; i < last; ++i) per_case[cases[i]] = times_not_after(distinct, time[cases[i]]);
  };
  if (pool != nullptr && chunks > 1) {
    pool->parallel_for(chunks, count_chunk);
  } else {
    for (int chunk = 0; chunk < chunks; ++chunk) count_chunk(chunk);
  }
  IntVec counts(grid.m + 1, 0);
  for (int i = 0; i < n; ++i) ++counts[per_case[cases[i]]];
  at_risk_from_counts(counts, grid.m);
  grid.at_risk = std::move(counts);
  grid.shared = true;
}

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
  limit_cuts(work.state().settings.max_cuts, n, node.g, work.disx.data());
  if (node.g <= 1) return node;

  if (work.grid != nullptr && work.grid->shared) {
    const NodeGrid& grid = *work.grid;
    node.D = grid.D;
    node.m = grid.m;
    load_grid(grid, work);
    if (times_at_risk != nullptr) {
      times_at_risk->resize(n);
      for (int r = 0; r < n; ++r) (*times_at_risk)[r] = grid.times_at_risk[sorted[r]];
    }
    return node;
  }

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

  const NodeGrid* shared = work.grid != nullptr && work.grid->shared && work.grid->binary_status ? work.grid : nullptr;
  if (shared != nullptr) {
    node.D = shared->D;
    node.m = shared->m;
    load_grid(*shared, work);
  } else {
    // Events: the cases whose indicator is 0.
    node.D = collect_events(work, n, [](float status) { return status == 0.0f; });
    if (node.D <= 1) return node;
    node.m = event_grid(work, node.D);
    if (node.m <= 1) return node;
  }
  const FloatVec grid = shared != nullptr ? FloatVec{} : grid_times(work, node.m);

  node.at_risk.assign(node.p, IntVec(node.m + 1, 0));
  if (with_deaths) node.deaths_at.assign(node.p, IntVec(node.m, 0));
  for (int i = 0; i < n; ++i) {
    const int l = node.position_of_case[i];
    const float t_case = work.ty[0][i];
    const int u = shared != nullptr ? shared->times_at_risk[cases[i]] : times_not_after(grid, t_case);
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

void cut_leaving_lists(int n, const int* times_at_risk, const float* case_status, const int* left_size, int cuts,
                       int m, int* leave_start, int* leave, int* left_at_first) {
  // A case of rank r joins the left group of every cut from its first on. At
  // t_0 it counts in nL_0 of those cuts when it is at risk then (u > 0); it
  // leaves them after its last time at risk, t_(u-1).
  std::fill(left_at_first, left_at_first + cuts + 1, 0);
  std::fill(leave_start, leave_start + m + 1, 0);
  int c = 0;
  for (int r = 0; r < n; ++r) {
    while (c < cuts && left_size[c] <= r) ++c;
    const int u = times_at_risk[r];
    if (u == 0) continue;
    ++left_at_first[c];
    if (u < m) ++leave_start[u - 1];
  }
  for (int i = 1; i < cuts; ++i) left_at_first[i] += left_at_first[i - 1];
  int total = 0;
  for (int k = 0; k <= m; ++k) {
    const int count = leave_start[k];
    leave_start[k] = total;
    total += count;
  }
  // Filled in rank order, so that first cuts ascend within each time. Filling
  // moves each start to the next list's; they are moved back after.
  c = 0;
  for (int r = 0; r < n; ++r) {
    while (c < cuts && left_size[c] <= r) ++c;
    const int u = times_at_risk[r];
    if (u == 0 || u == m) continue;
    leave[leave_start[u - 1]++] = 2 * c + (case_status[r] == 0.0f ? 1 : 0);
  }
  for (int k = m; k > 0; --k) leave_start[k] = leave_start[k - 1];
  leave_start[0] = 0;
}

}  // namespace oxlan
