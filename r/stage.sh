#!/usr/bin/env bash
# Stages the R package's source tree: the skeleton r/oxlan with the engine's
# sources copied into its src/ (the folders parallel, data, rules, tree and
# engine, and of output the tree file's names and labels, the Kaplan-Meier
# curves, the routing and the numbers of labels), each source file starting
# with exact_fp.h; then the object list is written into src/Makevars, the
# DESCRIPTION's Version set from data/version.h, and Rcpp's glue is generated.
#   r/stage.sh DEST      leaves the package in DEST/oxlan
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: r/stage.sh DEST}
pkg=$dest/oxlan

rm -rf "$pkg"
mkdir -p "$dest"
cp -R "$repo/r/oxlan" "$pkg"
objects=()
for folder in parallel data rules tree output engine evaluate forest; do
  mkdir -p "$pkg/src/$folder"
  for file in "$repo/$folder"/*.h "$repo/$folder"/*.cpp; do
    name=${file#"$repo/"}
    case "$name" in
      output/json_tree.* | output/km_curve.* | output/routing.* | output/tree_file.h | output/cut_label.*) ;;
      output/*) continue ;;
    esac
    if [ "${name##*.}" = cpp ]; then
      { echo '#include "exact_fp.h"'; cat "$file"; } >"$pkg/src/$name"
    else
      cp "$file" "$pkg/src/$name"
    fi
    case "$name" in *.cpp) objects+=("${name%.cpp}.o") ;; esac
  done
done
sed "s|@ENGINE_OBJECTS@|${objects[*]}|" "$pkg/src/Makevars.in" >"$pkg/src/Makevars"
# The version is the program's, from one place: data/version.h.
version=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' "$repo/data/version.h")
[ -n "$version" ] || { echo "stage.sh: no kVersion in data/version.h" >&2; exit 1; }
sed -i "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"
Rscript -e "Rcpp::compileAttributes('$pkg')" >/dev/null
