# Trees on (start, stop] data with case weights against R's survival, on the
# heart transplant data: every pruned leaf's Kaplan-Meier curve against
# survfit(Surv(start, stop, event) ~ 1, weights = w), and the root split's
# log-rank statistic against a direct computation over the same risk sets
# (hypergeometric variance of the weighted counts), method 3's root distance
# against the area between the daughters' survfit curves, and Harrell's C against
# concordance(Surv(start, stop, event) ~ risk, reverse = TRUE, weights = w).
# Usage: Rscript check_risk_sets.R OXLAN SOURCE_DIR WORK_DIR; exits 77 without
# the survival or jsonlite packages.
args <- commandArgs(trailingOnly = TRUE)
for (p in c("survival", "jsonlite"))
  if (!requireNamespace(p, quietly = TRUE)) { cat("skipped: no R package", p, "\n"); quit(status = 77) }
library(survival)
oxlan <- args[1]; src <- args[2]; setwd(args[3])
heart <- read.csv(file.path(src, "examples", "heart.csv"))
stopifnot(nrow(heart) == 172)

check <- function(label, got, want, tol = 1e-6) {
  if (length(got) != length(want) || any(abs(got - want) > tol * pmax(1, abs(want))))
    stop(label, ": oxlan ", paste(format(got), collapse = " "), " R ", paste(format(want), collapse = " "))
}

