#!/usr/bin/env bash
# Renders the same files with the same options through sonvel-play on Linux and
# sonvel-play.exe under Wine, and fails unless every render is the same, byte for byte:
# files together and queued, with loops, at 8 and 16 bits, with volume, balance and fades,
# into every session format, from inputs of
# every kind (8 and 16 bits, mono and stereo, whole and other rate ratios).
#
#   render_equality.sh WINDOWS_EXE LINUX_PLAYER WINE WORK_DIR [EXACT]
#
# WINE: what runs a Windows program; EXACT 1: the Windows build has the exact rate step
# too, and its renders are compared as well (within one step per sample, see below).
set -euo pipefail
exe=$1 linux=$2 wine=$3 work=$4 exact=${5:-0}
if [[ ! -x $linux ]]; then
  echo "no Linux sonvel-play at $linux (tools/build.sh release sonvel-play builds it)" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# wav NAME RATE CHANNELS BITS FRAMES: a PCM file of noise (the same bytes for both).
wav() {
  local name=$1 rate=$2 channels=$3 bits=$4 frames=$5
  local align=$((channels * bits / 8))
  local bytes=$((frames * align))
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
    le16 1; le16 "$channels"; le32 "$rate"; le32 $((rate * align)); le16 "$align"; le16 "$bits"
    printf 'data'; le32 "$bytes"
    head -c "$bytes" /dev/urandom
  } >"$name"
}
wav m8-11k.wav 11025 1 8 3000
wav s16-22k.wav 22050 2 16 2500
wav m16-44k.wav 44100 1 16 4000
wav s8-8k.wav 8000 2 8 1000
wav m8-48k.wav 48000 1 8 4800

files=(m8-11k.wav s16-22k.wav m16-44k.wav s8-8k.wav m8-48k.wav)
export SONVEL_INI=$work/no-such-SONVEL.INI
cases=0 differ=0
modes=("" "--queue" "--loops 2" "--queue --loops 1" "--blocks 2 --block-bytes 512"
       "--bits 16" "--bits 16 --queue --loops 1" "--volume 0.6 --pan -0.4"
       "--bits 16 --volume 0.3 --fade-in 40 --fade-out 60")
((exact == 1)) && modes+=("--resample" "--resample --bits 16 --queue --loops 1")

# samples FILE: one sample of the render per line (after its 44-byte header).
samples() {
  local kind=u1
  [[ $(od -An -j 34 -N 2 -t u2 "$1" | tr -d ' ') == 16 ]] && kind=d2
  od -An -v -j 44 -t "$kind" "$1" | tr -s ' ' '\n' | sed '/^$/d'
}
# within_a_step A B: the same length and header, and no sample more than one step apart;
# prints how many are one step apart.
within_a_step() {
  cmp -s -n 44 "$1" "$2" && [[ $(stat -c %s "$1") == $(stat -c %s "$2") ]] &&
    paste -d ' ' <(samples "$1") <(samples "$2") |
    awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > 1) far++; if (d) near++ }
         END { print near + 0; exit far > 0 }'
}

for format in "--rate 11" "--rate 22" "--rate 44" "--stereo --rate 11" "--stereo --rate 22" \
              "--stereo --rate 44"; do
  for mode in "${modes[@]}"; do
    read -r -a opts <<<"$format $mode"
    "$linux" -q "${opts[@]}" -o linux.wav "${files[@]}"
    SONVEL_INI="Z:$SONVEL_INI" "$wine" "$exe" -q "${opts[@]}" -o windows.wav "${files[@]}"
    cases=$((cases + 1))
    if [[ $mode == *--resample* ]]; then
      # libsoxr designs its filters with the C library's math functions, whose last
      # bits differ between the systems: a sample may be one step away, never more.
      if near=$(within_a_step linux.wav windows.wav); then
        ((near == 0)) || echo "one step apart in $near samples: ${opts[*]}"
      else
        echo "differs by more than a step: ${opts[*]}"
        differ=$((differ + 1))
      fi
    elif ! cmp -s linux.wav windows.wav; then
      echo "differs: ${opts[*]} ($(stat -c %s linux.wav) and $(stat -c %s windows.wav) bytes)"
      differ=$((differ + 1))
    fi
  done
done
# Standard output carries the same bytes (no newline translation on Windows).
"$linux" -q --stereo -o - "${files[@]}" >linux.wav
SONVEL_INI="Z:$SONVEL_INI" "$wine" "$exe" -q --stereo -o - "${files[@]}" >windows.wav
cases=$((cases + 1))
cmp -s linux.wav windows.wav || { echo "differs: -o -"; differ=$((differ + 1)); }

echo "$cases renders, $differ differ"
((differ == 0))
