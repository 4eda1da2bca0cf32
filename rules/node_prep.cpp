// Node preparations of the log-rank and Kaplan-Meier rules. Times are floats
// compared exactly; all events at one time form one block of the grid, and a
// case censored at an event time is at risk at that time.
#include "rules/node_prep.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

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

// Sorts times[0..n-1], which hold no NaN, where every sort gives the same
// floats: in pieces side by side on the pool when it is given and the times
// are many, merged pairwise after.
void sort_times(float* times, size_t n, ThreadPool* pool) {
  constexpr size_t kMinPiece = 1 << 15;
  size_t pieces = 1;
  if (pool != nullptr) {
    while (pieces < static_cast<size_t>(pool->size()) && n / (2 * pieces) >= kMinPiece) pieces *= 2;
  }
  if (pieces == 1) {
    std::sort(times, times + n);
    return;
  }
  const auto bound = [&](size_t piece) { return times + n * piece / pieces; };
  pool->parallel_for(static_cast<int>(pieces), [&](int p) { std::sort(bound(p), bound(p + 1)); });
  for (size_t width = 1; width < pieces; width *= 2) {
    const int merges = static_cast<int>(pieces / (2 * width));
    pool->parallel_for(merges, [&](int k) {
      const size_t first = 2 * width * k;
      std::inplace_merge(bound(first), bound(first + width), bound(first + 2 * width));
    });
  }
}

// Calls task(i) for i = 0..count-1: on the pool when there are several, on
// the caller (which may pass no pool) when there is one.
template <typename Task>
void run_tasks(ThreadPool* pool, int count, const Task& task) {
  if (count == 1) {
    task(0);
  } else {
    pool->parallel_for(count, task);
  }
}

// Calls chunk(i, begin, end) for the chunks of 0..n-1, side by side on the
// pool for a large node (more than kParallelCases cases). The chunks are
// small enough that a node of a few hundred thousand cases still fills the
// pool: what they compute are counts and copies, the same in any chunking.
constexpr int kChunk = 1 << 14;
constexpr int kParallelCases = 1 << 16;
bool on_pool(const ThreadPool* pool, int n) { return pool != nullptr && pool->size() > 1 && n > kParallelCases; }
// From this many cases on, the cut-leaving lists are built on the pool, in
// at most this many parts of the event times.
constexpr int kParallelLeaving = 1 << 18;
// The most parts of any split of a node's cases by part (positions_by_part).
constexpr int kMaxParts = 16;
constexpr int kLeavingParts = kMaxParts;
constexpr int kCountParts = kMaxParts;
constexpr int kRankParts = 8;
template <typename Chunk>
void for_chunks(ThreadPool* pool, int n, const Chunk& chunk) {
  const int chunks = (n + kChunk - 1) / kChunk;
  const auto run = [&](int i) { chunk(i, i * kChunk, std::min(n, (i + 1) * kChunk)); };
  if (!on_pool(pool, n)) {
    for (int i = 0; i < chunks; ++i) run(i);
  } else {
    pool->parallel_for(chunks, run);
  }
}

// The positions 0..n-1 sorted by part: part_of(r) is r's part in 0..parts-1,
// or -1 for none; parts <= kMaxParts. Each part's positions come in ascending order, at
// order[start[p] .. start[p + 1]). Two passes over the positions by chunks on
// the pool (count, then place), so that the parts' tasks then read only
// their own positions instead of every one.
struct PartLists {
  IntVec order;
  std::vector<int> start;
};
template <typename PartOf>
PartLists positions_by_part(ThreadPool* pool, int n, int parts, const PartOf& part_of) {
  const int chunks = (n + kChunk - 1) / kChunk;
  std::vector<int> in_part(static_cast<size_t>(chunks) * parts, 0);
  for_chunks(pool, n, [&](int c, int begin, int end) {
    std::array<int, kMaxParts> count{};
    for (int r = begin; r < end; ++r) {
      const int p = part_of(r);
      if (p >= 0) ++count[p];
    }
    std::copy_n(count.begin(), parts, in_part.begin() + static_cast<size_t>(c) * parts);
  });
  PartLists lists;
  lists.start.assign(parts + 1, 0);
  std::vector<int> offset(in_part.size(), 0);
  for (int p = 0; p < parts; ++p) {
    int at = lists.start[p];
    for (int c = 0; c < chunks; ++c) {
      offset[static_cast<size_t>(c) * parts + p] = at;
      at += in_part[static_cast<size_t>(c) * parts + p];
    }
    lists.start[p + 1] = at;
  }
  lists.order.resize(lists.start[parts]);
  for_chunks(pool, n, [&](int c, int begin, int end) {
    std::array<int, kMaxParts> next{};
    std::copy_n(offset.begin() + static_cast<size_t>(c) * parts, parts, next.begin());
    for (int r = begin; r < end; ++r) {
      const int p = part_of(r);
      if (p >= 0) lists.order[next[p]++] = r;
    }
  });
  return lists;
}

