#!/usr/bin/env bash
# The front ends (the command line, the R and the Python packages) reach the
# engine through its one request (engine/request.h): none of them reads a
# data set, classifies its covariates, checks its events, reads the engine's
# environment variables or runs the cross-validation itself.
set -euo pipefail
cd "$(dirname "$0")/.."

forbidden='\b(read_table|read_data|load_data_file|load_table|load_columns|build_data_set|classify_covariates|require_events|settings_from_environment|choose_prune_stats|cross_validate)[[:space:]]*\('
status=0
while IFS= read -r file; do
  if grep -nE "$forbidden" "$file" | grep -vE '^[0-9]+:[[:space:]]*//'; then
    echo "$file calls the engine's lower layers; use fit(FitRequest) or cross_validation(CvRequest)"
    status=1
  fi
done < <(git ls-files 'cli/*' 'r/*' 'python/*' | grep -E '\.(h|cpp)$')
exit $status
