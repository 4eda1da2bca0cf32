## Printing, summaries, data frames and the drawing.

test_that("print shows every node of the pruned tree with n, deaths and median", {
  fit <- oxlan(Surv(time, status) ~ ., survival::veteran, threads = 2)
  text <- capture.output(print(fit))
  rules <- grep("^ *[0-9]+\\) ", text, value = TRUE)
  expect_equal(length(rules), nrow(fit$pruned))
  expect_match(rules[1], "^0\\) root 137 128 80 80$")
  expect_equal(length(grep("\\*$", rules)), sum(fit$pruned$leaf))
  expect_match(capture.output(summary(fit)), "Terminal nodes", all = FALSE)
  frame <- as.data.frame(fit)
  expect_equal(nrow(frame), nrow(fit$pruned))
  expect_type(frame$left_levels, "character")
  expect_equal(nrow(as.data.frame(fit, tree = "grown")), nrow(fit$grown))
})

test_that("plot draws the deepest tree", {
  fit <- oxlan(Surv(time, status) ~ . - inst, survival::lung, method = "km", threads = 2)
  expect_equal(nrow(fit$grown), 39)
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 1400, height = 900)
  expect_invisible(plot(fit))
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
  unlink(file)
})

test_that("the numbers of print's and plot's conditions send every training record its way", {
  # pbc's ages carry more digits than a float: record 15's age, 64.6461327...,
  # goes left of a cut whose shortest decimal, 64.64613, is smaller.
  p <- survival::pbc
  for (method in 1:5) {
    fit <- oxlan(Surv(time, status == 2) ~ . - id, p, method = method, threads = 2)
    rules <- regmatches(capture.output(print(fit)),
                        regexec("^ *([0-9]+)\\) (.+) <= ([^ ]+)", capture.output(print(fit))))
    rules <- Filter(length, rules)
    expect_gt(length(rules), 0)
    for (rule in rules) {
      left <- as.integer(rule[2])
      parent <- fit$pruned[fit$pruned$node == fit$pruned$parent[fit$pruned$node == left], ]
      rows <- rows_below(fit, parent$node)
      x <- fit$model[[rule[3]]][rows]
      went_left <- rows %in% rows_below(fit, left)
      for (number in c(rule[4], sub("^<= ([^,]+).*", "\\1", oxlan:::.branch_text(fit$pruned, left)))) {
        known <- !is.na(x)
        expect_equal(x[known] <= as.numeric(number), went_left[known],
                     info = paste("method", method, "node", left, rule[3], "<=", number))
      }
    }
  }
})

test_that("print shows each node's Kaplan-Meier median beside its middle follow-up time", {
  # Also with records left out for a missing time or status, whose rows the
  # medians must skip.
  gaps <- survival::veteran
  gaps$time[c(1, 5)] <- NA
  gaps$status[2] <- NA
  for (v in list(survival::veteran, gaps)) {
    fit <- oxlan(Surv(time, status) ~ ., v, threads = 2)
    text <- capture.output(print(fit))
    expect_match(text, "middle follow-up time, Kaplan-Meier median", all = FALSE, fixed = TRUE)
    for (i in fit$pruned$node) {
      km <- survival::survfit(Surv(time, status) ~ 1, v[rows_below(fit, i), ])
      node <- fit$pruned[fit$pruned$node == i, ]
      expect_equal(node$km_median, unname(summary(km)$table["median"]), info = paste("node", i))
      line <- grep(paste0("^ *", i, "\\) "), text, value = TRUE)
      expect_match(line, paste0(" ", format(node$median), " ", format(node$km_median), "( \\*)?$"))
    }
  }
})

test_that("plot keeps the curves inside their panels when max_time is shorter", {
  fit <- oxlan(Surv(time, status) ~ ., survival::veteran, threads = 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(fit, max_time = 100)
  curves <- Filter(function(g) inherits(g, "lines") && identical(g$gp$col, "firebrick"),
                   grid::grid.grab()$children)
  expect_length(curves, sum(fit$pruned$leaf))
  expect_true(all(vapply(curves, function(g) max(as.numeric(g$x)), 1) <= 100))
})

test_that("a condition's number is the shortest decimal between the values on each side", {
  # lo: the largest value that goes left; hi: the smallest that goes right.
  cases <- data.frame(
    lo    = c(40,   64.6461327, -0.15,   0,   3.19,   1716,   -1e-7,   -5,   99.96, -0.99),
    hi    = c(50,   64.8,       -0.1,    1,   3.2,    1819,   -5e-8,   Inf,  100.2, -0.9),
    short = c("40", "64.7",     "-0.15", "0", "3.19", "1800", "-1e-07", "-5", "100", "-0.99"))
  expect_equal(oxlan:::.oxlan_cut_labels(cases$lo, cases$lo, cases$hi, FALSE), cases$short)
  # print's number stays within the cut's float: 64.6461327 is the float 64.646133 (shortest).
  expect_equal(oxlan:::.oxlan_cut_labels(64.6461327, 64.6461327, 64.8, TRUE), "64.646133")
})
