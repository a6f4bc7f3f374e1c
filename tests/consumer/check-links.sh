#!/usr/bin/env bash
# check-links.sh DIR: every relative link of every Markdown file under DIR must name a
# file under DIR, and its #anchor, if any, a heading of that file. Web links are not
# followed. Links inside code (fenced blocks, indented blocks, `spans`) are not links.
set -euo pipefail
root=$1

# Prints the link targets of a Markdown file, one a line.
links() {
  awk '
    /^[ ]*(```|~~~)/ { fenced = !fenced; next }
    fenced || /^(    |\t)/ { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        sub(/[ \t]+".*"$/, "", target)      # [text](target "title")
        print target
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# Prints the anchors of a Markdown file's headings as links name them: lower case,
# punctuation other than - and _ dropped, blanks made -.
anchors() {
  awk '
    /^[ ]*(```|~~~)/ { fenced = !fenced; next }
    !fenced && /^#+[ \t]/ {
      heading = tolower($0)
      sub(/^#+[ \t]+/, "", heading)
      gsub(/[!-,.\/:-@[-^`{-~]/, "", heading)
      gsub(/[ \t]/, "-", heading)
      print heading
    }' "$1"
}

broken=0
checked=0
while IFS= read -r -d '' doc; do
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    [[ -n $target && ! $target =~ ^[a-z][a-z0-9+.-]*: ]] || continue
    checked=$((checked + 1))
    path=${target%%#*} anchor=
    [[ $target == *'#'* ]] && anchor=${target#*#}
    file=$doc
    [[ -z $path ]] || file=$dir/$path
    if [[ ! -e $file ]]; then
      echo "${doc#"$root"/}: $target: no such file" >&2; broken=1; continue
    fi
    if [[ -n $anchor && -f $file ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      echo "${doc#"$root"/}: $target: no such heading" >&2; broken=1
    fi
  done < <(links "$doc")
done < <(find "$root" -name '*.md' -print0)
if ((checked == 0)); then
  echo "no links found under $root" >&2; exit 1
fi
exit $broken
