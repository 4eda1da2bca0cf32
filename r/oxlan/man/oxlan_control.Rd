\name{oxlan_control}
\alias{oxlan_control}
\title{Growth rules of an oxlan tree}
\description{
The rules that decide how far a tree grows and how far pruning cuts it back,
as the command line's options \code{--min-split}, \code{--min-leaf},
\code{--max-depth}, \code{--max-nodes}, \code{--prune-stat},
\code{--no-prune} and \code{--nominal-order} set them. The defaults are the
program's fixed rules.
}
\usage{
oxlan_control(min_split = NULL, min_leaf = 8, max_depth = 10, max_nodes = 39,
              prune_stat = 4, prune = TRUE, nominal_order = FALSE, cv_folds = 5,
              cv_repeats = 1, cv_seed = 1, prune_candidates = NULL,
              min_leaf_candidates = NULL)
}
\arguments{
  \item{min_split}{the fewest cases in a node that may be split, at least
    \code{2 * min_leaf}; \code{NULL} is the larger of 16 and
    \code{2 * min_leaf}.}
  \item{min_leaf}{the fewest cases in each daughter of a split, at least 1.
    \code{"cv"} chooses it by cross-validation among 5, 8, 12, 16, 20, 30, 50
    and 100 (as far as the data allow; or \code{min_leaf_candidates}) on the
    folds of \code{prune_stat}, with \code{min_split} twice the leaf size
    unless given: each leaf size with its own pruning candidates, and the
    1-SE rule over the pairs preferring the larger leaf size and the smaller
    tree, as the command line's \code{--min-leaf cv}.}
  \item{max_depth}{the largest depth of a node that may be split (the root
    is at depth 0), at least 0.}
  \item{max_nodes}{the most nodes of the grown tree, from 1 to 65535.}
  \item{prune_stat}{pruning collapses a split whose daughters are terminal
    and whose log-rank chi-square is at most this value; finite, at least 0.
    \code{"cv"} chooses the value by cross-validation among the tree's whole
    pruning sequence (the thresholds at which the tree grown on all the
    records changes; or \code{prune_candidates}), each fold's tree pruned at
    every one, as \code{\link{oxlan_cv}} scores them: the smallest tree whose
    mean integrated Brier score is within one standard error of the best
    (rpart's 1-SE rule); \code{"cv-best"} the threshold of the best mean.
    The command line's \code{--prune-stat cv} makes the same choice on the
    same folds.}
  \item{prune}{\code{FALSE} keeps the grown tree as the pruned tree.}
  \item{nominal_order}{\code{TRUE} splits a factor only between its levels
    ordered by their observed minus expected deaths in the node (the
    log-rank O - E of each level against the rest), scoring the K - 1 cuts
    of that order exactly instead of all 2^(K-1) - 1 subsets: fast, allows up
    to 1024 levels (25 otherwise), but not an exhaustive search.}
  \item{cv_folds, cv_repeats, cv_seed}{the folds of \code{prune_stat = "cv"}:
    their number (at least 2), the repeats with fresh folds, and the seed that
    deals them, as \code{oxlan_cv}'s \code{folds}, \code{repeats} and
    \code{seed}.}
  \item{prune_candidates}{with \code{prune_stat = "cv"}, the thresholds to
    choose from instead of the pruning sequence (a choice at the smallest or
    largest gives a warning).}
  \item{min_leaf_candidates}{with \code{min_leaf = "cv"}, the leaf sizes to
    choose from instead of the default grid.}
}
\value{A list of class \code{"oxlan_control"} for \code{\link{oxlan}}.}
\examples{
library(survival)
fit <- oxlan(Surv(time, status) ~ ., data = veteran,
             control = oxlan_control(min_leaf = 20, max_depth = 3))
## The pruning threshold chosen by 5-fold cross-validation.
fit <- oxlan(Surv(time, status) ~ ., data = veteran,
             control = oxlan_control(prune_stat = "cv"))
fit$prune_stat
## The leaf size too, and every candidate as rpart's printcp shows it.
fit <- oxlan(Surv(time, status) ~ ., data = veteran,
             control = oxlan_control(prune_stat = "cv", min_leaf = "cv"))
fit$prune_table
}
