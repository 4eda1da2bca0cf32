// What the R methods show of a fit: split labels that route the training
// data as the splits do, split points for partykit that route doubles as the
// engine routes their floats, Kaplan-Meier medians of any node, and
// Nelson-Aalen cumulative hazards at the records' own times (for martingale
// residuals), these two on the engine's float times.
#include "exact_fp.h"

#include <Rcpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "data/reader.h"
#include "output/cut_label.h"
#include "output/km_curve.h"

namespace {

using namespace oxlan;

// R's numbers as the engine stores them; NaN (missing, or too large) is left out.
std::vector<float> engine_floats(const Rcpp::NumericVector& values) {
  std::vector<float> stored;
  stored.reserve(values.size());
  for (const double x : values) {
    float value = 0.0f;
    if (narrow_to_float(x, value)) stored.push_back(value);
  }
  return stored;
}

// The shortest decimal c with lo <= c < hi (hi may be +Inf): at p significant
// digits, the p-digit number nearest lo and the next one up; the first that
// lies in the interval is the shortest. lo itself when none is shorter.
std::string shortest_between(double lo, double hi) {
  const auto written = [](double c) {
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, c).ptr);
  };
  const auto inside = [&](double c) { return c >= lo && c < hi; };
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, lo);
    const double nearest = std::strtod(text, nullptr);
    if (inside(nearest)) return written(nearest);
    const double step = std::pow(10.0, std::floor(std::log10(std::fabs(nearest == 0.0 ? lo : nearest))) - digits + 1);
    std::snprintf(text, sizeof text, "%.*g", digits, nearest + step);
    const double up = std::strtod(text, nullptr);
    if (inside(up)) return written(up);
  }
  return written(lo);
}

}  // namespace

// Per split, the number c of its label "x <= c" where the split is
// float(x) <= cut, lo is the largest training value that it sends left and hi
// the smallest that it sends right (+Inf when none): the shortest decimal in
// [lo, hi), which sends every training value where the split sends it; with
// `exact`, the shortest in [lo, p] for p the cut's double split point, which
// also sends every other value where the split sends it, except those in
// (c, p]. The cut's shortest decimal where no value goes left; NA for a
// missing cut.
// [[Rcpp::export(.oxlan_cut_labels)]]
Rcpp::CharacterVector oxlan_cut_labels(Rcpp::NumericVector cut, Rcpp::NumericVector lo, Rcpp::NumericVector hi,
                                       bool exact) {
  Rcpp::CharacterVector labels(lo.size());
  for (R_xlen_t i = 0; i < lo.size(); ++i) {
    if (ISNAN(cut[i])) {
      labels[i] = NA_STRING;
      continue;
    }
    double upper = hi[i];
    if (exact) {
      const double point = double_split_point(static_cast<float>(cut[i]));
      upper = std::min(upper, std::nextafter(point, std::numeric_limits<double>::infinity()));
    }
    // Without a training value on the left to bound it, the cut itself.
    if (!std::isfinite(lo[i]) || !(lo[i] < upper)) {
      labels[i] = shortest_decimal(static_cast<float>(cut[i]));
      continue;
    }
    labels[i] = shortest_between(lo[i], upper);
  }
  return labels;
}

// Per cut, the largest double that rounds to the cut or below: partykit's
// "x <= point" then sends every double where the engine sends its float.
// [[Rcpp::export(.oxlan_split_points)]]
Rcpp::NumericVector oxlan_split_points(Rcpp::NumericVector cuts) {
  Rcpp::NumericVector points(cuts.size());
  for (R_xlen_t i = 0; i < cuts.size(); ++i)
    points[i] = ISNAN(cuts[i]) ? NA_REAL : double_split_point(static_cast<float>(cuts[i]));
  return points;
}

