\name{as.party.oxlan}
\alias{as.party.oxlan}
\alias{predict.oxlan_party}
\title{A survival tree as a partykit tree}
\description{
Converts a fit to a \pkg{partykit} \code{constparty}, so that partykit's
printing, plotting and predictions work on the pruned tree.
}
\usage{
\method{as.party}{oxlan}(obj, ...)
\method{predict}{oxlan_party}(object, newdata = NULL, ...)
}
\arguments{
  \item{obj}{a fit of \code{\link{oxlan}}.}
  \item{object}{a party of \code{as.party}.}
  \item{newdata}{a data frame, as for partykit's \code{predict.party}.}
  \item{...}{for \code{predict}, passed on to partykit's
    \code{predict.party} (\code{type}, say); otherwise not used.}
}
\details{
The party's nodes are numbered by partykit from 1 in depth-first order; the
party's \code{info$node_of} maps the fit's node numbers (as names) to them.
Missing values go where the fit sends them, and levels that a nominal split
never saw to its daughter with more cases. An ordinal split's break is the
largest double whose single-precision value is at most the cut, so that
partykit, which compares doubles, sends every value where the engine sends
it. The party holds the fit's records with a time and a status; a factor
keeps its levels, characters and logicals become factors of the fit's
labels.

\code{predict} on the party first gives \code{newdata}'s covariates the
classes and levels of the party's data, so that every record gets a node,
the one that \code{\link{predict.oxlan}} gives (partykit's own fallback
would drop the records with a missing value). A level that the fit never
saw is there taken as a missing value.
}
\value{An object of class \code{c("oxlan_party", "constparty", "party")}.}
\examples{
if (requireNamespace("partykit", quietly = TRUE)) {
  fit <- oxlan(Surv(time, status) ~ ., data = survival::veteran, threads = 1)
  party <- partykit::as.party(fit)
  print(party)
  lung_fit <- oxlan(Surv(time, status) ~ age + sex + ph.ecog, survival::lung,
                    threads = 1)
  plot(partykit::as.party(lung_fit))
  table(predict(party, newdata = survival::veteran, type = "node"))
}
}
\keyword{tree}
