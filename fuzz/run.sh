#!/usr/bin/env bash
# Runs every fuzz target (or those named) for FUZZ_SECONDS each, starting from
# the seeds and the committed corpus, and fails on any finding.
#
#   fuzz/run.sh [target...]        targets: reader run table options predict forest (default: all)
#
#   FUZZ_SECONDS  time per target and worker (default 60)
#   FUZZ_JOBS     parallel workers per target (default 1)
#   FUZZ_BUILD    build directory of the fuzz targets (default build-fuzz)
#   FUZZ_OUT      where new inputs, logs and findings go (default fuzz/out)
#
# New interesting inputs are kept in $FUZZ_OUT/<target>/corpus, the log in
# $FUZZ_OUT/<target>/fuzz.log; a finding is saved in $FUZZ_OUT/<target>/findings/
# (crash-*, leak-*, timeout-*, oom-*) and the run ends non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
build=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")
out=$(realpath -m "${FUZZ_OUT:-fuzz/out}")
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader run table options predict forest)
# Every run writes its data file and outputs into a private temporary
# directory: keep those in memory where the machine allows.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

max_len() {
  case "$1" in
    run) echo 4096 ;;   # the whole-program target ignores larger inputs
    predict) echo 65536 ;;  # real tree files of small data sets, with their records
    *) echo 16384 ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "missing $binary: run make fuzz" >&2; exit 2; }
  dir="$out/$target"
  mkdir -p "$dir/corpus"
  rm -rf "$dir/findings.old"
  [ ! -d "$dir/findings" ] || mv "$dir/findings" "$dir/findings.old"
  mkdir -p "$dir/findings"
  rm -f "$dir/fuzz.log"
  # -close_fd_mask=3: the program's own console output is discarded, while
  # libFuzzer's and the sanitizers' reports still reach the log.
  flags=(-max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048
         -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/findings/")
  # The table target starts from tables, the options target from command
  # lines (one argument a line), the predict target from tree files with
  # records, the others from data files.
  seeds="$root/fuzz/seeds"
  [ "$target" != table ] || seeds="$root/fuzz/seeds/table"
  [ "$target" != options ] || seeds="$root/fuzz/seeds/options"
  [ "$target" != predict ] || seeds="$root/fuzz/seeds/predict"
  corpora=("$dir/corpus" "$root/fuzz/corpus/$target" "$seeds")
  echo "== fuzz $target: ${seconds}s x $jobs worker(s)"
  if [ "$jobs" -gt 1 ]; then
    # Fork mode: $jobs workers at all times, going on after a finding so that
    # a long run collects them all (each is saved in findings/).
    "$binary" "${flags[@]}" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      "${corpora[@]}" >"$dir/fuzz.log" 2>&1 || status=1
  else
    "$binary" "${flags[@]}" "${corpora[@]}" >"$dir/fuzz.log" 2>&1 || status=1
  fi
  # The last status line: executions so far, edges (cov) and features (ft) covered.
  grep -E '^#[0-9]+' "$dir/fuzz.log" | tail -n 1 || true
  if grep -q -E 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer)|runtime error|FUZZ FINDING' \
       "$dir/fuzz.log" || [ -n "$(ls -A "$dir/findings")" ]; then
    echo "fuzz $target: FINDING, see $dir" >&2
    grep -A 30 -E 'ERROR: |runtime error|FUZZ FINDING' "$dir/fuzz.log" | head -n 60 >&2 || true
    status=1
  fi
done
exit $status
