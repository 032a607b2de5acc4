// nga_pack: writes and lists "NGA0" pack archives.
//
//   nga_pack -o OUT.nga [-r ROOT] [-z|-Z] [-s|-S] FILE...
//   nga_pack -l ARCHIVE
//
// -z / -Z turn compression on / off and -s / -S scrambling on / off for the
// files that follow, so one archive can mix all four kinds of entry. Names
// are the files' paths relative to ROOT with '\' separators, or, without
// -r, the file names alone. Names are stored as their bytes (the game looks
// them up as CP932). -l prints each entry and whether it reads back.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "platform/sys/files.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: nga_pack -o OUT.nga [-r ROOT] [-z|-Z] [-s|-S] FILE...\n"
                 "       nga_pack -l ARCHIVE\n"
                 "  -z/-Z  compress the files that follow / stop compressing\n"
                 "  -s/-S  scramble the files that follow / stop scrambling\n"
                 "  -r     store names relative to ROOT ('\\' separated), else file names\n");
    return 2;
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// A stable seed byte per name, so archives come out the same every run.
uint8_t SeedFor(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return static_cast<uint8_t>(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
}

bool NameFor(const std::string& file, const std::string& root, std::string& name) {
    fs::path abs = Absolute(file);
    if (root.empty()) {
        name = abs.filename().string();
        return !name.empty();
    }
    fs::path rel = abs.lexically_relative(Absolute(root));
    name = rel.string();
    if (name.empty() || name == "." || name.rfind("..", 0) == 0) return false;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return true;
}

int List(const std::string& archive) {
    CPack pack;
    if (!pack.Open(Absolute(archive), false)) {
        std::fprintf(stderr, "nga_pack: %s is not a readable NGA0 archive\n", archive.c_str());
        return 1;
    }
    int bad = 0;
    for (const auto& [key, entry] : pack.GetIndex()) {
        const PackRecord& r = entry->GetRecord();
        PackBuffer bytes;
        uint32_t size = 0;
        bool ok = entry->Load(&bytes, &size) == 0;
        entry->Unload();
        if (!ok) ++bad;
        std::printf("%-40s %10u %10u %c%c %s\n", entry->GetName().c_str(), r.unpackedSize, r.storedSize,
                    entry->m_Compressed ? 'z' : '-', entry->m_Scrambled ? 's' : '-', ok ? "ok" : "UNREADABLE");
    }
    std::printf("%zu entries\n", pack.GetEntryCount());
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, root;
    uint8_t flags = 0;
    std::vector<PackSource> files;
    std::vector<std::string> inputs;
    std::vector<uint8_t> inputFlags;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-l") {
            if (i + 1 >= argc || argc != 3) return Usage();
            return List(argv[i + 1]);
        } else if (a == "-o" || a == "-r") {
            if (i + 1 >= argc) return Usage();
            (a == "-o" ? out : root) = argv[++i];
        } else if (a == "-z") {
            flags |= kPackCompressed;
        } else if (a == "-Z") {
            flags &= ~kPackCompressed;
        } else if (a == "-s") {
            flags |= kPackScrambled;
        } else if (a == "-S") {
            flags &= ~kPackScrambled;
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            inputs.push_back(a);
            inputFlags.push_back(flags);
        }
    }
    if (out.empty() || inputs.empty()) return Usage();

    for (size_t i = 0; i < inputs.size(); ++i) {
        PackSource s;
        if (!NameFor(inputs[i], root, s.name)) {
            std::fprintf(stderr, "nga_pack: %s is not below %s\n", inputs[i].c_str(), root.c_str());
            return 1;
        }
        if (!platform::ReadWholeFile(Absolute(inputs[i]), s.bytes)) {
            std::fprintf(stderr, "nga_pack: cannot read %s\n", inputs[i].c_str());
            return 1;
        }
        s.flags = inputFlags[i];
        s.seed = SeedFor(s.name);
        files.push_back(std::move(s));
    }
    std::string error;
    if (!WritePackArchive(Absolute(out), files, &error)) {
        std::fprintf(stderr, "nga_pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("nga_pack: %zu files into %s\n", files.size(), out.c_str());
    return 0;
}
