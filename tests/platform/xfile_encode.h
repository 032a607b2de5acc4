// Test-side writers for the other two encodings of a .x file: a text file
// turned into its binary form, and any plain file MSZIP-compressed. Kept
// apart from the reader so the tests compare two independent paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace xfile_test {

inline void Put16(std::string& s, uint32_t v) {
    s += char(v & 255);
    s += char((v >> 8) & 255);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline uint32_t ReadLe32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// Text "xof 0302txt 0032" -> "xof 0302bin 0032" (or 0064 floats). Templates
// are dropped; runs of numbers become integer or float lists (a number with
// a '.' or an exponent is a float), names and strings their tokens.
inline std::string TextXToBinary(const std::string& text, bool doubles = false) {
    std::string out = text.substr(0, 8) + "bin " + (doubles ? "0064" : "0032");
    std::vector<uint32_t> ints;
    std::vector<double> floats;
    auto flush = [&] {
        if (!ints.empty()) {
            Put16(out, 6);
            Put32(out, uint32_t(ints.size()));
            for (uint32_t v : ints) Put32(out, v);
            ints.clear();
        }
        if (!floats.empty()) {
            Put16(out, 7);
            Put32(out, uint32_t(floats.size()));
            for (double d : floats) {
                if (doubles) {
                    uint64_t b;
                    std::memcpy(&b, &d, 8);
                    Put32(out, uint32_t(b));
                    Put32(out, uint32_t(b >> 32));
                } else {
                    float f = float(d);
                    uint32_t b;
                    std::memcpy(&b, &f, 4);
                    Put32(out, b);
                }
            }
            floats.clear();
        }
    };
    size_t i = 16, n = text.size();
    int skipDepth = -1, depth = 0;
    while (i < n) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '{' || c == '}') {
            flush();
            if (c == '{') ++depth; else --depth;
            if (skipDepth < 0) Put16(out, c == '{' ? 10 : 11);
            if (c == '}' && depth == skipDepth) skipDepth = -1;
            ++i;
            continue;
        }
        if (c == '<') {
            size_t e = text.find('>', i);
            if (skipDepth < 0) {
                Put16(out, 5);
                out.append(16, '\0');
            }
            i = e + 1;
            continue;
        }
        if (c == '"') {
            size_t e = text.find('"', i + 1);
            flush();
            if (skipDepth < 0) {
                Put16(out, 2);
                Put32(out, uint32_t(e - i - 1));
                out += text.substr(i + 1, e - i - 1);
                Put16(out, 20);
            }
            i = e + 1;
            continue;
        }
        size_t e = i;
        while (e < n && !strchr(" \t\r\n,;{}<\"", text[e])) ++e;
        std::string word = text.substr(i, e - i);
        i = e;
        if (skipDepth >= 0) continue;
        bool number = (word[0] >= '0' && word[0] <= '9') || word[0] == '-' || word[0] == '.';
        if (number) {
            bool isFloat = word.find_first_of(".eE") != std::string::npos || word[0] == '-';
            if (isFloat) {
                if (!ints.empty()) flush();
                floats.push_back(std::stod(word));
            } else {
                if (!floats.empty()) flush();
                ints.push_back(uint32_t(std::stoul(word)));
            }
            continue;
        }
        flush();
        if (word == "template") {
            skipDepth = depth;
            continue;
        }
        Put16(out, 1);
        Put32(out, uint32_t(word.size()));
        out += word;
    }
    flush();
    return out;
}

// A plain file's body MSZIP-compressed: "txt " -> "tzip", "bin " -> "bzip";
// blocks of `blockSize` bytes, each a raw deflate stream with the previous
// block as its dictionary.
inline std::string CompressX(const std::string& plain, size_t blockSize = 32768) {
    std::string out = plain.substr(0, 16);
    out.replace(8, 4, plain.compare(8, 4, "txt ") == 0 ? "tzip" : "bzip");
    Put32(out, uint32_t(plain.size()));
    std::string prev;
    for (size_t at = 16; at < plain.size(); at += blockSize) {
        std::string block = plain.substr(at, blockSize);
        z_stream zs;
        std::memset(&zs, 0, sizeof zs);
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (!prev.empty()) deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(prev.data()), uInt(prev.size()));
        std::vector<uint8_t> buf(deflateBound(&zs, uLong(block.size())) + 16);
        zs.next_in = reinterpret_cast<Bytef*>(block.data());
        zs.avail_in = uInt(block.size());
        zs.next_out = buf.data();
        zs.avail_out = uInt(buf.size());
        deflate(&zs, Z_FINISH);
        size_t packed = buf.size() - zs.avail_out;
        deflateEnd(&zs);
        Put16(out, uint32_t(block.size()));
        Put16(out, uint32_t(packed + 2));
        out += "CK";
        out.append(reinterpret_cast<const char*>(buf.data()), packed);
        prev = block;
    }
    return out;
}

