\name{plot.oxlan}
\alias{plot.oxlan}
\title{Drawing a survival tree with its Kaplan-Meier curves}
\description{
Draws the pruned tree with grid graphics: each split node with its
covariate, node number and cases, each branch with the values it takes, and
under the tree, one panel per terminal node (in the tree's left-to-right
order) with the node's Kaplan-Meier curve, all on one time axis.
}
\usage{
\method{plot}{oxlan}(x, main = NULL, max_time = NULL, ...)
}
\arguments{
  \item{x}{a fit of \code{\link{oxlan}}.}
  \item{main}{the title; \code{NULL} names the method, the cases and the
    terminal nodes.}
  \item{max_time}{the end of the time axis; \code{NULL} the largest time.
    Curves that run longer end at the panel's edge.}
  \item{...}{not used.}
}
\details{
A branch's number is the shortest decimal that sends every training record
where the split sends it (it lies between the largest value that goes left
and the smallest that goes right; \code{print} shows one closer to the
cut). With case weights, each terminal node's box gives its rows and deaths
(\code{n}, \code{d}), each followed by their weights (\code{w}); with
entry times the title counts rows, and the curves are over the risk sets
of (start, stop]. For a tree of many terminal nodes, draw on a wide device, e.g.
\code{png(width = 1600, height = 900, res = 110)}.
}
\value{\code{x}, invisibly.}
\examples{
fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, threads = 1)
plot(fit)
lung_fit <- oxlan(Surv(time, status) ~ . - inst, survival::lung, threads = 1)
plot(lung_fit)
}
\keyword{hplot}
