## oxlan_forest: the out-of-bag results, predictions of every type, and the
## same forest as the command line's for the same data and seed.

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
  # The command line's model also names its table's response columns.
  theirs <- sub(',"response":\\{[^}]*\\}', "", readChar(model, file.size(model), useBytes = TRUE))
  expect_identical(f$model, theirs)
})

test_that("bad arguments say which", {
  lung <- survival::lung
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, n_trees = 0), "'n_trees' must be a whole number")
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, sample_fraction = 2), "'sample_fraction' must be")
  expect_error(oxlan_forest(Surv(time, status) ~ age, lung, method = "cox"), "is not a method")
})
