#!/usr/bin/env bash
# Steps of the consumer test: the library is installed into a prefix of its own and the
# consumer program is built from outside the tree against the installed files alone.
#
#   run.sh install BUILD-DIR PREFIX                  installs an existing build
#   run.sh library SOURCE-DIR WORK-DIR PREFIX KIND   builds the library alone (KIND
#                                                    static or shared) from the preset
#                                                    "library" and installs it
#   run.sh find-package PREFIX WORK-DIR VERSION      builds with find_package and runs
#   run.sh pkg-config PREFIX WORK-DIR VERSION        builds with pkg-config and runs
#   run.sh pkg-config-both STATIC-PREFIX SHARED-PREFIX WORK-DIR VERSION
#                                                    both kinds in one prefix: picks each
#   run.sh doc-links PREFIX                          checks the installed docs' links
#   run.sh deb SOURCE-DIR WORK-DIR VERSION           makes the Debian packages and
#                                                    checks them with lintian
#   run.sh python PREFIX WORK-DIR                    the installed Python module's tests,
#                                                    on the library installed with it
#   run.sh programs PREFIX WORK-DIR SOURCE-DIR       builds sonvel-play and the examples
#                                                    from copies of their sources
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
              'platform::MessageQueueFd(' 'sonvel::SonvelPull(' 'sonvel_pull' 'sonvel_last_error' \
              'platform::virtual_audio::Install(' 'typeinfo for sonvel::ESonvelError'; do
    grep -qF "$want" <<<"$exported" || { echo "$lib does not export $want" >&2; return 1; }
  done
  # Internals stay hidden.
  local hidden
  for hidden in 'sonvel::MixRun(' 'sonvel::FillBlock(' 'sonvel::CurrentSession' 'test_hooks::'; do
    if grep -qF "$hidden" <<<"$exported"; then echo "$lib exports $hidden" >&2; return 1; fi
  done
}

