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
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, prune_stat = "seq",
                        control = oxlan_control(prune = FALSE)), "excludes oxlan_control(prune = FALSE)", fixed = TRUE)
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, folds = 1), "'folds'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, folds = 138),
               "folds must be from 2 to the number of records (137)", fixed = TRUE)
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, repeats = 0), "'repeats'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, horizon = 0), "'horizon'")
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, horizon = 1000), "'horizon'")
  ## The growing call's spelling points to where it belongs.
  expect_error(oxlan_cv(Surv(time, status) ~ karno, data = survival::veteran, prune_stat = "cv"),
               "oxlan_control(prune_stat = \"cv\")", fixed = TRUE)
})

test_that("oxlan_cv's summary, marks and all-records leaves are the command line's", {
  ## The run that Python's cross_validate test of the sequence compares with: lung, 4 folds, seed 3.
  skip_if(Sys.getenv("OXLAN_BINARY") == "", "OXLAN_BINARY is not set")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- file.path(dir, "lung.csv")
  write.csv(lung_data(), csv, row.names = FALSE)
  cases <- list(list(cli = c("--prune-stat", "seq"), r = "seq", prune = TRUE),
                list(cli = c("--prune-stat", "0,4,6.63"), r = c(0, 4, 6.63), prune = TRUE),
                list(cli = "--no-prune", r = NULL, prune = FALSE))
  for (case in cases) {
    out <- file.path(dir, "cv")
    expect_equal(system2(Sys.getenv("OXLAN_BINARY"),
                         c("cv", "-q", "-f", "-m", "2,3", "--folds", "4", "--seed", "3", "--min-leaf", "8",
                           case$cli, "--json", "-o", out, "--time", "time", "--status", "status",
                           "--event", "2", "--nominal", "sex,ph.ecog", "--ignore", "inst", csv)), 0L)
    doc <- jsonlite::fromJSON(paste0(out, "-cv.json"))
    cv <- oxlan_cv(Surv(time, status) ~ . - inst, lung_data(), method = c("logrank", "km"), folds = 4, seed = 3,
                   prune_stat = case$r, control = oxlan_control(min_leaf = 8, prune = case$prune), threads = 2)
    s <- summary(cv)
    theirs <- doc$summary
    info <- paste(case$cli, collapse = " ")
    expect_equal(as.character(s$method), ifelse(theirs$method == 0, "null", theirs$name), info = info)
    expect_equal(s$prune_stat, theirs$prune_stat, info = info)
    expect_equal(s[c("cv_leaves", "C", "C_sd", "C_missing", "IBS", "IBS_sd", "skill", "skill_sd", "fits")],
                 data.frame(cv_leaves = theirs$leaves_mean, C = theirs$c_mean, C_sd = theirs$c_sd,
                            C_missing = theirs$c_missing, IBS = theirs$ibs_mean, IBS_sd = theirs$ibs_sd,
                            skill = theirs$skill_mean, skill_sd = theirs$skill_sd, fits = theirs$fits),
                 tolerance = 1e-14, info = info)
    if (identical(case$r, "seq")) {
      expect_equal(s$leaves, theirs$leaves, info = info)
      expect_equal(s$IBS_se, theirs$ibs_se, tolerance = 1e-14, info = info)
      expect_output(print(cv), "leaves: the tree on all the records")
    } else {
      expect_null(s$leaves)
    }
    for (k in seq_len(nrow(doc$choices))) {
      mine <- s[s$method == theirs$name[match(doc$choices$method[k], theirs$method)], ]
      expect_equal(mine$prune_stat[grepl("best", mine$choice)], doc$choices$best[k], info = info)
      expect_equal(mine$prune_stat[grepl("1-SE", mine$choice)], doc$choices$one_se[k], info = info)
    }
    ## The fold scores carry the thresholds the summary shows; a subset of them prints as a data frame.
    expect_equal(cv$prune_stat[cv$method != "null"], doc$fits$prune_stat[doc$fits$method != 0], info = info)
    expect_output(print(cv[cv$method == "km", ]), "km")
  }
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
  expect_error(oxlan_score(fit), "'newdata' is needed")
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
  write.csv(lung_data(), csv, row.names = FALSE)
  out <- tempfile()
  system2(Sys.getenv("OXLAN_BINARY"), c("-q", "--json", "-m", "2", "-o", out, "--time", "time", "--status", "status",
                                         "--event", "2", csv))
  doc <- jsonlite::fromJSON(paste0(out, ".json"))
  file_importance <- doc$trees$importance[[1]]
  expect_equal(unname(fit$importance), file_importance$importance, tolerance = 1e-14)
  expect_equal(names(fit$importance), file_importance$name)
})

