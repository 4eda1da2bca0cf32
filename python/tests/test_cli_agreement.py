"""The package's trees and predictions against the command line's: every
node of every method on the bundled tables, the training records' nodes,
and the curves of `oxlan predict --at`."""
import json
import pickle
import warnings

import numpy as np
import pytest
from sklearn.base import clone

import oxlan
from conftest import DATASETS, predictions, read_table

CASES = [(name, method) for name in DATASETS for method in oxlan.METHODS]


def fitted(name, method):
    X, y, nominal, _, _ = read_table(name)
    return oxlan.SurvivalTree(method=method, nominal=nominal).fit(X, y), X, y


@pytest.mark.parametrize("name,method", CASES)
def test_trees_are_the_command_lines_node_for_node(cli_trees, name, method):
    tree, X, _ = fitted(name, method)
    ours = json.loads(tree.to_json())
    theirs = cli_trees[name]
    assert ours["covariates"] == theirs["covariates"]
    assert ours["data"]["records_used"] == theirs["data"]["records_used"]
    [mine] = ours["trees"]
    [cli_tree] = [t for t in theirs["trees"] if t["method"] == oxlan.METHODS[method]]
    # Every node's size, deaths, median, statistics, split, cut, categories,
    # missing and unseen sides, and the pruned leaves' curves.
    assert mine == cli_tree
    # The pruned tree's table holds the kept nodes, as the file marks them.
    kept = [n["id"] for n in mine["nodes"] if n["in_pruned_tree"]]
    assert list(tree.tree_.index) == kept
    assert (tree.tree_["cases"].to_numpy() == [mine["nodes"][k]["cases"] for k in kept]).all()


@pytest.mark.parametrize("name,method", [(name, "logrank") for name in DATASETS] + [("lung", "km"), ("pbc", "global")])
def test_apply_on_the_training_records_gives_their_nodes(name, method):
    tree, X, y = fitted(name, method)
    kept = y.notna().all(axis=1).to_numpy()
    assert (tree.apply(X[kept]) == tree._fit.leaf_of_case()).all()


@pytest.mark.parametrize("name,method", [("veteran", "km"), ("lung", "logrank"), ("pbc", "adaptive")])
def test_survival_and_nodes_equal_oxlan_predict(cli, cli_trees, name, method):
    tree, X, _ = fitted(name, method)
    _, _, _, path, _ = read_table(name)
    largest = tree.predict_survival_function(X[:1])[0].domain[1]
    # Every node's own end, where its curve is carried to the largest training time.
    ends = [leaf["km"]["max_time"] + 0.5 for leaf in tree._leaves.values() if leaf["km"]["max_time"] < largest]
    assert ends
    times = np.concatenate([[0.0, 0.5], tree.unique_times_[::7], ends, [largest]])
    at = ",".join(repr(float(t)) for t in times)
    table = predictions(cli("predict", "-m", method, "--at", at, f"{name}.json", path))
    assert (tree.apply(X) == table["node"].to_numpy()).all()
    assert (tree.unseen(X) == (table["unseen"].to_numpy() == 1)).all()
    expected = table[[c for c in table.columns if c.startswith("S(")]].to_numpy(dtype=float)
    assert not np.isnan(expected).any()
    curves = tree.predict_survival_function(X)
    got = np.array([curve(times) for curve in curves])
    np.testing.assert_array_equal(got, expected)
    medians = table["km_median"].to_numpy(dtype=float)
    np.testing.assert_array_equal(tree.predict_median(X), medians)


def test_a_command_line_tree_predicts_in_python_and_back(cli, cli_trees, tmp_path):
    X, y, _, path, _ = read_table("lung")
    table = predictions(cli("predict", "-m", "km", "--at", "180,365", "lung.json", path))
    tree = oxlan.SurvivalTree.from_json(cli.folder / "lung.json", method="km")
    assert tree.method == "km" and tree.nominal == ["sex", "ph.ecog"]
    assert (tree.apply(X) == table["node"].to_numpy()).all()
    s = tree.predict_survival_function(X)
    np.testing.assert_array_equal([f([180.0, 365.0]) for f in s], table[["S(180)", "S(365)"]].to_numpy())
    # The Python tree's file, read by oxlan predict, routes alike.
    (cli.folder / "from-python.json").write_text(tree.to_json())
    again = predictions(cli("predict", "--at", "180,365", "from-python.json", path))
    assert again.equals(table)


