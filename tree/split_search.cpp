// The split search of one node: every usable covariate is offered to the
// method's criterion in ascending order, the strictly best result is kept (so
// the lowest covariate number wins ties), the daughters' statistics that the
// winning criterion handed back are recorded, and lrank is computed for the
// chosen split before it is applied.
#include "tree/split_search.h"

#include <algorithm>

#include "data/derived.h"
#include "rules/km_distance.h"
#include "rules/likelihood.h"
#include "rules/log_rank.h"
#include "rules/normalized.h"

namespace oxlan {

namespace {

// Methods 1 to 3 hand a nominal criterion the number of code slots from the
// column's largest code (which equals maxcatg); it is kept at 2 or more so that
// the covariate stays nominal when its only observed code is 0 besides missing.
int refresh_catg(DataSet& data, int v) {
  float lo = 0.0f;
  float hi = 0.0f;
  find_min_max(data.X[v].data(), data.n_obs, lo, hi);
  data.catg[v] = std::max(static_cast<int>(hi) + 1, 2);
  return data.catg[v];
}

// Tells the front end that covariate v of the node has been searched.
void report_searched(const DataSet& data, int node, int v) {
  if (data.settings.covariate_searched) data.settings.covariate_searched(node, v);
}

// lrank of the node: the log-rank statistic of the recorded split.
void record_lrank(const DataSet& data, Workspace& work, Trees& trees, const NodeTable& table, int node, int slots) {
  const int v = table.split_var[node];
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  if (data.catg[v] == 0) {
    trees.lrank[node] = 0.0f;  // no covariate won: the node stays terminal and its lrank is never read
  } else if (data.catg[v] > 1) {
    trees.lrank[node] = log_rank_catg(data, work, data.X[v].data(), slots, cases, count, table.split_value[node]);
  } else {
    trees.lrank[node] =
        log_rank_ord(data, work, data.X[v].data(), trees.node_sorted(v, node), count, table.split_value[node]);
  }
}

using OrdinalCriterion = float (*)(const DataSet&, Workspace&, const float*, const int*, int, float&, float&,
                                   float&, const float*);
using NominalCriterion = float (*)(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&,
                                   float&, const float*);

// Variants 2 and 3: largest value wins; the daughters keep their death counts.
float find_best_split_max(DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node,
                          OrdinalCriterion ordinal, NominalCriterion nominal) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const int L = trees.node_count;
  const int R = L + 1;
  float best = 0.0f;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    float left = 0.0f;
    float right = 0.0f;
    float cut = 0.0f;
    float r;
    if (data.catg[v] > 1) {
      const int slots = refresh_catg(data, v);
      r = nominal(data, work, data.X[v].data(), slots, cases, count, left, right, cut, node_sums);
    } else {
      r = ordinal(data, work, data.X[v].data(), trees.node_sorted(v, node), count, left, right, cut, node_sums);
    }
    report_searched(data, node, v);
    if (r > best) {
      best = r;
      table.split_var[node] = v;
      table.split_value[node] = cut;
      trees.sumy1[L][1] = work.sums[0][1];
      trees.sumy1[R][1] = work.sums[0][3];
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, data.catg[v]);
  return best;
}

}  // namespace

float find_best_split(DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const float bound = trees.node_stat[0];
  const int L = trees.node_count;
  const int R = L + 1;
  float best = 100000.0f;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    float cost_left = 0.0f;
    float cost_right = 0.0f;
    float cut = 0.0f;
    float r;
    if (data.catg[v] > 1) {
      r = catg_best_split(data, work, data.X[v].data(), data.maxcatg[v], cases, count, cost_left, cost_right, bound,
                          cut, node_sums);
    } else {
      r = ord_best_split(data, work, data.X[v].data(), trees.node_sorted(v, node), count, cost_left, cost_right, bound,
                         cut, node_sums);
    }
    report_searched(data, node, v);
    if (r < best) {
      best = r;
      table.split_var[node] = v;
      table.split_value[node] = cut;
      trees.node_stat[L] = cost_left;
      trees.node_stat[R] = cost_right;
      for (int j = 0; j < data.n_out; ++j) {
        if (data.n_class[j] > 1) {
          trees.node_class[L][j] = work.c1[j];
          trees.node_class[R][j] = work.c2[j];
          trees.sumy1[L][j] = work.sums[j][1];
          trees.sumy1[R][j] = work.sums[j][3];
        } else {
          trees.sumy1[L][j] = work.sums[j][0];
          trees.sumy1[L][j + data.n_out] = work.sums[j][1];
          trees.sumy1[R][j] = work.sums[j][2];
          trees.sumy1[R][j + data.n_out] = work.sums[j][3];
        }
      }
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, data.maxcatg[v]);
  return best;
}

float find_best_split1(DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node, bool& found) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const int L = trees.node_count;
  const int R = L + 1;
  // "Nothing admissible" is kept apart from the score, so that nodes whose
  // every real score exceeds 100000 can still be split.
  float best = 100000.0f;
  found = false;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    float loss_left = 0.0f;
    float loss_right = 0.0f;
    float cut = 0.0f;
    bool admissible = false;
    float r;
    if (data.catg[v] > 1) {
      const int slots = refresh_catg(data, v);
      r = catg_best_split1(data, work, data.X[v].data(), slots, cases, count, loss_left, loss_right, cut, node_sums,
                           admissible);
    } else {
      r = ord_best_split1(data, work, data.X[v].data(), trees.node_sorted(v, node), count, loss_left, loss_right, cut,
                          node_sums, admissible);
    }
    report_searched(data, node, v);
    if (admissible && (!found || r < best)) {
      found = true;
      best = r;
      table.split_var[node] = v;
      table.split_value[node] = cut;
      trees.node_stat[L] = loss_left;
      trees.node_stat[R] = loss_right;
      trees.sumy1[L][0] = work.sums[0][0];
      trees.sumy1[L][1] = work.sums[0][1];
      trees.sumy1[R][0] = work.sums[0][2];
      trees.sumy1[R][1] = work.sums[0][3];
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, data.catg[v]);
  return best;
}

float find_best_split2(DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  return find_best_split_max(data, work, trees, table, node, ord_best_split2, catg_best_split2);
}

float find_best_split3(DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  return find_best_split_max(data, work, trees, table, node, ord_best_split3, catg_best_split3);
}

}  // namespace oxlan
