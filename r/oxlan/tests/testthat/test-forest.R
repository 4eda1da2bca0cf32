## oxlan_forest: the out-of-bag results, predictions of every type, and the
## same forest as the command line's for the same data and seed; (start,
## stop] rows with case weights and subjects.

# The command line's model file without the table's response columns, which
# it names and a model grown from R's data frame does not.
command_line_model <- function(path) {
  sub(',"response":\\{[^}]*\\}', "", readChar(path, file.size(path), useBytes = TRUE))
}

test_that("a forest's predictions, out-of-bag results and print", {
  lung <- survival::lung
  lung$sex <- factor(lung$sex)
  f <- oxlan_forest(Surv(time, status == 2) ~ age + sex + ph.ecog + ph.karno + wt.loss, lung, n_trees = 40,
                    threads = 2)
  expect_s3_class(f, "oxlan_forest")
  expect_equal(f$mtry, 3L)
  expect_true(f$oob$c > 0.55 && f$oob$c < 0.75)
  expect_true(f$oob$ibs > 0 && f$oob$ibs < 0.25)
  expect_length(f$oob$risk, nrow(lung))
  expect_setequal(names(f$importance), c("age", "sex", "ph.ecog", "ph.karno", "wt.loss"))
  s <- predict(f, lung[1:5, ], times = c(100, 365))
  expect_equal(dim(s), c(5L, 2L))
  expect_equal(colnames(s), c("S(100)", "S(365)"))
  h <- predict(f, lung[1:5, ], type = "chf", times = c(100, 365))
  expect_equal(s, exp(-h), ignore_attr = TRUE)
  km <- predict(f, lung[1:5, ], times = c(100, 365), kind = "km")
  expect_true(all(km >= 0 & km <= 1))
  all_times <- predict(f, lung[1:5, ], type = "chf")
  expect_equal(ncol(all_times), length(f$event_times))
  risk <- predict(f, lung[1:5, ], type = "risk")
  expect_equal(unname(risk), unname(rowSums(all_times)), tolerance = 1e-12)
  expect_output(print(f), "Out of bag \\(")
  g <- oxlan_forest(Surv(time, status == 2) ~ age + sex + ph.ecog + ph.karno + wt.loss, lung, n_trees = 40,
                    threads = 1)
  expect_identical(g$model, f$model)
})

test_that("the forest is the command line's", {
  binary <- Sys.getenv("OXLAN_BINARY")
  skip_if(binary == "" || !file.exists(binary), "OXLAN_BINARY does not name the oxlan program")
  veteran <- survival::veteran
  folder <- tempfile()
  dir.create(folder)
  csv <- file.path(folder, "veteran.csv")
  utils::write.csv(veteran, csv, row.names = FALSE)
  status <- system2(binary, c("forest", "--json", "--trees", "25", "--threads", "2", "-o", file.path(folder, "v"),
                              "--time", "time", "--status", "status", "--nominal", "trt,celltype,prior", csv),
                    stdout = FALSE)
  expect_equal(status, 0L)
  veteran$trt <- factor(veteran$trt)
  veteran$prior <- factor(veteran$prior)
  f <- oxlan_forest(Surv(time, status) ~ trt + celltype + karno + diagtime + age + prior, veteran, n_trees = 25,
                    threads = 2)
  model <- file.path(folder, "v-forest.json")
  expect_identical(f$model, command_line_model(model))
})

## survival::heart with case weights 1, 2, 3 in turn: the table of examples/heart.csv.
heart_weighted <- function() {
  h <- survival::heart
  h$w <- rep(c(1, 2, 3), length.out = nrow(h))
  h
}
heart_formula <- Surv(start, stop, event) ~ age + year + surgery + transplant

test_that("a forest of (start, stop] rows with weights and ids is the command line's", {
  binary <- Sys.getenv("OXLAN_BINARY")
  skip_if(binary == "" || !file.exists(binary), "OXLAN_BINARY does not name the oxlan program")
  h <- heart_weighted()
  folder <- tempfile()
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  csv <- file.path(folder, "heart.csv")
  utils::write.csv(h, csv, row.names = FALSE)
  status <- system2(binary, c("forest", "--json", "-m", "2", "--trees", "8", "--threads", "2", "-o",
                              file.path(folder, "h"), "--time", "stop", "--status", "event", "--entry", "start",
                              "--weight", "w", "--id", "id", "--nominal", "transplant", csv), stdout = FALSE)
  expect_equal(status, 0L)
  f <- oxlan_forest(heart_formula, h, method = 2, n_trees = 8, weights = w, id = id, threads = 2)
  # The model file holds the trees and the out-of-bag C, IBS, importance and risks.
  model <- file.path(folder, "h-forest.json")
  expect_identical(f$model, command_line_model(model))
})

