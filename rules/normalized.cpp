// Splitting rule of methods 4 and 5. The impurity of a division is
//   sum over continuous responses of tradof * (SS_L + SS_R) / N
//   + the class-weighted entropy of each binary response in the two groups,
// where SS is a group's within-group sum of squares and N the node's own sum
// of squares (adp = 1, method 4) or the whole sample's ssy (adp = 0, method 5).
// The searches walk the candidates over running left/right sums: the ordinal
// one moves one run of equal values per step, the nominal one one category per
// Gray-code step.
#include "rules/normalized.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/fatal.h"
#include "rules/costs.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"

namespace oxlan {

namespace {

bool is_binary(const DataSet& data, int r) { return data.n_class[r] > 1; }

// Within-group sum of squares from (sum, sum of squares); tiny negative
// rounding residues are kept, larger ones count 0.
float within_ss(const FloatVec& s, int count) {
  const float f = s[1] - s[0] * s[0] / count;
  return static_cast<double>(f) < -0.000001 ? 0.0f : f;
}

void clear_sums(FloatMatrix& s) {
  for (auto& row : s) std::fill(row.begin(), row.end(), 0.0f);
}

// The best candidate's daughter summaries for the split search: for each
// continuous response the left/right sums and sums of squares. A binary
// response's node-sum entry gets, from the ordinal search (node_sums given),
// the deaths on the left and the node's entry less them; from the nominal
// search (node_sums null), 0 and 0. Nothing in methods 4 and 5 reads it.
void write_sums(const DataSet& data, const FloatMatrix& sL, const FloatMatrix& sR, const float* node_sums,
                SplitCandidate& best) {
  for (int r = 0; r < data.n_out; ++r) {
    if (is_binary(data, r)) {
      best.left.class_entry[r] = node_sums != nullptr ? sL[r][0] : 0.0f;
      best.right.class_entry[r] = node_sums != nullptr ? node_sums[r] - sL[r][0] : 0.0f;
    } else {
      best.left.sum[r] = sL[r][0];
      best.left.squares[r] = sL[r][1];
      best.right.sum[r] = sR[r][0];
      best.right.squares[r] = sR[r][1];
    }
  }
}

// A division's impurity, handed to the running best: taken when it is the
// first or strictly smaller, with the daughters' costs and classes (from the
// root's cost) and sums (node_sums as write_sums takes it).
bool score_division(const DataSet& data, const Workspace& work, const FloatMatrix& sL, const FloatMatrix& sR,
                    int nL, int nR, float root_cost, const float* node_sums, SplitCandidate& best) {
  const float v = impurity(data, work.state(), sL, sR, nL, nR);
  if (!(v < (best.admissible() ? best.value : std::numeric_limits<float>::infinity()))) return false;
  find_costs(data, work, sL, sR, root_cost, nL, nR, best);
  write_sums(data, sL, sR, node_sums, best);
  best.value = v;
  return true;
}

}  // namespace

float impurity(const DataSet& data, const FitState& state, const FloatMatrix& sL, const FloatMatrix& sR, int nL,
               int nR) {
  if (nL == 0 || nR == 0) nrerror("zero cases in one side");

  const Normalization& norm = state.norm;
  float value = 0.0f;
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) {
      const float sum = sL[r][0] + sR[r][0];
      const float total = (sL[r][1] + sR[r][1]) - sum * sum / (nL + nR);
      if (!(total > 0.0f)) continue;
      // Global normalization by an ssy that is not positive (every time equal): the term counts 0.
      const float scale = norm.adp != 0 ? total : norm.ssy[r];
      if (!(scale > 0.0f)) continue;
      value += norm.tradof * within_ss(sL[r], nL) / scale;
      value += norm.tradof * within_ss(sR[r], nR) / scale;
    } else {
      const FloatVec& weight = norm.yprop[r];
      float wL = 0.0f;
      float wR = 0.0f;
      for (int j = 0; j < data.n_class[r]; ++j) {
        wL += sL[r][j] * weight[j];
        wR += sR[r][j] * weight[j];
      }
      // Shares and the total weight in float; logarithm, product, quotient
      // and subtraction in double, rounded to float after each update.
      const float w = wL + wR;
      const auto entropy_term = [w](float p, float side) {
        return static_cast<double>(p) * std::log(static_cast<double>(p / side)) / static_cast<double>(w);
      };
      for (int j = 0; j < data.n_class[r]; ++j) {
        const float pL = sL[r][j] * weight[j];
        if (pL > 0.0f && wL > 0.0f) value = static_cast<float>(static_cast<double>(value) - entropy_term(pL, wL));
        const float pR = sR[r][j] * weight[j];
        if (pR > 0.0f && wR > 0.0f) value = static_cast<float>(static_cast<double>(value) - entropy_term(pR, wR));
      }
    }
  }
  return value;
}

