// The configuration and profile store: a text file of "key,value" lines read
// whole at construction and written back whole at destruction when
// something was set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CKeyValueFile {
public:
    // path: relative to the program folder, or absolute.
    explicit CKeyValueFile(const std::string& path);
    ~CKeyValueFile();
    CKeyValueFile(const CKeyValueFile&) = delete;
    CKeyValueFile& operator=(const CKeyValueFile&) = delete;

    // Called by the constructor. Lines without the separator's first
    // character are skipped; the last line of a key wins.
    void Load(const std::string& path, const std::string& separator);
    // Replaces the entries with those of a file's text (read as Load reads
    // a file); the store is then unmodified.
    void LoadText(const uint8_t* data, size_t size);

    // The value as atoi reads it; the default when the value is empty or the
    // key absent (an absent key is added with the empty value).
    int GetInt(const std::string& key, int def);
    void GetString(const std::string& key, std::string& out, const std::string& def);
    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, int value);
    // Sets the empty value without marking the store modified.
    void ClearValue(const std::string& key);

    // Writes the file when modified, in key order, each line ended by CR LF
    // as text mode stores it: a temporary file beside it, renamed over
    // it, so a failed save leaves the old file whole. True when nothing
    // needed saving or the save succeeded.
    bool Save();
    // The text Save writes; `skipped` counts the entries that cannot be stored.
    std::string SaveText(size_t* skipped = nullptr) const;

    const std::string& GetPath() const { return path_; }
    const std::map<std::string, std::string>& Entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
    bool modified_ = false;
    std::string path_;
    std::string separator_ = ",";

    void AddLines(const std::vector<std::string>& lines);
};

// The chosen character, from "profile\local.ini" (default 1).
extern int g_CharacterID;
void LoadLocalProfile();
void SaveLocalProfile();
