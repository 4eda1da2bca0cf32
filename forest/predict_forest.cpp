// A forest's predictions: records routed down every tree, the leaves'
// Nelson-Aalen and Kaplan-Meier steps added on the forest's grid, then
// summed up the grid and divided by the number of trees; out of bag, only
// the trees whose sample left the record out, and the scores of
// evaluate/scores.h on those predictions.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "evaluate/scores.h"
#include "forest/forest.h"
#include "forest/random_stream.h"
#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

// The risk of each leaf of a tree: its Nelson-Aalen estimate summed over the
// grid's event times, sum of d/n times the grid times at or after the event.
std::vector<double> leaf_risks(const ForestTree& tree, size_t grid) {
  std::vector<double> risk(tree.leaves.size(), 0.0);
  for (size_t l = 0; l < tree.leaves.size(); ++l) {
    const ForestLeaf& leaf = tree.leaves[l];
    for (std::uint32_t k = leaf.first; k < leaf.first + leaf.events; ++k) {
      const LeafCount& c = tree.counts[k];
      risk[l] += static_cast<double>(c.deaths) / c.at_risk * static_cast<double>(grid - c.time);
    }
  }
  return risk;
}

// Runs task(i) for every record on the pool, in blocks.
template <typename Task>
void for_records(ThreadPool& pool, int n, const Task& task) {
  constexpr int kBlock = 256;
  const int blocks = (n + kBlock - 1) / kBlock;
  std::atomic<int> next{0};
  pool.parallel_for(std::max(1, std::min(pool.size(), blocks)), [&](int) {
    for (int b = next++; b < blocks; b = next++) {
      for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) task(i);
    }
  });
}

// Record i's curves from the trees that `uses` allows: chf and, unless
// null, km on the grid's first `limit` times (the others are left alone).
template <typename Uses>
int record_curves(const ForestModel& forest, const ForestData& records, int i, const Uses& uses,
                  std::vector<double>& chf, std::vector<double>* km, size_t limit) {
  std::fill(chf.begin(), chf.begin() + static_cast<std::ptrdiff_t>(limit), 0.0);
  if (km != nullptr) std::fill(km->begin(), km->begin() + static_cast<std::ptrdiff_t>(limit), 0.0);
  int used = 0;
  for (size_t t = 0; t < forest.trees.size(); ++t) {
    if (!uses(t)) continue;
    ++used;
    const ForestTree& tree = forest.trees[t];
    const ForestLeaf& leaf = tree.leaves[static_cast<size_t>(tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf)];
    double s = 1.0;
    for (std::uint32_t k = leaf.first; k < leaf.first + leaf.events; ++k) {
      const LeafCount& c = tree.counts[k];
      if (c.time >= limit) break;
      const double h = static_cast<double>(c.deaths) / c.at_risk;
      chf[c.time] += h;
      if (km != nullptr) (*km)[c.time] -= s * h;  // the product-limit step s (1 - d/n) - s
      s -= s * h;
    }
  }
  double h = 0, k = 0;
  const double trees = used > 0 ? used : std::numeric_limits<double>::quiet_NaN();
  for (size_t g = 0; g < limit; ++g) {
    h += chf[g];
    chf[g] = h / trees;
    if (km != nullptr) {
      k += (*km)[g];
      (*km)[g] = 1.0 + k / trees;
    }
  }
  return used;
}

// s[g] = exp(-s[g]) for g < limit. A record's H is a step function that
// changes at a few of the grid's times: the exponential is taken once per step.
void exp_of_negative(std::vector<double>& s, size_t limit) {
  double h = std::numeric_limits<double>::quiet_NaN(), e = h;
  for (size_t g = 0; g < limit; ++g) {
    if (!(s[g] == h)) e = std::exp(-(h = s[g]));
    s[g] = e;
  }
}

// Per tree, which records it drew (1) and left out (0).
std::vector<FlagVec> in_bag(const ForestModel& forest, const DataSet& data, ThreadPool& pool) {
  const int n = data.n_obs;
  std::vector<FlagVec> bag(forest.trees.size());
  std::atomic<int> next{0};
  const int trees = static_cast<int>(forest.trees.size());
  pool.parallel_for(std::max(1, std::min(pool.size(), trees)), [&](int) {
    for (int t = next++; t < trees; t = next++) {
      const std::vector<std::uint32_t> drawn = record_draws(forest.options, data, t);
      FlagVec& flags = bag[static_cast<size_t>(t)];
      flags.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) flags[static_cast<size_t>(i)] = drawn[static_cast<size_t>(i)] != 0 ? 1 : 0;
    }
  });
  return bag;
}

