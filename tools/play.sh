#!/usr/bin/env bash
# Installs what is missing, builds the game and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh" release >/dev/null
exe="$root/build/release/app/pelkimo"
if [[ ! -x "$exe" ]]; then
  echo "Built everything there is; the game (app/) is not there yet."
  exit 0
fi
exec "$exe" "$@"
