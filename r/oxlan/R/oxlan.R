## Fitting: the model frame, the response and covariates in the engine's
## terms, the call into the engine, and the fit object.

.method_names <- c("likelihood", "logrank", "km", "adaptive", "global")

.method_number <- function(method) {
  if (length(method) != 1L || is.na(method))
    stop("'method' must be one method: one of ", paste0('"', .method_names, '"', collapse = ", "), " or 1 to 5")
  if (is.numeric(method)) {
    if (!(method %in% 1:5)) stop("'method' must be a number from 1 to 5, or one of ",
                                 paste0('"', .method_names, '"', collapse = ", "))
    return(as.integer(method))
  }
  number <- match(as.character(method), .method_names)
  if (is.na(number))
    stop("'method' \"", method, "\" is not a method; use one of ",
         paste0('"', .method_names, '"', collapse = ", "), " or 1 to 5")
  number
}

.positive_or_zero <- function(value, what) {
  if (is.null(value)) return(0L)
  if (length(value) != 1L || is.na(value) || !is.numeric(value) || value < 1 || value != round(value) ||
      value > .Machine$integer.max)
    stop("'", what, "' must be NULL or a whole number of at least 1")
  as.integer(value)
}

## A covariate as the engine takes it: numbers (ordinal) or labels (nominal).
.engine_column <- function(x, name) {
  if (is.factor(x) || is.character(x) || is.logical(x)) {
    return(as.character(x))
  }
  if (is.numeric(x) && is.null(dim(x))) return(as.double(x))
  stop("covariate \"", name, "\" is of class ", paste(class(x), collapse = "/"),
       "; a covariate must be a number (ordinal), or a factor, character or logical (nominal)")
}

oxlan <- function(formula, data, method = "logrank", threads = NULL, max_cuts = NULL, na.action = na.pass,
                  control = oxlan_control()) {
  call <- match.call()
  if (!inherits(control, "oxlan_control")) stop("'control' must be made by oxlan_control()")
  number <- .method_number(method)
  threads <- .positive_or_zero(threads, "threads")
  max_cuts <- .positive_or_zero(max_cuts, "max_cuts")
  source <- if (missing(data)) "data" else paste(deparse(substitute(data), width.cutoff = 60L)[1L], collapse = "")

  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("formula", "data", "na.action"), names(mf), 0L))]
  mf$na.action <- na.action
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  mt <- attr(mf, "terms")
  y <- model.response(mf)
  if (!inherits(y, "Surv")) stop("the response must be a survival object, as Surv(time, status) makes it")
  if (attr(y, "type") != "right")
    stop("the response must be right-censored survival, Surv(time, status); this one is of type \"",
         attr(y, "type"), "\"")
  ## The covariates: the variables that some term of the right side uses.
  factors <- attr(mt, "factors")
  used <- if (length(factors) == 0L) character(0) else rownames(factors)[rowSums(factors) > 0]
  if (length(used) == 0L) stop("the formula names no covariate")
  x <- mf[used]
  names <- names(x)
  columns <- Map(.engine_column, x, names)

  time <- unclass(y)[, "time"]
  status <- unclass(y)[, "status"]
  kept <- which(!is.na(time) & !is.na(status))
  if (length(kept) == 0L) stop("no record has both a time and a status")
  engine <- tryCatch(.oxlan_fit(lapply(columns, `[`, kept), names, as.double(time[kept]), status[kept] == 1, kept,
                                nrow(mf), number, threads, max_cuts, source, unclass(control)),
                     error = function(e) stop(simpleError(conditionMessage(e), call)))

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

  covariates <- engine$covariates
  levels <- stats::setNames(covariates$levels, covariates$name)
  levels <- levels[!vapply(levels, is.null, logical(1))]
  structure(list(
    call = call,
    method = number,
    method_name = .method_names[number],
    pruned = pruned,
    grown = nodes,
    km = km,
    importance = .importance(pruned),
    where = where,
    covariates = data.frame(name = covariates$name, kind = covariates$kind,
                            class = vapply(x, function(v) class(v)[1L], character(1)),
                            row.names = NULL, stringsAsFactors = FALSE),
    levels = levels,
    terms = mt,
    model = mf,
    n = c(records = engine$n_records, used = engine$n_used),
    deaths = sum(status[kept] == 1),
    control = control
  ), class = "oxlan")
}
