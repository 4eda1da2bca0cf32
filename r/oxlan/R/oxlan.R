## Fitting: the model frame, the response and covariates in the engine's
## terms, the call into the engine, and the fit object.

## The methods' names, from the engine's table of the methods.
.method_names <- function() .oxlan_method_names()

## A method by number or by name in any case, as the engine reads it.
.method_number <- function(method) {
  names <- .method_names()
  numbers <- paste("1 to", length(names))
  if (length(method) != 1L || is.na(method))
    stop("'method' must be one method: one of ", paste0('"', names, '"', collapse = ", "), " or ", numbers)
  if (is.numeric(method)) {
    if (!(method %in% seq_along(names))) stop("'method' must be a number from ", numbers, ", or one of ",
                                              paste0('"', names, '"', collapse = ", "))
    return(as.integer(method))
  }
  number <- .oxlan_method_of(as.character(method))
  if (number == 0L)
    stop("'method' \"", method, "\" is not a method; use one of ",
         paste0('"', names, '"', collapse = ", "), " or ", numbers)
  number
}

.positive_or_zero <- function(value, what) {
  if (is.null(value)) return(0L)
  if (length(value) != 1L || is.na(value) || !is.numeric(value) || value < 1 || value != round(value) ||
      value > .Machine$integer.max)
    stop("'", what, "' must be NULL or a whole number of at least 1")
  as.integer(value)
}

## Runs `expr`, re-signalling its errors as errors of `call`, so that a user
## reads "Error in oxlan(...)" or "Error in predict(...)", never a helper's name.
.in_call <- function(expr, call) {
  withCallingHandlers(expr, error = function(e) {
    if (!identical(conditionCall(e), call)) stop(simpleError(conditionMessage(e), call))
  })
}

## A covariate as the engine takes it: numbers (ordinal), an ordered factor's
## codes in level order (ordinal), or labels (nominal).
.engine_column <- function(x, name) {
  if (is.ordered(x)) return(as.double(as.integer(x)))
  if (is.factor(x) || is.character(x) || is.logical(x)) {
    return(as.character(x))
  }
  if (is.numeric(x) && is.null(dim(x))) return(as.double(x))
  stop("covariate \"", name, "\" is of class ", paste(class(x), collapse = "/"),
       "; a covariate must be a number or an ordered factor (ordinal), or a factor, character or logical (nominal)")
}

oxlan <- function(formula, data, method = "logrank", threads = NULL, max_cuts = NULL, na.action = na.pass,
                  control = oxlan_control(), subset, weights, id) {
  call <- match.call()
  frame <- parent.frame()
  .in_call(.fit(call, frame, method, threads, max_cuts, na.action, control,
                source = if (missing(data)) "data" else deparse(substitute(data), width.cutoff = 60L)[1L]), call)
}

## Terms of survival's model formulas that a tree has no use for: an error
## naming the term, never a covariate made of it or a term dropped in silence.
.refuse_special_terms <- function(mt) {
  for (v in as.list(attr(mt, "variables"))[-1L]) {
    if (!is.call(v) || !is.name(v[[1L]])) next
    fun <- as.character(v[[1L]])
    term <- deparse(v, width.cutoff = 60L)[1L]
    if (fun == "strata")
      stop("the formula's term ", term, ": oxlan grows one tree over all records and takes no strata; ",
           "give the variable as a covariate, or grow a tree per stratum")
    if (fun == "offset")
      stop("the formula's term ", term, ": a survival tree takes no offset; give the variable as a covariate ",
           "or leave it out")
    if (fun %in% c("cluster", "frailty", "tt"))
      stop("the formula's term ", term, ": oxlan takes no ", fun, "() term")
  }
}

## The model frame of a call's formula, data, subset, weights and id (the
## last two as its columns "(weights)" and "(id)"), as coxph builds it.
## Surv(start, stop, event) makes the start of an interval that does not end
## after it NA, with a warning; with na.pass the start is then taken from its
## own expression as the column "(entry)", so that the engine names the record.
.model_frame <- function(call, frame, na.action) {
  mf <- call[c(1L, match(c("formula", "data", "subset", "weights", "id"), names(call), 0L))]
  mf$na.action <- na.action
  mf[[1L]] <- quote(stats::model.frame)
  pass <- identical(na.action, stats::na.pass) || identical(na.action, "na.pass")
  emptied <- FALSE
  result <- withCallingHandlers(eval(mf, frame), warning = function(w) {
    if (pass && grepl("Stop time must be > start time", conditionMessage(w), fixed = TRUE)) {
      emptied <<- TRUE
      invokeRestart("muffleWarning")
    }
  })
  if (!emptied) return(result)
  response <- attr(attr(result, "terms"), "variables")[[2L]]
  start <- tryCatch(match.call(survival::Surv, response)$time, error = function(e) NULL)
  if (is.null(start)) return(result)
  mf$entry <- start
  suppressWarnings(eval(mf, frame))
}

