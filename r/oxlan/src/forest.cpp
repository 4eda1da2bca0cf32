// The R package's survival forests: a fit on R's columns (the forest kept as
// its model file's text, which R stores and saves with the object), and the
// predictions of a model file for new records.
#include <Rcpp.h>

#include <cmath>
#include <string>
#include <vector>

#include "columns.h"
#include "data/fatal.h"
#include "forest/forest.h"
#include "forest/forest_file.h"

using namespace oxlan;

namespace {

std::string trimmed_message(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Runs body, turning the engine's endings into R errors and Ctrl-C into R's interrupt.
template <typename Body>
void engine(const Body& body) {
  std::string failure;
  bool interrupted = false;
  try {
    interrupted = !run_with_interrupts(body);
  } catch (const ProgramExit& e) {
    failure = trimmed_message(e.console + e.message);
    if (failure.empty()) failure = "the forest ended early";
  } catch (const UsageError& e) {
    failure = e.message;
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (!failure.empty()) Rcpp::stop(failure);
}

double or_na(const std::optional<double>& value) { return value ? *value : NA_REAL; }

}  // namespace

// Grows the forest on the kept records. options: method, n_trees, mtry (0
// the default), min_leaf, sample_fraction (0 the default), replace, seed,
// threads (0 the environment's); checked by oxlan_forest(). entry, weight,
// id, id_name and row_names as for the fit (add_risk_columns); source names
// the data in messages.
// [[Rcpp::export(.oxlan_forest_fit)]]
Rcpp::List oxlan_forest_fit(Rcpp::List covariates, Rcpp::CharacterVector names, Rcpp::NumericVector time,
                            Rcpp::LogicalVector event, Rcpp::IntegerVector rows, int n_records, Rcpp::List options,
                            std::string source, SEXP entry, SEXP weight, SEXP id, std::string id_name,
                            Rcpp::CharacterVector row_names) {
  ColumnData columns = columns_of(covariates, names, time, event, rows, n_records, source);
  add_risk_columns(columns, entry, weight, id, id_name, row_names);
  ForestOptions o;
  o.method = Rcpp::as<int>(options["method"]);
  o.trees = Rcpp::as<int>(options["n_trees"]);
  o.mtry = Rcpp::as<int>(options["mtry"]);
  o.rules.min_leaf = Rcpp::as<int>(options["min_leaf"]);
  o.rules.min_split = 2 * o.rules.min_leaf;
  o.sample_fraction = Rcpp::as<double>(options["sample_fraction"]);
  o.bootstrap = Rcpp::as<bool>(options["replace"]);
  o.seed = static_cast<std::uint64_t>(Rcpp::as<double>(options["seed"]));
  o.threads = Rcpp::as<int>(options["threads"]);
  ForestRequest request;
  request.data = std::move(columns);
  ForestModel forest;
  engine([&](const std::function<bool()>& cancelled) {
    o.cancelled = cancelled;
    request.options = o;
    forest = grow_forest(std::move(request)).forest;
  });
  const ForestOutOfBag& oob = *forest.out_of_bag;
  Rcpp::NumericVector importance(oob.importance.begin(), oob.importance.end());
  Rcpp::CharacterVector covariate_names;
  for (const TreeCovariate& c : forest.covariates) covariate_names.push_back(c.name);
  importance.names() = covariate_names;
  return Rcpp::List::create(
      Rcpp::Named("model") = forest_json(forest), Rcpp::Named("mtry") = forest.options.mtry,
      Rcpp::Named("sample_fraction") = forest.options.sample_fraction,
      Rcpp::Named("event_times") = Rcpp::NumericVector(forest.event_times.begin(), forest.event_times.end()),
      Rcpp::Named("oob") = Rcpp::List::create(Rcpp::Named("c") = or_na(oob.c), Rcpp::Named("ibs") = or_na(oob.ibs),
                                              Rcpp::Named("ibs_note") = oob.ibs_note,
                                              Rcpp::Named("horizon") = oob.horizon,
                                              Rcpp::Named("records") = oob.records,
                                              Rcpp::Named("risk") = Rcpp::NumericVector(oob.risk.begin(), oob.risk.end())),
      Rcpp::Named("importance") = importance, Rcpp::Named("weighted") = forest.weighted,
      Rcpp::Named("delayed_entry") = forest.delayed_entry);
}

// The forest of a model file's text predicting the records: covariates in
// the forest's order, numeric (ordinal) or character (nominal), NA where
// missing. type "risk": a vector; "chf" or "survival" (exp(-H)) or "km" (the
// mean of the leaves' Kaplan-Meier curves): a matrix of one row per record,
// one column per time of `times` (the forest's event times when empty).
// [[Rcpp::export(.oxlan_forest_predict)]]
SEXP oxlan_forest_predict(std::string model, Rcpp::List covariates, int n, std::string type, Rcpp::NumericVector times,
                          int threads) {
  ForestModel forest;
  engine([&](const std::function<bool()>&) { forest = parse_forest_json(model, "the forest"); });
  if (covariates.size() != static_cast<R_xlen_t>(forest.covariates.size()))
    Rcpp::stop("newdata has " + std::to_string(covariates.size()) + " covariates, the forest " +
               std::to_string(forest.covariates.size()));
  std::vector<TreeRecordValues> records(static_cast<size_t>(n), TreeRecordValues(forest.covariates.size()));
  for (size_t j = 0; j < forest.covariates.size(); ++j) {
    const SEXP column = covariates[static_cast<R_xlen_t>(j)];
    if (Rf_isNull(column)) continue;
    if (TYPEOF(column) == STRSXP) {
      for (int i = 0; i < n; ++i) {
        const SEXP label = STRING_ELT(column, i);
        if (label == NA_STRING) continue;
        records[static_cast<size_t>(i)][j].missing = false;
        records[static_cast<size_t>(i)][j].label = CHAR(label);
      }
    } else {
      const Rcpp::NumericVector x(column);
      for (int i = 0; i < n; ++i) {
        if (ISNAN(x[i])) continue;
        records[static_cast<size_t>(i)][j].missing = false;
        records[static_cast<size_t>(i)][j].number = static_cast<float>(x[i]);
      }
    }
  }
  const ForestData data = forest_data(forest.covariates, records);
  ForestPrediction p;
  engine([&](const std::function<bool()>&) {
    p = predict_forest(forest, data, {.curves = type != "risk", .threads = threads});
  });
  if (type == "risk") return Rcpp::NumericVector(p.risk.begin(), p.risk.end());
  const std::vector<double>& values = type == "chf" ? p.chf : type == "km" ? p.km : p.survival;
  const double before = type == "chf" ? 0.0 : 1.0;
  std::vector<size_t> steps;
  if (times.size() == 0) {
    for (size_t k = 1; k <= forest.event_times.size(); ++k) steps.push_back(k);
  } else {
    for (const double t : times) {
      size_t k = 0;
      while (k < forest.event_times.size() && static_cast<double>(forest.event_times[k]) <= t) ++k;
      steps.push_back(k);
    }
  }
  Rcpp::NumericMatrix out(n, static_cast<int>(steps.size()));
  const size_t grid = forest.event_times.size();
  for (int i = 0; i < n; ++i) {
    for (size_t c = 0; c < steps.size(); ++c)
      out(i, static_cast<int>(c)) = steps[c] == 0 ? before : values[static_cast<size_t>(i) * grid + steps[c] - 1];
  }
  return out;
}
