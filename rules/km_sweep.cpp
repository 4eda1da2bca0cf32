// The all-cuts sweep and the ranged Gray-code walk of the Kaplan-Meier
// distance rule; see km_sweep.h. Each cut keeps its own S_L, S_R and area and
// sees the event times in ascending order with the operations of km_dist, so
// its float results do not depend on how the cuts are grouped or threaded.
#include "rules/km_sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/km_distance.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

// Cuts per block: their curves, areas and counts stay in the first-level cache.
constexpr int kBlockCuts = 1024;
constexpr int kMinBlockCuts = 16;
// Cut-times (or subset-times) below which a search stays on the calling thread.
constexpr long long kParallelWork = 1LL << 21;
// The counts that the ranges of a Gray walk running side by side hold at most,
// in bytes, and the fewest steps of a range, which builds its first subset
// from up to p categories.
constexpr long long kWalkScratch = 16LL << 20;
constexpr long long kMinRangeSteps = 32;
// Up to this many categories (15 subsets) a long walk scores each subset on
// its own, side by side, instead of walking ranges of them.
constexpr int kDirectCategories = 5;

// One event time for the cuts a..b-1, which all have dl left and dr right
// deaths there and cases at risk on both sides; nL = base + left[j]. A side
// without deaths would multiply its curve by exactly 1, so it is left as it is.
[[gnu::always_inline]] inline void advance_cuts(int a, int b, int base, const int* __restrict left, int nk, int dl,
                                                int dr, float dt, float* __restrict SL, float* __restrict SR,
                                                float* __restrict area) {
  const double fl = dl;
  const double fr = dr;
  if (dr == 0) {
    for (int j = a; j < b; ++j) {
      const int nL = base + left[j];
      SL[j] = static_cast<float>(static_cast<double>(SL[j]) * (1.0 - fl / nL));
      area[j] += std::fabs(dt * (SL[j] - SR[j]));
    }
  } else if (dl == 0) {
    for (int j = a; j < b; ++j) {
      const int nR = nk - (base + left[j]);
      SR[j] = static_cast<float>(static_cast<double>(SR[j]) * (1.0 - fr / nR));
      area[j] += std::fabs(dt * (SL[j] - SR[j]));
    }
  } else {
    for (int j = a; j < b; ++j) {
      const int nL = base + left[j];
      const int nR = nk - nL;
      SL[j] = static_cast<float>(static_cast<double>(SL[j]) * (1.0 - fl / nL));
      SR[j] = static_cast<float>(static_cast<double>(SR[j]) * (1.0 - fr / nR));
      area[j] += std::fabs(dt * (SL[j] - SR[j]));
    }
  }
}

}  // namespace

KmCutSweep km_cut_sweep(int n, const int* times_at_risk, const float* case_status, const IntVec& left_size, int m,
                        const float* times, const int* start, const int* at_risk, int* leave_start, int* leave,
                        IntVec& left_at_first, int min_leaf, ThreadPool* pool) {
  const int cuts = static_cast<int>(left_size.size());
  left_at_first.resize(cuts + 1);
  cut_leaving_lists(n, times_at_risk, case_status, left_size.data(), cuts, m, leave_start, leave,
                    left_at_first.data(), pool);

  // nL_0 grows with the cut, so the cuts with 7 or fewer right cases at risk
  // at t_0, which km_dist scores 0, are the last ones; none of them can win.
  int scored = cuts;
  while (scored > 0 && at_risk[0] - left_at_first[scored - 1] < min_leaf) --scored;

  KmCutSweep s;
  s.m = m;
  s.cuts = scored;
  s.times = times;
  s.start = start;
  s.at_risk = at_risk;
  s.left_at_first = left_at_first.data();
  s.leave_start = leave_start;
  s.leave = leave;
  return s;
}

