## Printing, summaries, data frames, predictions and the partykit conversion
## of a fit.

## The condition that sends a case from node i's parent to node i.
.condition <- function(tree, i) {
  node <- tree[tree$node == i, ]
  parent <- tree[tree$node == node$parent, ]
  side <- if (parent$left == i) "left" else "right"
  if (parent$kind == "ordinal") {
    text <- paste(parent$var, if (side == "left") "<=" else ">", parent$cut_label)
    if (isTRUE(parent$missing_seen) && parent$missing == side) text <- paste(text, "or NA")
  } else {
    levels <- if (side == "left") parent$left_levels[[1]] else parent$right_levels[[1]]
    text <- paste0(parent$var, " = ", paste(levels, collapse = ","))
  }
  text
}

## Nodes of the pruned tree, each before its daughters, left first.
.preorder <- function(tree) {
  order <- integer(0)
  visit <- function(i) {
    order <<- c(order, i)
    node <- tree[tree$node == i, ]
    if (!node$leaf) {
      visit(node$left)
      visit(node$right)
    }
  }
  visit(0L)
  order
}

## A time for print: NA (a median not reached) as "NA".
.time_text <- function(x, digits) if (is.na(x)) "NA" else format(x, digits = digits)

## " (pruned at X[, min leaf L], chosen by K-fold cross-validation, seed S, 1-SE rule)", or "" for fixed rules.
.prune_choice_text <- function(choice) {
  if (is.null(choice)) return("")
  paste0(" (pruned at ", format(choice$prune_stat), if (isTRUE(choice$by_leaf)) paste0(", min leaf ", choice$min_leaf),
         ", chosen by ", if (choice$repeats > 1) paste0(choice$repeats, " x "),
         choice$folds, "-fold cross-validation, seed ", format(choice$seed), ", ",
         if (choice$rule == "1-SE") "1-SE rule" else "best mean IBS", ")")
}

## The subjects of a fit with an id: the distinct ids of the rows used.
.subjects <- function(x) {
  id <- x$model[["(id)"]]
  if (is.null(id)) NA_integer_ else length(unique(id[!is.na(x$where)]))
}

## What the counts and the medians of a fit with entry times or weights
## count, for print and summary; NULL for plain data.
.risk_note <- function(weighted, entry, weight, deaths, digits) {
  if (!weighted && !entry) return(NULL)
  paste0(if (entry) "rows at risk over (start, stop]", if (weighted && entry) "; ",
         if (weighted) paste0("case weights summing to ", format(weight, digits = digits),
                              ", of the deaths ", format(deaths, digits = digits)),
         "\n(n and deaths count rows", if (weighted) ", [in brackets] their weights",
         "; the Kaplan-Meier curves and their medians are over the risk sets", if (weighted) ", weighted", ")")
}

## The name and meaning of the middle time of a node's rows: with entry
## times, the middle of the rows' stop times, which is no follow-up time.
.middle_time_text <- function(x) {
  if (isTRUE(x$delayed_entry))
    c("middle stop time", "the middle stop time of the node's rows, censored ones included (not a follow-up time)")
  else c("middle follow-up time", "the middle time of the node's cases, censored ones included")
}

print.oxlan <- function(x, digits = getOption("digits"), ...) {
  tree <- x$pruned
  weighted <- isTRUE(x$weighted)
  cat("oxlan survival tree, method ", x$method, " (", x$method_name, ")\n", sep = "")
  subjects <- .subjects(x)
  cat("n = ", x$n[["used"]], if (!is.na(subjects)) paste0(" rows of ", subjects, " subjects (id)"),
      if (x$n[["used"]] < x$n[["records"]])
        paste0(" (", x$n[["records"]] - x$n[["used"]], " without a time or status left out)"), "\n", sep = "")
  note <- .risk_note(weighted, isTRUE(x$delayed_entry), x$grown$weight[1L], x$grown$weighted_deaths[1L], digits)
  if (!is.null(note)) cat(note, "\n", sep = "")
  cat("pruned: ", nrow(tree), " nodes, ", sum(tree$leaf), " terminal; grown: ", nrow(x$grown), " nodes",
      .prune_choice_text(x$prune_choice), "\n\n", sep = "")
  middle <- .middle_time_text(x)
  cat("node), split, n, deaths, ", if (weighted) "[weight, weighted deaths], ", middle[1L], ", Kaplan-Meier median\n",
      "      ", middle[1L], ": ", middle[2L], "\n",
      "      Kaplan-Meier median: NA where the curve stays above 0.5\n",
      "      * denotes terminal node\n\n", sep = "")
  for (i in .preorder(tree)) {
    node <- tree[tree$node == i, ]
    split <- if (i == 0L) "root" else .condition(tree, i)
    cat(strrep("  ", node$depth), node$node, ") ", split, " ", node$n, " ", node$deaths, " ",
        if (weighted) paste0("[", format(node$weight, digits = digits), " ", format(node$weighted_deaths, digits = digits),
                             "] "),
        .time_text(node$median, digits), " ", .time_text(node$km_median, digits), if (node$leaf) " *", "\n",
        sep = "")
  }
  invisible(x)
}

