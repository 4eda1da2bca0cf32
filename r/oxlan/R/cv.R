## Out-of-sample scores and cross-validation: oxlan_score() scores a fit on
## new records, oxlan_cv() runs the command line's cross-validation (the same
## folds for a seed) and returns the scores fold by fold.

## The kept records of a model frame as the engine takes them.
.engine_records <- function(mf, source = "data", id_name = "id") {
  mt <- attr(mf, "terms")
  response <- .response_parts(mf)
  ## The covariates by position in the model frame, as oxlan() takes them.
  factors <- attr(mt, "factors")
  used <- if (length(factors) == 0L) integer(0) else which(rowSums(factors) > 0)
  if (length(used) == 0L) stop("the formula names no covariate")
  x <- mf[used]
  time <- response$time
  status <- response$status
  .refuse_negative_times(time, mt)
  kept <- which(!is.na(time) & !is.na(status))
  if (length(kept) == 0L) stop("no record has both a time and a status")
  risk <- .risk_columns(mf, kept, source, id_name)
  list(columns = lapply(Map(.engine_column, x, names(x)), `[`, kept), names = names(x), time = as.double(time[kept]),
       event = status[kept] == 1, kept = kept, n = nrow(mf),
       entry = if (is.null(response$entry)) NULL else response$entry[kept], weight = risk$weight, id = risk$id,
       id_name = risk$id_name, row_names = risk$row_names, used = used)
}

.check_horizon <- function(horizon, time) {
  if (is.null(horizon)) return(NA_real_)
  if (length(horizon) != 1L || !is.numeric(horizon) || !is.finite(horizon) || horizon <= 0 || horizon > max(time))
    stop("'horizon' must be NULL or a number greater than 0 and at most the largest observed time (",
         format(max(time)), ")", call. = FALSE)
  as.double(horizon)
}

oxlan_score <- function(fit, newdata, horizon = NULL, train = NULL, weights = NULL) {
  if (!inherits(fit, "oxlan")) stop("'fit' must be a fit of oxlan()")
  if (missing(newdata))
    stop("'newdata' is needed: the records to score, with their times and statuses ",
         "(the fit's own data for its scores in sample)")
  mf <- model.frame(fit$terms, newdata, na.action = na.pass)
  response <- .response_parts(mf, "the response of 'newdata'")
  time <- response$time
  status <- response$status
  kept <- !is.na(time) & !is.na(status)
  if (!any(kept)) stop("no record of 'newdata' has both a time and a status")
  ## Case weights: an expression in newdata's columns (as oxlan()'s weights), or a vector.
  w <- eval(substitute(weights), as.data.frame(newdata), parent.frame())
  if (!is.null(w)) {
    if (!is.numeric(w) || length(w) != nrow(mf)) stop("'weights' must be numbers, one per record of 'newdata'")
    bad <- which(kept & !(is.finite(w) & w >= 0))
    if (length(bad) > 0L)
      stop("row ", rownames(mf)[bad[1L]], " of 'newdata': the weight ", format(w[bad[1L]]),
           " is not a finite number from 0")
    w <- as.double(w[kept])
  }
  ## Surv() makes a start that is not before its stop NA.
  bad <- which(kept & is.na(if (is.null(response$entry)) FALSE else response$entry))
  if (length(bad) > 0L)
    stop("row ", rownames(mf)[bad[1L]], " of 'newdata': the entry time is missing or not before the time ",
         format(time[bad[1L]]))
  entry <- if (is.null(response$entry)) NULL else response$entry[kept]
  time <- as.double(time[kept])
  event <- as.integer(status[kept] == 1)
  tau <- .check_horizon(horizon, time)
  if (is.na(tau)) tau <- .oxlan_default_horizon(time)
  node <- predict(fit, newdata)[kept]
  leaves <- names(fit$km)
  ## The null model: one curve of the training records, G from the scored
  ## records; with `train`, both from its records (the command line's --train).
  if (is.null(train)) {
    y <- .response_parts(fit$model)
    used <- !is.na(fit$where)
    null <- .oxlan_km(as.double(y$time[used]), as.integer(y$status[used] == 1))
    g_time <- time
    g_event <- event
  } else {
    y <- .response_parts(model.frame(fit$terms, train, na.action = na.pass), "the response of 'train'")
    used <- !is.na(y$time) & !is.na(y$status)
    if (!any(used)) stop("no record of 'train' has both a time and a status")
    g_time <- as.double(y$time[used])
    g_event <- as.integer(y$status[used] == 1)
    null <- .oxlan_km(g_time, g_event)
  }
  score <- .oxlan_score(time, event, lapply(fit$km, `[[`, "time"), lapply(fit$km, `[[`, "survival"),
                        match(as.character(node), leaves), null$time, null$survival, g_time, g_event, tau, entry, w)
  score$records <- length(time)
  score$events <- sum(event)
  score$ibs_note <- if (!is.null(entry)) "entry times" else if (!is.null(w)) "case weights" else NULL
  class(score) <- "oxlan_score"
  score
}

