// The node costs of a candidate's daughters (methods 4 and 5). A daughter costs tradof * (its within-group sum of
// squares of the time) / (whole-sample ssy of the time), plus the smallest
// expected misclassification cost of its indicator values under the class
// weights yprop: min over j of sum_k count_k * cost[k][j] * yprop[k].
#include "rules/costs.h"

#include "data/normalization.h"

namespace oxlan {

namespace {

bool is_binary(const DataSet& data, int r) { return data.n_class[r] > 1; }

}  // namespace

void find_costs(const DataSet& data, const Workspace& work, const FloatMatrix& sL, const FloatMatrix& sR,
                float bound, int nL, int nR, SplitCandidate& daughters) {
  const Normalization& norm = work.state().norm;
  float costL = 0.0f;
  float costR = 0.0f;

  // Time term: share of the whole-sample sum of squares left inside each side.
  // When every survival time is equal (ssy not positive) it counts 0.
  const auto time_term = [&](const FloatVec& s, int count, float ssy) {
    float f = s[1] - s[0] * s[0] / count;
    if (static_cast<double>(f) < -0.000001) f = 0.0f;
    return norm.tradof * f / ssy;
  };
  for (int r = 0; r < data.n_out; ++r) {
    if (is_binary(data, r) || !(norm.ssy[r] > 0.0f)) continue;
    costL += time_term(sL[r], nL, norm.ssy[r]);
    costR += time_term(sR[r], nR, norm.ssy[r]);
  }

  // Indicator term: the cheapest class to assign; the lower class wins a tie.
  const float start = static_cast<float>(static_cast<double>(bound) + 1.0);
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) continue;
    const FloatMatrix& cost = norm.cost[r];
    const FloatVec& weight = norm.yprop[r];
    float bestL = start;
    float bestR = start;
    for (int j = 0; j < data.n_class[r]; ++j) {
      float eL = 0.0f;
      float eR = 0.0f;
      for (int k = 0; k < data.n_class[r]; ++k) {
        eL += sL[r][k] * cost[k][j] * weight[k];
        eR += sR[r][k] * cost[k][j] * weight[k];
      }
      if (eL < bestL) {
        bestL = eL;
        daughters.left.assigned_class[r] = j;
      }
      if (eR < bestR) {
        bestR = eR;
        daughters.right.assigned_class[r] = j;
      }
    }
    costL += bestL;
    costR += bestR;
  }
  daughters.left.stat = costL;
  daughters.right.stat = costR;
}

}  // namespace oxlan
