#!/usr/bin/env python3
"""Method 1 and 2 fits on a table with entry times and case weights, against
the same table fitted without them.

Takes the benchmark's CSV (generate.py), adds an entry time (a fixed fraction
of each record's time, from the row number: 0, 0.1, ..., 0.4) and a weight
(1, 2 or 3), and times `oxlan -m M --time time --status status` with
`--entry entry --weight w` and with `--ignore entry,w`.

    risk_sets.py OXLAN CSV [--methods 1,2] [--threads 4]    prints one line per method
"""

import argparse
import os
import subprocess
import tempfile
import time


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
    start = time.perf_counter()
    subprocess.run([binary] + args, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("csv")
    parser.add_argument("--methods", default="1,2")
    parser.add_argument("--threads", default="4")
    a = parser.parse_args()
    binary = os.path.abspath(a.binary)
    with tempfile.TemporaryDirectory(prefix="oxlan-risk-sets-") as folder:
        table = os.path.join(folder, "risk.csv")
        with_columns(a.csv, table)
        roles = ["-q", "-f", "--threads", a.threads, "--time", "time", "--status", "status", "--nominal", "g1,g2,g3"]
        for m in a.methods.split(","):
            plain = timed(binary, folder, ["-m", m] + roles + ["--ignore", "entry,w", "risk.csv"])
            weighted = timed(binary, folder, ["-m", m] + roles + ["--entry", "entry", "--weight", "w", "risk.csv"])
            print("method %s, %s, %s threads: without entry and weights %.2f s, with them %.2f s (%.2fx)"
                  % (m, os.path.basename(a.csv), a.threads, plain, weighted, weighted / plain))


if __name__ == "__main__":
    main()
