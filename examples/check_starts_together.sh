#!/usr/bin/env bash
# starts_together.sh POLL-LOOP SONVEL-PLAY WORK-DIR FILE...: sonvel_poll_loop, played on
# SDL's disk driver, gives the device the bytes of sonvel-play's render of the same
# files, which starts them on one sample. The disk driver plays faster than the engine
# refills it and fills the gaps with silence, so silent bytes are left out of both.
set -euo pipefail
poll=$1 play=$2 work=$3; shift 3
mkdir -p "$work"
SDL_DISKAUDIOFILE="$work/poll.raw" "$poll" "$@" </dev/null >/dev/null
"$play" -q -o "$work/render.wav" "$@"
sounding() { od -An -v -tu1 | tr -s ' ' '\n' | grep -vx -e 128 -e ''; }
sounding <"$work/poll.raw" >"$work/poll.txt"
data=$(od -An -tu4 -j40 -N4 "$work/render.wav" | tr -d ' ')  # the data chunk's size
tail -c +45 "$work/render.wav" | head -c "$data" | sounding >"$work/render.txt"
[[ -s $work/render.txt ]] || { echo "the render is silent" >&2; exit 1; }
if ! head -n "$(wc -l <"$work/render.txt")" "$work/poll.txt" | cmp -s - "$work/render.txt"; then
  echo "sonvel_poll_loop did not play what sonvel-play renders for: $*" >&2
  exit 1
fi
