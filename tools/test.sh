#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole suite three times: a regular
# build, AddressSanitizer + UndefinedBehaviorSanitizer, and ThreadSanitizer for the
# tests that cross threads (label "threads"); the day of play (label "long") runs in the
# regular pass only. Then a short run of every fuzz target, and last the Windows pass:
# the mingw-w64 build (build/windows) with its tests under Wine.
#
#   tools/test.sh            every pass
#   tools/test.sh windows    the Windows pass alone
#
# Each pass shows its build's progress on one line and ends with ctest's closing line
# ("100% tests passed, ..."). Only failures are shown in full; the whole output of a
# pass is in build/<kind>.build.log and build/<kind>/test.log. Every test has a
# timeout (a minute unless it sets its own). Exits non-zero if any pass fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
only=${1:-}
case "$only" in
  "") "$root/tools/install-deps.sh" all windows ;;
  windows) "$root/tools/install-deps.sh" library windows ;;
  *) echo "usage: tools/test.sh [windows]" >&2; exit 2 ;;
esac
jobs=$(nproc)
status=0

# Reads the build's output and keeps one line of progress for it.
show_progress() {
  local kind=$1 line step=0 total=0 shown=-1 quarter
  printf '%s:' "$kind"
  while IFS= read -r line; do
    # Ninja's "[done/total]" lines, less its check of the build files ("[0/n]") and the
    # re-run of CMake, which count steps of their own.
    [[ $line =~ ^\[([1-9][0-9]*)/([0-9]+)\] ]] || continue
    [[ $line != *"Re-running CMake"* ]] || continue
    step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [[ -t 1 ]]; then
      printf '\r%s: building %d/%d' "$kind" "$step" "$total"
    else
      ((shown >= 0)) || printf ' building'
      quarter=$((4 * step / total))
      if ((quarter > shown)); then
        shown=$quarter
        printf ' %d%%' $((25 * quarter))
      fi
    fi
  done
  if ((total == 0)); then
    printf ' up to date'
  elif [[ -t 1 ]]; then
    printf '\r%s: built %d steps' "$kind" "$total"
  fi
}

build() {
  local kind=$1 log="$root/build/$kind.build.log" start=$SECONDS
  mkdir -p "$root/build"
  if "$root/tools/build.sh" "$kind" 2>&1 | tee "$log" | show_progress "$kind"; then
    printf ' (%d s)\n' $((SECONDS - start))
    return 0
  fi
  printf ' - FAILED\n'
  # The failing steps and what the compiler said; a failed configure shows its end.
  if grep -q '^FAILED:' "$log"; then sed -n '/^FAILED:/,$p' "$log"; else tail -n 40 "$log"; fi
  return 1
}

run_tests() {
  local kind=$1; shift
  local log="$root/build/$kind/test.log" result=0
  (cd "$root/build/$kind" && ctest --output-on-failure --timeout 60 -j "$jobs" "$@") >"$log" 2>&1 || result=1
  if ((result != 0)); then
    # Everything but the tests that passed: the failures' output and ctest's list of them.
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$log" |
      sed '/^Label Time Summary:/,/^$/d'
  else
    grep -E '^[0-9]+% tests passed' "$log"
  fi
  return $result
}

run() {
  local kind=$1; shift
  if build "$kind"; then
    run_tests "$kind" "$@" || status=1
  else
    status=1
  fi
}
# The Windows programs under Wine, in the build's own prefix, headless, with one
# wineserver kept for the whole run (each program then starts in tens of milliseconds).
run_windows() {
  local kind=windows
  build "$kind" || { status=1; return; }
  # The Linux sonvel-play, whose renders the Windows one must equal.
  "$root/tools/build.sh" release sonvel-play >"$root/build/windows.linux-player.log" 2>&1 ||
    { echo "windows: the Linux sonvel-play did not build"; tail -n 20 "$root/build/windows.linux-player.log"; status=1; return; }
  local start=$SECONDS
  export WINEPREFIX="$root/build/windows/wine-prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES=winemenubuilder.exe=d ALSA_CONFIG_PATH="$root/build/windows/alsa-null.conf"
  local wine wineserver
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  # The prefix's folder must exist for a server to be kept for it.
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p 2>/dev/null || true  # or one kept from an earlier run
  # A new prefix is made once, before the tests start in parallel.
  "$wine" wineboot -i >/dev/null 2>&1 || true
  run_tests windows -LE long || status=1
  "$wineserver" -k 2>/dev/null || true
  echo "windows: tests under Wine ($((SECONDS - start)) s)"
}

if [[ $only == windows ]]; then
  run_windows
  exit $status
fi

run release
run asan -LE long
run tsan -L threads

echo "== fuzz smoke"
"$root/tools/fuzz.sh" --smoke 30 || status=1

echo "== windows"
run_windows
exit $status
