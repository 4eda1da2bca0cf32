#!/usr/bin/env python3
"""Nested cross-validation of the growth rules on nine data sets of R's survival package.

For each data set (exported from R's survival package to CSV), 5-fold
cross-validation stratified by status, repeated REPEATS times: on each
training part a tree is grown with the default rules, with `--prune-stat cv
--min-leaf cv` and with `--prune-stat cv-best --min-leaf cv` (the inner
choice never sees the held-out part), and each is scored on the held-out part
by `oxlan score --train`. Prints, per data set, the mean over the five methods
of C, IBS and leaves, and per method the means over the data sets.

  bench/nested_cv.py --binary build/oxlan --work /tmp/nested [--repeats 3] [--threads 2]
"""

import argparse
import csv
import json
import os
import subprocess
import sys

import numpy as np

# Name, R expression of the data frame (time and status columns named so, the
# status 1 for an event), and its nominal columns.
DATA = [
    ("veteran", "survival::veteran", ["celltype"]),
    ("lung", "transform(subset(survival::lung, select = -inst), status = as.integer(status == 2))", ["sex"]),
    ("pbc", "transform(subset(survival::pbc, select = -id), status = as.integer(status == 2))", ["sex"]),
    ("cgd", "transform(subset(survival::cgd, enum == 1), time = tstop - tstart, id = NULL, tstart = NULL, "
            "tstop = NULL, enum = NULL, random = NULL)", ["center", "treat", "sex", "inherit", "propylac", "hos.cat"]),
    ("gbsg", "transform(subset(survival::gbsg, select = -pid), time = rfstime, rfstime = NULL)", []),
    ("colon", "subset(survival::colon, etype == 2, select = -c(id, study, etype))", ["rx"]),
    ("mgus2", "transform(subset(survival::mgus2, select = -c(id, ptime, pstat)), time = futime, status = death, "
              "futime = NULL, death = NULL)", ["sex"]),
    ("nwtco", "transform(subset(survival::nwtco, select = -c(seqno, in.subcohort)), time = edrel, status = rel, "
              "edrel = NULL, rel = NULL)", []),
    ("flchain", "subset(transform(subset(survival::flchain, select = -chapter), time = futime, status = death, "
                "futime = NULL, death = NULL), time > 0)", ["sex", "sample.yr"]),
]
RULES = [("default", []), ("cv", ["--prune-stat", "cv", "--min-leaf", "cv"]),
         ("cv-best", ["--prune-stat", "cv-best", "--min-leaf", "cv"])]


def export(work):
    script = "suppressMessages(library(survival))\n"
    for name, expr, nominal in DATA:
        script += "d <- %s\n" % expr
        for v in nominal:
            script += "d[[%r]] <- as.character(d[[%r]])\n" % (v, v)
        script += "write.csv(d, %r, row.names = FALSE, na = '')\n" % os.path.join(work, name + ".csv")
    subprocess.run(["Rscript", "-e", script], check=True)


def nested(binary, work, name, nominal, repeats, threads):
    with open(os.path.join(work, name + ".csv")) as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    status = np.array([r[header.index("status")] for r in body])
    roles = ["--time", "time", "--status", "status"]
    grow_roles = roles + (["--nominal", ",".join(nominal)] if nominal else [])
    random = np.random.default_rng(2027)
    scores = {}
    for _ in range(repeats):
        fold = np.empty(len(body), int)
        for value in sorted(set(status)):
            members = random.permutation(np.flatnonzero(status == value))
            fold[members] = np.arange(len(members)) % 5
        for f in range(5):
            for part, keep in (("train", fold != f), ("test", fold == f)):
                with open(os.path.join(work, part + ".csv"), "w", newline="") as out:
                    writer = csv.writer(out)
                    writer.writerow(header)
                    writer.writerows(r for r, k in zip(body, keep) if k)
            for label, extra in RULES:
                subprocess.run([binary, "-q", "-f", "--json", "-o", "tree", "--threads", str(threads), *extra,
                                *grow_roles, "train.csv"], check=True, cwd=work, stderr=subprocess.DEVNULL)
                subprocess.run([binary, "score", "-f", "--train", "train.csv", *roles, "--json", "score.json",
                                "tree.json", "test.csv"], check=True, cwd=work, stdout=subprocess.DEVNULL)
                with open(os.path.join(work, "score.json")) as s:
                    for m in json.load(s)["methods"]:
                        scores.setdefault((label, m["method"]), []).append(
                            (m["c"] if m["c"] is not None else np.nan, m["ibs"], m["ibs_null"], m["leaves"]))
    return {key: np.nanmean(np.array(v, dtype=float), axis=0) for key, v in scores.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    os.makedirs(args.work, exist_ok=True)
    export(args.work)
    print("| data (n) | null IBS | " + " | ".join("%s C / IBS / leaves" % label for label, _ in RULES) + " |")
    print("|---|---|" + "---|" * len(RULES))
    by_method = {}
    for name, _, nominal in DATA:
        print("%s ..." % name, file=sys.stderr, flush=True)
        result = nested(binary, args.work, name, nominal, args.repeats, args.threads)
        cells = []
        for label, _ in RULES:
            v = np.array([result[(label, m)] for m in range(1, 6)])
            cells.append("%.3f / %.4f / %.1f" % (v[:, 0].mean(), v[:, 1].mean(), v[:, 3].mean()))
            for m in range(1, 6):
                by_method.setdefault((label, m), []).append(result[(label, m)])
        with open(os.path.join(args.work, name + ".csv")) as f:
            n = sum(1 for _ in f) - 1
        print("| %s (%d) | %.4f | %s |" % (name, n, result[("default", 1)][2], " | ".join(cells)))
    print("\n| method | " + " | ".join("%s C / IBS" % label for label, _ in RULES) + " |")
    print("|---|" + "---|" * len(RULES))
    for m in range(1, 6):
        cells = ["%.3f / %.4f" % tuple(np.mean(by_method[(label, m)], axis=0)[:2]) for label, _ in RULES]
        print("| %d | %s |" % (m, " | ".join(cells)))


if __name__ == "__main__":
    main()