test_that("prune_stat = \"cv\" chooses the command line's threshold and prunes its tree", {
  data <- veteran_data()
  args <- c("--time", "time", "--status", "status", "--nominal", "celltype,prior", "--folds", "4", "--seed", "3")
  for (rule in c("cv", "cv-best")) {
    cli <- cli_trees(data, c(args, "--prune-stat", rule))
    control <- oxlan_control(prune_stat = rule, cv_folds = 4, cv_seed = 3)
    for (method in 1:5) {
      fit <- oxlan(Surv(time, status) ~ ., data, method = method, threads = 2, control = control)
      growth <- cli$trees[[method]]$growth
      info <- paste(rule, "method", method)
      expect_equal(fit$prune_stat, growth$prune_stat, info = info)
      expect_equal(fit$prune_choice$candidates$IBS, vapply(growth$candidates, `[[`, 0, "ibs_mean"),
                   tolerance = 1e-14, info = info)
      expect_equal(fit_nodes(fit), json_nodes(cli$trees[[method]], cli$covariates), info = info)
    }
  }
  expect_output(print(fit), "chosen by 4-fold cross-validation, seed 3, best mean IBS")
  expect_output(print(summary(fit)), "Pruning thresholds scored by cross-validation")
  ## oxlan_cv with the same control scores the same candidates and marks the same choice.
  cv <- oxlan_cv(Surv(time, status) ~ ., data, method = "km", folds = 4, seed = 3, threads = 2,
                 control = oxlan_control(prune_stat = "cv"))
  s <- summary(cv)
  chosen <- oxlan(Surv(time, status) ~ ., data, method = "km", threads = 2,
                  control = oxlan_control(prune_stat = "cv", cv_folds = 4, cv_seed = 3))
  expect_equal(s$prune_stat[grepl("1-SE", s$choice)], chosen$prune_stat)
  expect_null(oxlan(Surv(time, status) ~ ., data, threads = 2)$prune_choice)
  expect_null(oxlan(Surv(time, status) ~ ., data, threads = 2)$prune_table)
  expect_error(oxlan_control(prune_stat = "cv", prune = FALSE), "exclude each other")
  expect_error(oxlan_control(prune_stat = "cross"), "'prune_stat' must be a finite number of at least 0, \"cv\"")
  expect_error(oxlan_control(prune_stat = "cv", cv_folds = 1), "'cv_folds'")
  expect_error(oxlan_control(cv_seed = -1), "'cv_seed'")
})

test_that("min_leaf = \"cv\" and the candidate lists choose as the command line, with its table", {
  data <- veteran_data()
  args <- c("--time", "time", "--status", "status", "--nominal", "celltype,prior")
  cases <- list(
    list(cli = c("--prune-stat", "cv", "--min-leaf", "cv"), control = oxlan_control(prune_stat = "cv", min_leaf = "cv")),
    list(cli = c("--min-leaf", "cv", "--min-leaf-candidates", "10,20,40"),
         control = oxlan_control(min_leaf = "cv", min_leaf_candidates = c(10, 20, 40))),
    list(cli = c("--prune-stat", "cv-best", "--prune-candidates", "0,4,10"),
         control = oxlan_control(prune_stat = "cv-best", prune_candidates = c(0, 4, 10))))
  for (case in cases) {
    cli <- cli_trees(data, c(args, case$cli))
    for (method in c(2, 3)) {
      info <- paste(c(case$cli, "method", method), collapse = " ")
      fit <- suppressWarnings(oxlan(Surv(time, status) ~ ., data, method = method, threads = 2, control = case$control))
      growth <- cli$trees[[method]]$growth
      expect_equal(fit$prune_stat, growth$prune_stat, info = info)
      expect_equal(fit$prune_choice$min_leaf, growth$min_leaf, info = info)
      expect_equal(fit$prune_table$IBS, vapply(growth$candidates, `[[`, 0, "ibs_mean"), tolerance = 1e-14, info = info)
      expect_equal(fit$prune_table$leaves, vapply(growth$candidates, `[[`, 0L, "leaves"), info = info)
      expect_equal(fit_nodes(fit), json_nodes(cli$trees[[method]], cli$covariates), info = info)
    }
  }
  expect_output(print(fit), "min leaf|pruned at")
  expect_warning(oxlan(Surv(time, status) ~ ., data, method = 2, threads = 2,
                       control = oxlan_control(prune_stat = "cv", prune_candidates = c(0, 1, 2))),
                 "the chosen threshold 2 is the largest of the thresholds given")
  expect_error(oxlan_control(prune_candidates = 4), "applies to prune_stat")
  expect_error(oxlan_control(min_leaf = "cv", min_leaf_candidates = 0), "'min_leaf_candidates'")
  expect_error(oxlan_cv(Surv(time, status) ~ ., data, control = oxlan_control(min_leaf = "cv")), "one leaf size")
})

