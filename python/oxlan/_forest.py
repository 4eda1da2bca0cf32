"""oxlan.SurvivalForest: a survival forest of any of oxlan's five criteria.

A fit hands the columns to the engine, which grows the trees on every core
(or, given a ``distributed.Client``, in blocks on a Dask cluster) and keeps
the forest as the command line's model file (``oxlan forest --json``): what
pickling keeps, ``to_json`` returns and ``from_json`` reads. Every random
draw comes from a stream keyed by (random_state, tree, node), so the same
seed gives the same forest, byte for byte, on any number of threads or
machines.
"""
import numbers
import os

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator

from . import _engine
from ._data import covariates_of, kept_records, survival_of, _factor
from ._tree import METHOD_NAMES, _method_number, _numbers, _risk_columns, _whole

_FITTED = ("n_features_in_", "feature_names_in_", "unique_times_", "event_times_", "oob_score_",
           "oob_ibs_", "oob_prediction_", "feature_importances_", "method_", "max_features_", "_forest")


class ForestStepFunction:
    """A record's curve on the forest's event times, a right-continuous step function.

    Attributes
    ----------
    x : ndarray
        The event times (``unique_times_``).
    y : ndarray
        The curve's value from each event time on.
    before : float
        Its value before the first event time (1 for survival, 0 for the hazard).
    """

    def __init__(self, x, y, before):
        self.x = x
        self.y = y
        self.before = before

    def __call__(self, t):
        t = np.asarray(t, dtype=np.float64)
        k = np.searchsorted(self.x, t, side="right")
        values = np.where(k == 0, self.before, self.y[np.maximum(k - 1, 0)])
        return values if values.ndim else float(values)