void prob(const DataSet& data, int first, int last, int r, const float* values, float* counts) {
  const int classes = data.n_class[r];
  if (classes == 2 && last - first < (1 << 24)) {
    // Counted as integers: adding 1 to a float from 0 stays exact below 2^24.
    int zeros = 0;
    int ones = 0;
    for (int i = first; i < last; ++i) {
      const int k = static_cast<int>(values[i]);
      zeros += k == 0 ? 1 : 0;
      ones += k == 1 ? 1 : 0;
    }
    counts[0] = static_cast<float>(zeros);
    counts[1] = static_cast<float>(ones);
    return;
  }
  for (int j = 0; j < classes; ++j) counts[j] = 0.0f;
  for (int i = first; i < last; ++i) {
    const int k = static_cast<int>(values[i]);
    if (k >= 0 && k < classes) counts[k] += 1.0f;
  }
}

float misrate(const DataSet& data, const Normalization& norm, int first, int last, const FloatMatrix& y,
              int* classes) {
  float value = 0.0f;
  for (int r = 0; r < data.n_out; ++r)
    if (!is_binary(data, r)) value += 1.0f;

  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) continue;
    const int n_class = data.n_class[r];
    FloatVec counts(n_class);
    prob(data, first, last, r, y[r].data(), counts.data());
    // Expected misclassification cost of assigning class j to the whole group.
    const auto expected = [&](int j) {
      float e = 0.0f;
      for (int k = 0; k < n_class; ++k) e += counts[k] * norm.cost[r][k][j] * norm.yprop[r][k];
      return e;
    };
    classes[r] = 0;
    float best = expected(0);
    for (int j = 1; j < n_class; ++j) {
      const float t = expected(j);
      if (t < best) {
        best = t;
        classes[r] = j;
      }
    }
    value += best;
  }
  return value;
}

SplitCandidate ord_best_split(const DataSet& data, Workspace& work, const float* x, const int* sorted, int n,
                              const NodeTotals& node) {
  SplitCandidate best;
  const float* node_sums = node.sums;
  // Take the node's cases in ascending order of x; where a case is out of
  // range, one at a time, passing over it.
  if (gather_by_rank(work.pool, sorted, n, data.n_obs, x, work.tmpx.data(), data.y, data.n_out, work.ty) >= 0) {
    for (int q = 0; q < n; ++q) {
      const int c = sorted[q];
      if (c < 0 || c >= data.n_obs) {
        diagnostic("case %d out of bound\n", c);
        continue;
      }
      for (int r = 0; r < data.n_out; ++r) work.ty[r][q] = data.y[r][c];
      work.tmpx[q] = x[c];
    }
  }

  int groups = 0;
  distinct_runs(work.pool, work.tmpx.data(), n, groups, work.disx.data());
  limit_cuts(work.state().settings.max_cuts, n, groups, work.disx.data());
  if (groups < 2) {
    best.cut = work.tmpx[0];
    return best;
  }

  // Everything starts on the right.
  FloatMatrix& sL = work.cntl2;
  FloatMatrix& sR = work.cntr2;
  clear_sums(sL);
  for (int r = 0; r < data.n_out; ++r) {
    if (is_binary(data, r)) {
      prob(data, 0, n, r, work.ty[r].data(), sR[r].data());
    } else {
      sR[r][0] = node_sums[r];
      sR[r][1] = node_sums[r + data.n_out];
    }
  }

  // Sweep the cut upward, moving one run of equal values to the left at a
  // time, and score the admissible cuts.
  const CutRange cuts = node.sizes.cuts(work.disx.data(), groups, n);
  int best_position = 0;
  for (int g = 1; g <= cuts.last; ++g) {
    // Move the g-th run of equal values from the right to the left.
    const int from = work.disx[g - 1];
    const int to = work.disx[g];
    for (int r = 0; r < data.n_out; ++r) {
      if (is_binary(data, r)) {
        FloatVec& moved = work.cp[r];
        prob(data, from, to, r, work.ty[r].data(), moved.data());
        for (int j = 0; j < data.n_class[r]; ++j) {
          sL[r][j] += moved[j];
          sR[r][j] -= moved[j];
        }
      } else {
        // The running sums in registers, with the same operations in the same order.
        float left = sL[r][0], left_squares = sL[r][1];
        float right = sR[r][0], right_squares = sR[r][1];
        const float* const values = work.ty[r].data();
        for (int k = from; k < to; ++k) {
          const float t = values[k];
          left += t;
          left_squares += t * t;
          right -= t;
          right_squares -= t * t;
        }
        sL[r][0] = left;
        sL[r][1] = left_squares;
        sR[r][0] = right;
        sR[r][1] = right_squares;
      }
    }

    if (g >= cuts.first && score_division(data, work, sL, sR, to, n - to, node.root_cost, node_sums, best)) {
      best_position = to - 1;
    }
  }
  best.cut = work.tmpx[best_position];
  return best;
}