def test_score_is_the_concordance_of_predict_as_oxlan_score_counts_it(cli, cli_trees):
    X, y, _, path, options = read_table("veteran")
    tree = oxlan.SurvivalTree.from_json(cli.folder / "veteran.json", method="km")
    assert tree.horizon_ == y["time"].max()  # the largest training time
    responses = options[:options.index("--nominal")]  # score takes only the time and status roles
    for horizon in (None, 200.0):
        tree.set_params(horizon=horizon)
        tree = pickle.loads(pickle.dumps(tree))  # the horizon is set again from the parameter
        out = cli("score", "-m", "km", "--horizon", repr(tree.horizon_), *responses, "veteran.json", path)
        line = next(l for l in out.splitlines() if l.startswith("3 km"))
        c = tree.score(X, y)
        assert round(c, 4) == float(line.split()[3])
        time, event = y["time"].to_numpy(), y["event"].to_numpy() == 1
        assert c == brute_force_c(time, event, tree.predict(X))


def brute_force_c(time, event, risk):
    """Harrell's C over every pair, as survival::concordance(reverse = TRUE) counts them."""
    agree = tie = total = 0.0
    for i in range(len(time)):
        for j in range(len(time)):
            if event[i] and (time[i] < time[j] or (time[i] == time[j] and not event[j])):
                total += 1
                agree += risk[i] > risk[j]
                tie += risk[i] == risk[j]
    return (agree + tie / 2) / total


@pytest.mark.parametrize("threads", [1, 3])
def test_settings_and_rules_give_the_command_lines_tree(cli, threads):
    # The cut limit, the thread count and every growth rule act as the
    # command line's options do: the same tree, node for node.
    X, y, nominal, path, options = read_table("pbc")
    settings = dict(max_cuts=4, min_leaf=5, max_depth=3, max_nodes=15, prune_stat=2.5)
    tree = oxlan.SurvivalTree(method="logrank", nominal=nominal, threads=threads, **settings).fit(X, y)
    cli("-q", "-f", "--json", "-m", "2", "-o", f"rules{threads}", "--threads", threads, "--max-cuts", 4,
        "--min-leaf", 5, "--max-depth", 3, "--max-nodes", 15, "--prune-stat", 2.5, *options, path)
    [theirs] = json.loads((cli.folder / f"rules{threads}.json").read_text())["trees"]
    [mine] = json.loads(tree.to_json())["trees"]
    assert mine == theirs
    exact = json.loads(oxlan.SurvivalTree(method="logrank", nominal=nominal).fit(X, y).to_json())["trees"][0]
    assert mine != exact  # the settings changed the tree


@pytest.mark.parametrize("rule", ["cv", "cv-best"])
def test_prune_stat_cv_chooses_and_prunes_as_the_command_line(cli, rule):
    X, y, nominal, path, options = read_table("lung")
    cli("-q", "-f", "--json", "-o", f"lung-{rule}", "--prune-stat", rule, "--folds", "4", "--seed", "9", *options, path)
    theirs = json.loads((cli.folder / f"lung-{rule}.json").read_text())
    for method in oxlan.METHODS:
        tree = oxlan.SurvivalTree(method=method, nominal=nominal, prune_stat=rule, cv_folds=4, cv_seed=9).fit(X, y)
        [mine] = json.loads(tree.to_json())["trees"]
        [cli_tree] = [t for t in theirs["trees"] if t["method"] == oxlan.METHODS[method]]
        assert mine == cli_tree, method  # the chosen threshold, its candidates' scores and every node
        assert tree.prune_stat_ == cli_tree["growth"]["prune_stat"]
        assert tree.prune_choice_["rule"] == ("1-SE" if rule == "cv" else "best")
        again = oxlan.SurvivalTree.from_json(tree.to_json())
        assert (again.prune_stat, again.cv_folds, again.cv_seed) == (rule, 4, 9)