summary.oxlan <- function(object, ...) {
  tree <- object$pruned
  leaves <- tree[tree$leaf, ]
  rules <- vapply(leaves$node, function(i) {
    path <- character(0)
    while (i != 0L) {
      path <- c(.condition(tree, i), path)
      i <- tree$parent[tree$node == i]
    }
    if (length(path) == 0L) "all cases" else paste(path, collapse = " & ")
  }, character(1))
  weighted <- isTRUE(object$weighted)
  table <- data.frame(node = leaves$node, n = leaves$n, deaths = leaves$deaths, row.names = NULL)
  if (weighted) {
    table$weight <- leaves$weight
    table$weighted_deaths <- leaves$weighted_deaths
  }
  table$median <- leaves$median
  table$km_median <- leaves$km_median
  table$rule <- rules
  structure(list(
    call = object$call, method = object$method, method_name = object$method_name, n = object$n,
    subjects = .subjects(object), deaths = object$deaths, weighted = weighted,
    delayed_entry = isTRUE(object$delayed_entry),
    weight = if (weighted) object$grown$weight[1L], weighted_deaths = if (weighted) object$grown$weighted_deaths[1L],
    nodes = nrow(tree), grown = nrow(object$grown), leaves = table,
    splits = tree[!tree$leaf, c("node", "var", "n", if (weighted) "weight", "lrank", "statistic")],
    importance = object$importance, prune_choice = object$prune_choice
  ), class = "summary.oxlan")
}

print.summary.oxlan <- function(x, digits = getOption("digits"), ...) {
  cat("Call:\n")
  print(x$call)
  cat("\nmethod ", x$method, " (", x$method_name, "); ", x$n[["used"]], " cases of ", x$n[["records"]],
      " records", if (!is.na(x$subjects)) paste0(" (", x$subjects, " subjects by id)"), ", ", x$deaths, " deaths\n",
      sep = "")
  note <- .risk_note(x$weighted, x$delayed_entry, x$weight, x$weighted_deaths, digits)
  if (!is.null(note)) cat(note, "\n", sep = "")
  cat("pruned tree: ", x$nodes, " nodes, ", nrow(x$leaves), " terminal (grown tree: ", x$grown, " nodes)",
      .prune_choice_text(x$prune_choice), "\n", sep = "")
  if (!is.null(x$prune_choice)) {
    cat("\nPruning thresholds scored by cross-validation (leaves: the tree on all the records; C, IBS: means ",
        "of the held-out folds, IBS up to ", format(x$prune_choice$horizon), "):\n", sep = "")
    print(x$prune_choice$candidates, row.names = FALSE, digits = digits)
  }
  if (nrow(x$splits) > 0L) {
    cat("\nSplits (lrank: the split's log-rank statistic, by which pruning decides):\n")
    print(x$splits, row.names = FALSE, digits = digits)
  }
  if (length(x$importance) > 0L) {
    cat("\nVariable importance (the kept splits' lrank summed per covariate):\n")
    print(round(x$importance, 2))
  }
  middle <- .middle_time_text(x)
  cat("\nTerminal nodes (", if (x$weighted) "weight: the rows' weights summed, weighted_deaths: the deaths'; ",
      "median: ", middle[2L], "; km_median: the median of the Kaplan-Meier curve", if (x$weighted) ", weighted",
      "):\n", sep = "")
  print(x$leaves[setdiff(names(x$leaves), "rule")], row.names = FALSE, digits = digits)
  cat("\nRules:\n")
  cat(paste0(format(paste0("node ", x$leaves$node, ":")), " ", x$leaves$rule, "\n"), sep = "")
  invisible(x)
}

