"""Entry times, case weights and subjects: the trees of the command line's
--entry, --weight and --id on the heart data, and whole weights as copies."""
import json

import numpy as np
import pandas as pd
import pytest

import oxlan
from conftest import EXAMPLES

COVARIATES = ["age", "year", "surgery", "transplant"]


def heart():
    frame = pd.read_csv(EXAMPLES / "heart.csv", float_precision="round_trip")
    y = pd.DataFrame({"time": frame["stop"], "event": frame["event"].astype(float)})
    return frame, frame[COVARIATES], y


@pytest.mark.parametrize("method", ["likelihood", "logrank"])
def test_trees_are_the_command_lines_with_entry_weights_and_ids(cli, method):
    frame, X, y = heart()
    tree = oxlan.SurvivalTree(method=method).fit(X, y, sample_weight=frame["w"], entry=frame["start"],
                                                 groups=frame["id"])
    cli("-q", "-f", "--json", "-m", method, "-o", "heart", "--time", "stop", "--status", "event", "--entry", "start",
        "--weight", "w", "--id", "id", EXAMPLES / "heart.csv")
    theirs = json.loads((cli.folder / "heart.json").read_text())
    ours = json.loads(tree.to_json())
    assert ours["data"]["counts"] == theirs["data"]["counts"] == "weighted"
    assert ours["trees"][0]["nodes"] == theirs["trees"][0]["nodes"]


def test_whole_weights_are_copies():
    frame, X, y = heart()
    weighted = oxlan.SurvivalTree(method="logrank").fit(X, y, sample_weight=frame["w"], entry=frame["start"])
    rows = np.repeat(np.arange(len(frame)), frame["w"].to_numpy())
    copies = oxlan.SurvivalTree(method="logrank").fit(X.iloc[rows], y.iloc[rows], entry=frame["start"].iloc[rows])
    a = json.loads(weighted.to_json())["trees"][0]["nodes"]
    b = json.loads(copies.to_json())["trees"][0]["nodes"]
    assert [n["weight"] for n in a] == [n["cases"] for n in b]
    assert [n["split"] for n in a] == [n["split"] for n in b]
    assert [n["statistic"] for n in a] == pytest.approx([n["statistic"] for n in b], rel=1e-6)


@pytest.mark.parametrize("change,message", [
    (dict(entry=lambda f: f["stop"]), "is not a number from 0 below the time"),
    (dict(sample_weight=lambda f: -f["w"]), "is not a finite number from 0"),
    (dict(sample_weight=lambda f: f["w"].iloc[:5]), "sample_weight has 5 values for 172 records"),
    (dict(groups=lambda f: np.zeros(len(f))), "the records of one id must not overlap in time"),
])
def test_bad_entries_weights_and_groups(change, message):
    frame, X, y = heart()
    arguments = {name: make(frame) for name, make in change.items()}
    with pytest.raises(ValueError, match=message):
        oxlan.SurvivalTree(method="logrank").fit(X, y, **arguments)


def test_methods_without_a_weighted_form_are_refused():
    frame, X, y = heart()
    with pytest.raises(ValueError, match="method 4 \\(adaptive\\) does not take delayed entry"):
        oxlan.SurvivalTree(method="adaptive").fit(X, y, entry=frame["start"])


@pytest.mark.parametrize("with_entry", [False, True])
def test_scores_and_cross_validation_are_the_command_lines(cli, with_entry):
    frame, X, y = heart()
    entry = frame["start"] if with_entry else None
    roles = ["--time", "stop", "--status", "event", "--weight", "w"]
    roles += ["--entry", "start", "--id", "id"] if with_entry else ["--ignore", "start,id"]
    tree = oxlan.SurvivalTree(method="logrank").fit(X, y, sample_weight=frame["w"], entry=entry,
                                                    groups=frame["id"] if with_entry else None)
    (cli.folder / "py-heart.json").write_text(tree.to_json())
    score_roles = [r for r in roles if r not in ("--id", "id", "--ignore", "start,id")]
    cli("score", "-f", "--horizon", "150", "--json", "py-score.json", *score_roles, "py-heart.json",
        EXAMPLES / "heart.csv")
    theirs = json.loads((cli.folder / "py-score.json").read_text())["methods"][0]
    ours = oxlan.metrics.score_tree(tree, X, y, horizon=150, sample_weight=frame["w"], entry=entry)
    assert ours["c"] == pytest.approx(theirs["c"], rel=1e-12)
    if with_entry:
        assert np.isnan(ours["ibs"]) and theirs["ibs"] is None
    else:
        assert ours["ibs"] == pytest.approx(theirs["ibs"], rel=1e-12)
        assert ours["skill"] == pytest.approx(theirs["skill"], rel=1e-12)

    cli("cv", "-f", "--json", "-o", "py-heart", "-m", "logrank", "--threads", "2", "--prune-stat", "0,4", *roles,
        EXAMPLES / "heart.csv")
    cv = json.loads((cli.folder / "py-heart-cv.json").read_text())
    got = oxlan.cross_validate(oxlan.SurvivalTree(method="logrank", threads=2), X, y, prune_stats=[0, 4],
                               sample_weight=frame["w"], entry=entry, groups=frame["id"] if with_entry else None)
    assert got["folds"].tolist() == [[f - 1 for f in repeat] for repeat in cv["fold_of_record"]]
    fits = got["scores"]
    assert fits["c"].tolist() == pytest.approx([f["c"] for f in cv["fits"]], rel=1e-12)
    assert fits["ibs"].isna().all() if with_entry else \
        fits["ibs"].tolist() == pytest.approx([f["ibs"] for f in cv["fits"]], rel=1e-12)
