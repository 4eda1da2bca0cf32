// The split search of one node: every usable covariate is offered to the
// method's criterion, the strictly best result is kept in ascending covariate
// order (so the lowest covariate number wins ties), the daughters' statistics
// that the winning criterion handed back are recorded, and lrank is computed
// for the chosen split before it is applied. The covariates are searched side
// by side on the thread pool, each search in scratch space of its own; their
// results, diagnostics and failures are then taken in covariate order, so that
// everything a run shows is that of the sequential search.
#include "tree/split_search.h"

#include <algorithm>
#include <atomic>
#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "data/derived.h"
#include "data/fatal.h"
#include "parallel/thread_pool.h"
#include "rules/km_distance.h"
#include "rules/likelihood.h"
#include "rules/log_rank.h"
#include "rules/node_prep.h"
#include "rules/nominal_order.h"
#include "rules/normalized.h"

namespace oxlan {

namespace {

// Methods 1 to 3 hand a nominal criterion the number of code slots from the
// column's largest code, kept at 2 or more so that the covariate stays
// nominal when its only observed code is 0 besides missing.
int code_slots(const DataSet& data, int v) { return std::max(data.maxcatg[v], 2); }

// Tells the front end that covariate v of the node has been searched.
void report_searched(const RunSettings& settings, int node, int v) {
  if (settings.covariate_searched) settings.covariate_searched(node, v);
}

// Ends the fit when its front end asks for it.
void check_cancelled(const RunSettings& settings) {
  if (settings.cancelled && settings.cancelled()) throw FitCancelled{};
}

// lrank of the node: the log-rank statistic of the recorded split.
void record_lrank(const DataSet& data, Workspace& work, Trees& trees, const NodeTable& table, int node, int slots) {
  const int v = table.split_var[node];
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  if (data.catg[v] == 0) {
    trees.lrank[node] = 0.0f;  // no covariate won: the node stays terminal and its lrank is never read
  } else if (data.catg[v] > 1 && table.split_value[node] == kCategorySetSplit) {
    trees.lrank[node] = log_rank_set(data, work, data.X[v].data(), cases, count, table.right_categories[node]);
  } else if (data.catg[v] > 1) {
    trees.lrank[node] = log_rank_catg(data, work, data.X[v].data(), slots, cases, count, table.split_value[node]);
  } else {
    trees.lrank[node] =
        log_rank_ord(data, work, data.X[v].data(), trees.node_sorted(v, node), count, table.split_value[node]);
  }
}

// What a criterion handed back for one covariate.
struct Candidate {
  float r = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  float cut = 0.0f;
  bool admissible = false;
  CategorySet right_categories;  // an ordered nominal search's right side (cut kCategorySetSplit)
  FloatMatrix sums;  // the workspace's sums, c1 and c2 after the search
  IntVec c1, c2;
  HeldOutput held;   // its diagnostics
  std::exception_ptr error;  // how it ended the run, if it did
};

// Scratch memory that the side-by-side searches of one node may hold at once
// besides the caller's workspace, which serves one of them; a node too large
// for a second search is searched one covariate at a time.
constexpr double kScratchBudget = 16.0 * 1024 * 1024;

// Bytes of one search's scratch space for a node of n cases.
double scratch_bytes(int n) { return 40.0 * (n + 1) + 64.0 * 1024; }

// Runs search(workspace, v, candidate) for every usable covariate v of the
// node and returns the candidates in covariate order (unusable ones left
// empty). Each finished search is reported to the front end at once, from
// the thread that ran it, so that progress moves while the node is searched.
template <typename Search>
std::vector<Candidate> search_covariates(const DataSet& data, Workspace& work, int node, int count,
                                         const Search& search) {
  std::vector<int> usable;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] != 0) usable.push_back(v);
  }
  std::vector<Candidate> found(data.n_meas);
  const RunSettings& settings = work.state().settings;
  const auto run = [&](Workspace& w, int v) {
    check_cancelled(settings);
    w.node = node;
    w.covariate = v;
    Candidate& c = found[v];
    c.r = search(w, v, c);
    c.sums = w.sums;
    c.c1 = w.c1;
    c.c2 = w.c2;
    if (c.cut == kCategorySetSplit) c.right_categories = w.ordered_right;
    report_searched(settings, node, v);
  };
  int searches = 1;
  if (work.pool != nullptr) {
    const double fits = 1.0 + kScratchBudget / scratch_bytes(count);
    searches = std::min({work.pool->size(), static_cast<int>(usable.size()), static_cast<int>(std::min(fits, 1e6))});
  }
  if (searches <= 1) {
    for (const int v : usable) run(work, v);
    return found;
  }
  std::atomic<int> next{0};
  // Read before the searches start: a search may lend its own workspace other settings while it runs.
  const FitState* const fit = work.fit;
  work.pool->parallel_for(searches, [&](int task) {
    Workspace own;
    if (task != 0) {
      allocate_work(data, own, count);
      own.pool = work.pool;
      own.grid = work.grid;
      own.fit = fit;
    }
    Workspace& w = task == 0 ? work : own;
    for (int i = next++; i < static_cast<int>(usable.size()); i = next++) {
      Candidate& c = found[usable[i]];
      const HoldOutput hold(c.held);
      try {
        run(w, usable[i]);
      } catch (...) {
        c.error = std::current_exception();
      }
    }
  });
  return found;
}