as.data.frame.oxlan <- function(x, row.names = NULL, optional = FALSE, tree = c("pruned", "grown"), ...) {
  tree <- match.arg(tree)
  nodes <- if (tree == "pruned") x$pruned else x$grown
  if (tree == "grown") {
    nodes$km_median <- NA_real_
    nodes$km_median[nodes$leaf] <- x$pruned$km_median[match(nodes$node[nodes$leaf], x$pruned$node)]
  }
  collapse <- function(levels) vapply(levels, function(l) if (is.null(l)) NA_character_ else
    paste(l, collapse = ","), character(1))
  nodes$left_levels <- collapse(nodes$left_levels)
  nodes$right_levels <- collapse(nodes$right_levels)
  if (!is.null(row.names)) rownames(nodes) <- row.names
  nodes
}

## The covariates of newdata as the tree's splits read them: each the value
## of its variable in newdata (a matrix is taken as a data frame), numbers
## for ordinal splits (an ordered factor's codes by level), labels for
## nominal ones. A level never seen in training is named in one warning.
.route_values <- function(object, newdata, call) {
  if (is.matrix(newdata)) newdata <- as.data.frame(newdata, stringsAsFactors = FALSE)
  covariates <- object$covariates
  used <- unique(object$pruned$covariate[!object$pruned$leaf])
  values <- vector("list", nrow(covariates))
  unseen <- character(0)
  n <- NULL
  for (j in used) {
    name <- covariates$name[j]
    value <- tryCatch(eval(object$variables[[j]], as.data.frame(newdata), environment(object$terms)),
                      error = function(e) stop("newdata lacks covariate \"", name, "\", which the tree splits on"))
    if (!is.null(object$ordered_levels[[name]])) {
      levels <- object$ordered_levels[[name]]
      if (!is.numeric(value)) {
        text <- as.character(value)
        value <- as.double(match(text, levels))
        unseen <- c(unseen, .unseen_levels(name, text[!is.na(text) & is.na(value)],
                                           "not one of its levels: such records go where missing values go"))
      }
    } else if (covariates$kind[j] == "nominal") {
      value <- as.character(value)
      levels <- object$levels[[name]]
      seen <- value %in% levels | is.na(value)
      if (!all(seen)) {
        numbers <- suppressWarnings(as.double(value[!seen]))
        seen[!seen] <- !is.na(numbers) & numbers %in% suppressWarnings(as.double(levels))
      }
      unseen <- c(unseen, .unseen_levels(name, value[!seen],
                                         "never seen in training: such records go to the daughter with more cases"))
    } else {
      if (!is.numeric(value)) stop("covariate \"", name, "\" is ordinal in the tree, but newdata holds ",
                                   paste(class(value), collapse = "/"), " values there")
      value <- as.double(value)
    }
    if (!is.null(n) && length(value) != n) stop("the covariates of newdata differ in length")
    n <- length(value)
    values[[j]] <- value
  }
  if (length(unseen) > 0L) warning(simpleWarning(paste(unseen, collapse = "; "), call))
  list(values = values, n = if (is.null(n)) NROW(newdata) else n)
}

.unseen_levels <- function(name, values, what) {
  values <- unique(values)
  if (length(values) == 0L) return(character(0))
  paste0("covariate \"", name, "\" has ", paste0('"', values, '"', collapse = ", "), ", ", what)
}

## The call of an S3 method as the user wrote it: predict(fit, ...), not predict.oxlan(fit, ...).
.generic_call <- function(call, generic) {
  call[[1L]] <- as.name(generic)
  call
}

predict.oxlan <- function(object, newdata, type = c("node", "median", "middle_time", "survival"), times = NULL,
                          conf.int = FALSE, conf.type = c("log-log", "log", "plain"), ...) {
  call <- .generic_call(sys.call(), "predict")
  .in_call(.predict(object, newdata, match.arg(type), times, call, conf.int, match.arg(conf.type)), call)
}

