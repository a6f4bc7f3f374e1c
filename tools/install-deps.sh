#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need. Idempotent:
# prints nothing and does nothing when every package is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  libsdl2-dev qt6-base-dev libinih-dev libsoxr-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-mixer-dev                 # the benchmark's peer only
  fonts-ipafont-gothic fonts-dejavu-core
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
