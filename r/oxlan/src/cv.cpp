// Cross-validation and out-of-sample scores for R: the engine's own
// cross-validation (the command line's folds for a seed) and scores.
#include "exact_fp.h"

#include <Rcpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "columns.h"
#include "data/fatal.h"
#include "engine/request.h"
#include "evaluate/scores.h"

namespace {

using namespace oxlan;

Rcpp::NumericVector c_value(const std::optional<double>& c) { return Rcpp::NumericVector::create(c ? *c : NA_REAL); }

double na_if_nan(double value) { return std::isfinite(value) ? value : NA_REAL; }

// A threshold as the double of its shortest decimal (2.71, not 2.7100000381...).
double shortest_double(float value) {
  char text[32];
  *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
  return std::strtod(text, nullptr);
}

StepCurve step_curve(const Rcpp::NumericVector& time, const Rcpp::NumericVector& survival) {
  return StepCurve{std::vector<double>(time.begin(), time.end()), std::vector<double>(survival.begin(), survival.end())};
}

// The engine's summary of the fits, as `oxlan cv` prints it and --json holds
// it: per method and threshold (the null model first) the means and sample
// standard deviations over the fits, the IBS's standard error, the marks of
// the best mean IBS and of the 1-SE choice and, with the pruning sequences,
// the leaves of each method's tree on all the records pruned there.
Rcpp::List summary_table(const CvResult& cv, const CvOptions& options) {
  const std::vector<CvSummary> rows = summarize(cv, options);
  const std::vector<PruneChoice> choices = choose_thresholds(rows, options);
  const bool sequence = !cv.tree_leaves.empty();
  const R_xlen_t n = static_cast<R_xlen_t>(rows.size());
  Rcpp::IntegerVector method(n), leaves(n), c_missing(n), fits(n);
  Rcpp::NumericVector prune_stat(n), cv_leaves(n), c(n), c_sd(n), ibs(n), ibs_sd(n), ibs_se(n), skill(n), skill_sd(n);
  Rcpp::LogicalVector best(n), one_se(n);
  for (R_xlen_t k = 0; k < n; ++k) {
    const CvSummary& row = rows[static_cast<size_t>(k)];
    method[k] = row.method;
    prune_stat[k] = NA_REAL;
    leaves[k] = 1;
    if (row.method != 0) {
      const size_t m = static_cast<size_t>(
          std::find(options.methods.begin(), options.methods.end(), row.method) - options.methods.begin());
      prune_stat[k] = shortest_double(row.prune_stat);
      leaves[k] = sequence ? cv.tree_leaves[m][static_cast<size_t>(row.threshold)] : NA_INTEGER;
      best[k] = choices[m].best == row.threshold;
      one_se[k] = choices[m].one_se == row.threshold;
    }
    cv_leaves[k] = row.leaves_mean;
    c[k] = na_if_nan(row.c_mean);
    c_sd[k] = na_if_nan(row.c_sd);
    c_missing[k] = row.c_missing;
    ibs[k] = na_if_nan(row.ibs_mean);
    ibs_sd[k] = na_if_nan(row.ibs_sd);
    ibs_se[k] = na_if_nan(row.ibs_sd / std::sqrt(static_cast<double>(row.fits)));
    skill[k] = na_if_nan(row.skill_mean);
    skill_sd[k] = na_if_nan(row.skill_sd);
    fits[k] = row.fits;
  }
  Rcpp::List table = Rcpp::List::create(
      Rcpp::Named("method") = method, Rcpp::Named("prune_stat") = prune_stat, Rcpp::Named("leaves") = leaves,
      Rcpp::Named("cv_leaves") = cv_leaves, Rcpp::Named("C") = c, Rcpp::Named("C_sd") = c_sd,
      Rcpp::Named("C_missing") = c_missing, Rcpp::Named("IBS") = ibs, Rcpp::Named("IBS_sd") = ibs_sd,
      Rcpp::Named("IBS_se") = ibs_se, Rcpp::Named("skill") = skill, Rcpp::Named("skill_sd") = skill_sd,
      Rcpp::Named("fits") = fits, Rcpp::Named("best") = best, Rcpp::Named("one_se") = one_se);
  return table;
}

}  // namespace

