#include "level/script.h"

#include <climits>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/safetext.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "platform/sys/files.h"
#include "world/taskgroup.h"

ScriptCommandProc g_ScriptCommandProc = nullptr;
CScriptScreenHooks g_ScriptScreenHooks;

CScript* g_LevelScript = nullptr;
CScript* g_EventScript = nullptr;
CScript* g_StepScript = nullptr;

namespace {

// The reader's line buffer holds 1023 bytes; longer lines arrive in pieces.
constexpr size_t kLineMax = 1023;
constexpr size_t kNameMax = 255;
constexpr size_t kValueMax = 767;
// A script whose commands run scripts could otherwise recurse without end.
constexpr int kMaxNesting = 16;

thread_local int t_Nesting = 0;

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

bool IsLead(char c) { return platform::IsSjisLeadByte(static_cast<unsigned char>(c)); }

// Script lines are trimmed of spaces, CR and LF only: a tab stays part of
// the text.
std::string TrimScriptLine(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && blank(text[start])) ++start;
    return text.substr(start, end - start);
}

// At most max bytes of text, never ending inside a double-byte character.
std::string Head(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t i = 0;
    while (i < max) {
        size_t w = IsLead(text[i]) && i + 1 < text.size() ? 2 : 1;
        if (i + w > max) break;
        i += w;
    }
    return text.substr(0, i);
}

// The file's lines as a text-mode reader with a 1024-byte buffer sees them:
// CR LF reads as LF, line ends are dropped, a longer line comes in pieces of
// at most 1023 bytes (whole double-byte characters), and a NUL ends the text
// of its line.
void ReadScriptLines(const uint8_t* bytes, size_t size, std::vector<std::string>& lines) {
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
        text += static_cast<char>(bytes[i]);
    }
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        bool ended = false;
        while (i < text.size()) {
            if (text[i] == '\n') {
                if (i - start + 1 > kLineMax) break;  // the line end is read alone
                ++i;
                ended = true;
                break;
            }
            size_t w = IsLead(text[i]) && i + 1 < text.size() && text[i + 1] != '\n' ? 2 : 1;
            if (i - start + w > kLineMax) break;
            i += w;
        }
        std::string line = text.substr(start, i - start - (ended ? 1 : 0));
        size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        lines.push_back(std::move(line));
    }
}

// Fills a store from script lines. Timed files name their scripts by frame
// offsets from a running base; the others by the name as written.
class ScriptParser {
public:
    ScriptParser(const std::string& path, bool timed, std::map<std::string, std::string>& store)
        : path_(path), timed_(timed), store_(store) {}

    void Line(const std::string& line) {
        if (inBlock_) {
            std::string t = TrimScriptLine(line);
            if (t == "}") {
                if (keepBlock_) store_[blockName_] = blockText_;
                inBlock_ = false;
                blockText_.clear();
            } else {
                blockText_ += t;
            }
            return;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) return;
        std::string key = Head(line.substr(0, colon), kNameMax);
        std::string value = TrimScriptLine(Head(line.substr(colon + 1), kValueMax));
        bool block = value == "{";
        std::string name;
        bool named = Name(key, block, name);
        if (block) {
            inBlock_ = true;
            keepBlock_ = named;
            blockName_ = name;
        } else if (named) {
            store_[name] = value;
        }
    }

private:
    // False (logged) when a timed number leaves the frame counter's range;
    // such a script could never run and the base stays.
    bool Name(const std::string& key, bool block, std::string& name) {
        if (!timed_) {
            name = key;
            return true;
        }
        int n = ToInt(key);
        if (block ? n < 0 : key == "-1") {
            name = std::to_string(n);
            return true;
        }
        long long v = base_ + static_cast<long long>(n);
        if (v < INT_MIN || v > INT_MAX) {
            Print("CScript: " + path_ + ": frame number out of range at \"" + key + "\"");
            return false;
        }
        base_ = v;
        name = std::to_string(v);
        return true;
    }

