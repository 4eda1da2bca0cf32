\name{print.oxlan}
\alias{print.oxlan}
\alias{summary.oxlan}
\alias{print.summary.oxlan}
\alias{as.data.frame.oxlan}
\title{Printing and summarizing a survival tree}
\description{
\code{print} shows the pruned tree as indented rules, each node with its
number, the condition that leads to it, its cases, deaths, middle follow-up
time (the middle time of the node's cases, censored ones included, as the
command line's report gives it as the median) and the median of its
Kaplan-Meier curve (\code{NA} where the curve stays above 0.5).
\code{summary} lists the splits and, for each terminal node, its sizes,
both medians and the rule that leads to it. \code{as.data.frame} gives
one row per node.

With case weights, the counts of rows are followed by their weights:
\code{print} shows each node's weight and weighted deaths in brackets
after its cases and deaths, and \code{summary}'s splits and terminal nodes
have the columns \code{weight} (and \code{weighted_deaths}); the
Kaplan-Meier curves and their medians are weighted. With entry times
(\code{Surv(start, stop, event)}) the counts are of rows (with \code{id},
the subjects are counted too), the curves are over the risk sets of
(start, stop], and the middle time is the middle stop time of the node's
rows, which is not a follow-up time.
}
\usage{
\method{print}{oxlan}(x, digits = getOption("digits"), ...)
\method{summary}{oxlan}(object, ...)
\method{print}{summary.oxlan}(x, digits = getOption("digits"), ...)
\method{as.data.frame}{oxlan}(x, row.names = NULL, optional = FALSE,
              tree = c("pruned", "grown"), ...)
}
\arguments{
  \item{x, object}{a fit of \code{\link{oxlan}} (or its summary).}
  \item{digits}{significant digits of the printed numbers.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}};
    \code{optional} is not used.}
  \item{tree}{the pruned tree's nodes, or all nodes of the grown tree.}
  \item{...}{not used.}
}
\details{
A condition \code{x <= c or NA} says that missing values of \code{x} went
that way in the node. Nominal conditions list the levels of the side; an
ordered factor's condition names a level.

The engine stores and compares values in single precision, so a data
value such as 64.6461327 can go left of a cut whose shortest decimal,
64.64613, is smaller. The number \code{c} of a condition is therefore
chosen so that it sends every training record where the split sends it:
the shortest decimal between the largest value that goes left and, of the
smallest value that goes right and the cut's split point (see
\code{\link{as.party.oxlan}}), the smaller. The exact cut is
\code{x$pruned$cut}.
}
\value{
\code{print} returns \code{x} invisibly; \code{summary} an object of class
\code{"summary.oxlan"}; \code{as.data.frame} a data frame with the columns
of the fit's \code{pruned} (or \code{grown}) table, the levels of each side
joined by commas.
}
\examples{
fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, method = 2,
             threads = 1)
print(fit)
summary(fit)
head(as.data.frame(fit))
lung_fit <- oxlan(Surv(time, status) ~ age + sex + ph.karno, survival::lung,
                  threads = 1)
as.data.frame(lung_fit, tree = "grown")[, c("node", "n", "deaths", "median")]
}
\keyword{tree}
