## The growth rules of a fit, checked here so that a bad value is named as
## the R argument it is, against the engine's ranges. The defaults of
## oxlan_control() are the engine's (a test holds them to its table).

## The engine's default and range of a parameter, by its name.
.parameter <- function(name) .oxlan_parameters()[[name]]
.least <- function(name) as.integer(.parameter(name)$least)

.whole <- function(value, what, lowest, highest = .Machine$integer.max) {
  if (length(value) != 1L || !is.numeric(value) || is.na(value) || value != round(value) ||
      value < lowest || value > highest)
    stop("'", what, "' must be a whole number from ", lowest,
         if (highest == .Machine$integer.max) " up" else paste(" to", highest), call. = FALSE)
  as.integer(value)
}

oxlan_control <- function(min_split = NULL, min_leaf = 8, max_depth = 10, max_nodes = 39, prune_stat = 4,
                          prune = TRUE, nominal_order = FALSE, cv_folds = 5, cv_repeats = 1, cv_seed = 1,
                          prune_candidates = NULL, min_leaf_candidates = NULL) {
  ## "cv": the leaf size chosen by cross-validation, with min_split twice it unless given.
  leaf_by_cv <- identical(min_leaf, "cv")
  min_split_given <- !is.null(min_split)
  if (leaf_by_cv) {
    min_split <- if (min_split_given) .whole(min_split, "min_split", .least("min_split"))
                 else as.integer(.parameter("min_split")$default)
  } else {
    min_leaf <- .whole(min_leaf, "min_leaf", .least("min_leaf"))
    ## As the command line: without min_split, the larger of its default and two leaves.
    min_split <- if (!min_split_given) max(as.integer(.parameter("min_split")$default), 2L * min_leaf)
                 else .whole(min_split, "min_split", 2L * min_leaf)
  }
  max_depth <- .whole(max_depth, "max_depth", .least("max_depth"))
  max_nodes <- .whole(max_nodes, "max_nodes", .least("max_nodes"), as.integer(.parameter("max_nodes")$most))
  ## "cv": the threshold chosen by cross-validation, by the 1-SE rule ("cv-best": the best mean IBS).
  by_cv <- is.character(prune_stat) && length(prune_stat) == 1L && prune_stat %in% c("cv", "cv-best")
  if (!by_cv && (length(prune_stat) != 1L || !is.numeric(prune_stat) || !is.finite(prune_stat) || prune_stat < 0))
    stop("'prune_stat' must be a finite number of at least 0, \"cv\" or \"cv-best\"", call. = FALSE)
  if (length(prune) != 1L || !is.logical(prune) || is.na(prune))
    stop("'prune' must be TRUE or FALSE", call. = FALSE)
  if (by_cv && !prune) stop("'prune_stat = \"", prune_stat, "\"' and 'prune = FALSE' exclude each other", call. = FALSE)
  if (length(nominal_order) != 1L || !is.logical(nominal_order) || is.na(nominal_order))
    stop("'nominal_order' must be TRUE or FALSE", call. = FALSE)
  cv_folds <- .whole(cv_folds, "cv_folds", .least("folds"))
  cv_repeats <- .whole(cv_repeats, "cv_repeats", .least("repeats"))
  if (length(cv_seed) != 1L || !is.numeric(cv_seed) || is.na(cv_seed) || cv_seed < 0 || cv_seed != round(cv_seed) ||
      cv_seed >= 2^53)
    stop("'cv_seed' must be a whole number from 0 to 2^53", call. = FALSE)
  if (!is.null(prune_candidates)) {
    if (!by_cv) stop("'prune_candidates' applies to prune_stat = \"cv\"", call. = FALSE)
    if (!is.numeric(prune_candidates) || length(prune_candidates) == 0L || any(!is.finite(prune_candidates)) ||
        any(prune_candidates < 0))
      stop("'prune_candidates' must be finite numbers of at least 0", call. = FALSE)
    prune_candidates <- as.double(prune_candidates)
  }
  if (!is.null(min_leaf_candidates)) {
    if (!leaf_by_cv) stop("'min_leaf_candidates' applies to min_leaf = \"cv\"", call. = FALSE)
    min_leaf_candidates <- vapply(min_leaf_candidates, .whole, integer(1), "min_leaf_candidates", 1L)
    if (length(min_leaf_candidates) == 0L) stop("'min_leaf_candidates' must list leaf sizes", call. = FALSE)
  }
  structure(list(min_split = min_split, min_leaf = min_leaf, max_depth = max_depth, max_nodes = max_nodes,
                 prune_stat = if (by_cv) prune_stat else as.double(prune_stat), prune = prune,
                 nominal_order = nominal_order, cv_folds = cv_folds, cv_repeats = cv_repeats,
                 cv_seed = as.double(cv_seed), prune_candidates = prune_candidates,
                 min_leaf_candidates = min_leaf_candidates, min_split_given = min_split_given),
            class = "oxlan_control")
}
