## predict: types, survival at times, and the rules for missing and unseen values.

fit <- oxlan(Surv(time, status) ~ celltype + karno + age, survival::veteran, method = "logrank", threads = 2)

test_that("the types agree with the leaves' tables and curves", {
  v <- survival::veteran
  node <- predict(fit, v)
  expect_equal(unname(predict(fit, v, type = "median")), fit$pruned$km_median[match(node, fit$pruned$node)])
  expect_equal(unname(predict(fit, v, type = "middle_time")), fit$pruned$median[match(node, fit$pruned$node)])
  s <- predict(fit, v, type = "survival", times = c(0, 100, 10000))
  expect_equal(dim(s), c(nrow(v), 3))
  expect_true(all(s[, 1] == 1))
  leaf <- node[1]
  km <- survival::survfit(Surv(time, status) ~ 1, v[node == leaf, ])
  expect_equal(s[1, 2], summary(km, times = 100)$surv)
  # Beyond a leaf's largest time: 0 where its curve has reached 0 (as
  # survfit's extend = TRUE gives), NA where it ends above 0.
  for (l in unique(node)) {
    leaf_km <- survival::survfit(Surv(time, status) ~ 1, v[node == l, ])
    beyond <- s[match(l, node), 3]
    if (min(leaf_km$surv) == 0) expect_equal(beyond, 0) else expect_true(is.na(beyond))
  }
  expect_error(predict(fit, v, type = "survival"), "times")
  expect_equal(as.vector(predict(fit)), as.vector(fit$where))
})

test_that("a level the split never saw goes to the larger daughter and is marked", {
  by_cell <- oxlan(Surv(time, status) ~ celltype, survival::veteran, method = "logrank", threads = 2)
  root <- by_cell$grown[1, ]
  expect_equal(root$kind, "nominal")
  expect_false(root$missing_seen)
  v <- survival::veteran[1:2, ]
  v$celltype <- c("unknown", NA)
  expect_warning(node <- predict(by_cell, v), "covariate \"celltype\" has \"unknown\", never seen in training")
  expect_equal(attr(node, "unseen"), c(TRUE, TRUE))
  bigger <- if (root$unseen == "left") root$left else root$right
  # Both records start down the daughter with more cases.
  below_root <- function(i) {
    while (i > 0 && by_cell$grown$parent[i + 1] != 0) i <- by_cell$grown$parent[i + 1]
    i
  }
  expect_equal(unname(vapply(node, below_root, 1L)), c(bigger, bigger))
})

test_that("a missing ordinal value follows the split's missing side", {
  l <- survival::lung
  lfit <- oxlan(Surv(time, status) ~ wt.loss + age, l, method = "logrank", threads = 2)
  root <- lfit$grown[1, ]
  expect_equal(root$var, "wt.loss")
  expect_true(root$missing_seen)
  r <- l[is.na(l$wt.loss), ][1, ]
  node <- predict(lfit, r)
  expect_false(attr(node, "unseen"))
  expect_equal(as.vector(node), as.vector(lfit$where[is.na(l$wt.loss)][1]))
})

test_that("type median is the terminal node's Kaplan-Meier median", {
  v <- survival::veteran
  median <- predict(fit, v, type = "median")
  node <- predict(fit, v)
  for (leaf in unique(node)) {
    km <- survival::survfit(Surv(time, status) ~ 1, v[node == leaf, ])
    expect_equal(unname(median[node == leaf][1]), unname(summary(km)$table["median"]))
  }
})

test_that("a curve is carried to the largest training time and is not defined past it above 0", {
  l <- survival::lung
  lfit <- oxlan(Surv(time, status) ~ age + sex + ph.ecog, l, threads = 2)
  node <- predict(lfit, l)
  ends <- vapply(lfit$km, function(k) c(k$max_time, k$survival[length(k$survival)]), numeric(2))
  expect_true(any(ends[2, ] > 0))
  # Between a leaf's own end and the largest training time: its last value.
  short <- which.min(ends[1, ])
  expect_lt(ends[1, short], max(ends[1, ]))
  carried <- predict(lfit, l, type = "survival", times = c(ends[1, short] + 0.5, max(ends[1, ])))
  at <- which(as.character(node) == names(lfit$km)[short])[1]
  expect_equal(unname(carried[at, ]), unname(rep(ends[2, short], 2)))
  expect_false(anyNA(predict(lfit, l, type = "survival", times = max(ends[1, ]))))
  s <- predict(lfit, l, type = "survival", times = max(ends[1, ]) + 1)
  last <- ends[2, match(as.character(node), names(lfit$km))]
  expect_equal(unname(is.na(s[, 1])), unname(last > 0))
  expect_true(all(s[last == 0, 1] == 0))
})

test_that("newdata must hold the covariates that the tree splits on", {
  expect_error(predict(fit, data.frame(age = 60)), "newdata lacks covariate")
  expect_error(predict(fit, data.frame(celltype = "adeno", karno = "high", age = 1)), "ordinal")
})

test_that("conf.int gives survfit's limits of each terminal node's records", {
  v <- survival::veteran
  times <- c(30, 100, 250)
  node <- predict(fit, v)
  for (type in c("log-log", "log", "plain")) {
    p <- predict(fit, v, type = "survival", times = times, conf.int = 0.9, conf.type = type)
    for (leaf in unique(node)) {
      rows <- which(node == leaf)
      km <- summary(survival::survfit(Surv(time, status) ~ 1, v[rows, ], conf.type = type, conf.int = 0.9),
                    times = times, extend = TRUE)
      shown <- times <= max(v$time[rows])
      expect_equal(unname(p$lower[rows[1], shown]), ifelse(km$surv == 1, 1, km$lower)[shown], tolerance = 1e-6)
      expect_equal(unname(p$upper[rows[1], shown]), ifelse(km$surv == 1, 1, km$upper)[shown], tolerance = 1e-6)
    }
  }
  expect_true(is.matrix(predict(fit, v, type = "survival", times = times)))
})