# Weights 1, 2, 3 in turn (the file's column w), and unit weights.
for (weighted in c(TRUE, FALSE)) {
  roles <- c("--time", "stop", "--status", "event", "--entry", "start", "--id", "id")
  roles <- c(roles, if (weighted) c("--weight", "w") else c("--ignore", "w"))
  status <- system2(oxlan, c("-q", "-f", "-m", "2", "--json", "-o", "heart", roles,
                             file.path(src, "examples", "heart.csv")), stdout = FALSE)
  if (status != 0) stop("oxlan failed")
  tree <- jsonlite::fromJSON("heart.json", simplifyVector = FALSE)$trees[[1]]
  system2(oxlan, c("predict", "-f", "-o", "nodes.csv", "heart.json", file.path(src, "examples", "heart.csv")),
          stdout = FALSE)
  node <- read.csv("nodes.csv")$node
  wt <- if (weighted) heart$w else rep(1, nrow(heart))
  leaves <- 0
  for (n in tree$nodes) {
    if (!isTRUE(n$pruned_leaf)) next
    rows <- node == n$id
    fit <- survfit(Surv(start, stop, event) ~ 1, data = heart[rows, ], weights = wt[rows])
    deaths <- fit$n.event > 0
    label <- sprintf("weighted %s, leaf %d", weighted, n$id)
    check(paste(label, "time"), unlist(n$km$time), fit$time[deaths])
    check(paste(label, "survival"), unlist(n$km$survival), fit$surv[deaths])
    check(paste(label, "at risk"), unlist(n$km$n_risk), fit$n.risk[deaths])
    check(paste(label, "deaths"), unlist(n$km$n_event), fit$n.event[deaths])
    leaves <- leaves + 1
  }
  stopifnot(leaves >= 2)

  # The root's split and its statistic, over the risk sets of (start, stop].
  root <- tree$nodes[[1]]
  x <- heart[[c("age", "year", "surgery", "transplant")[root$split$covariate]]]
  # The cut is the largest value going left, as a float: nearer to it than 1e-6 is that value.
  left <- x <= root$split$cut + 1e-6 * abs(root$split$cut)
  times <- sort(unique(heart$stop[heart$event == 1]))
  O <- sum(wt[left & heart$event == 1]); E <- 0; V <- 0
  for (t in times) {
    at <- heart$start < t & heart$stop >= t
    N <- sum(wt[at]); L <- sum(wt[at & left]); D <- sum(wt[heart$stop == t & heart$event == 1])
    E <- E + D * L / N
    if (N > 1) V <- V + D * (N - D) * L * (N - L) / (N^2 * (N - 1))
  }
  check(sprintf("weighted %s, root log-rank", weighted), root$lrank, (O - E)^2 / V, 1e-5)
  # No other division on that covariate scores more.
  best <- 0
  for (cut in sort(unique(x))) {
    l <- x <= cut
    if (sum(wt[l]) < 8 || sum(wt[!l]) < 8) next
    O <- sum(wt[l & heart$event == 1]); E <- 0; V <- 0
    for (t in times) {
      at <- heart$start < t & heart$stop >= t
      N <- sum(wt[at]); L <- sum(wt[at & l]); D <- sum(wt[heart$stop == t & heart$event == 1])
      E <- E + D * L / N
      if (N > 1) V <- V + D * (N - D) * L * (N - L) / (N^2 * (N - 1))
    }
    if (V > 0) best <- max(best, (O - E)^2 / V)
  }
  check(sprintf("weighted %s, best cut", weighted), root$lrank, best, 1e-5)

  # Harrell's C of the risk -RMST(tau) of each row's leaf curve, over the
  # pairs at risk together.
  score_roles <- c("--time", "stop", "--status", "event", "--entry", "start", if (weighted) c("--weight", "w"))
  system2(oxlan, c("score", score_roles, "--json", "score.json", "-f", "heart.json",
                   file.path(src, "examples", "heart.csv")), stdout = FALSE)
  score <- jsonlite::fromJSON("score.json", simplifyVector = FALSE)
  tau <- score$horizon
  rmst <- sapply(tree$nodes, function(n) {
    if (!isTRUE(n$pruned_leaf)) return(NA)
    time <- unlist(n$km$time); surv <- unlist(n$km$survival)
    knots <- c(0, time[time < tau], tau)
    sum(c(1, surv)[seq_len(length(knots) - 1)] * diff(knots))
  })
  scored <- heart
  scored$risk <- -rmst[node + 1]
  scored$weight <- wt
  k <- concordance(Surv(start, stop, event) ~ risk, data = scored, weights = weight, reverse = TRUE)
  check(sprintf("weighted %s, C", weighted), score$methods[[1]]$c, k$concordance, 1e-9)
  if (!is.null(score$methods[[1]]$ibs)) stop("an IBS with entry times")

  # Method 3: the root split's distance, the area between the daughters'
  # survfit curves over the intervals between the root's event times where
  # both have someone at risk; and no other cut of that covariate scores more.
  status <- system2(oxlan, c("-q", "-f", "-m", "3", "--json", "-o", "heart", roles,
                             file.path(src, "examples", "heart.csv")), stdout = FALSE)
  if (status != 0) stop("oxlan failed")
  root <- jsonlite::fromJSON("heart.json", simplifyVector = FALSE)$trees[[1]]$nodes[[1]]
  x <- heart[[c("age", "year", "surgery", "transplant")[root$split$covariate]]]
  times <- sort(unique(heart$stop[heart$event == 1 & wt > 0]))
  curve_at <- function(rows) {
    fit <- survfit(Surv(start, stop, event) ~ 1, data = heart[rows, ], weights = wt[rows])
    i <- findInterval(times, fit$time)
    ifelse(i == 0, 1, fit$surv[pmax(i, 1)])
  }
  at_risk <- function(rows) sapply(times, function(t) sum(wt[rows & heart$start < t & heart$stop >= t]))
  distance <- function(l) {
    both <- at_risk(l) > 0 & at_risk(!l) > 0
    if (max(at_risk(!l)) < 8) return(0)
    gap <- abs(curve_at(l) - curve_at(!l))
    m <- length(times)
    sum((diff(times) * gap[-m])[both[-m]])
  }
  left <- x <= root$split$cut + 1e-6 * abs(root$split$cut)
  check(sprintf("weighted %s, root Kaplan-Meier distance", weighted), root$statistic, distance(left), 1e-5)
  best <- 0
  for (cut in sort(unique(x))) {
    l <- x <= cut
    if (sum(wt[l]) >= 8 && sum(wt[!l]) >= 8) best <- max(best, distance(l))
  }
  check(sprintf("weighted %s, best distance", weighted), root$statistic, best, 1e-5)
}
cat("ok\n")