class SurvivalForest(BaseEstimator):
    """A random survival forest grown by oxlan's engine.

    Parameters
    ----------
    method : str or int, default="logrank"
        The splitting criterion: "likelihood", "logrank", "km", "adaptive",
        "global" (or 1-5).
    n_estimators : int, default=500
        Trees.
    max_features : "sqrt", int or float, default="sqrt"
        Covariates searched at every node: the square root of the usable
        covariates rounded up, a number, or a fraction of them.
    min_leaf : int, default=5
        Fewest cases in a leaf.
    min_split : int, optional
        Fewest cases in a node that may be split; by default twice min_leaf.
    max_depth : int, optional
        Deepest node that may be split; None for no limit.
    max_samples : float, default=0.632
        Records per tree, as a fraction of all. With ``bootstrap=True`` and
        None, all of them.
    bootstrap : bool, default=False
        Draw each tree's records with replacement.
    random_state : int, default=1
        The seed of every draw (0 to 2**64 - 1).
    threads : int, optional
        Threads; None for every core (or OXLAN_THREADS).
    oob_score : bool, default=True
        Compute the out-of-bag C (``oob_score_``), IBS (``oob_ibs_``) and the
        permutation importance (``feature_importances_``).
    max_cuts : int, optional
        At most this many cuts of an ordinal covariate per node.
    nominal : list of int or str, optional
        Columns of X to take as nominal, beside a DataFrame's category,
        object, string and bool columns.
    client : distributed.Client, optional
        Grow the trees in blocks on the client's Dask workers. The data are
        sent to the workers once; the forest is the one a local fit grows.

    Attributes
    ----------
    oob_score_ : float
        Harrell's C of the out-of-bag risk.
    oob_ibs_ : float
        The integrated Brier score of the out-of-bag survival exp(-H).
    oob_prediction_ : ndarray of shape (n_records,)
        Each training record's out-of-bag risk (NaN where every tree drew it).
    feature_importances_ : ndarray of shape (n_features,)
        The drop of the out-of-bag C when the covariate's values are permuted.
    unique_times_ : ndarray
        The event times of the training records: the grid of the curves.
    """

    def __init__(self, method="logrank", n_estimators=500, max_features="sqrt", min_leaf=5, min_split=None,
                 max_depth=None, max_samples=0.632, bootstrap=False, random_state=1, threads=None, oob_score=True,
                 max_cuts=None, nominal=None, client=None):
        self.method = method
        self.n_estimators = n_estimators
        self.max_features = max_features
        self.min_leaf = min_leaf
        self.min_split = min_split
        self.max_depth = max_depth
        self.max_samples = max_samples
        self.bootstrap = bootstrap
        self.random_state = random_state
        self.threads = threads
        self.oob_score = oob_score
        self.max_cuts = max_cuts
        self.nominal = nominal
        self.client = client

    # ------------------------------------------------------------------ fit

    def _options(self, n_features):
        method = _method_number(self.method)
        n_trees = _whole("n_estimators", self.n_estimators)
        if n_trees < 1:
            raise ValueError(f"n_estimators must be at least 1, not {n_trees}")
        if isinstance(self.max_features, str):
            if self.max_features != "sqrt":
                raise ValueError(f'max_features must be "sqrt", a whole number or a fraction, not {self.max_features!r}')
            mtry = 0
        elif isinstance(self.max_features, numbers.Integral) and not isinstance(self.max_features, bool):
            mtry = int(self.max_features)
            if mtry < 1:
                raise ValueError(f"max_features must be at least 1, not {mtry}")
        elif isinstance(self.max_features, numbers.Real) and 0 < self.max_features <= 1:
            mtry = max(1, int(np.ceil(self.max_features * n_features)))
        else:
            raise ValueError(f'max_features must be "sqrt", a whole number or a fraction in (0, 1], not {self.max_features!r}')
        if not isinstance(self.bootstrap, (bool, np.bool_)):
            raise TypeError(f"bootstrap must be True or False, not {self.bootstrap!r}")
        if self.max_samples is None:
            fraction = 0.0
        elif isinstance(self.max_samples, numbers.Real) and 0 < self.max_samples <= 1:
            fraction = float(self.max_samples)
        else:
            raise ValueError(f"max_samples must be a fraction in (0, 1] or None, not {self.max_samples!r}")
        seed = _whole("random_state", self.random_state)
        if not 0 <= seed < 2**64:
            raise ValueError(f"random_state must be from 0 to 2**64 - 1, not {seed}")
        min_leaf = _whole("min_leaf", self.min_leaf)
        threads = _whole("threads", self.threads, allow_none=True)
        if self.threads is not None and threads < 1:
            raise ValueError(f"threads must be at least 1, not {threads}")
        max_cuts = _whole("max_cuts", self.max_cuts, allow_none=True)
        if self.max_cuts is not None and max_cuts < 1:
            raise ValueError(f"max_cuts must be at least 1, not {max_cuts}")
        return dict(
            method=method, n_trees=n_trees, mtry=mtry, sample_fraction=fraction, bootstrap=bool(self.bootstrap),
            seed=seed, min_leaf=min_leaf,
            min_split=2 * min_leaf if self.min_split is None else _whole("min_split", self.min_split),
            max_depth=None if self.max_depth is None else _whole("max_depth", self.max_depth),
            threads=threads, max_cuts=max_cuts, oob=bool(self.oob_score))

    def fit(self, X, y, sample_weight=None, entry=None, groups=None):
        """Grow the forest.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
            The covariates. NaN and None are missing values.
        y : structured array or array-like of shape (n_samples, 2)
            A structured array (event, time) as ``sksurv.util.Surv.from_arrays``
            makes it, or two columns (time, event).
        sample_weight : array-like of shape (n_samples,), optional
            Case weights (finite, 0 or more): a record weighs its weight times
            the number of times its tree drew it.
        entry : array-like of shape (n_samples,), optional
            Entry times: each record is at risk over (entry, time].
        groups : array-like of shape (n_samples,), optional
            The subject of each record: a tree's sample takes all rows of a
            subject or none (max_samples is a fraction of the subjects), and
            out of bag is by subject.

        As for ``SurvivalTree``, only the methods "likelihood" and "logrank"
        take weights or entry times. With them, ``oob_score_`` compares the
        pairs at risk together, each counting the product of its weights,
        and ``oob_ibs_`` is NaN (not available).

        Returns
        -------
        self : SurvivalForest
        """
        for name in _FITTED:
            self.__dict__.pop(name, None)
        covariates = covariates_of(X, self.nominal)
        options = self._options(len(covariates.names))
        time, event = survival_of(y, covariates.n_rows)
        keep = kept_records(time, event)
        columns = [column[keep] if isinstance(column, np.ndarray) else (column[0][keep], column[1])
                   for column in covariates.columns]
        risk = _risk_columns(sample_weight, entry, groups, covariates.n_rows, keep)
        data = (columns, covariates.names, covariates.nominal, time[keep], event[keep] == 1.0,
                risk.get("entry"), risk.get("weight"), risk.get("subject"))
        if self.client is None:
            forest = _engine.forest_fit(*data, options)
        else:
            from ._dask import grow_on_cluster
            forest = grow_on_cluster(self.client, data, options)
        self._set_forest(forest)
        return self

    def _set_forest(self, forest):
        self._forest = forest
        self.method_ = METHOD_NAMES[forest.method]
        self.max_features_ = forest.mtry
        self.feature_names_in_ = np.array(forest.names, dtype=object)
        self.n_features_in_ = len(forest.names)
        self.unique_times_ = forest.event_times
        self.event_times_ = forest.event_times
        oob = forest.oob
        if oob is not None:
            self.oob_score_ = np.nan if oob["c"] is None else oob["c"]
            self.oob_ibs_ = np.nan if oob["ibs"] is None else oob["ibs"]
            self.oob_prediction_ = oob["risk"]
            self.feature_importances_ = oob["importance"]

    def _check_fitted(self):
        if "_forest" not in self.__dict__:
            from sklearn.exceptions import NotFittedError
            raise NotFittedError("this SurvivalForest is not fitted yet: call fit first")

    # ----------------------------------------------------------- prediction

    def _columns(self, X):
        """X's columns by the forest's covariates: numbers, or codes and labels."""
        self._check_fitted()
        names = list(self._forest.names)
        nominal = self._forest.nominal
        if isinstance(X, pd.DataFrame):
            present = [str(c) for c in X.columns]
            absent = [name for name in names if name not in present]
            if absent:
                raise ValueError(f"X: no column named {', '.join(map(repr, absent))} "
                                 f"(columns: {', '.join(map(repr, present))})")
            source = {name: X.iloc[:, present.index(name)] for name in names}
            rows = len(X)
        else:
            if isinstance(X, (str, bytes)) or not hasattr(X, "__len__") and not hasattr(X, "__array__"):
                raise TypeError(f"X must be a pandas DataFrame or a 2-D array, not {type(X).__name__}")
            array = np.asarray(X)
            if array.ndim != 2:
                raise TypeError(f"X must be a 2-D array or a DataFrame; this one has {array.ndim} dimension(s)")
            if array.shape[1] != len(names):
                raise ValueError(f"X has {array.shape[1]} columns; the forest has {len(names)} covariates "
                                 f"({', '.join(names)})")
            source = {name: array[:, j] for j, name in enumerate(names)}
            rows = array.shape[0]
        columns = [_factor(source[name]) if nominal[j] else _numbers(source[name], name)
                   for j, name in enumerate(names)]
        return columns, rows

    def _predict(self, X, curves):
        columns, rows = self._columns(X)
        threads = _whole("threads", self.threads, allow_none=True)
        return self._forest.predict(columns, rows, curves, threads)

    def predict(self, X):
        """The risk of each record: the ensemble's cumulative hazard summed over the event times.

        ranger's "mortality": higher is worse.

        Returns
        -------
        ndarray of float64 of shape (n_samples,)
        """
        return self._predict(X, False)[0]

    def predict_cumulative_hazard_function(self, X, return_array=False):
        """The ensemble's cumulative hazard H(t): the mean of the leaves' Nelson-Aalen estimates.

        Returns
        -------
        ndarray of step functions of shape (n_samples,), or of float64 of
        shape (n_samples, n_event_times) with ``return_array=True``, on ``unique_times_``.
        """
        chf = self._predict(X, True)[1]
        return chf if return_array else self._steps(chf, 0.0)

    def predict_survival_function(self, X, return_array=False, kind="exp"):
        """The ensemble's survival: exp(-H(t)) (kind="exp"), or the mean of the leaves' Kaplan-Meier curves (kind="km").

        Returns
        -------
        ndarray of step functions of shape (n_samples,), or of float64 of
        shape (n_samples, n_event_times) with ``return_array=True``, on ``unique_times_``.
        """
        if kind not in ("exp", "km"):
            raise ValueError(f'kind must be "exp" or "km", not {kind!r}')
        _, _, survival, km = self._predict(X, True)
        values = survival if kind == "exp" else km
        return values if return_array else self._steps(values, 1.0)

    def _steps(self, values, before):
        return np.array([ForestStepFunction(self.unique_times_, row, before) for row in values], dtype=object)

    def score(self, X, y):
        """Harrell's C of the risk with the records' survival, as ``oxlan score`` counts it."""
        risk = self.predict(X)
        time, event = survival_of(y, len(risk))
        keep = kept_records(time, event)
        return _engine.forest_concordance(time[keep], event[keep] == 1.0, risk[keep])

    # ------------------------------------------------------------ interchange

    def to_json(self):
        """The forest as the model file of ``oxlan forest --json``, which ``oxlan predict`` reads."""
        self._check_fitted()
        return self._forest.json()

    @classmethod
    def from_json(cls, source):
        """A fitted forest from a model file's text or path."""
        if isinstance(source, os.PathLike) or isinstance(source, str) and not source.lstrip().startswith("{"):
            with open(source, encoding="utf-8") as file:
                source = file.read()
        forest = _engine.Forest.from_json(source)
        estimator = cls(method=METHOD_NAMES[forest.method], n_estimators=forest.n_trees, max_features=forest.mtry,
                        max_samples=forest.sample_fraction, **forest.parameters)
        estimator._set_forest(forest)
        return estimator

    def __getstate__(self):
        state = {name: getattr(self, name) for name in self._get_param_names() if name != "client"}
        state["client"] = None
        if "_forest" in self.__dict__:
            state["_json"] = self._forest.json()
        return state

    def __setstate__(self, state):
        state = dict(state)
        text = state.pop("_json", None)
        self.__dict__.update(state)
        if text is not None:
            self._set_forest(_engine.Forest.from_json(text))
