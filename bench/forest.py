#!/usr/bin/env python3
"""The forest lines of `make bench`: oxlan forest against ranger.

On the benchmark's 10^4-record file (bench/generate.py) with its times put on
200 event-time quantiles (ranger keeps a curve per distinct event time in
every leaf: on raw times it needs tens of GB), 500 log-rank trees with mtry 4,
leaves of 5 or more (nodes of 10 or more split), on the same threads: oxlan's
wall time and peak memory beside ranger's (Rscript with ranger installed).
(ranger 0.14's min.node.size = 5: each daughter of 5 or more.) Then oxlan alone on the raw times, and 500 trees on 10^5 records with
--max-cuts 256 and exact. Each run is timed whole by /usr/bin/time (wall and
CPU seconds, user plus system, and peak memory); the same
forest at 1 thread and at all threads is checked to be the same bytes.

    forest.py --binary build/oxlan --work build/bench-data [--threads N]

Knobs (environment): BENCH_FOREST_SIZES (default "10000 100000"),
BENCH_FOREST_TREES (default 500), BENCH_R=0 skips ranger.
"""

import argparse
import csv
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(command, cwd):
    """Wall seconds, peak resident MB, standard output and CPU seconds (user + system) of a command, by GNU time."""
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S", *command], cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"forest.py: {' '.join(command)} failed:\n{done.stderr}")
    wall, kb, user, system = done.stderr.strip().splitlines()[-1].split()
    return float(wall), int(kb) / 1024.0, done.stdout, float(user) + float(system)


def coarsened(source, target, quantiles=200):
    """The table with every time moved up to the nearest of `quantiles` quantiles of the event times."""
    with open(source, newline="") as f:
        rows = list(csv.DictReader(f))
    events = sorted(float(r["time"]) for r in rows if r["status"] == "1")
    grid = sorted({events[min(len(events) - 1, (k * len(events)) // quantiles)] for k in range(1, quantiles + 1)})
    grid[-1] = max(float(r["time"]) for r in rows)
    import bisect
    for r in rows:
        r["time"] = repr(grid[bisect.bisect_left(grid, float(r["time"]))])
    with open(target, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        writer.writeheader()
        writer.writerows(rows)


RANGER = r"""
args <- commandArgs(TRUE)
d <- read.csv(args[1])
for (g in c("g1", "g2", "g3")) d[[g]] <- factor(d[[g]])
t0 <- proc.time()[["elapsed"]]
f <- ranger::ranger(survival::Surv(time, status) ~ ., d, num.trees = as.integer(args[2]), mtry = 4,
                    min.node.size = 5, num.threads = as.integer(args[3]), seed = 1)
cat(sprintf("\n%.2f %.4f\n", proc.time()[["elapsed"]] - t0, 1 - f$prediction.error))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    a = parser.parse_args()
    binary = os.path.abspath(a.binary)
    work = os.path.join(os.path.abspath(a.work), "forest")
    os.makedirs(work, exist_ok=True)
    trees = os.environ.get("BENCH_FOREST_TREES", "500")
    sizes = [int(s) for s in os.environ.get("BENCH_FOREST_SIZES", "10000 100000").split()]
    roles = ["--time", "time", "--status", "status", "--nominal", "g1,g2,g3"]
    common = ["forest", "-f", "--trees", trees, "--mtry", "4", "--min-leaf", "5", *roles]
    ranger = os.environ.get("BENCH_R", "1") != "0" and shutil.which("Rscript") and subprocess.run(
        ["Rscript", "-e", "quit(status = !requireNamespace('ranger', quietly = TRUE))"],
        capture_output=True).returncode == 0
    lines = ["| run | wall s | CPU s | peak MB | OOB C |", "|---|---:|---:|---:|---:|"]

    def oob_c(text):
        for line in text.splitlines():
            if line.strip().startswith("C "):
                return line.split()[1]
        return ""

    for n in sizes:
        raw = os.path.join(work, f"bench{n}.csv")
        if not os.path.exists(raw):
            subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), str(n), raw[:-4]], check=True)
        if n <= 10000:
            coarse = os.path.join(work, f"bench{n}-q200.csv")
            coarsened(raw, coarse)
            w, m, out, cpu = timed([binary, *common, "--threads", str(a.threads), "--json", "-o", "q", coarse], work)
            lines.append(f"| oxlan, {n} records, 200 time quantiles, {a.threads} threads | {w:.1f} | {cpu:.0f} | {m:.0f} | {oob_c(out)} |")
            if ranger:
                script = os.path.join(work, "ranger.R")
                with open(script, "w") as f:
                    f.write(RANGER)
                w2, m2, out2, cpu2 = timed(["Rscript", script, coarse, trees, str(a.threads)], work)
                inner, c = out2.strip().splitlines()[-1].split()
                lines.append(f"| ranger, the same ({inner} s inside R) | {w2:.1f} | {cpu2:.0f} | {m2:.0f} | {c} |")
                lines.append(f"| oxlan / ranger wall time | {w / w2:.2f} | | | |")
            w1, m1, out1, cpu1 = timed([binary, *common, "--threads", "1", "--json", "-o", "q1", coarse], work)
            same = open(os.path.join(work, "q-forest.json"), "rb").read() == open(
                os.path.join(work, "q1-forest.json"), "rb").read()
            lines.append(f"| oxlan, the same at 1 thread ({'same bytes' if same else 'DIFFERENT BYTES'}) | {w1:.1f} | {cpu1:.0f} | {m1:.0f} | {oob_c(out1)} |")
            w, m, out, cpu = timed([binary, *common, "--threads", str(a.threads), raw], work)
            lines.append(f"| oxlan, {n} records, raw times | {w:.1f} | {cpu:.0f} | {m:.0f} | {oob_c(out)} |")
        else:
            for cuts in (["--max-cuts", "256"], []):
                w, m, out, cpu = timed([binary, *common, "--threads", str(a.threads), *cuts, raw], work)
                label = "--max-cuts 256" if cuts else "exact"
                lines.append(f"| oxlan, {n} records, raw times, {label} | {w:.1f} | {cpu:.0f} | {m:.0f} | {oob_c(out)} |")
    text = "\n".join(lines) + "\n"
    print(f"\nForests: {trees} log-rank trees, mtry 4, leaves of 5 or more\n\n{text}")
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
