\name{predict.oxlan}
\alias{predict.oxlan}
\title{Predictions of a survival tree}
\description{
Sends each record of \code{newdata} down the pruned tree and gives its
terminal node, the node's Kaplan-Meier median or middle follow-up time, or
the node's Kaplan-Meier survival at given times. A \code{(start, stop]}
row of a fit of \code{Surv(start, stop, event)} gets the curve of the node
its covariates lead it to: the survival of the subjects with those covariate
values over that interval.
}
\usage{
\method{predict}{oxlan}(object, newdata,
        type = c("node", "median", "middle_time", "survival"), times = NULL,
        conf.int = FALSE, conf.type = c("log-log", "log", "plain"), ...)
}
\arguments{
  \item{object}{a fit of \code{\link{oxlan}}.}
  \item{newdata}{a data frame (or a matrix) with the covariates that the
    pruned tree splits on; missing: the records of the fit (\code{NA} for
    those left out).}
  \item{type}{\code{"node"} the terminal node's number, \code{"median"} the
    median of its Kaplan-Meier curve (\code{NA} where the curve stays above
    0.5), \code{"middle_time"} its middle follow-up time (the middle time of
    its cases, censored ones included, as the command line's report gives
    it), \code{"survival"} a matrix of its Kaplan-Meier survival at
    \code{times}, one row per record.}
  \item{times}{for \code{type = "survival"}, the times.}
  \item{conf.int}{for \code{type = "survival"}: \code{FALSE}, or the level of
    pointwise confidence limits (\code{TRUE}: 0.95), from Greenwood's variance
    as \code{survfit} computes them, except that both limits are 1 where the
    survival is 1.}
  \item{conf.type}{the limits' transform, as \code{survfit}'s.}
  \item{...}{not used.}
}
\details{
The rules are those of the command line's \code{predict}: an ordinal value
goes left when it is at most the cut; a nominal value goes to the side
that holds its level, matched as text or as a number (\code{"1.0"} is
\code{"1"}); a missing value goes where the split sent the node's missing
values. A value that a split never saw (a level absent from the node, or a
missing value where the node had none) goes to the daughter with more
cases; \code{type = "node"} then marks the record in the attribute
\code{"unseen"}, and a level that training never saw is named, with its
covariate, in one warning per call. An ordered factor's values are matched
to its levels by label (numbers are taken as its codes 1, 2, ...); a level
it never had counts as a missing value. Errors name \code{predict()}.

The survival is 1 before the first death time. Past the node's largest
time its last value is carried forward up to the largest training time (of
any node), so that every node's curve is defined up to it, as
\code{oxlan predict} and Python's \code{predict_survival_function} give
it. Beyond the largest training time it is 0 when the curve has reached 0
(as \code{survfit}'s \code{extend = TRUE} gives it) and \code{NA} when
the curve ends above 0, where it is not defined.
}
\value{
An integer vector of node numbers (with the logical attribute
\code{"unseen"}), a numeric vector of times, or a matrix with one column
per time; with \code{conf.int}, a list of the matrices \code{surv},
\code{lower} and \code{upper}, and \code{conf.int} and \code{conf.type}.
}
\examples{
fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, threads = 1)
table(predict(fit, survival::veteran))
predict(fit, survival::veteran[1:5, ], type = "median")
lung_fit <- oxlan(Surv(time, status) ~ age + sex + ph.ecog, survival::lung,
                  threads = 1)
predict(lung_fit, survival::lung[1:5, ], type = "survival", times = c(180, 365))
}
\keyword{tree}