// Calls visit(r, cases[r]) for the positions r = 0..n-1 whose case is in
// 0..n_obs-1, in chunks on the pool for a large node (each call writes only
// position r's entries), and returns the first position whose case is out of
// range, or -1; from there on nothing is visited in that chunk. ahead(c) is
// called for the case a few positions on, so that it can ask for what the
// visit of that case will read (the cases of a list are far apart in memory).
constexpr int kAhead = 16;
template <typename Visit, typename Ahead>
int for_each_case(ThreadPool* pool, int n, const int* cases, int n_obs, const Visit& visit, const Ahead& ahead) {
  const int chunks = (n + kChunk - 1) / kChunk;
  const auto run = [&](int chunk) {
    const int last = std::min(n, (chunk + 1) * kChunk);
    for (int r = chunk * kChunk; r < last; ++r) {
      if (r + kAhead < last) {
        const int next = cases[r + kAhead];
        if (next >= 0 && next < n_obs) ahead(next);
      }
      const int c = cases[r];
      if (c < 0 || c >= n_obs) return r;
      visit(r, c);
    }
    return -1;
  };
  if (!on_pool(pool, n)) {
    for (int chunk = 0; chunk < chunks; ++chunk) {
      const int bad = run(chunk);
      if (bad >= 0) return bad;
    }
    return -1;
  }
  std::vector<int> bad(chunks, -1);
  pool->parallel_for(chunks, [&](int chunk) { bad[chunk] = run(chunk); });
  for (const int b : bad) {
    if (b >= 0) return b;
  }
  return -1;
}

// Copies the times of the events among work.ty[.][0..n-1], in that order, to
// work.unceny[1..D] with their positions in work.indc; returns D. A large
// node counts its events chunk by chunk on the pool and then copies them.
template <typename IsEvent>
int collect_events(Workspace& work, int n, IsEvent is_event) {
  const float* const case_status = work.ty[1].data();
  const float* const case_time = work.ty[0].data();
  float* const times = work.unceny.data();
  int* const positions = work.indc.data();
  std::vector<int> before((n + kChunk - 1) / kChunk + 1, 0);
  for_chunks(work.pool, n, [&](int i, int begin, int end) {
    int count = 0;
    for (int r = begin; r < end; ++r) count += is_event(case_status[r]) ? 1 : 0;
    before[i + 1] = count;
  });
  for (size_t i = 1; i < before.size(); ++i) before[i] += before[i - 1];
  for_chunks(work.pool, n, [&](int i, int begin, int end) {
    int D = before[i];
    for (int r = begin; r < end; ++r) {
      if (is_event(case_status[r])) {
        ++D;
        times[D] = case_time[r];
        positions[D] = D - 1;
      }
    }
  });
  return before.back();
}

