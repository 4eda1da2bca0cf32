\name{oxlan_cv}
\alias{oxlan_cv}
\alias{print.oxlan_cv}
\alias{summary.oxlan_cv}
\title{Cross-validation of oxlan's splitting methods}
\description{
K-fold cross-validation, as the command line's \code{oxlan cv} runs it: each
method's tree is grown on K - 1 folds and scored on the held-out fold by
Harrell's C, the integrated Brier score and the skill against the null model
(see \code{\link{oxlan_score}}), with the censoring distribution and the null
model from the training folds and one horizon for all folds. The folds are
stratified by status and shuffled by a generator written down in the
package's README (splitmix64 with Lemire's bounded integers), so that a seed
gives the command line's folds on the same records, on every machine.
}
\usage{
oxlan_cv(formula, data, method = "all",
         folds = 5, repeats = 1, seed = 1, horizon = NULL, prune_stat = NULL,
         control = oxlan_control(), threads = NULL, max_cuts = NULL, na.action = na.pass,
         subset, weights, id)
\method{print}{oxlan_cv}(x, digits = 4, ...)
\method{summary}{oxlan_cv}(object, ...)
}
\arguments{
  \item{formula, data, na.action, subset, weights, id}{as for
    \code{\link{oxlan}}. The folds keep the rows of one id together. The
    engine's cross-validation does not score data with case weights or
    entry times (\code{Surv(start, stop, event)}) yet, and says so.}
  \item{method}{the methods to cross-validate, by name (in any case) or
    number; \code{"all"} (the default) is every method.}
  \item{folds}{folds, from 2 to the number of records.}
  \item{repeats}{repeats, each with fresh folds.}
  \item{seed}{the seed of the folds, a whole number from 0 to 2^53.}
  \item{horizon}{the horizon tau of the scores; \code{NULL} is the 75th
    percentile of all the records' times.}
  \item{prune_stat}{pruning thresholds to score, each from one grown tree
    per fit, or \code{"seq"}: each method's whole pruning sequence of its
    tree grown on all the records (the command line's
    \code{--prune-stat seq}); \code{NULL} is \code{control$prune_stat}, or
    \code{"seq"} when it is \code{"cv"} or \code{"cv-best"}.}
  \item{control}{the growth rules, \code{\link{oxlan_control}}; with its
    \code{prune = FALSE} the grown trees are scored, unpruned (as
    \code{oxlan cv --no-prune}), and \code{prune_stat} is refused.}
  \item{threads, max_cuts}{as for \code{\link{oxlan}}.}
  \item{x, object}{a result of \code{oxlan_cv}.}
  \item{digits}{digits shown.}
  \item{...}{not used.}
}
\value{
A data frame of class \code{"oxlan_cv"}, one row per fit and held-out fold:
\code{repeat}, \code{fold}, \code{method} (\code{"null"} for the null model),
\code{prune_stat}, the fold's \code{records} and \code{events}, the tree's
\code{leaves}, \code{C} (\code{NA} when the fold has no comparable pair),
\code{IBS}, \code{IBS_null} and \code{skill}. Attributes: \code{horizon},
\code{folds} (the fold of each kept record, one column per repeat) and
\code{seed}. \code{summary} gives the engine's summary, as \code{oxlan cv}
prints it and its \code{--json} holds it: a data frame with a row per method
and threshold (the null model first) of \code{prune_stat}, with
\code{prune_stat = "seq"} \code{leaves} (the leaves of the method's tree on
all the records pruned at the threshold), \code{cv_leaves} (the folds' mean
leaves), the means and sample standard deviations over the fits of
\code{C} (a missing C left out; \code{C_missing} counts them), \code{IBS}
and \code{skill}, \code{IBS_se} (the IBS's standard error), \code{fits},
and \code{choice}: \code{"best"} marks the threshold of the smallest mean
IBS, \code{"1-SE"}, as rpart's 1-SE rule, the largest threshold (the
smallest tree) within one standard error of it, the one that a fit with
\code{oxlan_control(prune_stat = "cv")} takes on the same folds.
}
\examples{
library(survival)
cv <- oxlan_cv(Surv(time, status) ~ ., data = veteran, method = c("logrank", "km"),
               prune_stat = c(2.71, 4, 6.63), threads = 2)
cv
}
