test_that("oxlan_cv deals the command line's folds and scores every fit", {
  skip_if(Sys.getenv("OXLAN_BINARY") == "", "OXLAN_BINARY is not set")
  csv <- tempfile(fileext = ".csv")
  write.csv(survival::veteran, csv, row.names = FALSE)
  out <- tempfile()
  status <- system2(Sys.getenv("OXLAN_BINARY"),
                    c("cv", "-m", "2,3", "--repeats", "2", "--seed", "7", "--json", "-o", out,
                      "--time", "time", "--status", "status", "--nominal", "celltype", csv), stdout = FALSE)
  expect_equal(status, 0L)
  doc <- jsonlite::fromJSON(paste0(out, "-cv.json"))
  cv <- oxlan_cv(Surv(time, status) ~ ., data = survival::veteran, method = c("logrank", "km"),
                 repeats = 2, seed = 7, threads = 2)
  expect_equal(unname(attr(cv, "folds")), t(doc$fold_of_record))
  expect_equal(nrow(cv), 2 * 5 * 3)
  fits <- doc$fits
  expect_equal(cv$IBS, fits$ibs, tolerance = 1e-12)
  expect_equal(cv$C, fits$c, tolerance = 1e-12)
  expect_output(print(cv), "5 folds x 2 repeats, seed 7")
})

test_that("oxlan_cv marks the 1-SE threshold and refuses bad arguments", {
  cv <- oxlan_cv(Surv(time, status) ~ karno + celltype, data = survival::veteran, method = "logrank",
                 prune_stat = c(0, 4, 6.63), threads = 2)
  s <- summary(cv)
  expect_equal(s$method[1], factor("null", levels = levels(cv$method)))
  expect_true(any(grepl("1-SE", s$choice)))
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, folds = 1), "'folds'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, folds = 138), "'folds'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, repeats = 0), "'repeats'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, horizon = 0), "'horizon'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, horizon = 1000), "'horizon'")
})

test_that("oxlan_score's C is survival::concordance's on its own predictions", {
  train <- survival::veteran[seq(1, 137, 2), ]
  test <- survival::veteran[seq(2, 137, 2), ]
  fit <- oxlan(Surv(time, status) ~ ., data = train, method = "km", control = oxlan_control(min_leaf = 4))
  score <- oxlan_score(fit, test)
  tau <- unname(quantile(test$time, 0.75))
  expect_equal(score$horizon, tau)
  rmst <- vapply(fit$km, function(k) {
    knots <- c(0, k$time[k$time < tau], tau)
    s <- c(1, k$survival)[seq_len(length(knots) - 1L)]
    sum(s * diff(knots))
  }, 0)
  risk <- -rmst[as.character(predict(fit, test))]
  expected <- survival::concordance(Surv(time, status) ~ risk, data = test, reverse = TRUE)$concordance
  expect_equal(score$C, expected, tolerance = 1e-10)
  expect_equal(score$skill, 1 - score$IBS / score$IBS_null)
  expect_output(print(score), "Harrell's C")
  expect_error(oxlan_score(fit, test, horizon = -1), "'horizon'")
})

test_that("importance sums the kept splits' log-rank statistics per covariate, as the tree file does", {
  skip_if(Sys.getenv("OXLAN_BINARY") == "", "OXLAN_BINARY is not set")
  fit <- oxlan(Surv(time, status) ~ ., data = survival::lung, method = "logrank")
  splits <- fit$pruned[!fit$pruned$leaf, ]
  expect_equal(sum(fit$importance), sum(splits$lrank))
  expect_equal(sort(names(fit$importance)), sort(unique(splits$var)))
  expect_false(is.unsorted(rev(fit$importance)))
  expect_output(print(summary(fit)), "Variable importance")
  csv <- tempfile(fileext = ".csv")
  write.csv(survival::lung, csv, row.names = FALSE)
  out <- tempfile()
  system2(Sys.getenv("OXLAN_BINARY"), c("-q", "--json", "-m", "2", "-o", out, "--time", "time", "--status", "status",
                                         "--event", "2", csv))
  doc <- jsonlite::fromJSON(paste0(out, ".json"))
  file_importance <- doc$trees$importance[[1]]
  expect_equal(unname(fit$importance), file_importance$importance, tolerance = 1e-14)
  expect_equal(names(fit$importance), file_importance$name)
})
