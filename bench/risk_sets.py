#!/usr/bin/env python3
"""Fits on a table with entry times and case weights, against the same table
fitted without them, every method.

Takes the benchmark's CSV (generate.py), adds an entry time (a fixed fraction
of each record's time, from the row number: 0, 0.1, ..., 0.4) and a weight
(1, 2 or 3), and times `oxlan -m M --time time --status status` with
`--entry entry --weight w` and with `--ignore entry,w`, the two in turn
(`--repeats` pairs): the medians of each one's wall and CPU seconds, and the
median of the pairs' wall ratios, which a machine's drifting load moves least.
Methods 4 and 5, which take no entry times, run with the weights alone
(`--ignore entry`).

    risk_sets.py OXLAN CSV [--methods 1,2,3,4,5] [--threads 4[,1]] [--repeats 3] [--max-cuts B]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

NO_ENTRY = {"4", "5"}


def with_columns(csv, out):
    with open(csv) as source, open(out, "w") as target:
        header = source.readline().rstrip("\n")
        names = [n.strip('"') for n in header.split(",")]
        t = names.index("time")
        target.write(header + ",entry,w\n")
        for k, line in enumerate(source):
            fields = line.rstrip("\n").split(",")
            exit_time = float(fields[t])
            entry = 0.1 * (k % 5) * exit_time
            target.write("%s,%.6g,%d\n" % (line.rstrip("\n"), entry if entry < exit_time else 0, 1 + k % 3))


def timed(binary, folder, args):
    """Wall and CPU (user + system) seconds of one run."""
    start = time.perf_counter()
    child = subprocess.Popen([binary] + args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s %s failed" % (binary, " ".join(args)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("csv")
    parser.add_argument("--methods", default="1,2,3,4,5")
    parser.add_argument("--threads", default="4")
    parser.add_argument("--max-cuts", default="", help="the cut limit of both fits (default: every cut)")
    parser.add_argument("--repeats", type=int, default=3)
    a = parser.parse_args()
    binary = os.path.abspath(a.binary)
    with tempfile.TemporaryDirectory(prefix="oxlan-risk-sets-") as folder:
        table = os.path.join(folder, "risk.csv")
        with_columns(a.csv, table)
        for threads in a.threads.split(","):
            roles = ["-q", "-f", "--threads", threads, "--time", "time", "--status", "status", "--nominal", "g1,g2,g3"]
            if a.max_cuts:
                roles += ["--max-cuts", a.max_cuts]
            for m in a.methods.split(","):
                columns = ["--weight", "w", "--ignore", "entry"] if m in NO_ENTRY else ["--entry", "entry", "--weight", "w"]
                plain, weighted = [], []
                for _ in range(a.repeats):
                    plain.append(timed(binary, folder, ["-m", m] + roles + ["--ignore", "entry,w", "risk.csv"]))
                    weighted.append(timed(binary, folder, ["-m", m] + roles + columns + ["risk.csv"]))
                ratio = statistics.median(w[0] / p[0] for w, p in zip(weighted, plain))
                print("method %s, %s, %s thread%s%s: without %s %.2f s (%.2f s CPU), with them "
                      "%.2f s (%.2f s CPU): %.2fx"
                      % (m, os.path.basename(a.csv), threads, "" if threads == "1" else "s",
                         ", max cuts " + a.max_cuts if a.max_cuts else "",
                         "weights" if m in NO_ENTRY else "entry and weights",
                         statistics.median(p[0] for p in plain), statistics.median(p[1] for p in plain),
                         statistics.median(w[0] for w in weighted), statistics.median(w[1] for w in weighted),
                         ratio), flush=True)


if __name__ == "__main__":
    main()
