#!/usr/bin/env bash
# tools/build.sh <kind> [targets...]: configures and builds build/<kind>, where kind is
# release, asan (AddressSanitizer + UndefinedBehaviorSanitizer), tsan, or library (the
# library, sonvel-play and the examples alone, needing only `install-deps.sh library`);
# the kinds are the presets of CMakePresets.json, which make warnings errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release|asan|tsan|library) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
dir="$root/build/$kind"
cd "$root"
# A folder configured before warnings became errors is configured again from its preset.
if [[ ! -f "$dir/CMakeCache.txt" ]] || ! grep -qx 'SONVEL_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake --preset "$kind" >/dev/null
fi
jobs=$(nproc)
if [[ $# -gt 0 ]]; then
  for t in "$@"; do cmake --build --preset "$kind" -j "$jobs" --target "$t"; done
else
  cmake --build --preset "$kind" -j "$jobs"
fi
