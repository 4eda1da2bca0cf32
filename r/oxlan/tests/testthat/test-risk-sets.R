## Trees on (start, stop] rows with case weights against R's survival: the
## curves, the root's log-rank statistic and C over the same risk sets, and a
## weight of k as k copies of the record.

## survival::heart with weights in turn: whole (1, 2, 3) or not (0.5, 1.25,
## 2.5, exact in a float, so that both sides weigh the same numbers).
heart_data <- function(weights) {
  h <- survival::heart
  h$w <- rep(weights, length.out = nrow(h))
  h
}

## survival::pbcseq in the counting-process form: one row per visit of a
## subject, from the visit's day to the next visit (the last to futime), an
## event (death, status 2) on the subject's last row only.
pbcseq_data <- function(weights) {
  p <- survival::pbcseq
  p <- p[order(p$id, p$day), ]
  following <- ave(p$day, p$id, FUN = function(d) c(d[-1L], NA))
  last <- is.na(following)
  p$start <- p$day
  p$stop <- ifelse(last, p$futime, following)
  p$event <- as.integer(last & p$status == 2)
  p <- p[p$stop > p$start, c("id", "start", "stop", "event", "age", "sex", "bili", "albumin", "protime", "edema")]
  p$w <- rep(weights, length.out = nrow(p))
  rownames(p) <- NULL
  p
}

risk_cases <- list(
  list(name = "heart", data = function(w) heart_data(w),
       formula = Surv(start, stop, event) ~ age + year + surgery + transplant),
  list(name = "pbcseq", data = function(w) pbcseq_data(w),
       formula = Surv(start, stop, event) ~ age + sex + bili + albumin + protime + edema)
)
weight_sets <- list(whole = c(1, 2, 3), fractional = c(0.5, 1.25, 2.5))

## Every combination of data, weights and method, fitted once.
risk_fits <- local({
  fits <- list()
  for (case in risk_cases) for (wname in names(weight_sets)) for (method in 1:2) {
    d <- case$data(weight_sets[[wname]])
    fit <- oxlan(case$formula, d, method = method, weights = w, id = id, threads = 2)
    fits[[length(fits) + 1L]] <- list(label = paste(case$name, wname, "method", method), data = d, fit = fit,
                                      method = method)
  }
  fits
})

test_that("every node's curve is survfit's over its rows' risk sets and weights", {
  for (f in risk_fits) {
    fit <- f$fit
    expect_gt(sum(fit$pruned$leaf), 1L)
    for (i in fit$pruned$node) {
      rows <- rows_below(fit, i)
      sf <- survival::survfit(Surv(start, stop, event) ~ 1, data = f$data[rows, ], weights = w)
      label <- paste(f$label, "node", i)
      expect_equal(fit$pruned$km_median[fit$pruned$node == i], unname(summary(sf)$table["median"]), info = label)
      if (!fit$pruned$leaf[fit$pruned$node == i]) next
      km <- fit$km[[as.character(i)]]
      deaths <- sf$n.event > 0
      expect_equal(km$time, sf$time[deaths], info = label)
      expect_equal(km$survival, sf$surv[deaths], tolerance = 1e-12, info = label)
      expect_equal(km$n_risk, sf$n.risk[deaths], tolerance = 1e-12, info = label)
      expect_equal(km$n_event, sf$n.event[deaths], tolerance = 1e-12, info = label)
    }
  }
})

## The log-rank statistic of the rows `left` against the rest over the risk
## sets entry < t <= stop, with the hypergeometric variance of the weighted counts.
weighted_logrank <- function(d, left) {
  times <- sort(unique(d$stop[d$event == 1]))
  o_minus_e <- 0
  v <- 0
  for (t in times) {
    at <- d$start < t & d$stop >= t
    n <- sum(d$w[at]); l <- sum(d$w[at & left]); dead <- d$stop == t & d$event == 1
    deaths <- sum(d$w[dead])
    o_minus_e <- o_minus_e + sum(d$w[dead & left]) - deaths * l / n
    if (n > 1) v <- v + deaths * (n - deaths) * l * (n - l) / (n^2 * (n - 1))
  }
  o_minus_e^2 / v
}

