"""Times one fit of the Python package (oxlan.SurvivalTree) on a benchmark
CSV file, from a pandas DataFrame; reading the file is not timed. Run with
an interpreter that has the package (make py-check installs it into
build/python-venv).
  python fit.py FILE.csv [METHOD]     METHOD a name or 1-5 (default logrank)
Prints "fit <elapsed s> <cpu s> <nodes> <resident MB before> <peak MB of the fit>":
the fit's peak is the process's largest resident size during the fit, its
high-water mark reset to the current size just before (Linux; NA elsewhere).
"""
import sys
import time

import pandas as pd

import oxlan


def resident_mb(field):
    """VmRSS or VmHWM of this process in MB, or None."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def reset_peak():
    """Sets the high-water mark of the resident size to the current size (Linux's clear_refs 5)."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        return True
    except OSError:
        return False


data = pd.read_csv(sys.argv[1], float_precision="round_trip")
method = sys.argv[2] if len(sys.argv) > 2 else "logrank"
X = data.drop(columns=["time", "status"])
y = data[["time", "status"]]
del data
tree = oxlan.SurvivalTree(method=int(method) if method.isdigit() else method, nominal=["g1", "g2", "g3"])
before = resident_mb("VmRSS")
peak_known = reset_peak()
wall, cpu = time.perf_counter(), time.process_time()
tree.fit(X, y)
wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
peak = resident_mb("VmHWM") if peak_known else None
shown = lambda mb: "NA" if mb is None else "%.0f" % mb
print("fit %.3f %.3f %d %s %s" % (wall, cpu, len(tree.grown_tree_), shown(before), shown(peak)))
