## The growth rules and the engine settings act as the command line's do;
## a long fit stops at Ctrl-C and the session goes on.

lung_args <- c("--time", "time", "--status", "status", "--event", "2", "--nominal", "sex,ph.ecog",
               "--ignore", "inst")

test_that("oxlan_control() gives the command line's trees with the same rules", {
  data <- lung_data()
  settings <- list(
    list(control = oxlan_control(min_leaf = 12, max_depth = 3), args = c("--min-leaf", "12", "--max-depth", "3")),
    list(control = oxlan_control(min_split = 40, max_nodes = 101, prune_stat = 2.5),
         args = c("--min-split", "40", "--max-nodes", "101", "--prune-stat", "2.5")),
    list(control = oxlan_control(min_leaf = 4, max_nodes = 61, prune = FALSE),
         args = c("--min-leaf", "4", "--max-nodes", "61", "--no-prune"))
  )
  for (s in settings) {
    cli <- cli_trees(data, c(lung_args, s$args))
    for (method in 1:5) {
      fit <- oxlan(Surv(time, status) ~ . - inst, data, method = method, threads = 2, control = s$control)
      expect_equal(fit_nodes(fit), json_nodes(cli$trees[[method]], cli$covariates),
                   info = paste(paste(s$args, collapse = " "), "method", method))
    }
  }
})

test_that("max_cuts and threads act as the command line's --max-cuts and --threads", {
  data <- lung_data()
  cli <- cli_trees(data, c(lung_args, "--max-cuts", "2", "--threads", "1"))
  for (method in c(1, 2, 4)) {
    limited <- oxlan(Surv(time, status) ~ . - inst, data, method = method, threads = 1, max_cuts = 2)
    exact <- oxlan(Surv(time, status) ~ . - inst, data, method = method, threads = 1)
    expect_equal(fit_nodes(limited), json_nodes(cli$trees[[method]], cli$covariates), info = paste("method", method))
    expect_false(identical(fit_nodes(limited), fit_nodes(exact)), info = paste("method", method))
  }
})

test_that("the rules are checked and named as oxlan_control()'s arguments", {
  expect_equal(oxlan_control(min_leaf = 10)$min_split, 20L)
  expect_equal(oxlan_control(min_leaf = 3)$min_split, 16L)
  expect_error(oxlan_control(min_leaf = 0), "'min_leaf' must be a whole number from 1 up")
  expect_error(oxlan_control(min_leaf = 10, min_split = 19), "'min_split' must be a whole number from 20 up")
  expect_error(oxlan_control(max_depth = -1), "'max_depth' must be a whole number from 0 up")
  expect_error(oxlan_control(max_nodes = 70000), "'max_nodes' must be a whole number from 1 to 65535")
  expect_error(oxlan_control(prune_stat = Inf), "'prune_stat' must be a finite number of at least 0")
  expect_error(oxlan_control(prune = NA), "'prune' must be TRUE or FALSE")
  expect_error(oxlan(Surv(time, status) ~ ., veteran_data(), control = list(min_leaf = 3)),
               "'control' must be made by oxlan_control()")
})

test_that("data without an event is an R error that says so", {
  v <- survival::veteran
  v$status <- 0
  expect_error(oxlan(Surv(time, status) ~ karno + celltype, v, threads = 2),
               "no record is an event: all 137 survival times are censored, so no tree can be grown")
})

test_that("Ctrl-C stops a long fit, and the next fit works", {
  skip_on_os("windows")
  set.seed(1)
  n <- 2e5
  d <- data.frame(x1 = runif(n), x2 = runif(n), x3 = runif(n), g = factor(sample(letters[1:6], n, TRUE)))
  d$time <- rexp(n, 0.02 * exp(d$x1))
  d$status <- rbinom(n, 1, 0.7)
  for (threads in c(1, 2)) {
    parent <- Sys.getpid()
    ## A child process sends the interrupt one second into the fit, which
    ## would take minutes.
    job <- parallel::mcparallel({
      Sys.sleep(1)
      tools::pskill(parent, tools::SIGINT)
    })
    started <- Sys.time()
    result <- tryCatch(oxlan(Surv(time, status) ~ ., d, method = "km", threads = threads,
                             control = oxlan_control(max_nodes = 2001, min_leaf = 2)),
                       interrupt = function(e) "interrupted")
    seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
    invisible(parallel::mccollect(job))
    expect_identical(result, "interrupted", info = paste(threads, "threads"))
    ## Well before the fit's end; not a timing figure (a loaded machine
    ## delays the signal's handling by seconds).
    expect_lt(seconds, 30)
  }
  after <- oxlan(Surv(time, status) ~ ., veteran_data(), threads = 2)
  fresh <- oxlan(Surv(time, status) ~ ., veteran_data(), threads = 2)
  expect_equal(fit_nodes(after), fit_nodes(fresh))
})

