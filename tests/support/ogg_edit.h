// Ogg Vorbis files edited for tests: chosen comment tags, a last page that
// claims another length, a damaged page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvi_test::ogg_edit {

// A copy of an Ogg Vorbis file whose comment header holds exactly these
// comments ("NAME=value", UTF-8).
std::vector<uint8_t> WithComments(const std::vector<uint8_t>& ogg, const std::vector<std::string>& comments);
// A copy whose last page claims this granule position (the stream's length
// in frames as a decoder reads it), with its checksum redone.
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule);

// The pages of an Ogg file as they lie: where each starts, its size and the
// granule position it claims (the frames decoded once its packets are).
struct OggPage {
    size_t at, size;
    int64_t granule;
};
std::vector<OggPage> Pages(const std::vector<uint8_t>& ogg);
// The first `count` pages.
std::vector<uint8_t> FirstPages(const std::vector<uint8_t>& ogg, size_t count);
// A copy with one byte of the page that claims this granule position changed
// and its checksum left as it was, so a decoder drops the page.
std::vector<uint8_t> WithDamagedPage(std::vector<uint8_t> ogg, int64_t granule);

}  // namespace torvi_test::ogg_edit