// Sorts the D event times held in work.unceny[1..D], moves them down to
// 0..D-1, and finds the distinct times: m of them, starting at work.bin[k].
// Only the sorted values are used, so any sort gives the same grid; the heap
// sort is kept where a zero time is among them, whose sign the order could
// change, and the one-thread sort where a NaN is, which no order ranks.
int event_grid(Workspace& work, int D) {
  float* const times = work.unceny.data();
  const bool zero = std::find(times + 1, times + D + 1, 0.0f) != times + D + 1;
  if (D >= 2 && zero) {
    sort2(D, times, work.indc.data());
  } else if (D >= 2) {
    const bool nan = std::any_of(times + 1, times + D + 1, [](float t) { return std::isnan(t); });
    sort_times(times + 1, static_cast<size_t>(D), nan ? nullptr : work.pool);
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
  std::copy(grid.start.begin(), grid.start.end(), work.bin.begin());
  const int D = static_cast<int>(grid.times.size());
  for_chunks(work.pool, std::max(D, grid.m), [&](int, int begin, int end) {
    std::copy(grid.times.begin() + std::min(begin, D), grid.times.begin() + std::min(end, D),
              work.unceny.begin() + std::min(begin, D));
    for (int k = begin; k < std::min(end, grid.m); ++k) {
      work.tr[k] = grid.at_risk[k];
      work.tl[k] = 0;
    }
  });
}

}  // namespace

void rank_times(const DataSet& data, ThreadPool* pool, TimeRanks& ranks) {
  ranks = TimeRanks{};
  const int n = data.n_obs;
  const float* const time = data.y[0].data();
  if (n <= 0 || std::any_of(time, time + n, [](float t) { return std::isnan(t); })) return;
  FloatVec value(time, time + n);
  sort_times(value.data(), value.size(), pool);
  value.erase(std::unique(value.begin(), value.end()), value.end());
  value.shrink_to_fit();
  ranks.signed_zero = std::any_of(time, time + n, [](float t) { return t == 0.0f && std::signbit(t); });
  ranks.rank.resize(n);
  for_chunks(pool, n, [&](int, int begin, int end) {
    for (int c = begin; c < end; ++c) {
      ranks.rank[c] = static_cast<int>(std::lower_bound(value.begin(), value.end(), time[c]) - value.begin());
    }
  });
  if (data.delayed_entry()) {
    ranks.entry_rank.resize(n);
    for_chunks(pool, n, [&](int, int begin, int end) {
      for (int c = begin; c < end; ++c) {
        ranks.entry_rank[c] =
            static_cast<int>(std::upper_bound(value.begin(), value.end(), data.entry[c]) - value.begin());
      }
    });
  }
  ranks.value = std::move(value);
}

bool grid_from_ranks(const TimeRanks* ranks, int n_obs, int n) {
  // A node's counts per distinct time cost as much as a quarter of its cases' searches.
  return ranks != nullptr && static_cast<int>(ranks->rank.size()) == n_obs && !ranks->value.empty() &&
         4LL * n >= static_cast<long long>(ranks->value.size());
}