@pytest.mark.parametrize("case", [
    dict(cli=["--prune-stat", "cv", "--min-leaf", "cv"], py=dict(prune_stat="cv", min_leaf="cv")),
    dict(cli=["--min-leaf", "cv", "--min-leaf-candidates", "6,15,40"], py=dict(min_leaf="cv", min_leaf_candidates=[6, 15, 40])),
    dict(cli=["--prune-stat", "cv-best", "--prune-candidates", "0,3,9"],
         py=dict(prune_stat="cv-best", prune_candidates=[0, 3, 9])),
    dict(cli=["--prune-stat", "cv", "--prune-candidates", "6.63,0,2.71", "--min-leaf", "cv", "--min-leaf-candidates",
              "30,10", "--min-split", "70"],
         py=dict(prune_stat="cv", prune_candidates=[6.63, 0, 2.71], min_leaf="cv", min_leaf_candidates=[30, 10],
                 min_split=70)),
])
def test_min_leaf_cv_and_candidate_lists_choose_as_the_command_line(cli, case):
    # The chosen threshold and leaf size, every candidate's scores and the
    # nodes are the command line's; prune_table_ lists the candidates. Read
    # back from its tree file, the estimator has the lists and min_split it
    # was given, and a refit chooses the same.
    X, y, nominal, path, options = read_table("lung")
    cli("-q", "-f", "--json", "-o", "lung-leaf", "-m", "2,3", *case["cli"], *options, path)
    theirs = json.loads((cli.folder / "lung-leaf.json").read_text())["trees"]
    for method, cli_tree in zip(["logrank", "km"], theirs):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # a choice at the end of a list
            tree = oxlan.SurvivalTree(method=method, nominal=nominal, **case["py"]).fit(X, y)
        [mine] = json.loads(tree.to_json())["trees"]
        assert mine == cli_tree, method
        table = tree.prune_table_
        assert list(table.columns) == ["min_leaf", "prune_stat", "leaves", "C", "IBS", "IBS_se", "cv_leaves", "choice"]
        assert len(table) == len(cli_tree["growth"]["candidates"])
        chosen = table.iloc[cli_tree["growth"]["choice"]]
        assert (chosen["prune_stat"], chosen["min_leaf"]) == (tree.prune_stat_, cli_tree["growth"]["min_leaf"])
        again = oxlan.SurvivalTree.from_json(tree.to_json())
        assert (again.min_leaf == "cv") == ("min_leaf" in case["py"])
        for name in ("prune_candidates", "min_leaf_candidates"):
            assert getattr(again, name) == case["py"].get(name), name
        if "min_leaf" in case["py"]:  # min_split is the one given, else it follows each leaf size
            assert again.min_split == case["py"].get("min_split")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            refit = clone(again).fit(X, y)
        assert json.loads(refit.to_json())["trees"][0] == mine


def test_a_choice_at_the_end_of_a_list_warns():
    X, y, nominal, path, options = read_table("lung")
    with pytest.warns(UserWarning, match="the chosen threshold 2 is the largest of the thresholds given"):
        oxlan.SurvivalTree(nominal=nominal, prune_stat="cv", prune_candidates=[0, 1, 2]).fit(X, y)
    with pytest.raises(ValueError, match="prune_candidates applies to"):
        oxlan.SurvivalTree(prune_candidates=[1.0]).fit(X, y)
    with pytest.raises(TypeError, match='min_leaf must be a whole number or "cv"'):
        oxlan.SurvivalTree(min_leaf="auto").fit(X, y)


