## Survival forests: oxlan_forest() grows one on the engine and keeps it as
## the command line's model file (text), which predict() reads.

.whole_at_least <- function(value, what, least, null_ok = FALSE) {
  if (null_ok && is.null(value)) return(0L)
  if (length(value) != 1L || !is.numeric(value) || is.na(value) || value < least || value != round(value) ||
      value > .Machine$integer.max)
    stop("'", what, "' must be ", if (null_ok) "NULL or ", "a whole number of at least ", least)
  as.integer(value)
}

oxlan_forest <- function(formula, data, method = "logrank", n_trees = 500, mtry = NULL, min_leaf = 5,
                         sample_fraction = NULL, replace = FALSE, seed = 1, threads = NULL, na.action = na.pass,
                         subset, weights, id) {
  call <- match.call()
  .in_call(.forest_fit(call, parent.frame(), method, n_trees, mtry, min_leaf, sample_fraction, replace, seed,
                       threads, na.action,
                       source = if (missing(data)) "data" else deparse(substitute(data), width.cutoff = 60L)[1L]),
           call)
}

.forest_fit <- function(call, frame, method, n_trees, mtry, min_leaf, sample_fraction, replace, seed, threads,
                        na.action, source) {
  if (!is.null(sample_fraction) && (length(sample_fraction) != 1L || !is.numeric(sample_fraction) ||
                                    is.na(sample_fraction) || sample_fraction <= 0 || sample_fraction > 1))
    stop("'sample_fraction' must be NULL or a number in (0, 1]")
  if (!isTRUE(replace) && !isFALSE(replace)) stop("'replace' must be TRUE or FALSE")
  if (length(seed) != 1L || !is.numeric(seed) || is.na(seed) || seed < 0 || seed != round(seed) || seed >= 2^53)
    stop("'seed' must be a whole number from 0 to 2^53")
  options <- list(method = .method_number(method), n_trees = .whole_at_least(n_trees, "n_trees", 1),
                  mtry = .whole_at_least(mtry, "mtry", 1, TRUE), min_leaf = .whole_at_least(min_leaf, "min_leaf", 1),
                  sample_fraction = if (is.null(sample_fraction)) 0 else as.double(sample_fraction),
                  replace = replace, seed = as.double(seed), threads = .positive_or_zero(threads, "threads"))
  ## The records as oxlan() takes them: the same model frame, response, weights and subjects.
  mf <- .model_frame(call, frame, na.action)
  mt <- attr(mf, "terms")
  .refuse_special_terms(mt)
  records <- .engine_records(mf, source, .id_name(call))
  engine <- .oxlan_forest_fit(records$columns, records$names, records$time, records$event, records$kept, records$n,
                              options, source, records$entry, records$weight, records$id, records$id_name,
                              records$row_names)
  oob <- engine$oob
  risk <- rep(NA_real_, nrow(mf))
  risk[records$kept] <- oob$risk
  structure(list(
    call = call,
    method = options$method,
    method_name = .method_names()[options$method],
    n_trees = options$n_trees,
    mtry = engine$mtry,
    min_leaf = options$min_leaf,
    sample_fraction = engine$sample_fraction,
    replace = replace,
    seed = seed,
    oob = list(c = oob$c, ibs = oob$ibs, ibs_note = if (nzchar(oob$ibs_note)) oob$ibs_note, horizon = oob$horizon,
               records = oob$records, risk = risk),
    importance = sort(engine$importance[!is.na(engine$importance)], decreasing = TRUE),
    event_times = engine$event_times,
    variables = as.list(attr(mt, "variables"))[-1L][records$used],
    names = records$names,
    terms = mt,
    n = c(records = nrow(mf), used = length(records$kept),
          if (!is.null(records$id)) c(subjects = nlevels(records$id))),
    weighted = engine$weighted,
    delayed_entry = engine$delayed_entry,
    model = engine$model
  ), class = "oxlan_forest")
}

print.oxlan_forest <- function(x, digits = 4, ...) {
  f <- function(value) format(round(value, digits), nsmall = digits)
  risk_sets <- isTRUE(x$weighted) || isTRUE(x$delayed_entry)
  subjects <- !is.na(x$n["subjects"])
  cat("Survival forest of ", x$n_trees, " trees, method ", x$method, " (", x$method_name, ")\n", sep = "")
  cat("  ", x$n[["used"]], " records", if (subjects) paste0(" of ", x$n[["subjects"]], " subjects"), "; each tree ",
      format(x$sample_fraction), " of the ", if (subjects) "subjects " else "records ",
      if (x$replace) "drawn with replacement" else "without replacement", ", ", x$mtry, " of ", length(x$names),
      " covariates per node, leaves of ", x$min_leaf, " or more\n", sep = "")
  if (risk_sets)
    cat("  ", paste(c(if (isTRUE(x$delayed_entry)) "rows at risk over (start, stop]",
                      if (isTRUE(x$weighted)) "the leaves' counts are sums of the case weights"), collapse = "; "),
        "\n", sep = "")
  cat("Out of bag (", x$oob$records, " records): C ", if (is.na(x$oob$c)) "NA" else f(x$oob$c),
      if (risk_sets) " over the weighted pairs at risk together", sep = "")
  if (is.null(x$oob$ibs_note)) {
    cat(", IBS ", f(x$oob$ibs), " on [0, ", format(x$oob$horizon), "]\n", sep = "")
  } else {
    cat("\n  IBS NA: ", x$oob$ibs_note, "\n", sep = "")
  }
  cat("Permutation importance (drop of the out-of-bag C):\n")
  print(round(x$importance, digits))
  invisible(x)
}

predict.oxlan_forest <- function(object, newdata, type = c("survival", "chf", "risk"), times = NULL,
                                 kind = c("exp", "km"), threads = NULL, ...) {
  call <- .generic_call(sys.call(), "predict")
  .in_call(.forest_predict(object, newdata, match.arg(type), times, match.arg(kind), threads), call)
}

.forest_predict <- function(object, newdata, type, times, kind, threads) {
  if (missing(newdata)) stop("predict() of a forest needs 'newdata' (the out-of-bag risk is object$oob$risk)")
  if (is.matrix(newdata)) newdata <- as.data.frame(newdata, stringsAsFactors = FALSE)
  columns <- lapply(seq_along(object$names), function(j) {
    name <- object$names[j]
    value <- tryCatch(eval(object$variables[[j]], as.data.frame(newdata), environment(object$terms)),
                      error = function(e) stop("newdata lacks covariate \"", name, "\""))
    .engine_column(value, name)
  })
  n <- NROW(newdata)
  if (!is.null(times) && (!is.numeric(times) || anyNA(times))) stop("'times' must be numbers")
  engine_type <- if (type == "survival" && kind == "km") "km" else type
  out <- .oxlan_forest_predict(object$model, columns, n, engine_type,
                               if (is.null(times)) numeric(0) else as.double(times),
                               .positive_or_zero(threads, "threads"))
  if (type == "risk") return(stats::setNames(out, rownames(newdata)))
  at <- if (is.null(times)) object$event_times else times
  dimnames(out) <- list(rownames(newdata), paste0(if (type == "chf") "H(" else "S(", format(at, trim = TRUE), ")"))
  out
}