namespace {

// Counts key[0..n-1] (twice a time rank, plus 1 for an event) by rank into
// cases_at[M] and, when given, events_at[M]; with parts > 1 on the pool: the
// keys' positions sorted into parts of the ranks, then each part counted.
void count_by_rank(const IntVec& key, int n, int M, int parts, ThreadPool* pool, IntVec& cases_at,
                   IntVec* events_at) {
  cases_at.assign(M, 0);
  if (events_at != nullptr) events_at->assign(M, 0);
  const auto count_key = [&](int k) {
    const int r = k >> 1;
    ++cases_at[r];
    if (events_at != nullptr) (*events_at)[r] += k & 1;
  };
  if (parts <= 1 || pool == nullptr) {
    for (int i = 0; i < n; ++i) count_key(key[i]);
    return;
  }
  // The part of rank r: the last p with M p / parts <= r.
  const PartLists by_part = positions_by_part(pool, n, parts, [&](int i) {
    return static_cast<int>((static_cast<long long>((key[i] >> 1) + 1) * parts + M - 1) / M) - 1;
  });
  pool->parallel_for(parts, [&](int p) {
    for (int j = by_part.start[p]; j < by_part.start[p + 1]; ++j) count_key(key[by_part.order[j]]);
  });
}

// The grid of a node from the fit's time ranks: key[i] is twice the rank of
// the time of the node's case at list position i, plus 1 for an event. The
// ranks are taken in parts, one task each (reading every key): the cases and
// events per rank, then each part's totals, then the grid, with the number
// of distinct event times up to each rank, which gives each case's u.
void build_ranked_grid(const TimeRanks& ranks, const int* cases, int n, const IntVec& key, NodeGrid& grid,
                       ThreadPool* pool, int* per_case, IntVec& own_times_at_risk, int n_obs) {
  const int M = static_cast<int>(ranks.value.size());
  const int parts = pool == nullptr || pool->size() <= 1 ? 1 : std::min({pool->size(), kRankParts, M});
  const auto first_rank = [&](int p) { return static_cast<int>(static_cast<long long>(M) * p / parts); };
  IntVec cases_at, events_at;
  count_by_rank(key, n, M, parts, pool, cases_at, &events_at);
  // Per part: events, distinct event times and cases, then those before it.
  std::vector<int> events_before(parts + 1, 0), distinct_before(parts + 1, 0), cases_before(parts + 1, 0);
  // Each part sums in locals: the totals of neighbouring parts share a cache line.
  run_tasks(pool, parts, [&](int p) {
    int events = 0, distinct = 0, cases = 0;
    const int last = first_rank(p + 1);
    for (int r = first_rank(p); r < last; ++r) {
      events += events_at[r];
      distinct += events_at[r] > 0 ? 1 : 0;
      cases += cases_at[r];
    }
    events_before[p + 1] = events;
    distinct_before[p + 1] = distinct;
    cases_before[p + 1] = cases;
  });
  for (int p = 0; p < parts; ++p) {
    events_before[p + 1] += events_before[p];
    distinct_before[p + 1] += distinct_before[p];
    cases_before[p + 1] += cases_before[p];
  }
  grid.D = events_before[parts];
  if (grid.D <= 1) return;  // the preparations stop before they need a grid
  grid.m = distinct_before[parts];
  grid.times.resize(grid.D + 1);
  grid.start.resize(grid.m + 1);
  grid.at_risk.resize(grid.m);
  // Each rank with events is a distinct event time t_k, its value taken as
  // often as it has events; n_k counts the cases from that rank up.
  run_tasks(pool, parts, [&](int p) {
    int e = events_before[p], k = distinct_before[p], below = cases_before[p];
    const int last = first_rank(p + 1);
    for (int r = first_rank(p); r < last; ++r) {
      const int events = events_at[r];
      if (events > 0) {
        grid.start[k] = e;
        grid.at_risk[k] = n - below;
        std::fill_n(grid.times.begin() + e, events, ranks.value[r]);
        e += events;
        ++k;
      }
      events_at[r] = k;
      below += cases_at[r];
    }
  });
  grid.start[grid.m] = grid.D;
  grid.times[grid.D] = grid.times[grid.D - 1];
  if (grid.m <= 1) return;

  if (per_case == nullptr) {
    own_times_at_risk.assign(n_obs, 0);
    per_case = own_times_at_risk.data();
  }
  grid.times_at_risk = per_case;
  for_chunks(parts == 1 ? nullptr : pool, n, [&](int, int begin, int end) {
    for (int i = begin; i < end; ++i) per_case[cases[i]] = events_at[key[i] >> 1];
  });
  grid.shared = true;
}

}  // namespace

bool middle_times(const TimeRanks& ranks, const int* cases, int n, ThreadPool* pool, float& lower, float& upper) {
  if (ranks.signed_zero || n < 2) return false;
  const int M = static_cast<int>(ranks.value.size());
  IntVec key(n);
  std::atomic<bool> in_range{true};
  const int n_obs = static_cast<int>(ranks.rank.size());
  for_chunks(pool, n, [&](int, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const int c = cases[i];
      if (c < 0 || c >= n_obs) {
        in_range = false;
        return;
      }
      key[i] = 2 * ranks.rank[c];
    }
  });
  if (!in_range) return false;
  const int parts = !on_pool(pool, n) ? 1 : std::min({pool->size(), kRankParts, M});
  IntVec cases_at;
  count_by_rank(key, n, M, parts, pool, cases_at, nullptr);
  // The times of sorted positions n / 2 - 1 and n / 2.
  const int want = n / 2;
  int below = 0;
  for (int r = 0; r < M; ++r) {
    if (cases_at[r] == 0) continue;
    if (below <= want - 1 && want - 1 < below + cases_at[r]) lower = ranks.value[r];
    if (below <= want && want < below + cases_at[r]) {
      upper = ranks.value[r];
      return true;
    }
    below += cases_at[r];
  }
  return false;
}