// A level as exporters write it: `boxes` boxes, each a frame with an identity
// matrix around a mesh of 24 vertices and 12 triangles with normals, texture
// coordinates and one material of its own. Corners are drawn in quarter
// units; one box in `every` has a shape of its own, the others repeat five
// shapes (more repeats compress better). `corners` receives each box's min
// and max corner in file order.
struct XBox {
    float min[3], max[3];
};
inline std::string ExporterBoxesX(size_t boxes, size_t every, std::vector<XBox>* corners = nullptr) {
    uint32_t state = 0, fresh = 7;
    auto draw = [&](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return float((state >> 8) % (range * 4)) / 4.0f;
    };
    auto num = [](float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", double(v));
        return std::string(b);
    };
    // Face order of the corners: -z, +z, -x, +x, -y, +y, each as a quad.
    static const int kFace[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}},
        {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
    };
    static const char* kNormal[6] = {"0.000000;0.000000;-1.000000;", "0.000000;0.000000;1.000000;",
                                     "-1.000000;0.000000;0.000000;", "1.000000;0.000000;0.000000;",
                                     "0.000000;-1.000000;0.000000;", "0.000000;1.000000;0.000000;"};
    static const char* kUv[4] = {"0.000000;1.000000;", "0.000000;0.000000;", "1.000000;0.000000;", "1.000000;1.000000;"};
    std::string faces = " 12;\n";
    for (int f = 0; f < 6; ++f) {
        int v = 4 * f;
        faces += "  3;" + std::to_string(v) + "," + std::to_string(v + 1) + "," + std::to_string(v + 2) + ";,\n";
        faces += "  3;" + std::to_string(v) + "," + std::to_string(v + 2) + "," + std::to_string(v + 3) + ";" +
                 (f == 5 ? ";" : ",") + "\n";
    }
    std::string s = "xof 0303txt 0032\n";
    for (size_t k = 0; k < boxes; ++k) {
        state = k % every == 0 ? fresh : uint32_t(k % 5);
        XBox b;
        for (int a = 0; a < 3; ++a) {
            b.min[a] = draw(200) - 100;
            b.max[a] = b.min[a] + 1 + draw(8);
        }
        if (k % every == 0) fresh = state;
        if (corners) corners->push_back(b);
        std::string id = std::to_string(k);
        s += "Frame Box" + id + " {\n FrameTransformMatrix {\n  1.000000,0.000000,0.000000,0.000000,\n"
             "  0.000000,1.000000,0.000000,0.000000,\n  0.000000,0.000000,1.000000,0.000000,\n"
             "  0.000000,0.000000,0.000000,1.000000;;\n }\n Mesh Box" + id + "_mesh {\n 24;\n";
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) {
                s += "  ";
                for (int a = 0; a < 3; ++a) s += num(kFace[f][c][a] ? b.max[a] : b.min[a]) + ";";
                s += (f == 5 && c == 3) ? ";\n" : ",\n";
            }
        s += faces;
        s += "  MeshNormals {\n  24;\n";
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) s += std::string("   ") + kNormal[f] + ((f == 5 && c == 3) ? ";\n" : ",\n");
        s += faces + "  }\n  MeshTextureCoords {\n  24;\n";
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) s += std::string("   ") + kUv[c] + ((f == 5 && c == 3) ? ";\n" : ",\n");
        s += "  }\n  MeshMaterialList {\n  1;\n  12;\n";
        for (int f = 0; f < 12; ++f) s += std::string("  0") + (f == 11 ? ";;\n" : ",\n");
        s += "   Material Box" + id + "_mat {\n    0.800000;0.800000;0.800000;1.000000;;\n    5.000000;\n"
             "    0.000000;0.000000;0.000000;;\n    0.000000;0.000000;0.000000;;\n"
             "    TextureFilename {\n     \"wall.png\";\n    }\n   }\n  }\n }\n}\n";
    }
    return s;
}

