"""The estimator in scikit-learn's ways: inputs of every accepted kind,
clone, pickle, GridSearchCV, pipelines, the interchange and the pictures."""
import json
import pickle
import threading
import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV, KFold
from sklearn.pipeline import Pipeline

import oxlan
from conftest import read_table, survival_array


@pytest.fixture(scope="module")
def veteran():
    X, y, nominal, _, _ = read_table("veteran")
    return X, y, nominal


def nodes_of(tree):
    return json.loads(tree.to_json())["trees"][0]["nodes"]


def test_parameters_clone_and_repr(veteran):
    tree = oxlan.SurvivalTree(method="km", min_leaf=10, nominal=["trt"])
    assert tree.get_params()["min_leaf"] == 10
    assert repr(tree) == "SurvivalTree(method='km', min_leaf=10, nominal=['trt'])"
    assert tree.fit(*veteran[:2]).tree_ is not None  # min_split defaults to twice min_leaf when that is more
    copy = clone(tree.set_params(max_depth=3))
    assert copy.get_params() == tree.get_params() and not hasattr(copy, "tree_")


def test_inputs_of_every_kind_give_one_tree(veteran):
    X, y, nominal = veteran
    reference = nodes_of(oxlan.SurvivalTree(nominal=nominal).fit(X, y))
    structured = survival_array(y["time"].to_numpy(), y["event"].to_numpy() == 1)
    as_categories = X.astype({name: "category" for name in nominal})
    positions = [list(X.columns).index(name) for name in nominal]
    cases = [
        (X, structured, nominal),                 # scikit-survival's y
        (as_categories, y.to_numpy(), None),      # pandas categories, y as a 2-column array
        (X.to_numpy(), y, positions),             # a plain array, nominal columns by position
    ]
    for X_in, y_in, nominal_in in cases:
        assert nodes_of(oxlan.SurvivalTree(nominal=nominal_in).fit(X_in, y_in)) == reference


def test_labels_are_coded_in_sorted_order():
    # Numbers sort numerically (9 before 10), text by bytes (Beta before alpha).
    rng = np.random.default_rng(5)
    n = 200
    X = pd.DataFrame({"grade": rng.choice([9, 10, 2], n).astype(object),
                      "group": rng.choice(["alpha", "Beta", "gamma"], n)})
    y = np.column_stack([rng.exponential(10, n), rng.integers(0, 2, n)])
    tree = oxlan.SurvivalTree(nominal=["grade"]).fit(X, y)
    covariates = json.loads(tree.to_json())["covariates"]
    assert [c["label"] for c in covariates[0]["categories"]] == ["2", "9", "10"]
    assert [c["label"] for c in covariates[1]["categories"]] == ["Beta", "alpha", "gamma"]


def test_records_without_time_or_status_are_left_out_with_a_warning(veteran):
    X, y, nominal = veteran
    gappy = y.copy()
    gappy.iloc[[3, 50], 0] = np.nan
    gappy.iloc[7, 1] = np.nan
    with pytest.warns(UserWarning, match="3 of 137 records have no time or no status"):
        tree = oxlan.SurvivalTree(nominal=nominal).fit(X, gappy)
    keep = np.ones(len(X), bool)
    keep[[3, 50, 7]] = False
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        reference = oxlan.SurvivalTree(nominal=nominal).fit(X[keep], y[keep])
    assert nodes_of(tree) == nodes_of(reference)
    assert (tree.n_records_, tree.n_used_) == (137, 134)


def test_fitted_attributes(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="km", nominal=nominal).fit(X, y)
    assert tree.n_features_in_ == 6 and list(tree.feature_names_in_) == list(X.columns)
    events = np.unique(y["time"][y["event"] == 1])
    np.testing.assert_array_equal(tree.unique_times_, events)
    assert tree.feature_importances_.sum() == pytest.approx(1.0)
    # The shares of the pruned splits' log-rank chi-squares, per covariate.
    kept = tree.tree_.dropna(subset=["lrank"])
    sums = kept.groupby("covariate")["lrank"].sum()
    expected = np.zeros(6)
    expected[sums.index.to_numpy(dtype=int) - 1] = sums.to_numpy()
    np.testing.assert_allclose(tree.feature_importances_, expected / expected.sum(), rtol=1e-6)
    assert set(tree.grown_tree_.index) >= set(tree.tree_.index)
    leaves = tree.tree_[tree.tree_["pruned_leaf"]]
    assert leaves["left"].isna().all() and leaves["cases"].sum() == 137
    # Higher risk, shorter survival: the risk orders the nodes as their mean survival does.
    risk = tree.predict(X)
    medians = tree.predict_median(X)
    assert np.corrcoef(risk[~np.isnan(medians)], medians[~np.isnan(medians)])[0, 1] < 0


