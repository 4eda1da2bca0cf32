"""The estimator takes its defaults, its method names and the thread cap from
the engine, as the command line does."""
import inspect

import pytest

import oxlan
from oxlan import _engine
from conftest import read_table


@pytest.fixture(scope="module")
def veteran():
    X, y, nominal, _, _ = read_table("veteran")
    return X, y, nominal


def test_defaults_are_the_engines():
    signature = inspect.signature(oxlan.SurvivalTree)
    for parameter, name in [("min_leaf", "min_leaf"), ("max_depth", "max_depth"), ("max_nodes", "max_nodes"),
                            ("prune_stat", "prune_stat"), ("cv_folds", "folds"), ("cv_repeats", "repeats"),
                            ("cv_seed", "seed")]:
        assert signature.parameters[parameter].default == _engine.parameters[name][0], parameter
    assert tuple(oxlan.SurvivalTree()._get_param_names()) == tuple(sorted(signature.parameters))


@pytest.mark.parametrize("threads", [99999999, 1025])
def test_threads_above_the_cap_are_refused(veteran, threads):
    X, y, nominal = veteran
    with pytest.raises(ValueError, match=rf"threads: '{threads}' is not a whole number from 1 to 1024"):
        oxlan.SurvivalTree(nominal=nominal, threads=threads).fit(X, y)


def test_the_environments_thread_count_has_the_same_cap(veteran, monkeypatch):
    X, y, nominal = veteran
    monkeypatch.setenv("OXLAN_THREADS", "99999999")
    with pytest.raises(ValueError, match="OXLAN_THREADS: '99999999' is not a whole number from 1 to 1024"):
        oxlan.SurvivalTree(nominal=nominal).fit(X, y)


def test_method_names_in_any_case(veteran):
    X, y, nominal = veteran
    lower = oxlan.SurvivalTree(method="logrank", nominal=nominal, threads=2).fit(X, y)
    for method in ("LOGRANK", "LogRank", 2):
        other = oxlan.SurvivalTree(method=method, nominal=nominal, threads=2).fit(X, y)
        assert other.method_ == 2
        assert other.to_json() == lower.to_json()
    assert oxlan.SurvivalTree(method="KM", nominal=nominal, threads=2).fit(X, y).method_ == 3
    with pytest.raises(ValueError, match="method 'cox' is not one of"):
        oxlan.SurvivalTree(method="cox").fit(X, y)
