"""oxlan.SurvivalTree: a scikit-learn estimator over oxlan's engine.

A fit hands the columns to the engine, which grows and prunes one method's
tree; the estimator takes its state from the engine's model: the tree that
routes records (as ``oxlan predict`` routes them) and the fields of the
command line's tree file, its curves as numpy arrays. The tree file (JSON)
itself is written when ``to_json`` or pickling asks for it, and
``from_json`` reads one into the same state, so that a tree grown by ``oxlan
--json`` predicts here exactly as ``oxlan predict`` predicts.
"""
import json
import numbers
import os
import tempfile
import warnings

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator

from . import _engine
from ._data import (check_array_of_records, covariates_of, kept_records, label_of, ranks_by_levels, survival_of,
                    _factor)

METHODS = {name: number for number, name in enumerate(_engine.method_names, 1)}
METHOD_NAMES = {number: name for name, number in METHODS.items()}

# The growth rules: the parameter and the name of the tree file's "growth"
# field, when the file has one.
_RULES = ("min_split", "min_leaf", "max_depth", "max_nodes", "prune_stat", "prune", "nominal_order")

# Fitted state, removed before every fit so that a failed fit leaves the
# estimator unfitted.
_FITTED = ("tree_", "grown_tree_", "n_features_in_", "feature_names_in_", "unique_times_",
           "feature_importances_", "method_", "n_records_", "n_used_", "_json", "_doc", "_engine_tree",
           "_fit", "_pictures", "_leaves", "_kinds", "_used", "_labels", "prune_stat_", "prune_choice_",
           "prune_table_", "horizon_", "_named", "_ordered")


# The engine's defaults and least values of the parameters, by name.
_DEFAULTS = {name: default for name, (default, _least, _most) in _engine.parameters.items()}
_LEAST = {name: least for name, (_default, least, _most) in _engine.parameters.items()}


def _method_number(method):
    """The method's number: a number, or a name in any case."""
    numbers_text = f"1-{len(METHODS)}"
    if isinstance(method, (bool, np.bool_)):
        raise TypeError(f"method must be a name ({', '.join(METHODS)}) or a number {numbers_text}, not {method!r}")
    if isinstance(method, numbers.Integral):
        if 1 <= method <= len(METHODS):
            return int(method)
        raise ValueError(f"method {method} is not one of {numbers_text}")
    if isinstance(method, str):
        number = _engine.method_of(method)
        if number != 0:
            return number
        raise ValueError(f"method {method!r} is not one of {', '.join(METHODS)} (or {numbers_text})")
    raise TypeError(f"method must be a name ({', '.join(METHODS)}) or a number {numbers_text}, "
                    f"not {type(method).__name__}")


def _whole(name, value, allow_none=False):
    if value is None and allow_none:
        return 0
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number{' or None' if allow_none else ''}, not {value!r}")
    return int(value)


def _number_list(name, value, applies, option, whole=False):
    """A candidate list: None, or numbers >= 0 (whole numbers >= 1), given only where they apply."""
    if value is None:
        return []
    if not applies:
        raise ValueError(f"{name} applies to {option}")
    if isinstance(value, (str, bytes)) or not hasattr(value, "__iter__"):
        raise TypeError(f"{name} must be a list of numbers, not {value!r}")
    items = list(value)
    if not items:
        raise ValueError(f"{name} must list at least one value")
    out = []
    for item in items:
        if isinstance(item, (bool, np.bool_)) or not isinstance(item, numbers.Integral if whole else numbers.Real):
            raise TypeError(f"{name} must hold {'whole numbers' if whole else 'numbers'}, not {item!r}")
        if whole and item < 1 or not whole and not (np.isfinite(item) and item >= 0):
            raise ValueError(f"{name}: {item!r} is not {'a whole number of at least 1' if whole else 'a finite number of at least 0'}")
        out.append(int(item) if whole else float(item))
    return out


def _prune_table(growth):
    """The candidates of a cross-validated choice, as rpart's printcp lists them."""
    rows = growth["candidates"]
    table = pd.DataFrame({
        "min_leaf": [r.get("min_leaf", growth.get("min_leaf")) for r in rows],
        "prune_stat": [r["prune_stat"] for r in rows],
        "leaves": [r.get("leaves") for r in rows],
        "C": [r.get("c_mean") for r in rows],
        "IBS": [r["ibs_mean"] for r in rows],
        "IBS_se": [r["ibs_se"] for r in rows],
        "cv_leaves": [r["leaves_mean"] for r in rows],
    })
    choice = [""] * len(rows)
    if "best" in growth:
        choice[growth["best"]] = "best"
        if growth["rule"] == "1-SE":
            k = growth["choice"]
            choice[k] = (choice[k] + " 1-SE").strip()
    table["choice"] = choice
    return table


def _thread_count(threads):
    """The engine's thread count for ``threads`` (0: OXLAN_THREADS, else every hardware thread).

    None follows scikit-learn's reading of ``n_jobs=None``: inside a joblib
    worker process, which sets OMP_NUM_THREADS to its share of the
    processors, a fit takes that share, so that ``GridSearchCV(n_jobs=k)``
    does not oversubscribe; elsewhere OXLAN_THREADS, else every hardware
    thread. -1 is every hardware thread.
    """
    if threads is None:
        if os.environ.get("OXLAN_THREADS"):
            return 0
        share = os.environ.get("OMP_NUM_THREADS", "")
        return int(share) if share.isdigit() and int(share) >= 1 else 0
    count = _whole("threads", threads)
    if count == -1:
        return os.cpu_count() or 1
    if count < 1:
        raise ValueError(f"threads must be at least 1, or -1 for every processor, not {count}")
    return count