// A text file of one triangle with `normals` normals (all but one unused),
// placed by `references` frames that each name it: small on disk, costly
// for a reader that reads a mesh again at every reference.
inline std::string ReferencedMeshX(uint32_t normals, uint32_t references) {
    std::string s = "xof 0303txt 0032\nMesh M {\n3;0;0;0;,1;0;0;,0;1;0;;\n1;3;0,1,2;;\nMeshNormals {\n";
    s += std::to_string(normals) + ";\n";
    for (uint32_t i = 0; i < normals; ++i) s += "0;0;1;,";
    s += ";\n1;3;0,0,0;;\n}\n}\n";
    for (uint32_t i = 0; i < references; ++i) s += "Frame{{M}}\n";
    return s;
}

// The templates a file may name from elsewhere ("{ name }"), as
// ReferenceFloodX uses them.
inline const std::vector<std::string>& ReferencedKinds() {
    static const std::vector<std::string> kinds = {"FrameTransformMatrix", "MeshNormals", "MeshTextureCoords",
                                                   "MeshMaterialList",     "Material",    "TextureFilename",
                                                   "Mesh"};
    return kinds;
}

// One object of template `kind` named X, `padding` bytes of `pad` (blanks,
// separators) before its numbers, and `references` objects that each name
// it: frames taking it as their matrix (each placing a triangle T), meshes
// (a triangle each) taking it as their normals, texture coordinates or
// material list, meshes whose list names it as their material, meshes whose
// material names it as its texture file, frames placing it as their mesh.
// Tiny compressed; costly for a reader that reads X again at each name.
inline std::string ReferenceFloodX(const std::string& kind, size_t padding, size_t references, char pad = ' ') {
    const std::string tri = "3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;";
    const std::string red = "1;0;0;1;;5;0;0;0;;0;0;0;;";
    std::string body, extra, user;
    if (kind == "FrameTransformMatrix") {
        body = "1,0,0,0,0,1,0,0,0,0,1,0,2,3,4,1;;";
        extra = "Mesh T{" + tri + "}\n";
        user = "Frame{{X}{T}}\n";
    } else if (kind == "MeshNormals") {
        body = "1;0;0;1;;1;3;0,0,0;;";
        user = "Mesh{" + tri + "{X}}\n";
    } else if (kind == "MeshTextureCoords") {
        body = "3;0;0;,1;0;,0;1;;";
        user = "Mesh{" + tri + "{X}}\n";
    } else if (kind == "MeshMaterialList") {
        body = "1;1;0;;{M}";
        extra = "Material M{" + red + "}\n";
        user = "Mesh{" + tri + "{X}}\n";
    } else if (kind == "Material") {
        body = red;
        user = "Mesh{" + tri + "MeshMaterialList{1;1;0;;{X}}}\n";
    } else if (kind == "TextureFilename") {
        body = "\"a.png\";";
        user = "Mesh{" + tri + "MeshMaterialList{1;1;0;;Material{" + red + "{X}}}}\n";
    } else {  // Mesh
        body = tri;
        user = "Frame{{X}}\n";
    }
    std::string s = "xof 0303txt 0032\n" + kind + " X {" + std::string(padding, pad) + body + "}\n" + extra;
    s.reserve(s.size() + user.size() * references);
    for (size_t i = 0; i < references; ++i) s += user;
    return s;
}

// The same in binary: the padding is `padding` bytes of separator tokens.
inline std::string ReferenceFloodBinaryX(const std::string& kind, size_t padding, size_t references) {
    // A word where the padding goes, replaced by separators once converted.
    const std::string text = ReferenceFloodX(kind, 0, references);
    const size_t open = text.find('{');
    std::string bin = TextXToBinary(text.substr(0, open + 1) + " PADDING " + text.substr(open + 1));
    std::string word;
    Put16(word, 1);
    Put32(word, 7);
    word += "PADDING";
    std::string separators;
    for (size_t i = 0; i < padding / 2; ++i) Put16(separators, 20);
    return bin.replace(bin.find(word), word.size(), separators);
}

}  // namespace xfile_test
