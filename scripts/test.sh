#!/usr/bin/env bash
# Builds everything with ASan + UBSan and passes every test, runs the network
# load tool briefly, then runs each fuzz target for a bounded time on its seed
# corpus (scripts/fuzz.sh SECONDS runs them for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
JOBS=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-15}

# Every test that plays the game opens its fixed UDP port 7801, so all of
# them run in a private network namespace with only loopback up: a game
# already open on this machine (or another run of this script) never meets
# them. Root makes one as it is; any other user through a user namespace of
# its own, in which it is root (files it makes are still its own). Checked
# before anything is built.
if [ "$(id -u)" -eq 0 ]; then
  private_net=(unshare -n)
else
  private_net=(unshare -rn)
fi
if ! "${private_net[@]}" sh -c 'ip link set lo up' 2>/dev/null; then
  echo "test.sh: the tests run in a private network namespace, and \"${private_net[*]}\" is refused here." >&2
  if [ "$(id -u)" -eq 0 ]; then
    echo "Root needs the right to make namespaces (in a container, CAP_SYS_ADMIN)." >&2
  else
    echo "Run the script as root, or as a user allowed to make user namespaces" >&2
    echo "(the sysctl user.max_user_namespaces above 0, and kernel.unprivileged_userns_clone=1 where it exists)." >&2
  fi
  exit 1
fi
# Runs a command in a private network namespace with loopback up.
in_private_net() {
  "${private_net[@]}" sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVI_SANITIZE=ON
cmake --build build/test -j "$JOBS"
# The sanitizers' options of the tests (tests/CMakeLists.txt), which the
# test programs carry and pass on to the games they start, for the games
# this script starts itself; as there, values the caller gives come after
# them and win.
while IFS='=' read -r name value; do
  export "$name=$value${!name:+:${!name}}"
done <build/test/sanitizer_options.txt
# GL tests need a display: every test runs under one virtual X server (the
# tests that watch the keyboard focus or go full screen start their own),
# all in the private network namespace.
# Should LeakSanitizer's own stop-the-world pass crash at a test program's
# exit ("LeakSanitizer has encountered a fatal error") after every test in it
# passed, such tests, and only when every failure is one, run once more. A
# leak it finds, or any other failure, fails the run.
ctest_log=build/test/ctest-output.txt
run_ctest() {
  in_private_net xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build/test --output-on-failure --timeout 300 "$@"
}
if ! run_ctest -j "$JOBS" | tee "$ctest_log"; then
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - .* (\(Failed\|Subprocess aborted\|SEGFAULT\|Timeout\|Exception\))$/x/p' "$ctest_log" | wc -l)
  crashed=$(grep -c "LeakSanitizer has encountered a fatal error" "$ctest_log" || true)
  [ "$failed" -gt 0 ] && [ "$failed" -le "$crashed" ] || exit 1
  echo "only the leak checker crashed: running those tests again"
  run_ctest --rerun-failed
fi

# The programs that start the whole engine inside the test process, each
# once more as a developer runs them: every test of one program in a single
# process, so that a game that leaves anything behind for the next one
# fails here (ctest gives every test a process of its own). As above, a run
# whose every test passed and whose only fault is the leak checker's own
# crash at exit runs once more.
run_whole() {
  in_private_net xvfb-run -a -s "-screen 0 1280x1024x24" \
    env TORVI_TEST_TMP="$PWD/build/test/testtmp" "build/test/tests/$1" 2>&1 | tee "build/test/$1-output.txt"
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
# clients over a lossy relay and one flooder. The host, 14 clients and
# the flooder fill the 16 player slots.
NETLOAD_SECONDS=${NETLOAD_SECONDS:-60}
in_private_net python3 tools/netload.py --build build/test \
  --clients 14 --seconds "$NETLOAD_SECONDS" --loss --flood

# Every fuzz target on its seed corpus, with the per-input time and memory
# limits of scripts/fuzz.sh.
FUZZ_BUILD=build/fuzz scripts/fuzz.sh "$FUZZ_SECONDS"
echo "all tests passed"
