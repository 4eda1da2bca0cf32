#!/usr/bin/env bash
# The folders of the engine include each other in one direction only:
#   parallel <- data <- rules <- tree <- output <- engine <- driver <- forest <- cli
# evaluate (scores, folds, cross-validation) stands beside driver: it may
# include engine and the folders to its left; forest (survival forests) may
# include evaluate, and cli may include both.
# A file may include its own folder and any folder to its left. The file
# holding main() is the program's entry, outside the library, and may
# include any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    parallel) echo 0 ;;
    evaluate) echo 6 ;;
    data) echo 1 ;;
    rules) echo 2 ;;
    tree) echo 3 ;;
    output) echo 4 ;;
    engine) echo 5 ;;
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