print.oxlan_score <- function(x, digits = 4, ...) {
  cat("Scores of ", x$records, " records (", x$events, " events), horizon ", format(x$horizon), "\n", sep = "")
  f <- function(value) formatC(value, format = "f", digits = digits)
  if (!is.null(x$ibs_note)) {
    cat("  Harrell's C ", if (is.na(x$C)) "NA (no comparable pair)" else f(x$C),
        " over the pairs at risk together, ", x$leaves, " terminal nodes\n", sep = "")
    cat("  integrated Brier score NA: not available with ", x$ibs_note, ", as its inverse probability of censoring ",
        "weights assume right-censored records of weight 1\n", sep = "")
    return(invisible(x))
  }
  cat("  Harrell's C ", if (is.na(x$C)) "NA (no comparable pair)" else f(x$C), ", integrated Brier score ",
      f(x$IBS), " (null model ", f(x$IBS_null), "), skill ", f(x$skill), ", ", x$leaves, " terminal nodes\n",
      sep = "")
  invisible(x)
}

oxlan_cv <- function(formula, data, method = "all", folds = 5,
                     repeats = 1, seed = 1, horizon = NULL, prune_stat = NULL, control = oxlan_control(), threads = NULL, max_cuts = NULL,
                     na.action = na.pass, subset, weights, id) {
  call <- match.call()
  if (!inherits(control, "oxlan_control")) stop("'control' must be made by oxlan_control()")
  methods <- if (is.character(method) && length(method) == 1L && tolower(method) == "all") seq_along(.method_names())
             else vapply(as.list(method), .method_number, integer(1))
  if (anyDuplicated(methods)) stop("'method' names a method twice")
  folds <- .whole(folds, "folds", .least("folds"))
  repeats <- .whole(repeats, "repeats", .least("repeats"))
  if (length(seed) != 1L || !is.numeric(seed) || is.na(seed) || seed < 0 || seed != round(seed) || seed >= 2^53)
    stop("'seed' must be a whole number from 0 to 2^53", call. = FALSE)
  if (is.character(control$min_leaf))
    stop("oxlan_cv scores one leaf size: give oxlan_control(min_leaf = ) a number", call. = FALSE)
  ## "seq" (and a control with prune_stat = "cv"): each method's whole pruning sequence.
  if (!is.null(prune_stat) && !isTRUE(control$prune))
    stop("'prune_stat' scores pruned trees: it excludes oxlan_control(prune = FALSE)", call. = FALSE)
  if (is.null(prune_stat))
    prune_stat <- if (is.character(control$prune_stat)) "seq" else control$prune_stat
  if (identical(prune_stat, "seq")) {
    prune_stat <- numeric(0)
  } else if (is.character(prune_stat) && length(prune_stat) == 1L && prune_stat %in% c("cv", "cv-best")) {
    stop("'prune_stat' \"", prune_stat, "\" chooses a threshold when a tree is grown ",
         "(oxlan(..., control = oxlan_control(prune_stat = \"", prune_stat, "\"))); here \"seq\" scores the ",
         "thresholds it chooses among", call. = FALSE)
  } else if (!is.numeric(prune_stat) || length(prune_stat) == 0L || any(!is.finite(prune_stat)) || any(prune_stat < 0)) {
    stop("'prune_stat' must be NULL, \"seq\" or finite numbers of at least 0", call. = FALSE)
  }
  threads <- .positive_or_zero(threads, "threads")
  max_cuts <- .positive_or_zero(max_cuts, "max_cuts")
  source <- if (missing(data)) "data" else paste(deparse(substitute(data), width.cutoff = 60L)[1L], collapse = "")
  mf <- .model_frame(call, parent.frame(), na.action)
  records <- .engine_records(mf, source, .id_name(call))
  tau <- .check_horizon(horizon, records$time)
  cv <- tryCatch(.oxlan_cv(records$columns, records$names, records$time, records$event, records$kept, records$n,
                           methods, folds, repeats, seed, tau, as.double(prune_stat), threads, max_cuts, source,
                           unclass(control), records$entry, records$weight, records$id, records$id_name,
                           records$row_names),
                 error = function(e) stop(simpleError(conditionMessage(e), call)))
  scores <- data.frame(cv$scores, check.names = FALSE)
  scores$method <- factor(ifelse(scores$method == 0L, "null", .method_names()[pmax(scores$method, 1L)]),
                          levels = c("null", .method_names()[methods]))
  structure(scores, class = c("oxlan_cv", "data.frame"), horizon = cv$horizon,
            horizon_default = cv$horizon_default, folds = cv$folds, seed = seed, call = call,
            summary = cv$summary, sequence = length(prune_stat) == 0L)
}