SplitCandidate catg_best_split(const DataSet& data, Workspace& work, const float* x, int K, const int* cases, int n,
                               const NodeTotals& node) {
  SplitCandidate best;
  const float* node_sums = node.sums;
  // Per-category accumulators, by slot (0 missing, code + 1): presence (xu),
  // cases (xdist), sum and sum of squares of each continuous response (ty[r]
  // at slot and slot + stride), cases per class of each binary response
  // (counts[r] at class * stride + slot); stride: the workspace's slots.
  const int stride = static_cast<int>(work.xu.size());
  const int slots = std::min(K + 1, stride);
  for (int s = 0; s < slots; ++s) {
    work.xu[s] = 0;
    work.xdist[s] = 0;
    for (int r = 0; r < data.n_out; ++r) {
      work.category_sums[r][s] = 0.0f;
      work.category_sums[r][s + stride] = 0.0f;
      work.counts[r][s] = 0;
      work.counts[r][s + stride] = 0;
    }
  }

  FloatMatrix& sL = work.cntl2;
  FloatMatrix& sR = work.cntr2;
  clear_sums(sL);
  clear_sums(sR);
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) {
      sR[r][0] = node_sums[r];
      sR[r][1] = node_sums[r + data.n_out];
    }
  }

  for (int i = 0; i < n; ++i) {
    const int c = cases[i];
    if (c >= data.n_obs || c < 0) {
      diagnostic("error obs ind\n");
      continue;
    }
    const int s = category_slot(x[c]);
    if (s < 0 || s >= slots) continue;  // outside the covariate's codes: the reader rules this out
    work.xu[s] = 1;
    ++work.xdist[s];
    for (int r = 0; r < data.n_out; ++r) {
      if (is_binary(data, r)) {
        const int e = static_cast<int>(data.y[r][c]);
        if (e >= data.n_class[r] || e < 0 || e > 1) {
          diagnostic("error in y %d %d\n", e, data.n_class[r]);
          continue;
        }
        ++work.counts[r][e * stride + s];
        sR[r][e] += 1.0f;
      } else {
        const float t = data.y[r][c];
        work.category_sums[r][s] += t;
        work.category_sums[r][s + stride] += t * t;
      }
    }
  }

  // Present categories in ascending slot order: the positions of the walk.
  int present = 0;
  for (int s = 0; s < slots; ++s)
    if (work.xu[s] != 0) work.xcat[present++] = s;
  if (present <= 1) return best;

  // Moves the category at a walk position to the left (sign +1) or back (-1).
  const auto move = [&](int position, float sign) {
    const int s = work.xcat[position];
    for (int r = 0; r < data.n_out; ++r) {
      if (is_binary(data, r)) {
        for (int e = 0; e < data.n_class[r]; ++e) {
          const float m = sign * static_cast<float>(work.counts[r][e * stride + s]);
          sL[r][e] += m;
          sR[r][e] -= m;
        }
      } else {
        const float sum = sign * work.category_sums[r][s];
        const float sumsq = sign * work.category_sums[r][s + stride];
        sL[r][0] += sum;
        sL[r][1] += sumsq;
        sR[r][0] -= sum;
        sR[r][1] -= sumsq;
      }
    }
  };

  int nL = 0;
  int nR = n;
  long long best_subset = 1;
  const long long steps = (1LL << (present - 1)) - 1;
  const WalkMeter meter(work, present, steps, 1);
  for (long long j = 1; j <= steps; ++j) {
    meter.step(j);
    const GrayStep step = gray_step(j);
    const int size = work.xdist[work.xcat[step.position]];
    if (step.joins) {
      move(step.position, 1.0f);
      nL += size;
      nR -= size;
    } else {
      move(step.position, -1.0f);
      nL -= size;
      nR += size;
    }
    if (node.sizes.admits(nL, nR) && score_division(data, work, sL, sR, nL, nR, node.root_cost, nullptr, best)) {
      best_subset = j;
    }
  }
  best.cut = static_cast<float>(best_subset);
  return best;
}

}  // namespace oxlan
