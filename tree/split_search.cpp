// The split search of one node: every usable covariate is offered to the
// method's criterion, which scores only the divisions that the search's
// daughter-size rule admits (GrowthRules::min_leaf); the strictly best
// admissible candidate is kept in ascending covariate order (so the lowest
// covariate number wins ties), and lrank is computed for the winning split. The covariates are searched side
// by side on the thread pool, each search in scratch space of its own; their
// results, diagnostics and failures are then taken in covariate order, so that
// everything a run shows is that of the sequential search.
#include "tree/split_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "data/derived.h"
#include "data/fatal.h"
#include "parallel/thread_pool.h"
#include "rules/log_rank.h"
#include "rules/node_prep.h"
#include "rules/nominal_order.h"
#include "rules/risk_sets.h"

namespace oxlan {

namespace {

// A nominal criterion is handed the number of code slots from the column's
// largest code, kept at 2 or more so that the covariate stays nominal when
// its only observed code is 0 besides missing.
int code_slots(const DataSet& data, int v) { return std::max(data.maxcatg[v], 2); }

// Tells the front end that covariate v of the node has been searched.
void report_searched(const RunSettings& settings, int node, int v) {
  if (settings.covariate_searched) settings.covariate_searched(node, v);
}

// Ends the fit when its front end asks for it.
void check_cancelled(const RunSettings& settings) {
  if (settings.cancelled && settings.cancelled()) throw FitCancelled{};
}

// split_lrank over weighted (entry, exit] risk sets: the node's, which work holds.
float weighted_split_lrank(const DataSet& data, const Workspace& work, const Trees& trees, int node, int v,
                           const SplitCandidate& c) {
  const float* x = data.X[v].data();
  const int* cases = trees.node_cases(node);
  const int n = trees.node_size[node];
  if (data.catg[v] <= 1)
    return static_cast<float>(weighted_log_rank_of(data, cases, n, [&](int i) { return x[i] <= c.cut; }, work));
  if (c.cut == kCategorySetSplit)
    return static_cast<float>(weighted_log_rank_of(
        data, cases, n, [&](int i) { return !c.right_categories.test(category_slot(x[i])); }, work));
  return 0.0f;  // the weighted criteria hand back category sets only
}

// The log-rank statistic of the node's split on covariate v by the candidate:
// at its cut, its subset number or its set of categories.
float split_lrank(const DataSet& data, Workspace& work, const Trees& trees, int node, int v,
                  const SplitCandidate& c) {
  const int count = trees.node_size[node];
  const float* x = data.X[v].data();
  if (data.weighted() || data.delayed_entry()) return weighted_split_lrank(data, work, trees, node, v, c);
  if (data.catg[v] > 1 && c.cut == kCategorySetSplit) {
    return log_rank_set(data, work, x, trees.node_cases(node), count, c.right_categories);
  }
  if (data.catg[v] > 1) return log_rank_catg(data, work, x, code_slots(data, v), trees.node_cases(node), count, c.cut);
  return log_rank_ord(data, work, x, trees.node_sorted(v, node), count, c.cut);
}

// What the criterion handed back for one covariate.
struct CovariateSearch {
  SplitCandidate candidate;
  HeldOutput held;           // its diagnostics
  std::exception_ptr error;  // how it ended the run, if it did
};

// Runs search(workspace, v) for every usable covariate v of the node and
// returns the candidates in covariate order (unusable ones left empty). Each
// finished search is reported to the front end at once, from the thread that
// ran it, so that progress moves while the node is searched.
template <typename Search>
std::vector<CovariateSearch> search_covariates(const DataSet& data, Workspace& work, int node, int count,
                                               const FlagVec& drawn, Scratch scratch, const Search& search) {
  std::vector<int> usable;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] != 0 && drawn[v] != 0) usable.push_back(v);
  }
  std::vector<CovariateSearch> found(data.n_meas);
  const RunSettings& settings = work.state().settings;
  const auto run = [&](Workspace& w, int v) {
    check_cancelled(settings);
    w.node = node;
    w.covariate = v;
    found[v].candidate = search(w, v);
    report_searched(settings, node, v);
  };
  // Task 0 searches in the caller's workspace; the others size their own
  // within the pool's scratch budget, and leave the covariates to the rest
  // when it has no room.
  const double budget = work.pool == nullptr ? 0.0 : static_cast<double>(work.pool->scratch_budget());
  const double fits = 1.0 + budget / static_cast<double>(scratch_bytes(count, scratch));
  const int searches = work.pool == nullptr ? 1
                       : std::min({work.pool->size(), static_cast<int>(usable.size()),
                                   static_cast<int>(std::min(fits, 1e6))});
  if (searches <= 1) {
    for (const int v : usable) run(work, v);
    return found;
  }
  std::atomic<int> next{0};
  // Read before the searches start: a search may lend the caller's workspace
  // other settings while it runs (rules/nominal_order.h).
  const FitState* const fit = work.fit;
  const NodeGrid* const grid = work.grid;
  const RiskSets* const risk = work.risk;
  work.pool->parallel_for(searches, [&](int task) {
    TaskWorkspace own(*work.pool, fit, grid, work.shelf, risk);
    for (;;) {
      if (task != 0 && !own.holds(data, count, scratch)) return;
      const int i = next++;
      if (i >= static_cast<int>(usable.size())) return;
      CovariateSearch& c = found[usable[i]];
      const HoldOutput hold(c.held);
      try {
        run(task == 0 ? work : own.get(), usable[i]);
      } catch (...) {
        c.error = std::current_exception();
      }
    }
  });
  return found;
}

