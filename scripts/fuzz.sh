#!/usr/bin/env bash
# Runs every fuzz target for SECONDS on its seed corpus, FUZZ_JOBS at a time
# (default: one per core; the build uses as many), and prints each one's
# runs, runs a second and findings (saved inputs that crashed, leaked, timed
# out or ran out of memory). Each input has a few seconds and a bounded heap: what costs more
# than any legitimate input is a finding.
#   scripts/fuzz.sh SECONDS        (FUZZ_BUILD: the clang build folder, default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:?usage: scripts/fuzz.sh SECONDS}
BUILD=${FUZZ_BUILD:-build/fuzz}
JOBS=${FUZZ_JOBS:-$(nproc)}
LIMITS=(-timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256)
# Leaks of the libraries we call are known and listed; ours are findings.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
# The longest input each target is given: room for compressed entries and
# several deflate blocks or Ogg pages where a format has them; datagrams,
# lines and small text files need no more than 4 KB.
max_len() {
  case $1 in
    xfile|pack|ogg) echo 262144 ;;
    image|demo|levelmodel) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVI_FUZZ=ON -DTORVI_TESTS=OFF -DTORVI_BENCH=OFF
fi
cmake --build "$BUILD" -j "$JOBS"

shopt -s nullglob
out=$BUILD/fuzz-run
rm -rf "$out"
mkdir -p "$out"
names=()
for bin in "$BUILD"/fuzz/fuzz_*; do
  name=$(basename "$bin"); name=${name#fuzz_}
  names+=("$name")
  mkdir -p "$out/$name/corpus" "$out/$name/findings"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  "$bin" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$name")" "${LIMITS[@]}" -print_final_stats=1 \
    -artifact_prefix="$out/$name/findings/" "$out/$name/corpus" "${seeds[@]}" >"$out/$name/log" 2>&1 &
done
wait || true

printf '%-12s %12s %10s %9s\n' target runs runs/s findings
failed=0
for name in "${names[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name/log" | tail -n 1)
  found=$(find "$out/$name/findings" -type f | wc -l)
  [ -n "$runs" ] || { runs=0; found=$((found > 0 ? found : 1)); }  # no final stats: it died
  printf '%-12s %12s %10s %9s\n' "$name" "$runs" "$((runs / SECONDS_EACH))" "$found"
  [ "$found" -eq 0 ] || failed=1
done
[ "$failed" -eq 0 ] || { echo "findings and logs: $out"; exit 1; }
