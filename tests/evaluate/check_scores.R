# oxlan score against R: Harrell's C by survival::concordance(reverse = TRUE)
# and the integrated Brier score by a direct implementation of Graf et al.
# (1999) written here, on every method's tree of three data sets; then with
# case weights, G from survfit(Surv(time, 1 - status) ~ 1, weights = w) and
# each record's loss weighted by w.
# Usage: Rscript check_scores.R OXLAN SOURCE_DIR WORK_DIR; exits 77 without
# the survival or jsonlite packages.
args <- commandArgs(trailingOnly = TRUE)
for (p in c("survival", "jsonlite"))
  if (!requireNamespace(p, quietly = TRUE)) { cat("skipped: no R package", p, "\n"); quit(status = 77) }
oxlan <- args[1]; src <- args[2]; setwd(args[3])

run <- function(...) {
  status <- system2(oxlan, c(...), stdout = FALSE)
  if (status != 0) stop("oxlan ", paste(c(...), collapse = " "), " failed")
}

# The step curve S on [0, Inf): 1 before the first time, last value carried forward.
step_at <- function(time, surv, t) { k <- findInterval(t, time); ifelse(k == 0, 1, surv[pmax(k, 1)]) }
step_before <- function(time, surv, t) { k <- findInterval(t, time, left.open = TRUE); ifelse(k == 0, 1, surv[pmax(k, 1)]) }

rmst <- function(time, surv, tau) {
  knots <- c(0, time[time < tau], tau)
  values <- step_at(time, surv, knots[-length(knots)])
  sum(values * diff(knots))
}

# IBS: BS(t) is constant between consecutive breakpoints; evaluate it at each
# piece's left end from the definition, record by record.
ibs <- function(time, status, curves, leaf, gtime, gsurv, tau, w = rep(1, length(time))) {
  breaks <- sort(unique(c(0, time, unlist(lapply(curves, `[[`, "time")), gtime)))
  breaks <- breaks[breaks >= 0 & breaks < tau]
  widths <- diff(c(breaks, tau))
  g_minus <- step_before(gtime, gsurv, time)
  w_event <- ifelse(g_minus > 0, 1 / g_minus, 0)
  total <- 0
  for (k in seq_along(breaks)) {
    t <- breaks[k]
    s <- vapply(seq_along(time), function(i) step_at(curves[[leaf[i]]]$time, curves[[leaf[i]]]$surv, t), 0)
    g <- step_at(gtime, gsurv, t)
    bs <- (s^2 * (time <= t & status == 1) * w_event + (1 - s)^2 * (time > t) * ifelse(g > 0, 1 / g, 0))
    total <- total + sum(w * bs) / sum(w) * widths[k]
  }
  total / tau
}

check <- function(name, file, roles, event_value, weighted = FALSE) {
  score_roles <- c("--time", "time", "--status", "status", if (event_value != 1) c("--event", event_value),
                   if (weighted) c("--weight", "w"))
  stem <- paste0("r-", name)
  run(c("-q", "-f", "--json", "-o", stem, roles, file))
  run(c("score", "-f", "--json", paste0(stem, "-score.json"), score_roles, paste0(stem, ".json"), file))
  trees <- jsonlite::fromJSON(paste0(stem, ".json"), simplifyVector = FALSE)
  scores <- jsonlite::fromJSON(paste0(stem, "-score.json"), simplifyVector = FALSE)
  sep <- if (grepl("\\.tsv$", file)) "\t" else ","
  d <- read.table(file, header = TRUE, sep = sep, check.names = FALSE, na.strings = c("NA", ""))
  keep <- !is.na(d$time) & !is.na(d$status)
  time <- as.numeric(d$time[keep]); status <- as.integer(d$status[keep] == event_value)
  w <- if (weighted) as.numeric(d$w[keep]) else rep(1, length(time))
  tau <- scores$horizon
  stopifnot(abs(tau - unname(quantile(time, 0.75))) < 1e-12)
  g <- survival::survfit(survival::Surv(time, 1 - status) ~ 1, weights = w)
  gtime <- g$time[g$n.event > 0]; gsurv <- g$surv[g$n.event > 0]
  for (k in seq_along(trees$trees)) {
    tree <- trees$trees[[k]]
    m <- tree$method
    pred <- read.csv(text = system2(oxlan, c("predict", "-m", m, paste0(stem, ".json"), file), stdout = TRUE))
    node <- pred$node[keep]
    leaves <- sort(unique(node))
    curves <- lapply(leaves, function(id) {
      km <- tree$nodes[[id + 1]]$km
      list(time = as.numeric(unlist(km$time)), surv = as.numeric(unlist(km$survival)))
    })
    leaf <- match(node, leaves)
    risk <- -vapply(curves, function(cv) rmst(cv$time, cv$surv, tau), 0)[leaf]
    c_r <- survival::concordance(survival::Surv(time, status) ~ risk, weights = w, reverse = TRUE)$concordance
    got <- scores$methods[[k]]
    stopifnot(got$method == m)
    ibs_r <- ibs(time, status, curves, leaf, gtime, gsurv, tau, w)
    cat(sprintf("%s method %d: C %.12f (R %.12f), IBS %.12f (R %.12f)\n", name, m, got$c, c_r, got$ibs, ibs_r))
    if (abs(got$c - c_r) > 1e-10) stop(name, " method ", m, ": C differs from survival::concordance")
    if (abs(got$ibs - ibs_r) > 1e-10) stop(name, " method ", m, ": IBS differs from the direct computation")
  }
  # The null model: one curve of all the records.
  km <- survival::survfit(survival::Surv(time, status) ~ 1, weights = w)
  null_curve <- list(list(time = km$time[km$n.event > 0], surv = km$surv[km$n.event > 0]))
  null_r <- ibs(time, status, null_curve, rep(1L, length(time)), gtime, gsurv, tau, w)
  cat(sprintf("%s null: IBS %.12f (R %.12f)\n", name, scores$null$ibs, null_r))
  if (abs(scores$null$ibs - null_r) > 1e-10) stop(name, ": the null model's IBS differs")
}

check("veteran", file.path(src, "examples/veteran.csv"),
      c("--time", "time", "--status", "status", "--nominal", "celltype"), 1)
check("lung", file.path(src, "examples/lung.csv"),
      c("--time", "time", "--status", "status", "--event", "2"), 2)
check("pbc", file.path(src, "examples/pbc.tsv"),
      c("--time", "time", "--status", "status", "--event", "2", "--nominal", "sex", "--ignore", "id"), 2)
# Case weights 0 to 3 on lung (a weight of 0 too) and pbc, methods 1 and 2.
for (name in c("lung", "pbc")) {
  file <- file.path(src, if (name == "lung") "examples/lung.csv" else "examples/pbc.tsv")
  sep <- if (name == "pbc") "\t" else ","
  d <- read.table(file, header = TRUE, sep = sep, check.names = FALSE, na.strings = c("NA", ""))
  d$w <- (seq_len(nrow(d)) * 7) %% 4
  weighted_file <- paste0("weighted-", name, ".csv")
  write.csv(d, weighted_file, row.names = FALSE, na = "")
  roles <- c("-m", "1,2", "--time", "time", "--status", "status", "--event", "2", "--weight", "w",
             if (name == "lung") c("--nominal", "sex") else c("--nominal", "sex", "--ignore", "id"))
  check(paste0("weighted-", name), weighted_file, roles, 2, weighted = TRUE)
}
cat("all scores agree with R\n")
