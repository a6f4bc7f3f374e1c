#!/usr/bin/env bash
# tools/fuzz.sh TARGET [SECONDS]: builds the fuzz targets (clang, ASan + UBSan) in
# build/fuzz and runs one of them (wave, decode, ini, layout, engine) for SECONDS (default 600)
# on its seed corpus, growing build/fuzz/corpus/TARGET.
# tools/fuzz.sh --smoke [SECONDS]: every target for SECONDS (default 30), in parallel;
# fails on any finding. A finding's input is saved under build/fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/fuzz"
targets=(wave decode ini layout engine)
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

build() {
  # The leak suppressions name functions, which only a symbolizer sees: without one a
  # known leak is a finding whenever a run happens to meet it.
  [[ -n ${ASAN_SYMBOLIZER_PATH:-} ]] || command -v llvm-symbolizer >/dev/null ||
    { echo "fuzz: llvm-symbolizer is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
  if [[ ! -f "$dir/CMakeCache.txt" ]] || ! grep -qx 'SONVEL_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DSONVEL_BUILD_FUZZ=ON -DSONVEL_BUILD_TESTS=OFF -DSONVEL_BUILD_EXAMPLES=OFF \
      -DSONVEL_BUILD_BENCH=OFF -DSONVEL_WERROR=ON >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target fuzz_make_corpus "${targets[@]/#/fuzz_}" >/dev/null
  # Written aside and moved in, so that a run starting meanwhile sees whole seeds.
  rm -rf "$dir/seeds.$$"
  "$dir/fuzz/fuzz_make_corpus" "$dir/seeds.$$"
  rm -rf "$dir/seeds"
  mv "$dir/seeds.$$" "$dir/seeds"
}

# run TARGET SECONDS LOG: one fuzzing run; its status is the fuzzer's.
run() {
  local target=$1 seconds=$2 log=$3 dict=()
  mkdir -p "$dir/corpus/$target" "$dir/findings"
  [[ -f "$root/fuzz/$target.dict" ]] && dict=(-dict="$root/fuzz/$target.dict")
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/app/lsan.supp" \
    "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$dir/findings/$target-" "$dir/corpus/$target" "$dir/seeds/$target") \
    >"$log" 2>&1
}

if [[ ${1:-} == --smoke ]]; then
  seconds=${2:-30}
  build
  pids=()
  for t in "${targets[@]}"; do
    run "$t" "$seconds" "$dir/smoke-$t.log" & pids+=($!)
  done
  status=0
  for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
      runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/smoke-$t.log" | grep -o '[0-9]*$' || echo '?')
      echo "fuzz $t: no finding in ${seconds}s ($runs runs)"
    else
      status=1
      echo "fuzz $t: FINDING, see $dir/smoke-$t.log"
      grep -E 'ERROR|runtime error|fuzz check failed|Test unit written to' "$dir/smoke-$t.log" | head -n 5 || true
    fi
  done
  exit $status
fi

target=${1:?usage: tools/fuzz.sh TARGET [SECONDS] | --smoke [SECONDS]}
[[ " ${targets[*]} " == *" $target "* ]] || { echo "unknown fuzz target: $target (${targets[*]})" >&2; exit 2; }
build
log="$dir/$target.log"
echo "fuzzing $target for ${2:-600}s; log: $log"
status=0
run "$target" "${2:-600}" "$log" || status=$?
tail -n 12 "$log"
exit $status
