## Printing, summaries, data frames, predictions and the partykit conversion
## of a fit.

.number_text <- function(x) ifelse(is.na(x), "NA", as.character(x))

## The condition that sends a case from node i's parent to node i.
.condition <- function(tree, i) {
  node <- tree[tree$node == i, ]
  parent <- tree[tree$node == node$parent, ]
  side <- if (parent$left == i) "left" else "right"
  if (parent$kind == "ordinal") {
    text <- paste(parent$var, if (side == "left") "<=" else ">", .number_text(parent$cut))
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

print.oxlan <- function(x, digits = getOption("digits"), ...) {
  tree <- x$pruned
  cat("oxlan survival tree, method ", x$method, " (", x$method_name, ")\n", sep = "")
  cat("n = ", x$n[["used"]], if (x$n[["used"]] < x$n[["records"]])
    paste0(" (", x$n[["records"]] - x$n[["used"]], " without a time or status left out)"), "\n", sep = "")
  cat("pruned: ", nrow(tree), " nodes, ", sum(tree$leaf), " terminal; grown: ", nrow(x$grown), " nodes\n\n",
      sep = "")
  cat("node), split, n, deaths, median\n",
      "      median: the middle time of the node's cases, censored ones included\n",
      "      * denotes terminal node\n\n", sep = "")
  for (i in .preorder(tree)) {
    node <- tree[tree$node == i, ]
    split <- if (i == 0L) "root" else .condition(tree, i)
    cat(strrep("  ", node$depth), node$node, ") ", split, " ", node$n, " ", node$deaths, " ",
        format(node$median, digits = digits), if (node$leaf) " *", "\n", sep = "")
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
  structure(list(
    call = object$call, method = object$method, method_name = object$method_name, n = object$n,
    deaths = object$deaths, nodes = nrow(tree), grown = nrow(object$grown),
    leaves = data.frame(node = leaves$node, n = leaves$n, deaths = leaves$deaths, median = leaves$median,
                        km_median = leaves$km_median, rule = rules, row.names = NULL, stringsAsFactors = FALSE),
    splits = tree[!tree$leaf, c("node", "var", "n", "lrank", "statistic")],
    importance = object$importance
  ), class = "summary.oxlan")
}

print.summary.oxlan <- function(x, digits = getOption("digits"), ...) {
  cat("Call:\n")
  print(x$call)
  cat("\nmethod ", x$method, " (", x$method_name, "); ", x$n[["used"]], " cases of ", x$n[["records"]],
      " records, ", x$deaths, " deaths\n", sep = "")
  cat("pruned tree: ", x$nodes, " nodes, ", nrow(x$leaves), " terminal (grown tree: ", x$grown, " nodes)\n",
      sep = "")
  if (nrow(x$splits) > 0L) {
    cat("\nSplits (lrank: the split's log-rank statistic, by which pruning decides):\n")
    print(x$splits, row.names = FALSE, digits = digits)
  }
  if (length(x$importance) > 0L) {
    cat("\nVariable importance (the kept splits' lrank summed per covariate):\n")
    print(round(x$importance, 2))
  }
  cat("\nTerminal nodes (median: of the cases' times; km_median: of the Kaplan-Meier curve):\n")
  print(x$leaves[c("node", "n", "deaths", "median", "km_median")], row.names = FALSE, digits = digits)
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

## The covariates of newdata as the tree's splits read them.
.route_values <- function(object, newdata) {
  covariates <- object$covariates
  used <- unique(object$pruned$covariate[!object$pruned$leaf])
  values <- vector("list", nrow(covariates))
  n <- NULL
  for (j in used) {
    name <- covariates$name[j]
    value <- tryCatch(eval(str2lang(name), newdata, environment(object$terms)),
                      error = function(e) stop("newdata lacks covariate \"", name, "\", which the tree splits on",
                                               call. = FALSE))
    if (covariates$kind[j] == "nominal") {
      value <- as.character(value)
    } else {
      if (!is.numeric(value)) stop("covariate \"", name, "\" is ordinal in the tree, but newdata holds ",
                                   paste(class(value), collapse = "/"), " values there", call. = FALSE)
      value <- as.double(value)
    }
    if (!is.null(n) && length(value) != n) stop("the covariates of newdata differ in length", call. = FALSE)
    n <- length(value)
    values[[j]] <- value
  }
  list(values = values, n = if (is.null(n)) NROW(newdata) else n)
}

predict.oxlan <- function(object, newdata, type = c("node", "median", "survival"), times = NULL, ...) {
  type <- match.arg(type)
  if (missing(newdata)) {
    node <- object$where
    unseen <- rep(FALSE, length(node))
    row_names <- names(node)
  } else {
    routed <- .route_values(object, newdata)
    ## The grown tree's rows are indexed by node number; the pruned leaves end the walk.
    result <- .oxlan_route(object$grown, routed$values, routed$n)
    node <- result$node
    unseen <- result$unseen
    row_names <- if (is.data.frame(newdata) && nrow(newdata) == length(node)) rownames(newdata) else NULL
  }
  tree <- object$pruned
  at <- match(node, tree$node)
  switch(type,
    node = structure(stats::setNames(node, row_names), unseen = unseen),
    median = stats::setNames(tree$median[at], row_names),
    survival = {
      if (is.null(times) || !is.numeric(times) || anyNA(times))
        stop("type = \"survival\" needs 'times', the times at which to give the survival")
      leaf_curves <- .oxlan_survival_at(object$km, as.double(times))
      s <- leaf_curves[match(as.character(node), names(object$km)), , drop = FALSE]
      dimnames(s) <- list(row_names, paste0("S(", format(times, trim = TRUE), ")"))
      s
    })
}

as.party.oxlan <- function(obj, ...) {
  if (!requireNamespace("partykit", quietly = TRUE)) stop("as.party needs the package partykit")
  tree <- obj$pruned
  covariates <- obj$covariates
  mf <- obj$model
  kept <- !is.na(obj$where)
  data <- mf[kept, covariates$name, drop = FALSE]
  for (j in seq_len(nrow(covariates))) {
    if (covariates$kind[j] == "nominal" || covariates$class[j] %in% c("factor", "character", "logical")) {
      x <- data[[j]]
      extra <- if (is.factor(x)) levels(x) else character(0)
      data[[j]] <- factor(as.character(x), levels = unique(c(obj$levels[[covariates$name[j]]], extra)))
    }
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
    split <- if (node$kind == "ordinal") {
      partykit::partysplit(j, breaks = node$cut, right = TRUE, prob = prob)
    } else {
      levels <- levels(data[[j]])
      index <- ifelse(levels %in% node$left_levels[[1]], 1L,
                      ifelse(levels %in% node$right_levels[[1]], 2L, if (node$unseen == "left") 1L else 2L))
      partykit::partysplit(j, index = index, prob = prob)
    }
    kids <- list(build(node$left), build(node$right))
    partykit::partynode(own, split = split, kids = kids)
  }
  root <- build(0L)
  response <- stats::model.response(mf)[kept]
  fitted <- data.frame("(fitted)" = unname(party_id[as.character(obj$where[kept])]), check.names = FALSE)
  fitted[["(response)"]] <- response
  p <- partykit::party(root, data = data, fitted = fitted, terms = obj$terms,
                       info = list(method = paste0("oxlan (", obj$method_name, ")"), node_of = party_id))
  class(p) <- c("constparty", class(p))
  p
}
