// The configuration and profile store: a text file of "key,value" lines read
// whole at construction and written back whole at destruction when
// something was set.
#pragma once
#include <map>
#include <string>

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

    const std::string& GetPath() const { return path_; }
    const std::map<std::string, std::string>& Entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
    bool modified_ = false;
    std::string path_;
    std::string separator_ = ",";
};

// The chosen character, from "profile\local.ini" (default 1).
extern int g_CharacterID;
void LoadLocalProfile();
void SaveLocalProfile();
