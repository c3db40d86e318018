#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with
# clang (AddressSanitizer and UndefinedBehaviorSanitizer, every finding
# fatal) and runs each one for SECONDS (default 20) on a copy of its seed
# corpus in fuzz/corpus/<name>. Ends non-zero when any target finds a crash;
# the crashing input is kept in build-fuzz/findings/<name>/.
#
# scripts/fuzz.sh --fixed [TARGET...]: each target runs a fixed number of
# inputs (fuzz/fixed_runs.txt, about 25 seconds each on one core) from a
# fixed seed, so that the same inputs are tried on every machine however
# fast or loaded it is: a pass or a finding does not depend on timing. CI
# runs this form.
set -euo pipefail
cd "$(dirname "$0")/.."
fixed=0
if [ "${1:-}" = "--fixed" ]; then
  fixed=1
  shift
else
  seconds=${1:-20}
  shift || true
fi
dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANETS_FUZZ=ON -DPLANETS_TESTS=OFF \
  -DPLANETS_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all >/dev/null
cmake --build "$dir" --target fuzz_targets -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$dir"/fuzz/*_fuzz; do targets+=("$(basename "$bin" _fuzz)"); done
fi
failed=0
for name in "${targets[@]}"; do
  work=$(mktemp -d)
  findings="$dir/findings/$name"
  mkdir -p "$findings"
  cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  if [ $fixed -eq 1 ]; then
    runs=$(awk -v n="$name" '$1 == n { print $2 }' fuzz/fixed_runs.txt)
    [ -n "$runs" ] || { echo "fuzz/fixed_runs.txt has no count for $name" >&2; exit 2; }
    budget=(-runs="$runs" -seed=1)
    echo "fuzzing $name: $runs inputs from seed 1"
  else
    budget=(-max_total_time="$seconds")
    echo "fuzzing $name for ${seconds}s"
  fi
  if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
      "$dir/fuzz/${name}_fuzz" "${budget[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" >"$work.log" 2>&1; then
    failed=1
    echo "FAILED: $name (input kept in $findings/)"
    grep -v '^#' "$work.log" | tail -n 40
  else
    grep -E 'stat::number_of_executed_units|cov:' "$work.log" | tail -n 2
  fi
  rm -rf "$work" "$work.log"
done
exit $failed