// Each record's out-of-bag risk and the number of its trees. A block of
// records goes down one tree after another, so that the tree's upper nodes
// stay in cache; each record's sum still adds its trees in order.
void oob_risk(const ForestModel& forest, const ForestData& records, const std::vector<FlagVec>& bag,
              const std::vector<std::vector<double>>& risks, ThreadPool& pool, std::vector<double>& risk,
              std::vector<int>* trees_of) {
  constexpr int kBlock = 256;
  risk.assign(static_cast<size_t>(records.n), 0.0);
  const int blocks = (records.n + kBlock - 1) / kBlock;
  std::atomic<int> next{0};
  pool.parallel_for(std::max(1, std::min(pool.size(), blocks)), [&](int) {
    double sum[kBlock];
    int used[kBlock];
    for (int b = next++; b < blocks; b = next++) {
      const int first = b * kBlock, count = std::min(records.n, first + kBlock) - first;
      std::fill_n(sum, count, 0.0);
      std::fill_n(used, count, 0);
      for (size_t t = 0; t < forest.trees.size(); ++t) {
        const ForestTree& tree = forest.trees[t];
        const FlagVec& drawn = bag[t];
        for (int k = 0; k < count; ++k) {
          const int i = first + k;
          if (drawn[static_cast<size_t>(i)] != 0) continue;
          sum[k] += risks[t][static_cast<size_t>(tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf)];
          ++used[k];
        }
      }
      for (int k = 0; k < count; ++k) {
        const size_t i = static_cast<size_t>(first + k);
        risk[i] = used[k] > 0 ? sum[k] / used[k] : std::numeric_limits<double>::quiet_NaN();
        if (trees_of != nullptr) (*trees_of)[i] = used[k];
      }
    }
  });
}

// The training records' responses, entries and weights, as the scores take them.
struct Scored {
  std::vector<double> time, entry, weight;
  std::vector<int> event;
};

Scored scored_records(const DataSet& data) {
  Scored s;
  for (int i = 0; i < data.n_obs; ++i) {
    s.time.push_back(data.y[0][i]);
    s.event.push_back(data.y[1][i] == 0.0f ? 1 : 0);
    if (data.delayed_entry()) s.entry.push_back(data.entry[i]);
    if (data.weighted()) s.weight.push_back(data.weight[i]);
  }
  return s;
}

// Harrell's C of the records that some tree predicted; with entries or
// weights over the pairs at risk together, each pair counting the product of
// its weights, as oxlan score counts them.
std::optional<double> scored_c(const Scored& all, const std::vector<double>& risk) {
  Scored s;
  std::vector<double> r;
  for (size_t i = 0; i < risk.size(); ++i) {
    if (std::isnan(risk[i])) continue;
    s.time.push_back(all.time[i]);
    s.event.push_back(all.event[i]);
    if (!all.entry.empty()) s.entry.push_back(all.entry[i]);
    if (!all.weight.empty()) s.weight.push_back(all.weight[i]);
    r.push_back(risk[i]);
  }
  if (s.entry.empty() && s.weight.empty()) return concordance(s.time, s.event, r).value();
  return concordance(s.time, s.event, r, s.entry, s.weight).value();
}

}  // namespace

int forest_leaf(const ForestTree& tree, const ForestData& records, int record) {
  int node = 0;
  for (;;) {
    const ForestNode& n = tree.nodes[static_cast<size_t>(node)];
    if (n.left == 0) return node;
    const size_t j = static_cast<size_t>(n.covariate);
    const float x = records.value[j][static_cast<size_t>(record)];
    Side side;
    if (records.missing[j][static_cast<size_t>(record)] != 0) {
      side = n.missing;
    } else if (n.categories < 0) {
      side = x <= n.cut ? Side::left : Side::right;
    } else {
      // A code's slot is code + 1; a value that is no code of the model is unseen.
      const CategorySides& sets = tree.category_sets[static_cast<size_t>(n.categories)];
      const bool code = x >= 0.0f && x < static_cast<float>(NOMINAL_SLOTS - 1) && x == std::floor(x);
      const auto slot = static_cast<std::uint16_t>(code ? static_cast<int>(x) + 1 : 0);
      if (code && std::binary_search(sets.left.begin(), sets.left.end(), slot)) {
        side = Side::left;
      } else if (code && std::binary_search(sets.right.begin(), sets.right.end(), slot)) {
        side = Side::right;
      } else {
        side = n.unseen;
      }
    }
    node = side == Side::left ? n.left : n.left + 1;
  }
}

