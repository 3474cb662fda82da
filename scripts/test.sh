#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh          normal build, all tests
#   scripts/test.sh asan     sanitizer build, unit tests
#   scripts/test.sh tsan     thread sanitizer build, the tests of the parts that run threads
# CI (CI=true) builds with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh
cmake --preset "$preset" -DBOXDECK_WERROR="$([ "${CI:-}" = true ] && echo ON || echo OFF)"
cmake --build --preset "$preset"
if [ "$preset" != default ]; then
  ctest --preset "$preset" --parallel 2
  exit 0
fi
# The network tests mostly wait on paced receivers, and each runs in a network of its own:
# many run side by side. The others use the processor and run two at a time.
status=0
ctest --preset default --parallel 2 --label-exclude 'net|e2e' || status=$?
ctest --preset default --parallel "${BOXDECK_NET_JOBS:-8}" --label-regex 'net|e2e' || status=$?
exit $status