## The engine's summary, as `oxlan cv` prints it: per method and threshold
## (the null model first) the means and standard deviations over the fits, the
## IBS's standard error and the marks of the best mean IBS and of the 1-SE
## choice; with the pruning sequences, `leaves` is the tree on all the
## records pruned at the threshold (the folds' mean is `cv_leaves`).
.cv_summary <- function(x) {
  s <- attr(x, "summary")
  if (is.null(s)) stop("the summary is of a whole result of oxlan_cv(), not of a subset of its rows", call. = FALSE)
  method <- ifelse(s$method == 0L, "null", .method_names()[pmax(s$method, 1L)])
  choice <- trimws(paste(ifelse(s$best, "best", ""), ifelse(s$one_se, "1-SE", "")))
  out <- data.frame(method = factor(method, levels = levels(x$method)), prune_stat = s$prune_stat, leaves = s$leaves,
                    cv_leaves = s$cv_leaves, C = s$C, C_sd = s$C_sd, C_missing = s$C_missing, IBS = s$IBS,
                    IBS_sd = s$IBS_sd, IBS_se = s$IBS_se, skill = s$skill, skill_sd = s$skill_sd, fits = s$fits,
                    choice = choice, stringsAsFactors = FALSE)
  if (!isTRUE(attr(x, "sequence"))) out$leaves <- NULL
  out
}

summary.oxlan_cv <- function(object, ...) .cv_summary(object)

print.oxlan_cv <- function(x, digits = 4, ...) {
  ## A subset of the rows has lost the summary of the whole run: its rows as they are.
  if (is.null(attr(x, "summary"))) return(invisible(print(as.data.frame(x), digits = digits, ...)))
  folds <- attr(x, "folds")
  cat("Cross-validation: ", max(x$fold), " folds x ", max(x[["repeat"]]), " repeat", if (max(x[["repeat"]]) > 1) "s",
      ", seed ", format(attr(x, "seed")), "; horizon ", format(attr(x, "horizon")),
      if (isTRUE(attr(x, "horizon_default"))) " (the 75th percentile of the times)", "\n\n", sep = "")
  s <- .cv_summary(x)
  if (isTRUE(attr(x, "sequence"))) {
    ## As rpart's printcp: each candidate with the all-records tree's leaves and the IBS's standard error.
    s$C_sd <- s$IBS_sd <- s$skill_sd <- NULL
  } else {
    ## One threshold per method: nothing to choose.
    if (length(unique(stats::na.omit(s$prune_stat))) < 2L) s$prune_stat <- s$choice <- NULL
    s$IBS_se <- NULL
  }
  s$fits <- NULL
  if (all(s$C_missing == 0L)) s$C_missing <- NULL
  for (column in intersect(c("C", "C_sd", "IBS", "IBS_sd", "IBS_se", "skill", "skill_sd"), names(s)))
    s[[column]] <- round(s[[column]], digits)
  s$cv_leaves <- round(s$cv_leaves, 1)
  print(s, row.names = FALSE)
  if (isTRUE(attr(x, "sequence")))
    cat("\nleaves: the tree on all the records pruned at prune_stat; cv_leaves, C, IBS, its standard error (IBS_se)",
        "and skill: means of the held-out folds; best: the smallest mean IBS; 1-SE: the smallest tree within one",
        "standard error of it\n", fill = TRUE)
  invisible(x)
}
