#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
if [[ ! -x "$root/build/release/app/pelkimo" ]]; then
  echo "Building Pelkimo (the first build takes a few minutes)..."
fi
log="$root/build/play-build.log"
mkdir -p "$root/build"
if ! "$root/tools/build.sh" release pelkimo >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
exe="$root/build/release/app/pelkimo"
exec "$exe" "$@"
