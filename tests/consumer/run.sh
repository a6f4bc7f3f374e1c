#!/usr/bin/env bash
# Steps of the consumer test: the library is installed into a prefix of its own and the
# consumer program is built from outside the tree against the installed files alone.
#
#   run.sh install BUILD-DIR PREFIX                  installs an existing build
#   run.sh library SOURCE-DIR WORK-DIR PREFIX KIND   builds the library alone (KIND
#                                                    static or shared) and installs it
#   run.sh find-package PREFIX WORK-DIR VERSION      builds with find_package and runs
#   run.sh pkg-config PREFIX WORK-DIR VERSION        builds with pkg-config and runs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
step=$1; shift

# Runs a command with its output in a log, shown only when it fails.
quiet() {
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "failed: $*" >&2
    return 1
  fi
}

fresh() { rm -rf "$1"; mkdir -p "$1"; }

check_shared_library() {
  local lib=$1 exported
  readelf -d "$lib" | grep -q "SONAME.*\[libsonvel\.so\.[0-9]*\]" || { echo "no soname in $lib" >&2; return 1; }
  exported=$(nm -DC --defined-only "$lib")
  local want
  for want in 'sonvel::SonvelPlay(' 'sonvel::SonvelOpenWave(' 'platform::DispatchPendingMessages(' \
              'platform::MessageQueueFd(' \
              'platform::virtual_audio::Install(' 'typeinfo for sonvel::ESonvelError'; do
    grep -qF "$want" <<<"$exported" || { echo "$lib does not export $want" >&2; return 1; }
  done
  # Internals stay hidden.
  local hidden
  for hidden in 'sonvel::MixRun(' 'sonvel::FillBlock(' 'sonvel::CurrentSession' 'test_hooks::'; do
    if grep -qF "$hidden" <<<"$exported"; then echo "$lib exports $hidden" >&2; return 1; fi
  done
}

libdir_of() { dirname "$(find "$1" -name 'libsonvel.*' -print -quit)"; }

# Runs the built consumer on SDL's dummy driver, with no user INI.
run_consumer() {
  local exe=$1 work=$2 version=$3 libdir=$4
  env SDL_AUDIODRIVER=dummy SONVEL_INI="$work/no-such-SONVEL.INI" LD_LIBRARY_PATH="$libdir" \
    "$exe" "$work/tone.wav" "$version"
}

# A copy of the install without one header: building against it must fail, which shows
# that the build sees the installed headers and nothing else.
without_header() {
  local prefix=$1 copy=$2
  fresh "$copy"
  (cd "$prefix" && find . \( -path '*/include/sonvel' -o -path '*/cmake/Sonvel' -o -name 'libsonvel*' \
     -o -name sonvel.pc \) -prune -print0 | xargs -0 cp -a --parents -t "$copy")
  rm "$copy"/include/sonvel/platform/types.h
}

case "$step" in
  install)
    build=$1 prefix=$2
    fresh "$prefix"
    quiet "$prefix.log" cmake --install "$build" --prefix "$prefix"
    ;;
  library)
    src=$1 work=$2 prefix=$3 kind=$4
    shared=OFF; [[ $kind == shared ]] && shared=ON
    fresh "$work"; fresh "$prefix"
    quiet "$work/configure.log" cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=$shared -DSONVEL_BUILD_TESTS=OFF -DSONVEL_BUILD_GAME=OFF \
      -DSONVEL_BUILD_EXAMPLES=OFF -DSONVEL_BUILD_BENCH=OFF
    quiet "$work/build.log" cmake --build "$work" -j 4
    quiet "$work/install.log" cmake --install "$work" --prefix "$prefix"
    if [[ $kind == shared ]]; then check_shared_library "$(find "$prefix" -name 'libsonvel.so' -print -quit)"; fi
    ;;
  find-package)
    prefix=$1 work=$2 version=$3
    fresh "$work"
    configure() {
      cmake -S "$here/find_package" -B "$1" -G Ninja -DCMAKE_PREFIX_PATH="$2" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCONSUMER_SOURCE="$here/consumer.cpp" \
        -DSONVEL_EXPECTED_VERSION="$version" && cmake --build "$1"
    }
    quiet "$work/build.log" configure "$work/build" "$prefix"
    grep -q "^Sonvel_DIR:PATH=$prefix/" "$work/build/CMakeCache.txt" || { echo "found another Sonvel" >&2; exit 1; }
    run_consumer "$work/build/sonvel_consumer" "$work" "$version" "$(libdir_of "$prefix")"
    without_header "$prefix" "$work/incomplete"
    if configure "$work/build-incomplete" "$work/incomplete" >"$work/incomplete.log" 2>&1; then
      echo "the build succeeded without platform/types.h" >&2; exit 1
    fi
    ;;
  pkg-config)
    prefix=$1 work=$2 version=$3
    fresh "$work"
    build() {
      local pcdir flags
      pcdir=$(dirname "$(find "$2" -name sonvel.pc -print -quit)")
      # A static library names its own dependencies only under --static.
      flags=(--cflags --libs)
      [[ -n $(find "$2" -name 'libsonvel.so') ]] || flags+=(--static)
      # shellcheck disable=SC2046
      c++ -std=c++17 -o "$1" "$here/consumer.cpp" $(PKG_CONFIG_PATH="$pcdir" pkg-config "${flags[@]}" sonvel)
    }
    quiet "$work/build.log" build "$work/sonvel_consumer" "$prefix"
    run_consumer "$work/sonvel_consumer" "$work" "$version" "$(libdir_of "$prefix")"
    without_header "$prefix" "$work/incomplete"
    if build "$work/sonvel_consumer-incomplete" "$work/incomplete" >"$work/incomplete.log" 2>&1; then
      echo "the build succeeded without platform/types.h" >&2; exit 1
    fi
    ;;
  *)
    echo "unknown step: $step" >&2; exit 2 ;;
esac