// Records covariate v's split as the node's.
void record_split(NodeTable& table, int node, int v, const Candidate& c) {
  table.split_var[node] = v;
  table.split_value[node] = c.cut;
  if (c.cut == kCategorySetSplit) table.right_categories[node] = c.right_categories;
}

// Shows what the search of covariate v printed and ends the run as it did, if
// it failed.
void take(const Candidate& c) {
  c.held.replay();
  if (c.error) std::rethrow_exception(c.error);
}

// Lends a node's event-time grid to the workspace for the node's searches.
class SharedGrid {
 public:
  SharedGrid(Workspace& work, const NodeGrid& grid) : work_(work) { work_.grid = &grid; }
  ~SharedGrid() { work_.grid = nullptr; }
  SharedGrid(const SharedGrid&) = delete;
  SharedGrid& operator=(const SharedGrid&) = delete;

 private:
  Workspace& work_;
};

using OrdinalCriterion = float (*)(const DataSet&, Workspace&, const float*, const int*, int, float&, float&,
                                   float&, const float*);
using NominalCriterion = float (*)(const DataSet&, Workspace&, const float*, int, const int*, int, float&, float&,
                                   float&, const float*);

// Variants 2 and 3: largest value wins; the daughters keep their death counts.
float find_best_split_max(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node,
                          OrdinalCriterion ordinal, NominalCriterion nominal) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const int L = trees.node_count;
  const int R = L + 1;
  NodeGrid grid;
  build_node_grid(data, cases, count, grid, work.pool);
  const SharedGrid sharing(work, grid);
  const auto search = [&](Workspace& w, int v, Candidate& c) {
    if (data.catg[v] > 1) {
      return nominal(data, w, data.X[v].data(), code_slots(data, v), cases, count, c.left, c.right, c.cut, node_sums);
    }
    return ordinal(data, w, data.X[v].data(), trees.node_sorted(v, node), count, c.left, c.right, c.cut, node_sums);
  };
  const std::vector<Candidate> found = search_covariates(data, work, node, count, search);
  float best = 0.0f;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    const Candidate& c = found[v];
    take(c);
    if (c.r > best) {
      best = c.r;
      record_split(table, node, v, c);
      trees.sumy1[L][1] = c.sums[0][1];
      trees.sumy1[R][1] = c.sums[0][3];
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, code_slots(data, v));
  return best;
}

}  // namespace

