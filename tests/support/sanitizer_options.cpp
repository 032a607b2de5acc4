// The sanitizers' options of every test program (tests/CMakeLists.txt holds
// them), and of every process it starts: a game, a shell that starts one.
// The runner's own values come after the program's and win flag by flag;
// the children get the same through the environment, so a game a test
// starts reports leaks and aborts exactly as the test itself does.
#include <cstdlib>
#include <string>

extern "C" const char* __asan_default_options() { return TORVI_TEST_ASAN_OPTIONS; }
extern "C" const char* __lsan_default_options() { return TORVI_TEST_LSAN_OPTIONS; }
extern "C" const char* __ubsan_default_options() { return TORVI_TEST_UBSAN_OPTIONS; }
// The leak list is the tests' alone (given in the options), not the one
// the game carries for a sanitizer build run by hand.
extern "C" const char* __lsan_default_suppressions() { return ""; }

namespace {

void PassOn(const char* name, const char* defaults) {
    const char* given = std::getenv(name);
    const std::string options = given && *given ? std::string(defaults) + ":" + given : std::string(defaults);
    setenv(name, options.c_str(), 1);
}

// Before main, while the process has no other thread. Tests have no D-Bus
// session: without an address, D-Bus tries to start one for the display
// when SDL starts, and keeps what it read for that to the end of the
// process. A value the runner gives wins.
const bool g_childrenShareOptions = [] {
    PassOn("ASAN_OPTIONS", TORVI_TEST_ASAN_OPTIONS);
    PassOn("LSAN_OPTIONS", TORVI_TEST_LSAN_OPTIONS);
    PassOn("UBSAN_OPTIONS", TORVI_TEST_UBSAN_OPTIONS);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    return true;
}();

}  // namespace
