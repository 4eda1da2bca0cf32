// Whole-sample quantities of the normalization methods 4 and 5: the
// misclassification costs, the sums of squares of the responses, the class
// priors and the per-case class weights of a node (the fit's Normalization).
#include "data/normalization.h"

#include <vector>

#include "data/arrays.h"

namespace oxlan {

namespace {

bool is_binary(const DataSet& data, int r) { return data.n_class[r] > 1; }

// prior and yprop have one row per response of n_class + 1 entries.
void size_class_rows(const DataSet& data, FloatMatrix& rows) {
  if (rows.size() != static_cast<size_t>(data.n_out)) rows = matrix2(data.n_out, data.n_class);
}

// clean_y, specify_prior and adjust_prior over weighted cases: the weighted
// sums of squares about the weighted means, the weighted class proportions,
// and per class the prior over the class's weight, as the same quantities of
// the copies that whole weights stand for.
void weighted_class_weights(const DataSet& data, Normalization& norm) {
  if (norm.ssy.size() != static_cast<size_t>(data.n_out)) norm.ssy = dvector(data.n_out);
  size_class_rows(data, norm.yprop);
  size_class_rows(data, norm.prior);
  double total = 0.0;
  for (int i = 0; i < data.n_obs; ++i) total += data.weight[i];
  for (int r = 0; r < data.n_out; ++r) {
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < data.n_obs; ++i) {
      const double w = data.weight[i], v = data.y[r][i];
      sum += w * v;
      squares += w * v * v;
    }
    norm.ssy[r] = static_cast<float>(squares - sum * sum / total);
    if (!is_binary(data, r)) continue;
    std::vector<double> weight(static_cast<size_t>(data.n_class[r]), 0.0);
    for (int i = 0; i < data.n_obs; ++i) {
      const int c = static_cast<int>(data.y[r][i]);
      if (c >= 0 && c < data.n_class[r]) weight[static_cast<size_t>(c)] += data.weight[i];
    }
    for (int j = 0; j < data.n_class[r]; ++j) {
      const double w = weight[static_cast<size_t>(j)];
      norm.prior[r][j] = static_cast<float>(w / total);
      norm.yprop[r][j] = w > 0.0 ? static_cast<float>(static_cast<double>(norm.prior[r][j]) / w) : 0.0f;
    }
  }
}

}  // namespace

void define_cost(const DataSet& data, Normalization& norm) {
  auto& cost = norm.cost;
  cost.assign(data.n_out, FloatMatrix{});
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) continue;
    const int k = data.n_class[r];
    cost[r] = matrix(k, k);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) cost[r][i][j] = i == j ? 0.0f : 1.0f;
  }
  // Calling a censored case a death costs twice as much as the converse.
  cost[1][1][0] = 2.0f;
}

void find_yvar(const float* values, int n, float& sum, float& sumsq) {
  sum = 0.0f;
  sumsq = 0.0f;
  for (int i = 0; i < n; ++i) {
    sum += values[i];
    sumsq += values[i] * values[i];
  }
}

void clean_y(const DataSet& data, Normalization& norm) {
  if (norm.ssy.size() != static_cast<size_t>(data.n_out)) norm.ssy = dvector(data.n_out);
  size_class_rows(data, norm.yprop);

  float sum = 0.0f;
  float sumsq = 0.0f;
  for (int r = 0; r < data.n_out; ++r) {
    find_yvar(data.y[r].data(), data.n_obs, sum, sumsq);
    norm.ssy[r] = sumsq - sum * sum / data.n_obs;
  }
  // The indicator is the last response: its sum is the number of censored cases.
  norm.yprop[1][1] = sum;
  norm.yprop[1][0] = data.n_obs - norm.yprop[1][1];
}

void specify_prior(const DataSet& data, Normalization& norm) {
  size_class_rows(data, norm.prior);
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) continue;
    for (int j = 0; j < data.n_class[r]; ++j)
      norm.prior[r][j] = static_cast<float>(static_cast<double>(norm.yprop[r][j]) / data.n_obs);
  }
}

void adjust_prior(const DataSet& data, Normalization& norm, const FloatMatrix& y, int n) {
  size_class_rows(data, norm.yprop);
  for (int r = 0; r < data.n_out; ++r) {
    if (!is_binary(data, r)) continue;
    const int classes = data.n_class[r];
    FloatVec& weight = norm.yprop[r];
    for (int j = 0; j < classes; ++j) weight[j] = 0.0f;
    for (int i = 0; i < n; ++i) {
      const int c = static_cast<int>(y[r][i]);
      if (c >= 0 && c < classes) weight[c] += 1.0f;
    }
    // Per-case weight prior / count; a class without cases keeps 0.
    for (int j = 0; j < classes; ++j)
      if (weight[j] > 0.0f) weight[j] = norm.prior[r][j] / weight[j];
  }
}

void prepare_normalization(int method, const DataSet& data, Normalization& norm) {
  // The two normalizations differ only in these two settings.
  norm.tradof = method == 4 ? 0.5f : 1.0f;
  norm.adp = method == 4 ? 1 : 0;
  define_cost(data, norm);
  if (data.weighted()) {
    weighted_class_weights(data, norm);
    return;
  }
  clean_y(data, norm);
  specify_prior(data, norm);
  adjust_prior(data, norm, data.y, data.n_obs);
}

}  // namespace oxlan
