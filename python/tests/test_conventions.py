"""The conventions of scikit-learn and scikit-survival that users of the
package rely on: curves defined on one domain, score the concordance of
predict, warnings for unseen categories, inputs matched as sklearn matches
them, the estimator checks that apply, and messages that say what is wrong."""
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest

import oxlan
from conftest import read_table, survival_array


@pytest.fixture(scope="module")
def lung():
    X, y, nominal, _, _ = read_table("lung")
    kept = y.notna().all(axis=1).to_numpy()
    return X[kept].reset_index(drop=True), y[kept].reset_index(drop=True), nominal


@pytest.fixture(scope="module")
def veteran():
    X, y, nominal, _, _ = read_table("veteran")
    return X, y, nominal


# ------------------------------------------------------ curves on one domain

def test_curves_are_carried_to_the_largest_training_time(lung):
    X, y, nominal = lung
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    array = tree.predict_survival_function(X, return_array=True)
    assert not np.isnan(array).any()
    largest = y["time"].max()
    curves = tree.predict_survival_function(X)
    leaves = tree.apply(X)
    short = 0
    for node, leaf in tree._leaves.items():
        km = leaf["km"]
        curve = curves[list(leaves).index(node)]
        assert curve.domain == (0.0, largest)
        if km["max_time"] < largest:  # past the node's own end: its last value
            short += 1
            t = np.array([km["max_time"], (km["max_time"] + largest) / 2, largest])
            np.testing.assert_array_equal(curve(t), km["survival"][-1])
    assert short > 0
    for outside in (-1.0, largest + 1, np.inf, np.nan):
        with pytest.raises(ValueError, match="domain"):
            curves[0](outside)
    # The step functions hold their arrays, not the tree: they pickle.
    again = pickle.loads(pickle.dumps(curves))
    np.testing.assert_array_equal(again[3](tree.unique_times_), array[3])
    assert again[3].domain == curves[3].domain


def _ibs_on_grid(time, event, survival, grid):
    """The IBS as scikit-survival's integrated_brier_score takes it: the
    censoring KM G of (time, event), Brier scores at the grid times, the
    trapezoidal rule over the grid, divided by its span."""
    distinct = np.unique(time)
    g, at = 1.0, {}
    for t in distinct:
        n = (time >= t).sum()
        d = ((time == t) & ~event).sum()
        g *= 1 - d / n
        at[t] = g
    G = np.array([at[t] for t in distinct])

    def g_of(t, left=False):
        i = np.searchsorted(distinct, t, side="left" if left else "right") - 1
        return np.where(i >= 0, G[np.maximum(i, 0)], 1.0)

    scores = []
    for k, t in enumerate(grid):
        s = survival[:, k]
        died = (time <= t) & event
        alive = time > t
        weight = np.where(died, 1 / np.maximum(g_of(time, left=True), 1e-300), 0.0)
        scores.append(np.mean(weight * s**2 + np.where(alive, (1 - s) ** 2 / g_of(t), 0.0)))
    return np.trapz(scores, grid) / (grid[-1] - grid[0])


def test_an_ibs_computed_the_scikit_survival_way_is_a_number(lung):
    X, y, nominal = lung
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    grid = np.percentile(y["time"], np.linspace(5, 95, 40))
    survival = np.vstack([f(grid) for f in tree.predict_survival_function(X)])
    ibs = _ibs_on_grid(y["time"].to_numpy(), y["event"].to_numpy() == 1, survival, grid)
    assert 0 < ibs < 0.25


def test_cumulative_hazard_is_the_nelson_aalen_of_the_node(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="km", nominal=nominal).fit(X, y)
    leaves = tree.apply(X)
    hazard = tree.predict_cumulative_hazard_function(X, return_array=True)
    assert not np.isnan(hazard).any()
    time, event = y["time"].to_numpy(), y["event"].to_numpy() == 1
    for node in np.unique(leaves):  # brute force: sum of d / n at the node's death times up to t
        rows = leaves == node
        t_node, e_node = time[rows], event[rows]
        expected = [sum(((t_node == u) & e_node).sum() / (t_node >= u).sum() for u in np.unique(t_node[e_node]) if u <= t)
                    for t in tree.unique_times_]
        np.testing.assert_allclose(hazard[np.flatnonzero(rows)[0]], expected, rtol=1e-12)
    functions = tree.predict_cumulative_hazard_function(X[:2])
    assert functions[0](0.0) == 0.0 and functions[0].domain == (0.0, time.max())


# ------------------------------------------------ score is the C of predict

def test_score_is_the_c_of_predict_on_every_fold(veteran):
    from sklearn.model_selection import KFold, cross_val_score
    X, y, nominal = veteran
    structured = survival_array(y["time"].to_numpy(), y["event"].to_numpy() == 1)
    folds = list(KFold(4, shuffle=True, random_state=3).split(X))
    for horizon in (None, 300.0):
        model = oxlan.SurvivalTree(method="likelihood", nominal=nominal, horizon=horizon)
        scores = cross_val_score(model, X, structured, cv=folds)
        for (train, test), score in zip(folds, scores):
            tree = oxlan.SurvivalTree(method="likelihood", nominal=nominal, horizon=horizon).fit(X.iloc[train], structured[train])
            assert tree.horizon_ == (structured["time"][train].max() if horizon is None else horizon)
            risk = tree.predict(X.iloc[test])
            assert score == oxlan.metrics.concordance_index(structured[test], risk)
    with pytest.raises(ValueError, match="past the largest training time"):
        oxlan.SurvivalTree(nominal=nominal, horizon=5000).fit(X, y)


# ---------------------------------------------------- unseen categories

def test_unseen_categories_warn_naming_the_column_and_values(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="km", nominal=nominal).fit(X, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tree.apply(X)
        shouted = X.assign(celltype=X.celltype.str.upper())
        assert tree.unseen(shouted).any()  # unseen() marks them and does not warn
    with pytest.warns(UserWarning) as caught:
        tree.apply(shouted)
    [message] = [str(w.message) for w in caught]  # the values in the order they first occur
    assert message.startswith('X: column "celltype" has "SQUAMOUS", "SMALLCELL", "ADENO", "LARGE", never seen in training')
    assert "unseen()" in message
    # A number written another way is the same label: no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tree.predict(X.assign(trt=X.trt.astype(float)))
