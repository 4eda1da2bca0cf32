## Formulas, covariate classes, status codings and missing values.

test_that("explicit terms and '.' with the rest dropped give the same tree", {
  v <- survival::veteran
  dot <- oxlan(Surv(time, status) ~ ., v[c("time", "status", "karno", "celltype", "age")], threads = 2)
  named <- oxlan(Surv(time, status) ~ karno + celltype + age, v, threads = 2)
  expect_equal(fit_nodes(dot), fit_nodes(named))
  expect_equal(named$covariates$name, c("karno", "celltype", "age"))
})

test_that("factors, characters and logicals are nominal with the same codes", {
  v <- survival::veteran
  by_factor <- oxlan(Surv(time, status) ~ celltype + karno, v, threads = 2)
  v$celltype <- as.character(v$celltype)
  by_text <- oxlan(Surv(time, status) ~ celltype + karno, v, threads = 2)
  expect_equal(fit_nodes(by_factor), fit_nodes(by_text))
  expect_equal(by_text$levels$celltype, c("adeno", "large", "smallcell", "squamous"))

  # A level that no record has takes no code and changes nothing.
  v$celltype <- factor(v$celltype, levels = c("squamous", "none", "smallcell", "adeno", "large"))
  unused <- oxlan(Surv(time, status) ~ celltype + karno, v, threads = 2)
  expect_equal(fit_nodes(unused), fit_nodes(by_factor))

  v$treated <- v$trt == 2
  logical <- oxlan(Surv(time, status) ~ treated + karno, v, threads = 2)
  v$treated <- factor(v$treated)
  factor <- oxlan(Surv(time, status) ~ treated + karno, v, threads = 2)
  expect_equal(fit_nodes(logical), fit_nodes(factor))
  expect_equal(logical$covariates$kind[1], "nominal")
})

test_that("the status may be 0/1, 1/2 or logical", {
  l <- survival::lung
  codings <- list(one_two = l$status, zero_one = l$status - 1, logical = l$status == 2)
  fits <- lapply(codings, function(status) {
    l$s <- status
    oxlan(Surv(time, s) ~ age + sex + ph.karno, l, threads = 2)
  })
  expect_equal(fit_nodes(fits$zero_one), fit_nodes(fits$one_two))
  expect_equal(fit_nodes(fits$logical), fit_nodes(fits$one_two))
  expect_equal(fits$logical$deaths, 165)
})

test_that("records without a time or status are left out, missing covariates kept", {
  l <- survival::lung
  l$time[1:3] <- NA
  l$status[4] <- NA
  fit <- oxlan(Surv(time, status) ~ age + meal.cal + ph.ecog, l, threads = 2)
  expect_equal(unname(fit$n), c(228, 224))
  expect_true(all(is.na(fit$where[1:4])))
  expect_false(anyNA(fit$where[-(1:4)]))
  expect_equal(fit$pruned$n[1], 224)
  # meal.cal misses 47 values: the kept cases all reach a leaf.
  expect_equal(sum(fit$pruned$n[fit$pruned$leaf]), 224)

  # A missing nominal value is a category of its own.
  l$ecog <- factor(l$ph.ecog)
  fit <- oxlan(Surv(time, status) ~ ecog, l, threads = 2)
  expect_false("NA" %in% fit$levels$ecog)
  seen <- unlist(c(fit$grown$left_levels, fit$grown$right_levels))
  expect_true(is.null(seen) || all(seen %in% c(fit$levels$ecog, "NA")))
})

test_that("a response that is not right-censored survival is an error", {
  v <- survival::veteran
  expect_error(oxlan(time ~ karno, v), "survival object")
  expect_error(oxlan(Surv(time, time + 1, type = "interval2") ~ karno, v), "right-censored")
  expect_error(oxlan(Surv(time, status) ~ karno, v, method = "cart"), "not a method")
  expect_error(oxlan(Surv(time, status) ~ karno, v, method = 6), "1 to 5")
  expect_error(oxlan(Surv(time, status) ~ karno, v, threads = 0), "threads")
})

test_that("names that need backticks work with '.' and in the formula", {
  v <- survival::veteran
  plain <- oxlan(Surv(time, status) ~ karno + celltype, v, threads = 2)
  names(v)[names(v) == "karno"] <- "karno score"
  dot <- oxlan(Surv(time, status) ~ ., v[c("time", "status", "karno score", "celltype")], threads = 2)
  quoted <- oxlan(Surv(time, status) ~ `karno score` + celltype, v, threads = 2)
  expected <- fit_nodes(plain)
  expected$var[expected$var %in% "karno"] <- "karno score"
  expect_equal(fit_nodes(dot), expected)
  expect_equal(fit_nodes(quoted), expected)
  expect_equal(as.vector(predict(quoted, v)), as.vector(plain$where))
  expect_match(capture.output(print(quoted)), "karno score <= ", all = FALSE)
})

