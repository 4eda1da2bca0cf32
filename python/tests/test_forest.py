"""SurvivalForest: the command line's forest byte for byte, its predictions
and scores against `oxlan predict` and `oxlan score`, the estimator's
conventions (pickling, JSON, parameters), and a Dask cluster's forest equal
to the local one."""
import json
import pickle
import re

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone

import oxlan
from conftest import EXAMPLES, predictions, read_table

SMALL = dict(n_estimators=30, threads=2)


def fitted(name="lung", **params):
    X, y, nominal, path, options = read_table(name)
    forest = oxlan.SurvivalForest(nominal=nominal, **{**SMALL, **params}).fit(X, y)
    return forest, X, y, path, options


@pytest.mark.parametrize("method,bootstrap", [("logrank", False), ("km", True), ("global", False)])
def test_the_forest_is_the_command_lines_byte_for_byte(cli, method, bootstrap):
    forest, X, y, path, options = fitted(method=method, bootstrap=bootstrap, max_samples=None if bootstrap else 0.632)
    extra = ["--bootstrap"] if bootstrap else []
    cli("forest", "-f", "--json", "-o", f"f-{method}", "--trees", 30, "--threads", 3, "-m", method, *extra,
        *options, path)
    # The command line's model also names its table's response columns.
    theirs = re.sub(r',"response":\{[^}]*\}', "", (cli.folder / f"f-{method}-forest.json").read_text(), count=1)
    assert forest.to_json() == theirs


def test_predictions_and_scores_are_oxlan_predicts_and_scores(cli):
    forest, X, y, path, options = fitted()
    model = cli.folder / "lung-forest.json"
    model.write_text(forest.to_json())
    table = predictions(cli("predict", "--at", "100,365", model, path))
    assert np.array_equal(table["risk"].to_numpy(), forest.predict(X))
    survival = forest.predict_survival_function(X)
    assert np.array_equal(table["S(365)"].to_numpy(), [s(365.0) for s in survival])
    km = forest.predict_survival_function(X, return_array=True, kind="km")
    k = np.searchsorted(forest.unique_times_, 100.0, side="right") - 1
    assert np.array_equal(table["KM(100)"].to_numpy(), km[:, k])
    chf = forest.predict_cumulative_hazard_function(X, return_array=True)
    assert np.allclose(np.exp(-chf), forest.predict_survival_function(X, return_array=True), rtol=0, atol=1e-15)
    # The risk is the cumulative hazard summed over the event times.
    assert np.allclose(chf.sum(axis=1), forest.predict(X), rtol=1e-12)
    scored = cli("score", *options[:6], model, path)
    row = next(line for line in scored.splitlines() if line.startswith("forest"))
    assert float(row.split()[1]) == pytest.approx(forest.score(X, y), abs=5e-5)


def test_out_of_bag_results_and_importance():
    forest, X, y, _, _ = fitted(n_estimators=60)
    assert 0.55 < forest.oob_score_ < 0.75
    assert 0 < forest.oob_ibs_ < 0.25
    assert forest.feature_importances_.shape == (X.shape[1],)
    assert forest.oob_prediction_.shape == (len(X),)
    assert forest.max_features_ == 3  # ceil(sqrt(7))
    again = oxlan.SurvivalForest(nominal=["sex", "ph.ecog"], n_estimators=60, threads=1).fit(X, y)
    assert np.array_equal(again.feature_importances_, forest.feature_importances_)


def test_pickling_json_and_parameters():
    forest, X, y, _, _ = fitted()
    back = pickle.loads(pickle.dumps(forest))
    assert back.to_json() == forest.to_json()
    assert np.array_equal(back.predict(X), forest.predict(X))
    read = oxlan.SurvivalForest.from_json(forest.to_json())
    assert np.array_equal(read.predict(X), forest.predict(X))
    assert read.oob_score_ == forest.oob_score_
    # Refitting what the file records grows the same forest.
    assert read.set_params(nominal=["sex", "ph.ecog"], threads=2).fit(X, y).to_json() == forest.to_json()
    assert clone(forest).get_params() == forest.get_params()
    assert "_forest" not in clone(forest).__dict__


