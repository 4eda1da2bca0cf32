#!/usr/bin/env bash
# The R package is staged with the version that `oxlan --version` shows.
#   tests/version_test.sh OXLAN_BINARY
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v Rscript >/dev/null || ! Rscript -e 'library(Rcpp)' >/dev/null 2>&1; then
  echo "skipped: staging the R package needs R and Rcpp"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$repo/r/stage.sh" "$dir"
program=$("$1" --version)
package=$(sed -n 's/^Version: //p' "$dir/oxlan/DESCRIPTION")
if [ "$program" != "oxlan $package" ]; then
  echo "oxlan --version says '$program', the R package's DESCRIPTION 'Version: $package'" >&2
  exit 1
fi