test_that("an ordered factor is ordinal, coded in level order", {
  l <- survival::lung
  numeric <- oxlan(Surv(time, status) ~ ph.ecog, l, threads = 2)
  l$ecog <- factor(l$ph.ecog, levels = 3:0, ordered = TRUE)  # high to low
  ordered <- oxlan(Surv(time, status) ~ ecog, l, threads = 2)
  expect_equal(ordered$covariates$kind, "ordinal")
  # Codes in level order run against ph.ecog: the same groups, mirrored.
  l$reversed <- -l$ph.ecog
  mirrored <- oxlan(Surv(time, status) ~ reversed, l, threads = 2)
  expect_equal(fit_nodes(ordered)[c("n", "deaths", "median")], fit_nodes(mirrored)[c("n", "deaths", "median")])
  expect_false(isTRUE(all.equal(fit_nodes(ordered)$n, fit_nodes(numeric)$n)))
  # Labels are the levels; prediction takes the levels as labels.
  root <- ordered$pruned[1, ]
  expect_true(root$cut_label %in% levels(l$ecog))
  expect_match(capture.output(print(ordered)), paste0("^  1\\) ecog <= ", root$cut_label, " "), all = FALSE)
  expect_equal(as.vector(predict(ordered, l)), as.vector(ordered$where))
  l$ecog <- as.character(l$ecog)
  expect_equal(as.vector(predict(ordered, l)), as.vector(ordered$where))
  expect_warning(predict(ordered, data.frame(ecog = c("1", "9"))), "covariate \"ecog\" has \"9\", not one of its levels")
})

test_that("a negative time is refused with the command line's message", {
  v <- survival::veteran
  v$time[3] <- -5
  expect_error(oxlan(Surv(time, status) ~ karno, v),
               "column \"time\", row 3: -5 is negative (a survival time is 0 or more)", fixed = TRUE)
})

test_that("strata(), offset() and other survival specials are errors naming the term", {
  v <- survival::veteran
  expect_error(oxlan(Surv(time, status) ~ karno + strata(trt), v), "strata\\(trt\\).*no strata")
  expect_error(oxlan(Surv(time, status) ~ karno + offset(age), v), "offset\\(age\\).*no offset")
  expect_error(oxlan(Surv(time, status) ~ karno + cluster(trt), v), "cluster\\(trt\\)")
})

test_that("na.exclude pads predictions and residuals as rpart does; where keeps the records used", {
  l <- survival::lung
  fit <- oxlan(Surv(time, status) ~ age + sex + ph.karno + meal.cal, l, na.action = na.exclude, threads = 2)
  used <- stats::complete.cases(l[c("time", "status", "age", "sex", "ph.karno", "meal.cal")])
  expect_length(fit$where, sum(used))
  for (value in list(fitted(fit), residuals(fit), predict(fit), predict(fit, type = "median"))) {
    expect_length(value, nrow(l))
    expect_equal(names(value), rownames(l))
    expect_true(all(is.na(value[!used])))
    expect_false(anyNA(value[used]))
  }
  s <- predict(fit, type = "survival", times = c(100, 300))
  expect_equal(dim(s), c(nrow(l), 2L))
  omitted <- oxlan(Surv(time, status) ~ age + sex + ph.karno + meal.cal, l, na.action = na.omit, threads = 2)
  expect_length(fitted(omitted), sum(used))
  expect_equal(unname(fitted(fit)[used]), unname(fitted(omitted)))
})

test_that("subset = selects records as in lm and rpart", {
  v <- survival::veteran
  by_subset <- oxlan(Surv(time, status) ~ karno + celltype + age, v, subset = trt == 1, threads = 2)
  by_rows <- oxlan(Surv(time, status) ~ karno + celltype + age, v[v$trt == 1, ], threads = 2)
  expect_equal(fit_nodes(by_subset), fit_nodes(by_rows))
  expect_equal(names(by_subset$where), rownames(v)[v$trt == 1])
  expect_equal(fit_nodes(oxlan(Surv(time, status) ~ karno + age, v, subset = 1:60, threads = 2)),
               fit_nodes(oxlan(Surv(time, status) ~ karno + age, v[1:60, ], threads = 2)))
})

test_that("na.exclude pads the confidence limits too", {
  l <- survival::lung
  fit <- oxlan(Surv(time, status) ~ age + sex + ph.karno + meal.cal, l, na.action = na.exclude, threads = 2)
  s <- predict(fit, type = "survival", times = c(100, 300), conf.int = TRUE)
  for (part in c("surv", "lower", "upper")) expect_equal(nrow(s[[part]]), nrow(l))
})
