// All cuts of an ordinal covariate side by side. The cuts are taken in blocks
// of at most kBlock; a block keeps, per cut, its running S and V and the count of its
// left cases at risk, and walks the event times once. The count of cut c is
// held as base + local[c]: base counts the cases at risk in the left group of
// every cut of the block, local[c] the others of cut c. After each event time
// the cases last at risk then leave the counts of the cuts that hold them.
// Blocks share nothing but the read-only problem, so they run in any order and
// on any thread.
#include "rules/log_rank_cuts.h"

#include <algorithm>

#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

constexpr int kBlock = 256;
// The fewest cuts of a block run on the pool: each block walks all the event
// times and leaving cases, so smaller blocks would mostly repeat that walk.
constexpr int kMinBlock = 16;
// Below this many (cut, event time) pairs a node's cuts are scored on the caller.
constexpr long long kParallelPairs = 1LL << 21;

// Scores cuts c0..c1-1 (at most kBlock).
[[gnu::always_inline]] inline void score_block(const CutProblem& p, int c0, int c1, float* stat, float* variance) {
  const int count = c1 - c0;
  // The counts are whole numbers held in doubles, exact, so that the loops
  // over the cuts convert nothing but S and V.
  double local[kBlock];
  float S[kBlock];
  float V[kBlock];
  const int first_base = c0 > 0 ? p.left_at_first[c0 - 1] : 0;
  double base = first_base;
  for (int j = 0; j < count; ++j) {
    local[j] = p.left_at_first[c0 + j] - first_base;
    S[j] = static_cast<float>(p.left_deaths[c0 + j]);
    V[j] = 0.0f;
  }
  for (int k = 0; k < p.m; ++k) {
    const int nk = p.at_risk[k];
    // The terms of logrank(), with its per-time factors computed once for all cuts.
    const double d = k < p.m - 1 ? p.start[k + 1] - p.start[k] : p.D - p.start[p.m - 1];
    const double n = nk;
    if (nk > 1) {
      const double dnd = d * (n - d);
      const double denom = n * n * (n - 1.0);
      for (int j = 0; j < count; ++j) {
        const double nl = base + local[j];
        S[j] = static_cast<float>(S[j] - d * nl / n);
        V[j] = static_cast<float>(V[j] + dnd * nl * (n - nl) / denom);
      }
    } else if (nk > 0) {
      for (int j = 0; j < count; ++j) {
        const double nl = base + local[j];
        S[j] = static_cast<float>(S[j] - d * nl / n);
      }
    }
    // The cases last at risk at t_k leave the left groups that hold them.
    const int* const last = p.leave + p.leave_start[k + 1];
    for (const int* q = p.leave + p.leave_start[k]; q != last; ++q) {
      const int first = (*q >> 1) - c0;
      if (first <= 0) {
        base -= 1.0;
      } else {
        for (int j = first; j < count; ++j) local[j] -= 1.0;
      }
    }
  }
  for (int j = 0; j < count; ++j) {
    variance[c0 + j] = V[j];
    stat[c0 + j] = V[j] > 0.0f ? S[j] * S[j] / V[j] : 0.0f;
  }
}

// The same loops compiled twice, chosen at run time: with AVX2 where the
// processor has it (no FMA, so the rounding is the portable build's; four
// doubles at a time), and for the baseline instruction set. The choice is made
// in ordinary code rather than by an ifunc resolver, which would run before
// the sanitizers' runtimes start.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void score_block_avx2(const CutProblem& p, int c0, int c1, float* stat,
                                                      float* variance) {
  score_block(p, c0, c1, stat, variance);
}
#endif

void score_block_portable(const CutProblem& p, int c0, int c1, float* stat, float* variance) {
  score_block(p, c0, c1, stat, variance);
}

void score_block_dispatch(const CutProblem& p, int c0, int c1, float* stat, float* variance) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    score_block_avx2(p, c0, c1, stat, variance);
    return;
  }
#endif
  score_block_portable(p, c0, c1, stat, variance);
}

}  // namespace

void score_cuts(const CutProblem& p, float* stat, float* variance, ThreadPool* pool) {
  if (p.cuts <= 0) return;
  const bool parallel = pool != nullptr && pool->size() > 1 && p.cuts > kMinBlock &&
                        static_cast<long long>(p.cuts) * p.m >= kParallelPairs;
  if (!parallel) {
    for (int c0 = 0; c0 < p.cuts; c0 += kBlock) {
      if (pool != nullptr) pool->check_cancel();
      score_block_dispatch(p, c0, std::min(c0 + kBlock, p.cuts), stat, variance);
    }
    return;
  }
  // A few blocks per thread, so that a covariate of few cuts (a limited
  // search) still fills the pool and threads finishing early find more. Every
  // cut's S and V see the same operations in the same order in any block.
  const int blocks = balanced_blocks(p.cuts, pool->size(), kMinBlock, kBlock);
  pool->parallel_for(blocks, [&](int b) {
    score_block_dispatch(p, block_start(p.cuts, blocks, b), block_start(p.cuts, blocks, b + 1), stat, variance);
  });
}

}  // namespace oxlan
