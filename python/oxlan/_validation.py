"""oxlan.cross_validate: K-fold cross-validation of the splitting methods by
the engine's cross-validation, the run of ``oxlan cv``: the same folds
(stratified by status, dealt by a seed alike on every machine), one horizon
for every fold, G and the null model from the training folds."""
import numbers

import numpy as np
import pandas as pd

from . import _engine
from ._tree import METHOD_NAMES, METHODS, _horizon, _method_number, _whole


def _methods_of(methods, default):
    if methods is None:
        return [default]
    if isinstance(methods, str) and methods == "all":
        return list(METHODS.values())
    if isinstance(methods, (str, numbers.Integral)):
        methods = [methods]
    chosen = [_method_number(m) for m in methods]
    if not chosen or len(set(chosen)) != len(chosen):
        raise ValueError(f"methods must name each method once, not {methods!r}")
    return chosen


def _prune_stats_of(prune_stats, estimator):
    """The thresholds to score; [] for each method's whole pruning sequence."""
    if prune_stats is None:
        # A threshold chosen by cross-validation is chosen from the sequence.
        prune_stats = "seq" if isinstance(estimator.prune_stat, str) else [estimator.prune_stat]
    if isinstance(prune_stats, str):
        if prune_stats != "seq":
            raise ValueError(f'prune_stats must be numbers or "seq", not {prune_stats!r}')
        return []
    if isinstance(prune_stats, numbers.Real):
        prune_stats = [prune_stats]
    stats = []
    for stat in prune_stats:
        if isinstance(stat, (bool, np.bool_)) or not isinstance(stat, numbers.Real):
            raise TypeError(f"prune_stats must be numbers, not {stat!r}")
        if not (np.isfinite(stat) and stat >= 0) or float(stat) in stats:
            raise ValueError(f"prune_stats must be distinct finite numbers of at least 0, not {list(prune_stats)!r}")
        stats.append(float(stat))
    if not stats:
        raise ValueError("prune_stats must hold at least one threshold")
    return stats


