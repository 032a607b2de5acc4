// The .x reader: a tokenizer per encoding (text, binary), one parser for the
// object tree, then the mesh builder that merges every mesh of the file.
#include "platform/media/xfile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include <zlib.h>

#include "platform/media/image.h"

namespace platform {

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error && error->empty()) *error = what;
    return false;
}

// ---------------------------------------------------------------- tokens

enum class Tok { End, Error, Name, String, Number, Guid, OBrace, CBrace, Separator, Template, Other };

struct Token {
    Tok type = Tok::End;
    std::string text;  // Name, String
    double number = 0;
};

class Tokenizer {
public:
    virtual ~Tokenizer() = default;
    virtual Token Next() = 0;
};

bool IsNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

class TextTokenizer : public Tokenizer {
public:
    TextTokenizer(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    Token Next() override {
        Token t;
        for (;;) {
            while (pos_ < n_ && (p_[pos_] == ' ' || p_[pos_] == '\t' || p_[pos_] == '\r' || p_[pos_] == '\n'))
                ++pos_;
            if (pos_ >= n_) return t;
            uint8_t c = p_[pos_];
            if (c == '#' || (c == '/' && pos_ + 1 < n_ && p_[pos_ + 1] == '/')) {
                while (pos_ < n_ && p_[pos_] != '\n') ++pos_;
                continue;
            }
            break;
        }
        uint8_t c = p_[pos_];
        if (c == '{') { ++pos_; t.type = Tok::OBrace; return t; }
        if (c == '}') { ++pos_; t.type = Tok::CBrace; return t; }
        if (c == ',' || c == ';') { ++pos_; t.type = Tok::Separator; return t; }
        if (c == '<') {
            size_t end = pos_ + 1;
            while (end < n_ && end - pos_ < 64 && p_[end] != '>') ++end;
            if (end >= n_ || p_[end] != '>') { t.type = Tok::Error; return t; }
            pos_ = end + 1;
            t.type = Tok::Guid;
            return t;
        }
        if (c == '"') {
            size_t end = pos_ + 1;
            while (end < n_ && p_[end] != '"') ++end;
            if (end >= n_) { t.type = Tok::Error; return t; }
            t.type = Tok::String;
            t.text.assign(reinterpret_cast<const char*>(p_ + pos_ + 1), end - pos_ - 1);
            pos_ = end + 1;
            return t;
        }
        if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && pos_ + 1 < n_ &&
                           (IsDigit(p_[pos_ + 1]) || (p_[pos_ + 1] == '.' && c != '.')))) {
            size_t end = pos_;
            while (end < n_ && (IsDigit(p_[end]) || p_[end] == '.' || p_[end] == '-' || p_[end] == '+' ||
                                p_[end] == 'e' || p_[end] == 'E'))
                ++end;
            const char* b = reinterpret_cast<const char*>(p_ + pos_);
            const char* e = reinterpret_cast<const char*>(p_ + end);
            if (*b == '+') ++b;
            auto r = std::from_chars(b, e, t.number);
            if (r.ec != std::errc() || r.ptr != e) { t.type = Tok::Error; return t; }
            pos_ = end;
            t.type = Tok::Number;
            return t;
        }
        if (IsNameStart(c)) {
            size_t end = pos_;
            while (end < n_ && IsNameChar(p_[end])) ++end;
            t.text.assign(reinterpret_cast<const char*>(p_ + pos_), end - pos_);
            pos_ = end;
            t.type = t.text == "template" ? Tok::Template : Tok::Name;
            return t;
        }
        ++pos_;
        t.type = Tok::Other;  // '[', ']', '.' of template bodies and anything else
        return t;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

class BinaryTokenizer : public Tokenizer {
public:
    BinaryTokenizer(const uint8_t* p, size_t n, bool doubles) : p_(p), n_(n), floatBytes_(doubles ? 8 : 4) {}

