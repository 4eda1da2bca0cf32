#!/usr/bin/env bash
# Rewrites the golden transcripts of the end-to-end tests from the current
# build (default build directory: build). Read `git diff tests/golden` before
# committing the result.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
OXLAN_REGENERATE_GOLDEN=1 "$build/tests/golden_tests" --gtest_filter='*Golden*'
git status --short tests/golden
