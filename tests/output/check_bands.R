# oxlan predict --bands against R's survfit: per terminal node of every
# method's tree, survfit on the node's records with each conf.type gives the
# limits that predict writes for those records, within 1e-6, and NA where
# predict leaves them empty; but where S is 1 predict gives 1 and 1, which
# survfit gives before its first time and, for log-log, NA after it.
# Usage: Rscript check_bands.R OXLAN SOURCE_DIR WORK_DIR; exits 77 without survival.
args <- commandArgs(trailingOnly = TRUE)
if (!requireNamespace("survival", quietly = TRUE)) { cat("skipped: no R package survival\n"); quit(status = 77) }
oxlan <- args[1]; src <- args[2]; setwd(args[3])

run <- function(...) {
  status <- system2(oxlan, c(...), stdout = FALSE)
  if (status != 0) stop("oxlan ", paste(c(...), collapse = " "), " failed")
}

failures <- 0
compared <- 0
check <- function(name, file, roles, time_col, status_col, event_value) {
  d <- read.csv(file, check.names = FALSE, na.strings = c("NA", ""))
  keep <- !is.na(d[[time_col]]) & !is.na(d[[status_col]])
  time <- as.numeric(d[[time_col]]); died <- as.integer(d[[status_col]] == event_value)
  at <- unname(quantile(time[keep], c(0.02, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 0.98, 1), type = 1))
  at_text <- paste(format(at, digits = 17, trim = TRUE), collapse = ",")
  for (method in 1:5) {
    stem <- paste0(name, "-m", method)
    run(c("-q", "-f", "--json", "-m", method, "-o", stem, roles, file))
    for (type in c("log-log", "log", "plain")) {
      out <- paste0(stem, "-", type, ".csv")
      run(c("predict", "-f", "--bands", "--conf-type", type, "--at", at_text, "-o", out, paste0(stem, ".json"), file))
      p <- read.csv(out, check.names = FALSE)
      for (node in unique(p$node)) {
        rows <- which(p$node == node)
        records <- p$record[rows]
        fit <- survival::survfit(survival::Surv(time[records], died[records]) ~ 1, conf.type = type)
        s <- summary(fit, times = at, extend = TRUE)
        for (k in seq_along(at)) {
          if (at[k] > max(time[records])) next  # predict leaves the curve undefined there
          j <- match(at[k], s$time)
          for (side in c("lower", "upper")) {
            expected <- s[[side]][j]
            got <- p[[paste0(side, "(", format(at[k], digits = 17, trim = TRUE), ")")]][rows[1]]
            if (is.na(expected) && s$surv[j] == 1) expected <- 1
            ok <- if (is.na(expected)) is.na(got) else !is.na(got) && abs(got - expected) <= 1e-6
            compared <<- compared + 1
            if (!ok) {
              failures <<- failures + 1
              if (failures <= 20) cat(sprintf("FAIL %s %s node %d t=%g %s: oxlan %s, survfit %s\n", stem, type, node,
                                              at[k], side, format(got), format(expected)))
            }
          }
        }
      }
    }
  }
}

check("veteran", file.path(src, "examples/veteran.csv"), c("--time", "time", "--status", "status", "--nominal", "celltype"),
      "time", "status", 1)
check("lung", file.path(src, "examples/lung.csv"),
      c("--time", "time", "--status", "status", "--event", "2", "--nominal", "sex", "--ignore", "inst"),
      "time", "status", 2)
check("gbsg", file.path(src, "examples/gbsg.csv"), c("--time", "rfstime", "--status", "status", "--event", "1"),
      "rfstime", "status", 1)
cat(compared, "limits compared,", failures, "failures\n")
quit(status = if (failures > 0 || compared == 0) 1 else 0)
