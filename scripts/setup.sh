#!/usr/bin/env bash
# Installs the Debian packages that oxlan needs and that are missing.
#   scripts/setup.sh          what `make` and `make test` need
#   scripts/setup.sh ci       also what .ci/run needs (Ghostscript, clang and libFuzzer,
#                             rsvg-convert and Chromium for the pictures' tests,
#                             and the R packages of level r and the Python packages of level py)
#   scripts/setup.sh r        also R with Rcpp, testthat, survival, partykit and jsonlite, for `make r-check`
#   scripts/setup.sh py       also Debian's Python 3 with numpy, pandas, scikit-learn, pytest
#                             and pybind11, for `make py-check` (matplotlib for plot_survival,
#                             dask and distributed for SurvivalForest(client=...))
#   scripts/setup.sh bench    also R with rpart, partykit and ranger, for `make bench`'s comparisons,
#                             and Google Benchmark for the kernels' timing program
# Does nothing when everything is present. Without root (and no sudo) or
# without apt-get, it prints the one command to run and exits with status 1.
set -euo pipefail

level=${1:-build}

# package  test that it is present ("cmd:NAME" a command on PATH, else a file)
need=(
  "cmake cmd:cmake"
  "g++ cmd:g++"
  "make cmd:make"
  "libgtest-dev /usr/include/gtest/gtest.h"
  "libcli11-dev /usr/include/CLI/CLI.hpp"
  "nlohmann-json3-dev /usr/include/nlohmann/json.hpp"
  "libfast-float-dev /usr/include/fast_float/fast_float.h"
  "python3-jsonschema /usr/lib/python3/dist-packages/jsonschema/__init__.py"
)
if [ "$level" = ci ] || [ "$level" = bench ]; then
  need+=(
    "ghostscript cmd:gs"
    "clang cmd:clang++"
    "libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
    "librsvg2-bin cmd:rsvg-convert"
    "chromium cmd:chromium"
  )
fi
if [ "$level" = r ] || [ "$level" = ci ]; then
  need+=(
    "r-base-core cmd:Rscript"
    "r-cran-rcpp /usr/lib/R/site-library/Rcpp/DESCRIPTION"
    "r-cran-testthat /usr/lib/R/site-library/testthat/DESCRIPTION"
    "r-cran-survival /usr/lib/R/library/survival/DESCRIPTION"
    "r-cran-partykit /usr/lib/R/site-library/partykit/DESCRIPTION"
    "r-cran-jsonlite /usr/lib/R/site-library/jsonlite/DESCRIPTION"
  )
fi
if [ "$level" = py ] || [ "$level" = ci ]; then
  need+=(
    "python3 /usr/bin/python3"
    "python3-dev /usr/bin/python3-config"
    "python3-venv /usr/share/doc/python3-venv/copyright"
    "python3-setuptools /usr/lib/python3/dist-packages/setuptools/__init__.py"
    "python3-wheel /usr/lib/python3/dist-packages/wheel/__init__.py"
    "pybind11-dev /usr/include/pybind11/pybind11.h"
    "python3-pybind11 /usr/lib/python3/dist-packages/pybind11/__init__.py"
    "python3-numpy /usr/lib/python3/dist-packages/numpy/__init__.py"
    "python3-pandas /usr/lib/python3/dist-packages/pandas/__init__.py"
    "python3-sklearn /usr/lib/python3/dist-packages/sklearn/__init__.py"
    "python3-pytest /usr/lib/python3/dist-packages/pytest/__init__.py"
    "python3-matplotlib /usr/lib/python3/dist-packages/matplotlib/__init__.py"
    "python3-dask /usr/lib/python3/dist-packages/dask/__init__.py"
    "python3-distributed /usr/lib/python3/dist-packages/distributed/__init__.py"
  )
fi
if [ "$level" = bench ]; then
  need+=(
    "r-base-core cmd:Rscript"
    "r-cran-rpart /usr/lib/R/site-library/rpart/DESCRIPTION"
    "r-cran-partykit /usr/lib/R/site-library/partykit/DESCRIPTION"
    "r-cran-coin /usr/lib/R/site-library/coin/DESCRIPTION"
    "r-cran-ranger /usr/lib/R/site-library/ranger/DESCRIPTION"
    "libbenchmark-dev /usr/include/benchmark/benchmark.h"
  )
fi

present() {
  case "$1" in
    cmd:*) command -v "${1#cmd:}" >/dev/null 2>&1 ;;
    *) [ -e "$1" ] ;;
  esac
}

missing=()
for entry in "${need[@]}"; do
  read -r package check <<<"$entry"
  # libFuzzer's runtime lives in clang's resource directory, whatever its version.
  if [ "$package" = libclang-rt-14-dev ] && command -v clang++ >/dev/null 2>&1 &&
     compgen -G "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null; then
    continue
  fi
  present "$check" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command_line="apt-get install -y --no-install-recommends ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
  else
    echo "oxlan setup: missing packages: ${missing[*]}" >&2
    echo "Install them with:  sudo apt-get update && sudo $command_line" >&2
    exit 1
  fi
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "oxlan setup: missing packages: ${missing[*]}, and there is no apt-get here." >&2
  echo "Install the Debian packages of that name with your system's package manager." >&2
  exit 1
fi
echo "oxlan setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" $command_line -q
