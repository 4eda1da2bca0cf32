#!/usr/bin/env python3
"""The benchmark behind `make bench`: times oxlan's dialogue on generated data.

For every size it generates the data (bench/generate.py, cached), times the
reader alone, runs each method alone and all five through the dialogue with
scripted answers, and, where Rscript with rpart and partykit is installed,
times rpart's exponential tree and ctree on the same records. At the largest
size up to 10^5 it runs methods 2 and 3 at several thread counts, methods 3
to 5 with entry times and weights against the same table without them
(bench/risk_sets.py; at 10^6 method 1 and, with 256 cuts, methods 3 to 5), and at
10^5 the cross-validation of all five methods with 5 folds (`oxlan cv`) and
a growing run whose thresholds and leaf sizes cross-validation chooses. With
BENCH_HUGE=1 it adds 10^6 records: method 1 exact (on every thread, on 4
and on 1, whose peak memory has a target), methods 2 and 3 exact,
and all five with OXLAN_MAX_CUTS=256 on every thread and on 1 and 2 threads
(whose outputs must be the same), and the R and Python packages' log-rank
fits from a data frame against method 2's run; BENCH_HUGE=2 also adds 10^7 records:
method 1 exact and all five with OXLAN_MAX_CUTS=256. Prints markdown tables
and the ratios and figures of the targets, and keeps them in
<work>/results.md.

Knobs (environment):
  BENCH_SIZES      record counts, default "10000 100000"
  BENCH_HUGE       1: add 1000000 records; 2: also 10000000
  BENCH_METHODS    runs at each size, default "1 2 3 4 5 all"
  BENCH_THREADS    thread counts of the scaling runs of methods 2 and 3,
                   default "1 2 4 8 <hardware threads>"; "none" skips them
  BENCH_R          0: skip R even when it is installed
  BENCH_PYTHON     an interpreter with the Python package, whose log-rank
                   fit from a DataFrame is timed up to 10^6 records (make
                   bench passes build/python-venv/bin/python); "" skips it
  BENCH_BASELINE   another oxlan binary (an older build): timed on the same
                   runs, with its time over ours printed as "speed-up"
  BENCH_TIMEOUT    seconds after which a run is stopped, default none
  BENCH_NOMINAL_EXACT  1: also time the exact subset search of the
                   25-level nominal case (minutes); it is always timed with
                   --nominal-order
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HUGE = 1_000_000
HUGER = 10_000_000


def env_list(name, default):
    value = os.environ.get(name, "").strip()
    return (value or default).split()


def log(text):
    print(text, file=sys.stderr, flush=True)


def generated(work, records):
    """The .dat and .csv of `records` records, regenerated when the generator changes."""
    generator = os.path.join(HERE, "generate.py")
    with open(generator, "rb") as f:
        stamp = hashlib.sha1(f.read()).hexdigest()
    stem = os.path.join(work, "surv%d" % records)
    stamp_file = stem + ".stamp"
    if not (os.path.exists(stamp_file) and open(stamp_file).read() == stamp
            and os.path.exists(stem + ".dat") and os.path.exists(stem + ".csv")):
        log("generating %d records" % records)
        subprocess.run([sys.executable, generator, str(records), stem], check=True)
        with open(stamp_file, "w") as f:
            f.write(stamp)
    return stem + ".dat", stem + ".csv"


def nominal_levels(work, records=5000, levels=25):
    """A data file of one 25-level nominal covariate and one ordinal one, whose
    hazard depends on the level."""
    path = os.path.join(work, "nominal%d-%d.dat" % (records, levels))
    if not os.path.exists(path):
        import random
        rng = random.Random(levels)
        effect = [rng.uniform(0.5, 2.0) for _ in range(levels)]
        with open(path + ".tmp", "w") as f:
            f.write("r c n o\n")
            for _ in range(records):
                level = rng.randrange(levels)
                time_ = rng.expovariate(effect[level]) * 100
                censor = rng.expovariate(0.4) * 100
                f.write("%.2f %d %d %.3f\n" % (min(time_, censor), time_ <= censor, level, rng.gauss(0, 1)))
        os.replace(path + ".tmp", path)
    return path


class Run:
    def __init__(self, wall, cpu, peak_mb, status, digest):
        self.wall, self.cpu, self.peak_mb, self.status, self.digest = wall, cpu, peak_mb, status, digest


def run_oxlan(binary, data_file, method, env_extra, timeout, argv=None):
    """One run of the dialogue in a fresh folder (or, with argv, of the command
    line `oxlan argv... DATAFILE`): wall and CPU time, peak resident memory of
    the process, exit status and a digest of what it wrote."""
    with tempfile.TemporaryDirectory(prefix="oxlan-bench-") as folder:
        name = os.path.basename(data_file)
        os.symlink(os.path.abspath(data_file), os.path.join(folder, name))
        env = {k: v for k, v in os.environ.items() if not k.startswith("OXLAN_")}
        env.update(env_extra)
        answers = "%s\n%s\n" % (name, "" if method == "all" else method)
        with open(os.path.join(folder, "console.txt"), "wb") as console:
            start = time.perf_counter()
            command = [os.path.abspath(binary)] + (argv + [name] if argv else [])
            child = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.PIPE,
                                     stdout=console, stderr=subprocess.STDOUT)
            child.stdin.write(b"" if argv else answers.encode())
            child.stdin.close()
            deadline = None if timeout is None else start + timeout
            killed = False
            while True:
                pid, status, usage = os.wait4(child.pid, os.WNOHANG if deadline else 0)
                if pid:
                    break
                if time.perf_counter() > deadline:
                    child.kill()
                    killed = True
                    pid, status, usage = os.wait4(child.pid, 0)
                    break
                time.sleep(0.05)
            wall = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
        digest = hashlib.sha1()
        for out in sorted(os.listdir(folder)):
            if out != name:
                with open(os.path.join(folder, out), "rb") as f:
                    digest.update(out.encode() + b"\0" + f.read())
        return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024 / 1e6,
                   "timeout" if killed else str(child.returncode), digest.hexdigest())


def read_time(program, data_file):
    out = subprocess.run([program, data_file, "3"], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return float(out.stdout.split()[-2])


def r_available():
    if os.environ.get("BENCH_R", "") == "0" or shutil.which("Rscript") is None:
        return False
    probe = subprocess.run(["Rscript", "-e", "library(survival); library(rpart); library(partykit)"],
                           capture_output=True)
    return probe.returncode == 0


def r_oxlan_available():
    """The oxlan R package, installed or in R_LIBS (make bench points R_LIBS at the build's)."""
    probe = subprocess.run(["Rscript", "-e", "library(oxlan)"], capture_output=True)
    return probe.returncode == 0


def r_fit(csv_file, model):
    out = subprocess.run(["Rscript", os.path.join(HERE, "fit.R"), csv_file, model], capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("fit "):
            _, elapsed, cpu, nodes = line.split()
            return float(elapsed), float(cpu), int(nodes) if nodes != "NA" else 0
    log("R %s failed: %s" % (model, out.stderr.strip()[-500:]))
    return None


def python_fit(interpreter, csv_file, method="2"):
    """The Python package's fit of `method` from a DataFrame: (elapsed, cpu, nodes, resident MB
    before the fit, peak MB during it; None where unknown), or None."""
    out = subprocess.run([interpreter, os.path.join(HERE, "fit.py"), csv_file, method], capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("fit "):
            _, elapsed, cpu, nodes, before, peak = line.split()
            mb = lambda text: None if text == "NA" else float(text)
            return float(elapsed), float(cpu), int(nodes), mb(before), mb(peak)
    log("Python fit failed: %s" % out.stderr.strip()[-500:])
    return None


def python_available(interpreter):
    if not interpreter or not os.access(interpreter, os.X_OK):
        return False
    return subprocess.run([interpreter, "-c", "import oxlan"], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(description="oxlan benchmark")
    parser.add_argument("--binary", required=True)
    parser.add_argument("--read-time", required=True, help="the reader timing program")
    parser.add_argument("--work", required=True, help="folder for the data files and results")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)

    cores = os.cpu_count() or 1
    sizes = sorted({int(s) for s in env_list("BENCH_SIZES", "10000 100000")})
    huge_level = os.environ.get("BENCH_HUGE", "")
    if huge_level in ("1", "2"):
        sizes = sorted(set(sizes) | {HUGE})
    if huge_level == "2":
        sizes = sorted(set(sizes) | {HUGER})
    methods = env_list("BENCH_METHODS", "1 2 3 4 5 all")
    default_threads = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    thread_arg = env_list("BENCH_THREADS", " ".join(map(str, default_threads)))
    scaling_threads = [] if thread_arg == ["none"] else [int(n) for n in thread_arg]
    baseline = os.environ.get("BENCH_BASELINE") or None
    timeout = float(os.environ["BENCH_TIMEOUT"]) if os.environ.get("BENCH_TIMEOUT") else None
    with_r = r_available()
    with_r_oxlan = with_r and r_oxlan_available()
    python = os.environ.get("BENCH_PYTHON", "")
    with_python = python_available(python)
    if not with_python:
        log("no interpreter with the Python package (BENCH_PYTHON; make py-check installs it): "
            "its fit is not timed")
    if not with_r:
        log("R with rpart and partykit not found (or BENCH_R=0): no comparison with R "
            "(scripts/setup.sh bench installs it)")

    rows = []       # (records, run, threads, Run, baseline Run or None)
    r_rows = []     # (records, model, elapsed, cpu, nodes)
    reads = []      # (records, seconds for the data file, seconds for the CSV)
    py_rows = []    # (records, method, elapsed, cpu, nodes, resident MB before, peak MB)
    by_key = {}     # (records, run label, threads) -> Run

    def timed(records, data_file, method, label, threads, env_extra, argv=None):
        log("%d records: %s, %d thread%s" % (records, label, threads, "" if threads == 1 else "s"))
        result = run_oxlan(args.binary, data_file, method, env_extra, timeout, argv)
        old = run_oxlan(baseline, data_file, method, env_extra, timeout, argv) if baseline else None
        rows.append((records, label, threads, result, old))
        by_key[(records, label, threads)] = result

    for records in sizes:
        data_file, csv_file = generated(args.work, records)
        seconds = read_time(args.read_time, data_file)
        if seconds is not None:
            reads.append((records, seconds, read_time(args.read_time, csv_file)))
        if records >= HUGE:
            timed(records, data_file, "1", "method 1", cores, {})
            timed(records, data_file, "all", "all five, max cuts 256", cores, {"OXLAN_MAX_CUTS": "256"})
            if records == HUGE:
                for n in sorted({1, 4} - {cores}):
                    if n < cores:
                        timed(records, data_file, "1", "method 1", n, {"OXLAN_THREADS": str(n)})
                for n in sorted({1, 2} - {cores}):
                    timed(records, data_file, "all", "all five, max cuts 256", n,
                          {"OXLAN_MAX_CUTS": "256", "OXLAN_THREADS": str(n)})
                for method in ("2", "3"):
                    timed(records, data_file, method, "method " + method, cores, {})
                # The packages' log-rank fits from a data frame, against the command line's method 2.
                if with_r_oxlan:
                    log("%d records: R oxlan" % records)
                    fit = r_fit(csv_file, "oxlan")
                    if fit:
                        r_rows.append((records, "oxlan") + fit)
                if with_python:
                    for method in ("1", "2", "3"):
                        log("%d records: the Python package's fit, method %s" % (records, method))
                        fit = python_fit(python, csv_file, method)
                        if fit:
                            py_rows.append((records, method) + fit)
            continue
        for method in methods:
            label = "all five" if method == "all" else "method " + method
            timed(records, data_file, method, label, cores, {})
        if records == 100000 and "all" in methods:
            timed(records, data_file, None, "cv, all five, 5 folds", cores, {}, ["cv", "-m", "all", "--folds", "5"])
            timed(records, data_file, None, "all five, --prune-stat cv --min-leaf cv", cores, {},
                  ["-q", "-m", "all", "--prune-stat", "cv", "--min-leaf", "cv"])
        if with_r:
            for model in ("rpart", "ctree") + (("oxlan",) if with_r_oxlan else ()):
                log("%d records: R %s" % (records, model))
                fit = r_fit(csv_file, model)
                if fit:
                    r_rows.append((records,) + (model,) + fit)
        if with_python:
            for method in [m for m in methods if m != "all"]:
                log("%d records: the Python package's fit, method %s" % (records, method))
                fit = python_fit(python, csv_file, method)
                if fit:
                    py_rows.append((records, method) + fit)

    # One 25-level nominal covariate, 5,000 records, method 2.
    nominal_file = nominal_levels(args.work)
    timed(5000, nominal_file, None, "25 levels, method 2, --nominal-order", cores, {},
          ["-q", "-f", "-m", "2", "--nominal-order"])
    if os.environ.get("BENCH_NOMINAL_EXACT") == "1":
        timed(5000, nominal_file, None, "25 levels, method 2, exact", cores, {}, ["-q", "-f", "-m", "2"])

    # Scaling of methods 2 and 3 at the largest size up to 10^5.
    scaling_size = max([s for s in sizes if s < HUGE], default=None)
    scaling = []
    if scaling_size and scaling_threads:
        data_file, _ = generated(args.work, scaling_size)
        for method in [m for m in ("2", "3") if m in methods]:
            for n in scaling_threads:
                key = (scaling_size, "method " + method, n)
                if key not in by_key:
                    timed(scaling_size, data_file, method, "method " + method, n, {"OXLAN_THREADS": str(n)})
                scaling.append(key)

    out = []
    out.append("## oxlan benchmark\n")
    load = " load average %.2f %.2f %.2f at the end;" % os.getloadavg() if hasattr(os, "getloadavg") else ""
    out.append("%d hardware threads;%s %s" % (cores, load, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    out.append("")
    out.append("| records | run | threads | wall s | CPU s | peak MB | status |" + (" baseline wall s | speed-up |" if baseline else ""))
    out.append("|---:|---|---:|---:|---:|---:|---|" + ("---:|---:|" if baseline else ""))
    for records, label, threads, r, old in rows:
        line = "| %d | %s | %d | %.2f | %.2f | %.0f | %s |" % (records, label, threads, r.wall, r.cpu, r.peak_mb, r.status)
        if baseline:
            line += " %.2f | %.1f× |" % (old.wall, old.wall / r.wall) if old else " | |"
        out.append(line)
    if reads:
        out.append("")
        out.append("| records | reading the data file (best of 3) | reading the CSV (best of 3) |")
        out.append("|---:|---:|---:|")
        for records, seconds, csv_seconds in reads:
            out.append("| %d | %.3f s | %s |" % (records, seconds, "%.3f s" % csv_seconds if csv_seconds else ""))
    if r_rows:
        out.append("")
        out.append("| records | R fit | wall s | CPU s | nodes |")
        out.append("|---:|---|---:|---:|---:|")
        for records, model, elapsed, cpu, nodes in r_rows:
            name = {"rpart": "rpart, method \"exp\"", "ctree": "ctree, log-rank scores",
                    "oxlan": "oxlan package, log-rank"}[model]
            out.append("| %d | %s | %.2f | %.2f | %s |" % (records, name, elapsed, cpu, nodes or ""))
    if py_rows:
        out.append("")
        out.append("| records | Python fit from a DataFrame | wall s | CPU s | nodes | resident MB before | peak MB |")
        out.append("|---:|---|---:|---:|---:|---:|---:|")
        shown = lambda mb: "" if mb is None else "%.0f" % mb
        for records, method, elapsed, cpu, nodes, before, peak in py_rows:
            out.append("| %d | oxlan.SurvivalTree, method %s | %.2f | %.2f | %d | %s | %s |"
                       % (records, method, elapsed, cpu, nodes, shown(before), shown(peak)))

    ratios = []
    fits = {(records, model): elapsed for records, model, elapsed, _, _ in r_rows}
    for records in sizes:
        rpart = fits.get((records, "rpart"))
        ctree = fits.get((records, "ctree"))
        for m in ("1", "4", "5"):
            r = by_key.get((records, "method " + m, cores))
            if r and rpart:
                ratios.append("%d records: method %s / rpart fit = %.2f (target <= 1)" % (records, m, r.wall / rpart))
        package = fits.get((records, "oxlan"))
        r = by_key.get((records, "method 2", cores))
        if r and package:
            ratios.append("%d records: R package fit / command line, log-rank = %.2f (target <= 1.1)"
                          % (records, package / r.wall))
        for n, method, elapsed, _, _, before, peak in py_rows:
            r = by_key.get((records, "method " + method, cores))
            if n != records or not r:
                continue
            ratios.append("%d records: Python package fit from a DataFrame / command line (reading and fit), "
                          "method %s = %.2f (target <= 1.1)" % (records, method, elapsed / r.wall))
            if before is not None and peak is not None and r.peak_mb:
                ratios.append("%d records: Python package fit's added peak memory / command line's peak, "
                              "method %s = %.2f (target <= 1.5)" % (records, method, (peak - before) / r.peak_mb))
        r = by_key.get((records, "all five", cores))
        if r and ctree:
            ratios.append("%d records: all five / ctree fit = %.3f (target < 0.25)" % (records, r.wall / ctree))
    cv = by_key.get((100000, "cv, all five, 5 folds", cores))
    one = by_key.get((100000, "all five", cores))
    if cv and one:
        ratios.append("10^5 records: cv of all five, 5 folds / one all-five fit = %.2f (target < 5)"
                      % (cv.wall / one.wall))
    chosen = by_key.get((100000, "all five, --prune-stat cv --min-leaf cv", cores))
    if chosen and one:
        ratios.append("10^5 records: all five with threshold and leaf size chosen by 5-fold cross-validation / "
                      "one all-five fit = %.2f (target < 10); CPU time %.2f (a figure)"
                      % (chosen.wall / one.wall, chosen.cpu / one.cpu))
    huge = by_key.get((HUGE, "all five, max cuts 256", cores))
    ctree_1e5 = fits.get((100000, "ctree"))
    if huge and ctree_1e5:
        ratios.append("10^6 records, max cuts 256: all five / ctree fit at 10^5 = %.3f (target < 0.5)"
                      % (huge.wall / ctree_1e5))
    huge_all = {n: by_key.get((HUGE, "all five, max cuts 256", n)) for n in (1, 2, cores)}
    if huge_all[cores]:
        same = [n for n in (1, 2) if huge_all[n] and huge_all[n].digest == huge_all[cores].digest]
        differ = [n for n in (1, 2) if huge_all[n] and huge_all[n].digest != huge_all[cores].digest]
        text = "10^6 records, all five, max cuts 256: %.2f s on %d threads (target <= 6 s)" % (huge_all[cores].wall, cores)
        if same:
            text += "; same output at %s thread(s)" % " and ".join(map(str, same))
        if differ:
            text += "; OUTPUT DIFFERS AT %s THREAD(S)" % " and ".join(map(str, differ))
        ratios.append(text)
    # Peak memory of method 1 at 10^6 records, at one thread, four and all of them.
    peaks = [(n, by_key.get((HUGE, "method 1", n))) for n in sorted({1, min(4, cores), cores})]
    if all(r for _, r in peaks):
        met = all(r.peak_mb < 200 for _, r in peaks)
        ratios.append("10^6 records, method 1 exact: peak " +
                      ", ".join("%.0f MB on %d thread%s (%.2f s)" % (r.peak_mb, n, "" if n == 1 else "s", r.wall)
                                for n, r in peaks) + " (target < 200 MB at every thread count: %s)"
                      % ("met" if met else "NOT MET"))
    for method in ("2", "3"):
        r = by_key.get((HUGE, "method " + method, cores))
        if r:
            ratios.append("10^6 records, method %s exact: %.2f s, %.0f MB (a figure)" % (method, r.wall, r.peak_mb))
    r = by_key.get((HUGER, "all five, max cuts 256", cores))
    if r:
        ratios.append("10^7 records, all five, max cuts 256: %.2f s (target < 90 s), peak %.0f MB (target <= 2048 MB)"
                      % (r.wall, r.peak_mb))
    r = by_key.get((HUGER, "method 1", cores))
    if r:
        ratios.append("10^7 records, method 1 exact: %.2f s (target < 60 s), peak %.0f MB" % (r.wall, r.peak_mb))
    seconds = {records: seconds for records, seconds, _ in reads}.get(HUGER)
    if seconds is not None:
        ratios.append("10^7 records, reading the file alone: %.3f s (target < 2 s)" % seconds)
    r = by_key.get((5000, "25 levels, method 2, --nominal-order", cores))
    if r:
        ratios.append("5000 records, one 25-level nominal covariate, method 2 with --nominal-order: %.3f s "
                      "(target < 1 s)" % r.wall)
    r = by_key.get((5000, "25 levels, method 2, exact", cores))
    if r:
        ratios.append("5000 records, one 25-level nominal covariate, method 2 exact: %.1f s (a figure)" % r.wall)
    for method in ("2", "3"):
        points = [k for k in scaling if k[1] == "method " + method]
        one = by_key.get((scaling_size, "method " + method, 1))
        if not one:
            continue
        for key in points:
            n = key[2]
            r = by_key[key]
            speedup = one.wall / r.wall
            same = "same output" if r.digest == one.digest else "OUTPUT DIFFERS FROM 1 THREAD"
            ratios.append("%d records, method %s: N = %2d threads %.2f s, speed-up %.2f = %.2f N (target >= 0.7 N); %s"
                          % (scaling_size, method, n, r.wall, speedup, speedup / n, same))
    if baseline:
        for records, label, threads, r, old in rows:
            if old and old.digest != r.digest:
                ratios.append("%d records, %s: OUTPUT DIFFERS FROM THE BASELINE" % (records, label))
    # Entry times and weights against the same table without them (bench/risk_sets.py):
    # methods 3 to 5 at the largest size up to 10^5 with every cut, and at 10^6
    # method 1 with every cut and methods 3 to 5 with 256 cuts.
    weighted_runs = []
    if scaling_size is not None:
        weighted_runs.append((scaling_size, "3,4,5", []))
    if huge_level in ("1", "2"):
        weighted_runs += [(HUGE, "1", ["--threads", "1,%d" % min(4, cores)]),
                          (HUGE, "3,4,5", ["--threads", str(cores), "--max-cuts", "256"])]
    for records, methods, limit in weighted_runs:
        _, csv = generated(args.work, records)
        if "--threads" not in limit:
            limit = ["--threads", str(cores)] + limit
        lines = subprocess.run([sys.executable, os.path.join(HERE, "risk_sets.py"), args.binary, csv,
                                "--methods", methods] + limit,
                               capture_output=True, text=True, check=True).stdout.splitlines()
        ratios.extend(line + " (target <= 1.5x)" for line in lines)
    if ratios:
        out.append("")
        out.append("Ratios (wall time):")
        out.append("")
        out.extend("- " + line for line in ratios)

    text = "\n".join(out) + "\n"
    print()
    print(text, end="")
    with open(os.path.join(args.work, "results.md"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