## The response of a model frame as the engine takes it: each record's time
## (the end of its interval), status and, for Surv(start, stop, event), its
## entry time (NULL for Surv(time, status)).
.response_parts <- function(mf, what = "the response") {
  y <- stats::model.response(mf)
  if (!inherits(y, "Surv"))
    stop(what, " must be a survival object, as Surv(time, status) or Surv(start, stop, event) makes it")
  type <- attr(y, "type")
  if (!(type %in% c("right", "counting")))
    stop(what, " must be right-censored survival, Surv(time, status), or intervals of it, Surv(start, stop, event); ",
         "this one is of type \"", type, "\"")
  y <- unclass(y)
  if (type == "right") return(list(time = y[, "time"], status = y[, "status"], entry = NULL))
  entry <- y[, "start"]
  if (!is.null(mf[["(entry)"]])) entry <- ifelse(is.na(entry), as.double(mf[["(entry)"]]), entry)
  list(time = y[, "stop"], status = y[, "status"], entry = as.double(entry))
}

## The case weights and subjects of a model frame's kept records, as the
## engine takes them: weights as doubles (the engine checks their values),
## ids as a factor; NULL where not given.
.risk_columns <- function(mf, kept, source, id_name) {
  weights <- mf[["(weights)"]]
  if (!is.null(weights) && !is.numeric(weights)) stop("'weights' must be numeric")
  id <- mf[["(id)"]]
  ## The row names name records in the engine's messages about these columns only.
  y <- stats::model.response(mf)
  risky <- !is.null(weights) || !is.null(id) || identical(attr(y, "type"), "counting")
  list(weight = if (is.null(weights)) NULL else as.double(weights[kept]),
       id = if (is.null(id)) NULL else factor(id[kept]),
       id_name = id_name, row_names = if (risky) rownames(mf)[kept] else character(0))
}

## How messages name the subjects' column: the id argument as written.
.id_name <- function(call) if (is.null(call$id)) "id" else deparse(call$id, width.cutoff = 60L)[1L]

## The column name of the response's time for messages: the first argument of Surv(), as written.
.time_name <- function(formula) {
  response <- formula[[2L]]
  ## Surv(start, stop, event): the time is the interval's end.
  at <- if (is.call(response) && length(response) >= 4L) 3L else 2L
  if (is.call(response) && length(response) >= 2L) deparse(response[[at]], width.cutoff = 60L)[1L] else "time"
}

## A negative time is an error naming its column and row.
.refuse_negative_times <- function(time, mt) {
  negative <- which(time < 0)
  if (length(negative) > 0L)
    stop("column \"", .time_name(stats::formula(mt)), "\", row ", negative[1L], ": ", format(time[negative[1L]]),
         " is negative (a survival time is 0 or more)")
}

