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


# ------------------------------------------------------ inputs as sklearn takes them

def test_an_array_fit_predicts_a_dataframe_by_position_with_a_warning(veteran):
    X, y, nominal = veteran
    positions = [list(X.columns).index(name) for name in nominal]
    array_tree = oxlan.SurvivalTree(nominal=positions).fit(X.to_numpy(), y)
    with pytest.warns(UserWarning, match="fitted on an array without them: its columns are taken by position"):
        by_frame = array_tree.predict(X)
    np.testing.assert_array_equal(by_frame, array_tree.predict(X.to_numpy()))
    frame_tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    with pytest.warns(UserWarning, match="fitted on a DataFrame: its columns are taken by position"):
        np.testing.assert_array_equal(frame_tree.predict(X.to_numpy()), frame_tree.predict(X))


def _named_y(time, event):
    """y in every named form, fields in either order."""
    frame = pd.DataFrame({"time": time, "event": event})
    forms = {"frame": frame, "frame reversed": frame[["event", "time"]],
             "status and futime": frame.rename(columns={"event": "status", "time": "futime"})[["status", "futime"]]}
    for order in (["event", "time"], ["time", "event"]):
        forms[f"structured {order}"] = np.rec.fromarrays([frame[order[0]], frame[order[1]]], names=order).view(np.ndarray)
    forms["sksurv's names"] = np.rec.fromarrays([event.astype(bool), time], names=["Status", "Survival_in_days"]).view(np.ndarray)
    return forms


def test_y_is_read_by_its_names_in_any_order(veteran):
    X, y, nominal = veteran
    reference = oxlan.SurvivalTree(nominal=nominal).fit(X, y).to_json()
    for form, named in _named_y(y["time"].to_numpy(), y["event"].to_numpy()).items():
        assert oxlan.SurvivalTree(nominal=nominal).fit(X, named).to_json() == reference, form
    ambiguous = [
        pd.DataFrame({"a": y["time"], "b": y["event"]}),
        pd.DataFrame({"event": y["event"], "status": y["event"]}),
        np.rec.fromarrays([y["time"], y["event"]], names=["t1", "t2"]).view(np.ndarray),
    ]
    for named in ambiguous:
        with pytest.raises(ValueError, match="do not say which is the event and which the time"):
            oxlan.SurvivalTree(nominal=nominal).fit(X, named)


def test_event_value_says_which_status_is_the_event():
    X, y, nominal, path, options = read_table("lung")  # lung's status: 1 censored, 2 dead
    raw = pd.read_csv(path)["status"]
    tree = oxlan.SurvivalTree(nominal=nominal, event_value=2).fit(X, pd.DataFrame({"time": y["time"], "status": raw}))
    plain = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    assert tree.to_json() == plain.to_json()
    as_text = pd.DataFrame({"time": y["time"], "status": raw.map({1: "alive", 2: "dead"})})
    again = oxlan.SurvivalTree(nominal=nominal, event_value=["dead"]).fit(X, as_text)
    assert again.to_json() == tree.to_json()
    assert again.score(X, as_text) == plain.score(X, y)
    with pytest.raises(ValueError, match="no status is 7"):
        oxlan.SurvivalTree(nominal=nominal, event_value=7).fit(X, as_text)
    with pytest.raises(ValueError, match="the event of record 0 is 2"):
        oxlan.SurvivalTree(nominal=nominal).fit(X, pd.DataFrame({"time": y["time"], "status": raw}))


def test_an_ordered_categorical_is_ordinal_as_an_ordered_factor_in_r():
    rng = np.random.default_rng(9)
    n = 300
    grade = rng.integers(0, 4, n)
    levels = ["low", "mid", "high", "top"]
    X = pd.DataFrame({"grade": pd.Categorical.from_codes(grade, levels, ordered=True), "x": rng.normal(size=n)})
    y = np.column_stack([rng.exponential(np.exp(-grade)), rng.random(n) < 0.8])
    tree = oxlan.SurvivalTree(method="logrank").fit(X, y)
    root = tree.tree_.loc[0]
    assert root["name"] == "grade" and root["kind"] == "ordinal"  # a cut between ranks, not a subset of levels
    ranks = X.assign(grade=grade + 1.0)
    assert oxlan.SurvivalTree(method="logrank").fit(ranks, y).to_json() == tree.to_json()
    # Predicting: matched by label, from text or from categories in another order.
    as_text = X.assign(grade=X.grade.astype(str))
    shuffled = X.assign(grade=pd.Categorical(X.grade.astype(str), categories=levels[::-1], ordered=True))
    for other in (as_text, shuffled):
        np.testing.assert_array_equal(tree.apply(other), tree.apply(X))
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(tree)).apply(as_text), tree.apply(X))
    with pytest.warns(UserWarning, match='column "grade" has "extreme", not one of its ordered categories'):
        tree.apply(X.assign(grade=["extreme"] + list(as_text.grade[1:])))


# ----------------------------------------------------- threads and depth: sklearn's None

def test_max_depth_none_is_unlimited(veteran):
    X, y, nominal = veteran
    trees = {depth: oxlan.SurvivalTree(nominal=nominal, max_depth=depth, min_leaf=2, max_nodes=99, prune=False).fit(X, y)
             for depth in (None, 1000, 3)}
    assert trees[None].grown_tree_["depth"].max() > 3
    assert trees[None].grown_tree_.equals(trees[1000].grown_tree_)
    assert not trees[None].grown_tree_.equals(trees[3].grown_tree_)