test_that("Ctrl-C stops a long cross-validation, and the next one works", {
  skip_on_os("windows")
  set.seed(2)
  n <- 1e5
  d <- data.frame(x1 = runif(n), x2 = runif(n), g = factor(sample(letters[1:6], n, TRUE)))
  d$time <- rexp(n, 0.02 * exp(d$x1))
  d$status <- rbinom(n, 1, 0.7)
  control <- oxlan_control(max_nodes = 2001, min_leaf = 2)
  for (call in c("cv", "fit")) {
    parent <- Sys.getpid()
    job <- parallel::mcparallel({
      Sys.sleep(1)
      tools::pskill(parent, tools::SIGINT)
    })
    started <- Sys.time()
    result <- tryCatch(if (call == "cv") {
      oxlan_cv(Surv(time, status) ~ ., d, method = "km", threads = 2, control = control)
    } else {
      oxlan(Surv(time, status) ~ ., d, method = "km", threads = 2,
            control = oxlan_control(max_nodes = 2001, min_leaf = 2, prune_stat = "cv"))
    }, interrupt = function(e) "interrupted")
    seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
    invisible(parallel::mccollect(job))
    expect_identical(result, "interrupted", info = call)
    ## Well before the run's end; not a timing figure.
    expect_lt(seconds, 30)
  }
  after <- oxlan_cv(Surv(time, status) ~ karno + celltype, veteran_data(), method = "logrank", threads = 2)
  expect_equal(nrow(after), 2 * 5)
})

test_that("oxlan_score's train gives the command line's score --train", {
  skip_if(Sys.getenv("OXLAN_BINARY") == "", "OXLAN_BINARY is not set")
  train <- survival::veteran[seq(1, 137, 2), ]
  test <- survival::veteran[seq(2, 137, 2), ]
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  write.csv(train, file.path(dir, "train.csv"), row.names = FALSE)
  write.csv(test, file.path(dir, "test.csv"), row.names = FALSE)
  roles <- c("--time", "time", "--status", "status", "--nominal", "celltype")
  bin <- Sys.getenv("OXLAN_BINARY")
  expect_equal(system2(bin, c("-q", "-m", "2", "--json", "-o", file.path(dir, "t"), roles, file.path(dir, "train.csv")),
                       stdout = FALSE), 0L)
  expect_equal(system2(bin, c("score", "--train", file.path(dir, "train.csv"), "--json", file.path(dir, "s.json"),
                              roles[1:4], file.path(dir, "t.json"), file.path(dir, "test.csv")), stdout = FALSE), 0L)
  cli <- jsonlite::fromJSON(file.path(dir, "s.json"))
  fit <- oxlan(Surv(time, status) ~ ., data = train, method = "logrank", threads = 2)
  score <- oxlan_score(fit, test, train = train)
  expect_equal(score$IBS, cli$methods$ibs, tolerance = 1e-12)
  expect_equal(score$IBS_null, cli$methods$ibs_null, tolerance = 1e-12)
  expect_equal(score$C, cli$methods$c, tolerance = 1e-12)
  # Without train, G comes from the scored records: another IBS.
  expect_false(isTRUE(all.equal(oxlan_score(fit, test)$IBS, score$IBS)))
})