void forest_curves(const ForestModel& forest, const ForestData& records, int record, std::vector<double>& chf,
                   std::vector<double>& km) {
  chf.resize(forest.event_times.size());
  km.resize(forest.event_times.size());
  record_curves(forest, records, record, [](size_t) { return true; }, chf, &km, chf.size());
}

ForestData forest_data(const DataSet& data) {
  ForestData records;
  records.n = data.n_obs;
  records.value.resize(static_cast<size_t>(data.n_meas0));
  records.missing.resize(static_cast<size_t>(data.n_meas0));
  for (int j = 0; j < data.n_meas0; ++j) {
    const bool nominal = !data.ori_catg[j].empty();
    auto& value = records.value[static_cast<size_t>(j)];
    auto& missing = records.missing[static_cast<size_t>(j)];
    value.assign(data.X[j].begin(), data.X[j].begin() + data.n_obs);
    missing.resize(static_cast<size_t>(data.n_obs));
    for (int i = 0; i < data.n_obs; ++i) {
      missing[static_cast<size_t>(i)] = nominal ? value[static_cast<size_t>(i)] == MISSING_CODE : data.indi[j][i] != 0;
    }
  }
  return records;
}

ForestData forest_data(const std::vector<TreeCovariate>& covariates, const std::vector<TreeRecordValues>& records) {
  ForestData out;
  out.n = static_cast<int>(records.size());
  out.value.assign(covariates.size(), std::vector<float>(records.size(), 0.0f));
  out.missing.assign(covariates.size(), FlagVec(records.size(), 1));
  for (size_t j = 0; j < covariates.size(); ++j) {
    const TreeCovariate& covariate = covariates[j];
    for (size_t i = 0; i < records.size(); ++i) {
      const CaseValue& v = records[i][j];
      if (v.missing) continue;
      out.missing[j][i] = 0;
      if (covariate.kind != CovariateKind::nominal) {
        out.value[j][i] = v.number;
        continue;
      }
      // A label matches a category as text, or as a number (1.0 is 1).
      float code = std::numeric_limits<float>::quiet_NaN();
      if (v.label) {
        char* end = nullptr;
        const double number = std::strtod(v.label->c_str(), &end);
        const bool numeric = !v.label->empty() && *end == '\0';
        for (const auto& [c, label] : covariate.categories) {
          char* label_end = nullptr;
          const double label_number = std::strtod(label.c_str(), &label_end);
          if (label == *v.label || (numeric && !label.empty() && *label_end == '\0' && label_number == number)) {
            code = static_cast<float>(c);
            break;
          }
        }
      }
      out.value[j][i] = code;
    }
  }
  return out;
}

ForestPrediction predict_forest(const ForestModel& forest, const ForestData& records, const PredictParts& parts) {
  ForestPrediction p;
  const size_t grid = forest.event_times.size();
  p.grid = static_cast<int>(grid);
  p.risk.assign(static_cast<size_t>(records.n), 0.0);
  if (parts.curves) {
    p.chf.assign(static_cast<size_t>(records.n) * grid, 0.0);
    p.survival.assign(p.chf.size(), 0.0);
    p.km.assign(p.chf.size(), 0.0);
  }
  std::vector<std::vector<double>> risks;
  for (const ForestTree& tree : forest.trees) risks.push_back(leaf_risks(tree, grid));
  ThreadPool pool(parts.threads);
  for_records(pool, records.n, [&](int i) {
    double sum = 0;
    for (size_t t = 0; t < forest.trees.size(); ++t) {
      const ForestTree& tree = forest.trees[t];
      sum += risks[t][static_cast<size_t>(tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf)];
    }
    p.risk[static_cast<size_t>(i)] = sum / static_cast<double>(forest.trees.size());
    if (!parts.curves) return;
    std::vector<double> chf(grid), km(grid);
    record_curves(forest, records, i, [](size_t) { return true; }, chf, &km, grid);
    const size_t row = static_cast<size_t>(i) * grid;
    for (size_t g = 0; g < grid; ++g) {
      p.chf[row + g] = chf[g];
      p.survival[row + g] = std::exp(-chf[g]);
      p.km[row + g] = km[g];
    }
  });
  return p;
}