.fit <- function(call, frame, method, threads, max_cuts, na.action, control, source) {
  if (!inherits(control, "oxlan_control")) stop("'control' must be made by oxlan_control()")
  number <- .method_number(method)
  threads <- .positive_or_zero(threads, "threads")
  max_cuts <- .positive_or_zero(max_cuts, "max_cuts")

  mf <- .model_frame(call, frame, na.action)
  mt <- attr(mf, "terms")
  .refuse_special_terms(mt)
  response <- .response_parts(mf)
  ## The covariates: the variables that some term of the right side uses. The
  ## model frame's columns are the terms' variables in order, so they are taken
  ## by position: a name that needs backticks (`karno score`) is one column.
  factors <- attr(mt, "factors")
  used <- if (length(factors) == 0L) integer(0) else which(rowSums(factors) > 0)
  if (length(used) == 0L) stop("the formula names no covariate")
  x <- mf[used]
  names <- names(x)
  columns <- Map(.engine_column, x, names)

  time <- response$time
  status <- response$status
  .refuse_negative_times(time, mt)
  kept <- which(!is.na(time) & !is.na(status))
  if (length(kept) == 0L) stop("no record has both a time and a status")
  ## Without records to leave out, the columns go to the engine as they are, uncopied.
  risk <- .risk_columns(mf, kept, source, .id_name(call))
  engine <- .oxlan_fit(if (length(kept) == nrow(mf)) columns else lapply(columns, `[`, kept), names, as.double(time[kept]), status[kept] == 1, kept,
                       nrow(mf), number, threads, max_cuts, source, unclass(control),
                       if (is.null(response$entry)) NULL else response$entry[kept], risk$weight, risk$id, risk$id_name,
                       risk$row_names)

  ## A cross-validated choice at the end of a list given.
  for (w in engine$selection$warnings) warning(w, call. = FALSE)
  nodes <- as.data.frame(engine$nodes[setdiff(names(engine$nodes), c("left_levels", "right_levels"))],
                         stringsAsFactors = FALSE)
  nodes$left_levels <- engine$nodes$left_levels
  nodes$right_levels <- engine$nodes$right_levels
  rownames(nodes) <- nodes$node
  names(engine$km) <- nodes$node
  km <- engine$km[nodes$leaf]
  pruned <- nodes[nodes$in_pruned_tree, , drop = FALSE]
  leaves <- pruned$leaf
  pruned$left[leaves] <- NA_integer_
  pruned$right[leaves] <- NA_integer_
  for (column in c("var", "kind", "missing", "unseen")) pruned[[column]][leaves] <- NA_character_
  for (column in c("covariate")) pruned[[column]][leaves] <- NA_integer_
  for (column in c("cut", "lrank")) pruned[[column]][leaves] <- NA_real_
  pruned$missing_seen[leaves] <- NA
  pruned$left_levels[leaves] <- list(NULL)
  pruned$right_levels[leaves] <- list(NULL)
  pruned$km_median <- NA_real_
  pruned$km_median[leaves] <- vapply(km, function(curve) curve$median, numeric(1))

  where <- rep(NA_integer_, nrow(mf))
  where[kept] <- engine$where
  names(where) <- rownames(mf)

  ## What the methods show of the split nodes, from their training records:
  ## the Kaplan-Meier median; for an ordinal split, the split point that
  ## routes doubles as the engine routes their floats, and the numbers of its
  ## labels (an ordered factor's level), which send each training value the
  ## way the split does: print's close to the cut, plot's as short as can be.
  inner <- !leaves
  ordinal <- inner & pruned$kind == "ordinal"
  pruned$split_point <- NA_real_
  pruned$split_point[ordinal] <- .oxlan_split_points(pruned$cut[ordinal])
  ## A split of the missing values from the rest sends no value left (lo = -Inf).
  below <- .oxlan_node_summaries(pruned$node, pruned$parent, leaves, ifelse(ordinal, pruned$covariate, NA_integer_),
                                 pruned$split_point, where, time, status == 1, columns)
  pruned$km_median[inner] <- below$km_median[inner]
  ## With entry times or weights, the split nodes' medians over their risk sets, from the engine.
  if (!is.null(engine$risk_set_median)) pruned$km_median[inner] <- engine$risk_set_median[pruned$node[inner] + 1L]
  pruned$cut_label <- pruned$cut_short <- NA_character_
  pruned$cut_label[ordinal] <- .oxlan_cut_labels(pruned$cut[ordinal], below$lo[ordinal], below$hi[ordinal], TRUE)
  pruned$cut_short[ordinal] <- .oxlan_cut_labels(pruned$cut[ordinal], below$lo[ordinal], below$hi[ordinal], FALSE)
  ordered_levels <- lapply(Filter(is.ordered, x), levels)
  for (i in which(ordinal & pruned$var %in% names(ordered_levels)))
    pruned$cut_label[i] <- pruned$cut_short[i] <- ordered_levels[[pruned$var[i]]][floor(pruned$cut[i])]

  covariates <- engine$covariates
  levels <- stats::setNames(covariates$levels, covariates$name)
  levels <- levels[!vapply(levels, is.null, logical(1))]
  structure(list(
    call = call,
    method = number,
    method_name = .method_names()[number],
    pruned = pruned,
    grown = nodes,
    km = km,
    importance = engine$importance,
    where = where,
    covariates = data.frame(name = covariates$name, kind = covariates$kind,
                            class = vapply(x, function(v) class(v)[1L], character(1)),
                            row.names = NULL, stringsAsFactors = FALSE),
    levels = levels,
    ordered_levels = ordered_levels,
    variables = as.list(attr(mt, "variables"))[-1L][used],
    terms = mt,
    model = mf,
    na.action = attr(mf, "na.action"),
    n = c(records = engine$n_records, used = engine$n_used),
    deaths = sum(status[kept] == 1),
    weighted = engine$weighted,
    delayed_entry = engine$delayed_entry,
    control = control,
    prune_stat = engine$prune_stat,
    prune_choice = engine$selection,
    prune_table = engine$selection$candidates
  ), class = "oxlan")
}
