#!/usr/bin/env bash
# Builds the Python package, installs it into a throwaway virtual environment
# that sees Debian's numpy, pandas and scikit-learn (no network, no build
# isolation), and runs its tests there with pytest.
#   python/check.sh BUILD   BUILD: the program's build folder; its oxlan is
#                           the command line that the tests compare with
#   python/check.sh --probe only says what is missing (status 77), if anything
# OXLAN_PYTHON names the interpreter (default: Debian's /usr/bin/python3).
# Exits 77, saying why, when Python or a package that it needs is missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
probe=false
[ "${1:-}" = --probe ] && probe=true

python=${OXLAN_PYTHON:-}
if [ -z "$python" ]; then
  if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; else python=$(command -v python3 || true); fi
fi
if [ -z "$python" ]; then
  echo "Python 3 is not installed: the Python package's tests are skipped; scripts/setup.sh py installs it."
  exit 77
fi
if ! missing=$("$python" - <<'PY'
import importlib.util, sys, sysconfig, os
need = ["venv", "ensurepip", "numpy", "pandas", "sklearn", "pytest", "pybind11", "setuptools", "wheel"]
gone = [name for name in need if importlib.util.find_spec(name) is None]
if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
    gone.append("Python.h")
print(" ".join(gone))
sys.exit(1 if gone else 0)
PY
); then
  echo "$python lacks $missing: the Python package's tests are skipped; scripts/setup.sh py installs what they need."
  exit 77
fi

$probe && exit 0
build=$(cd "${1:?usage: python/check.sh BUILD}" && pwd)
venv=$build/python-venv
# The environment is made and the package installed again only when a source
# it is built from changed (its tests are run from the repository): a second
# check with nothing changed goes straight to the tests.
sources=$(cd "$repo" && find python CMakeLists.txt parallel data rules tree output engine evaluate forest -type f \
            -not -path 'python/tests/*' -not -name '*.pyc' -not -path '*/.*' -not -path '*.egg-info*' \
            -not -path 'python/build/*' -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$venv/installed.sha256" 2>/dev/null)" != "$sources|$python" ]; then
  rm -rf "$venv"
  "$python" -m venv --system-site-packages "$venv"
  # The engine's CMake build is kept beside the environment, so that a new
  # install recompiles only what changed.
  OXLAN_PY_BUILD_DIR=$build/python-cmake OXLAN_PY_JOBS=${OXLAN_PY_JOBS:-6} \
    "$venv/bin/pip" install --quiet --no-build-isolation --no-index "$repo/python"
  echo "$sources|$python" >"$venv/installed.sha256"
fi
cd "$build"
OXLAN_BINARY=$build/oxlan OXLAN_EXAMPLES=$repo/examples \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider "$repo/python/tests"
