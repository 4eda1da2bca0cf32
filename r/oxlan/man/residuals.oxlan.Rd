\name{residuals.oxlan}
\alias{residuals.oxlan}
\alias{fitted.oxlan}
\alias{nobs.oxlan}
\title{Residuals, fitted values and the number of cases of a survival tree}
\description{
\code{nobs} gives the number of cases that the tree was grown on (the
records with a time and a status). \code{fitted} gives each record's
terminal node's Kaplan-Meier median, as \code{predict(object, type =
"median")}. \code{residuals} gives martingale residuals: a record's status
(1 for a death) less the Nelson-Aalen cumulative hazard of its terminal
node at its own time, \eqn{\delta_i - \hat H(t_i)}{delta_i - H(t_i)} with
\eqn{\hat H(t) = \sum_{t_j \le t} d_j / n_j}{H(t) = sum over death times
t_j <= t of d_j / n_j} (\code{survfit}'s cumulative hazard with
\code{ctype = 1}). They sum to 0 in every terminal node. A
\code{(start, stop]} row gathers the hazard of its interval only,
\eqn{\delta_i - (\hat H(stop_i) - \hat H(start_i))}{delta_i - (H(stop_i) -
H(start_i))}; with weights, \eqn{d_j} and \eqn{n_j} are the weights of the
deaths and at risk, and the residuals weighted by the case weights sum to 0
in every terminal node.
}
\usage{
\method{residuals}{oxlan}(object, type = "martingale", ...)
\method{fitted}{oxlan}(object, ...)
\method{nobs}{oxlan}(object, ...)
}
\arguments{
  \item{object}{a fit of \code{\link{oxlan}}.}
  \item{type}{the kind of residuals; only \code{"martingale"}.}
  \item{...}{not used.}
}
\value{
\code{residuals} and \code{fitted}: one number per record of the data,
named as its rows, \code{NA} for the records left out (and, for
\code{fitted}, where the node's curve stays above 0.5); \code{nobs} a
whole number.
}
\examples{
fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, threads = 1)
nobs(fit)
head(fitted(fit))
tapply(residuals(fit), fit$where, sum)
}
\keyword{tree}
\keyword{survival}
