#!/usr/bin/env bash
# Builds everything with ASan + UBSan and passes every test, runs the network
# load tool briefly, then runs each fuzz target for a bounded time on its seed
# corpus (scripts/fuzz.sh SECONDS runs them for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVI_SANITIZE=ON
cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# Thread-local storage is not scanned: the leak checker's tracer reads the
# dynamic TLS blocks of libraries the GL driver opens and, with this
# system's C library, now and then finds a bogus one and crashes at exit.
# Without those roots it can only report more, never hide a leak; what the
# system libraries keep there is suppressed by name in tests/lsan.supp.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0:use_tls=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# GL tests need a display: every test runs under one virtual X server (the
# tests that watch the keyboard focus or go full screen start their own).
# Should LeakSanitizer's own stop-the-world pass crash at a test program's
# exit ("LeakSanitizer has encountered a fatal error") after every test in it
# passed, such tests, and only when every failure is one, run once more. A
# leak it finds, or any other failure, fails the run.
ctest_log=build/test/ctest-output.txt
if ! xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 300 | tee "$ctest_log"; then
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - .* (\(Failed\|Subprocess aborted\|SEGFAULT\|Timeout\|Exception\))$/x/p' "$ctest_log" | wc -l)
  crashed=$(grep -c "LeakSanitizer has encountered a fatal error" "$ctest_log" || true)
  [ "$failed" -gt 0 ] && [ "$failed" -le "$crashed" ] || exit 1
  echo "only the leak checker crashed: running those tests again"
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build/test --output-on-failure --rerun-failed --timeout 300
fi

# The programs that start the whole engine inside the test process, each
# once more as a developer runs them: every test of one program in a single
# process, so that a game that leaves anything behind for the next one
# fails here (ctest gives every test a process of its own). In a private
# network namespace, as they open the game port. As above, a run whose
# every test passed and whose only fault is the leak checker's own crash at
# exit runs once more.
run_whole() {
  unshare -n sh -c "ip link set lo up && exec xvfb-run -a -s '-screen 0 1280x1024x24' \
    env TORVI_TEST_TMP=$PWD/build/test/testtmp build/test/tests/$1" 2>&1 | tee "build/test/$1-output.txt"
}
for program in test_game test_app; do
  if ! run_whole "$program"; then
    log="build/test/$program-output.txt"
    grep -q "LeakSanitizer has encountered a fatal error" "$log" && grep -q "^\[  PASSED  \]" "$log" &&
      ! grep -q "^\[  FAILED  \]" "$log" || exit 1
    echo "only the leak checker crashed: running $program again"
    run_whole "$program"
  fi
done

# The network under load: the built game hosting computer players, outside
# clients over a lossy relay and one flooder, in a private network namespace
# so that it never meets another game on port 7801. The host, 14 clients and
# the flooder fill the 16 player slots.
NETLOAD_SECONDS=${NETLOAD_SECONDS:-60}
unshare -n sh -c "ip link set lo up && exec python3 tools/netload.py --build build/test \
  --clients 14 --seconds $NETLOAD_SECONDS --loss --flood"

# Every fuzz target on its seed corpus, with the per-input time and memory
# limits of scripts/fuzz.sh.
FUZZ_BUILD=build/fuzz scripts/fuzz.sh "$FUZZ_SECONDS"
echo "all tests passed"