    Token Next() override {
        Token t;
        if (listLeft_ > 0) {  // the next element of an integer or float list
            --listLeft_;
            t.type = Tok::Number;
            if (listIsFloat_) {
                if (floatBytes_ == 4) {
                    uint32_t v = ReadLe32(p_ + pos_);
                    float f;
                    std::memcpy(&f, &v, 4);
                    t.number = f;
                } else {
                    uint64_t v = uint64_t(ReadLe32(p_ + pos_)) | uint64_t(ReadLe32(p_ + pos_ + 4)) << 32;
                    double d;
                    std::memcpy(&d, &v, 8);
                    t.number = d;
                }
                pos_ += floatBytes_;
            } else {
                t.number = ReadLe32(p_ + pos_);
                pos_ += 4;
            }
            return t;
        }
        if (pos_ >= n_) return t;
        if (n_ - pos_ < 2) return Error();
        uint16_t id = ReadLe16(p_ + pos_);
        pos_ += 2;
        switch (id) {
        case 1:  // name
        case 2: {  // string, followed by its terminator
            uint32_t len;
            if (!U32(len) || len > n_ - pos_) return Error();
            t.text.assign(reinterpret_cast<const char*>(p_ + pos_), len);
            pos_ += len;
            if (id == 1) {
                t.type = Tok::Name;
            } else {
                t.type = Tok::String;
                if (n_ - pos_ >= 2) {
                    uint16_t term = ReadLe16(p_ + pos_);
                    if (term == 19 || term == 20) pos_ += 2;
                }
            }
            return t;
        }
        case 3: {
            uint32_t v;
            if (!U32(v)) return Error();
            t.type = Tok::Number;
            t.number = v;
            return t;
        }
        case 5:
            if (n_ - pos_ < 16) return Error();
            pos_ += 16;
            t.type = Tok::Guid;
            return t;
        case 6:
        case 7: {
            uint32_t count;
            if (!U32(count)) return Error();
            size_t each = id == 6 ? 4 : floatBytes_;
            if (count > (n_ - pos_) / each) return Error();
            listLeft_ = count;
            listIsFloat_ = id == 7;
            t.type = Tok::Separator;  // an empty list reads as nothing
            return t;
        }
        case 10: t.type = Tok::OBrace; return t;
        case 11: t.type = Tok::CBrace; return t;
        case 19: case 20: t.type = Tok::Separator; return t;
        case 31: t.type = Tok::Template; return t;
        default:
            if ((id >= 12 && id <= 18) || (id >= 40 && id <= 53)) {
                t.type = Tok::Other;
                return t;
            }
            return Error();
        }
    }

private:
    Token Error() {
        Token t;
        t.type = Tok::Error;
        pos_ = n_;
        return t;
    }
    bool U32(uint32_t& v) {
        if (n_ - pos_ < 4) return false;
        v = ReadLe32(p_ + pos_);
        pos_ += 4;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    size_t floatBytes_;
    uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
};

// ---------------------------------------------------------------- objects

struct XChild {
    int object = -1;      // index into the object list, or
    std::string reference;  // a reference by name
};

struct XObject {
    std::string type, name;
    std::vector<double> numbers;
    std::vector<std::string> strings;
    std::vector<XChild> children;
};

constexpr int kMaxDepth = 64;
const Matrix kIdentity;

class Parser {
public:
    explicit Parser(Tokenizer& tok) : tok_(tok) {}

    bool ParseFile(std::vector<XObject>& objects, std::vector<int>& top, std::string* error) {
        objects_ = &objects;
        for (;;) {
            Token t = tok_.Next();
            switch (t.type) {
            case Tok::End: return true;
            case Tok::Template:
                if (!SkipTemplate()) return Fail(error, "bad template");
                break;
            case Tok::Name: {
                int idx = ParseObject(std::move(t.text), 0, error);
                if (idx < 0) return false;
                top.push_back(idx);
                break;
            }
            case Tok::Separator: break;
            default: return Fail(error, "unexpected token at file level");
            }
        }
    }

private:
    bool SkipTemplate() {
        int depth = 0;
        for (;;) {
            Token t = tok_.Next();
            if (t.type == Tok::End || t.type == Tok::Error) return false;
            if (t.type == Tok::OBrace) ++depth;
            if (t.type == Tok::CBrace && --depth <= 0) return depth == 0;
        }
    }