test_that("method 2's root statistic is the log-rank statistic over the same risk sets", {
  for (f in Filter(function(f) f$method == 2, risk_fits)) {
    fit <- f$fit
    root <- fit$pruned[fit$pruned$node == 0L, ]
    left <- seq_len(nrow(f$data)) %in% rows_below(fit, root$left)
    expect_equal(root$lrank, weighted_logrank(f$data, left), tolerance = 1e-5, info = f$label)
  }
})

test_that("C counts the pairs at risk together by the product of their weights, as concordance()", {
  for (f in risk_fits) {
    score <- oxlan_score(f$fit, f$data, weights = w)
    expect_true(is.na(score$IBS), info = f$label)
    tau <- score$horizon
    rmst <- vapply(f$fit$km, function(k) {
      knots <- c(0, k$time[k$time < tau], tau)
      sum(c(1, k$survival)[seq_len(length(knots) - 1L)] * diff(knots))
    }, numeric(1))
    d <- f$data
    d$risk <- -rmst[as.character(predict(f$fit, d))]
    k <- survival::concordance(Surv(start, stop, event) ~ risk, data = d, weights = w, reverse = TRUE)
    expect_equal(score$C, k$concordance, tolerance = 1e-9, info = f$label)
  }
  # Without weights, the pairs at risk together, each counting 1.
  f <- risk_fits[[1L]]
  d <- f$data
  unweighted <- oxlan_score(f$fit, d)
  tau <- unweighted$horizon
  rmst <- vapply(f$fit$km, function(k) {
    knots <- c(0, k$time[k$time < tau], tau)
    sum(c(1, k$survival)[seq_len(length(knots) - 1L)] * diff(knots))
  }, numeric(1))
  d$risk <- -rmst[as.character(predict(f$fit, d))]
  expect_equal(unweighted$C, survival::concordance(Surv(start, stop, event) ~ risk, data = d, reverse = TRUE)$concordance,
               tolerance = 1e-9)
  expect_output(print(unweighted), "not available with entry times")
})

## The grown tree's splits and the pruned leaves' curves, which copies and weights must share.
tree_shape <- function(fit) {
  g <- fit_nodes(fit)[c("node", "in_pruned", "leaf", "var", "cut", "left", "right", "missing")]
  list(nodes = g, lrank = fit$pruned$lrank,
       curves = lapply(fit$km, function(k) k[c("time", "survival", "n_risk", "n_event")]))
}

test_that("a whole weight k grows the tree of k copies of the record; entries all 0 are no entry", {
  h <- heart_data(c(1, 2, 3))
  # A nominal covariate of four levels beside the ordinal ones.
  h$band <- factor(c("a", "b", "c", "d")[findInterval(h$age, c(-Inf, -10, -3, 3))])
  copies <- h[rep(seq_len(nrow(h)), h$w), ]
  nominal_splits <- 0L
  for (method in 1:2) {
    for (formula in list(Surv(start, stop, event) ~ year + band + surgery, Surv(stop, event) ~ age + band + transplant)) {
      weighted <- oxlan(formula, h, method = method, weights = w, threads = 2)
      copied <- oxlan(formula, copies, method = method, threads = 2)
      expect_equal(tree_shape(weighted), tree_shape(copied), tolerance = 1e-5,
                   info = paste("method", method, deparse(formula)))
      nominal_splits <- nominal_splits + sum(weighted$grown$kind == "nominal", na.rm = TRUE)
    }
    plain <- oxlan(Surv(stop, event) ~ age + year, h, method = method, threads = 2)
    zero <- oxlan(Surv(0 * stop, stop, event) ~ age + year, h, method = method, threads = 2)
    expect_equal(tree_shape(zero), tree_shape(plain))
    expect_false(zero$delayed_entry)
  }
  expect_gt(nominal_splits, 0L)
})

