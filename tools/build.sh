#!/usr/bin/env bash
# tools/build.sh <kind> [targets...]: configures and builds build/<kind>, where kind is
# release, asan (AddressSanitizer + UndefinedBehaviorSanitizer) or tsan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release) san="" ;;
  asan) san=address ;;
  tsan) san=thread ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
dir="$root/build/$kind"
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$dir" -G Ninja -DSONVEL_SANITIZER="$san" >/dev/null
fi
jobs=$(nproc)
if [[ $# -gt 0 ]]; then
  for t in "$@"; do cmake --build "$dir" -j "$jobs" --target "$t"; done
else
  cmake --build "$dir" -j "$jobs"
fi
