"""Fixtures: the bundled data sets as pandas reads them, and the command line
(OXLAN_BINARY) that the package's trees are compared with."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

EXAMPLES = Path(os.environ.get("OXLAN_EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))

# Each bundled table with the command line's roles: the event value and the
# nominal and ignored columns (as in the README's examples).
DATASETS = {
    "veteran": dict(file="veteran.csv", event=None, nominal=["trt", "celltype", "prior"], ignore=[]),
    "lung": dict(file="lung.csv", event="2", nominal=["sex", "ph.ecog"], ignore=["inst"]),
    "pbc": dict(file="pbc.tsv", event="2", nominal=["sex"], ignore=["id"]),
}


def read_table(name):
    """X, y (time, event) and the command line's options for a bundled table."""
    roles = DATASETS[name]
    path = EXAMPLES / roles["file"]
    frame = pd.read_csv(path, sep="\t" if path.suffix == ".tsv" else ",", float_precision="round_trip")
    status = frame["status"]
    event = status == (int(roles["event"]) if roles["event"] else 1)
    y = pd.DataFrame({"time": frame["time"], "event": event.astype(float).where(status.notna())})
    X = frame.drop(columns=["time", "status"] + roles["ignore"])
    options = ["--time", "time", "--status", "status"]
    if roles["event"]:
        options += ["--event", roles["event"]]
    for column in roles["nominal"]:
        options += ["--nominal", column]
    for column in roles["ignore"]:
        options += ["--ignore", column]
    return X, y, roles["nominal"], path, options


@pytest.fixture(scope="session")
def oxlan_binary():
    binary = os.environ.get("OXLAN_BINARY")
    if not binary or not os.access(binary, os.X_OK):
        pytest.skip("OXLAN_BINARY does not name the oxlan program; the comparisons with the command line are skipped")
    return binary


@pytest.fixture(scope="session")
def cli(oxlan_binary, tmp_path_factory):
    """Runs the command line in a temporary folder; returns its standard output."""
    folder = tmp_path_factory.mktemp("cli")

    def run(*arguments):
        done = subprocess.run([oxlan_binary, *map(str, arguments)], cwd=folder, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return done.stdout

    run.folder = folder
    return run


@pytest.fixture(scope="session")
def cli_trees(cli):
    """The command line's tree file of all five methods, per bundled table."""
    trees = {}
    for name in DATASETS:
        _, _, _, path, options = read_table(name)
        cli("-q", "-f", "--json", "-o", name, *options, path)
        trees[name] = json.loads((cli.folder / f"{name}.json").read_text())
    return trees


def predictions(text):
    """The CSV of `oxlan predict` as a DataFrame, empty fields NaN."""
    from io import StringIO
    return pd.read_csv(StringIO(text), float_precision="round_trip")


def survival_array(time, event):
    """y as scikit-survival's Surv.from_arrays makes it."""
    y = np.empty(len(time), dtype=[("event", "?"), ("time", "<f8")])
    y["event"] = event
    y["time"] = time
    return y