    // After the type name: [name] [guid] { body }.
    int ParseObject(std::string type, int depth, std::string* error) {
        if (depth >= kMaxDepth) return Fail(error, "objects nested too deep"), -1;
        XObject obj;
        obj.type = std::move(type);
        Token t = tok_.Next();
        if (t.type == Tok::Name) {
            obj.name = std::move(t.text);
            t = tok_.Next();
        }
        if (t.type == Tok::Guid) t = tok_.Next();
        if (t.type != Tok::OBrace) return Fail(error, "expected '{' after " + obj.type), -1;
        for (;;) {
            t = tok_.Next();
            switch (t.type) {
            case Tok::CBrace: {
                objects_->push_back(std::move(obj));
                return int(objects_->size() - 1);
            }
            case Tok::Number: obj.numbers.push_back(t.number); break;
            case Tok::String: obj.strings.push_back(std::move(t.text)); break;
            case Tok::Separator:
            case Tok::Guid: break;
            case Tok::OBrace: {  // { name [guid] } or { guid }
                Token r = tok_.Next();
                XChild c;
                if (r.type == Tok::Name) {
                    c.reference = std::move(r.text);
                    r = tok_.Next();
                }
                if (r.type == Tok::Guid) r = tok_.Next();
                if (r.type != Tok::CBrace) return Fail(error, "bad reference"), -1;
                if (!c.reference.empty()) obj.children.push_back(std::move(c));
                break;
            }
            case Tok::Name: {
                int idx = ParseObject(std::move(t.text), depth + 1, error);
                if (idx < 0) return -1;
                XChild c;
                c.object = idx;
                obj.children.push_back(std::move(c));
                break;
            }
            case Tok::End: return Fail(error, "file ends inside " + obj.type), -1;
            default: return Fail(error, "unexpected token in " + obj.type), -1;
            }
        }
    }

    Tokenizer& tok_;
    std::vector<XObject>* objects_ = nullptr;
};

// Reads the flat numbers of one object in order, checking each.
class Numbers {
public:
    explicit Numbers(const XObject& o) : v_(o.numbers) {}
    size_t Left() const { return v_.size() - pos_; }
    bool Count(uint32_t& out, size_t limit) {
        if (pos_ >= v_.size()) return false;
        double d = v_[pos_++];
        if (!(d >= 0) || d > double(limit) || d != std::floor(d)) return false;
        out = uint32_t(d);
        return true;
    }
    bool Float(float& out) {
        if (pos_ >= v_.size()) return false;
        double d = v_[pos_++];
        if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
        out = float(d);
        return true;
    }
    bool Vec(Vec3& v) { return Float(v.x) && Float(v.y) && Float(v.z); }
    bool Color(ColorF& c, bool alpha) {
        c.a = 1;
        return Float(c.r) && Float(c.g) && Float(c.b) && (!alpha || Float(c.a));
    }

private:
    const std::vector<double>& v_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------- meshes

struct FaceList {
    std::vector<uint32_t> start;  // offset of each face's indices in `index`
    std::vector<uint32_t> size;
    std::vector<uint32_t> index;
};

// nFaces; then per face: n, n indices (each below `limit`).
bool ReadFaces(Numbers& num, uint32_t limit, FaceList& faces) {
    uint32_t count;
    if (!num.Count(count, num.Left())) return false;
    faces.start.reserve(count);
    faces.size.reserve(count);
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t n;
        if (!num.Count(n, num.Left()) || n < 3) return false;
        faces.start.push_back(uint32_t(faces.index.size()));
        faces.size.push_back(n);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t i;
            if (!num.Count(i, size_t(limit) - 1) || limit == 0) return false;
            faces.index.push_back(i);
        }
    }
    return true;
}

class MeshBuilder {
public:
    MeshBuilder(const std::vector<XObject>& objects, XMeshData& out, std::string* error)
        : objects_(objects), out_(out), error_(error) {
        for (size_t i = 0; i < objects.size(); ++i)
            if (!objects[i].name.empty()) byName_.emplace(objects[i].name, int(i));  // the first of a name wins
    }

    bool Walk(const std::vector<XChild>& children, const Matrix& parent, int depth) {
        for (const XChild& c : children) {
            int idx = c.object;
            if (idx < 0) {
                // A frame may place a mesh defined elsewhere; other references are
                // not followed, so no cycle can form.
                idx = Resolve(c.reference);
                if (idx < 0 || objects_[size_t(idx)].type != "Mesh") continue;
            }
            const XObject& o = objects_[size_t(idx)];
            if (o.type == "Mesh") {
                if (!AddMesh(idx, parent)) return false;
            } else if (o.type == "Frame" && c.object >= 0) {
                if (depth >= kMaxDepth) return Fail(error_, "frames nested too deep");
                Matrix local;
                for (const XChild& fc : o.children) {
                    if (fc.object >= 0 && objects_[size_t(fc.object)].type == "FrameTransformMatrix") {
                        Numbers num(objects_[size_t(fc.object)]);
                        for (int r = 0; r < 4; ++r)
                            for (int k = 0; k < 4; ++k)
                                if (!num.Float(local.m[r][k])) return Fail(error_, "bad FrameTransformMatrix");
                        break;
                    }
                }
                if (!Walk(o.children, MatrixMultiply(local, parent), depth + 1)) return false;
            }
        }
        return true;
    }

private:
    int Resolve(const std::string& name) const {
        auto it = byName_.find(name);
        return it == byName_.end() ? -1 : it->second;
    }