test_that("a forest of weighted (start, stop] rows: out of bag, print, predict and subset", {
  h <- heart_weighted()
  f <- oxlan_forest(heart_formula, h, method = 2, n_trees = 8, weights = w, id = id, threads = 2)
  expect_true(f$weighted && f$delayed_entry)
  expect_equal(f$n[["subjects"]], length(unique(h$id)))
  # C over the weighted pairs at risk together, as survival's concordance counts them.
  d <- h
  d$risk <- f$oob$risk
  k <- survival::concordance(Surv(start, stop, event) ~ risk, data = d[!is.na(d$risk), ], weights = w,
                             reverse = TRUE)
  expect_equal(f$oob$c, k$concordance, tolerance = 1e-9)
  expect_true(is.na(f$oob$ibs))
  expect_match(f$oob$ibs_note, "not available with entry times")
  out <- capture.output(print(f))
  expect_match(out, "172 records of 103 subjects; each tree 0.632 of the subjects", fixed = TRUE, all = FALSE)
  expect_match(out, "rows at risk over (start, stop]; the leaves' counts are sums of the case weights",
               fixed = TRUE, all = FALSE)
  expect_match(out, "IBS NA: not available with entry times", fixed = TRUE, all = FALSE)
  h5 <- h[1:5, ]
  chf <- predict(f, h5, type = "chf")
  expect_equal(predict(f, h5, times = c(10, 100)), exp(-predict(f, h5, type = "chf", times = c(10, 100))),
               ignore_attr = TRUE)
  expect_equal(unname(predict(f, h5, type = "risk")), unname(rowSums(chf)), tolerance = 1e-12)
  # subset = keeps the rows as the data frame of those rows does.
  kept <- h[h$transplant == 0, ]
  expect_identical(oxlan_forest(heart_formula, h, method = 2, n_trees = 8, weights = w, id = id, threads = 2,
                                subset = transplant == 0)$model,
                   oxlan_forest(heart_formula, kept, method = 2, n_trees = 8, weights = w, id = id, threads = 2)$model)
  # Weights alone: the out-of-bag IBS weighted, and no note.
  lung <- survival::lung
  lung$w <- rep(c(1, 2), length.out = nrow(lung))
  g <- oxlan_forest(Surv(time, status) ~ age + sex + ph.ecog, lung, weights = w, n_trees = 10, threads = 2)
  expect_true(g$weighted && !g$delayed_entry)
  expect_true(g$oob$ibs > 0 && g$oob$ibs < 0.25)
  expect_null(g$oob$ibs_note)
  expect_output(print(g), "over the weighted pairs at risk together, IBS 0\\.[0-9]{4} on \\[0, ")
})

test_that("bad arguments say which", {
  lung <- survival::lung
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, n_trees = 0), "'n_trees' must be a whole number")
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, sample_fraction = 2), "'sample_fraction' must be")
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, method = "cox"), "is not a method")
  # Bad rows and methods that refuse the data: oxlan()'s and the engine's messages, naming the row.
  h <- heart_weighted()
  d <- h
  d$w[40] <- -2
  cases <- list(
    list(call = quote(oxlan_forest(heart_formula, d, weights = w, n_trees = 3, threads = 2)),
         error = "row 40 of d: the weight -2 is not a finite number from 0"),
    list(call = quote(oxlan_forest(heart_formula, d, weights = w, subset = id > 10, n_trees = 3, threads = 2)),
         error = "row 40 of d: the weight -2"),
    list(call = quote(oxlan_forest(heart_formula, h, method = 4, n_trees = 3, threads = 2)),
         error = "method 4 \\(adaptive\\) does not take delayed entry"),
    list(call = quote(oxlan_forest(Surv(stop, event) ~ age, h, id = id, n_trees = 3, threads = 2)),
         error = "row 4 of h: column \"id\": \"3\" has the interval \\(0, 16\\], which overlaps"),
    list(call = quote(oxlan_forest(Surv(-stop, event) ~ age, h, n_trees = 3, threads = 2)),
         error = "column \"-stop\", row 1: -50 is negative")
  )
  for (case in cases) {
    e <- tryCatch(eval(case$call), error = identity)
    expect_match(conditionMessage(e), case$error, info = case$error)
    expect_identical(conditionCall(e)[[1L]], quote(oxlan_forest), info = case$error)
  }
})
