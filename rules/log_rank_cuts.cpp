// All cuts of an ordinal covariate side by side. The cuts are taken in blocks
// of kBlock; a block keeps, per cut, its running S and V and the count of its
// left cases at risk, and walks the event times once. The count of cut c at
// event time k is split into below[k], the cases at risk at k among the ranks
// before the block, and local[c], those from the block's first rank to the
// cut; a case leaves local[] of every cut to its right once the walk passes
// the last event time it is at risk at.
#include "rules/log_rank_cuts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

constexpr int kBlock = 256;
// Below this many (cut, event time) pairs a node's cuts are scored on the caller.
constexpr long long kParallelPairs = 1LL << 21;

// The per-event-time factors of logrank()'s terms, computed as it computes them.
struct TimeTerms {
  std::vector<double> d;      // deaths d_k
  std::vector<double> n;      // at risk n_k
  std::vector<double> dnd;    // d_k (n_k - d_k)
  std::vector<double> denom;  // n_k^2 (n_k - 1)
};

TimeTerms time_terms(const CutProblem& p) {
  TimeTerms t;
  t.d.resize(p.m);
  t.n.resize(p.m);
  t.dnd.resize(p.m);
  t.denom.resize(p.m);
  for (int k = 0; k < p.m; ++k) {
    const double d = k < p.m - 1 ? p.start[k + 1] - p.start[k] : p.D - p.start[p.m - 1];
    const double n = p.at_risk[k];
    t.d[k] = d;
    t.n[k] = n;
    t.dnd[k] = d * (n - d);
    t.denom[k] = n * n * (n - 1.0);
  }
  return t;
}

struct Leaving {
  int times;      // event times the case is at risk at
  int first_cut;  // block-relative index of the first cut that has the case on its left
};

// Scores cuts c0..c1-1 (at most kBlock), whose ranks start at `first_rank`.
// On x86-64 an AVX2 version is chosen at load time where the processor has it
// (the same roundings, four doubles at a time); not in sanitizer builds, whose
// instrumentation cannot run in the loader's resolver.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
void score_block(const CutProblem& p, const TimeTerms& t, const int* below, int c0, int c1, int first_rank,
                 std::vector<Leaving>& leaving, float* stat, float* variance) {
  const int count = c1 - c0;
  int local[kBlock];
  float S[kBlock];
  float V[kBlock];
  for (int c = 0; c < count; ++c) {
    local[c] = p.left_size[c0 + c] - first_rank;
    S[c] = static_cast<float>(p.left_deaths[c0 + c]);
    V[c] = 0.0f;
  }
  leaving.clear();
  int c = 0;
  for (int r = first_rank; r < p.left_size[c1 - 1]; ++r) {
    while (p.left_size[c0 + c] <= r) ++c;
    leaving.push_back({p.times_at_risk[r], c});
  }
  std::sort(leaving.begin(), leaving.end(), [](const Leaving& a, const Leaving& b) { return a.times < b.times; });

  size_t next = 0;
  for (int k = 0; k < p.m; ++k) {
    for (; next < leaving.size() && leaving[next].times <= k; ++next) {
      for (int j = leaving[next].first_cut; j < count; ++j) --local[j];
    }
    const int base = below[k];
    const double d = t.d[k];
    const double n = t.n[k];
    if (p.at_risk[k] > 1) {
      const double dnd = t.dnd[k];
      const double denom = t.denom[k];
      for (int j = 0; j < count; ++j) {
        const double nl = base + local[j];
        S[j] = static_cast<float>(S[j] - d * nl / n);
        V[j] = static_cast<float>(V[j] + dnd * nl * (n - nl) / denom);
      }
    } else if (p.at_risk[k] > 0) {
      for (int j = 0; j < count; ++j) {
        const double nl = base + local[j];
        S[j] = static_cast<float>(S[j] - d * nl / n);
      }
    }
  }
  for (int j = 0; j < count; ++j) {
    variance[c0 + j] = V[j];
    stat[c0 + j] = V[j] > 0.0f ? S[j] * S[j] / V[j] : 0.0f;
  }
}

// Sets below[k], zero on entry, to the cases of ranks 0..last-1 at risk at
// event time k, those whose times_at_risk exceeds k: each rank is counted at
// the last event time it is at risk at, then the counts are summed from the
// top, in place.
void start_ranks(const CutProblem& p, int last, int* below) {
  for (int r = 0; r < last; ++r) {
    if (p.times_at_risk[r] > 0) ++below[p.times_at_risk[r] - 1];
  }
  for (int k = p.m - 2; k >= 0; --k) below[k] += below[k + 1];
}

// Adds to below[k] the cases of ranks first..last-1 at risk at event time k.
// Their times_at_risk, sorted in descending order, are taken in step with a
// walk down the event times: scratch in proportion to the ranks, not to the
// event times, so that the blocks running side by side stay small.
void add_ranks(const CutProblem& p, int first, int last, std::vector<int>& values, int* below) {
  values.assign(p.times_at_risk + first, p.times_at_risk + last);
  std::sort(values.begin(), values.end(), [](int a, int b) { return a > b; });
  size_t next = 0;
  int at_risk = 0;
  for (int k = p.m - 1; k >= 0; --k) {
    while (next < values.size() && values[next] > k) {
      ++at_risk;
      ++next;
    }
    below[k] += at_risk;
  }
}

// Scores the blocks b0..b1-1 in order.
void score_blocks(const CutProblem& p, const TimeTerms& t, int b0, int b1, float* stat, float* variance) {
  const int c_first = b0 * kBlock;
  int first_rank = c_first > 0 ? p.left_size[c_first - 1] : 0;
  std::vector<int> below(p.m, 0);
  start_ranks(p, first_rank, below.data());
  std::vector<int> values;
  std::vector<Leaving> leaving;
  for (int b = b0; b < b1; ++b) {
    const int c0 = b * kBlock;
    const int c1 = std::min(c0 + kBlock, p.cuts);
    score_block(p, t, below.data(), c0, c1, first_rank, leaving, stat, variance);
    const int last_rank = p.left_size[c1 - 1];
    if (b + 1 < b1) add_ranks(p, first_rank, last_rank, values, below.data());
    first_rank = last_rank;
  }
}

}  // namespace

void score_cuts(const CutProblem& p, float* stat, float* variance, ThreadPool* pool) {
  if (p.cuts <= 0) return;
  const TimeTerms t = time_terms(p);
  const int blocks = (p.cuts + kBlock - 1) / kBlock;
  const bool parallel = pool != nullptr && pool->size() > 1 && blocks > 1 &&
                        static_cast<long long>(p.cuts) * p.m >= kParallelPairs;
  if (!parallel) {
    score_blocks(p, t, 0, blocks, stat, variance);
    return;
  }
  // A few tasks per thread, each a run of consecutive blocks.
  const int tasks = std::min(blocks, 4 * pool->size());
  pool->parallel_for(tasks, [&](int task) {
    const int b0 = static_cast<int>(static_cast<long long>(blocks) * task / tasks);
    const int b1 = static_cast<int>(static_cast<long long>(blocks) * (task + 1) / tasks);
    if (b0 < b1) score_blocks(p, t, b0, b1, stat, variance);
  });
}

}  // namespace oxlan