def test_survival_functions_as_scikit_survival_returns_them(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    curves = tree.predict_survival_function(X[:5])
    array = tree.predict_survival_function(X[:5], return_array=True)
    assert array.shape == (5, len(tree.unique_times_))
    for curve, row in zip(curves, array):
        np.testing.assert_array_equal(curve.x, tree.unique_times_)
        np.testing.assert_array_equal(curve(tree.unique_times_), row)
        assert curve(0.0) == 1.0


def test_pickle_keeps_the_tree_and_predicts_alike(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="adaptive", nominal=nominal).fit(X, y)
    text = pickle.dumps(tree)
    copy = pickle.loads(text)
    assert copy.to_json() == tree.to_json()
    np.testing.assert_array_equal(copy.predict(X), tree.predict(X))
    np.testing.assert_array_equal(copy.predict_survival_function(X, return_array=True),
                                  tree.predict_survival_function(X, return_array=True))
    assert copy._repr_svg_() == tree._repr_svg_()
    assert pickle.loads(pickle.dumps(oxlan.SurvivalTree(max_nodes=5))).max_nodes == 5


def test_grid_search_and_pipeline(veteran):
    X, y, nominal = veteran
    structured = survival_array(y["time"].to_numpy(), y["event"].to_numpy() == 1)
    search = GridSearchCV(oxlan.SurvivalTree(nominal=nominal),
                          {"method": ["logrank", "km"], "min_leaf": [8, 20, "cv"]}, cv=KFold(5, shuffle=True, random_state=0))
    search.fit(X, structured)
    assert set(search.best_params_) == {"method", "min_leaf"}
    assert 0.5 < search.best_score_ < 1.0
    pipeline = Pipeline([("tree", oxlan.SurvivalTree(nominal=nominal))]).fit(X, structured)
    np.testing.assert_array_equal(pipeline.predict(X), oxlan.SurvivalTree(nominal=nominal).fit(X, y).predict(X))


def test_unseen_categories_are_reported(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="km", nominal=nominal).fit(X, y)
    assert not tree.unseen(X).any()
    # A cell type the tree never saw is unseen for the records that meet a split on cell type.
    [split] = tree.tree_.index[tree.tree_["name"] == "celltype"]
    below = {split}
    for node, parent in tree.tree_["parent"].items():
        if parent in below:
            below.add(node)
    odd = X.assign(celltype="mesothelioma")
    np.testing.assert_array_equal(tree.unseen(odd), np.isin(tree.apply(X), list(below)))


def test_the_pictures(veteran, tmp_path):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(nominal=nominal).fit(X, y)
    assert tree._repr_svg_().startswith("<svg")
    page = tree.export_html(tmp_path / "tree.html")
    assert open(page, encoding="utf-8").read().lstrip().lower().startswith("<!doctype html")
    assert [p.name for p in tmp_path.iterdir()] == ["tree.html"]
    again = oxlan.SurvivalTree.from_json(tree.to_json())
    assert again._repr_svg_() is None
    with pytest.raises(ValueError, match="has no data for the page"):
        again.export_html(tmp_path / "no.html")
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    ax = tree.plot_survival()
    assert len(ax.get_lines()) == int(tree.tree_["pruned_leaf"].sum())


def test_two_threads_fit_the_trees_of_one(veteran):
    X, y, nominal = veteran
    methods = ["likelihood", "logrank", "km", "adaptive", "global"]
    alone = {m: oxlan.SurvivalTree(method=m, nominal=nominal, threads=2).fit(X, y).to_json() for m in methods}
    together = {}

    def work(offset):
        for k in range(len(methods)):
            method = methods[(k + offset) % len(methods)]
            together[(offset, method)] = oxlan.SurvivalTree(method=method, nominal=nominal, threads=2).fit(X, y).to_json()

    threads = [threading.Thread(target=work, args=(offset,)) for offset in (0, 2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (offset, method), text in together.items():
        assert text == alone[method]


def test_from_json_takes_the_files_method_and_rules(veteran):
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method="global", min_leaf=10, max_depth=4, prune_stat=2.5, nominal=nominal).fit(X, y)
    again = oxlan.SurvivalTree.from_json(tree.to_json())
    assert again.get_params() == tree.get_params() | {"min_split": 20}
    assert clone(again).fit(X, y).to_json() == tree.to_json()


@pytest.mark.parametrize("method,params", [("logrank", {}), ("km", {"prune_stat": "cv", "cv_folds": 3}),
                                           ("global", {"nominal_order": True})])
def test_a_fit_holds_what_its_tree_file_reads_back(veteran, method, params):
    # A fit builds its state from the engine's model, not from its tree file's
    # text: the same tables, times, importances and predictions as the file.
    X, y, nominal = veteran
    tree = oxlan.SurvivalTree(method=method, nominal=nominal, **params).fit(X, y)
    assert "_json" not in tree.__dict__  # no text written for the fit
    again = oxlan.SurvivalTree.from_json(tree.to_json())
    pd.testing.assert_frame_equal(tree.tree_, again.tree_)
    pd.testing.assert_frame_equal(tree.grown_tree_, again.grown_tree_)
    for name in ("unique_times_", "feature_importances_", "feature_names_in_"):
        np.testing.assert_array_equal(getattr(tree, name), getattr(again, name))
    assert (tree.prune_stat_, tree.prune_choice_, tree.n_records_, tree.n_used_, tree.horizon_) == (
        again.prune_stat_, again.prune_choice_, again.n_records_, again.n_used_, again.horizon_)
    for predict in ("predict", "predict_median", "apply"):
        np.testing.assert_array_equal(getattr(tree, predict)(X), getattr(again, predict)(X))
    np.testing.assert_array_equal(tree.predict_survival_function(X, return_array=True),
                                  again.predict_survival_function(X, return_array=True))
    np.testing.assert_array_equal(tree.predict_cumulative_hazard_function(X, return_array=True),
                                  again.predict_cumulative_hazard_function(X, return_array=True))
    assert oxlan.metrics.score_tree(tree, X, y) == oxlan.metrics.score_tree(again, X, y)
