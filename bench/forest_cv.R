## Out-of-sample C and IBS of oxlan's forests (methods 1 to 5) beside
## ranger's, by 5-fold cross-validation with the same folds for both, on data
## sets of R's survival package. The IBS is Graf's, G from the training
## folds, on [0, tau], tau the 75th percentile of all times; exact between the
## steps of the curves and of G.
##   Rscript bench/forest_cv.R [TREES] [THREADS]     (R_LIBS with oxlan and ranger)
args <- commandArgs(TRUE)
trees <- if (length(args) >= 1) as.integer(args[1]) else 500L
threads <- if (length(args) >= 2) as.integer(args[2]) else 4L
suppressPackageStartupMessages({library(survival); library(oxlan); library(ranger)})

sets <- list(
  lung = within(na.omit(survival::lung[, -1]), {status <- status - 1; sex <- factor(sex)}),
  veteran = within(survival::veteran, {trt <- factor(trt); prior <- factor(prior)}),
  pbc = within(na.omit(survival::pbc[, -1]), {status <- as.integer(status == 2); sex <- factor(sex)}),
  colon = within(na.omit(survival::colon[survival::colon$etype == 2, -c(1, 2, 16)]), {rx <- factor(rx)}),
  gbsg = within(survival::gbsg[, -1], {time <- rfstime; rfstime <- NULL}),
  rotterdam = within(survival::rotterdam[, c("age", "meno", "size", "grade", "nodes", "pgr", "er", "hormon", "chemo", "dtime", "death")],
                     {time <- dtime; status <- death; dtime <- NULL; death <- NULL}),
  flchain = within(na.omit(survival::flchain[, c("age", "sex", "kappa", "lambda", "flc.grp", "creatinine", "mgus", "futime", "death")]),
                   {time <- futime + 0.5; status <- death; futime <- NULL; death <- NULL}),
  mgus2 = within(na.omit(survival::mgus2[, -1]), {time <- futime; status <- death; futime <- NULL; death <- NULL;
                                                  ptime <- NULL; pstat <- NULL}),
  nwtco = within(survival::nwtco[, c("instit", "histol", "stage", "age", "edrel", "rel")],
                 {time <- edrel; status <- rel; edrel <- NULL; rel <- NULL})
)

ibs <- function(S, grid, time, event, train_time, train_event, tau) {
  G <- survfit(Surv(train_time, 1 - train_event) ~ 1)
  Gat <- stepfun(G$time, c(1, G$surv))
  Gbefore <- function(t) Gat(t - 1e-9 * max(1, abs(t)))
  cuts <- sort(unique(c(0, grid[grid < tau], G$time[G$time < tau], time[time < tau])))
  widths <- diff(c(cuts, tau))
  total <- 0
  for (i in seq_along(time)) {
    Si <- stepfun(grid, c(1, S[i, ]))(cuts)
    dead <- if (event[i] == 1) { g <- Gbefore(time[i]); if (g > 0) 1 / g else 0 } else 0
    g <- Gat(cuts); w <- ifelse(g > 0, 1 / g, 0)
    total <- total + sum(ifelse(time[i] <= cuts, Si^2 * dead, (1 - Si)^2 * w) * widths)
  }
  total / length(time) / tau
}

rows <- list()
only <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else names(sets)
for (name in only) {
  d <- sets[[name]]
  if (nrow(d) > 3000) d <- d[seq_len(3000), ]
  set.seed(1)
  fold <- sample(rep(1:5, length.out = nrow(d)))
  tau <- quantile(d$time, 0.75, names = FALSE)
  form <- Surv(time, status) ~ .
  scores <- list()
  for (k in 1:5) {
    train <- d[fold != k, ]; test <- d[fold == k, ]
    fits <- list()
    for (m in 1:5) {
      f <- oxlan_forest(form, train, method = m, n_trees = trees, seed = k, threads = threads)
      grid <- f$event_times
      S <- predict(f, test, type = "survival")
      fits[[paste0("oxlan ", m)]] <- list(risk = predict(f, test, type = "risk"), S = S, grid = grid)
    }
    r <- ranger(form, train, num.trees = trees, min.node.size = 5, num.threads = threads, seed = k)
    p <- predict(r, test, num.threads = threads)
    fits[["ranger"]] <- list(risk = rowSums(p$chf), S = p$survival, grid = p$unique.death.times)
    for (model in names(fits)) {
      x <- fits[[model]]
      c <- concordance(Surv(test$time, test$status) ~ x$risk, reverse = TRUE)$concordance
      b <- ibs(x$S, x$grid, test$time, test$status, train$time, train$status, tau)
      scores[[model]] <- rbind(scores[[model]], c(c, b))
    }
  }
  for (model in names(scores)) {
    rows[[length(rows) + 1]] <- data.frame(data = name, n = nrow(d), model = model,
                                           C = mean(scores[[model]][, 1]), IBS = mean(scores[[model]][, 2]))
  }
  cat(name, "done\n", file = stderr())
}
out <- do.call(rbind, rows)
print(format(out, digits = 4), row.names = FALSE)