def cross_validate(estimator, X, y, *, methods=None, folds=5, repeats=1, seed=1, horizon=None, prune_stats=None,
                   sample_weight=None, entry=None, groups=None):
    """Cross-validate a SurvivalTree's growth rules as ``oxlan cv`` does.

    Each method's tree is grown on K - 1 folds with the estimator's growth
    rules (``min_split``, ``min_leaf``, ``max_depth``, ``max_nodes``,
    ``prune``, ``nominal_order``, ``threads``, ``max_cuts``) and scored on
    the held-out fold: Harrell's C, the integrated Brier score and the skill
    (see ``oxlan.metrics``), with the censoring curve G and the null model
    from the training folds. The folds are those of ``oxlan cv --folds K
    --repeats R --seed S`` on the same records, so the scores are its
    scores.

    Parameters
    ----------
    estimator : SurvivalTree
        Its parameters give the rules; it is not fitted.
    X, y : as for ``SurvivalTree.fit``
    methods : str, int or list, optional
        The methods to score (names or 1-5, or "all"); by default the
        estimator's method.
    folds, repeats, seed : int, default=5, 1, 1
    horizon : float, optional
        tau; by default the 75th percentile of every record's time, as
        ``oxlan cv`` takes it.
    prune_stats : float, list of float or "seq", optional
        The pruning thresholds to score, each from the one grown tree of a
        fit; by default the estimator's ``prune_stat``. "seq" (the default
        when ``prune_stat`` is "cv" or "cv-best"): every threshold at which
        each method's tree on all the records changes, as ``oxlan cv
        --prune-stat seq`` scores them.
    sample_weight, entry, groups : as for ``SurvivalTree.fit``
        A group's rows share a fold; C and the IBS are weighted, and the IBS
        is NaN with entry times (as ``oxlan cv --weight --entry --id``).

    Returns
    -------
    dict
        ``scores``: a DataFrame with a row per fit (the null model's, then
        each method's at each threshold, per repeat and fold: ``repeat``,
        ``fold``, ``method``, ``prune_stat``, ``records``, ``events``,
        ``leaves``, ``c``, ``ibs``, ``ibs_null``, ``skill``); ``summary``:
        their means and sample standard deviations per method and threshold,
        as ``oxlan cv`` prints them (C's mean without the folds that had no
        comparable pair); ``folds``: an int array (repeats, records of X),
        each record's fold, -1 for a record without a time or status;
        ``horizon``. With "seq" also ``sequence``, the candidates as rpart's
        ``printcp`` lists them and ``oxlan cv --prune-stat seq`` prints
        them: a DataFrame with the null model's row, then per method and
        threshold ``prune_stat``, ``leaves`` (of the tree on all the records
        pruned there), ``cv_leaves``, ``C``, ``IBS`` and ``IBS_se`` (the
        folds' mean leaves, C and IBS, and the IBS's standard error),
        ``skill`` and ``choice`` ("best", "1-SE" or both).
    """
    from ._tree import SurvivalTree, _risk_columns
    if not isinstance(estimator, SurvivalTree):
        raise TypeError(f"estimator must be an oxlan.SurvivalTree, not {type(estimator).__name__}")
    method, rules, settings = estimator._growth()
    if not isinstance(estimator.prune, (bool, np.bool_)):
        raise TypeError(f"prune must be True or False, not {estimator.prune!r}")
    chosen = _methods_of(methods, method)
    if not estimator.prune and isinstance(prune_stats, str):
        raise ValueError(f"prune_stats={prune_stats!r} scores pruned trees: it excludes prune=False")
    stats = _prune_stats_of(prune_stats, estimator) if estimator.prune else [0.0]
    tau = _horizon(horizon)
    records, covariates, keep = estimator._records(X, y)
    risk = _risk_columns(sample_weight, entry, groups, covariates.n_rows, keep)
    out = _engine.cross_validate(
        **records, **risk, methods=chosen, folds=_whole("folds", folds), repeats=_whole("repeats", repeats),
        seed=_whole("seed", seed), horizon=np.nan if tau is None else tau, prune_stats=stats,
        prune=bool(estimator.prune), **rules, **settings)
    scores = pd.DataFrame(out["scores"])
    scores["method"] = ["null" if m == 0 else METHOD_NAMES[m] for m in scores["method"]]
    fold_of = np.full((len(out["folds"]), covariates.n_rows), -1, dtype=np.int64)
    fold_of[:, keep] = np.asarray(out["folds"], dtype=np.int64)
    result = dict(scores=scores, summary=_summary(scores), folds=fold_of, horizon=out["horizon"])
    if "sequence" in out:
        result["sequence"] = _sequence(out["sequence"])
    return result


def _sequence(table):
    """The engine's candidate table as a DataFrame, its marks as prune_table_ shows them."""
    sequence = pd.DataFrame({k: v for k, v in table.items() if k not in ("best", "one_se")})
    sequence["method"] = ["null" if m == 0 else METHOD_NAMES[m] for m in sequence["method"]]
    sequence["choice"] = [" ".join(mark for mark, on in (("best", b), ("1-SE", s)) if on)
                          for b, s in zip(table["best"], table["one_se"])]
    return sequence


def _summary(scores):
    grouped = scores.groupby(["method", "prune_stat"], sort=False, dropna=False)
    summary = grouped.agg(leaves=("leaves", "mean"), c_mean=("c", "mean"), c_sd=("c", "std"),
                          c_missing=("c", lambda c: int(c.isna().sum())), ibs_mean=("ibs", "mean"),
                          ibs_sd=("ibs", "std"), skill_mean=("skill", "mean"), skill_sd=("skill", "std"),
                          fits=("c", "size"))
    return summary.reset_index()
