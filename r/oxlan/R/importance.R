## Variable importance of a pruned tree: per covariate, the sum of the
## log-rank chi-squares (lrank) of the splits on it that the pruned tree keeps,
## those on its missing-value copy included; the largest first, then by
## covariate number; covariates without a kept split are left out. As the tree
## file's "importance" and the command line's importance lines.
.importance <- function(pruned) {
  splits <- pruned[!pruned$leaf, , drop = FALSE]
  splits <- splits[order(splits$node), , drop = FALSE]
  if (nrow(splits) == 0L) return(stats::setNames(numeric(0), character(0)))
  covariates <- unique(splits$covariate)
  sums <- vapply(covariates, function(k) {
    total <- 0
    for (value in splits$lrank[splits$covariate == k]) total <- total + value
    total
  }, numeric(1))
  names(sums) <- splits$var[match(covariates, splits$covariate)]
  sums[order(-sums, covariates)]
}
