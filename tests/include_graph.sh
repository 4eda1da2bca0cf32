#!/usr/bin/env bash
# The folders of the engine include each other in one direction only:
#   parallel <- data <- rules <- tree <- evaluate <- {engine, output} <- driver <- forest <- cli
# evaluate holds the scores and the folds, which the engine's cross-validation
# uses. The fitted model lives in tree/ (tree/model.h): the engine fits it
# and output/ renders it, side by side, so neither includes the other; the
# engine renders nothing. engine/request.h is the front ends' one request.
# forest (survival forests) grows its trees through the engine's growth and
# scores them with evaluate. A file may include its own folder and any folder
# of a lower rank. The file holding main() is the program's entry, outside
# the library, and may include any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    parallel) echo 0 ;;
    data) echo 1 ;;
    rules) echo 2 ;;
    tree) echo 3 ;;
    evaluate) echo 4 ;;
    engine | output) echo 5 ;;
    driver) echo 6 ;;
    forest) echo 7 ;;
    cli) echo 8 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r file; do
  [ "$file" = driver/main.cpp ] && continue
  from=${file%%/*}
  from_rank=$(rank "$from")
  while IFS= read -r target; do
    to=${target%%/*}
    to_rank=$(rank "$to")
    [ "$to_rank" -lt 0 ] && continue
    if [ "$to_rank" -gt "$from_rank" ] || { [ "$to_rank" -eq "$from_rank" ] && [ "$to" != "$from" ]; }; then
      echo "$file includes $target: $from may not include $to"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'parallel/*' 'evaluate/*' 'data/*' 'rules/*' 'tree/*' 'output/*' 'engine/*' 'driver/*' 'forest/*' 'cli/*' | grep -E '\.(h|cpp)$')
exit $status