def test_threads_none_takes_a_joblib_workers_share(monkeypatch):
    from oxlan._tree import _thread_count
    monkeypatch.delenv("OXLAN_THREADS", raising=False)
    monkeypatch.delenv("OMP_NUM_THREADS", raising=False)
    assert _thread_count(None) == 0  # every hardware thread
    monkeypatch.setenv("OMP_NUM_THREADS", "3")  # as joblib's workers set it
    assert _thread_count(None) == 3
    monkeypatch.setenv("OXLAN_THREADS", "5")
    assert _thread_count(None) == 0  # the engine reads OXLAN_THREADS
    assert _thread_count(-1) >= 1 and _thread_count(2) == 2
    with pytest.raises(ValueError, match="threads must be at least 1, or -1"):
        _thread_count(0)


def test_joblib_workers_fit_on_their_share(veteran):
    from joblib import Parallel, delayed
    X, y, nominal = veteran

    def fit_in_worker():
        import os
        from oxlan._tree import _thread_count
        return _thread_count(None), os.environ.get("OMP_NUM_THREADS"), oxlan.SurvivalTree(nominal=nominal).fit(X, y).to_json()

    results = Parallel(n_jobs=2)(delayed(fit_in_worker)() for _ in range(2))
    reference = oxlan.SurvivalTree(nominal=nominal, threads=1).fit(X, y).to_json()
    for threads, share, text in results:
        assert share is not None and threads == int(share)
        assert text == reference


# ---------------------------------------------------------------- messages

@pytest.mark.parametrize("change,message", [
    (lambda X, y: (X.assign(karno=X.karno * 3.5e38), y),
     r"X: column 'karno': the value of record 0 is 2.1e\+40, which overflows single precision"),
    (lambda X, y: (X, y.assign(time=y.time.astype(float).where(y.index != 3, np.inf))), r"y: the time of record 3 is inf"),
    (lambda X, y: (X, y.assign(time=y.time * 1e37)), r"y: the time of record 0 is 7.2e\+38, which overflows"),
    (lambda X, y: (X.iloc[:0], y.iloc[:0]), r"X has 0 records \(shape=\(0, 6\)\)"),
    (lambda X, y: (X.iloc[:, :0], y), r"X has 0 feature\(s\) \(shape=\(137, 0\)\)"),
    (lambda X, y: (X, y.assign(time=np.nan)), "none of the 137 records has both a time and a status"),
])
def test_messages_say_what_is_wrong(veteran, change, message):
    X, y, nominal = veteran
    X, y = change(X, y)
    with pytest.raises(ValueError, match=message), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        oxlan.SurvivalTree(nominal=[n for n in nominal if n in X.columns]).fit(X, y)


def test_a_predicted_value_past_single_precision_says_so(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    [used, *_] = [tree.feature_names_in_[j] for j in tree._used if tree._kinds[j] == "ordinal"]
    with pytest.raises(ValueError, match=f'X: column "{used}", row 0: 1e\\+39 overflows single precision'):
        tree.predict(X.assign(**{used: 1e39}))


# ------------------------------------------------------ scikit-learn's estimator checks

class _SurvivalArrayTree(oxlan.SurvivalTree):
    """The estimator checks pass a 1-D y: taken as times, two of three records events."""

    @staticmethod
    def _survival(y):
        y = np.asarray(y)
        if y.dtype.names is not None or y.ndim == 2:
            return y
        return survival_array(np.abs(y.astype(float)) + 1.0, np.arange(len(y)) % 3 != 1)

    def fit(self, X, y):
        return super().fit(X, self._survival(y))

    def score(self, X, y):
        return super().score(X, self._survival(y))


def test_scikit_learns_estimator_checks():
    from sklearn.utils.estimator_checks import check_estimator
    checks = list(check_estimator(_SurvivalArrayTree(min_leaf=1, min_split=2, threads=1), generate_only=True))
    names = {getattr(check, "func", check).__name__ for _, check in checks}
    # Among them those of the faults that users met: 0 columns, complex, 1-D
    # and sparse X. NaN is a missing value, as the allow_nan tag says (the
    # NaN check is then not run); an infinity is refused.
    assert {"check_estimators_empty_data_messages", "check_complex_data", "check_fit2d_predict1d",
            "check_estimator_sparse_data", "check_fit1d"} <= names
    failed = []
    for estimator, check in checks:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                check(estimator)
            except Exception as error:  # every check that fails is named, with its message
                failed.append(f"{getattr(check, 'func', check).__name__}: {error}")
    assert not failed, "\n".join(failed)
    assert oxlan.SurvivalTree()._get_tags()["allow_nan"]
    X = np.random.default_rng(2).normal(size=(40, 2))
    X[3, 1] = np.inf
    with pytest.raises(ValueError, match="not a finite number"):
        _SurvivalArrayTree().fit(X, np.arange(40.0))


@pytest.mark.parametrize("arguments,message", [
    (dict(folds=1), r"folds must be from 2 to the number of records \(137\)"),
    (dict(repeats=0), "repeats must be from 1 to 1000"),
    (dict(horizon=5000), r"horizon must be greater than 0 and at most the largest observed time \(999\)"),
    (dict(prune_stats=[4, 4]), "prune_stats must be distinct finite numbers of at least 0"),
    (dict(prune_stats="all"), 'prune_stats must be numbers or "seq"'),
    (dict(methods="cox"), "method 'cox' is not one of"),
])
def test_cross_validate_names_what_is_wrong(veteran, arguments, message):
    X, y, nominal = veteran
    with pytest.raises(ValueError, match=message):
        oxlan.cross_validate(oxlan.SurvivalTree(nominal=nominal), X, y, **arguments)
