// The growing loop. The method's start fills the root and resets its table;
// the root is ordered once, and the nodes are visited in order of creation:
// the daughters appended during a visit are visited later in the same loop.
// A visit records the node's median and death count, applies the stopping
// rules and, when the method's acceptance test passes, the split.
//
// The nodes waiting to be visited ([first, node_count) of one round) have
// distinct cases, and a search reads the trees without writing them, so they
// are searched side by side: first their medians and stopping rules, then the
// searches of as many of them as the node limit can still split, then the
// visits in index order, each taking its node's result, diagnostics and
// failure. Every search started is one that the visit one after the other
// makes, and the daughters are appended in the same order.
#include "tree/grow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <cstdio>

#include "data/arrays.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/normalization.h"
#include "parallel/thread_pool.h"
#include "rules/likelihood.h"
#include "rules/nominal_order.h"
#include "rules/normalized.h"
#include "tree/ordering.h"
#include "tree/shared_searches.h"
#include "tree/split_search.h"

namespace oxlan {

namespace {

// Splits that the node limit still allows once the tree has node_count
// nodes: a node may be split while node_count <= max_nodes - 2.
int splits_allowed(const GrowthRules& rules, int node_count) {
  const int room = rules.max_nodes - node_count;
  return room >= 2 ? room / 2 : 0;
}

// A waiting node's visit as prepared before it is taken.
struct Visit {
  bool splittable = false;  // the stopping rules allow a split
  bool searched = false;    // the search ran beside others: its result, diagnostics and failure below
  NodeSplit split;
  HeldOutput held;
  std::exception_ptr error;
};

// The median of count sorted times from the two middle ones (upper alone
// when count is odd).
float middle(int count, float lower, float upper) {
  if (count % 2 == 1) return upper;
  const float sum = lower + upper;
  // Where the float sum overflows, the double sum gives the mean (halving a
  // float sum is exact, so elsewhere both ways give the same float).
  return std::isinf(sum) ? static_cast<float>((static_cast<double>(lower) + upper) / 2.0)
                         : static_cast<float>(sum / 2.0);
}

// Runs `search` with its diagnostics held, passes them on and tells whether there were any.
template <typename Search>
bool printed(const Search& search) {
  HeldOutput held;
  try {
    const HoldOutput hold(held);
    search();
  } catch (...) {
    held.replay();
    throw;
  }
  held.replay();
  return !held.text.empty();
}

// The node's search; with a store of searches shared between leaf sizes,
// taken from it when one of a smaller or equal leaf size holds for this one
// (tree/shared_searches.h), and kept in it otherwise. Only searches that
// printed nothing are kept, so that one taken from the store would have
// printed nothing either (a larger leaf size scores fewer divisions).
NodeSplit search_node(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                      const NodeTable& table, int node, int* per_case, SharedSearches* shared) {
  if (shared == nullptr) return find_best_split(method, data, work, trees, node, per_case);
  const int min_leaf = work.state().rules.min_leaf;
  const std::string key = node_key(method.number, trees, table, node);
  if (const std::optional<SharedSearches::Found> kept = shared->find(key, min_leaf)) {
    const NodeSplit& split = kept->split;
    if (kept->min_leaf == min_leaf || !split.found) return split;
    // The winning covariate alone under this leaf size: the same candidate
    // means the same split, and it holds for this leaf size from now on.
    HeldOutput quiet;  // a search kept printed nothing, so neither does this part of it
    const HoldOutput hold(quiet);
    if (same_candidate(covariate_candidate(method, data, work, trees, node, split.var, per_case), split.best)) {
      shared->keep(key, min_leaf, split);
      return split;
    }
  }
  NodeSplit split;
  if (!printed([&] { split = find_best_split(method, data, work, trees, node, per_case); }))
    shared->keep(key, min_leaf, split);
  return split;
}

// Fewest cases of a round's nodes in all for their medians to be taken on the pool.
constexpr int kParallelMedianCases = 1 << 15;

// Records the medians and death counts of nodes [first, end), and which of
// them the stopping rules allow to be split.
void prepare_visits(const MethodInfo& method, const DataSet& data, Workspace& work, Trees& trees,
                    const NodeTable& table, int first, int end, std::vector<Visit>& visits) {
  const GrowthRules& rules = work.state().rules;
  const auto prepare = [&](int node) {
    const int censored = node_median(data, trees, node, work.pool);
    trees.death_catg[node] = method.counts_censored ? censored : trees.node_size[node] - censored;
    visits[node - first].splittable =
        check_if_needed_split(data, rules, trees, table, node, method.entry_is_response) != 0;
  };
  int cases = 0;
  for (int node = first; node < end; ++node) cases += trees.node_size[node];
  const int nodes = end - first;
  const int tasks = work.pool == nullptr || cases < kParallelMedianCases ? 1 : std::min(work.pool->size(), nodes);
  if (tasks <= 1) {
    for (int node = first; node < end; ++node) prepare(node);
    return;
  }
  std::atomic<int> next{first};
  work.pool->parallel_for(tasks, [&](int) {
    for (int node = next++; node < end; node = next++) prepare(node);
  });
}

// Searches the splittable nodes of [begin, end) side by side, largest first,
// when there are two or more and the pool has threads for them. The fit's
// workspace serves the largest; the other tasks each size one for the first
// (largest) node they take, as the pool's scratch budget allows, so that the
// nodes' workspaces at once fit it. per_case: the nodes' shared per-case array of
// their event-time grids. visits[i] is node first + i's. Returns the
// cancellation that stopped nodes from being searched, if any.
std::exception_ptr search_side_by_side(const MethodInfo& method, const DataSet& data, Workspace& work,
                                       const Trees& trees, const NodeTable& table, SharedSearches* shared,
                                       int* per_case, int begin, int end, int first, std::vector<Visit>& visits) {
  if (work.pool == nullptr || work.pool->size() <= 1) return nullptr;
  std::vector<int> todo;
  for (int node = begin; node < end; ++node) {
    if (visits[node - first].splittable) todo.push_back(node);
  }
  if (todo.size() <= 1) return nullptr;
  std::stable_sort(todo.begin(), todo.end(),
                   [&](int a, int b) { return trees.node_size[a] > trees.node_size[b]; });
  const int tasks = std::min(work.pool->size(), static_cast<int>(todo.size()));

  const auto search = [&](Workspace& w, int node) {
    Visit& visit = visits[node - first];
    const HoldOutput hold(visit.held);
    try {
      visit.split = search_node(method, data, w, trees, table, node, per_case, shared);
    } catch (...) {
      visit.error = std::current_exception();
    }
    visit.searched = true;
  };
  // Read before the searches start: a search may lend the fit's workspace
  // other settings while it runs (rules/nominal_order.h).
  const FitState* const fit = work.fit;
  std::mutex claims;
  size_t next = 1;  // todo[0] goes to task 0
  try {
    work.pool->parallel_for(tasks, [&](int task) {
      if (task == 0) search(work, todo[0]);
      // The other tasks size a workspace of their own within the pool's
      // scratch budget, and leave the nodes to the rest when it has no room.
      TaskWorkspace own(*work.pool, fit, nullptr, work.shelf);
      for (;;) {
        int node = 0;
        {
          const std::lock_guard hold(claims);
          if (next >= todo.size()) return;
          node = todo[next];
          if (task != 0 && !own.holds(data, trees.node_size[node])) return;
          ++next;
        }
        search(task == 0 ? work : own.get(), node);
      }
    });
  } catch (const FitCancelled&) {
    // The pool's check before a task: the nodes it would have searched are not.
    return std::current_exception();
  }
  return nullptr;
}

// Visits the node: takes its search (running it now when it was not run
// beside others) and applies the split when the method accepts it.
void split_a_node(const MethodInfo& method, const DataSet& data, Workspace& work, Trees& trees, NodeTable& table,
                  SharedSearches* shared, int node, Visit& visit, const std::exception_ptr& cancelled) {
  bool split = false;
  if (visit.splittable && trees.node_count <= work.state().rules.max_nodes - 2) {
    make_room(trees, table, trees.node_count + 2);
    if (visit.searched) {
      visit.held.replay();
      if (visit.error) std::rethrow_exception(visit.error);
    } else {
      if (cancelled) std::rethrow_exception(cancelled);
      visit.split = search_node(method, data, work, trees, table, node, trees.grid_times_at_risk.data(), shared);
    }
    const NodeSplit& found = visit.split;
    if (found.found) {
      table.split_var[node] = found.var;
      table.split_value[node] = found.best.cut;
      if (found.best.cut == kCategorySetSplit) table.right_categories[node] = found.best.right_categories;
      trees.lrank[node] = found.lrank;
      method.record(data, found.best, trees, node, trees.node_count);
      split_via_best(data, work, trees, table, node);
      split = true;
    }
  }
  if (!split) table.left_daughter[node] = 0;
  method.finish(data, trees, node, split);
}

}  // namespace

void grow_large_tree(const MethodInfo& method, const DataSet& data, Workspace& work, Trees& trees,
                     NodeTable& table, SharedSearches* shared) {
  method.start(data, work.state(), trees, table);
  if (trees.time_ranks.rank.size() != static_cast<size_t>(data.n_obs)) rank_times(data, work.pool, trees.time_ranks);
  if (method.event_grid || !trees.time_ranks.rank.empty()) {
    trees.grid_times_at_risk.assign(data.n_obs, 0);
  } else {
    trees.grid_times_at_risk = IntVec{};
  }
  trees.node_count = 1;
  map_distx(data, work, trees, data.n_meas, data.n_obs);
  std::optional<ScratchShelf> shelf;
  std::optional<LendShelf> lend;
  if (work.pool != nullptr) {
    shelf.emplace(*work.pool);
    lend.emplace(work, *shelf);
  }
  const RunSettings& settings = work.state().settings;
  const GrowthRules& rules = work.state().rules;
  for (int first = 0; first < trees.node_count;) {
    const int end = trees.node_count;
    std::vector<Visit> visits(end - first);
    prepare_visits(method, data, work, trees, table, first, end, visits);
    // The nodes are taken in stretches [begin, stop) that hold no more
    // splittable nodes than the node limit can still split, so that every
    // node searched is one that its visit would search.
    for (int begin = first; begin < end;) {
      const int allowed = splits_allowed(rules, trees.node_count);
      int stop = begin;
      for (int splittable = 0; stop < end; ++stop) {
        if (allowed == 0 || !visits[stop - first].splittable) continue;
        if (splittable == allowed) break;
        ++splittable;
      }
      std::exception_ptr cancelled;
      if (allowed > 0) {
        cancelled = search_side_by_side(method, data, work, trees, table, shared, trees.grid_times_at_risk.data(),
                                        begin, stop, first, visits);
      }
      for (int node = begin; node < stop; ++node) {
        if (settings.cancelled && settings.cancelled()) throw FitCancelled{};
        split_a_node(method, data, work, trees, table, shared, node, visits[node - first], cancelled);
      }
      // The blocks freed by the pool threads stay in their arenas otherwise, and
      // the run's resident memory would grow with the thread count. A pool of
      // one thread has none (a forest's trees): trimming there only costs the
      // other threads' TLB flushes.
      if (work.pool != nullptr && work.pool->size() > 1) release_free_memory();
      begin = stop;
    }
    first = end;
  }
}

int node_median(const DataSet& data, Trees& trees, int node, ThreadPool* pool) {
  const int count = trees.node_size[node];
  const int* cases = trees.node_cases(node);
  // A large node counts its times by rank instead of sorting them.
  float lower = 0.0f;
  float upper = 0.0f;
  if (pool != nullptr && grid_from_ranks(&trees.time_ranks, data.n_obs, count) &&
      middle_times(trees.time_ranks, cases, count, pool, lower, upper)) {
    int censored = 0;
    for (int k = 0; k < count; ++k) censored = static_cast<int>(static_cast<float>(censored) + data.y[1][cases[k]]);
    trees.median[node] = middle(count, lower, upper);
    return censored;
  }
  // The node's times go to positions 1..count of its range of medy (1-based for sort2).
  float* const medy = trees.medy.data() + trees.first_case[node];
  int censored = 0;
  for (int k = 0; k < count; ++k) {
    medy[k + 1] = data.y[0][cases[k]];
    censored = static_cast<int>(static_cast<float>(censored) + data.y[1][cases[k]]);
  }
  // Only the two middle values of the sorted times matter. Where the times are
  // totally ordered (no NaN, no -0.0 that compares equal to 0.0 but prints
  // differently), every sort puts the same values there, so a selection finds
  // them; otherwise the heap sort decides, as it always has.
  float* const times = medy + 1;
  const bool ordered = count >= 2 && std::none_of(times, times + count, [](float t) {
    return std::isnan(t) || (t == 0.0f && std::signbit(t));
  });
  if (ordered) {
    std::nth_element(times, times + count / 2, times + count);
    upper = times[count / 2];
    if (count % 2 == 0) lower = *std::max_element(times, times + count / 2);
  } else {
    sort2(count, medy, trees.spill.data() + trees.first_case[node]);  // the companion is not read
    upper = medy[count / 2 + 1];
    if (count % 2 == 0) lower = medy[count / 2];
  }
  trees.median[node] = middle(count, lower, upper);
  return censored;
}

int check_if_needed_split(const DataSet& data, const GrowthRules& rules, const Trees& trees, const NodeTable& table,
                          int node, bool entry_is_response) {
  const int count = trees.node_size[node];
  if (count < rules.min_split && !data.weighted()) return 0;
  if (data.weighted()) {
    // With case weights a node's size is its weight, as that of the copies a whole weight stands for.
    const int* members = trees.node_cases(node);
    double weight = 0.0;
    for (int k = 0; k < count; ++k) weight += data.weight[members[k]];
    if (weight < rules.min_split) return 0;
  }

  int depth = 0;
  for (int j = node; j != 0; j = table.parent[j]) ++depth;
  if (depth > rules.max_depth) return 0;

  const int* cases = trees.node_cases(node);
  auto all_rows_equal = [&](const FloatMatrix& rows, int nrows) {
    for (int r = 0; r < nrows; ++r) {
      const float first = rows[r][cases[0]];
      for (int k = 1; k < count; ++k) {
        if (rows[r][cases[k]] != first) return false;
      }
    }
    return true;
  };
  // Equal exits and indicators leave every criterion nothing to tell apart,
  // except one that reads the exposures: there the entries must be equal too.
  // Weights alone do not matter: each daughter of such a node has the same
  // hazard, curve, log-rank terms and sums of squares.
  const bool entries_equal =
      !entry_is_response || !data.delayed_entry() ||
      std::all_of(cases + 1, cases + count, [&](int c) { return data.entry[c] == data.entry[cases[0]]; });
  if (all_rows_equal(data.y, data.n_out) && entries_equal) return 0;
  if (all_rows_equal(data.X, data.n_meas)) return 0;
  return 1;
}

void initialize_tree2(const DataSet& data, Trees& trees, NodeTable& table) {
  for (int c = 0; c < data.n_obs; ++c) trees.node_of_case[c] = 0;
  reset_table(table);
}

void initialize_tree(const DataSet& data, const Normalization& norm, Trees& trees, NodeTable& table) {
  for (int i = 0; i < data.n_obs; ++i) trees.node_of_case[i] = 0;
  trees.node_stat[0] = misrate(data, norm, 0, data.n_obs, data.y, trees.node_class[0].data());
  reset_table(table);
}

void initialize_tree1(const DataSet& data, Trees& trees, NodeTable& table) {
  const float T = trees.sumy1[0][0];
  const float d = trees.sumy1[0][1];
  // The root needs deaths and a positive total time that gives a finite loss
  // (times so large that their total overflows do not).
  const float root_loss = group_loss(T, d);
  if (!(T > 0.0f) || !(d > 0.0f) || !std::isfinite(root_loss)) {
    nrerror("error in initialization", format_message("%f %f\n", static_cast<double>(T), static_cast<double>(d)));
  }
  trees.node_stat[0] = root_loss;
  for (int i = 0; i < data.n_obs; ++i) trees.node_of_case[i] = 0;
  reset_table(table);
}

}  // namespace oxlan
