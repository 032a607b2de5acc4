/*
 * Maps game paths onto the native filesystem. Relative paths are joined to the program directory,
 * backslashes after that root become slashes while Shift-JIS two-byte characters are copied whole,
 * and each missing component is then matched case-insensitively against its folder. Every file
 * operation below resolves its path through NativePath. The program directory is set by
 * SetProgramDir or, on first use, taken from the executable's location.
 */
#include "platform/sys/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {

// Always ends with '/' once set, so a relative game path can be appended directly.
std::string g_programDir;

bool StatPath(const std::string& p, struct stat* st) { return ::stat(p.c_str(), st) == 0; }

// Compares only ASCII letters without regard to case; all other bytes must match exactly.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Converts the separators of a game path; the Shift-JIS rule only applies to
// the game's own part of the name, never to the native program folder.
std::string ConvertSeparators(const std::string& p, size_t from) {
    std::string out = p.substr(0, from);
    out.reserve(p.size());
    for (size_t i = from; i < p.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // A Shift-JIS trail byte can equal '\\', so the lead byte and its trail byte are copied
        // together and never converted.
        if (IsSjisLeadByte(c) && i + 1 < p.size()) {
            out += p[i];
            out += p[++i];
        } else if (c == '\\') {
            out += '/';
        } else {
            out += p[i];
        }
    }
    return out;
}

// Walks the path component by component and replaces each one that does not
// exist by a case-insensitive match in its folder, when there is one.
std::string ResolveCase(const std::string& path) {
    struct stat st;
    // Fast path: a path that already exists is returned unchanged.
    if (StatPath(path, &st)) return path;
    std::string out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out = "/";
        i = 1;
    }
    bool missing = false;
    // Using <= lets the last component, which has no '/' after it, go through the loop body.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string comp = path.substr(i, j - i);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            // After the first component that cannot be matched, the rest of the path is kept as
            // given, since a missing folder cannot be listed. "." and ".." are never replaced.
            if (!missing && !StatPath(candidate, &st) && comp != "." && comp != "..") {
                bool found = false;
                if (DIR* d = ::opendir(out.empty() ? "." : out.c_str())) {
                    std::vector<std::string> matches;
                    while (dirent* e = ::readdir(d)) {
                        if (EqualsNoCase(comp, e->d_name)) matches.emplace_back(e->d_name);
                    }
                    ::closedir(d);
                    if (!matches.empty()) {
                        // When several names differ only in case, the smallest in byte order is
                        // chosen so the result stays the same from run to run. For example,
                        // "data/Save.DAT" with a folder "Data" holding "save.dat" becomes
                        // "Data/save.dat".
                        std::sort(matches.begin(), matches.end());
                        candidate = out + matches.front();
                        found = true;
                    }
                }
                if (!found) missing = true;
            }
            out = candidate;
        }
        // Restores the separator, so a trailing '/' in the input stays in the output.
        if (j < path.size()) out += '/';
        i = j + 1;
    }
    return out;
}

}  // namespace

void SetProgramDir(const std::string& dir) {
    const std::string given = dir.empty() ? std::string(".") : dir;
    char buf[PATH_MAX];
    // If realpath fails, the name as given is kept rather than rejected.
    std::string d = ::realpath(given.c_str(), buf) ? std::string(buf) : given;
    if (d.back() != '/') d += '/';
    g_programDir = d;
}

const std::string& ProgramDir() {
    // The program directory is filled in lazily from the executable's folder on first use.
    if (g_programDir.empty()) SetProgramDir(ExecutableDir());
    return g_programDir;
}

std::string ExecutableDir() {
    char buf[PATH_MAX];
    // readlink does not add a terminator; one byte is kept spare and the length it returns is used
    // instead. The result keeps its trailing '/'.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

std::string NativePath(const std::string& gamePath) {
    const std::string& root = ProgramDir();
    std::string full;
    size_t from = 0;
    // A path already under the root has only the part after the root converted. An absolute path
    // starting with '/' or '\\' is converted from its first byte. Anything else is joined to the
    // root, so "sound\\bgm.wav" with root "/opt/game/" becomes "/opt/game/sound/bgm.wav".
    if (gamePath.compare(0, root.size(), root) == 0) {
        full = gamePath;
        from = root.size();
    } else if (!gamePath.empty() && (gamePath[0] == '/' || gamePath[0] == '\\')) {
        full = gamePath;
    } else {
        full = root + gamePath;
        from = root.size();
    }
    return ResolveCase(ConvertSeparators(full, from));
}

FILE* OpenFile(const std::string& gamePath, const char* mode) {
    std::string p = NativePath(gamePath);
    struct stat st;
    // A directory is refused with EISDIR, so callers get null instead of a stream they cannot read
    // as a file.
    if (StatPath(p, &st) && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return std::fopen(p.c_str(), mode);
}

bool PathExists(const std::string& gamePath) {
    struct stat st;
    return StatPath(NativePath(gamePath), &st);
}

bool IsDirectory(const std::string& gamePath) {
    struct stat st;
    return StatPath(NativePath(gamePath), &st) && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& gamePath) {
    // The 0755 mode is still reduced by the process umask.
    return ::mkdir(NativePath(gamePath).c_str(), 0755) == 0;
}

bool RemoveFile(const std::string& gamePath) { return ::unlink(NativePath(gamePath).c_str()) == 0; }

bool RemoveDirectory(const std::string& gamePath) { return ::rmdir(NativePath(gamePath).c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    // Each side is resolved on its own; a target that does not exist yet keeps the case it was
    // given.
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool ReadWholeFile(const std::string& gamePath, std::vector<uint8_t>& out) {
    // The vector is cleared first; after a read error it holds whatever was read before the error,
    // and the call returns false.
    out.clear();
    FILE* f = OpenFile(gamePath, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& gamePath, const void* data, size_t size) {
    FILE* f = OpenFile(gamePath, "wb");
    if (!f) return false;
    // A zero size skips fwrite entirely, so data may be null in that case.
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Buffered data is flushed at fclose, so a failed close also counts as a failed write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool ListDirectory(const std::string& gamePath, std::vector<DirEntry>& out) {
    out.clear();
    std::string dir = NativePath(gamePath);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        DirEntry de;
        de.name = e->d_name;
        struct stat st;
        // The directory flag comes from stat, which follows symbolic links; an entry that cannot
        // be stat'ed is listed as a file.
        de.isDirectory = StatPath(dir + de.name, &st) && S_ISDIR(st.st_mode);
        out.push_back(std::move(de));
    }
    ::closedir(d);
    // Entries are sorted by byte-wise name so the listing does not depend on readdir's order.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return true;
}

}  // namespace platform