test_that("nominal_order fits a factor of 30 levels as --nominal-order does, and is needed for it", {
  set.seed(30)
  n <- 600
  grp <- factor(sprintf("g%02d", sample(30, n, replace = TRUE)))
  data <- data.frame(time = round(rexp(n, exp(as.integer(grp) / 15)) * 100, 1), status = rbinom(n, 1, 0.7),
                     grp = grp, x = round(rnorm(n), 2))
  expect_error(oxlan(Surv(time, status) ~ ., data), "nominal_order = TRUE")
  expect_error(oxlan_control(nominal_order = NA), "'nominal_order' must be TRUE or FALSE")
  cli <- cli_trees(data, c("--time", "time", "--status", "status", "--nominal", "grp", "--nominal-order"))
  for (method in 1:5) {
    fit <- oxlan(Surv(time, status) ~ ., data, method = method, threads = 2,
                 control = oxlan_control(nominal_order = TRUE))
    expect_equal(fit_nodes(fit), json_nodes(cli$trees[[method]], cli$covariates), info = paste("method", method))
  }
})

test_that("oxlan_control()'s defaults are the engine's", {
  defaults <- formals(oxlan_control)
  for (name in c("min_leaf", "max_depth", "max_nodes", "prune_stat"))
    expect_equal(defaults[[name]], oxlan:::.parameter(name)$default, info = name)
  for (name in c("folds", "repeats", "seed"))
    expect_equal(defaults[[paste0("cv_", name)]], oxlan:::.parameter(name)$default, info = name)
  expect_equal(oxlan_control()$min_split, as.integer(oxlan:::.parameter("min_split")$default))
})

test_that("threads above the engine's cap are refused by a fit and by cross-validation, as the command line refuses them", {
  v <- veteran_data()
  message <- "threads: '99999999' is not a whole number from 1 to 1024"
  expect_error(oxlan(Surv(time, status) ~ karno, v, threads = 99999999), message, fixed = TRUE)
  expect_error(oxlan_cv(Surv(time, status) ~ karno, v, method = 2, folds = 2, threads = 99999999), message,
               fixed = TRUE)
  old <- Sys.getenv("OXLAN_THREADS", unset = NA)
  Sys.setenv(OXLAN_THREADS = "99999999")
  on.exit(if (is.na(old)) Sys.unsetenv("OXLAN_THREADS") else Sys.setenv(OXLAN_THREADS = old))
  expect_error(oxlan(Surv(time, status) ~ karno, v), "OXLAN_THREADS: '99999999' is not a whole number from 1 to 1024",
               fixed = TRUE)
  expect_error(oxlan_cv(Surv(time, status) ~ karno, v, method = 2, folds = 2),
               "OXLAN_THREADS: '99999999' is not a whole number from 1 to 1024", fixed = TRUE)
})

test_that("method names are taken in any case by a fit and by cross-validation", {
  v <- veteran_data()
  lower <- oxlan(Surv(time, status) ~ ., v, method = "logrank", threads = 2)
  upper <- oxlan(Surv(time, status) ~ ., v, method = "LOGRANK", threads = 2)
  expect_identical(upper$pruned, lower$pruned)
  expect_identical(upper$method, 2L)
  cv_lower <- oxlan_cv(Surv(time, status) ~ ., v, method = c("logrank", "km"), folds = 2, threads = 2)
  cv_upper <- oxlan_cv(Surv(time, status) ~ ., v, method = c("LogRank", "KM"), folds = 2, threads = 2)
  expect_identical(unclass(summary(cv_upper)), unclass(summary(cv_lower)))
  expect_identical(cv_upper$IBS, cv_lower$IBS)
  expect_identical(levels(oxlan_cv(Surv(time, status) ~ ., v, method = "ALL", folds = 2, threads = 2)$method),
                   c("null", oxlan:::.method_names()))
  expect_error(oxlan(Surv(time, status) ~ ., v, method = "cox"), "\"cox\" is not a method")
})