    const XObject* Child(const XObject& o, const char* type) const {
        for (const XChild& c : o.children)
            if (c.object >= 0 && objects_[size_t(c.object)].type == type) return &objects_[size_t(c.object)];
        return nullptr;
    }

    bool ReadMaterial(const XObject& o, MeshMaterial& m) {
        Numbers num(o);
        Material& mat = m.material;
        if (!num.Color(mat.diffuse, true) || !num.Float(mat.power) || !num.Color(mat.specular, false) ||
            !num.Color(mat.emissive, false))
            return Fail(error_, "bad Material");
        mat.ambient = ColorF();
        for (const XChild& c : o.children) {
            if (c.object < 0) continue;
            const XObject& t = objects_[size_t(c.object)];
            if ((t.type == "TextureFilename" || t.type == "TextureFileName") && !t.strings.empty()) {
                m.textureFile = t.strings[0];
                break;
            }
        }
        return true;
    }

    // A mesh object read once, in its own vertex numbering: what each place
    // it is put (inline or by reference) appends to the output.
    struct BuiltMesh {
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> uv;
        bool hasNormals = false, hasTexCoords = false;
        std::vector<uint32_t> indices;    // three per triangle
        std::vector<uint32_t> attributes;  // one per triangle, the mesh's own material numbers
        std::vector<MeshMaterial> materials;
    };

    // A file may name one mesh from many frames; each mesh object is read
    // once, so the work stays bounded by the file's size and the output's.
    bool AddMesh(int idx, const Matrix& world) {
        auto it = built_.find(idx);
        if (it == built_.end()) {
            auto mesh = std::make_unique<BuiltMesh>();
            if (!BuildMesh(objects_[size_t(idx)], *mesh)) return false;
            it = built_.emplace(idx, std::move(mesh)).first;
        }
        return Place(*it->second, world);
    }