// K-fold cross-validation of `methods` on the kept records; see
// ?oxlan_cv. horizon NA: the default. control: the growth rules.
// [[Rcpp::export(.oxlan_cv)]]
Rcpp::List oxlan_cv(Rcpp::List covariates, Rcpp::CharacterVector names, Rcpp::NumericVector time,
                    Rcpp::LogicalVector event, Rcpp::IntegerVector rows, int n_records, Rcpp::IntegerVector methods,
                    int folds, int repeats, double seed, double horizon, Rcpp::NumericVector prune_stats, int threads,
                    int max_cuts, std::string source, Rcpp::List control, SEXP entry, SEXP weight, SEXP id,
                    std::string id_name, Rcpp::CharacterVector row_names) {
  std::string failure;
  bool interrupted = false;
  Rcpp::List result;
  try {
    CvRequest request;
    ColumnData columns = columns_of(covariates, names, time, event, rows, n_records, source);
    add_risk_columns(columns, entry, weight, id, id_name, row_names);
    request.data = std::move(columns);
    CvOptions& options = request.options;
    options.methods.assign(methods.begin(), methods.end());
    options.folds = folds;
    options.repeats = repeats;
    options.seed = static_cast<std::uint64_t>(seed);
    if (!std::isnan(horizon)) options.horizon = horizon;
    options.prune_stats.clear();
    for (const double stat : prune_stats) options.prune_stats.push_back(static_cast<float>(stat));
    // No threshold given: each method's pruning sequence of its tree on all the records.
    options.prune_sequence = prune_stats.size() == 0;
    options.threads = threads;
    options.max_cuts = max_cuts;
    options.rules = size_rules_of(control);
    // prune = FALSE scores the grown trees.
    options.rules.prune = Rcpp::as<bool>(control["prune"]);
    options.spelling = r_spelling(true);
    CvResult cv;
    // The options as asked, for the summary: the request is moved into the run.
    CvOptions asked = options;
    const bool finished = run_with_interrupts([&](const std::function<bool()>& cancelled) {
      request.options.cancelled = cancelled;
      cv = cross_validation(std::move(request));
    });
    if (!finished) throw FitCancelled{};
    // With the sequences, each method's thresholds are its own.
    asked.method_prune_stats = cv.method_prune_stats;

    const size_t n = cv.scores.size();
    Rcpp::IntegerVector repeat(n), fold(n), method(n), records(n), events(n), leaves(n);
    Rcpp::NumericVector prune_stat(n), c(n), ibs(n), ibs_null(n), skill(n);
    for (size_t k = 0; k < n; ++k) {
      const FoldScore& s = cv.scores[k];
      repeat[k] = s.repeat + 1;
      fold[k] = s.fold + 1;
      method[k] = s.method;
      // The threshold as the engine pruned at it (a float), as the summary shows it.
      prune_stat[k] = s.method == 0 ? NA_REAL : shortest_double(threshold_value(asked, s.method, s.threshold));
      records[k] = s.records;
      events[k] = s.events;
      leaves[k] = s.score.leaves;
      c[k] = s.score.c ? *s.score.c : NA_REAL;
      ibs[k] = na_if_nan(s.score.ibs);
      ibs_null[k] = na_if_nan(s.score.ibs_null);
      skill[k] = na_if_nan(s.score.skill);
    }
    Rcpp::IntegerMatrix fold_of(cv.records, repeats);
    for (int r = 0; r < repeats; ++r)
      for (int i = 0; i < cv.records; ++i) fold_of(i, r) = cv.folds[static_cast<size_t>(r)][static_cast<size_t>(i)] + 1;
    result = Rcpp::List::create(
        Rcpp::Named("scores") = Rcpp::List::create(Rcpp::Named("repeat") = repeat, Rcpp::Named("fold") = fold,
                                                   Rcpp::Named("method") = method, Rcpp::Named("prune_stat") = prune_stat,
                                                   Rcpp::Named("records") = records, Rcpp::Named("events") = events,
                                                   Rcpp::Named("leaves") = leaves, Rcpp::Named("C") = c,
                                                   Rcpp::Named("IBS") = ibs, Rcpp::Named("IBS_null") = ibs_null,
                                                   Rcpp::Named("skill") = skill),
        Rcpp::Named("folds") = fold_of, Rcpp::Named("horizon") = cv.horizon,
        Rcpp::Named("horizon_default") = cv.horizon_default, Rcpp::Named("summary") = summary_table(cv, asked));
  } catch (const FitCancelled&) {
    interrupted = true;
  } catch (const ProgramExit& e) {
    failure = e.console + e.message;
    while (!failure.empty() && (failure.back() == '\n' || failure.back() == ' ')) failure.pop_back();
    if (failure.empty()) failure = "the cross-validation ended early";
  } catch (const UsageError& e) {
    failure = e.message;
  } catch (const std::bad_alloc&) {
    failure = "allocation failure: out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (!failure.empty()) Rcpp::stop(failure);
  return result;
}

// Scores records predicted by curves[curve_of[i]] (1-based) against the null
// curve, with the censoring curve G of (g_time, g_event), up to horizon. With
// entry times or weights (NULL: none), C counts the pairs at risk together,
// each by the product of its weights, and the IBS is not available (NA): its
// inverse probability of censoring weights assume right-censored records of
// weight 1.
// [[Rcpp::export(.oxlan_score)]]
Rcpp::List oxlan_score(Rcpp::NumericVector time, Rcpp::IntegerVector event, Rcpp::List curve_time,
                       Rcpp::List curve_survival, Rcpp::IntegerVector curve_of, Rcpp::NumericVector null_time,
                       Rcpp::NumericVector null_survival, Rcpp::NumericVector g_time, Rcpp::IntegerVector g_event,
                       double horizon, SEXP entry, SEXP weight) {
  std::vector<StepCurve> curves;
  for (R_xlen_t l = 0; l < curve_time.size(); ++l)
    curves.push_back(step_curve(curve_time[l], curve_survival[l]));
  std::vector<int> of;
  for (const int k : curve_of) of.push_back(k - 1);
  const std::vector<double> t(time.begin(), time.end());
  const std::vector<int> e(event.begin(), event.end());
  const StepCurve g = censoring_km(std::vector<double>(g_time.begin(), g_time.end()),
                                   std::vector<int>(g_event.begin(), g_event.end()));
  TreeScore s = score_tree(t, e, curves, of, step_curve(null_time, null_survival), g, horizon);
  if (!Rf_isNull(entry) || !Rf_isNull(weight)) {
    const auto doubles = [](SEXP given) {
      return Rf_isNull(given) ? std::vector<double>{} : Rcpp::as<std::vector<double>>(given);
    };
    std::vector<double> risk;
    risk.reserve(of.size());
    for (const int k : of) risk.push_back(-rmst(curves[static_cast<size_t>(k)], horizon));
    s.pairs = concordance(t, e, risk, doubles(entry), doubles(weight));
    s.c = s.pairs.value();
    s.ibs = s.ibs_null = s.skill = std::nan("");
  }
  return Rcpp::List::create(Rcpp::Named("C") = c_value(s.c), Rcpp::Named("IBS") = na_if_nan(s.ibs),
                            Rcpp::Named("IBS_null") = na_if_nan(s.ibs_null), Rcpp::Named("skill") = na_if_nan(s.skill),
                            Rcpp::Named("leaves") = s.leaves, Rcpp::Named("horizon") = horizon,
                            Rcpp::Named("concordant") = s.pairs.concordant,
                            Rcpp::Named("discordant") = s.pairs.discordant,
                            Rcpp::Named("tied_risk") = s.pairs.tied_risk);
}

// The Kaplan-Meier curve of the records (the null model of a fit's training records).
// [[Rcpp::export(.oxlan_km)]]
Rcpp::List oxlan_km(Rcpp::NumericVector time, Rcpp::IntegerVector event) {
  const StepCurve km = kaplan_meier(std::vector<double>(time.begin(), time.end()),
                                    std::vector<int>(event.begin(), event.end()));
  return Rcpp::List::create(Rcpp::Named("time") = km.time, Rcpp::Named("survival") = km.survival);
}

// The default horizon: the 75th percentile of the times, as quantile(type = 7).
// [[Rcpp::export(.oxlan_default_horizon)]]
double oxlan_default_horizon(Rcpp::NumericVector time) {
  return default_horizon(std::vector<double>(time.begin(), time.end()));
}
