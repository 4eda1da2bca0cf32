// Node preparations shared by the log-rank and Kaplan-Meier rules: the node's
// values in rank order with their runs of equal values, and the event-time
// grid (distinct event times t_k, their starts, the cases at risk n_k).
#pragma once

#include "data/dataset.h"

namespace oxlan {

// The event-time grid of a node, computed once and read by the searches of all
// its covariates (through Workspace::grid) instead of once per covariate. It is
// built only where it equals what every covariate's preparation would find:
// the events are the cases whose indicator is not 1, and no event time is zero
// (a zero's sign could then depend on the order the heap sort meets the cases
// in). A nominal search uses it only where every indicator is 0 or 1, so that
// its events (indicator 0) are the same cases.
struct NodeGrid {
  bool shared = false;         // false: every preparation builds its own grid
  bool binary_status = false;  // every indicator of the node is 0 or 1
  int D = 0;                   // events
  int m = 0;                   // distinct event times
  FloatVec times;              // [D+1]: the sorted event times, then the largest again
  IntVec start;                // [m+1]: starts of the distinct times, start[m] = D
  IntVec at_risk;              // [m]: n_k
  // By case number, for the node's cases: the event times the case is at
  // risk at. Points into the caller's per-case array, or own_times_at_risk.
  const int* times_at_risk = nullptr;
  IntVec own_times_at_risk;    // [n_obs] when the caller lends no array
};

// The survival times of a fit's data set by rank: value holds the distinct
// times ascending and each case's time is value[rank[case]]. A node of many
// cases builds its grid from the ranks, in time linear in its cases and the
// distinct times, instead of sorting its event times and searching them for
// every case. Both are empty when a time is NaN, which no order ranks.
struct TimeRanks {
  IntVec rank;               // [n_obs]
  FloatVec value;            // distinct times, ascending
  bool signed_zero = false;  // a time is -0.0 (equal to 0.0, but it prints apart)
  IntVec entry_rank;         // [n_obs] with entry times: the distinct times at or below the case's entry; else empty
};
void rank_times(const DataSet& data, ThreadPool* pool, TimeRanks& ranks);

// The times at sorted positions n / 2 - 1 (lower, when n is even) and n / 2
// (upper) among the n cases, as any sort of their times puts there, counted
// by rank on the pool when given. False, and nothing set, where the ranks
// cannot tell (a -0.0 time, a case out of range, fewer than 2 cases).
bool middle_times(const TimeRanks& ranks, const int* cases, int n, ThreadPool* pool, float& lower, float& upper);

// Whether a node of n cases builds its grid from the ranks: when there are
// ranks and the node holds a good share of the data set's distinct times.
bool grid_from_ranks(const TimeRanks* ranks, int n_obs, int n);

// Builds the grid of the node's n cases (any order), or leaves it unshared
// where the rules above do not allow it or a case number is out of range (the
// preparations then report it). Uses the pool, when given, for the per-case
// counts, and the time ranks, when given, where grid_from_ranks says so (the
// grid is the same). per_case, when given, is an array by case number (n_obs
// entries) of which the grid writes and reads only the node's cases' entries,
// so that nodes with distinct cases can share it at the same time.
void build_node_grid(const DataSet& data, const int* cases, int n, NodeGrid& grid, ThreadPool* pool,
                     int* per_case = nullptr, const TimeRanks* ranks = nullptr);

// Takes the node's n cases in the given order (order[r] is the case of rank
// r): value[r] = x[c] and rows_out[j][r] = rows[j][c] for the first n_rows
// rows, in chunks on the pool (when given) for a large node. Returns the
// first rank whose case is outside 0..n_obs-1, or -1; a chunk gathers nothing
// from such a case on.
int gather_by_rank(ThreadPool* pool, const int* order, int n, int n_obs, const float* x, float* value,
                   const FloatMatrix& rows, int n_rows, FloatMatrix& rows_out);

// distinct_x (rules/primitives.h) of x[0..n-1], on the pool when it is given
// and the values are many: the same runs.
void distinct_runs(ThreadPool* pool, const float* x, int n, int& g, int* ends);

// Ordinal preparation of the node's n cases, given in ascending order of x
// (sorted[r] is the case of rank r). On return:
//   work.tmpx[r], work.ty[0][r], work.ty[1][r]: value, time, indicator of the case of rank r;
//   work.disx[0..g]: starts of the g runs of equal values, disx[g] = n;
//   work.unceny[0..D-1]: the sorted event times (indicator not 1);
//   work.bin[0..m]: starts of the m distinct event times, bin[m] = D;
//   work.tr[k] = n_k (cases with time >= t_k), work.tl[k] = 0.
//   times_at_risk (when given)[r]: the number of event times the case of rank r is at risk at
//     (grown to n entries when it has fewer; the searches lend work.case_times).
// With data.settings.max_cuts = B > 0 the runs are merged down to the cuts that
// limit_cuts keeps. Stops early, as soon as g <= 1, D <= 1 or m <= 1 is known;
// later fields are then not set. A case outside 0..n_obs-1 ends the run with exit_message.
struct OrdinalNode {
  int g = 0;  // runs of equal covariate values
  int D = 0;  // events
  int m = 0;  // distinct event times
  bool usable() const { return g > 1 && D > 1 && m > 1; }
};
OrdinalNode prepare_ordinal_node(const DataSet& data, Workspace& work, const float* x, const int* sorted,
                                 int n, const char* exit_message, IntVec* times_at_risk = nullptr);

// Nominal preparation. Categories are taken by slot (missing first, then codes
// ascending); K is the number of codes 0..K-1, so slots 0..K are used.
// On return:
//   work.xu[slot], work.xdist[slot]: presence and case count; events[slot]: events;
//   work.xcat[0..p-1]: the present slots ascending (category positions);
//   position_of_case[i]: category position of the case at list position i;
//   work.ty[0][i], work.ty[1][i]: time and indicator of the case at list position i;
//   the event-time grid in work.unceny, work.bin, work.tr (n_k), work.tl (0) as above;
//   at_risk[l][k]: cases of position l with time >= t_k;
//   deaths_at[l][k] (only when with_deaths): cases of position l with time == t_k and indicator 0.
// Stops early as soon as p <= 1, D <= 1 or m <= 1 is known.
struct NominalNode {
  int p = 0;
  int D = 0;
  int m = 0;
  IntVec events;            // [K+1] events per slot
  IntVec position_of_case;  // [n]
  IntMatrix at_risk;        // [p][m]
  IntMatrix deaths_at;      // [p][m], when asked for
  bool usable() const { return p > 1 && D > 1 && m > 1; }
};
NominalNode prepare_nominal_node(const DataSet& data, Workspace& work, const float* x, int K, const int* cases,
                                 int n, bool with_deaths, const char* exit_message);

// How the left groups of an ordinal covariate's candidate cuts change over the
// event times, for the all-cuts searches. The cuts are numbered 0..cuts-1 by
// growing left group (left_size ascending); the first cut of the case of rank r
// is the first whose left size exceeds r (cuts when there is none), and the
// case is in the left group of that cut and of every later one. With u the
// number of event times the case is at risk at (times_at_risk[r]):
//   left_at_first[c] (c < cuts; the array has cuts + 1 entries): the cases of
//     the left group of cut c at risk at t_0 (u > 0);
//   leave[leave_start[k] .. leave_start[k + 1] - 1] (leave_start: m + 1
//     entries, leave: n): the cases whose last time at risk is t_k (u = k + 1,
//     k < m - 1), each as 2 * first cut + 1 if it has an event (indicator 0),
//     2 * first cut otherwise, first cuts ascending within each k.
// Cases at risk at every event time never leave and are in no list. A large
// node builds the lists on the pool, when given: the same lists.
void cut_leaving_lists(int n, const int* times_at_risk, const float* case_status, const int* left_size, int cuts,
                       int m, int* leave_start, int* leave, int* left_at_first, ThreadPool* pool = nullptr);

}  // namespace oxlan