// The cases of the left group at risk are held as base + left[j]: base counts
// those in the left group of every cut of the range still scored, left[j] the
// rest. Counts only fall as time goes on, and nL grows with the cut while nR
// falls, so the cuts with someone at risk on both sides are one range lo..hi-1
// that only shrinks; the counts outside it are never read again.
namespace {

[[gnu::always_inline]] inline void score_cut_range(const KmCutSweep& s, int c0, int c1, float* score) {
  const int B = c1 - c0;
  std::vector<float> SL(B, 1.0f), SR(B, 1.0f), area(B, 0.0f);
  std::vector<int> left(B);
  int base = c0 > 0 ? s.left_at_first[c0 - 1] : 0;
  for (int j = 0; j < B; ++j) left[j] = s.left_at_first[c0 + j] - base;

  int lo = 0;
  int hi = B;
  for (int k = 0; k + 1 < s.m; ++k) {
    const int nk = s.at_risk[k];
    while (lo < hi && base + left[lo] <= 0) ++lo;
    while (lo < hi && nk - (base + left[hi - 1]) <= 0) --hi;
    if (lo >= hi) break;
    const int d = s.start[k + 1] - s.start[k];
    const float dt = s.times[s.start[k + 1]] - s.times[s.start[k]];
    const int* const first = s.leave + s.leave_start[k];
    const int* const last = s.leave + s.leave_start[k + 1];

    // The left deaths at t_k are constant between the first cuts of
    // successive deaths: one pass per such range.
    int dl = 0;
    const int* q = first;
    for (int a = lo;;) {
      for (; q != last && (*q >> 1) - c0 <= a; ++q) dl += *q & 1;
      while (q != last && (*q & 1) == 0) ++q;
      const int b = q == last ? hi : std::min(hi, (*q >> 1) - c0);
      advance_cuts(a, b, base, left.data(), nk, dl, d - dl, dt, SL.data(), SR.data(), area.data());
      if (b >= hi) break;
      a = b;
    }

    // The cases last at risk at t_k leave every left group that holds them.
    for (q = first; q != last; ++q) {
      const int j = (*q >> 1) - c0;
      if (j <= lo) {
        --base;
      } else {
        for (int i = j; i < hi; ++i) --left[i];
      }
    }
  }
  std::copy(area.begin(), area.end(), score + c0);
}

// The same loops compiled twice, chosen at run time: with AVX2 where the
// processor has it (no FMA, so the rounding is the portable build's), and for
// the baseline instruction set. The choice is made in ordinary code rather than
// by an ifunc resolver, which would run before the sanitizers' runtimes start.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void score_cut_range_avx2(const KmCutSweep& s, int c0, int c1, float* score) {
  score_cut_range(s, c0, c1, score);
}
#endif

void score_cut_range_portable(const KmCutSweep& s, int c0, int c1, float* score) {
  score_cut_range(s, c0, c1, score);
}

}  // namespace

void km_score_cut_range(const KmCutSweep& sweep, int first, int last, float* score) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    score_cut_range_avx2(sweep, first, last, score);
    return;
  }
#endif
  score_cut_range_portable(sweep, first, last, score);
}

KmSubsetBest km_walk_subsets(const KmSubsetWalk& w, long long first, long long last) {
  std::vector<int> nLk(w.m, 0), dLk(w.m, 0);
  int nL = 0;
  const long long gray = (first - 1) ^ ((first - 1) >> 1);
  for (int l = 0; l < w.p; ++l) {
    if (((gray >> l) & 1) == 0) continue;
    for (int k = 0; k < w.m; ++k) {
      nLk[k] += w.position_at_risk[l][k];
      dLk[k] += w.position_deaths[l][k];
    }
    nL += w.position_cases[l];
  }
  KmSubsetBest best;
  for (long long s = first; s <= last; ++s) {
    if (w.meter != nullptr) w.meter->step(s);
    const GrayStep step = gray_step(s);
    const int sign = step.joins ? 1 : -1;
    const int* const at_risk = w.position_at_risk[step.position];
    const int* const deaths = w.position_deaths[step.position];
    for (int k = 0; k < w.m; ++k) {
      nLk[k] += sign * at_risk[k];
      dLk[k] += sign * deaths[k];
    }
    nL += sign * w.position_cases[step.position];
    if (!w.sizes.admits(nL, w.n - nL)) continue;
    const float v = km_dist(w.at_risk, nLk.data(), w.start, dLk.data(), w.m, w.times, w.sizes.min_leaf);
    if (v > best.value) {
      best.value = v;
      best.number = s;
    }
  }
  return best;
}

