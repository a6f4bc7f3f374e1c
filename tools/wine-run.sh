#!/usr/bin/env bash
# tools/wine-run.sh PROGRAM.exe [ARGS...]: runs a Windows program of the tests under Wine
# (the caller's environment names the prefix). Now and then, on a busy machine, Wine
# fails to start a program: it ends at once with a failure, or it never gets going,
# having printed nothing either way. Such a start is made once more, and said so on
# standard error. A program that printed anything is never started again, whatever it
# does. Output goes through as it comes, so a log shows how far a program got.
#
# SONVEL_WINE_START_LIMIT: seconds a program may run without printing anything before
# its start counts as failed (default 20; 0: no limit). Every test program prints at
# once; a quiet program must end within the limit.
set -uo pipefail
wine=${SONVEL_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
limit=${SONVEL_WINE_START_LIMIT:-20}
out=$(mktemp) err=$(mktemp)
child= timer= shown=()
cleanup() {
  [[ -n $child ]] && kill "$child" 2>/dev/null
  [[ -n $timer ]] && kill "$timer" 2>/dev/null
  rm -f "$out" "$err"
}
trap 'cleanup; exit 143' TERM INT

# attempt ARGS...: the program's status; 254 when it printed nothing within the limit
# and was stopped. What it prints is shown as it comes (tail follows the files until the
# program has ended, then gives the rest), and all of it before this returns.
attempt() {
  : >"$out"
  : >"$err"
  "$wine" "$@" >"$out" 2>"$err" &
  child=$!
  tail -c +1 -s 0.05 -f --pid="$child" "$out" &
  shown=($!)
  tail -c +1 -s 0.05 -f --pid="$child" "$err" >&2 &
  shown+=($!)
  local status=0
  if ((limit > 0)); then
    sleep "$limit" &
    timer=$!
    wait -n "$child" "$timer"
    if kill -0 "$child" 2>/dev/null && [[ ! -s $out && ! -s $err ]]; then
      kill "$child" 2>/dev/null
      wait "$child" 2>/dev/null
      status=254
    else
      kill "$timer" 2>/dev/null
    fi
    wait "$timer" 2>/dev/null
    timer=
  fi
  if ((status != 254)); then
    wait "$child"
    status=$?
  fi
  child=
  wait "${shown[@]}"
  return $status
}

start=$SECONDS
attempt "$@"
status=$?
if ((status == 254)) && [[ ! -s $out && ! -s $err ]]; then
  echo "wine-run: $1 printed nothing in ${limit} s: Wine did not start it; starting it again" >&2
  attempt "$@"
  status=$?
  ((status == 254)) && echo "wine-run: $1 printed nothing in ${limit} s again; given up" >&2
elif ((status != 0 && SECONDS - start < 2)) && [[ ! -s $out && ! -s $err ]]; then
  echo "wine-run: Wine did not start $1 (status $status, no output); starting it again" >&2
  attempt "$@"
  status=$?
fi
rm -f "$out" "$err"
exit $status
