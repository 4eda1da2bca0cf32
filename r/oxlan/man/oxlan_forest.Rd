\name{oxlan_forest}
\alias{oxlan_forest}
\alias{print.oxlan_forest}
\alias{predict.oxlan_forest}
\title{Survival forests of oxlan's splitting methods}
\description{
Grows a random survival forest with any of the five splitting methods, as
the command line's \code{oxlan forest} grows it: each tree on a sample of the
records (without replacement, or a bootstrap), a random subset of
\code{mtry} covariates searched at every node, leaves of at least
\code{min_leaf} cases, no pruning. Every random draw comes from a stream keyed
by the seed, the tree and the node, so a seed gives the same forest on any
number of threads, and the command line's forest on the same records.

With \code{Surv(start, stop, event)}, \code{weights} or \code{id}, the
forest takes the records as \code{\link{oxlan}} does (the same model frame,
checks and messages) and as \code{oxlan forest --entry --weight --id}
grows it: a case weighs its case weight times the number of times its tree
drew it; with \code{id} the trees sample subjects, all rows of a subject in a
tree's sample or out of it together (so out of bag is by subject too); a
leaf counts the weights at risk over \code{(start, stop]} at each of its
event times. Case weights work with every method, entry times with methods 1
to 3; the others refuse with the engine's message. The out-of-bag C then
compares the pairs at risk together, each counting the product of its
weights (as \code{survival::concordance(Surv(start, stop, event) ~ risk,
weights = w, reverse = TRUE)}); the out-of-bag IBS is weighted by the case
weights and, with entry times, not available (\code{NA}, with the reason in
\code{oob$ibs_note}).
}
\usage{
oxlan_forest(formula, data, method = "logrank", n_trees = 500, mtry = NULL, min_leaf = 5,
             sample_fraction = NULL, replace = FALSE, seed = 1, threads = NULL, na.action = na.pass,
             subset, weights, id)
\method{print}{oxlan_forest}(x, digits = 4, ...)
\method{predict}{oxlan_forest}(object, newdata, type = c("survival", "chf", "risk"), times = NULL,
        kind = c("exp", "km"), threads = NULL, ...)
}
\arguments{
  \item{formula, data, na.action}{as for \code{\link{oxlan}}: a response
    \code{Surv(time, status)} or, for rows at risk over \code{(start, stop]}
    (delayed entry, or intervals of a subject whose covariates change),
    \code{Surv(start, stop, event)}.}
  \item{subset}{which records to use, as for \code{\link{oxlan}}.}
  \item{weights}{optional case weights, as for \code{\link{oxlan}}: a column
    of \code{data} or a vector, finite and 0 or more; a bad weight is an
    error naming the row.}
  \item{id}{optional subject ids, as for \code{\link{oxlan}}: a tree samples
    subjects, not rows, and one subject's intervals must not overlap.}
  \item{method}{the splitting method, by name or number.}
  \item{n_trees}{trees.}
  \item{mtry}{covariates searched per node; \code{NULL} is the square root
    of the usable covariates, rounded up.}
  \item{min_leaf}{fewest cases in a leaf; a node of fewer than twice as many is not split.}
  \item{sample_fraction}{records (with \code{id}: subjects) per tree as a fraction of all, in (0, 1];
    \code{NULL} is 0.632 without replacement and 1 with it.}
  \item{replace}{draw the records with replacement (a bootstrap).}
  \item{seed}{the seed, a whole number from 0 to 2^53.}
  \item{threads}{threads; \code{NULL} is every hardware thread (or OXLAN_THREADS).}
  \item{x, object}{an \code{oxlan_forest}.}
  \item{digits}{digits printed.}
  \item{newdata}{a data frame with the formula's covariates.}
  \item{type}{\code{"survival"}: S(t); \code{"chf"}: the cumulative hazard
    H(t), the mean of the trees' leaves' Nelson-Aalen estimates;
    \code{"risk"}: H summed over the training event times (ranger's mortality).}
  \item{times}{times of the curves' columns; \code{NULL} is every training event time.}
  \item{kind}{of \code{type = "survival"}: \code{"exp"} is exp(-H(t));
    \code{"km"} the mean of the leaves' Kaplan-Meier curves.}
  \item{...}{not used.}
}
\value{
\code{oxlan_forest} returns an object of class \code{"oxlan_forest"}: a list
with \code{oob} (the out-of-bag Harrell's C \code{c} of the risk, the
integrated Brier score \code{ibs} of exp(-H) on [0, \code{horizon}], or
\code{NA} with its reason \code{ibs_note}, the records predicted out of bag
and each record's out-of-bag \code{risk}),
\code{importance} (each covariate's permutation importance, the drop of the
out-of-bag C when its values are shuffled, decreasing), \code{event_times},
\code{mtry}, \code{sample_fraction}, \code{n} (the records, those used and,
with \code{id}, the subjects), \code{weighted} and \code{delayed_entry}
(whether the forest had case weights and entry times), and \code{model}, the model file's text
of \code{oxlan forest --json}, which \code{oxlan predict} reads.
\code{predict} returns a vector (\code{"risk"}) or a matrix of one row per
record and one column per time.
}
\examples{
lung <- survival::lung
lung$sex <- factor(lung$sex)
f <- oxlan_forest(Surv(time, status == 2) ~ age + sex + ph.ecog + wt.loss, lung, n_trees = 50, threads = 2)
f
predict(f, lung[1:3, ], times = c(180, 365))
## Intervals (start, stop] of the heart transplant data, with weights and subjects.
heart <- survival::heart
heart$w <- rep(c(1, 2, 3), length.out = nrow(heart))
f2 <- oxlan_forest(Surv(start, stop, event) ~ age + year + surgery + transplant, heart,
                   n_trees = 20, weights = w, id = id, threads = 2)
f2$oob$c
predict(f2, heart[1:3, ], type = "risk")
}