// Shows what the search of a covariate printed and ends the run as it did, if
// it failed.
void take(const CovariateSearch& c) {
  c.held.replay();
  if (c.error) std::rethrow_exception(c.error);
}

// Lends a node's event-time grid and risk sets to the workspace for the node's searches.
class SharedGrid {
 public:
  SharedGrid(Workspace& work, const NodeGrid& grid, const RiskSets* risk) : work_(work) {
    work_.grid = &grid;
    work_.risk = risk;
  }
  ~SharedGrid() {
    work_.grid = nullptr;
    work_.risk = nullptr;
  }
  SharedGrid(const SharedGrid&) = delete;
  SharedGrid& operator=(const SharedGrid&) = delete;

 private:
  Workspace& work_;
};

}  // namespace

long long scratch_bytes(int n, Scratch scratch) {
  // Per case: tmpx, two rows of ty and disx, and for a full workspace the
  // event-time and risk-set arrays besides (unceny, indc, bin, tl, tr).
  const long long per_case = scratch == Scratch::full ? 44 : 16;
  return per_case * (n + 1) + 64LL * 1024;
}

long long side_by_side_budget(int n_obs, int threads, Scratch scratch) {
  const long long most =
      std::min(kLargestSideBySideBudget, ThreadPool::kScratchBudget * std::max(1, (threads + 3) / 4));
  const long long root = scratch_bytes(n_obs, scratch);
  return std::clamp(scratch == Scratch::full ? 3 * root / 2 : root, ThreadPool::kScratchBudget, most);
}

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

ScratchShelf::~ScratchShelf() { free_kept(); }

SizedWorkspace ScratchShelf::take(int cases, Scratch scratch) {
  const std::lock_guard hold(mutex_);
  auto best = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->serves(cases, scratch) && (best == kept_.end() || it->bytes < best->bytes)) best = it;
  }
  if (best == kept_.end()) return {};
  SizedWorkspace sized = std::move(*best);
  kept_.erase(best);
  return sized;
}

void ScratchShelf::keep(SizedWorkspace sized) {
  const std::lock_guard hold(mutex_);
  kept_.push_back(std::move(sized));
}

