#!/usr/bin/env python3
"""Fits on a table with entry times and case weights, against the same table
fitted without them, every method.

Takes the benchmark's CSV (generate.py), adds an entry time (a fixed fraction
of each record's time, from the row number: 0, 0.1, ..., 0.4) and a weight
(1, 2 or 3), and times `oxlan -m M --time time --status status` with
`--entry entry --weight w` and with `--ignore entry,w`. Methods 4 and 5,
which take no entry times, run with the weights alone (`--ignore entry`).
Prints wall and CPU seconds (user + system of the fit's process) of each.

    risk_sets.py OXLAN CSV [--methods 1,2,3,4,5] [--threads 4] [--max-cuts B]
"""

import argparse
import os
import resource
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


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(binary, folder, args):
    """Wall and CPU seconds of one run."""
    cpu = cpu_of_children()
    start = time.perf_counter()
    subprocess.run([binary] + args, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, cpu_of_children() - cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("csv")
    parser.add_argument("--methods", default="1,2,3,4,5")
    parser.add_argument("--threads", default="4")
    parser.add_argument("--max-cuts", default="", help="the cut limit of both fits (default: every cut)")
    a = parser.parse_args()
    binary = os.path.abspath(a.binary)
    with tempfile.TemporaryDirectory(prefix="oxlan-risk-sets-") as folder:
        table = os.path.join(folder, "risk.csv")
        with_columns(a.csv, table)
        roles = ["-q", "-f", "--threads", a.threads, "--time", "time", "--status", "status", "--nominal", "g1,g2,g3"]
        if a.max_cuts:
            roles += ["--max-cuts", a.max_cuts]
        for m in a.methods.split(","):
            columns = ["--weight", "w", "--ignore", "entry"] if m in NO_ENTRY else ["--entry", "entry", "--weight", "w"]
            plain, plain_cpu = timed(binary, folder, ["-m", m] + roles + ["--ignore", "entry,w", "risk.csv"])
            weighted, weighted_cpu = timed(binary, folder, ["-m", m] + roles + columns + ["risk.csv"])
            print("method %s, %s, %s threads%s: without %s %.2f s (%.2f s CPU), with them %.2f s (%.2f s CPU), %.2fx"
                  % (m, os.path.basename(a.csv), a.threads, ", max cuts " + a.max_cuts if a.max_cuts else "",
                     "weights" if m in NO_ENTRY else "entry and weights", plain, plain_cpu, weighted,
                     weighted_cpu, weighted / plain), flush=True)


if __name__ == "__main__":
    main()