# Every function and variable that an installed header declares, and does not define, is
# exported by the shared library: a program that calls it links against the .so as it
# does against the .a. clang lists the declarations (mangled), nm the exports.
check_headers_exported() {
  local prefix=$1 lib=$2 work=$3 include declared missing
  include=$(dirname "$(find "$prefix" -path '*/include/sonvel/sonvel.h' -print -quit)")/..
  mkdir -p "$work"
  (cd "$include" && find sonvel -name '*.h' | sort | sed 's/.*/#include <&>/') >"$work/all_headers.cpp"
  declared=$(
    for ns in sonvel platform; do
      clang++ -std=c++17 -fsyntax-only -I"$include" -Xclang -ast-dump=json \
        -Xclang -ast-dump-filter="$ns" "$work/all_headers.cpp"
    done | jq -r '.. | objects
      | select(.kind == "FunctionDecl" or .kind == "CXXMethodDecl" or .kind == "CXXConstructorDecl"
               or .kind == "VarDecl")
      | select((.isImplicit | not) and (.inline | not) and (.constexpr | not)
               and (.explicitlyDeleted | not) and .explicitlyDefaulted == null and .mangledName != null)
      | select(.kind != "VarDecl" or .storageClass == "extern")
      | select([.inner[]? | select(.kind == "CompoundStmt")] | length == 0)
      | .mangledName' | sort -u)
  [[ -n $declared ]] || { echo "no declarations found in $include/sonvel" >&2; return 1; }
  missing=$(comm -23 <(echo "$declared") <(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u))
  if [[ -n $missing ]]; then
    echo "installed headers declare what $lib does not export:" >&2
    c++filt <<<"$missing" >&2
    return 1
  fi
}

# The library-only build looks for no package of the tests, the game or the benchmarks
# (Qt 6, GoogleTest, Google Benchmark are CMake packages; the library's own
# dependencies are all found through pkg-config), so it configures where only
# `install-deps.sh library` was run.
only_library_dependencies() {
  local found
  found=$(grep -E '^[A-Za-z0-9_]+_DIR:PATH=' "$1" || true)
  if [[ -n $found ]]; then echo "the library-only build looked for: $found" >&2; return 1; fi
}

libdir_of() { dirname "$(find "$1" -name 'libsonvel.*' -print -quit)"; }

# Runs python3 with the module installed in SITE and nothing else to find libsonvel by
# (no SONVEL_LIBRARY, no LD_LIBRARY_PATH): the module must be the one under ROOT, and
# the library it loads by itself too. PLAYER is the sonvel-play its tests compare with;
# $python is the interpreter (python3 of the PATH unless set).
python_run() {
  local site=$1 root=$2 work=$3 player=$4 python=${python:-python3}; shift 4
  local -a clean=(env -u SONVEL_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$site"
                  PYTHONDONTWRITEBYTECODE=1 SONVEL_PLAY="$player"
                  SONVEL_INI="$work/no-such-SONVEL.INI" SDL_AUDIODRIVER=dummy)
  "${clean[@]}" "$python" -c '
import os, sys, sonvel
root = os.path.realpath(sys.argv[1])
for what, path in (("module", sonvel.__file__), ("library", sonvel.library()._name)):
    if not os.path.realpath(path).startswith(root + os.sep):
        sys.exit("the %s came from %s, not from %s" % (what, path, root))' "$root" || return 1
  "${clean[@]}" "$python" "$@"
}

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
    quiet "$work/configure.log" cmake -S "$src" --preset library -B "$work" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared
    only_library_dependencies "$work/CMakeCache.txt"
    quiet "$work/build.log" cmake --build "$work" -j 4
    quiet "$work/install.log" cmake --install "$work" --prefix "$prefix"
    if [[ $kind == shared ]]; then
      lib=$(find "$prefix" -name 'libsonvel.so' -print -quit)
      check_shared_library "$lib"
      check_headers_exported "$prefix" "$lib" "$work/headers"
    fi
    ;;
  find-package)
    prefix=$1 work=$2 version=$3
    fresh "$work"
    configure() {
      cmake -S "$here/find_package" -B "$1" -G Ninja -DCMAKE_PREFIX_PATH="$2" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCONSUMER_SOURCE="$here/consumer.cpp" \
        -DSONVEL_EXPECTED_VERSION="$version" -DC_EXAMPLES="$here/../../examples/c" && cmake --build "$1"
    }
    quiet "$work/build.log" configure "$work/build" "$prefix"
    grep -q "^Sonvel_DIR:PATH=$prefix/" "$work/build/CMakeCache.txt" || { echo "found another Sonvel" >&2; exit 1; }
    run_consumer "$work/build/sonvel_consumer" "$work" "$version" "$(libdir_of "$prefix")"
    # The C render gives the installed sonvel-play's bytes; the SDL program ends by itself.
    env SONVEL_INI="$work/no-such-SONVEL.INI" LD_LIBRARY_PATH="$(libdir_of "$prefix")" \
      "$work/build/sonvel_c_render" "$work/c.wav" "$work/tone.wav"
    env SONVEL_INI="$work/no-such-SONVEL.INI" LD_LIBRARY_PATH="$(libdir_of "$prefix")" \
      "$prefix/bin/sonvel-play" -q -o "$work/cxx.wav" "$work/tone.wav"
    cmp "$work/c.wav" "$work/cxx.wav"
    env SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE="$work/sdl.raw" \
      SONVEL_INI="$work/no-such-SONVEL.INI" LD_LIBRARY_PATH="$(libdir_of "$prefix")" \
      timeout 30 "$work/build/sonvel_c_sdl_callback" "$work/tone.wav" >/dev/null
    without_header "$prefix" "$work/incomplete"
    if configure "$work/build-incomplete" "$work/incomplete" >"$work/incomplete.log" 2>&1; then
      echo "the build succeeded without platform/types.h" >&2; exit 1
    fi
    ;;
  pkg-config)
    prefix=$1 work=$2 version=$3
    fresh "$work"
    # As a user types it, whichever kind the prefix holds.
    build() {
      local pcdir
      pcdir=$(dirname "$(find "$2" -name sonvel.pc -print -quit)")
      # shellcheck disable=SC2046
      c++ -std=c++17 -o "$1" "$here/consumer.cpp" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs sonvel)
    }
    quiet "$work/build.log" build "$work/sonvel_consumer" "$prefix"
    run_consumer "$work/sonvel_consumer" "$work" "$version" "$(libdir_of "$prefix")"
    if [[ -n $(find "$prefix" -name 'libsonvel.so') ]]; then
      # The guide's way to find the shared library without LD_LIBRARY_PATH.
      rpath() {
        local -x PKG_CONFIG_PATH=$pcdir
        # shellcheck disable=SC2046
        c++ -std=c++17 -o "$1" "$here/consumer.cpp" $(pkg-config --cflags --libs sonvel) \
          -Wl,-rpath,"$(pkg-config --variable=libdir sonvel)"
      }
      pcdir=$(dirname "$(find "$prefix" -name sonvel.pc -print -quit)")
      quiet "$work/rpath.log" rpath "$work/sonvel_consumer-rpath"
      run_consumer "$work/sonvel_consumer-rpath" "$work" "$version" ""
    fi
    without_header "$prefix" "$work/incomplete"
    if build "$work/sonvel_consumer-incomplete" "$work/incomplete" >"$work/incomplete.log" 2>&1; then
      echo "the build succeeded without platform/types.h" >&2; exit 1
    fi
    ;;
  pkg-config-both)
    # Both kinds installed into one prefix, in either order (the last one's sonvel.pc
    # stays): "sonvel" links the shared library, "sonvel-static" the static one.
    static=$1 shared=$2 work=$3 version=$4
    fresh "$work"
    for order in static-first shared-first; do
      prefix=$work/$order
      mkdir -p "$prefix"
      if [[ $order == static-first ]]; then first=$static second=$shared; else first=$shared second=$static; fi
      cp -a "$first/." "$prefix/" && cp -a "$second/." "$prefix/"
      pcdir=$(dirname "$(find "$prefix" -name sonvel.pc -print -quit)")
      for module in sonvel sonvel-static; do
        exe=$work/$order-$module
        # shellcheck disable=SC2046
        quiet "$exe.log" c++ -std=c++17 -o "$exe" "$here/consumer.cpp" \
          $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs $module)
        needs_shared=no
        readelf -d "$exe" | grep -q 'NEEDED.*\[libsonvel\.so' && needs_shared=yes
        want_shared=no
        [[ $module == sonvel ]] && want_shared=yes
        if [[ $needs_shared != "$want_shared" ]]; then
          echo "$order: pkg-config $module linked the wrong kind (libsonvel.so needed: $needs_shared)" >&2
          exit 1
        fi
        run_consumer "$exe" "$work" "$version" "$pcdir/.."
      done
    done
    ;;
  doc-links)
    prefix=$1
    "$here/check-links.sh" "$(dirname "$(find "$prefix" -name README.md -print -quit)")"
    ;;
  deb)
    src=$1 work=$2 version=$3
    if ! command -v lintian >/dev/null; then
      echo "lintian is missing: tools/install-deps.sh package installs it" >&2; exit 77
    fi
    fresh "$work"
    # As the guide builds them.
    quiet "$work/configure.log" cmake -S "$src" -B "$work" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr \
      -DBUILD_SHARED_LIBS=ON -DSONVEL_BUILD_TESTS=OFF -DSONVEL_BUILD_GAME=OFF \
      -DSONVEL_BUILD_EXAMPLES=OFF -DSONVEL_BUILD_BENCH=OFF
    quiet "$work/build.log" cmake --build "$work" -j 4
    (cd "$work" && quiet cpack.log cpack -G DEB)
    if grep -i 'warning' "$work/cpack.log" >&2; then echo "cpack warned" >&2; exit 1; fi
    packages=(libsonvel0 libsonvel-dev sonvel-play python3-sonvel libsonvel0-dbgsym sonvel-play-dbgsym)
    files=()
    for p in "${packages[@]}"; do
      f=$(find "$work" -maxdepth 1 -name "${p}_${version}_*.*deb" -print -quit)
      [[ -n $f ]] || { echo "no package $p $version" >&2; exit 1; }
      files+=("$f")
    done
    # lintian's default profile; any error or warning fails.
    if ! lintian --fail-on error,warning "${files[@]}" >"$work/lintian.log" 2>&1; then
      cat "$work/lintian.log" >&2; exit 1
    fi
    # Every package names this version in its changelog.
    for f in "${files[@]::4}"; do
      name=$(dpkg-deb --field "$f" Package)
      dpkg-deb --fsys-tarfile "$f" | tar -xO "./usr/share/doc/$name/changelog.gz" | gzip -dc |
        head -n 1 | grep -q "^sonvel ($version) " || { echo "$name: changelog does not start at $version" >&2; exit 1; }
    done
    # The packaged documentation's links resolve in the packaged tree.
    mkdir -p "$work/dev-tree"
    dpkg-deb --extract "$work/$(basename "${files[1]}")" "$work/dev-tree"
    "$here/check-links.sh" "$work/dev-tree/usr/share/doc/libsonvel-dev"
    # The Python package's module, unpacked with the runtime library and sonvel-play,
    # is where Debian's own python3 (whatever the PATH holds) looks, and loads that
    # library by itself.
    python=/usr/bin/python3
    [[ -x $python ]] || exit 0
    "$python" -c 'import sys; sys.exit("/usr/lib/python3/dist-packages" not in sys.path)' ||
      { echo "$python does not look in /usr/lib/python3/dist-packages" >&2; exit 1; }
    root=$work/python-tree
    mkdir -p "$root"
    for f in "${files[0]}" "${files[2]}" "${files[3]}"; do dpkg-deb --extract "$f" "$root"; done
    [[ -f $root/usr/lib/python3/dist-packages/sonvel/__init__.py ]] ||
      { echo "python3-sonvel has no module in /usr/lib/python3/dist-packages" >&2; exit 1; }
    python_run "$root/usr/lib/python3/dist-packages" "$root" "$work" "$root/usr/bin/sonvel-play" \
      -m unittest discover -s "$here/../../python/tests" 2>"$work/python.log" ||
      { cat "$work/python.log"; exit 1; }
    ;;
  python)
    prefix=$1 work=$2
    fresh "$work"
    site=$prefix/lib/python3/dist-packages
    python_run "$site" "$prefix" "$work" "$prefix/bin/sonvel-play" \
      -m unittest discover -s "$here/../../python/tests" 2>"$work/python.log" ||
      { cat "$work/python.log"; exit 1; }
    ;;
  programs)
    # The tree's programs outside the engine, built from copies of their sources against
    # the installed files alone: one that reached into the engine's internals would not
    # compile, and against a shared library one that called what it does not export
    # would not link.
    prefix=$1 work=$2 src=$3
    fresh "$work"
    cp -r "$src/player" "$src/examples" "$work/"
    libdir=$(libdir_of "$prefix")
    flags=(--cflags --libs)
    [[ -n $(find "$prefix" -name 'libsonvel.so') ]] || flags+=(--static)
    pcdir=$(dirname "$(find "$prefix" -name sonvel.pc -print -quit)")
    compile() {
      # shellcheck disable=SC2046
      c++ -std=c++20 -I"$work" -o "$1" "${@:2}" $(PKG_CONFIG_PATH="$pcdir" pkg-config "${flags[@]}" sonvel)
    }
    player_sources=()
    for f in "$work"/player/*.cpp; do [[ $f == *_win32.cpp ]] || player_sources+=("$f"); done
    quiet "$work/player.log" compile "$work/sonvel-play" -DSONVEL_PLAY_VERSION='"consumer"' "${player_sources[@]}"
    quiet "$work/example.log" compile "$work/sonvel_poll_loop" "$work/examples/poll_loop.cpp"
    # A short WAV file, rendered.
    printf 'RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x11\x2b\0\0\x11\x2b\0\0\x01\0\x08\0data\x04\0\0\0\x80\x90\xa0\xb0' \
      >"$work/tiny.wav"
    env SONVEL_INI="$work/no-such-SONVEL.INI" LD_LIBRARY_PATH="$libdir" \
      "$work/sonvel-play" -q -o "$work/out.wav" "$work/tiny.wav"
    [[ $(head -c 4 "$work/out.wav") == RIFF ]] || { echo "sonvel-play rendered no WAV file" >&2; exit 1; }
    ;;
  *)
    echo "unknown step: $step" >&2; exit 2 ;;
esac
