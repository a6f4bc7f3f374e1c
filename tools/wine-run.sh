#!/usr/bin/env bash
# tools/wine-run.sh PROGRAM.exe [ARGS...]: runs a Windows program of the tests under Wine
# (the caller's environment names the prefix). Now and then, on a busy machine, Wine
# gives up on starting a program: it ends at once with a failure, having printed
# nothing. Such a start is made once more, and said so on standard error; a program
# that ran, printed and failed fails as it is.
set -uo pipefail
wine=${SONVEL_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
out=$(mktemp) err=$(mktemp)
child=
trap '[[ -n $child ]] && kill "$child" 2>/dev/null; rm -f "$out" "$err"; exit 143' TERM INT
attempt() {
  "$wine" "$@" >"$out" 2>"$err" &
  child=$!
  wait "$child"
}
start=$SECONDS
attempt "$@"
status=$?
if ((status != 0 && SECONDS - start < 2)) && [[ ! -s $out && ! -s $err ]]; then
  echo "wine-run: Wine did not start $1 (status $status, no output); starting it again" >&2
  attempt "$@"
  status=$?
fi
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
