"""Scores of a fitted tree on records whose survival is known, as ``oxlan
score`` computes them, and scorers for scikit-learn's model selection.

Every score takes one horizon tau: the ``horizon`` argument, else the
estimator's ``horizon_`` (its ``horizon`` parameter, by default the largest
training time), the horizon of ``predict`` and ``score``. Give ``horizon``
to the estimator or the scorer to score every fold of a search at one time.

- Harrell's C of the risk -RMST(tau), pairs counted as
  ``survival::concordance(Surv(time, status) ~ risk, reverse = TRUE)``.
- The integrated Brier score on [0, tau] divided by tau (Graf et al. 1999),
  each record weighted by the inverse of the censoring curve G of the scored
  records, integrated exactly between the times where a curve steps.
- The skill, 1 - IBS / IBS of the null model (the Kaplan-Meier curve of all
  training records, the tree file's root curve).
"""
import numpy as np

from . import _engine
from ._data import kept_records, survival_of
from ._tree import SurvivalTree

__all__ = ["concordance_index", "integrated_brier_score", "score_tree", "integrated_brier_scorer", "skill_scorer"]


def concordance_index(y, risk, *, event_value=None):
    """Harrell's C of a risk (higher: shorter survival) with the records' survival.

    Parameters
    ----------
    y : structured array, DataFrame or array-like of shape (n_samples, 2)
        As for ``SurvivalTree.fit``; records without a time or status are
        left out.
    risk : array-like of shape (n_samples,)
    event_value : scalar or list, optional
        The status values that mean an event, as for ``SurvivalTree``.

    Returns
    -------
    float
        NaN when no pair is comparable.
    """
    risk = np.asarray(risk, dtype=np.float64)
    if risk.ndim != 1:
        raise ValueError(f"risk must be one number per record, not an array of shape {risk.shape}")
    time, event = survival_of(y, len(risk), event_value)
    keep = kept_records(time, event)
    if np.isnan(risk[keep]).any():
        raise ValueError("risk holds NaN")
    return _engine.concordance(time[keep], event[keep] == 1.0, risk[keep])


def score_tree(estimator, X, y, *, horizon=None, sample_weight=None, entry=None):
    """What ``oxlan score --horizon`` reports of a fitted tree on X and y.

    Parameters
    ----------
    estimator : SurvivalTree, fitted
    X : pandas.DataFrame or array-like of shape (n_samples, n_features)
    y : structured array, DataFrame or array-like of shape (n_samples, 2)
    horizon : float, optional
        tau; by default the estimator's ``horizon_``.
    sample_weight, entry : array-like of shape (n_samples,), optional
        Case weights and entry times, as ``oxlan score --weight --entry``
        takes them: C counts the pairs at risk together, each by the product
        of its weights; the IBS is weighted, and NaN with entry times.

    Returns
    -------
    dict
        ``c``, ``ibs``, ``ibs_null``, ``skill``, ``leaves`` (the curves of
        the records) and ``horizon``.
    """
    if not isinstance(estimator, SurvivalTree):
        # A forest's curves are means over its trees, not one node's: these
        # scores are a tree's, and a forest has its own.
        raise TypeError(f"oxlan.metrics scores a fitted SurvivalTree, not a {type(estimator).__name__}; a "
                        f"SurvivalForest's C on new records is its score(X, y), its integrated Brier score "
                        f"out of bag oob_ibs_ (on new records: oxlan score of its to_json())")
    leaves = estimator.apply(X)
    time, event = survival_of(y, len(leaves), estimator.event_value)
    keep = kept_records(time, event)
    tau = estimator.horizon_ if horizon is None else float(horizon)
    fit = estimator.__dict__.get("_fit")  # a fit's null model; a tree file holds its own
    root = fit.root_curve() if fit is not None else None
    from ._tree import _risk_columns
    risk = _risk_columns(sample_weight, entry, None, len(leaves), keep)
    return estimator._engine_tree.scores(leaves[keep], time[keep], event[keep] == 1.0, tau, root, **risk)


def integrated_brier_score(estimator, X, y, *, horizon=None, sample_weight=None):
    """The integrated Brier score of a fitted tree's curves on X and y (lower is better).

    Parameters and horizon as for ``score_tree``.

    Returns
    -------
    float
    """
    return score_tree(estimator, X, y, horizon=horizon, sample_weight=sample_weight)["ibs"]


class _Scorer:
    def __init__(self, field, sign, horizon):
        self.field, self.sign, self.horizon = field, sign, horizon

    def __call__(self, estimator, X, y):
        return self.sign * score_tree(estimator, X, y, horizon=self.horizon)[self.field]

    def __repr__(self):
        name = "integrated_brier_scorer" if self.field == "ibs" else "skill_scorer"
        return f"{name}(horizon={self.horizon!r})"


def integrated_brier_scorer(horizon=None):
    """A scorer for ``GridSearchCV(scoring=...)``: minus the integrated Brier score (greater is better)."""
    return _Scorer("ibs", -1.0, horizon)


def skill_scorer(horizon=None):
    """A scorer for ``GridSearchCV(scoring=...)``: the skill, 1 - IBS / IBS of the null model."""
    return _Scorer("skill", 1.0, horizon)