def test_nominal_order_fits_many_levels_as_the_command_line_does(cli):
    # 300 levels: refused without nominal_order, and with it the tree of
    # --nominal-order, every method, round-tripped through its tree file.
    import pandas as pd
    rng = np.random.default_rng(300)
    n = 3000
    level = rng.integers(0, 300, n)
    X = pd.DataFrame({"grp": [f"L{k:03d}" for k in level], "x": np.round(rng.normal(size=n), 2)})
    time = np.round(rng.exponential(1.0 / np.exp(level / 150.0)) * 100, 2)
    event = rng.random(n) < 0.7
    y = np.column_stack([time, event.astype(float)])
    with pytest.raises(ValueError, match="nominal_order=True"):
        oxlan.SurvivalTree(nominal=["grp"]).fit(X, y)
    path = cli.folder / "levels.csv"
    X.assign(time=time, status=event.astype(int)).to_csv(path, index=False)
    cli("-q", "-f", "--json", "-o", "levels", "--nominal-order", "--time", "time", "--status", "status",
        "--nominal", "grp", path)
    theirs = json.loads((cli.folder / "levels.json").read_text())
    assert theirs["growth"]["nominal_order"] is True
    for k, method in enumerate(oxlan.METHODS):
        tree = oxlan.SurvivalTree(method=method, nominal=["grp"], nominal_order=True).fit(X, y)
        [mine] = json.loads(tree.to_json())["trees"]
        assert mine == theirs["trees"][k], method
        again = oxlan.SurvivalTree.from_json(tree.to_json())
        assert again.nominal_order is True
        assert (again.apply(X) == tree.apply(X)).all()


@pytest.mark.parametrize("conf_type", ["log-log", "log", "plain"])
def test_confidence_limits_equal_oxlan_predict_bands(cli, cli_trees, conf_type):
    tree, X, _ = fitted("lung", "logrank")
    _, _, _, path, _ = read_table("lung")
    times = tree.unique_times_
    at = ",".join(repr(float(t)) for t in times)
    table = predictions(cli("predict", "-m", "logrank", "--bands", "--conf-type", conf_type, "--conf-level", "0.9",
                            "--at", at, "lung.json", path))
    _, lower, upper = tree.predict_survival_function(X, return_conf_int=True, conf_level=0.9, conf_type=conf_type)
    for side, got in (("lower", lower), ("upper", upper)):
        expected = table[[c for c in table.columns if c.startswith(side + "(")]].to_numpy(dtype=float)
        np.testing.assert_array_equal(got, expected)


def test_metrics_are_oxlan_scores_numbers(cli, cli_trees):
    X, y, _, path, options = read_table("lung")
    tree = oxlan.SurvivalTree.from_json(cli.folder / "lung.json", method="logrank")
    responses = options[:options.index("--nominal")]
    for horizon in (None, 400.0):
        tau = tree.horizon_ if horizon is None else horizon
        out = cli("score", "-m", "logrank", "--horizon", repr(tau), *responses, "lung.json", path)
        row = next(l for l in out.splitlines() if l.startswith("2 logrank")).split()
        null = next(l for l in out.splitlines() if l.startswith("null model")).split()
        got = oxlan.metrics.score_tree(tree, X, y, horizon=horizon)
        assert got["horizon"] == tau and got["leaves"] == int(row[2])
        assert [round(got[k], 4) for k in ("c", "ibs", "skill")] == [float(v) for v in row[3:6]]
        assert round(got["ibs_null"], 4) == float(null[4])
        assert oxlan.metrics.integrated_brier_score(tree, X, y, horizon=horizon) == got["ibs"]
        assert oxlan.metrics.integrated_brier_scorer(horizon)(tree, X, y) == -got["ibs"]
        assert oxlan.metrics.skill_scorer(horizon)(tree, X, y) == got["skill"]
    assert oxlan.metrics.concordance_index(y, tree.predict(X)) == tree.score(X, y)


