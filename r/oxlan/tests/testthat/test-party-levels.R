## as.party's nominal splits: labels of the levels present in the node, and
## partykit's routing of every level as the engine's, absent and unseen ones too.

test_that("a nominal split names the levels present in its node and routes the others as the engine", {
  skip_if_not_installed("partykit")
  l <- lung_data()
  v <- veteran_data()
  cases <- list(list(Surv(time, status) ~ ph.ecog + age + sex, l, "ph.ecog"),
                list(Surv(time, status) ~ celltype + karno + age, v, "celltype"))
  absent_seen <- 0L
  for (case in cases) {
    fit <- oxlan(case[[1]], case[[2]], method = 2, threads = 2,
                 control = oxlan_control(min_split = 10, min_leaf = 3, prune = FALSE))
    party <- partykit::as.party(fit)
    name <- case[[3]]
    tree <- fit$pruned
    for (i in which(!tree$leaf & tree$var == name)) {
      present <- sort(unique(as.character(case[[2]][[name]][rows_below(fit, tree$node[i])])))
      split <- partykit::split_node(partykit::node_party(party[party$info$node_of[[as.character(tree$node[i])]]]))
      labels <- partykit:::character_split(split, party$data)$levels
      shown <- sort(unlist(strsplit(labels, ", ", fixed = TRUE)))
      expect_equal(shown, present, info = paste(name, "node", tree$node[i]))
      absent_seen <- absent_seen + (length(present) < nlevels(factor(case[[2]][[name]])))
    }
    # Every record with each level of the covariate in turn, and with a level never seen.
    levels <- c(levels(factor(case[[2]][[name]])), "never seen")
    newdata <- do.call(rbind, lapply(levels, function(level) {
      d <- case[[2]]
      d[[name]] <- factor(level, levels = levels)
      d
    }))
    engine <- suppressWarnings(predict(fit, newdata, type = "node"))
    expect_equal(unname(predict(party, newdata = newdata, type = "node")),
                 unname(party$info$node_of[as.character(engine)]), info = name)
  }
  expect_gt(absent_seen, 0L)
  # The drawing of a tree with such splits.
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file, width = 12)
  plot(partykit::as.party(oxlan(Surv(time, status) ~ celltype + karno, v, method = 2, threads = 2)))
  grDevices::dev.off()
  unlink(file)
})