void km_score_cuts(const KmCutSweep& sweep, float* score, ThreadPool* pool) {
  if (sweep.cuts <= 0) return;
  const long long work = static_cast<long long>(sweep.cuts) * sweep.m;
  if (pool == nullptr || pool->size() == 1 || work < kParallelWork) {
    for (int c0 = 0; c0 < sweep.cuts; c0 += kBlockCuts) {
      if (pool != nullptr) pool->check_cancel();
      km_score_cut_range(sweep, c0, std::min(sweep.cuts, c0 + kBlockCuts), score);
    }
    return;
  }
  // Several blocks per thread, so that threads finishing early find more.
  const int blocks = balanced_blocks(sweep.cuts, pool->size(), kMinBlockCuts, kBlockCuts);
  pool->parallel_for(blocks, [&](int i) {
    km_score_cut_range(sweep, block_start(sweep.cuts, blocks, i), block_start(sweep.cuts, blocks, i + 1), score);
  });
}

namespace {

// The distance of subset number s, its left group's counts summed at each
// event time from its categories: the integers the walk reaches, so the
// walk's float. Needs no scratch; 0 when the daughter sizes do not admit it.
float km_subset_distance(const KmSubsetWalk& w, long long s) {
  const long long gray = s ^ (s >> 1);
  int in_left[kDirectCategories];
  int count = 0;
  int nL = 0;
  for (int l = 0; l < w.p; ++l) {
    if (((gray >> l) & 1) == 0) continue;
    in_left[count++] = l;
    nL += w.position_cases[l];
  }
  if (!w.sizes.admits(nL, w.n - nL)) return 0.0f;
  return km_distance(w.at_risk, w.start, w.m, w.times, w.sizes.min_leaf, [&](int k, int& at_risk, int& deaths) {
    at_risk = 0;
    deaths = 0;
    for (int j = 0; j < count; ++j) {
      at_risk += w.position_at_risk[in_left[j]][k];
      deaths += w.position_deaths[in_left[j]][k];
    }
  });
}

}  // namespace

KmSubsetBest km_best_subset(const KmSubsetWalk& walk, ThreadPool* pool) {
  const long long steps = (1LL << (walk.p - 1)) - 1;
  const long long work = steps * walk.m;
  if (pool == nullptr || pool->size() == 1 || steps < 2 || work < kParallelWork) {
    return km_walk_subsets(walk, 1, steps);
  }
  // A walk of a few categories over many event times: the subsets side by
  // side, each summing its own counts, and the first largest in walk order.
  if (walk.p <= kDirectCategories) {
    std::vector<float> value(steps + 1, 0.0f);
    pool->parallel_for(static_cast<int>(steps), [&](int i) {
      if (walk.meter != nullptr) walk.meter->step(i + 1);
      value[i + 1] = km_subset_distance(walk, i + 1);
    });
    KmSubsetBest best;
    for (long long s = 1; s <= steps; ++s) {
      if (value[s] > best.value) {
        best.value = value[s];
        best.number = s;
      }
    }
    return best;
  }
  // Every range holds two counts per event time while it runs: the ranges
  // are as many as fit the scratch budget, each at least a few steps long.
  const long long fit = std::max<long long>(1, kWalkScratch / (2 * sizeof(int) * static_cast<long long>(walk.m)));
  const long long ranges = std::min({steps / kMinRangeSteps, 4LL * pool->size(), fit});
  if (ranges <= 1) return km_walk_subsets(walk, 1, steps);
  std::vector<KmSubsetBest> found(ranges);
  pool->parallel_for(static_cast<int>(ranges), [&](int r) {
    const long long first = 1 + steps * r / ranges;
    const long long last = steps * (r + 1) / ranges;
    found[r] = km_walk_subsets(walk, first, last);
  });
  // Ranges in walk order, the strict rule: the sequential walk's pick.
  KmSubsetBest best;
  for (const KmSubsetBest& f : found) {
    if (f.value > best.value) best = f;
  }
  return best;
}

}  // namespace oxlan
