#!/usr/bin/env bash
# guide-code.sh GUIDE PREFIX WORK-DIR: compiles every ```cpp block of the guide against
# the installed library under PREFIX, warnings as errors, each block a file of its own;
# a block with a main() is linked too (pkg-config, as the guide says).
set -euo pipefail
guide=$1 prefix=$2 work=$3
rm -rf "$work"; mkdir -p "$work"
awk -v dir="$work" '
  /^```cpp[ \t]*$/ { n++; file = sprintf("%s/block%02d.cpp", dir, n); inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$guide"
blocks=("$work"/block*.cpp)
[[ -e ${blocks[0]} ]] || { echo "no C++ blocks in $guide" >&2; exit 1; }
pcdir=$(dirname "$(find "$prefix" -name sonvel.pc -print -quit)")
read -r -a cflags <<<"$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags sonvel)"
read -r -a libs <<<"$(PKG_CONFIG_PATH="$pcdir" pkg-config --libs sonvel)"
status=0
for block in "${blocks[@]}"; do
  log=${block%.cpp}.log
  if grep -q '^int main(' "$block"; then
    command=(c++ -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" -o "${block%.cpp}" "$block" "${libs[@]}")
  else
    command=(c++ -std=c++17 -Wall -Wextra -Werror "${cflags[@]}" -c -o "${block%.cpp}.o" "$block")
  fi
  if ! "${command[@]}" >"$log" 2>&1; then
    echo "== $(basename "$block") (block $(basename "$block" .cpp | tr -dc 0-9 | sed 's/^0*//') of the guide)" >&2
    cat -n "$block" >&2
    cat "$log" >&2
    status=1
  fi
done
exit $status
