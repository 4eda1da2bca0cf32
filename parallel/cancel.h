// How a fit ends when its front end cancels it (FitOptions::cancelled): the
// cancel check, polled between nodes, between covariates and within long
// searches, throws FitCancelled, which the fit lets through to its caller.
#pragma once

namespace oxlan {

struct FitCancelled {};

}  // namespace oxlan
