\name{oxlan}
\alias{oxlan}
\alias{oxlan-package}
\title{Survival trees by recursive partitioning}
\description{
Grows a survival tree with one of five splitting methods, prunes it, and
returns the grown and the pruned tree with each terminal node's Kaplan-Meier
curve. The engine is the one of the oxlan command line: the same data give
the same trees.
}
\usage{
oxlan(formula, data, method = "logrank", threads = NULL, max_cuts = NULL,
      na.action = na.pass, control = oxlan_control(), subset, weights, id)
}
\arguments{
  \item{formula}{a formula with a right-censored \code{\link[survival]{Surv}}
    response, e.g. \code{Surv(time, status) ~ .}, or one of intervals at
    risk, \code{Surv(start, stop, event) ~ .}: each record is at risk over
    \code{(start, stop]} (delayed entry, or one row per interval of a
    subject whose covariates change over time, as in
    \code{survival::heart}). Each variable of the right
    side is a covariate: numbers and ordered factors are ordinal (splits
    \code{x <= cut}; an ordered factor coded 1, 2, ... in its level order),
    factors, characters and logicals are nominal (splits into two sets of
    levels). Names that need backticks (\code{`karno score`}) work, with
    \code{.} and in the formula.}
  \item{data}{a data frame holding the variables of the formula.}
  \item{subset}{an optional expression, evaluated in \code{data}, saying which
    records to use, as in \code{\link[stats]{lm}} and \code{rpart}: a logical
    vector or row numbers (\code{subset = trt == 1}).}
  \item{weights}{optional case weights, as in \code{coxph} and \code{rpart}:
    a column of \code{data} (\code{weights = w}) or a vector, one per
    record; finite and 0 or more. A whole weight k counts as k copies of the
    record.}
  \item{id}{optional subject ids, a column of \code{data} or a vector: the
    rows of one subject, whose intervals \code{(start, stop]} must not
    overlap.}
  \item{method}{the splitting method: \code{"likelihood"} (exponential
    likelihood), \code{"logrank"} (log-rank statistic), \code{"km"}
    (Kaplan-Meier distance), \code{"adaptive"} or \code{"global"} (an
    impurity of time and censoring with adaptive or global normalization),
    or their numbers 1 to 5.}
  \item{threads}{the number of threads of the split searches; \code{NULL}
    uses the environment variable \code{OXLAN_THREADS}, else every hardware
    thread. The tree never depends on it.}
  \item{max_cuts}{\code{NULL} for the exact search; a whole number B offers
    at most B cuts per ordinal covariate and node (an approximation for very
    large data). \code{NULL} uses \code{OXLAN_MAX_CUTS} when it is set.}
  \item{na.action}{how the model frame treats missing values. The default,
    \code{na.pass}, keeps them for the engine: a record with a missing time
    or status is left out, a missing ordinal value goes to the side of a
    split that the engine chooses for it, and a missing nominal value is a
    category of its own (\code{"NA"}).}
  \item{control}{the growth rules, made by \code{\link{oxlan_control}}.}
}
\details{
Nominal levels are coded in sorted order, numerically when every level is a
number and by bytes otherwise, as the command line codes the labels of a
table; levels that no kept record has take no code. A nominal covariate may
take at most 25 values (missing counted). The status may be coded in any
way that \code{Surv} accepts (0/1, 1/2, logical); a negative time is an
error, with the command line's message. The growth rules come from
\code{control} (\code{\link{oxlan_control}}): with its defaults the tree grows
to at most 39 nodes, and pruning then removes every split whose daughters are
both terminal and whose log-rank statistic is at most 4, from the highest node
number down; \code{oxlan_control} sets the node limit, the depth, the case
counts and the pruning threshold (or its choice by cross-validation). Terms of
survival models that a tree has no use for (\code{strata()}, \code{offset()},
\code{cluster()}, \code{frailty()}, \code{tt()}) are errors naming the term.
With \code{na.action = na.exclude}, \code{predict}, \code{fitted} and
\code{residuals} of the fit's own records are padded with \code{NA} for the
records left out, as rpart's are; \code{where} holds the records used.
Errors of the engine (a factor with too many levels, for instance) are R
errors with the engine's message; every error names \code{oxlan()}.

With \code{Surv(start, stop, event)}, \code{weights} or both, the methods
take the risk sets of \code{(start, stop]}: at each event time t the
records with \code{start < t <= stop}, each counting its weight. Method 2's
log-rank statistic takes the hypergeometric variance of the weighted counts,
method 1's exponential likelihood each record's time at risk
\code{stop - start} as its exposure, method 3 the distance between the
daughters' weighted product-limit curves, methods 4 and 5 weighted counts and
sums of squares; node sizes (\code{min_split}, \code{min_leaf}) are
weights. Methods 4 and 5 take weights but no entry times: with
\code{Surv(start, stop, event)} they are refused with the engine's message. Every curve and median is the
weighted product-limit estimate over those risk sets, the curve of
\code{survfit(Surv(start, stop, event) ~ 1, weights = w)} on the node's rows;
\code{n} and \code{deaths} count rows. Starts that are all 0 are no delayed
entry. A start not before its stop, a weight that is missing, negative or not
finite, a missing id and two overlapping intervals of one id are errors
naming the row (by the data's row names). Cross-validated pruning
(\code{oxlan_control(prune_stat = "cv")}) refuses such data, as
\code{\link{oxlan_cv}} does. A row's prediction is the curve of the terminal
node its covariates lead it to: for \code{(start, stop]} rows, the survival
of the subjects with those covariate values over that interval.
}
\value{
An object of class \code{"oxlan"}, a list with
  \item{pruned, grown}{the pruned and the grown tree, data frames of one row
    per node with the nodes' numbers (\code{node}, as the command line's
    report numbers them), \code{parent}, \code{depth}, the daughters
    \code{left} and \code{right}, \code{n}, \code{deaths}, \code{median}
    (the middle follow-up time: the middle time of the node's cases,
    censored ones included, as the command line's report gives it),
    \code{statistic} (the
    method's node statistic), \code{lrank} (the split's log-rank statistic),
    \code{leaf} (a terminal node of the pruned tree), the split's covariate
    (\code{var}, \code{covariate} its number, \code{kind}), \code{cut} for an
    ordinal split, \code{left_levels} and \code{right_levels} for a nominal
    split, \code{missing} (where a missing value goes), \code{missing_seen}
    (whether the node had missing values) and \code{unseen} (where a value
    the split never saw goes). \code{pruned} also holds \code{km_median}
    (the median of the node's Kaplan-Meier curve, \code{NA} where it stays
    above 0.5) and, for ordinal splits, \code{split_point} (the largest
    double that the engine, which compares single-precision values, sends
    left) and the numbers of the conditions that \code{print}
    (\code{cut_label}) and \code{plot} (\code{cut_short}) show. With
    weights, both also hold each node's \code{weight} and
    \code{weighted_deaths}.}
  \item{km}{per terminal node (named by node), its Kaplan-Meier curve: at each
    death time \code{time}, \code{n_risk}, \code{n_event}, \code{survival},
    \code{std_err} (Greenwood), and \code{max_time} and \code{median}. With
    weights, \code{n_risk} and \code{n_event} are the weights at risk and of
    the deaths.}
  \item{where}{the terminal node of each record of the data (\code{NA} for a
    record left out).}
  \item{covariates, levels, ordered_levels}{the covariates' names, kinds and
    classes, the nominal covariates' levels in code order, and the ordered
    factors' levels.}
  \item{prune_stat}{the threshold that pruned the tree: \code{control}'s,
    or the one cross-validation chose.}
  \item{prune_choice}{with \code{oxlan_control(prune_stat = "cv")} or
    \code{min_leaf = "cv"}, how the threshold and leaf size were chosen:
    \code{prune_stat}, \code{min_leaf}, \code{min_split}, \code{rule}
    (\code{"1-SE"} or \code{"best"}), \code{folds}, \code{repeats},
    \code{seed}, \code{horizon}, \code{warnings} and \code{candidates};
    \code{NULL} otherwise.}
  \item{prune_table}{the candidates, as \code{printcp} shows rpart's: per
    leaf size and threshold, the leaves of the tree on all the records, the
    mean C and integrated Brier score (\code{IBS}) of the held-out folds, its
    standard error, the folds' mean leaves and the \code{choice} marks
    (\code{"best"}, \code{"1-SE"}); \code{NULL} for fixed rules.}
  \item{call, method, method_name, terms, model, variables, n, deaths}{the
    call, the method, the model terms and frame (with the columns
    \code{"(weights)"} and \code{"(id)"} where given), the covariates'
    expressions, the numbers of records and of cases used, and the deaths.}
  \item{weighted, delayed_entry}{whether the fit had case weights and entry
    times.}
}
\seealso{\code{\link{print.oxlan}}, \code{\link{plot.oxlan}},
  \code{\link{predict.oxlan}}, \code{\link{residuals.oxlan}},
  \code{\link{as.party.oxlan}}}
\examples{
fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, threads = 1)
fit
lung <- survival::lung
lung$sex <- factor(lung$sex, labels = c("male", "female"))
fit2 <- oxlan(Surv(time, status) ~ age + sex + ph.ecog + wt.loss, data = lung,
              method = "km", threads = 1)
summary(fit2)
## Intervals (start, stop] of the heart transplant data, with weights.
heart <- survival::heart
heart$w <- rep(c(1, 2, 3), length.out = nrow(heart))
fit3 <- oxlan(Surv(start, stop, event) ~ age + year + surgery + transplant,
              data = heart, weights = w, id = id, threads = 1)
fit3
}
\keyword{tree}
\keyword{survival}
