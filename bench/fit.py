"""Times one fit of the Python package (oxlan.SurvivalTree, log-rank) on a
benchmark CSV file, from a pandas DataFrame; reading the file is not timed.
Run with an interpreter that has the package (make py-check installs it into
build/python-venv).
  python fit.py FILE.csv
Prints "fit <elapsed s> <cpu s> <nodes>".
"""
import sys
import time

import pandas as pd

import oxlan

data = pd.read_csv(sys.argv[1], float_precision="round_trip")
X = data.drop(columns=["time", "status"])
y = data[["time", "status"]]
tree = oxlan.SurvivalTree(method="logrank", nominal=["g1", "g2", "g3"])
wall, cpu = time.perf_counter(), time.process_time()
tree.fit(X, y)
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
print("fit %.3f %.3f %d" % (wall, cpu, len(tree.grown_tree_)))
