## R's conventions: nobs, fitted and residuals; newdata as a matrix; warnings
## for unseen levels; errors that name the function the user called.

fit <- oxlan(Surv(time, status) ~ celltype + karno + age, survival::veteran, threads = 2)

test_that("nobs, fitted and residuals follow R's conventions", {
  l <- survival::lung
  l$time[1:2] <- NA
  lfit <- oxlan(Surv(time, status) ~ age + sex + ph.ecog, l, threads = 2)
  expect_equal(nobs(lfit), 226)
  expect_equal(fitted(lfit), predict(lfit, type = "median"))
  expect_true(all(is.na(fitted(lfit)[1:2])))

  # Martingale residuals: the status less the node's Nelson-Aalen cumulative
  # hazard at the record's own time, as survfit gives it; they sum to 0 in
  # every node.
  r <- residuals(lfit)
  expect_length(r, nrow(l))
  expect_true(all(is.na(r[1:2])))
  for (leaf in unique(na.omit(lfit$where))) {
    rows <- which(lfit$where == leaf)
    km <- survival::survfit(Surv(time, status) ~ 1, l[rows, ], ctype = 1)
    hazard <- summary(km, times = l$time[rows], extend = TRUE)$cumhaz
    expect_equal(unname(r[rows]), (l$status[rows] == 2) - hazard[rank(l$time[rows], ties.method = "min")],
                 tolerance = 1e-12, info = paste("node", leaf))
    expect_equal(sum(r[rows]), 0, tolerance = 1e-9)
  }
  expect_error(residuals(lfit, type = "deviance"), "martingale")
})

test_that("newdata may be a matrix", {
  v <- survival::veteran
  numbers <- oxlan(Surv(time, status) ~ karno + age + diagtime, v, threads = 2)
  m <- as.matrix(v[c("karno", "age", "diagtime")])
  expect_equal(as.vector(predict(numbers, m)), as.vector(numbers$where))
})

test_that("a level never seen in training is warned of once per call, naming covariate and level", {
  v <- survival::veteran[1:4, ]
  v$celltype <- c("unknown", "squamous", "unknown", "other")
  warnings <- character(0)
  node <- withCallingHandlers(predict(fit, v),
                              warning = function(w) {
                                warnings <<- c(warnings, conditionMessage(w))
                                invokeRestart("muffleWarning")
                              })
  expect_length(warnings, 1)
  expect_equal(warnings, paste("covariate \"celltype\" has \"unknown\", \"other\", never seen in training:",
                               "such records go to the daughter with more cases"))
  expect_equal(attr(node, "unseen")[c(1, 3, 4)], c(TRUE, TRUE, TRUE))
  expect_silent(predict(fit, survival::veteran))
})

test_that("errors name oxlan() and predict(), not their helpers", {
  v <- survival::veteran
  call_of <- function(expr) deparse(conditionCall(tryCatch(expr, error = identity)))[1]
  expect_match(call_of(oxlan(Surv(time, status) ~ karno, v, method = "cart")), "^oxlan\\(")
  expect_match(call_of(oxlan(Surv(time, status) ~ karno, v, threads = 0)), "^oxlan\\(")
  expect_match(call_of(predict(fit, data.frame(age = 60))), "^predict\\(")
  expect_match(call_of(predict(fit, v, type = "survival")), "^predict\\(")
})