    bool BuildMesh(const XObject& mesh, BuiltMesh& b) {
        Numbers num(mesh);
        uint32_t nv;
        if (!num.Count(nv, num.Left() / 3)) return Fail(error_, "bad vertex count");
        if (nv > kMaxXVertices) return Fail(error_, "too many vertices");
        std::vector<Vec3> pos(nv);
        for (Vec3& p : pos)
            if (!num.Vec(p)) return Fail(error_, "bad vertex");
        FaceList faces;
        if (!ReadFaces(num, nv, faces)) return Fail(error_, "bad face list");
        size_t nf = faces.size.size();

        // Normals: one index per face corner, matching the faces one to one.
        std::vector<Vec3> normals;
        FaceList normalFaces;
        if (const XObject* mn = Child(mesh, "MeshNormals")) {
            Numbers nn(*mn);
            uint32_t count;
            if (!nn.Count(count, nn.Left() / 3)) return Fail(error_, "bad normal count");
            normals.resize(count);
            for (Vec3& n : normals)
                if (!nn.Vec(n)) return Fail(error_, "bad normal");
            if (!ReadFaces(nn, count, normalFaces) || normalFaces.size != faces.size)
                return Fail(error_, "normal faces do not match the mesh faces");
        }
        std::vector<Vec2> uv;
        if (const XObject* mt = Child(mesh, "MeshTextureCoords")) {
            Numbers tn(*mt);
            uint32_t count;
            if (!tn.Count(count, tn.Left() / 2) || count != nv) return Fail(error_, "texture coordinates do not match the vertices");
            uv.resize(count);
            for (Vec2& t : uv)
                if (!tn.Float(t.x) || !tn.Float(t.y)) return Fail(error_, "bad texture coordinate");
        }

        // Materials and the material of each face.
        std::vector<MeshMaterial>& materials = b.materials;
        std::vector<uint32_t> faceMaterial(nf, 0);
        if (const XObject* ml = Child(mesh, "MeshMaterialList")) {
            Numbers mn(*ml);
            uint32_t nm, ni;
            if (!mn.Count(nm, ml->children.size()) || !mn.Count(ni, nf))
                return Fail(error_, "bad material list");
            for (uint32_t f = 0; f < ni; ++f)
                if (!mn.Count(faceMaterial[f], nm ? nm - 1 : 0)) return Fail(error_, "material index out of range");
            // Faces past the list keep the last index given.
            for (size_t f = ni; ni > 0 && f < nf; ++f) faceMaterial[f] = faceMaterial[ni - 1];
            for (const XChild& c : ml->children) {
                if (materials.size() == nm) break;
                int idx = c.object >= 0 ? c.object : Resolve(c.reference);
                if (idx < 0) return Fail(error_, "unknown material " + c.reference);
                if (objects_[size_t(idx)].type != "Material") continue;
                MeshMaterial m;
                if (!ReadMaterial(objects_[size_t(idx)], m)) return false;
                materials.push_back(std::move(m));
            }
            if (materials.size() != nm) return Fail(error_, "fewer materials than the list names");
        }
        if (materials.empty()) {
            MeshMaterial def;
            def.material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
            def.material.specular = {0.5f, 0.5f, 0.5f, 1.0f};
            materials.push_back(def);
            std::fill(faceMaterial.begin(), faceMaterial.end(), 0);
        }

        // Vertices: slot i is position i with the first normal it is used with;
        // each further normal of the same position gets a copy at the end.
        bool hasNormals = !normals.empty();
        std::vector<int64_t> firstNormal(nv, -1);
        std::unordered_map<uint64_t, uint32_t> extra;  // (position, normal) -> copy
        std::vector<uint32_t> vertexOf(faces.index.size());
        std::vector<Vec3>& vpos = b.positions;
        std::vector<Vec3>& vnorm = b.normals;
        std::vector<Vec2>& vuv = b.uv;
        vpos = pos;
        vnorm.assign(nv, Vec3());
        vuv = uv.empty() ? std::vector<Vec2>(nv) : uv;
        for (size_t k = 0; k < faces.index.size(); ++k) {
            uint32_t vi = faces.index[k];
            if (!hasNormals) {
                vertexOf[k] = vi;
                continue;
            }
            uint32_t ni = normalFaces.index[k];
            if (firstNormal[vi] < 0) {
                firstNormal[vi] = ni;
                vnorm[vi] = normals[ni];
                vertexOf[k] = vi;
            } else if (uint32_t(firstNormal[vi]) == ni) {
                vertexOf[k] = vi;
            } else {
                uint64_t key = uint64_t(vi) << 32 | ni;
                auto it = extra.find(key);
                if (it == extra.end()) {
                    uint32_t copy = uint32_t(vpos.size());
                    if (copy >= kMaxXVertices) return Fail(error_, "too many vertices");
                    vpos.push_back(pos[vi]);
                    vnorm.push_back(normals[ni]);
                    vuv.push_back(vuv[vi]);
                    it = extra.emplace(key, copy).first;
                }
                vertexOf[k] = it->second;
            }
        }
        b.hasNormals = hasNormals;
        b.hasTexCoords = !uv.empty();

        // N-gons as fans from their first corner.
        for (size_t f = 0; f < nf; ++f) {
            uint32_t s = faces.start[f], n = faces.size[f];
            if (b.attributes.size() + (n - 2) > kMaxXFaces) return Fail(error_, "too many faces");
            for (uint32_t k = 1; k + 1 < n; ++k) {
                b.indices.push_back(vertexOf[s]);
                b.indices.push_back(vertexOf[s + k]);
                b.indices.push_back(vertexOf[s + k + 1]);
                b.attributes.push_back(faceMaterial[f]);
            }
        }
        return true;
    }

    // Appends one placement of a read mesh, placed by the frame transforms.
    bool Place(const BuiltMesh& b, const Matrix& world) {
        size_t base = out_.positions.size();
        if (base + b.positions.size() > kMaxXVertices) return Fail(error_, "too many vertices");
        if (out_.attributes.size() + b.attributes.size() > kMaxXFaces) return Fail(error_, "too many faces");

        // Normals go through the inverse transpose; a file's own normals are
        // kept exactly as written when no frame moves the mesh.
        bool identity = std::memcmp(&world, &kIdentity, sizeof world) == 0;
        Matrix normalMatrix, inv;
        bool placeNormals = !identity && MatrixInverse(world, inv);
        if (placeNormals) normalMatrix = MatrixTranspose(inv);
        for (size_t i = 0; i < b.positions.size(); ++i) {
            out_.positions.push_back(identity ? b.positions[i] : Vec3TransformCoord(b.positions[i], world));
            Vec3 n = b.normals[i];
            if (placeNormals) n = Vec3Normalized(Vec3TransformNormal(n, normalMatrix));
            out_.normals.push_back(n);
            out_.texCoords.push_back(b.uv[i]);
        }
        out_.hasNormals |= b.hasNormals;
        out_.hasTexCoords |= b.hasTexCoords;

        uint32_t materialBase = uint32_t(out_.materials.size());
        for (uint32_t i : b.indices) out_.indices.push_back(uint16_t(base + i));
        for (uint32_t a : b.attributes) out_.attributes.push_back(materialBase + a);
        out_.materials.insert(out_.materials.end(), b.materials.begin(), b.materials.end());
        return true;
    }

