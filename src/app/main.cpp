// The Linux entry: reads the run options, then hands over to WinMain.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/winmain.h"
#include "platform/sys/files.h"
#include "platform/sys/mirror.h"
#include "platform/sys/options.h"
#include "platform/sys/process.h"
#include "platform/sys/text.h"

int main(int argc, char** argv) {
    platform::GuardStandardStreams();
    platform::CatchEndSignals();
    platform::UseUtf8CharacterType();
    platform::RunOptions& opts = platform::Options();
    std::string error;
    if (!platform::ParseCommandLine(argc, argv, opts, error)) {
        std::fprintf(stderr, "torvi: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: torvi [--game DIR] [--headless] [--quit-after N] [--exec-at N LINE]... "
                     "[--seed N] [--bind ADDR]\n");
        return 2;
    }
    // A folder that is not there is named, not made: the game would fill it
    // with its logs and settings and run without data.
    std::error_code ec;
    if (!opts.gameDir.empty() && !std::filesystem::is_directory(opts.gameDir, ec)) {
        std::fprintf(stderr, "torvi: the game folder \"%s\" %s\n", opts.gameDir.c_str(),
                     std::filesystem::exists(opts.gameDir, ec) ? "is not a folder" : "does not exist");
        return 1;
    }
    platform::SetProgramDir(opts.gameDir.empty() ? platform::ExecutableDir() : opts.gameDir);
    const int code = WinMain();
    platform::StopMirrorOutput();
    return code;
}