void build_node_grid(const DataSet& data, const int* cases, int n, NodeGrid& grid, ThreadPool* pool,
                     int* per_case, const TimeRanks* ranks) {
  const float* time = data.y[0].data();
  const float* status = data.y[1].data();
  grid = NodeGrid{};
  const bool ranked = grid_from_ranks(ranks, data.n_obs, n);
  // Ranked: each case's time rank and whether it is an event (build_ranked_grid).
  IntVec key;
  if (ranked) key.resize(n);
  // The event times (or the keys), chunk by chunk: a chunk stops at a case
  // out of range or a time that rules the grid out, and then there is no grid.
  const int chunks = std::max(1, (n + kChunk - 1) / kChunk);
  std::vector<FloatVec> chunk_times(chunks);
  std::vector<char> chunk_binary(chunks, 1);
  std::vector<char> chunk_unshared(chunks, 0);
  const auto collect_chunk = [&](int chunk) {
    const int last = std::min(n, (chunk + 1) * kChunk);
    FloatVec& found = chunk_times[chunk];
    bool chunk_is_binary = true;
    for (int i = chunk * kChunk; i < last; ++i) {
      const int c = cases[i];
      if (c < 0 || c >= data.n_obs) {
        chunk_unshared[chunk] = 1;
        return;
      }
      const float s = status[c];
      chunk_is_binary = chunk_is_binary && (s == 0.0f || s == 1.0f);
      if (s != 1.0f && (time[c] == 0.0f || std::isnan(time[c]))) {
        chunk_unshared[chunk] = 1;
        return;
      }
      if (ranked) {
        key[i] = 2 * ranks->rank[c] + (s != 1.0f ? 1 : 0);
      } else if (s != 1.0f) {
        found.push_back(time[c]);
      }
    }
    chunk_binary[chunk] = chunk_is_binary ? 1 : 0;
  };
  const bool parallel = on_pool(pool, n);
  if (parallel) {
    pool->parallel_for(chunks, collect_chunk);
  } else {
    for (int chunk = 0; chunk < chunks; ++chunk) collect_chunk(chunk);
  }
  if (std::find(chunk_unshared.begin(), chunk_unshared.end(), 1) != chunk_unshared.end()) return;
  grid.binary_status = std::find(chunk_binary.begin(), chunk_binary.end(), 0) == chunk_binary.end();
  if (ranked) {
    build_ranked_grid(*ranks, cases, n, key, grid, parallel ? pool : nullptr, per_case, grid.own_times_at_risk,
                      data.n_obs);
    return;
  }

  FloatVec times;
  size_t total = 0;
  for (const FloatVec& t : chunk_times) total += t.size();
  times.reserve(total + 1);
  for (FloatVec& t : chunk_times) {
    times.insert(times.end(), t.begin(), t.end());
    FloatVec{}.swap(t);
  }
  grid.D = static_cast<int>(times.size());
  if (grid.D <= 1) return;  // the preparations stop before they need a grid
  sort_times(times.data(), times.size(), parallel ? pool : nullptr);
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
  const auto count_chunk = [&](int chunk) {
    const int last = std::min(n, (chunk + 1) * kChunk);
    for (int i = chunk * kChunk; i < last; ++i) per_case[cases[i]] = times_not_after(distinct, time[cases[i]]);
  };
  if (parallel) {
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

int gather_by_rank(ThreadPool* pool, const int* order, int n, int n_obs, const float* x, float* value,
                   const FloatMatrix& rows, int n_rows, FloatMatrix& rows_out) {
  if (n_rows == 2) {
    const float* const a = rows[0].data();
    const float* const b = rows[1].data();
    float* const a_out = rows_out[0].data();
    float* const b_out = rows_out[1].data();
    return for_each_case(
        pool, n, order, n_obs,
        [&](int r, int c) {
          value[r] = x[c];
          a_out[r] = a[c];
          b_out[r] = b[c];
        },
        [&](int c) {
          __builtin_prefetch(x + c);
          __builtin_prefetch(a + c);
          __builtin_prefetch(b + c);
        });
  }
  return for_each_case(
      pool, n, order, n_obs,
      [&](int r, int c) {
        value[r] = x[c];
        for (int j = 0; j < n_rows; ++j) rows_out[j][r] = rows[j][c];
      },
      [&](int c) { __builtin_prefetch(x + c); });
}

void distinct_runs(ThreadPool* pool, const float* x, int n, int& g, int* ends) {
  const int chunks = (n + kChunk - 1) / kChunk;
  if (!on_pool(pool, n)) {
    distinct_x(x, n, g, ends);
    return;
  }
  // A run starts wherever a value differs from the one before it (equality
  // of floats other than NaN is transitive, so that is distinct_x's rule).
  std::vector<int> before(chunks + 1, 0);
  for_chunks(pool, n, [&](int i, int begin, int end) {
    int starts = 0;
    for (int r = std::max(begin, 1); r < end; ++r) starts += x[r] != x[r - 1] ? 1 : 0;
    before[i + 1] = starts;
  });
  for (int i = 0; i < chunks; ++i) before[i + 1] += before[i];
  for_chunks(pool, n, [&](int i, int begin, int end) {
    int k = 1 + before[i];
    for (int r = std::max(begin, 1); r < end; ++r) {
      if (x[r] != x[r - 1]) ends[k++] = r;
    }
  });
  g = 1 + before[chunks];
  ends[0] = 0;
  ends[g] = n;
}

OrdinalNode prepare_ordinal_node(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                 int n, const char* exit_message, IntVec* times_at_risk) {
  const int bad = gather_by_rank(work.pool, sorted, n, data.n_obs, x, work.tmpx.data(), data.y, 2, work.ty);
  if (bad >= 0) check_case(data, sorted[bad], exit_message);

  OrdinalNode node;
  distinct_runs(work.pool, work.tmpx.data(), n, node.g, work.disx.data());
  limit_cuts(work.state().settings.max_cuts, n, node.g, work.disx.data());
  if (node.g <= 1) return node;

  if (work.grid != nullptr && work.grid->shared) {
    const NodeGrid& grid = *work.grid;
    node.D = grid.D;
    node.m = grid.m;
    load_grid(grid, work);
    if (times_at_risk != nullptr) {
      if (times_at_risk->size() < static_cast<size_t>(n)) times_at_risk->resize(n);
      int* const u = times_at_risk->data();
      const int* const per_case = grid.times_at_risk;
      for_each_case(
          work.pool, n, sorted, data.n_obs, [&](int r, int c) { u[r] = per_case[c]; },
          [&](int c) { __builtin_prefetch(per_case + c); });
    }
    return node;
  }

  // Events: the cases whose indicator is not 1.
  node.D = collect_events(work, n, [](float status) { return status != 1.0f; });
  if (node.D <= 1) return node;
  node.m = event_grid(work, node.D);
  if (node.m <= 1) return node;

  const FloatVec grid = grid_times(work, node.m);
  IntVec own_times;
  IntVec& at = times_at_risk != nullptr ? *times_at_risk : own_times;
  if (at.size() < static_cast<size_t>(n)) at.resize(n);
  for_chunks(work.pool, n, [&](int, int begin, int end) {
    for (int r = begin; r < end; ++r) at[r] = times_not_after(grid, work.ty[0][r]);
  });
  IntVec counts(node.m + 1, 0);
  for (int r = 0; r < n; ++r) ++counts[at[r]];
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
  // Chunk by chunk (on the pool for a large node): each chunk counts its
  // cases and events per slot and stops at its first bad case, the first of
  // which then ends the run as a pass in list order would.
  const int chunks = (n + kChunk - 1) / kChunk;
  std::vector<IntVec> chunk_cases(chunks), chunk_events(chunks);
  std::vector<int> bad(chunks, -1);
  float* const case_time = work.ty[0].data();
  float* const case_status = work.ty[1].data();
  int* const slot_of_case = node.position_of_case.data();  // a slot for now; turned into a position below
  for_chunks(work.pool, n, [&](int chunk, int begin, int end) {
    IntVec& in_slot = chunk_cases[chunk];
    IntVec& events_in_slot = chunk_events[chunk];
    in_slot.assign(slots, 0);
    events_in_slot.assign(slots, 0);
    for (int i = begin; i < end; ++i) {
      const int c = cases[i];
      const int a = c < 0 || c >= data.n_obs ? -1 : category_slot(x[c]);
      if (a < 0 || a >= slots) {
        bad[chunk] = i;
        return;
      }
      ++in_slot[a];
      if (status[c] != 1.0f) ++events_in_slot[a];
      case_time[i] = time[c];
      case_status[i] = status[c];
      slot_of_case[i] = a;
    }
  });
  for (int chunk = 0; chunk < chunks; ++chunk) {
    if (bad[chunk] >= 0) {
      check_case(data, cases[bad[chunk]], exit_message);
      nrerror("category code out of range");
    }
    for (int a = 0; a < slots; ++a) {
      work.xdist[a] += chunk_cases[chunk][a];
      node.events[a] += chunk_events[chunk][a];
      if (chunk_cases[chunk][a] > 0) work.xu[a] = 1;
    }
  }

  IntVec position_of_slot(slots, -1);
  for (int a = 0; a < slots; ++a) {
    if (work.xu[a]) {
      position_of_slot[a] = node.p;
      work.xcat[node.p++] = a;
    }
  }
  for_chunks(work.pool, n, [&](int, int begin, int end) {
    for (int i = begin; i < end; ++i) slot_of_case[i] = position_of_slot[slot_of_case[i]];
  });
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
  // The event times each case is at risk at, by list position.
  IntVec& times_of_case = work.case_times;
  if (times_of_case.size() < static_cast<size_t>(n)) times_of_case.resize(n);
  for_chunks(work.pool, n, [&](int, int begin, int end) {
    for (int i = begin; i < end; ++i) {
      times_of_case[i] = shared != nullptr ? shared->times_at_risk[cases[i]] : times_not_after(grid, case_time[i]);
    }
  });

  node.at_risk.assign(node.p, IntVec(node.m + 1, 0));
  if (with_deaths) node.deaths_at.assign(node.p, IntVec(node.m, 0));
  // The counts per position by the number of times at risk u; a large node
  // counts them on the pool, each task for its own stretch of u (its cases
  // gathered first).
  const int tasks = !on_pool(work.pool, n) ? 1 : std::min({node.m + 1, work.pool->size(), kCountParts});
  const auto count_case = [&](int i) {
    const int u = times_of_case[i];
    const int l = slot_of_case[i];
    ++node.at_risk[l][u];
    if (with_deaths && u > 0 && case_status[i] == 0.0f && work.unceny[work.bin[u - 1]] == case_time[i]) {
      ++node.deaths_at[l][u - 1];
    }
  };
  if (tasks <= 1) {
    for (int i = 0; i < n; ++i) count_case(i);
  } else {
    // The stretch of u: the last t with (m + 1) t / tasks <= u.
    const PartLists by_part = positions_by_part(work.pool, n, tasks, [&](int i) {
      return static_cast<int>((static_cast<long long>(times_of_case[i] + 1) * tasks + node.m) / (node.m + 1)) - 1;
    });
    work.pool->parallel_for(tasks, [&](int t) {
      for (int j = by_part.start[t]; j < by_part.start[t + 1]; ++j) count_case(by_part.order[j]);
    });
  }
  const int position_tasks = tasks <= 1 ? 1 : node.p;
  const auto position_sums = [&](int l) { at_risk_from_counts(node.at_risk[l], node.m); };
  if (position_tasks <= 1) {
    for (int l = 0; l < node.p; ++l) position_sums(l);
  } else {
    work.pool->parallel_for(position_tasks, position_sums);
  }
  for_chunks(tasks <= 1 ? nullptr : work.pool, node.m, [&](int, int begin, int end) {
    for (int k = begin; k < end; ++k) {
      int at_risk = 0;
      for (int l = 0; l < node.p; ++l) at_risk += node.at_risk[l][k];
      work.tr[k] = at_risk;
      work.tl[k] = 0;
    }
  });
  return node;
}

void cut_leaving_lists(int n, const int* times_at_risk, const float* case_status, const int* left_size, int cuts,
                       int m, int* leave_start, int* leave, int* left_at_first, ThreadPool* pool) {
  // A case of rank r joins the left group of every cut from its first on. At
  // t_0 it counts in nL_0 of those cuts when it is at risk then (u > 0); it
  // leaves them after its last time at risk, t_(u-1).
  //
  // The ranks are taken in stretches, each with its first cut found by search;
  // the lists are filled by parts of the event times, each part by one task
  // that reads its own ranks in order: the lists of a time are in rank order
  // whichever task fills them.
  const int parts = pool == nullptr || pool->size() <= 1 || n < kParallelLeaving || m < 2
                        ? 1
                        : std::min({pool->size(), kLeavingParts, m - 1});
  const auto first_cut = [&](int r) {
    return static_cast<int>(std::upper_bound(left_size, left_size + cuts, r) - left_size);
  };

  // nL_0 per first cut, by stretches of ranks.
  const int stretches = parts == 1 ? 1 : std::min(parts, (n + kChunk - 1) / kChunk);
  std::vector<IntVec> at_first(stretches, IntVec(cuts + 1, 0));
  run_tasks(pool, stretches, [&](int i) {
    const int r0 = static_cast<int>(static_cast<long long>(n) * i / stretches);
    const int r1 = static_cast<int>(static_cast<long long>(n) * (i + 1) / stretches);
    int* const counts = at_first[i].data();
    int c = first_cut(r0);
    for (int r = r0; r < r1; ++r) {
      while (c < cuts && left_size[c] <= r) ++c;
      if (times_at_risk[r] > 0) ++counts[c];
    }
  });
  std::fill(left_at_first, left_at_first + cuts + 1, 0);
  for (const IntVec& counts : at_first) {
    for (int c = 0; c <= cuts; ++c) left_at_first[c] += counts[c];
  }
  for (int i = 1; i < cuts; ++i) left_at_first[i] += left_at_first[i - 1];

  // The cases leaving after each time, then the lists' starts. With parts,
  // each part's ranks are first gathered in rank order, so that each part's
  // task reads its own ranks only.
  PartLists by_part;
  if (parts > 1) {
    by_part = positions_by_part(pool, n, parts, [&](int r) {
      const int k = times_at_risk[r] - 1;
      if (k < 0 || k >= m - 1) return -1;
      // The last t with (m - 1) t / parts <= k.
      return static_cast<int>((static_cast<long long>(k + 1) * parts + m - 2) / (m - 1)) - 1;
    });
  }
  // Calls visit(r) for the ranks of part t in ascending order (one part: every rank).
  const auto for_part_ranks = [&](int t, const auto& visit) {
    if (parts == 1) {
      for (int r = 0; r < n; ++r) visit(r);
    } else {
      for (int i = by_part.start[t]; i < by_part.start[t + 1]; ++i) visit(by_part.order[i]);
    }
  };
  std::fill(leave_start, leave_start + m + 1, 0);
  run_tasks(pool, parts, [&](int t) {
    for_part_ranks(t, [&](int r) {
      const int k = times_at_risk[r] - 1;
      if (k >= 0 && k < m - 1) ++leave_start[k];
    });
  });
  int total = 0;
  for (int k = 0; k <= m; ++k) {
    const int count = leave_start[k];
    leave_start[k] = total;
    total += count;
  }
  // Filling moves each start to the next list's; they are moved back after.
  run_tasks(pool, parts, [&](int t) {
    int c = -1;  // the first cut of the rank, found by search for the part's first
    for_part_ranks(t, [&](int r) {
      if (c < 0) c = first_cut(r);
      while (c < cuts && left_size[c] <= r) ++c;
      const int k = times_at_risk[r] - 1;
      if (k >= 0 && k < m - 1) leave[leave_start[k]++] = 2 * c + (case_status[r] == 0.0f ? 1 : 0);
    });
  });
  for (int k = m; k > 0; --k) leave_start[k] = leave_start[k - 1];
  leave_start[0] = 0;
}

}  // namespace oxlan
