# Times one survival tree fit in R on a benchmark CSV file: rpart's
# exponential tree, partykit's conditional-inference tree (log-rank scores,
# the default for a Surv response) or the oxlan package's log-rank tree.
# Reading the file is not timed.
#   Rscript fit.R FILE.csv rpart|ctree|oxlan
# Prints "fit <elapsed s> <cpu s> <nodes>".
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages({
  library(survival)
  library(rpart)
  library(partykit)
})
d <- read.csv(args[1])
for (g in c("g1", "g2", "g3")) d[[g]] <- factor(d[[g]])
formula <- Surv(time, status) ~ .
timing <- system.time(
  fit <- switch(args[2],
    rpart = rpart(formula, data = d, method = "exp",
                  control = rpart.control(minsplit = 16, minbucket = 8, maxdepth = 11, xval = 0)),
    ctree = ctree(formula, data = d,
                  control = ctree_control(minsplit = 16L, minbucket = 8L, maxdepth = 11L)),
    oxlan = oxlan::oxlan(formula, data = d, method = "logrank"),
    stop("unknown model ", args[2]))
)
nodes <- switch(args[2], rpart = nrow(fit$frame), oxlan = NA_integer_, length(fit))
cat(sprintf("fit %.3f %.3f %d\n", timing[["elapsed"]], timing[["user.self"]] + timing[["sys.self"]], nodes))
