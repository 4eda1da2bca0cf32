## The nodes of a fit and of the command line's tree file in one form, so that
## the two compare field by field.

fit_nodes <- function(fit) {
  g <- fit$grown
  levels_of <- function(l) if (is.null(l)) NA_character_ else paste(sort(l), collapse = ",")
  data.frame(node = g$node, n = g$n, deaths = g$deaths, median = g$median,
             in_pruned = g$in_pruned_tree, leaf = g$leaf,
             var = ifelse(is.na(g$left), NA_character_, g$var), cut = g$cut,
             left = vapply(g$left_levels, levels_of, ""), right = vapply(g$right_levels, levels_of, ""),
             missing = g$missing, stringsAsFactors = FALSE)
}

json_nodes <- function(tree, covariates) {
  names <- vapply(covariates, function(c) c$name, "")
  rows <- lapply(tree$nodes, function(nd) {
    s <- nd$split
    levels_of <- function(l) if (is.null(l)) NA_character_ else paste(sort(unlist(l)), collapse = ",")
    data.frame(node = nd$id, n = nd$cases, deaths = nd$deaths, median = nd$median,
               in_pruned = nd$in_pruned_tree, leaf = nd$pruned_leaf,
               var = if (is.null(s)) NA_character_ else names[s$covariate],
               cut = if (is.null(s) || is.null(s$cut)) NA_real_ else s$cut,
               left = if (is.null(s)) NA_character_ else levels_of(s$left_categories),
               right = if (is.null(s)) NA_character_ else levels_of(s$right_categories),
               missing = if (is.null(s)) NA_character_ else s$missing, stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

## The command line's trees of a data frame written as R's write.csv writes
## it; NULL (and the test skipped) without the binary.
cli_trees <- function(data, args, methods = "all") {
  binary <- Sys.getenv("OXLAN_BINARY")
  if (!nzchar(binary) || !file.exists(binary) || !requireNamespace("jsonlite", quietly = TRUE))
    testthat::skip("set OXLAN_BINARY to the oxlan program (make r-check does) and install jsonlite to compare with the command line")
  dir <- tempfile("oxlan-cli")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- file.path(dir, "data.csv")
  utils::write.csv(data, csv, row.names = FALSE)
  status <- system2(binary, c("-q", "-f", "--json", "-m", methods, "-o", file.path(dir, "out"), args, csv))
  if (status != 0) stop("oxlan exited with status ", status)
  jsonlite::fromJSON(file.path(dir, "out.json"), simplifyVector = FALSE)
}

## veteran with its celltype factor (levels not in sorted order) and prior
## (0 or 10) as a factor.
veteran_data <- function() {
  v <- survival::veteran
  v$prior <- factor(v$prior)
  v
}

lung_data <- function() {
  l <- survival::lung
  l$sex <- factor(l$sex)
  l$ph.ecog <- factor(l$ph.ecog)
  l
}

## The model-frame rows of a fit's training records that pass through node i
## of the pruned tree.
rows_below <- function(fit, i) {
  tree <- fit$pruned
  under <- function(leaf) {
    while (leaf != i && leaf != 0L) leaf <- tree$parent[tree$node == leaf]
    leaf == i
  }
  leaves <- tree$node[tree$leaf]
  which(fit$where %in% leaves[vapply(leaves, under, logical(1))])
}
