#!/usr/bin/env bash
# Regenerates the golden outputs of the end-to-end tests from the program as
# built in build/. Read every diff (git diff tests/golden) before committing.
#   tests/golden/regenerate.sh            # all
# Each golden run: <data file> <menu answer, - for Enter> <golden stem>; keep the list in
# step with tests/e2e/golden_test.cpp. The trees of methods 4 and 5 can be
# checked independently with tests/golden/check_normalized.py.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/oxlan"
[ -x "$bin" ] || { echo "build the program first (make build)" >&2; exit 1; }

runs=(
  "examples/veteran.dat 2 veteran-2"
  "examples/lung.dat 2 lung-2"
  "tests/golden/veteran-recoded.dat 2 veteran-recoded-2"
  "examples/veteran.dat 1 veteran-1"
  "examples/veteran.dat 3 veteran-3"
  "examples/lung.dat 1 lung-1"
  "examples/lung.dat 3 lung-3"
  "tests/golden/veteran-recoded.dat 1 veteran-recoded-1"
  "tests/golden/veteran-recoded.dat 3 veteran-recoded-3"
  "examples/veteran.dat 4 veteran-4"
  "examples/veteran.dat 5 veteran-5"
  "examples/lung.dat 4 lung-4"
  "examples/lung.dat 5 lung-5"
  "tests/golden/veteran-recoded.dat 4 veteran-recoded-4"
  "tests/golden/veteran-recoded.dat 5 veteran-recoded-5"
  "examples/veteran.dat - veteran-all"
)

for run in "${runs[@]}"; do
  read -r data answer stem <<<"$run"
  [ "$answer" = "-" ] && answer=""  # Enter at the menu
  dir=$(mktemp -d)
  cp "$top/$data" "$dir/"
  name=$(basename "$data")
  base=${name%%.*}
  (cd "$dir" && printf '%s\n%s\n' "$name" "$answer" | "$bin" > "$dir/stdout" 2> "$dir/stderr") || true
  cp "$dir/$base.inf" "$top/tests/golden/$stem.inf"
  [ -f "$dir/$base.ps" ] && cp "$dir/$base.ps" "$top/tests/golden/$stem.ps"
  rm -rf "$dir"
  echo "wrote tests/golden/$stem.*"
done