test_that("a bad entry, weight or id is an error naming the record", {
  h <- heart_data(c(1, 2, 3))
  f <- Surv(start, stop, event) ~ age + year
  cases <- list(
    list(edit = function(d) { d$start[5] <- d$stop[5]; d }, args = list(), error = "row 5 of d: the entry time 36 is not .* below the time 36"),
    list(edit = function(d) { d$stop[9] <- 0.5 * d$start[9]; d }, args = list(), error = "row 9 of d: the entry time"),
    list(edit = function(d) { d$w[7] <- -1; d }, args = list(weights = quote(w)), error = "row 7 of d: the weight -1 is not a finite number from 0"),
    list(edit = function(d) { d$w[8] <- NA; d }, args = list(weights = quote(w)), error = "row 8 of d: the weight"),
    list(edit = function(d) { d$w[2] <- Inf; d }, args = list(weights = quote(w)), error = "row 2 of d: the weight"),
    list(edit = function(d) { d$start[6] <- 20; d }, args = list(id = quote(id)),
         error = "row 6 of d: column \"id\": \"4\" has the interval \\(20, 39\\], which overlaps \\(0, 36\\] in row 5 of d"),
    list(edit = function(d) { d$w <- as.character(d$w); d }, args = list(weights = quote(w)), error = "'weights' must be numeric"),
    list(edit = function(d) d, args = list(method = 4), error = "method 4 \\(adaptive\\) does not take delayed entry")
  )
  for (case in cases) {
    d <- case$edit(h)
    expect_error(do.call(oxlan, c(list(f, quote(d), threads = 2), case$args)), case$error, info = case$error)
  }
  # The rows are named by the data's own row names, a subset's too.
  d <- h
  d$w[40] <- -2
  expect_error(oxlan(f, d, weights = w, subset = id > 10, threads = 2), "row 40 of d: the weight -2")
  expect_error(oxlan_score(risk_fits[[1]]$fit, d, weights = w), "row 40 of 'newdata': the weight -2")
  d <- h
  d$start[12] <- d$stop[12]
  expect_error(suppressWarnings(oxlan_score(risk_fits[[1]]$fit, d)), "row 12 of 'newdata': the entry time")
  # Cross-validation takes the entries, weights and ids to the engine, whose
  # messages reach the user as they are.
  expect_error(oxlan_cv(f, h, method = 2, weights = w, id = id, folds = 3, threads = 2), NA)
  overlap <- paste("row 4 of h: column \"id\": \"3\" has the interval (0, 16], which overlaps (0, 1] in row 3 of h:",
                   "the records of one id must not overlap in time")
  e <- tryCatch(oxlan_cv(Surv(stop, event) ~ age + year, h, method = 2, id = id, threads = 2), error = identity)
  expect_identical(conditionMessage(e), overlap)
})

test_that("subset, weights and id pass through the model frame together", {
  h <- heart_data(c(1, 2, 3))
  fit <- oxlan(Surv(start, stop, event) ~ age + year, h, weights = w, id = id, subset = transplant == 0, threads = 2)
  kept <- h[h$transplant == 0, ]
  direct <- oxlan(Surv(start, stop, event) ~ age + year, kept, weights = kept$w, id = kept$id, threads = 2)
  expect_equal(tree_shape(fit), tree_shape(direct))
  expect_equal(fit$grown$weight[1], sum(kept$w))
  expect_equal(unname(fit$where), unname(direct$where))
})

test_that("what takes a tree takes one of (start, stop] rows with weights", {
  f <- risk_fits[[2L]]  # heart, whole weights, method 2
  fit <- f$fit
  d <- f$data
  expect_equal(as.integer(predict(fit, d)), as.integer(fit$where))
  s <- predict(fit, d, type = "survival", times = c(10, 100))
  expect_equal(dim(s), c(nrow(d), 2L))
  expect_equal(unname(fitted(fit)), unname(fit$pruned$km_median[match(fit$where, fit$pruned$node)]))
  # Martingale residuals over each row's interval: their weighted sum is 0 in every leaf.
  r <- residuals(fit)
  expect_equal(as.vector(tapply(r * d$w, fit$where, sum)), rep(0, sum(fit$pruned$leaf)), tolerance = 1e-9)
  skip_if_not_installed("partykit")
  party <- partykit::as.party(fit)
  expect_equal(unname(predict(party, newdata = d, type = "node")), unname(party$info$node_of[as.character(fit$where)]))
})

