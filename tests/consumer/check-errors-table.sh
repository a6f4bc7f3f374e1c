#!/usr/bin/env bash
# check-errors-table.sh GUIDE MESSAGES-H: the guide's "Errors" section names every text
# of messages.h by its constant, and its table names nothing else, so that the two
# cannot drift apart.
set -euo pipefail
guide=$1 messages=$2
constants=$(grep -oE 'inline constexpr const char\* [A-Za-z0-9_]+' "$messages" | awk '{print $NF}' | sort -u)
[[ -n $constants ]] || { echo "no texts in $messages" >&2; exit 1; }
section=$(awk '/^## Errors$/ {on = 1; next} /^## / {on = 0} on' "$guide")
[[ -n $section ]] || { echo "no Errors section in $guide" >&2; exit 1; }
named=$(grep -oE '`[A-Za-z0-9_]+`' <<<"$section" | tr -d '`' | sort -u || true)
# The texts column of the table's rows (below its |---| line).
listed=$(awk -F'|' '/^\|---/ {rows = 1; next} rows && /^\|/ {print $3}' <<<"$section" |
         { grep -oE '`[^`]+`' || true; } | tr -d '`' | sort -u)
[[ -n $listed ]] || { echo "the Errors table of $guide names no text by its constant" >&2; exit 1; }
status=0
missing=$(comm -23 <(echo "$constants") <(echo "$named"))
if [[ -n $missing ]]; then
  echo "the Errors section of $guide does not name these texts of $messages:" $missing >&2
  status=1
fi
unknown=$(comm -13 <(echo "$constants") <(echo "$listed"))
if [[ -n $unknown ]]; then
  echo "the Errors table of $guide names what $messages does not hold:" $unknown >&2
  status=1
fi
exit $status
