// R's covariates, times and events as the engine's columns; shared by the
// fit and the cross-validation.
#pragma once

#include <Rcpp.h>

#include <functional>
#include <string>

#include "data/dataset.h"
#include "data/table_reader.h"

// covariates: numeric vectors (ordinal) or character vectors (nominal), NA
// where missing; rows: the kept records' row numbers in the data, for
// messages. A value that is not finite throws std::invalid_argument.
oxlan::ColumnData columns_of(const Rcpp::List& covariates, const Rcpp::CharacterVector& names,
                             const Rcpp::NumericVector& time, const Rcpp::LogicalVector& event,
                             const Rcpp::IntegerVector& rows, int n_records, const std::string& source);

// Adds the records' entry times and weights (numeric vectors or NULL; a value
// that is missing or not finite is passed on for the engine to name) and their
// subjects (a factor or NULL; id_name names it in messages) to the columns,
// each record named in messages as "row R of SOURCE", R its row name.
void add_risk_columns(oxlan::ColumnData& columns, SEXP entry, SEXP weight, SEXP id, const std::string& id_name,
                      const Rcpp::CharacterVector& row_names);

// The size rules of oxlan_control() (min_split, min_leaf, max_depth,
// max_nodes) and its nominal_order; the pruning rules are the fit's own business.
oxlan::GrowthRules size_rules_of(const Rcpp::List& control);

// Runs work(cancelled) on a thread of its own and waits for it on R's thread,
// turning an interrupt (Ctrl-C) into cancelled() == true; the engine's fits
// poll it. Returns false when the work ended by FitCancelled after an
// interrupt; rethrows how it failed otherwise.
bool run_with_interrupts(const std::function<void(const std::function<bool()>&)>& work);

// How R names the engine's parameters in messages: as the arguments of
// oxlan_control() (`cv`: of oxlan_cv()).
oxlan::Spelling r_spelling(bool cv);