test_that("print, summary and plot show the weights beside the rows, and what the middle time is", {
  h <- heart_data(c(0.5, 1.25, 2.5))
  f <- Surv(start, stop, event) ~ age + year + surgery + transplant
  cases <- list(list(fit = oxlan(f, h, weights = w, id = id, method = 2, threads = 2), weighted = TRUE, entry = TRUE),
                list(fit = oxlan(f, h, method = 2, threads = 2), weighted = FALSE, entry = TRUE),
                list(fit = oxlan(Surv(stop, event) ~ age + year, h, weights = w, method = 2, threads = 2),
                     weighted = TRUE, entry = FALSE))
  for (case in cases) {
    fit <- case$fit
    tree <- fit$pruned
    info <- paste("weighted", case$weighted, "entry", case$entry)
    text <- capture.output(print(fit))
    rows <- grep("^ *[0-9]+\\) ", text, value = TRUE)
    expect_length(rows, nrow(tree))
    ## Each node's row: n and deaths, then in brackets their weights.
    shown <- regmatches(rows, regexec("\\[([0-9.]+) ([0-9.]+)\\]", rows))
    at <- match(as.integer(sub("^ *([0-9]+)\\).*", "\\1", rows)), tree$node)
    if (case$weighted) {
      expect_equal(as.numeric(vapply(shown, `[`, "", 2L)), tree$weight[at],
                   tolerance = 1e-6, info = info)
      expect_equal(as.numeric(vapply(shown, `[`, "", 3L)), tree$weighted_deaths[at], tolerance = 1e-6, info = info)
    } else {
      expect_true(all(lengths(shown) == 0L), info = info)
    }
    expect_equal(any(grepl("middle stop time", text)), case$entry, info = info)
    expect_equal(any(grepl("middle follow-up time", text)), !case$entry, info = info)
    s <- summary(fit)
    leaves <- tree[tree$leaf, ]
    expect_equal(s$leaves$weight, if (case$weighted) leaves$weight, info = info)
    expect_equal(s$leaves$weighted_deaths, if (case$weighted) leaves$weighted_deaths, info = info)
    summary_text <- capture.output(print(s))
    expect_equal(any(grepl("weighted_deaths", summary_text)), case$weighted, info = info)
    expect_equal(any(grepl("rows at risk over (start, stop]", summary_text, fixed = TRUE)), case$entry, info = info)
    expect_equal(any(grepl("103 subjects", summary_text)), !is.null(fit$model[["(id)"]]), info = info)
    ## The drawing's terminal boxes: rows and deaths, and their weights.
    grDevices::pdf(NULL)
    plot(fit)
    labels <- unlist(lapply(grid::grid.grab()$children, function(g) if (inherits(g, "text")) g$label))
    grDevices::dev.off()
    boxes <- grep("^node [0-9]+\n", labels, value = TRUE)
    expect_length(boxes, sum(tree$leaf))
    expect_equal(all(grepl("n=[0-9]+ w=[0-9.]+\nd=[0-9]+ w=[0-9.]+$", boxes)), case$weighted, info = info)
    expect_equal(any(grepl(" rows", labels[1L])), case$entry, info = info)
  }
})

test_that("methods 1 and 2 on (start, stop] rows with weights give the command line's trees and curves", {
  h <- heart_data(c(0.5, 1.25, 2.5))
  cli <- cli_trees(h, c("--time", "stop", "--status", "event", "--entry", "start", "--weight", "w", "--id", "id",
                        "--nominal", "transplant"), methods = "1,2")
  for (method in 1:2) {
    fit <- oxlan(Surv(start, stop, event) ~ age + year + surgery + transplant, h, method = method, weights = w,
                 id = id, threads = 2)
    tree <- cli$trees[[method]]
    expect_equal(fit_nodes(fit), json_nodes(tree, cli$covariates), info = paste("method", method))
    for (nd in tree$nodes) {
      if (!isTRUE(nd$pruned_leaf)) next
      km <- fit$km[[as.character(nd$id)]]
      expect_equal(km$survival, as.numeric(unlist(nd$km$survival)), tolerance = 1e-12)
      expect_equal(km$n_risk, as.numeric(unlist(nd$km$n_risk)), tolerance = 1e-12)
    }
  }
})
