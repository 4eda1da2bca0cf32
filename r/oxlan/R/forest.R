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
                         sample_fraction = NULL, replace = FALSE, seed = 1, threads = NULL, na.action = na.pass) {
  call <- match.call()
  .in_call(.forest_fit(call, parent.frame(), method, n_trees, mtry, min_leaf, sample_fraction, replace, seed,
                       threads, na.action), call)
}

.forest_fit <- function(call, frame, method, n_trees, mtry, min_leaf, sample_fraction, replace, seed, threads,
                        na.action) {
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
  mf <- call[c(1L, match(c("formula", "data"), names(call), 0L))]
  mf$na.action <- na.action
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, frame)
  mt <- attr(mf, "terms")
  y <- model.response(mf)
  if (!inherits(y, "Surv") || attr(y, "type") != "right")
    stop("the response must be right-censored survival, as Surv(time, status) makes it")
  factors <- attr(mt, "factors")
  used <- if (length(factors) == 0L) integer(0) else which(rowSums(factors) > 0)
  if (length(used) == 0L) stop("the formula names no covariate")
  x <- mf[used]
  columns <- Map(.engine_column, x, names(x))
  time <- unclass(y)[, "time"]
  status <- unclass(y)[, "status"]
  if (any(time < 0, na.rm = TRUE)) stop("a survival time is negative (row ", which(time < 0)[1L], ")")
  kept <- which(!is.na(time) & !is.na(status))
  if (length(kept) == 0L) stop("no record has both a time and a status")
  engine <- .oxlan_forest_fit(lapply(columns, `[`, kept), names(x), as.double(time[kept]), status[kept] == 1, kept,
                              nrow(mf), options)
  oob <- engine$oob
  risk <- rep(NA_real_, nrow(mf))
  risk[kept] <- oob$risk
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
    oob = list(c = oob$c, ibs = oob$ibs, horizon = oob$horizon, records = oob$records, risk = risk),
    importance = sort(engine$importance[!is.na(engine$importance)], decreasing = TRUE),
    event_times = engine$event_times,
    variables = as.list(attr(mt, "variables"))[-1L][used],
    names = names(x),
    terms = mt,
    n = c(records = nrow(mf), used = length(kept)),
    model = engine$model
  ), class = "oxlan_forest")
}

print.oxlan_forest <- function(x, digits = 4, ...) {
  cat("Survival forest of ", x$n_trees, " trees, method ", x$method, " (", x$method_name, ")\n", sep = "")
  cat("  ", x$n[["used"]], " records; each tree ", format(x$sample_fraction), " of them ",
      if (x$replace) "drawn with replacement" else "without replacement", ", ", x$mtry, " of ", length(x$names),
      " covariates per node, leaves of ", x$min_leaf, " or more\n", sep = "")
  cat("Out of bag (", x$oob$records, " records): C ", format(round(x$oob$c, digits), nsmall = digits),
      ", IBS ", format(round(x$oob$ibs, digits), nsmall = digits), " on [0, ", format(x$oob$horizon), "]\n", sep = "")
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
