"""Errors: the engine's as ValueError with its message, wrong types as
TypeError naming the argument; each leaves the estimator unfitted, and the
next fit works. Ctrl-C stops a long fit with KeyboardInterrupt."""
import _thread
import threading
import time

import numpy as np
import pandas as pd
import pytest

import oxlan
from conftest import read_table


@pytest.fixture(scope="module")
def veteran():
    X, y, nominal, _, _ = read_table("veteran")
    return X, y, nominal


def many_levels(X, y):
    X = X.copy()
    X["site"] = [f"s{k % 30}" for k in range(len(X))]
    return X, y


def negative_time(X, y):
    y = y.copy()
    y.iloc[4, 0] = -5.0
    return X, y


def no_events(X, y):
    y = y.copy()
    y["event"] = 0.0
    return X, y


ENGINE_ERRORS = [
    (many_levels, {}, 'column "site" has 30 distinct values; a nominal covariate takes at most 25'),
    (negative_time, {}, "record 4: time -5.0 is negative"),
    (no_events, {}, "no"),  # the engine's message that no record is an event
    (None, {"min_leaf": 0}, "min_leaf"),
    (None, {"min_split": 10, "min_leaf": 8}, "min_split: must be at least twice min_leaf"),
    (None, {"method": "cox"}, "method 'cox' is not one of"),
    (None, {"threads": 0}, "threads must be at least 1"),
    (None, {"prune_stat": "cross"}, 'prune_stat must be a number, "cv" or "cv-best"'),
    (None, {"prune_stat": "cv", "prune": False}, "prune_stat='cv' and prune=False exclude each other"),
    (None, {"prune_stat": "cv", "cv_folds": 1}, "cv_folds must be at least 2"),
    (None, {"prune_stat": "cv", "cv_folds": 500}, r"cv_folds must be from 2 to the number of records \(137\)"),
]

TYPE_ERRORS = [
    (lambda X, y: ("veteran.csv", y), {}, "X must be"),
    (lambda X, y: (X, "time"), {}, "y must be"),
    (lambda X, y: (X, y), {"min_leaf": "8"}, "min_leaf must be a whole number"),
    (lambda X, y: (X, y), {"prune_stat": None}, "prune_stat must be a number"),
    (lambda X, y: (X, y), {"nominal": [1.5]}, "nominal must be"),
]


@pytest.mark.parametrize("make,params,message", ENGINE_ERRORS)
def test_engine_errors_are_value_errors_and_leave_it_unfitted(veteran, make, params, message):
    X, y, nominal = veteran
    good = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    bad_X, bad_y = make(X, y) if make else (X, y)
    with pytest.raises(ValueError, match=message):
        tree.set_params(**params).fit(bad_X, bad_y)
    assert not hasattr(tree, "tree_")
    tree.set_params(**oxlan.SurvivalTree().get_params() | {"nominal": nominal})
    assert tree.fit(X, y).to_json() == good.to_json()


@pytest.mark.parametrize("make,params,message", TYPE_ERRORS)
def test_wrong_types_are_type_errors_naming_the_argument(veteran, make, params, message):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    with pytest.raises(TypeError, match=message):
        tree.set_params(**params).fit(*make(X, y))
    assert not hasattr(tree, "tree_")
    assert oxlan.SurvivalTree(nominal=nominal).fit(X, y).tree_ is not None


def test_the_engine_message_of_no_events(veteran):
    X, y, nominal = veteran
    y = y.assign(event=0.0)
    with pytest.raises(ValueError) as caught:
        oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    assert "event" in str(caught.value)


# A status coded 1/2 (R's lung) is refused with a remedy that the estimator
# at hand takes: the forest has no event_value, so it is told to pass booleans.
@pytest.mark.parametrize("fit,remedy", [
    (lambda X, y: oxlan.SurvivalTree().fit(X, y), "event_value="),
    (lambda X, y: oxlan.SurvivalForest(n_estimators=2, threads=1).fit(X, y), "as booleans"),
    (lambda X, y: oxlan.metrics.concordance_index(y, np.zeros(len(y))), "event_value="),
])
def test_a_status_that_is_not_an_event_flag_names_a_remedy_the_call_takes(veteran, fit, remedy):
    X, y, _ = veteran
    coded = y.assign(event=y["event"] + 1.0)
    with pytest.raises(ValueError, match="the event of record 0 is 2") as caught:
        fit(X, coded)
    assert remedy in str(caught.value)
    assert ("event_value" in str(caught.value)) == (remedy == "event_value=")


# The scorers of oxlan.metrics score a tree's node curves; handed a forest
# (a GridSearchCV over both, say) they say so instead of failing inside.
def test_the_tree_scores_refuse_a_forest_by_name(veteran):
    X, y, _ = veteran
    forest = oxlan.SurvivalForest(n_estimators=2, threads=1).fit(X, y)
    for score in (oxlan.metrics.integrated_brier_scorer(), oxlan.metrics.skill_scorer(),
                  lambda f, X, y: oxlan.metrics.score_tree(f, X, y)):
        with pytest.raises(TypeError, match="not a SurvivalForest; .* score\\(X, y\\)"):
            score(forest, X, y)


def test_predicting_before_fitting_says_so(veteran):
    from sklearn.exceptions import NotFittedError
    with pytest.raises(NotFittedError):
        oxlan.SurvivalTree().predict(veteran[0])


def test_control_c_stops_a_long_fit_and_the_next_fit_works(veteran):
    rng = np.random.default_rng(1)
    n = 400_000
    X = pd.DataFrame(rng.normal(size=(n, 8)), columns=[f"v{k}" for k in range(8)])
    y = np.column_stack([rng.exponential(1.0, n), rng.integers(0, 2, n)])
    timer = threading.Timer(0.3, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            oxlan.SurvivalTree(method="km", threads=1, max_nodes=2001, min_leaf=1, min_split=2).fit(X, y)
    finally:
        timer.cancel()
    assert time.monotonic() - started < 10
    X, y, nominal = veteran
    assert oxlan.SurvivalTree(nominal=nominal).fit(X, y).tree_ is not None