@pytest.mark.parametrize("params,error,message", [
    (dict(n_estimators=0), ValueError, "n_estimators must be at least 1, not 0"),
    (dict(max_features="log2"), ValueError, 'max_features must be "sqrt"'),
    (dict(max_samples=1.5), ValueError, "max_samples must be a fraction in (0, 1] or None, not 1.5"),
    (dict(method="cox"), ValueError, "method 'cox' is not one of"),
    (dict(min_leaf=0), ValueError, "min_leaf: must be a whole number of at least 1"),
    (dict(bootstrap="yes"), TypeError, "bootstrap must be True or False"),
])
def test_bad_parameters_say_which(params, error, message):
    X, y, nominal, _, _ = read_table("lung")
    with pytest.raises(error) as raised:
        oxlan.SurvivalForest(nominal=nominal, **{**SMALL, **params}).fit(X, y)
    assert message in str(raised.value)


def heart():
    """The heart data on (start, stop]: covariates, y, and the weights, entries and subjects of the fit."""
    frame = pd.read_csv(EXAMPLES / "heart.csv", float_precision="round_trip")
    y = pd.DataFrame({"time": frame["stop"], "event": frame["event"].astype(float)})
    risk = dict(sample_weight=frame["w"], entry=frame["start"], groups=frame["id"])
    return frame[["age", "year", "surgery", "transplant"]], y, risk


@pytest.mark.parametrize("bootstrap", [False, True])
def test_weights_entries_and_subjects_grow_the_command_lines_forest(cli, bootstrap):
    X, y, risk = heart()
    forest = oxlan.SurvivalForest(bootstrap=bootstrap, max_samples=None if bootstrap else 0.632, **SMALL).fit(
        X, y, **risk)
    cli("forest", "-f", "--json", "-o", "heart", "--trees", 30, "--threads", 3, *(["--bootstrap"] if bootstrap else []),
        "--time", "stop", "--status", "event", "--entry", "start", "--weight", "w", "--id", "id",
        EXAMPLES / "heart.csv")
    theirs = json.loads((cli.folder / "heart-forest.json").read_text())
    ours = json.loads(forest.to_json())
    assert ours["counts"] == theirs["counts"] == "weighted" and ours["entry"] is theirs["entry"] is True
    assert ours["trees"] == theirs["trees"]
    assert ours["out_of_bag"]["c"] == theirs["out_of_bag"]["c"] == forest.oob_score_
    assert np.isnan(forest.oob_ibs_)


def test_a_dask_cluster_grows_the_local_forest():
    distributed = pytest.importorskip("distributed")
    X, y, nominal, _, _ = read_table("lung")
    local = oxlan.SurvivalForest(nominal=nominal, n_estimators=24, threads=2).fit(X, y)
    hX, hy, risk = heart()
    weighted = oxlan.SurvivalForest(n_estimators=12, threads=2).fit(hX, hy, **risk)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        remote = oxlan.SurvivalForest(nominal=nominal, n_estimators=24, threads=1, client=client).fit(X, y)
        remote_weighted = oxlan.SurvivalForest(n_estimators=12, threads=1, client=client).fit(hX, hy, **risk)
    assert remote.to_json() == local.to_json()
    assert remote_weighted.to_json() == weighted.to_json()


def test_the_model_file_meets_its_schema():
    jsonschema = pytest.importorskip("jsonschema")
    import json
    from pathlib import Path
    schema = json.loads((Path(__file__).resolve().parents[2] / "docs" / "forest.schema.json").read_text())
    for params in (dict(), dict(bootstrap=True, max_samples=None, oob_score=False)):
        forest, _, _, _, _ = fitted(**params)
        jsonschema.validate(json.loads(forest.to_json()), schema)
