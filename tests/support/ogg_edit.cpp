/*
 * Edits Ogg Vorbis byte images for tests. WithComments splits the file into pages with libogg and
 * takes the first three packets as the Vorbis headers. It then swaps the second packet for a
 * comment header built by libvorbis and repages the headers. The later pages are copied after them
 * with renumbered sequence numbers and fresh checksums. Pages walks the raw page headers without
 * libogg, and the other edits use it to rewrite a granule position, cut at a page boundary or
 * corrupt a page.
 */
#include "support/ogg_edit.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstring>

namespace torvi_test::ogg_edit {

namespace {

struct Page {
    std::vector<uint8_t> header, body;
};

void Append(std::vector<uint8_t>& out, const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
}

}  // namespace

std::vector<uint8_t> WithComments(const std::vector<uint8_t>& ogg, const std::vector<std::string>& comments) {
    // Split into pages.
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into the sync buffer at once; pageout then yields each complete page,
    // and trailing bytes that form no page are dropped.
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buf, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    std::vector<Page> pages;
    ogg_page og;
    while (ogg_sync_pageout(&sync, &og) == 1) {
        pages.push_back({std::vector<uint8_t>(og.header, og.header + og.header_len),
                         std::vector<uint8_t>(og.body, og.body + og.body_len)});
    }
    ogg_sync_clear(&sync);
    if (pages.empty()) return {};

    // The three header packets and the page the last of them ends on.
    ogg_stream_state in;
    int serial = 0;
    std::vector<std::vector<uint8_t>> headers;
    size_t headerPages = 0;
    // Packets are read under the first page's serial number, and headerPages ends up counting
    // every page read up to where the third packet ends.
    for (size_t i = 0; i < pages.size() && headers.size() < 3; ++i) {
        ogg_page p{pages[i].header.data(), long(pages[i].header.size()), pages[i].body.data(), long(pages[i].body.size())};
        if (i == 0) {
            serial = ogg_page_serialno(&p);
            ogg_stream_init(&in, serial);
        }
        ogg_stream_pagein(&in, &p);
        ogg_packet op;
        while (headers.size() < 3 && ogg_stream_packetout(&in, &op) == 1)
            headers.emplace_back(op.packet, op.packet + op.bytes);
        headerPages = i + 1;
    }
    ogg_stream_clear(&in);
    // An input with fewer than three packets, an empty one included, yields an empty result.
    if (headers.size() < 3) return {};

    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
    ogg_packet commentPacket;
    vorbis_commentheader_out(&vc, &commentPacket);

    std::vector<uint8_t> out;
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet op{};
    op.packet = headers[0].data();
    op.bytes = long(headers[0].size());
    op.b_o_s = 1;
    ogg_stream_packetin(&os, &op);
    long pageNo = 0;
    // Flushing right after the identification packet puts it alone on the first page; the comment
    // and setup packets are flushed together onto the next pages.
    while (ogg_stream_flush(&os, &og)) {
        Append(out, og);
        ++pageNo;
    }
    // headers[1], the old comment packet, is not used; the new packet takes its number.
    commentPacket.packetno = 1;
    ogg_stream_packetin(&os, &commentPacket);
    op = ogg_packet{};
    op.packet = headers[2].data();
    op.bytes = long(headers[2].size());
    op.packetno = 2;
    ogg_stream_packetin(&os, &op);
    while (ogg_stream_flush(&os, &og)) {
        Append(out, og);
        ++pageNo;
    }
    ogg_stream_clear(&os);
    ogg_packet_clear(&commentPacket);
    vorbis_comment_clear(&vc);

    // The audio pages as they were, renumbered after the new header pages.
    for (size_t i = headerPages; i < pages.size(); ++i, ++pageNo) {
        Page p = pages[i];
        // Bytes 18 to 21 hold the page sequence number, little-endian. If the new headers fill 2
        // pages and the old ones filled 3, old page 3 becomes page 2.
        for (int b = 0; b < 4; ++b) p.header[18 + b] = static_cast<uint8_t>(pageNo >> (8 * b));
        ogg_page pg{p.header.data(), long(p.header.size()), p.body.data(), long(p.body.size())};
        // The CRC covers both header and body, so every changed page needs it redone.
        ogg_page_checksum_set(&pg);
        Append(out, pg);
    }
    return out;
}

std::vector<OggPage> Pages(const std::vector<uint8_t>& ogg) {
    std::vector<OggPage> pages;
    size_t pos = 0;
    // A page header is 27 bytes starting with "OggS", and byte 26 counts the lacing bytes that
    // follow, whose sum is the body size. Lacing 255 and 10 gives 27+2+265 = 294 bytes. The scan
    // stops at the first bytes that are not a complete page.
    while (pos + 27 <= ogg.size() && std::memcmp(&ogg[pos], "OggS", 4) == 0) {
        size_t segments = ogg[pos + 26], size = 27 + segments;
        if (pos + size > ogg.size()) break;
        for (size_t i = 0; i < segments; ++i) size += ogg[pos + 27 + i];
        if (pos + size > ogg.size()) break;
        int64_t granule = 0;
        std::memcpy(&granule, &ogg[pos + 6], 8);
        pages.push_back({pos, size, granule});
        pos += size;
    }
    return pages;
}

std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule) {
    const std::vector<OggPage> pages = Pages(ogg);
    if (pages.empty()) return ogg;
    const OggPage& last = pages.back();
    // The granule is written little-endian byte by byte into bytes 6 to 13 of the page, then the
    // checksum is redone.
    for (int b = 0; b < 8; ++b) ogg[last.at + 6 + b] = static_cast<uint8_t>(uint64_t(granule) >> (8 * b));
    const long headerLen = 27 + ogg[last.at + 26];
    ogg_page pg{&ogg[last.at], headerLen, &ogg[last.at + headerLen], long(last.size - headerLen)};
    ogg_page_checksum_set(&pg);
    return ogg;
}

std::vector<uint8_t> FirstPages(const std::vector<uint8_t>& ogg, size_t count) {
    const std::vector<OggPage> pages = Pages(ogg);
    // A count at or past the number of pages keeps the whole input; a count of 0 keeps nothing
    // when there is a page.
    const size_t end = count < pages.size() ? pages[count].at : ogg.size();
    return std::vector<uint8_t>(ogg.begin(), ogg.begin() + std::ptrdiff_t(end));
}

std::vector<uint8_t> WithDamagedPage(std::vector<uint8_t> ogg, int64_t granule) {
    for (const OggPage& p : Pages(ogg))
        if (p.granule == granule) ogg[p.at + p.size - 1] ^= 0x5a;
    return ogg;
}

}  // namespace torvi_test::ogg_edit
