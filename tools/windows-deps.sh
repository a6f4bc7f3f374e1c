#!/usr/bin/env bash
# Cross-builds for the Windows build the libraries Debian does not build for mingw-w64,
# from Debian's own source packages: apt fetches them (checking the archive's signature
# and each file's hash, as for any package) into a private list of its own, so the
# system's apt configuration is not touched. Once per prefix; prints nothing when done.
#
#   tools/windows-deps.sh PREFIX      (tools/build.sh windows passes build/windows/deps)
#
# libsoxr: the exact-rate step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
[[ -f $prefix/lib/libsoxr.a && -f $prefix/include/soxr.h ]] && exit 0

work=$prefix.work
rm -rf "$work"
mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache" "$work/src"
# The suite this machine's apt already uses for its packages.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$work/apt/parts/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/parts"
     -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
     -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)")
"${apt[@]}" update >"$work/apt.log" 2>&1 ||
  { echo "windows-deps: apt could not read Debian's source index" >&2; cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && "${apt[@]}" source libsoxr >>"$work/apt.log" 2>&1) ||
  { echo "windows-deps: apt could not fetch libsoxr's source" >&2; cat "$work/apt.log" >&2; exit 1; }
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libsoxr-*' -print -quit)

# Static, without OpenMP (one conversion runs on the loading thread) and without the
# tests, examples and the other library's bindings.
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DWITH_LSR_BINDINGS=OFF >"$work/soxr.log" 2>&1 &&
  cmake --build "$work/build" -j "$(nproc)" >>"$work/soxr.log" 2>&1 &&
  cmake --install "$work/build" >>"$work/soxr.log" 2>&1 ||
  { echo "windows-deps: libsoxr did not build" >&2; tail -n 30 "$work/soxr.log" >&2; exit 1; }
rm -rf "$work"
