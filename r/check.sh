#!/usr/bin/env bash
# Builds and checks the R package against the oxlan program of a build folder.
#   r/check.sh BUILD          stage, R CMD build, R CMD check --no-manual (its
#                             testthat tests included); fails on an ERROR or a WARNING
#   r/check.sh --test BUILD   stage, install into BUILD/r/lib and run the testthat tests
# The tests compare the fits with BUILD/oxlan's trees (OXLAN_BINARY). Without
# R, Rcpp or testthat it says so and exits with status 77 (a skip for CTest).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mode=check
if [ "${1:-}" = --test ]; then
  mode=test
  shift
fi
build=$(cd "${1:?usage: r/check.sh [--test] BUILD}" && pwd)

if ! command -v Rscript >/dev/null 2>&1 ||
   ! Rscript -e 'quit(status = !all(sapply(c("Rcpp", "testthat", "survival"), requireNamespace, quietly = TRUE)))' >/dev/null 2>&1; then
  echo "R with the packages Rcpp, testthat and survival is not installed: the R package is not checked (scripts/setup.sh r installs them)."
  exit 77
fi

work=$build/r
export OXLAN_BINARY=$build/oxlan
export MAKEFLAGS="-j${R_JOBS:-4}"
if [ "$mode" = test ]; then
  # The package is staged and installed again only when a source it is made of
  # changed: a second run with nothing changed goes straight to the tests.
  sources=$(cd "$repo" && find r/oxlan r/stage.sh parallel data rules tree output engine evaluate forest -type f \
              -not -path '*/.*' -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
  if [ ! -d "$work/lib/oxlan" ] || [ "$(cat "$work/installed.sha256" 2>/dev/null)" != "$sources" ]; then
    rm -f "$work/installed.sha256"
    "$repo/r/stage.sh" "$work"
    mkdir -p "$work/lib"
    (cd "$work" && R CMD INSTALL --no-test-load -l lib oxlan >install.log 2>&1) || { cat "$work/install.log"; exit 1; }
    echo "$sources" >"$work/installed.sha256"
  fi
  cd "$work/oxlan/tests"
  R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" Rscript -e 'library(testthat); library(oxlan);
    r <- as.data.frame(test_dir("testthat", reporter = "summary", stop_on_failure = TRUE))'
  exit 0
fi

"$repo/r/stage.sh" "$work"
cd "$work"
rm -f "$work/installed.sha256"  # R CMD check installs elsewhere; the test run installs afresh
rm -f oxlan_*.tar.gz
R CMD build --no-build-vignettes oxlan
tarball=$(ls oxlan_*.tar.gz)
R CMD check --no-manual "$tarball"
log=oxlan.Rcheck/00check.log
if grep -Eq '\.\.\. (ERROR|WARNING)$|^(ERROR|WARNING)' "$log"; then
  echo "R CMD check found errors or warnings; see $work/$log" >&2
  exit 1
fi
grep -E '\.\.\. NOTE$' -A6 "$log" || true
echo "R package checked: $work/$tarball"