def test_cross_validate_of_the_sequence_is_oxlan_cv_seq(cli):
    # Each method's whole pruning sequence: the thresholds, the all-records
    # tree's leaves, the folds' means and the marks of `oxlan cv --prune-stat seq`.
    X, y, nominal, path, options = read_table("lung")
    cli("cv", "-f", "-m", "logrank,km", "--folds", 4, "--seed", 3, "--prune-stat", "seq", "--min-leaf", 8,
        "--json", "-o", "lung-seq", *options, path)
    theirs = json.loads((cli.folder / "lung-seq-cv.json").read_text())
    tree = oxlan.SurvivalTree(nominal=nominal, min_leaf=8, prune_stat="cv", threads=2)
    ours = oxlan.cross_validate(tree, X, y, methods=["logrank", "km"], folds=4, seed=3)  # "cv": the sequence
    sequence = ours["sequence"]
    assert list(sequence.columns) == ["method", "prune_stat", "leaves", "cv_leaves", "C", "IBS", "IBS_se", "skill",
                                      "choice"]
    assert len(sequence) == len(theirs["summary"]) > 3
    for (_, mine), row in zip(sequence.iterrows(), theirs["summary"]):
        assert mine["method"] == ("null" if row["method"] == 0 else oxlan._tree.METHOD_NAMES[row["method"]])
        if row["method"] == 0:
            assert np.isnan(mine["prune_stat"]) and mine["choice"] == ""
        else:
            assert mine["prune_stat"] == row["prune_stat"]
        assert (mine["leaves"], mine["cv_leaves"], mine["C"], mine["IBS"], mine["IBS_se"], mine["skill"]) == (
            row["leaves"], row["leaves_mean"], row["c_mean"], row["ibs_mean"], row["ibs_se"], row["skill_mean"])
    for choice in theirs["choices"]:
        rows = sequence[sequence["method"] == oxlan._tree.METHOD_NAMES[choice["method"]]]
        assert rows.loc[rows["choice"].str.contains("best"), "prune_stat"].tolist() == [choice["best"]]
        assert rows.loc[rows["choice"].str.contains("1-SE"), "prune_stat"].tolist() == [choice["one_se"]]
    # The fold scores carry the sequence's thresholds too.
    assert [fit["prune_stat"] for fit in theirs["fits"] if fit["method"] != 0] == \
        ours["scores"].loc[ours["scores"]["method"] != "null", "prune_stat"].tolist()
    with pytest.raises(ValueError, match="excludes prune=False"):
        oxlan.cross_validate(oxlan.SurvivalTree(prune=False), X, y, prune_stats="seq")


def test_cross_validate_is_oxlan_cv(cli):
    # pbc: records without a time are left out, and keep the fold -1.
    X, y, nominal, path, options = read_table("pbc")
    cli("cv", "-f", "-m", "logrank,global", "--folds", 4, "--repeats", 2, "--seed", 7, "--prune-stat", "2.71,4",
        "--min-leaf", 10, "--json", "-o", "pbc", *options, path)
    theirs = json.loads((cli.folder / "pbc-cv.json").read_text())
    tree = oxlan.SurvivalTree(nominal=nominal, min_leaf=10, threads=2)
    ours = oxlan.cross_validate(tree, X, y, methods=["logrank", "global"], folds=4, repeats=2, seed=7,
                                prune_stats=[2.71, 4])
    assert ours["horizon"] == theirs["horizon"]
    kept = y.notna().all(axis=1).to_numpy()
    assert (ours["folds"][:, ~kept] == -1).all()
    np.testing.assert_array_equal(ours["folds"][:, kept] + 1, theirs["fold_of_record"])
    scores = ours["scores"]
    assert len(scores) == len(theirs["fits"])
    for (_, mine), fit in zip(scores.iterrows(), theirs["fits"]):
        assert (mine["repeat"] + 1, mine["fold"] + 1, mine["records"], mine["leaves"]) == (
            fit["repeat"], fit["fold"], fit["records"], fit["leaves"])
        assert mine["method"] == ("null" if fit["method"] == 0 else oxlan._tree.METHOD_NAMES[fit["method"]])
        for field in ("c", "ibs", "ibs_null", "skill"):
            assert mine[field] == fit[field], field
    summary = ours["summary"]
    for (_, mine), row in zip(summary.iterrows(), theirs["summary"]):
        np.testing.assert_allclose([mine["c_mean"], mine["ibs_mean"], mine["ibs_sd"], mine["skill_mean"]],
                                   [row["c_mean"], row["ibs_mean"], row["ibs_sd"], row["skill_mean"]], rtol=1e-12)