// What the fit object shows of each node of the pruned tree, from the training
// records below it: the Kaplan-Meier median of a split node, as the engine
// computes the terminal nodes' medians (NA when the curve stays above 0.5),
// and for an ordinal split the largest value it sends left (lo, -Inf for
// none) and the smallest it sends right (hi, +Inf for none), a value x going
// left when x <= split_point. node, parent (NA for the root) and leaf: the
// pruned tree; covariate: the split's covariate for an ordinal split, NA
// otherwise; where: each record's terminal node (NA: not used); time, event
// and columns: the model frame's. One pass over the records, each handed to
// the split nodes above its terminal node in order of time, so that every
// node's curve is built from its records already sorted.
// [[Rcpp::export(.oxlan_node_summaries)]]
Rcpp::List oxlan_node_summaries(Rcpp::IntegerVector node, Rcpp::IntegerVector parent, Rcpp::LogicalVector leaf,
                                Rcpp::IntegerVector covariate, Rcpp::NumericVector split_point,
                                Rcpp::IntegerVector where, Rcpp::NumericVector time, Rcpp::LogicalVector event,
                                Rcpp::List columns) {
  const int count = node.size();
  int largest = -1;
  for (int i = 0; i < count; ++i) largest = std::max(largest, node[i]);
  std::vector<int> position(static_cast<size_t>(largest) + 1, -1);
  for (int i = 0; i < count; ++i) position[node[i]] = i;
  const auto position_of = [&](int id) {
    if (id == NA_INTEGER || id < 0 || id > largest || position[id] < 0) Rcpp::stop("no node %d in the tree", id);
    return position[id];
  };
  // Per terminal node, the split nodes above it.
  std::vector<std::vector<int>> above(count);
  for (int i = 0; i < count; ++i) {
    if (!leaf[i]) continue;
    for (int up = parent[i]; up != NA_INTEGER; up = parent[position_of(up)]) above[i].push_back(position_of(up));
  }

  // The used records in order of their engine time (ties in record order).
  std::vector<float> stored(time.size());
  std::vector<int> order;
  order.reserve(time.size());
  for (R_xlen_t r = 0; r < where.size(); ++r) {
    if (where[r] == NA_INTEGER) continue;
    if (!narrow_to_float(time[r], stored[r])) continue;
    order.push_back(static_cast<int>(r));
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return stored[a] < stored[b]; });

  std::vector<std::vector<float>> times(count);
  std::vector<std::vector<bool>> deaths(count);
  std::vector<const double*> values(count, nullptr);
  Rcpp::NumericVector lo(count, NA_REAL), hi(count, NA_REAL);
  for (int i = 0; i < count; ++i) {
    if (leaf[i] || covariate[i] == NA_INTEGER) continue;
    const SEXP column = columns[covariate[i] - 1];
    if (TYPEOF(column) != REALSXP || XLENGTH(column) != where.size())
      Rcpp::stop("covariate %d of node %d is not a numeric column of the data", covariate[i], node[i]);
    values[i] = REAL(column);
    lo[i] = R_NegInf;
    hi[i] = R_PosInf;
  }
  std::vector<int> leaf_position(static_cast<size_t>(largest) + 1, -1);
  for (int i = 0; i < count; ++i)
    if (leaf[i]) leaf_position[node[i]] = i;
  for (const int r : order) {
    const int id = where[r];
    if (id < 0 || id > largest || leaf_position[id] < 0) Rcpp::stop("record %d is in node %d, no terminal node", r + 1, id);
    for (const int i : above[leaf_position[id]]) {
      times[i].push_back(stored[r]);
      deaths[i].push_back(event[r] == TRUE);
      if (values[i] == nullptr || ISNAN(values[i][r])) continue;
      const double x = values[i][r];
      if (x <= split_point[i])
        lo[i] = std::max(lo[i], x);
      else
        hi[i] = std::min(hi[i], x);
    }
  }

  Rcpp::NumericVector median(count, NA_REAL);
  for (int i = 0; i < count; ++i) {
    if (leaf[i]) continue;
    const KmCurve km = km_curve(times[i], deaths[i]);
    if (km.median) median[i] = *km.median;
    std::vector<float>().swap(times[i]);
    std::vector<bool>().swap(deaths[i]);
  }
  return Rcpp::List::create(Rcpp::Named("km_median") = median, Rcpp::Named("lo") = lo, Rcpp::Named("hi") = hi);
}

// The Nelson-Aalen cumulative hazard sum_{t_j <= t} d_j / n_j of curve k at
// each record's time t, with t and the curve's times compared as the
// engine's floats (a record's own death time counts). km: the fit's curves;
// curve: for each record, the position of its curve in km (NA: none).
// [[Rcpp::export(.oxlan_cumulative_hazard)]]
Rcpp::NumericVector oxlan_cumulative_hazard(Rcpp::List km, Rcpp::IntegerVector curve, Rcpp::NumericVector time) {
  std::vector<std::vector<float>> steps(km.size());
  std::vector<std::vector<double>> hazards(km.size());
  for (R_xlen_t k = 0; k < km.size(); ++k) {
    const Rcpp::List node = km[k];
    steps[k] = engine_floats(node["time"]);
    const Rcpp::NumericVector n_risk = node["n_risk"], n_event = node["n_event"];
    double total = 0.0;
    for (R_xlen_t j = 0; j < n_risk.size(); ++j) {
      total += n_event[j] / n_risk[j];
      hazards[k].push_back(total);
    }
  }
  Rcpp::NumericVector result(curve.size());
  for (R_xlen_t i = 0; i < curve.size(); ++i) {
    if (curve[i] != NA_INTEGER && (curve[i] < 1 || curve[i] > km.size())) Rcpp::stop("no curve %d", curve[i]);
    float t = 0.0f;
    if (curve[i] == NA_INTEGER || !narrow_to_float(time[i], t)) {
      result[i] = NA_REAL;
      continue;
    }
    const std::vector<float>& own = steps[curve[i] - 1];
    const auto after = std::upper_bound(own.begin(), own.end(), t);
    result[i] = after == own.begin() ? 0.0 : hazards[curve[i] - 1][static_cast<size_t>(after - own.begin()) - 1];
  }
  return result;
}