    const std::vector<XObject>& objects_;
    XMeshData& out_;
    std::string* error_;
    std::map<std::string, int> byName_;
    std::map<int, std::unique_ptr<BuiltMesh>> built_;  // by object index
};

}  // namespace

// ---------------------------------------------------------------- MSZIP

bool InflateXFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error) {
    if (size < 20) return Fail(error, "truncated compressed header");
    uint32_t total = ReadLe32(data + 16);
    if (total < 16 || total > kMaxXDecompressed) return Fail(error, "bad decompressed size");
    out.assign(data, data + 16);
    std::memcpy(out.data() + 8, std::memcmp(data + 8, "tzip", 4) == 0 ? "txt " : "bin ", 4);
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Fail(error, "zlib failed to start");
    size_t pos = 20;
    size_t prevStart = 0, prevLen = 0;
    bool ok = true;
    while (pos < size) {
        if (size - pos < 6) { ok = Fail(error, "truncated block header"); break; }
        uint32_t plain = ReadLe16(data + pos), packed = ReadLe16(data + pos + 2);
        pos += 4;
        if (packed < 2 || packed > size - pos || data[pos] != 'C' || data[pos + 1] != 'K') {
            ok = Fail(error, "bad block");
            break;
        }
        if (out.size() + plain > total) { ok = Fail(error, "blocks exceed the stated size"); break; }
        size_t at = out.size();
        out.resize(at + plain);
        inflateReset(&zs);
        if (prevLen) inflateSetDictionary(&zs, out.data() + prevStart, uInt(prevLen));
        zs.next_in = const_cast<Bytef*>(data + pos + 2);
        zs.avail_in = packed - 2;
        zs.next_out = out.data() + at;
        zs.avail_out = plain;
        int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END || zs.avail_out != 0) { ok = Fail(error, "corrupt compressed block"); break; }
        prevLen = std::min<size_t>(plain, 32768);
        prevStart = at + plain - prevLen;
        pos += packed;
    }
    inflateEnd(&zs);
    if (ok && out.size() == 16) ok = Fail(error, "no compressed blocks");
    return ok;
}

// ---------------------------------------------------------------- entry

bool LoadXMesh(const uint8_t* data, size_t size, XMeshData& out, std::string* error) {
    out = XMeshData();
    if (error) error->clear();
    if (!data || size < 16 || std::memcmp(data, "xof ", 4) != 0) return Fail(error, "not a .x file");
    std::string format(reinterpret_cast<const char*>(data + 8), 4);
    std::string floatSize(reinterpret_cast<const char*>(data + 12), 4);
    if (floatSize != "0032" && floatSize != "0064") return Fail(error, "bad float size");
    std::vector<uint8_t> inflated;
    if (format == "tzip" || format == "bzip") {
        if (!InflateXFile(data, size, inflated, error)) return false;
        data = inflated.data();
        size = inflated.size();
        format = format == "tzip" ? "txt " : "bin ";
    }
    std::unique_ptr<Tokenizer> tok;
    if (format == "txt ") tok = std::make_unique<TextTokenizer>(data + 16, size - 16);
    else if (format == "bin ") tok = std::make_unique<BinaryTokenizer>(data + 16, size - 16, floatSize == "0064");
    else return Fail(error, "unknown format " + format);

    std::vector<XObject> objects;
    std::vector<int> top;
    Parser parser(*tok);
    if (!parser.ParseFile(objects, top, error)) {
        out = XMeshData();
        return false;
    }
    std::vector<XChild> roots;
    for (int i : top) {
        XChild c;
        c.object = i;
        roots.push_back(std::move(c));
    }
    MeshBuilder builder(objects, out, error);
    if (!builder.Walk(roots, Matrix(), 0)) {
        out = XMeshData();
        return false;
    }
    if (out.attributes.empty()) {
        out = XMeshData();
        return Fail(error, "no mesh in the file");
    }
    return true;
}

}  // namespace platform