def _horizon(horizon):
    if horizon is None:
        return None
    if isinstance(horizon, (bool, np.bool_)) or not isinstance(horizon, numbers.Real):
        raise TypeError(f"horizon must be a number or None, not {horizon!r}")
    if not (np.isfinite(horizon) and horizon > 0):
        raise ValueError(f"horizon must be a number greater than 0, not {horizon!r}")
    return float(horizon)


class StepFunction:
    """A terminal node's curve as a right-continuous step function of time.

    ``f(t) = y[i]`` for ``x[i] <= t < x[i + 1]``, and ``f(t)`` is the value
    before the first step (1 for survival, 0 for the cumulative hazard) for
    ``t < x[0]``. The node's curve is carried forward from its own largest
    time to the largest training time, so that every node's curve is defined
    on the same ``domain``, [0, largest training time], as the command
    line's ``predict`` and R's ``predict`` give it. A time outside the
    domain raises ``ValueError``, as scikit-survival's step functions do.
    It holds only arrays, so it pickles.

    Attributes
    ----------
    x : ndarray
        The times at which ``y`` holds the curve (the estimator's
        ``unique_times_``).
    y : ndarray
        The curve at each time of ``x``.
    domain : tuple of float
        (0, the largest training time).
    node : int
        The terminal node.
    """

    def __init__(self, x, y, *, domain, node, start=1.0):
        self.x = x
        self.y = y
        self.domain = (float(domain[0]), float(domain[1]))
        self.node = node
        self.start = start

    def __call__(self, t):
        """The curve at the time or times ``t`` (a number or an array)."""
        times = np.asarray(t, dtype=np.float64)
        low, high = self.domain
        if not np.isfinite(times).all() or (times < low).any() or (times > high).any():
            raise ValueError(f"t must be within the domain [{low!r}, {high!r}] (0 to the largest training time)")
        # The times as the engine holds them (single precision), so that a
        # time between a step's decimal and its float takes the engine's side.
        steps = np.asarray(self.x, dtype=np.float32).astype(np.float64)
        step = np.searchsorted(steps, times, side="right") - 1
        values = np.where(step >= 0, self.y[np.maximum(step, 0)] if len(self.y) else self.start, self.start)
        return values[()] if values.ndim == 0 else values

    def __repr__(self):
        return f"StepFunction(node={self.node}, x=<{len(self.x)} times>, domain={self.domain})"