    std::string path_;
    bool timed_;
    std::map<std::string, std::string>& store_;
    long long base_ = 0;
    bool inBlock_ = false;
    bool keepBlock_ = false;
    std::string blockName_;
    std::string blockText_;
};

}  // namespace

CScript::CScript() { Kill(); }

CScript::~CScript() = default;

void CScript::Reset() {
    if (g_ModelGroup) g_ModelGroup->DeleteAll();
    if (g_ScriptScreenHooks.ClearSprites) g_ScriptScreenHooks.ClearSprites();
    if (g_ScriptScreenHooks.ResetTelop) g_ScriptScreenHooks.ResetTelop();
    m_ControlLock = 0;
}

void CScript::Update() {
    if (IsDead()) return;
    CTask::Update();
    RunNamed(std::to_string(Age).c_str());
}

void CScript::LoadFile(const char* path) { Load(path, kModeTimed); }
void CScript::LoadEventFile(const char* path) { Load(path, kModeNamed); }
void CScript::LoadMessageFile(const char* path) { Load(path, kModeStepped); }

void CScript::Load(const char* path, Mode mode) {
    if (!path || !FileExists(path)) return;
    Clear();
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return;
    LoadText(bytes.data(), bytes.size(), mode, path);
}

void CScript::LoadText(const uint8_t* data, size_t size, Mode mode, const char* name) {
    Clear();
    std::vector<std::string> lines;
    ReadScriptLines(data, size, lines);
    ScriptParser parser(name ? name : "", mode == kModeTimed, m_Store);
    for (const std::string& line : lines) parser.Line(line);
    m_Mode = mode;
}

void CScript::Clear() {
    m_Store.clear();
    m_ControlLock = 0;
}

void CScript::Kill() {
    CTask::Kill();
    m_ControlLock = 0;
}

void CScript::Start() {
    if (m_Mode == kModeTimed) {
        Age = 0;
        Activate();
    } else if (m_Mode == kModeStepped) {
        m_StepCounter = 0;
    }
    RunNamed("0");
}

void CScript::Run(const char* name, const char* a, const char* b) {
    if (!name) return;
    auto it = m_Store.find(name);
    if (it == m_Store.end()) return;
    if (t_Nesting >= kMaxNesting) {
        Print(std::string("CScript: scripts nested too deep; \"") + name + "\" not run");
        return;
    }
    // A command may clear the store or load another file: run a copy.
    std::string text = it->second;
    // The values are names from the network: none may end its command or open a quote.
    if (a) {
        ReplaceAll(text, "<a>", ScriptSafeValue(a));
        ReplaceAll(text, "<b>", ScriptSafeValue(b ? b : ""));
    }
    ++t_Nesting;
    ExecuteText(text);
    --t_Nesting;
}

void CScript::RunNext() {
    if (m_StepCounter < INT_MAX) ++m_StepCounter;
    RunNamed(std::to_string(m_StepCounter).c_str());
}

void CScript::RequestRun() {
    if (!m_Store.empty()) m_ControlLock = 1;
}

void CScript::RunScriptMinus1() {
    if (g_ScriptScreenHooks.ResetFade) g_ScriptScreenHooks.ResetFade();
    if (g_ScriptScreenHooks.ResetTelop) g_ScriptScreenHooks.ResetTelop();
    if (g_ScriptScreenHooks.ClearSprites) g_ScriptScreenHooks.ClearSprites();
    RunNamed("-1");
}

void CScript::ExecuteText(const std::string& text) {
    StringList pieces;
    SplitLine(pieces, text, ";");
    for (const std::string& piece : pieces) ExecuteLine(piece.c_str());
}

void CScript::ExecuteLine(const char* line) {
    if (g_ScriptCommandProc) g_ScriptCommandProc(*this, line ? line : "");
}