ForestOutOfBag forest_out_of_bag(const DataSet& data, const ForestModel& forest) {
  ForestOutOfBag oob;
  const int n = data.n_obs;
  const ForestData records = forest_data(data);
  ThreadPool pool(forest.options.threads);
  const std::vector<FlagVec> bag = in_bag(forest, data, pool);
  const size_t grid = forest.event_times.size();
  std::vector<std::vector<double>> risks;
  for (const ForestTree& tree : forest.trees) risks.push_back(leaf_risks(tree, grid));
  oob.trees.assign(static_cast<size_t>(n), 0);
  oob_risk(forest, records, bag, risks, pool, oob.risk, &oob.trees);

  const Scored all = scored_records(data);
  const std::vector<double>& time = all.time;
  const std::vector<int>& event = all.event;
  oob.c = scored_c(all, oob.risk);

  // The IBS of the records predicted out of bag, G from them.
  std::vector<int> scored;
  std::vector<double> scored_time;
  std::vector<int> scored_event;
  std::vector<double> scored_weight;
  for (int i = 0; i < n; ++i) {
    if (oob.trees[static_cast<size_t>(i)] == 0) continue;
    scored.push_back(i);
    scored_time.push_back(time[static_cast<size_t>(i)]);
    scored_event.push_back(event[static_cast<size_t>(i)]);
    if (data.weighted()) scored_weight.push_back(data.weight[i]);
  }
  oob.records = static_cast<int>(scored.size());
  if (!scored.empty()) oob.horizon = default_horizon(scored_time);
  if (data.delayed_entry()) {
    oob.ibs_note = std::string("not available with entry times: ") + kIbsWithEntryReason;
  } else if (!scored.empty()) {
    const std::vector<double> grid_times(forest.event_times.begin(), forest.event_times.end());
    const size_t before_horizon = static_cast<size_t>(
        std::lower_bound(grid_times.begin(), grid_times.end(), oob.horizon) - grid_times.begin());
    if (oob.horizon > 0) {
      oob.ibs = integrated_brier_by_record(
          scored_time, scored_event, scored_weight, grid_times,
          [&](size_t k, std::vector<double>& s) {
            // Only the curve before the horizon is read.
            const int i = scored[k];
            record_curves(forest, records, i, [&](size_t t) { return bag[t][static_cast<size_t>(i)] == 0; }, s,
                          nullptr, before_horizon);
            exp_of_negative(s, before_horizon);
          },
          censoring_km(scored_time, scored_event, scored_weight), oob.horizon, forest.options.threads);
    }
  }

  if (!forest.options.importance) return oob;
  // Permutation importance: the drop of the OOB C when a covariate's values
  // (missing or not) are shuffled among the records, by a stream of its own.
  oob.importance.assign(forest.covariates.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t j = 0; j < forest.covariates.size(); ++j) {
    if (forest.covariates[j].kind == CovariateKind::unused || !oob.c) continue;
    RandomStream stream(forest.options.seed, StreamPurpose::permutation, 0, j);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    for (int i = n - 1; i > 0; --i) {
      std::swap(order[static_cast<size_t>(i)], order[stream.below(static_cast<std::uint64_t>(i) + 1)]);
    }
    ForestData shuffled = records;
    for (int i = 0; i < n; ++i) {
      shuffled.value[j][static_cast<size_t>(i)] = records.value[j][static_cast<size_t>(order[static_cast<size_t>(i)])];
      shuffled.missing[j][static_cast<size_t>(i)] = records.missing[j][static_cast<size_t>(order[static_cast<size_t>(i)])];
    }
    std::vector<double> risk;
    oob_risk(forest, shuffled, bag, risks, pool, risk, nullptr);
    const std::optional<double> c = scored_c(all, risk);
    oob.importance[j] = c ? *oob.c - *c : std::numeric_limits<double>::quiet_NaN();
  }
  return oob;
}

}  // namespace oxlan
