/*
 * Keeps a file of key-value lines in an ordered map. Load or LoadText fill the map through
 * AddLines, the getters and setters work on it, and Save writes the whole map back through a
 * temporary file. Setters mark the store modified, and Save writes only then. The destructor calls
 * Save, so a store that was only read leaves its file untouched. LoadLocalProfile and
 * SaveLocalProfile each open the profile for one value and rely on that destructor for any write.
 */
#include "foundation/keyvalue.h"

#include <atomic>
#include <vector>

#include "foundation/log.h"
#include "foundation/util.h"
#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/sync.h"

int g_CharacterID = 1;

namespace {

const char kEngineLog[] = "log\\torvi.txt";

// A temporary name beside the file, unique across threads and processes
// sharing the folder.
std::string TempPathFor(const std::string& path) {
    // Atomic, so two threads saving the same path in the same nanosecond still get different
    // names.
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(platform::NowNs()) + "-" + std::to_string(platform::CurrentThreadTag()) +
           "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

CKeyValueFile::CKeyValueFile(const std::string& path) { Load(path, ","); }

// Save's result is dropped here; a failed write has only its log line to show for it.
CKeyValueFile::~CKeyValueFile() { Save(); }

void CKeyValueFile::Load(const std::string& path, const std::string& separator) {
    modified_ = false;
    // Only the first character is used as the separator (see AddLines), so an empty separator
    // would leave nothing to index.
    separator_ = separator.empty() ? std::string(",") : separator;
    path_ = MakeFullPath(path);
    // A missing or unreadable file leaves an empty store, not an error; the first Save creates it.
    if (!FileExists(path_)) return;
    std::vector<std::string> lines;
    if (!ReadFileLines(path_, lines)) return;
    AddLines(lines);
}

void CKeyValueFile::LoadText(const uint8_t* data, size_t size) {
    entries_.clear();
    modified_ = false;
    std::vector<std::string> lines;
    SplitTextLines(data, size, lines);
    AddLines(lines);
}

void CKeyValueFile::AddLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // The split is at the first separator, so "a,b,c" gives key "a" and value "b,c", and ",x"
        // gives the empty key.
        size_t sep = line.find(separator_[0]);
        if (sep == std::string::npos) continue;
        entries_[line.substr(0, sep)] = line.substr(sep + 1);
    }
}

int CKeyValueFile::GetInt(const std::string& key, int def) {
    // An empty stored value and an absent key both give the default, but "0" gives 0.
    const std::string& value = entries_[key];
    return value.empty() ? def : ToInt(value);
}

void CKeyValueFile::GetString(const std::string& key, std::string& out, const std::string& def) {
    const std::string& value = entries_[key];
    out = value.empty() ? def : value;
}

void CKeyValueFile::SetString(const std::string& key, const std::string& value) {
    entries_[key] = value;
    modified_ = true;
}

void CKeyValueFile::SetInt(const std::string& key, int value) { SetString(key, std::to_string(value)); }

// After this, GetInt and GetString return their defaults for the key.
void CKeyValueFile::ClearValue(const std::string& key) { entries_[key] = ""; }

std::string CKeyValueFile::SaveText(size_t* skipped) const {
    std::string text;
    size_t dropped = 0;
    for (const auto& [key, value] : entries_) {
        // A line end in either, or a comma in the key, would read back as
        // other entries than the ones stored.
        if (key.find_first_of(",\n") != std::string::npos || value.find('\n') != std::string::npos) {
            ++dropped;
            continue;
        }
        text += key;
        text += ',';
        text += value;
        text += "\r\n";  // text mode: CR LF on disk
    }
    if (skipped) *skipped = dropped;
    return text;
}

bool CKeyValueFile::Save() {
    // A store that was never set skips the write entirely, including the folder creation.
    if (!modified_) return true;
    size_t skipped = 0;
    std::string text = SaveText(&skipped);
    for (size_t i = 0; i < skipped; ++i)
        WriteLogLine(kEngineLog, "CKeyValueFile: skipped an entry that cannot be stored in " + path_ + "\n");
    std::string dir = GetFileDir(path_);
    if (!dir.empty()) platform::MakeDirectory(dir);  // one level; an existing folder is fine
    std::string temp = TempPathFor(path_);
    // The temporary file is removed on failure so a partial write leaves nothing behind.
    if (!platform::WriteWholeFile(temp, text.data(), text.size())) {
        platform::RemoveFile(temp);
        WriteLogLine(kEngineLog, "CKeyValueFile: cannot write " + temp + "\n");
        return false;
    }
    if (!platform::RenameFile(temp, path_)) {
        platform::RemoveFile(temp);
        WriteLogLine(kEngineLog, "CKeyValueFile: cannot replace " + path_ + "\n");
        return false;
    }
    // Cleared only after the rename succeeds, so a failed Save is retried by the next Save or the
    // destructor.
    modified_ = false;
    return true;
}

void LoadLocalProfile() {
    CKeyValueFile profile("profile\\local.ini");
    // Only a getter is used, so the store stays unmodified and its destructor writes nothing.
    g_CharacterID = profile.GetInt("CharacterID", 1);
}

void SaveLocalProfile() {
    CKeyValueFile profile("profile\\local.ini");
    // SetInt marks the store modified; the file is written when profile goes out of scope at the
    // end of this function.
    profile.SetInt("CharacterID", g_CharacterID);
}