// Under AddressSanitizer or ThreadSanitizer the heap is the sanitizer's, not
// glibc's, so glibc's malloc_trim has nothing of ours to give back; called by
// fits on several threads at once it has crashed inside ASan's runtime.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OXLAN_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OXLAN_SANITIZER_HEAP 1
#endif
#endif

void release_free_memory() {
#if defined(__GLIBC__) && !defined(OXLAN_SANITIZER_HEAP)
  malloc_trim(0);
#endif
}

float find_best_split(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const float bound = trees.node_stat[0];
  const int L = trees.node_count;
  const int R = L + 1;
  const auto search = [&](Workspace& w, int v, Candidate& c) {
    if (data.catg[v] > 1) {
      return catg_best_split(data, w, data.X[v].data(), data.maxcatg[v], cases, count, c.left, c.right, bound, c.cut,
                             node_sums);
    }
    return ord_best_split(data, w, data.X[v].data(), trees.node_sorted(v, node), count, c.left, c.right, bound, c.cut,
                          node_sums);
  };
  const std::vector<Candidate> found = search_covariates(data, work, node, count, search);
  float best = 100000.0f;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    const Candidate& c = found[v];
    take(c);
    if (c.r < best) {
      best = c.r;
      record_split(table, node, v, c);
      trees.node_stat[L] = c.left;
      trees.node_stat[R] = c.right;
      for (int j = 0; j < data.n_out; ++j) {
        if (data.n_class[j] > 1) {
          trees.node_class[L][j] = c.c1[j];
          trees.node_class[R][j] = c.c2[j];
          trees.sumy1[L][j] = c.sums[j][1];
          trees.sumy1[R][j] = c.sums[j][3];
        } else {
          trees.sumy1[L][j] = c.sums[j][0];
          trees.sumy1[L][j + data.n_out] = c.sums[j][1];
          trees.sumy1[R][j] = c.sums[j][2];
          trees.sumy1[R][j + data.n_out] = c.sums[j][3];
        }
      }
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, data.maxcatg[v]);
  return best;
}

float find_best_split1(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node, bool& found) {
  const int* cases = trees.node_cases(node);
  const int count = trees.node_size[node];
  const float* node_sums = trees.sumy1[node].data();
  const int L = trees.node_count;
  const int R = L + 1;
  // "Nothing admissible" is kept apart from the score, so that nodes whose
  // every real score exceeds 100000 can still be split.
  const std::vector<Candidate> candidates =
      search_covariates(data, work, node, count, [&](Workspace& w, int v, Candidate& c) {
        if (data.catg[v] > 1) {
          return catg_best_split1(data, w, data.X[v].data(), code_slots(data, v), cases, count, c.left, c.right, c.cut,
                                  node_sums, c.admissible);
        }
        return ord_best_split1(data, w, data.X[v].data(), trees.node_sorted(v, node), count, c.left, c.right, c.cut,
                               node_sums, c.admissible);
      });
  float best = 100000.0f;
  found = false;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0) continue;
    const Candidate& c = candidates[v];
    take(c);
    if (c.admissible && (!found || c.r < best)) {
      found = true;
      best = c.r;
      record_split(table, node, v, c);
      trees.node_stat[L] = c.left;
      trees.node_stat[R] = c.right;
      trees.sumy1[L][0] = c.sums[0][0];
      trees.sumy1[L][1] = c.sums[0][1];
      trees.sumy1[R][0] = c.sums[0][2];
      trees.sumy1[R][1] = c.sums[0][3];
    }
  }
  const int v = table.split_var[node];
  record_lrank(data, work, trees, table, node, code_slots(data, v));
  return best;
}

float find_best_split2(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  return find_best_split_max(data, work, trees, table, node, ord_best_split2, catg_best_split2);
}

float find_best_split3(const DataSet& data, Workspace& work, Trees& trees, NodeTable& table, int node) {
  return find_best_split_max(data, work, trees, table, node, ord_best_split3, catg_best_split3);
}

}  // namespace oxlan