.predict <- function(object, newdata, type, times, call, conf.int = FALSE, conf.type = "log-log") {
  if (missing(newdata)) {
    node <- object$where
    unseen <- rep(FALSE, length(node))
    row_names <- names(node)
  } else {
    routed <- .route_values(object, newdata, call)
    ## The grown tree's rows are indexed by node number; the pruned leaves end the walk.
    result <- .oxlan_route(object$grown, routed$values, routed$n)
    node <- result$node
    unseen <- result$unseen
    row_names <- if (!is.null(rownames(newdata)) && NROW(newdata) == length(node)) rownames(newdata) else NULL
  }
  tree <- object$pruned
  at <- match(node, tree$node)
  ## The fit's own records: na.exclude pads the records it left out with NA, as rpart's predict does.
  value <- .predict_type(object, type, times, node, at, unseen, row_names, conf.int, conf.type)
  if (!missing(newdata) || is.null(object$na.action)) return(value)
  if (!is.list(value)) return(stats::naresid(object$na.action, value))
  for (part in c("surv", "lower", "upper")) value[[part]] <- stats::naresid(object$na.action, value[[part]])
  value
}

.predict_type <- function(object, type, times, node, at, unseen, row_names, conf.int, conf.type) {
  tree <- object$pruned
  switch(type,
    node = structure(stats::setNames(node, row_names), unseen = unseen),
    median = stats::setNames(tree$km_median[at], row_names),
    middle_time = stats::setNames(tree$median[at], row_names),
    survival = {
      if (is.null(times) || !is.numeric(times) || anyNA(times))
        stop("type = \"survival\" needs 'times', the times at which to give the survival")
      leaf_curves <- .oxlan_survival_at(object$km, as.double(times))
      s <- leaf_curves[match(as.character(node), names(object$km)), , drop = FALSE]
      dimnames(s) <- list(row_names, paste0("S(", format(times, trim = TRUE), ")"))
      if (isFALSE(conf.int)) return(s)
      level <- if (isTRUE(conf.int)) 0.95 else conf.int
      limits <- .oxlan_conf_limits_at(object$km, as.double(times), conf.type, as.double(level))
      rows <- match(as.character(node), names(object$km))
      bound <- function(m) { m <- m[rows, , drop = FALSE]; dimnames(m) <- dimnames(s); m }
      list(surv = s, lower = bound(limits$lower), upper = bound(limits$upper), conf.int = level, conf.type = conf.type)
    })
}

nobs.oxlan <- function(object, ...) object$n[["used"]]

fitted.oxlan <- function(object, ...) predict(object, type = "median")

residuals.oxlan <- function(object, type = "martingale", ...) {
  if (!identical(type, "martingale"))
    stop(simpleError("'type' must be \"martingale\", the residuals that oxlan gives",
                     .generic_call(sys.call(), "residuals")))
  y <- .response_parts(object$model)
  curve <- match(as.character(object$where), names(object$km))
  hazard <- .oxlan_cumulative_hazard(object$km, curve, y$time)
  ## A record at risk over (entry, time] gathers the hazard of that interval only.
  if (!is.null(y$entry)) hazard <- hazard - .oxlan_cumulative_hazard(object$km, curve, y$entry)
  stats::naresid(object$na.action,
                 stats::setNames(ifelse(is.na(object$where), NA_real_, (y$status == 1) - hazard), names(object$where)))
}