bool ScratchShelf::free_kept() {
  std::vector<SizedWorkspace> freed;
  {
    const std::lock_guard hold(mutex_);
    freed.swap(kept_);
  }
  for (const SizedWorkspace& sized : freed) pool_.release_scratch(sized.bytes);
  return !freed.empty();
}

TaskWorkspace::~TaskWorkspace() { give_back(); }

void TaskWorkspace::give_back() {
  if (!own_.work) return;
  if (shelf_ != nullptr) {
    shelf_->keep(std::move(own_));
  } else {
    pool_.release_scratch(own_.bytes);
  }
  own_ = SizedWorkspace{};
}

void TaskWorkspace::adopt(SizedWorkspace sized) {
  own_ = std::move(sized);
  Workspace& work = *own_.work;
  work.pool = &pool_;
  work.fit = fit_;
  work.grid = grid_;
  work.risk = risk_;
  work.shelf = shelf_;
}

bool TaskWorkspace::holds(const DataSet& data, int cases, Scratch scratch) {
  if (own_.serves(cases, scratch)) return true;
  give_back();
  if (shelf_ != nullptr) {
    SizedWorkspace kept = shelf_->take(cases, scratch);
    if (kept.work) {
      adopt(std::move(kept));
      return true;
    }
  }
  // Kept workspaces too small for these cases give their budget up for one that serves them.
  const long long bytes = scratch_bytes(cases, scratch);
  if (!pool_.reserve_scratch(bytes) &&
      !(shelf_ != nullptr && shelf_->free_kept() && pool_.reserve_scratch(bytes))) {
    return false;
  }
  SizedWorkspace sized;
  sized.work = std::make_unique<Workspace>();
  sized.cases = cases;
  sized.bytes = bytes;
  sized.scratch = scratch;
  allocate_work(data, *sized.work, cases, scratch);
  adopt(std::move(sized));
  return true;
}

void release_free_memory() {
#if defined(__GLIBC__) && !defined(OXLAN_SANITIZER_HEAP)
  malloc_trim(0);
#endif
}

SplitCandidate nominal_candidate(const MethodInfo& method, const DataSet& data, Workspace& work, const float* x,
                                 int K, const int* cases, int n, const NodeTotals& node) {
  if (work.state().rules.nominal_order) {
    const OrderedSearch ordered(data, work, x, K, cases, n);
    if (ordered.applies()) {
      SplitCandidate candidate = method.ordinal(data, work, x, ordered.sorted(), n, node);
      ordered.finish(candidate);
      return candidate;
    }
  }
  return method.nominal(data, work, x, K, cases, n, node);
}

namespace {

// The search of one node: its totals for the criteria, its event-time grid
// (methods 2, 3) and, for weighted data, its risk sets, lent to the
// workspace while the search lives.
class NodeSearch {
 public:
  NodeSearch(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees, int node,
             int* per_case)
      : method_(method),
        data_(data),
        trees_(trees),
        node_(node),
        cases_(trees.node_cases(node)),
        count_(trees.node_size[node]),
        // The criteria score only the divisions that leave min_leaf cases or more on each side.
        totals_{trees.sumy1[node].data(), trees.node_stat[0], {work.state().rules.min_leaf}} {
    if (method.event_grid) build_node_grid(data, cases_, count_, grid_, work.pool, per_case, &trees.time_ranks);
    // Weighted data: the risk sets of the node's cases, once for all its
    // covariates. They are held by case number (n_obs entries), so only a
    // node holding a good share of the records builds them; a small node's
    // criteria build their own from its cases, which costs less than the table.
    const bool shared_risk = (data.weighted() || data.delayed_entry()) && 16LL * count_ >= data.n_obs;
    if (shared_risk) risk_ = node_risk_sets(data, cases_, count_, &trees.time_ranks, work.pool);
    sharing_.emplace(work, grid_, shared_risk ? &risk_ : nullptr);
  }

