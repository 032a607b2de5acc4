// Key-value files: read whatever text a file holds, use the store, write it,
// and check that what was written reads back as the store that wrote it.
// All in memory: the store parses and writes the same text a file carries.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "foundation/keyvalue.h"

namespace {

std::map<std::string, std::string> Storable(const std::map<std::string, std::string>& entries) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : entries) {
        if (key.find_first_of(",\n") != std::string::npos || value.find('\n') != std::string::npos) continue;
        out[key] = value;  // lines end in CR LF, so even a value ending in CR reads back whole
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never saved: its path names no folder that exists, and it is never destroyed.
    static CKeyValueFile* store = new CKeyValueFile("/nonexistent/torvi-fuzz/fuzz.ini");
    store->LoadText(data, size);
    std::string s;
    store->GetString("Title", s, "none");
    store->GetInt("CharacterID", 1);
    store->ClearValue("GIC_History0");
    store->SetInt("touched", static_cast<int>(size));
    const std::string text = store->SaveText();
    const std::map<std::string, std::string> saved = Storable(store->Entries());
    store->LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (store->Entries() != saved) std::abort();
    return 0;
}
