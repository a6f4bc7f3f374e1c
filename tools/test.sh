#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite three times: a regular
# build, AddressSanitizer + UndefinedBehaviorSanitizer, and ThreadSanitizer for the
# tests that cross threads (label "threads"); the day of play (label "long") runs in the
# regular pass only. Then a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)
status=0
run() {
  local kind=$1; shift
  echo "== $kind build"
  "$root/tools/build.sh" "$kind" | tail -n 3
  (cd "$root/build/$kind" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}
run release
run asan -LE long
run tsan -L threads

echo "== fuzz smoke"
"$root/tools/fuzz.sh" --smoke 30 || status=1
exit $status