as.party.oxlan <- function(obj, ...) {
  if (!requireNamespace("partykit", quietly = TRUE)) stop("as.party needs the package partykit")
  tree <- obj$pruned
  covariates <- obj$covariates
  mf <- obj$model
  kept <- !is.na(obj$where)
  ## The covariates as the model frame holds them: a factor keeps its own
  ## levels (partykit compares them with newdata's), a character or logical
  ## column becomes a factor of the training labels.
  ## A nominal covariate gets one more level, last, for the values never seen
  ## in training, which predict gives it, so that partykit sends them where
  ## the engine does.
  data <- mf[kept, covariates$name, drop = FALSE]
  for (j in seq_len(nrow(covariates))) {
    x <- data[[j]]
    if (is.character(x) || is.logical(x)) x <- factor(as.character(x), levels = obj$levels[[covariates$name[j]]])
    if (is.factor(x) && !is.ordered(x)) data[[j]] <- factor(x, levels = c(levels(x), .unseen_level(levels(x))))
    else if (is.numeric(x)) data[[j]] <- as.double(x)
  }
  id <- 0L
  party_id <- integer(0)
  build <- function(i) {
    id <<- id + 1L
    own <- id
    party_id[as.character(i)] <<- own
    node <- tree[tree$node == i, ]
    if (node$leaf) return(partykit::partynode(own))
    prob <- if (node$missing == "left") c(1, 0) else c(0, 1)
    j <- node$covariate
    surrogates <- NULL
    split <- if (node$kind == "ordinal") {
      partykit::partysplit(j, breaks = node$split_point, right = TRUE, prob = prob)
    } else {
      ## The split names the levels present in the node (partykit labels it
      ## from its index); a surrogate on the same covariate, with an index for
      ## every level, sends the absent ones (NA in the split's index) where
      ## the engine sends a value the split never saw. Missing values stay NA
      ## in both and go to the missing side by prob.
      levels <- levels(data[[j]])
      present <- ifelse(levels %in% node$left_levels[[1]], 1L, ifelse(levels %in% node$right_levels[[1]], 2L, NA_integer_))
      if (anyNA(present)) {
        routed <- present
        routed[is.na(routed)] <- if (node$unseen == "left") 1L else 2L
        surrogates <- list(partykit::partysplit(j, index = routed, prob = prob))
      }
      partykit::partysplit(j, index = present, prob = prob)
    }
    kids <- list(build(node$left), build(node$right))
    partykit::partynode(own, split = split, kids = kids, surrogates = surrogates)
  }
  root <- build(0L)
  response <- stats::model.response(mf)[kept]
  fitted <- data.frame("(fitted)" = unname(party_id[as.character(obj$where[kept])]), check.names = FALSE)
  fitted[["(response)"]] <- response
  ## partykit's curves of the nodes (survfit on the node's records) count the case weights.
  if (!is.null(mf[["(weights)"]])) fitted[["(weights)"]] <- as.double(mf[["(weights)"]][kept])
  p <- partykit::party(root, data = data, fitted = fitted, terms = obj$terms,
                       info = list(method = paste0("oxlan (", obj$method_name, ")"), node_of = party_id))
  class(p) <- c("oxlan_party", "constparty", class(p))
  p
}

## The level of a nominal covariate in as.party's data that stands for the
## values never seen in training: a name none of its levels has.
.unseen_level <- function(levels) {
  name <- "(unseen)"
  while (name %in% levels) name <- paste0("(", name, ")")
  name
}

## partykit's drawing of a converted tree, the labels of a nominal split's
## two branches (lists of levels, which may be wide) set one line apart, so
## that they do not run into each other; other labels as partykit sets them.
.edge_labels <- function(obj, ...) {
  nominal <- partykit::edge_simple(obj, ..., justmin = 0, just = "alternate")
  other <- partykit::edge_simple(obj, ...)
  function(node, i) {
    if (is.null(partykit::breaks_split(partykit::split_node(node)))) nominal(node, i) else other(node, i)
  }
}
class(.edge_labels) <- "grapcon_generator"

plot.oxlan_party <- function(x, edge_panel = .edge_labels, ...) {
  plot_party <- utils::getS3method("plot", "constparty", envir = asNamespace("partykit"))
  plot_party(x, edge_panel = edge_panel, ...)
}

## partykit's predictions, with newdata's covariates first given the classes
## and levels of the party's data (numbers as doubles), so that partykit
## routes every record itself: its fallback through model.frame would drop
## the records with a missing value.
predict.oxlan_party <- function(object, newdata = NULL, ...) {
  if (!is.null(newdata)) {
    newdata <- as.data.frame(newdata, stringsAsFactors = FALSE)
    for (name in names(object$data)) {
      if (!(name %in% names(newdata))) next
      template <- object$data[[name]]
      if (is.factor(template) && !is.ordered(template)) {
        ## A value never seen in training takes the level kept for such values.
        text <- as.character(newdata[[name]])
        levels <- levels(template)
        text[!is.na(text) & !(text %in% levels)] <- levels[length(levels)]
        newdata[[name]] <- factor(text, levels = levels)
      } else if (is.factor(template) && !identical(levels(newdata[[name]]), levels(template)))
        newdata[[name]] <- factor(as.character(newdata[[name]]), levels = levels(template),
                                  ordered = is.ordered(template))
      else if (is.double(template) && is.numeric(newdata[[name]]))
        newdata[[name]] <- as.double(newdata[[name]])
    }
  }
  predict_party <- utils::getS3method("predict", "party", envir = asNamespace("partykit"))
  predict_party(object, newdata = newdata, ...)
}
