#!/usr/bin/env bash
# tools/build.sh <kind> [targets...]: configures and builds build/<kind>, where kind is
# release, asan (AddressSanitizer + UndefinedBehaviorSanitizer), tsan, library (the
# library, sonvel-play and the examples alone, needing only `install-deps.sh library`)
# or windows (the cross-build with mingw-w64, `install-deps.sh windows`); the kinds are
# the presets of CMakePresets.json, which make warnings errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release|asan|tsan|library|windows) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
dir="$root/build/$kind"
cd "$root"
if [[ $kind == windows ]]; then
  # GoogleTest for mingw, built once from Debian's source package into the build folder.
  gtest=$dir/googletest
  if [[ ! -f $gtest/lib/cmake/GTest/GTestConfig.cmake ]]; then
    cmake -S /usr/src/googletest -B "$dir/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    cmake --build "$dir/googletest-build" -j "$(nproc)" >/dev/null
    cmake --install "$dir/googletest-build" >/dev/null
  fi
  # libsoxr for mingw, built once from Debian's source package.
  "$root/tools/windows-deps.sh" "$dir/deps"
fi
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
