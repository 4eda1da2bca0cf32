## The partykit tree assigns the training cases to the same leaves.

test_that("partykit's nodes of the training data equal ours", {
  skip_if_not_installed("partykit")
  for (case in list(list(Surv(time, status) ~ ., veteran_data()), list(Surv(time, status) ~ . - inst, lung_data()))) {
    for (method in c(2, 3)) {
      fit <- oxlan(case[[1]], case[[2]], method = method, threads = 2)
      party <- partykit::as.party(fit)
      expect_s3_class(party, "constparty")
      ours <- party$info$node_of[as.character(fit$where[!is.na(fit$where)])]
      expect_equal(unname(predict(party, newdata = case[[2]], type = "node")), unname(ours))
      expect_equal(length(partykit::nodeids(party, terminal = TRUE)), sum(fit$pruned$leaf))
    }
  }
})

test_that("partykit routes every float value as the engine does", {
  skip_if_not_installed("partykit")
  # pbc's ages carry more digits than a float holds: record 15's age,
  # 64.6461327..., rounds to a cut, and partykit compares the doubles.
  p <- survival::pbc
  for (method in 1:5) {
    fit <- oxlan(Surv(time, status == 2) ~ . - id, p, method = method, threads = 2)
    party <- partykit::as.party(fit)
    expect_equal(unname(predict(party, newdata = p, type = "node")),
                 unname(party$info$node_of[as.character(predict(fit, p))]), info = paste("method", method))
  }
})

test_that("partykit gives every record a node, those with missing values too", {
  skip_if_not_installed("partykit")
  # colon's rx is a factor whose levels are not in sorted order; nodes and
  # differ miss values.
  d <- survival::colon[survival::colon$etype == 2, ]
  fit <- oxlan(Surv(time, status) ~ . - id - study - etype, d, method = 2, threads = 2)
  party <- partykit::as.party(fit)
  node <- predict(party, newdata = d, type = "node")
  expect_length(node, nrow(d))
  expect_equal(unname(node), unname(party$info$node_of[as.character(predict(fit, d))]))

  # A character covariate with missing values.
  l <- survival::lung
  l$ecog <- as.character(l$ph.ecog)
  fit <- oxlan(Surv(time, status) ~ ecog + age, l, method = 2, threads = 2)
  party <- partykit::as.party(fit)
  node <- predict(party, newdata = l, type = "node")
  expect_length(node, nrow(l))
  expect_equal(unname(node), unname(party$info$node_of[as.character(predict(fit, l))]))
})