class SurvivalTree(BaseEstimator):
    """A survival tree grown by recursive partitioning on oxlan's engine.

    Parameters
    ----------
    method : str or int, default="logrank"
        The splitting method: ``"likelihood"`` (1, exponential likelihood),
        ``"logrank"`` (2, log-rank statistic), ``"km"`` (3, Kaplan-Meier
        distance), ``"adaptive"`` (4) or ``"global"`` (5), impurities of time
        and censoring with adaptive or global normalization.
    min_split : int or None, default=None
        Fewest cases in a node for a split to be tried; at least twice
        ``min_leaf``. None takes 16, or twice ``min_leaf`` when that is more
        (as the command line does when only ``--min-leaf`` is given).
    min_leaf : int or "cv", default=8
        Fewest cases in each daughter of a split. ``"cv"`` chooses it by
        cross-validation among 5, 8, 12, 16, 20, 30, 50 and 100 (as far as
        the data allow; or ``min_leaf_candidates``) on the folds of
        ``cv_folds``, with ``min_split`` twice it unless given, as the command
        line's ``--min-leaf cv``: each leaf size with its own pruning
        candidates, the 1-SE rule preferring the larger leaf size and then
        the smaller tree.
    max_depth : int or None, default=10
        Largest depth of a node that may be split (the root is at depth 0);
        None sets no limit.
    max_nodes : int, default=39
        Most nodes of the grown tree.
    prune_stat : float or {"cv", "cv-best"}, default=4.0
        Pruning removes a split whose two daughters are terminal and whose
        log-rank chi-square is at most this. ``"cv"`` chooses it by
        cross-validation among the tree's whole pruning sequence (the
        thresholds at which the tree grown on all the records changes; or
        ``prune_candidates``), as ``oxlan cv --prune-stat seq`` scores them:
        the smallest tree whose mean integrated Brier score is within one
        standard error of the best (rpart's 1-SE rule); ``"cv-best"`` the
        threshold of the best mean. The command line's ``--prune-stat cv``
        makes the same choice on the same folds.
    prune_candidates : list of float or None, default=None
        With ``prune_stat="cv"``, the thresholds to choose from instead of
        the pruning sequence; a choice at the smallest or largest warns.
    min_leaf_candidates : list of int or None, default=None
        With ``min_leaf="cv"``, the leaf sizes to choose from.
    prune : bool, default=True
        False keeps the grown tree as it is.
    cv_folds, cv_repeats, cv_seed : int, default=5, 1, 1
        The folds of ``prune_stat="cv"``: their number (at least 2), the
        repeats with fresh folds and the seed that deals them, as the command
        line's ``--folds``, ``--repeats`` and ``--seed``.
    threads : int or None, default=None
        Threads of the split searches, oxlan's ``n_jobs``. None: inside a
        joblib worker process (``GridSearchCV(n_jobs=k)``), which sets
        ``OMP_NUM_THREADS`` to its share of the processors, that share;
        elsewhere ``OXLAN_THREADS``, else every hardware thread. -1: every
        hardware thread. The tree is the same at any thread count.
    max_cuts : int or None, default=None
        At most this many cuts of an ordinal covariate per node (the
        approximate search of large data); None takes ``OXLAN_MAX_CUTS`` or
        every cut.
    nominal : list of int or str, optional
        Columns of X that are nominal (by index, or by name for a DataFrame),
        beside a DataFrame's category, object, string and bool columns.
        Every other column is ordinal.
    nominal_order : bool, default=False
        Split a nominal covariate only between its categories ordered by
        their observed minus expected deaths in the node (the log-rank O - E
        of each category against the rest), scoring the K - 1 cuts of that
        order exactly instead of all 2^(K-1) - 1 subsets: fast, and up to
        1024 categories (25 otherwise), but not an exhaustive search. As the
        command line's ``--nominal-order``.
    horizon : float or None, default=None
        The time up to which ``predict`` takes each record's restricted mean
        survival time, and with it ``score`` and ``oxlan.metrics``; None
        takes the largest training time. Set it to score every fold of a
        search at one time.
    event_value : scalar or list, optional
        The status values of y that mean an event, every other value
        censored (the command line's ``--event``); by default an event is
        True or 1 and False or 0 censored.

    Attributes
    ----------
    tree_ : pandas.DataFrame
        The pruned tree, one row per node (indexed by node number), with the
        fields of the tree file's nodes; ``left``, ``right`` and the split's
        fields are empty for its terminal nodes.
    grown_tree_ : pandas.DataFrame
        Every node of the grown tree, as the tree file lists them.
    n_features_in_ : int
    feature_names_in_ : ndarray of str
        The covariates' names (``x1``, ``x2``, ... for an array).
    unique_times_ : ndarray
        The distinct death times of the training records, at which
        ``predict_survival_function`` evaluates the curves.
    feature_importances_ : ndarray
        Per covariate, the sum of the log-rank chi-squares of the pruned
        tree's splits on it, divided by their total (zeros for a root-only
        tree).
    prune_stat_ : float
        The threshold that pruned the tree: ``prune_stat``, or the one that
        cross-validation chose.
    prune_choice_ : dict or None
        With ``prune_stat="cv"`` or ``min_leaf="cv"``, how the threshold and
        leaf size were chosen, as the tree file's ``growth`` of the tree
        records it (rule, folds, repeats, seed, horizon, the candidates, the
        best and the chosen one); None for fixed rules.
    prune_table_ : pandas.DataFrame or None
        The candidates as rpart's ``printcp`` lists them: per leaf size and
        threshold, the leaves of the tree on all the records, the held-out
        folds' mean C and integrated Brier score with its standard error,
        their mean leaves, and the choice marks ("best", "1-SE"); None for
        fixed rules.
    method_ : int
        The method's number, 1-5.
    n_records_, n_used_ : int
        Records given, and records with both a time and a status.
    horizon_ : float
        The horizon of ``predict`` and ``score``: ``horizon``, or the
        largest training time.

    Examples
    --------
    >>> import pandas as pd, oxlan
    >>> data = pd.read_csv("examples/veteran.csv")
    >>> tree = oxlan.SurvivalTree(method="km", nominal=["trt", "prior"])
    >>> tree.fit(data.drop(columns=["time", "status"]), data[["time", "status"]])
    SurvivalTree(method='km', nominal=['trt', 'prior'])
    """

    def __init__(self, method="logrank", *, min_split=None, min_leaf=_DEFAULTS["min_leaf"],
                 max_depth=_DEFAULTS["max_depth"], max_nodes=_DEFAULTS["max_nodes"],
                 prune_stat=_DEFAULTS["prune_stat"], prune=True, cv_folds=_DEFAULTS["folds"],
                 cv_repeats=_DEFAULTS["repeats"], cv_seed=_DEFAULTS["seed"], threads=None, max_cuts=None,
                 nominal=None, nominal_order=False, horizon=None, event_value=None, prune_candidates=None,
                 min_leaf_candidates=None):
        self.method = method
        self.min_split = min_split
        self.min_leaf = min_leaf
        self.max_depth = max_depth
        self.max_nodes = max_nodes
        self.prune_stat = prune_stat
        self.prune = prune
        self.cv_folds = cv_folds
        self.cv_repeats = cv_repeats
        self.cv_seed = cv_seed
        self.threads = threads
        self.max_cuts = max_cuts
        self.nominal = nominal
        self.nominal_order = nominal_order
        self.horizon = horizon
        self.event_value = event_value
        self.prune_candidates = prune_candidates
        self.min_leaf_candidates = min_leaf_candidates

    def _more_tags(self):
        # NaN and None are missing values, which the splits route.
        return {"allow_nan": True}

    # ------------------------------------------------------------------ fit

    def fit(self, X, y, sample_weight=None, entry=None, groups=None):
        """Grow and prune the tree.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
            The covariates. NaN and None are missing values.
        y : structured array, DataFrame or array-like of shape (n_samples, 2)
            A structured array or a DataFrame names its event (``event`` or
            ``status``) and its time, in either order, as
            ``sksurv.util.Surv.from_arrays`` makes it; two unnamed columns
            are (time, event). Records with a missing time or event are left
            out, with a warning that counts them.
        sample_weight : array-like of shape (n_samples,), optional
            Case weights, finite and 0 or more: a whole weight k counts as k
            copies of the record.
        entry : array-like of shape (n_samples,), optional
            Entry times, each below its record's time: the record is at risk
            over (entry, time] (delayed entry, or one row per (start, stop]
            interval of a subject whose covariates change).
        groups : array-like of shape (n_samples,), optional
            The subject of each record; the intervals of one subject must not
            overlap.

        Every method takes weights; "likelihood", "logrank" and "km" take
        entry times ("adaptive" and "global" refuse them).

        Returns
        -------
        self : SurvivalTree

        Raises
        ------
        ValueError
            For data that the engine refuses (the engine's message: a
            nominal covariate of more than 25 values without
            ``nominal_order``, a negative time, no
            events) and bad parameter values.
        TypeError
            For arguments of the wrong type, naming the argument.
        """
        for name in _FITTED:
            self.__dict__.pop(name, None)
        method, rules, settings = self._growth(leaf_by_cv=True)
        leaf_by_cv = isinstance(self.min_leaf, str)
        by_cv = isinstance(self.prune_stat, str)
        if by_cv and self.prune_stat not in ("cv", "cv-best"):
            raise ValueError(f'prune_stat must be a number, "cv" or "cv-best", not {self.prune_stat!r}')
        if not by_cv and (isinstance(self.prune_stat, (bool, np.bool_))
                          or not isinstance(self.prune_stat, numbers.Real)):
            raise TypeError(f'prune_stat must be a number, "cv" or "cv-best", not {self.prune_stat!r}')
        if not isinstance(self.prune, (bool, np.bool_)):
            raise TypeError(f"prune must be True or False, not {self.prune!r}")
        if by_cv and not self.prune:
            raise ValueError(f"prune_stat={self.prune_stat!r} and prune=False exclude each other")
        cv = dict(cv_folds=_whole("cv_folds", self.cv_folds), cv_repeats=_whole("cv_repeats", self.cv_repeats),
                  cv_seed=_whole("cv_seed", self.cv_seed))
        if cv["cv_folds"] < _LEAST["folds"]:
            raise ValueError(f"cv_folds must be at least {_LEAST['folds']}, not {cv['cv_folds']}")
        if cv["cv_seed"] < 0:
            raise ValueError(f"cv_seed must be at least 0, not {cv['cv_seed']}")
        candidates = dict(
            prune_candidates=_number_list("prune_candidates", self.prune_candidates, by_cv, 'prune_stat="cv"'),
            leaf_candidates=_number_list("min_leaf_candidates", self.min_leaf_candidates, leaf_by_cv, 'min_leaf="cv"',
                                         whole=True))
        horizon = _horizon(self.horizon)
        records, covariates, keep = self._records(X, y)
        risk = _risk_columns(sample_weight, entry, groups, covariates.n_rows, keep)
        fitted = _engine.fit(
            **records, **risk, method=method, prune_stat=4.0 if by_cv else float(self.prune_stat), prune=bool(self.prune),
            prune_choice=self.prune_stat if by_cv else "", leaf_choice=leaf_by_cv,
            min_split_given=self.min_split is not None, **candidates, **cv, **rules, **settings)
        if fitted.diagnostics:
            warnings.warn(fitted.diagnostics.rstrip(), UserWarning, stacklevel=2)
        self._set_model(*fitted.model())
        self._fit = fitted
        self._named = covariates.from_frame
        self._ordered = covariates.ordered
        self._set_horizon(horizon)
        return self

    def _growth(self, leaf_by_cv=False):
        """The method, the growth rules and the engine's settings (threads, cut limit, nominal order), checked.

        With leaf_by_cv, min_leaf may be "cv" (each leaf size of the cross-validation sets its own)."""
        method = _method_number(self.method)
        if isinstance(self.min_leaf, str):
            if self.min_leaf != "cv":
                raise TypeError(f'min_leaf must be a whole number or "cv", not {self.min_leaf!r}')
            if not leaf_by_cv:
                raise ValueError('min_leaf="cv" chooses the leaf size of a fit; give a number here')
        min_leaf = 1 if isinstance(self.min_leaf, str) else _whole("min_leaf", self.min_leaf)
        rules = dict(
            min_split=(max(_DEFAULTS["min_split"], 2 * min_leaf) if self.min_split is None
                       else _whole("min_split", self.min_split)),
            min_leaf=min_leaf,
            max_nodes=_whole("max_nodes", self.max_nodes),
        )
        # None: no limit of its own; a tree of max_nodes nodes is never deeper than max_nodes.
        rules["max_depth"] = rules["max_nodes"] if self.max_depth is None else _whole("max_depth", self.max_depth)
        if not isinstance(self.nominal_order, (bool, np.bool_)):
            raise TypeError(f"nominal_order must be True or False, not {self.nominal_order!r}")
        threads = _thread_count(self.threads)
        max_cuts = _whole("max_cuts", self.max_cuts, allow_none=True)
        if self.max_cuts is not None and max_cuts < _LEAST["max_cuts"]:
            raise ValueError(f"max_cuts must be at least {_LEAST['max_cuts']}, not {max_cuts}")
        return method, rules, dict(threads=threads, max_cuts=max_cuts, nominal_order=bool(self.nominal_order))

    def _records(self, X, y, stacklevel=4):
        """The engine's columns of the records of X and y that have a time and a status."""
        covariates = covariates_of(X, self.nominal)
        time, event = survival_of(y, covariates.n_rows, self.event_value)
        keep = kept_records(time, event, stacklevel)
        if not keep.any():
            raise ValueError(f"y: none of the {len(keep)} records has both a time and a status")
        if keep.all():  # no copies of the columns
            columns, time, event = covariates.columns, time, event
        else:
            columns = [column[keep] if isinstance(column, np.ndarray) else (column[0][keep], column[1])
                       for column in covariates.columns]
            time, event = time[keep], event[keep]
        records = dict(columns=columns, names=covariates.names, nominal=covariates.nominal, time=time,
                       event=event == 1.0, n_records=covariates.n_rows, source="X")
        return records, covariates, keep

    def _set_horizon(self, horizon):
        largest = self._engine_tree.largest_time
        if horizon is not None and horizon > largest:
            for name in _FITTED:
                self.__dict__.pop(name, None)
            raise ValueError(f"horizon={horizon!r} is past the largest training time ({largest!r})")
        self.horizon_ = largest if horizon is None else float(horizon)

    # ------------------------------------------------------- the tree's state

    def _set_tree(self, text, method=None):
        """Takes the tree of `method` (None: the only one) from a tree file's text."""
        engine_tree = _engine.Tree(text, 0 if method is None else _method_number(method), "tree")
        doc = json.loads(text)
        tree = next(t for t in doc["trees"] if t["method"] == engine_tree.method)
        if len(doc["trees"]) > 1:
            doc = dict(doc, trees=[tree])
            text = json.dumps(doc)
        self._json = text
        self._set_model(engine_tree, doc)

    def _set_model(self, engine_tree, doc):
        """The fitted state from the engine's tree and the tree file's fields (a fit's, or a file's)."""
        tree = doc["trees"][0]
        self._doc = doc
        self._engine_tree = engine_tree
        self.method_ = engine_tree.method
        self.n_records_ = doc["data"]["records_read"]
        self.n_used_ = doc["data"]["records_used"]
        covariates = doc["covariates"]
        self.n_features_in_ = len(covariates)
        self.feature_names_in_ = np.array([c["name"] for c in covariates], dtype=object)
        self._kinds = [c["kind"] for c in covariates]
        self._labels = [[k["label"] for k in (c["categories"] or [])] for c in covariates]
        choice = tree.get("growth")
        self.prune_choice_ = dict(choice) if choice is not None else None
        self.prune_table_ = _prune_table(choice) if choice is not None else None
        self.prune_stat_ = (choice["prune_stat"] if choice is not None
                            else (doc.get("growth") or {}).get("prune_stat", 4.0))
        nodes = tree["nodes"]
        self.grown_tree_ = _node_frame(nodes, covariates, pruned=False)
        self.tree_ = _node_frame([n for n in nodes if n["in_pruned_tree"]], covariates, pruned=True)
        self._leaves = {n["id"]: n for n in nodes if n["pruned_leaf"]}
        self._used = sorted({n["split"]["covariate"] - 1 for n in nodes
                             if n["in_pruned_tree"] and not n["pruned_leaf"]})
        times = [np.asarray(n["km"]["time"], dtype=np.float64) for n in self._leaves.values()]
        self.unique_times_ = np.unique(np.concatenate(times))
        importance = np.zeros(len(covariates))
        if tree.get("importance") is not None:  # the engine's, as the tree file and oxlan print it
            for entry in tree["importance"]:
                importance[entry["covariate"] - 1] = entry["importance"]
        else:  # a file of an earlier oxlan: the same sums from its splits
            for n in nodes:
                if n["in_pruned_tree"] and not n["pruned_leaf"]:
                    importance[n["split"]["covariate"] - 1] += n["lrank"] or 0.0
        total = importance.sum()
        self.feature_importances_ = importance / total if total > 0 else importance

    def _check_fitted(self):
        if "_engine_tree" not in self.__dict__:
            from sklearn.exceptions import NotFittedError
            raise NotFittedError("this SurvivalTree is not fitted yet: call fit, or SurvivalTree.from_json")

    # ---------------------------------------------------------- predictions

    def _route(self, X, warn=True):
        """The terminal node of every record of X and whether a split met a value it never saw."""
        self._check_fitted()
        names = list(self.feature_names_in_)
        named = self.__dict__.get("_named", True)
        if isinstance(X, pd.DataFrame) and named:
            columns = [str(c) for c in X.columns]
            absent = [names[j] for j in self._used if names[j] not in columns]
            if absent:
                raise ValueError(f"X: no column named {', '.join(map(repr, absent))}, which the tree splits on "
                                 f"(columns: {', '.join(map(repr, columns))})")
            source = {name: X.iloc[:, columns.index(name)] for name in names if name in columns}
            rows = len(X)
        else:
            if isinstance(X, (str, bytes)) or not hasattr(X, "__len__") and not hasattr(X, "__array__"):
                raise TypeError(f"X must be a pandas DataFrame or a 2-D array, not {type(X).__name__}")
            frame = isinstance(X, pd.DataFrame)
            if not frame:
                X = check_array_of_records(X)
            if X.shape[1] != self.n_features_in_:
                raise ValueError(f"X has {X.shape[1]} columns; the tree has {self.n_features_in_} covariates "
                                 f"({', '.join(names)})")
            if warn and frame:
                warnings.warn("X has column names, but the tree was fitted on an array without them: its columns "
                              "are taken by position", UserWarning, stacklevel=3)
            elif warn and named:
                warnings.warn("X has no column names, but the tree was fitted on a DataFrame: its columns are "
                              "taken by position", UserWarning, stacklevel=3)
            source = {name: (X.iloc[:, j] if frame else X[:, j]) for j, name in enumerate(names)}
            rows = X.shape[0]
        values, unknown = [], []
        for j, name in enumerate(names):
            if j not in self._used:
                values.append(None)
            elif self._kinds[j] == "nominal":
                codes, labels = self._tree_labels(source[name], j)
                values.append((codes, labels))
                unknown += self._unknown_labels(name, j, codes, labels)
            elif name in self.__dict__.get("_ordered", {}):
                ranks, odd = ranks_by_levels(source[name], self._ordered[name], name)
                values.append(ranks)
                if warn and odd:
                    warnings.warn(f'X: column "{name}" has {_shown(odd)}, not one of its ordered categories: such '
                                  f'records go where missing values go', UserWarning, stacklevel=3)
            else:
                values.append(_numbers(source[name], name))
        if warn and unknown:
            warnings.warn("X: " + "; ".join(unknown) + ", never seen in training: such records go to the daughter "
                          "with more cases (unseen() marks them)", UserWarning, stacklevel=3)
        return self._engine_tree.route(values, rows)

    def _unknown_labels(self, name, j, codes, labels):
        """The column's values that are none of the tree's labels (as text or as a number), for a warning."""
        known = set(self._labels[j])
        numbers = {_as_number(label) for label in known} - {None}
        present = np.unique(codes[codes >= 0])
        odd = [labels[k] for k in present if labels[k] not in known and _as_number(labels[k]) not in numbers]
        return [f'column "{name}" has {_shown(odd)}'] if odd else []

    def _tree_labels(self, column, j):
        """A nominal column as codes and labels; True and False take the tree's spelling (TRUE, true)."""
        codes, labels = _factor(column)
        if pd.api.types.is_bool_dtype(getattr(column, "dtype", None)):
            spelled = {label.lower(): label for label in self._labels[j]}
            labels = [spelled.get(label.lower(), label) for label in labels]
        return codes, labels

    def apply(self, X):
        """The terminal node of the pruned tree that each record reaches.

        Records are routed as ``oxlan predict`` routes them: a missing value
        goes where the split sends missing values, and a value that a split
        never saw goes to its daughter with more cases (see ``unseen``).

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
            A DataFrame's columns are matched by name (only those the tree
            splits on are needed); an array's by position.

        Returns
        -------
        ndarray of int of shape (n_samples,)
            Node numbers, as the report and the tree file number them.
        """
        return self._route(X)[0]

    def unseen(self, X):
        """Whether some split met a value of the record that it never saw.

        A category absent from the node, or a missing value where the node
        had none; the record then went to the daughter with more cases, as
        ``oxlan predict`` marks it in its ``unseen`` column.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)

        Returns
        -------
        ndarray of bool of shape (n_samples,)
        """
        return self._route(X, warn=False)[1]

    def predict(self, X):
        """A risk score of each record: higher is worse.

        Minus the restricted mean survival time of the record's terminal
        node curve up to ``horizon_`` (the ``horizon`` parameter, by default
        the largest training time), the curve's last value carried past the
        node's own largest time. ``score`` is the concordance of this risk.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)

        Returns
        -------
        ndarray of float64 of shape (n_samples,)
        """
        leaves = self.apply(X)
        return -self._engine_tree.restricted_mean(leaves, self.horizon_)

    def predict_median(self, X):
        """The Kaplan-Meier median of each record's terminal node.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)

        Returns
        -------
        ndarray of float64 of shape (n_samples,)
            NaN where the node's curve stays above 0.5.
        """
        leaves = self.apply(X)
        medians = {k: np.nan if n["km"]["median"] is None else n["km"]["median"] for k, n in self._leaves.items()}
        return np.array([medians[k] for k in leaves], dtype=np.float64)

    def predict_survival_function(self, X, return_array=False, return_conf_int=False, conf_level=0.95,
                                  conf_type="log-log"):
        """The Kaplan-Meier curve of each record's terminal node.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
        return_array : bool, default=False
            True returns the curves' values at ``unique_times_`` as an array.
        return_conf_int : bool, default=False
            True also returns the pointwise confidence limits of S at
            ``unique_times_``, as ``oxlan predict --bands`` and R's
            ``survfit`` give them (Greenwood's variance).
        conf_level : float, default=0.95
        conf_type : {"log-log", "log", "plain"}, default="log-log"

        Returns
        -------
        ndarray of StepFunction of shape (n_samples,), or of float64 of shape (n_samples, n_times)
            S(t) as ``oxlan predict --at`` gives it: 1 before the node's
            first death, its last value carried forward past the node's own
            largest time to the largest training time (the ``domain``). The
            array has no NaN. With ``return_conf_int``, the tuple (that,
            lower, upper), the limits as arrays of shape (n_samples,
            n_times), carried forward with S; NaN where they are not defined.
        """
        curves = self._curves(X, return_array, self._engine_tree.survival, 1.0)
        if not return_conf_int:
            return curves
        nodes, index = np.unique(self.apply(X), return_inverse=True)
        lower, upper = self._engine_tree.conf_limits(nodes.astype(np.int32), self.unique_times_, conf_type,
                                                     float(conf_level))
        return curves, lower[index], upper[index]

    def predict_cumulative_hazard_function(self, X, return_array=False):
        """The Nelson-Aalen cumulative hazard of each record's terminal node.

        H(t) is the sum of d / n over the node's death times up to t (d the
        deaths at a time, n the node's cases at risk), carried forward as
        the survival curve is; R's ``residuals`` take the same H.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
        return_array : bool, default=False
            True returns the values at ``unique_times_`` as an array.

        Returns
        -------
        ndarray of StepFunction of shape (n_samples,), or of float64 of shape (n_samples, n_times)
        """
        return self._curves(X, return_array, self._cumulative_hazard, 0.0)

    def _cumulative_hazard(self, nodes, times):
        """Nelson-Aalen H of each node at each time: the sum of d / n at its death times up to t."""
        values = np.empty((len(nodes), len(times)))
        for k, node in enumerate(nodes):
            km = self._leaves[int(node)]["km"]
            steps = np.cumsum(np.asarray(km["n_event"], dtype=np.float64) / np.asarray(km["n_risk"], dtype=np.float64))
            at = np.searchsorted(np.asarray(km["time"], dtype=np.float64), times, side="right") - 1
            values[k] = np.where(at >= 0, steps[np.maximum(at, 0)] if len(steps) else 0.0, 0.0)
        return values

    def _curves(self, X, return_array, values_of, start):
        leaves = self.apply(X)
        nodes, index = np.unique(leaves, return_inverse=True)
        values = values_of(nodes.astype(np.int32), self.unique_times_)
        if return_array:
            return values[index]
        domain = (0.0, self._engine_tree.largest_time)
        curves = [StepFunction(self.unique_times_, values[k], domain=domain, node=int(node), start=start)
                  for k, node in enumerate(nodes)]
        return np.array([curves[k] for k in index], dtype=object)

    def score(self, X, y):
        """Harrell's concordance of ``predict(X)`` with the records' survival.

        As scikit-survival's estimators score: the C of the risk that
        ``predict`` gives (minus the restricted mean survival time up to
        ``horizon_``), its pairs counted as ``survival::concordance(...,
        reverse = TRUE)`` and ``oxlan score`` count them, ties in time and in
        risk included. In ``GridSearchCV`` each fold's tree takes the
        horizon of its own training records unless ``horizon`` is set: set
        it to compare the folds at one horizon. ``oxlan score --horizon``
        with ``horizon_`` gives the same C; ``oxlan.metrics`` has the
        integrated Brier score.

        Parameters
        ----------
        X : pandas.DataFrame or array-like of shape (n_samples, n_features)
        y : structured array, DataFrame or array-like of shape (n_samples, 2)
            As for ``fit``; records without a time or status are left out.

        Returns
        -------
        float
            NaN when no pair is comparable.
        """
        risk = self.predict(X)
        time, event = survival_of(y, len(risk), self.event_value)
        keep = kept_records(time, event)
        if not keep.any():
            raise ValueError("y: no record has both a time and a status")
        return _engine.concordance(time[keep], event[keep] == 1.0, risk[keep])

    # ------------------------------------------------------------ interchange

    def to_json(self):
        """The fitted tree as a tree file of the command line (``oxlan --json``).

        ``oxlan predict`` reads the text written to a file, and
        ``SurvivalTree.from_json`` reads it back.

        Returns
        -------
        str
        """
        self._check_fitted()
        if "_json" not in self.__dict__:  # a fit's tree file, written when first asked for
            self._json = self._fit.json()
        return self._json

    @classmethod
    def from_json(cls, source, method=None):
        """A fitted estimator from a tree file of ``oxlan --json`` or ``to_json``.

        Parameters
        ----------
        source : str or os.PathLike
            The JSON text, or the path of a tree file.
        method : str or int, optional
            The tree to take from a file of several; None for a file of one.

        Returns
        -------
        SurvivalTree
            With the file's method (and growth rules, where the file records
            them) as parameters. Its
            pictures (``export_html``, the notebook's picture) need the data
            and are not available; refit it for them.
        """
        if isinstance(source, os.PathLike) or isinstance(source, str) and not source.lstrip().startswith("{"):
            with open(source, encoding="utf-8") as file:
                text = file.read()
        elif isinstance(source, str):
            text = source
        else:
            raise TypeError(f"source must be JSON text or a path, not {type(source).__name__}")
        estimator = cls()
        estimator._set_tree(text, method)
        estimator._named = list(estimator.feature_names_in_) != [f"x{j + 1}" for j in range(estimator.n_features_in_)]
        estimator._set_horizon(None)
        estimator.method = METHOD_NAMES[estimator.method_]
        growth = estimator._doc.get("growth") or {}
        for name in _RULES:
            if name in growth:
                setattr(estimator, name, growth[name])
        choice = estimator.prune_choice_
        if choice is not None:  # the threshold chosen by cross-validation: chosen again when refitted
            chosen = choice.get("chosen", ["prune_stat"])
            if "prune_stat" in chosen:
                estimator.prune_stat = "cv" if choice["rule"] == "1-SE" else "cv-best"
            if "min_leaf" in chosen:
                estimator.min_leaf = "cv"
                # min_split followed each leaf size unless it was given.
                if not choice.get("min_split_given", False):
                    estimator.min_split = None
            estimator.cv_folds, estimator.cv_repeats, estimator.cv_seed = (
                choice["folds"], choice["repeats"], choice["seed"])
            # The user's lists; without them, the pruning sequence and the default grid.
            estimator.prune_candidates = choice.get("prune_candidates")
            estimator.min_leaf_candidates = choice.get("min_leaf_candidates")
        nominal = [c["name"] for c in estimator._doc["covariates"] if c["kind"] == "nominal"]
        estimator.nominal = nominal or None
        return estimator

    def _picture(self, which):
        pictures = self.__dict__.get("_pictures")
        if pictures is None and "_fit" in self.__dict__:
            pictures = {"svg": self._fit.svg(), "html": self._fit.html()}
            self._pictures = pictures
        return None if pictures is None else pictures[which]

    def export_html(self, path):
        """Write the page that ``oxlan --html`` writes, for this tree.

        Parameters
        ----------
        path : str or os.PathLike
            The page's file; written under a temporary name and renamed when
            complete.

        Returns
        -------
        str
            The path written.
        """
        self._check_fitted()
        page = self._picture("html")
        if page is None:
            raise ValueError("a tree read from JSON has no data for the page: fit the estimator, or use "
                             "oxlan --html")
        path = os.fspath(path)
        folder = os.path.dirname(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as file:
                file.write(page)
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(temporary, 0o666 & ~umask)  # as a file the program writes, not mkstemp's 0600
            os.replace(temporary, path)
        except BaseException:
            if os.path.exists(temporary):
                os.unlink(temporary)
            raise
        return path

    def _repr_svg_(self):
        """The tree picture (``oxlan --svg``) for Jupyter; None before a fit."""
        if "_engine_tree" not in self.__dict__:
            return None
        return self._picture("svg")

    def _repr_mimebundle_(self, **kwargs):
        svg = self._repr_svg_()
        if svg is None:
            return super()._repr_mimebundle_(**kwargs)
        return {"text/plain": repr(self), "text/html": svg, "image/svg+xml": svg}

    def plot_survival(self, ax=None):
        """Draw the Kaplan-Meier curves of the pruned tree's terminal nodes.

        One curve per node, in the colours and the order (left to right in
        the tree) of the command line's pictures, each ending at the node's
        largest time.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            The axes to draw in; by default the current axes.

        Returns
        -------
        matplotlib.axes.Axes
        """
        self._check_fitted()
        try:
            import matplotlib.pyplot as plt
        except ImportError:
            raise ImportError("plot_survival needs matplotlib (Debian: apt-get install python3-matplotlib)") from None
        if ax is None:
            ax = plt.gca()
        for k, node in enumerate(self._leaves_left_to_right()):
            leaf = self._leaves[node]
            km = leaf["km"]
            times = [0.0] + list(km["time"]) + [km["max_time"]]
            survival = [1.0] + list(km["survival"]) + [km["survival"][-1] if len(km["survival"]) else 1.0]
            ax.step(times, survival, where="post", color=_engine.series_colour(k),
                    linestyle=("-", "--", ":")[(k // 8) % 3],
                    label=f"node {node}: n={leaf['cases']}, deaths={leaf['deaths']}")
        ax.set_xlabel("time")
        ax.set_ylabel("survival")
        ax.set_ylim(0, 1.02)
        ax.set_title(f"{METHOD_NAMES[self.method_]}: terminal nodes")
        ax.legend(fontsize="small")
        return ax

    def _leaves_left_to_right(self):
        """The pruned tree's terminal nodes in the pictures' order: left daughters first."""
        order, pending = [], [0]
        nodes = self._doc["trees"][0]["nodes"]
        while pending:
            node = pending.pop()
            if nodes[node]["pruned_leaf"]:
                order.append(node)
            else:
                pending += [nodes[node]["right"], nodes[node]["left"]]
        return order

    # --------------------------------------------------------------- pickling

    def __getstate__(self):
        state = {name: getattr(self, name) for name in self._get_param_names()}
        if "_engine_tree" in self.__dict__:
            state["_json"] = self.to_json()
            state["_named"] = self._named
            state["_ordered"] = self.__dict__.get("_ordered", {})
            pictures = {"svg": self._picture("svg"), "html": self._picture("html")}
            if pictures["svg"] is not None:
                state["_pictures"] = pictures
        return state

    def __setstate__(self, state):
        state = dict(state)
        text = state.pop("_json", None)
        pictures = state.pop("_pictures", None)
        self.__dict__.update(state)
        if text is not None:
            self._set_tree(text)
            self._set_horizon(_horizon(self.horizon))
            if pictures is not None:
                self._pictures = pictures


def _shown(labels):
    """Labels for a message: quoted, at most ten."""
    more = f" and {len(labels) - 10} more" if len(labels) > 10 else ""
    return ", ".join(f'"{label}"' for label in labels[:10]) + more


def _as_number(label):
    try:
        value = float(label)
    except (TypeError, ValueError):
        return None
    return value if np.isfinite(value) else None


def _numbers(column, name):
    values = column.to_numpy() if isinstance(column, pd.Series) else np.asarray(column)
    if values.dtype.kind in "fiub":
        return values.astype(np.float64)
    try:
        return pd.to_numeric(pd.Series(list(values), dtype=object)).to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError):
        raise TypeError(f"X: column {name!r} is not numeric, but the tree's covariate is ordinal") from None


def _node_frame(nodes, covariates, pruned):
    """Nodes as a DataFrame: the tree file's fields, the split's flattened."""
    rows = []
    for n in nodes:
        split = n["split"]
        leaf = pruned and n["pruned_leaf"]
        if leaf:
            split = None
        row = {
            "parent": n["parent"], "depth": n["depth"],
            "left": None if leaf else n["left"], "right": None if leaf else n["right"],
            "cases": n["cases"], "deaths": n["deaths"], "median": n["median"],
            "km_median": n["km"]["median"] if n.get("km") else None,
            "statistic": n["statistic"], "lrank": None if leaf else n["lrank"],
            "in_pruned_tree": n["in_pruned_tree"], "pruned_leaf": n["pruned_leaf"],
            "covariate": split["covariate"] if split else None,
            "name": covariates[split["covariate"] - 1]["name"] if split else None,
            "kind": split["kind"] if split else None,
            "cut": split.get("cut") if split else None,
            "left_categories": split.get("left_categories") if split else None,
            "right_categories": split.get("right_categories") if split else None,
            "missing": split["missing"] if split else None,
            "missing_seen": split["missing_seen"] if split else None,
            "unseen": split["unseen"] if split else None,
        }
        rows.append(row)
    frame = pd.DataFrame(rows, index=pd.Index([n["id"] for n in nodes], name="node"))
    for name in ("parent", "left", "right", "covariate"):
        frame[name] = frame[name].astype("Int64")
    return frame


def _risk_columns(sample_weight, entry, groups, n_rows, keep):
    """The engine's entry, weight and subject arguments of the kept records."""
    columns = {}
    for name, key, given in (("sample_weight", "weight", sample_weight), ("entry", "entry", entry)):
        if given is None:
            continue
        values = np.asarray(given, dtype=float).reshape(-1)
        if values.shape[0] != n_rows:
            raise ValueError(f"{name} has {values.shape[0]} values for {n_rows} records")
        columns[key] = values[keep]
    if groups is not None:
        codes, labels = pd.factorize(pd.Series(np.asarray(groups).reshape(-1)))
        if codes.shape[0] != n_rows:
            raise ValueError(f"groups has {codes.shape[0]} values for {n_rows} records")
        columns["subject"] = (codes[keep].astype(np.int32), [str(label) for label in labels])
    return columns
