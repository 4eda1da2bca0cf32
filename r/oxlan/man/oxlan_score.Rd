\name{oxlan_score}
\alias{oxlan_score}
\alias{print.oxlan_score}
\title{Out-of-sample scores of an oxlan tree}
\description{
Scores a fit on records with known times and statuses, as the command line's
\code{oxlan score} scores a tree file: each record is predicted by its
terminal node's Kaplan-Meier curve. Harrell's C uses the risk -RMST(tau) and
counts pairs as \code{survival::concordance(..., reverse = TRUE)} does; the
integrated Brier score (Graf et al. 1999) is weighted by the inverse
probability of censoring, with the censoring distribution from the scored
records, and integrated exactly on [0, tau]; the null model is one
Kaplan-Meier curve of the fit's training records; the skill is
1 - IBS / IBS(null).

With \code{Surv(start, stop, event)} records or \code{weights}, C compares
only the pairs at risk together (an event at t with every record with
\code{start < t <= stop}), each pair counting the product of its weights, as
\code{concordance(Surv(start, stop, event) ~ risk, reverse = TRUE, weights =
w)} counts them; the integrated Brier score and the skill are \code{NA}, as
their inverse probability of censoring weights assume right-censored records
of weight 1.
}
\usage{
oxlan_score(fit, newdata, horizon = NULL, train = NULL, weights = NULL)
\method{print}{oxlan_score}(x, digits = 4, ...)
}
\arguments{
  \item{fit}{a fit of \code{\link{oxlan}}.}
  \item{newdata}{a data frame with the fit's covariates and its response's
    time and status.}
  \item{horizon}{tau; \code{NULL} is the 75th percentile of the scored
    records' times.}
  \item{train}{\code{NULL}, or a data frame of the training records (the
    command line's \code{--train}): the censoring distribution and the null
    model then both come from its records.}
  \item{weights}{\code{NULL}, or the scored records' case weights: a column
    of \code{newdata} (\code{weights = w}) or a vector, finite and 0 or
    more.}
  \item{x}{a result of \code{oxlan_score}.}
  \item{digits}{digits shown.}
  \item{...}{not used.}
}
\value{
A list of class \code{"oxlan_score"}: \code{C} (\code{NA} without a
comparable pair), \code{IBS}, \code{IBS_null}, \code{skill}, \code{leaves},
\code{horizon}, the pair counts \code{concordant}, \code{discordant},
\code{tied_risk}, and the scored \code{records} and \code{events};
\code{ibs_note} says why the IBS is \code{NA} (\code{"entry times"} or
\code{"case weights"}), \code{NULL} otherwise.
}
\examples{
library(survival)
fit <- oxlan(Surv(time, status) ~ ., data = veteran[1:100, ])
oxlan_score(fit, veteran[101:137, ])
}
