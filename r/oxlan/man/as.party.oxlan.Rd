\name{as.party.oxlan}
\alias{as.party.oxlan}
\alias{predict.oxlan_party}
\alias{plot.oxlan_party}
\title{A survival tree as a partykit tree}
\description{
Converts a fit to a \pkg{partykit} \code{constparty}, so that partykit's
printing, plotting and predictions work on the pruned tree.
}
\usage{
\method{as.party}{oxlan}(obj, ...)
\method{predict}{oxlan_party}(object, newdata = NULL, ...)
\method{plot}{oxlan_party}(x, edge_panel = .edge_labels, ...)
}
\arguments{
  \item{obj}{a fit of \code{\link{oxlan}}.}
  \item{object, x}{a party of \code{as.party}.}
  \item{edge_panel}{the panel of the branches' labels; the default is
    partykit's \code{edge_simple}, with a nominal split's two labels set one
    line apart.}
  \item{newdata}{a data frame, as for partykit's \code{predict.party}.}
  \item{...}{for \code{predict} and \code{plot}, passed on to partykit's
    \code{predict.party} (\code{type}, say) and \code{plot.constparty};
    otherwise not used.}
}
\details{
The party's nodes are numbered by partykit from 1 in depth-first order; the
party's \code{info$node_of} maps the fit's node numbers (as names) to them.
Missing values go where the fit sends them, and levels that a nominal split
never saw to its daughter with more cases. A nominal split names the levels
present in its node (partykit's labels come from the split's index, in
which the absent levels are \code{NA}); a surrogate split on the same
covariate, with an index for every level, sends the absent ones where the
engine sends them. An ordinal split's break is the
largest double whose single-precision value is at most the cut, so that
partykit, which compares doubles, sends every value where the engine sends
it. The party holds the fit's records with a time and a status; a factor
keeps its levels, characters and logicals become factors of the fit's
labels, with one more level, \code{"(unseen)"}, for the values never seen
in training. The response is the fit's (\code{Surv(start, stop, event)}
too) and the case weights are the party's weights, so that partykit's
curves of the nodes are the fit's.

\code{predict} on the party first gives \code{newdata}'s covariates the
classes and levels of the party's data, so that every record gets a node,
the one that \code{\link{predict.oxlan}} gives (partykit's own fallback
would drop the records with a missing value). A level that the fit never
saw takes the level \code{"(unseen)"}, which every split sends where the
engine sends an unseen value.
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
