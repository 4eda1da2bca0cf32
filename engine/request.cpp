// A request from its data source to the fitted model, in the order the
// command line has always taken: settings, rules, reading, the event check,
// the cross-validation of the thresholds (on the data set as read), the
// classification of the covariates, then the fit.
#include "engine/request.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"

namespace oxlan {

namespace {

// "NAME: 'TEXT' is not a whole number from LEAST to MOST" for a value outside the parameter's range.
[[noreturn]] void out_of_range(const std::string& name, const std::string& text, Parameter p) {
  throw UsageError{name + ": '" + text + "' is not a whole number from " + std::to_string(least_whole(p)) + " to " +
                   std::to_string(most_whole(p))};
}

// A value given (0: none), else the environment variable's (unset or not a
// positive whole number: none), checked against the parameter's range.
int resolved(int given, const char* variable, Parameter p, const Spelling& spelling) {
  if (given != 0) {
    if (given < least_whole(p) || given > most_whole(p)) out_of_range(spelled(spelling, p), std::to_string(given), p);
    return given;
  }
  const char* text = std::getenv(variable);
  if (text == nullptr) return 0;
  long long value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  const bool too_large = ec == std::errc::result_out_of_range && text[0] != '-';
  // As settings_from_environment: anything but a positive whole number is no setting.
  if (ptr != end || (!too_large && (ec != std::errc() || value < 1))) return 0;
  if (too_large || value > most_whole(p)) out_of_range(variable, text, p);
  return static_cast<int>(value);
}

void check_methods(const std::vector<int>& methods) {
  if (methods.empty()) throw UsageError{"no method to run"};
  for (size_t k = 0; k < methods.size(); ++k) {
    const int m = methods[k];
    if (m < 1 || m > N_METHODS) throw UsageError{format_message("no method %d (%s)", m, method_choices().c_str())};
    if (std::find(methods.begin(), methods.begin() + static_cast<long>(k), m) != methods.begin() + static_cast<long>(k))
      throw UsageError{format_message("method %d is named twice", m)};
  }
}

}  // namespace

DataSet read_source(DataSource&& source, const GrowthRules& rules, int threads, const Spelling& spelling) {
  DataSet data;
  ReadPlan plan;
  plan.threads = threads;
  plan.nominal = nominal_limits(rules, spelling);
  if (auto* file = std::get_if<DataFileSource>(&source)) {
    read_data(file->path, data, plan);
  } else if (auto* table = std::get_if<TableRequest>(&source)) {
    table->nominal_limits = plan.nominal;
    read_table(*table, data, plan);
  } else {
    ColumnData& columns = std::get<ColumnData>(source);
    columns.nominal_limits = plan.nominal;
    build_data_set(std::move(columns), data);
  }
  require_events(data);
  return data;
}

ResolvedSettings resolve_settings(int threads, int max_cuts, const Spelling& spelling) {
  return {resolved(threads, "OXLAN_THREADS", Parameter::threads, spelling),
          resolved(max_cuts, "OXLAN_MAX_CUTS", Parameter::max_cuts, spelling)};
}

NominalLimits nominal_limits(const GrowthRules& rules, const Spelling& spelling) {
  if (rules.nominal_order) return NominalLimits::ordered();
  static_assert(MAX_ORDERED_CODES == 1024, "the hint names the limit");
  return {MAX_CODES, MAX_DISTINCT_CODES, spelled(spelling, Parameter::nominal_order) + " allows up to 1024"};
}

FitModel fit(FitRequest request) {
  const ResolvedSettings settings = resolve_settings(request.threads, request.max_cuts, request.spelling);
  check_methods(request.methods);
  check_rules(request.rules, request.spelling);

  FitModel model;
  model.data = read_source(std::move(request.data), request.rules, settings.threads, request.spelling);
  DataSet& data = model.data;
  if (request.data_read) request.data_read(data);

  FitOptions options;
  static_cast<FitCallbacks&>(options) = request;
  options.methods = request.methods;
  options.rules = request.rules;
  options.threads = settings.threads;
  options.max_cuts = settings.max_cuts;
  options.spelling = request.spelling;
  // The folds take the data set as read and classify each training part.
  if (request.cv_pruning) options.prune_selections = choose_prune_stats(data, options, *request.cv_pruning);
  classify_covariates(data);
  if (request.data_ready) request.data_ready(data);
  model.result = fit(data, options);
  return model;
}

CvResult cross_validation(CvRequest request) {
  CvOptions& options = request.options;
  const ResolvedSettings settings = resolve_settings(options.threads, options.max_cuts, options.spelling);
  check_methods(options.methods);
  options.threads = settings.threads;
  options.max_cuts = settings.max_cuts;
  const DataSet data = read_source(std::move(request.data), options.rules, settings.threads, options.spelling);
  if (request.data_read) request.data_read(data);
  return cross_validate(data, options);
}

}  // namespace oxlan
