#!/usr/bin/env bash
# Installs the Debian packages a build needs. Idempotent: prints nothing and does
# nothing when every package is there.
#
#   tools/install-deps.sh [PART...]
#
# Parts: library (the library alone: compiler, CMake, Ninja, pkg-config, SDL 2, inih,
# libsoxr, libsndfile), package (the library and what `cpack -G DEB` uses), all (the default:
# everything, with the tests, the game and the benchmarks), windows (the cross-build for
# Windows and Wine to run its tests; GoogleTest and libsoxr are built from Debian's
# source packages).
# SONVEL_DEPS may name the parts instead.
set -euo pipefail

# libmp3lame-dev: Debian's sndfile.pc names -lmp3lame for static links, which
# libsndfile1-dev does not pull in.
library=(g++ cmake ninja-build pkg-config libsdl2-dev libinih-dev libsoxr-dev libsndfile1-dev libmp3lame-dev)
package=("${library[@]}" dpkg-dev file lintian)
all=("${package[@]}" git qt6-base-dev libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev
     libsdl2-mixer-dev                 # the benchmark's peer only
     fonts-ipafont-gothic fonts-dejavu-core
     clang libclang-rt-14-dev          # the fuzz targets; clang also lists what installed headers declare
     llvm                              # llvm-symbolizer: the fuzz runs' leak suppressions name functions
     jq                                # for the consumer test's check of the shared library's exports
     python3)                          # the Python module's tests, which CMake leaves out without it
# dpkg-dev unpacks the source packages tools/windows-deps.sh cross-builds.
windows=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest dpkg-dev)

parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || read -r -a parts <<<"${SONVEL_DEPS:-all}"
packages=()
for part in "${parts[@]}"; do
  case "$part" in
    library) packages+=("${library[@]}") ;;
    package) packages+=("${package[@]}") ;;
    all) packages+=("${all[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    *) echo "install-deps: unknown part '$part' (library, package, all or windows)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" || " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install running at the same time holds dpkg's lock: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
"${sudo[@]}" "${apt[@]}" update -qq
"${sudo[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