  int count() const { return count_; }
  // Builds the grid in the methods that search without one (for the log-rank
  // statistic of the winning split); the workspace keeps it lent.
  void build_grid(Workspace& work, int* per_case) {
    build_node_grid(data_, cases_, count_, grid_, work.pool, per_case, &trees_.time_ranks);
  }
  // Covariate v's candidate, searched in workspace w.
  SplitCandidate candidate(Workspace& w, int v) const {
    if (data_.catg[v] > 1)
      return nominal_candidate(method_, data_, w, data_.X[v].data(), code_slots(data_, v), cases_, count_, totals_);
    return method_.ordinal(data_, w, data_.X[v].data(), trees_.node_sorted(v, node_), count_, totals_);
  }

 private:
  const MethodInfo& method_;
  const DataSet& data_;
  const Trees& trees_;
  int node_;
  const int* cases_;
  int count_;
  NodeTotals totals_;
  NodeGrid grid_;
  RiskSets risk_;
  std::optional<SharedGrid> sharing_;  // last: lends grid_ and risk_ until they go
};

}  // namespace

SplitCandidate covariate_candidate(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                                   int node, int v, int* per_case) {
  const NodeSearch search(method, data, work, trees, node, per_case);
  work.node = node;
  work.covariate = v;
  return search.candidate(work, v);
}

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_daughter(const Daughter& a, const Daughter& b) {
  if (!same_bits(a.stat, b.stat) || !same_bits(a.time, b.time) || !same_bits(a.deaths, b.deaths)) return false;
  for (size_t r = 0; r < a.sum.size(); ++r) {
    if (!same_bits(a.sum[r], b.sum[r]) || !same_bits(a.squares[r], b.squares[r]) ||
        a.assigned_class[r] != b.assigned_class[r] || !same_bits(a.class_entry[r], b.class_entry[r]))
      return false;
  }
  return true;
}

}  // namespace

bool same_candidate(const SplitCandidate& a, const SplitCandidate& b) {
  return same_bits(a.value, b.value) && same_bits(a.cut, b.cut) && a.right_categories == b.right_categories &&
         same_daughter(a.left, b.left) && same_daughter(a.right, b.right);
}

NodeSplit find_best_split(const MethodInfo& method, const DataSet& data, Workspace& work, const Trees& trees,
                          int node, int* per_case) {
  NodeSearch search(method, data, work, trees, node, per_case);
  const int count = search.count();
  FlagVec drawn(static_cast<size_t>(data.n_meas), 1);
  if (work.state().settings.node_covariates) work.state().settings.node_covariates(node, drawn);
  const std::vector<CovariateSearch> found =
      search_covariates(data, work, node, count, drawn, method.criteria_scratch,
                        [&](Workspace& w, int v) { return search.candidate(w, v); });
  NodeSplit split;
  float best = method.no_split;
  for (int v = 0; v < data.n_meas; ++v) {
    if (data.catg[v] == 0 || drawn[v] == 0) continue;
    const CovariateSearch& c = found[v];
    take(c);
    if (c.candidate.admissible() && method.beats(c.candidate.value, best)) {
      best = c.candidate.value;
      split.found = true;
      split.var = v;
      split.best = c.candidate;
    }
  }
  if (!split.found) return split;
  // The log-rank statistic reads a grid too: a large node of the other
  // methods builds one for it from the time ranks (the searches are done);
  // the weighted statistic reads the node's risk sets.
  const bool weighted = data.weighted() || data.delayed_entry();
  if (!weighted && !method.event_grid && per_case != nullptr && grid_from_ranks(&trees.time_ranks, data.n_obs, count)) {
    search.build_grid(work, per_case);
  }
  split.lrank = split_lrank(data, work, trees, node, split.var, split.best);
  return split;
}

// Out of line: the workspace holds the shelf's address only while the lender lives.
LendShelf::LendShelf(Workspace& work, ScratchShelf& shelf) : work_(work) { work_.shelf = &shelf; }
LendShelf::~LendShelf() { work_.shelf = nullptr; }

}  // namespace oxlan
