// Message-window commands from a script file: pieces separated by ';' are
// "CR", "Clear", "Step", "Type n", "Speed n", "Frames n", "Font n" or else a
// text to add. Afterwards the window's invariants must hold: lines in range,
// every slot unused or with a width, the reveal never past the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/eroge.h"

namespace {

bool StartsWith(const std::string& s, const char* p, int* value) {
    const std::string prefix(p);
    if (s.compare(0, prefix.size(), prefix) != 0) return false;
    *value = std::atoi(s.c_str() + prefix.size());
    return true;
}

void Check(const CStaticEroge& e) {
    if (e.m_WriteLine < 0 || e.m_WriteLine >= CStaticEroge::kLineCount) __builtin_trap();
    if (e.m_RevealLine < 0 || e.m_RevealLine >= CStaticEroge::kLineCount) __builtin_trap();
    for (const CErogeLine& l : e.m_Lines)
        if (!l.IsUnused() && l.revealed > l.width && l.revealed != -1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CStaticEroge* eroge = [] {
        auto* e = new CStaticEroge();
        e->InitResources();
        return e;
    }();
    eroge->Clear();
    eroge->SetType(0);
    eroge->m_MessageSpeed = 8;
    g_ErogeFontHeight = 20;

    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int pieces = 0;
    while (start <= input.size() && pieces++ < 64) {
        size_t end = input.find(';', start);
        if (end == std::string::npos) end = input.size();
        std::string piece = input.substr(start, end - start);
        piece = piece.c_str();  // script texts end at their first 0 byte
        start = end + 1;
        int n = 0;
        if (piece == "CR") {
            eroge->CR();
        } else if (piece == "Clear") {
            eroge->Clear();
        } else if (piece == "Step") {
            eroge->StepLine();
        } else if (StartsWith(piece, "Type ", &n)) {
            eroge->SetType(n);
        } else if (StartsWith(piece, "Speed ", &n)) {
            eroge->m_MessageSpeed = n;
        } else if (StartsWith(piece, "Frames ", &n)) {
            for (int i = 0; i < (n & 255); ++i) eroge->Update();
        } else if (StartsWith(piece, "Font ", &n)) {
            g_ErogeFontHeight = n % 64;
        } else {
            eroge->Add(piece.c_str());
        }
        Check(*eroge);
    }
    return 0;
}
