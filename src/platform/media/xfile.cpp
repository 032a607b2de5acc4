// The .x reader: a tokenizer for both encodings (text, binary), one parser
// for the object tree, then the mesh builder that merges every mesh of the
// file.
#include "platform/media/xfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <zlib.h>

#include "platform/media/image.h"

namespace platform {

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error && error->empty()) *error = what;
    return false;
}

// ---------------------------------------------------------------- budget

// Everything one load allocates that grows with the file (tree nodes, the
// read meshes and materials, the merged output) is taken from one allowance
// proportional to the plain file's size, so no arrangement of references and
// placements can make a small file expensive.
class Budget {
public:
    explicit Budget(size_t plainSize) : left_(XMemoryAllowance(plainSize)) {}

    bool Take(size_t count, size_t each, const char* what, std::string* error) {
        if (each && count > left_ / each)
            return Fail(error, std::string("the file asks for more memory than its size allows (") + what + ")");
        left_ -= count * each;
        return true;
    }

private:
    size_t left_;
};

// ---------------------------------------------------------------- tokens

enum class Tok { End, Error, Name, String, Number, Guid, OBrace, CBrace, Separator, Template, Other };

struct Token {
    Tok type = Tok::End;
    std::string_view text;  // Name, String: a view into the file
    double number = 0;
};

bool IsNameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool IsNameChar(uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Both encodings behind one small copyable cursor: an object's body is read
// again later by a copy that seeks to where the body starts, so the tree
// keeps positions instead of the numbers themselves.
class Tokenizer {
public:
    enum class Encoding { Text, Binary32, Binary64 };
    // `read` (shared by every copy) counts the bytes stepped through.
    Tokenizer(const uint8_t* p, size_t n, Encoding e, uint64_t* read) : p_(p), n_(n), enc_(e), read_(read) {}

    // Only between tokens outside a binary list, where object bodies start
    // and end.
    size_t Pos() const { return pos_; }
    void Seek(size_t pos) {
        pos_ = std::min(pos, n_);
        listLeft_ = 0;
    }
    const uint8_t* Base() const { return p_; }

    Token Next() {
        size_t from = pos_;
        Token t = enc_ == Encoding::Text ? NextText() : NextBinary();
        *read_ += pos_ - from;
        return t;
    }

private:
    Token NextText() {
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
            t.text = View(pos_ + 1, end - pos_ - 1);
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
            t.text = View(pos_, end - pos_);
            pos_ = end;
            t.type = t.text == "template" ? Tok::Template : Tok::Name;
            return t;
        }
        ++pos_;
        t.type = Tok::Other;  // '[', ']', '.' of template bodies and anything else
        return t;
    }

    Token NextBinary() {
        Token t;
        size_t floatBytes = enc_ == Encoding::Binary64 ? 8 : 4;
        if (listLeft_ > 0) {  // the next element of an integer or float list
            --listLeft_;
            t.type = Tok::Number;
            if (listIsFloat_) {
                if (floatBytes == 4) {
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
                pos_ += floatBytes;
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
            t.text = View(pos_, len);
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
            size_t each = id == 6 ? 4 : floatBytes;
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

    std::string_view View(size_t at, size_t len) const {
        return std::string_view(reinterpret_cast<const char*>(p_ + at), len);
    }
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
    Encoding enc_;
    uint64_t* read_;
    size_t pos_ = 0;
    uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
};

// ---------------------------------------------------------------- objects

// The object types the reader uses; the rest are kept only as structure.
enum class Kind : uint8_t {
    Other, Reference, Mesh, Frame, FrameTransformMatrix, MeshNormals, MeshTextureCoords, MeshMaterialList,
    Material, TextureFilename
};

Kind KindOf(std::string_view type) {
    static const struct { const char* name; Kind kind; } kKinds[] = {
        {"Mesh", Kind::Mesh}, {"Frame", Kind::Frame}, {"FrameTransformMatrix", Kind::FrameTransformMatrix},
        {"MeshNormals", Kind::MeshNormals}, {"MeshTextureCoords", Kind::MeshTextureCoords},
        {"MeshMaterialList", Kind::MeshMaterialList}, {"Material", Kind::Material},
        {"TextureFilename", Kind::TextureFilename}, {"TextureFileName", Kind::TextureFilename},
    };
    for (const auto& k : kKinds)
        if (type == k.name) return k.kind;
    return Kind::Other;
}

// One node of the object tree, in file order. A reference ("{ name }") is a
// node of its own among its parent's children. Numbers and strings are not
// kept: Body reads them again from the file when they are needed.
struct XObject {
    uint32_t nameAt = 0, nameLen = 0;  // in the plain file; a reference's target
    uint32_t body = 0, end = 0;        // after '{' and after the matching '}'
    int32_t firstChild = -1, next = -1;
    int32_t read = -1;  // once read: what it gave, in its kind's store (MeshBuilder::ReadOnce)
    Kind kind = Kind::Other;
};

// The tree grows in fixed chunks: a vector's doubling would hold up to three
// times the nodes while it moves them.
using ObjectTree = std::deque<XObject>;

constexpr int kMaxDepth = 64;
const Matrix kIdentity;

class Parser {
public:
    Parser(Tokenizer& tok, ObjectTree& objects, Budget& budget, std::string* error)
        : tok_(tok), objects_(objects), budget_(budget), error_(error) {}

    // The top-level objects are linked through `next` from the returned
    // first one (-1 when there are none); false on a malformed file.
    bool ParseFile(int32_t& first) {
        first = -1;
        int32_t last = -1;
        for (;;) {
            Token t = tok_.Next();
            switch (t.type) {
            case Tok::End: return true;
            case Tok::Template:
                if (!SkipTemplate()) return Fail(error_, "bad template");
                break;
            case Tok::Name: {
                int32_t idx = ParseObject(t.text, 0);
                if (idx < 0) return false;
                Link(first, last, idx);
                break;
            }
            case Tok::Separator: break;
            default: return Fail(error_, "unexpected token at file level");
            }
        }
    }

private:
    void Link(int32_t& first, int32_t& last, int32_t idx) {
        if (last < 0) first = idx;
        else objects_[size_t(last)].next = idx;
        last = idx;
    }

    int32_t NewNode(Kind kind, std::string_view name) {
        if (!budget_.Take(1, sizeof(XObject), "objects", error_)) return -1;
        XObject o;
        o.kind = kind;
        o.nameAt = uint32_t(reinterpret_cast<const uint8_t*>(name.data()) - tok_.Base());
        o.nameLen = uint32_t(name.size());
        if (name.empty()) o.nameAt = 0;
        objects_.push_back(o);
        return int32_t(objects_.size() - 1);
    }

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
    int32_t ParseObject(std::string_view type, int depth) {
        if (depth >= kMaxDepth) return Fail(error_, "objects nested too deep"), -1;
        Token t = tok_.Next();
        std::string_view name;
        if (t.type == Tok::Name) {
            name = t.text;
            t = tok_.Next();
        }
        if (t.type == Tok::Guid) t = tok_.Next();
        if (t.type != Tok::OBrace) return Fail(error_, "expected '{' after " + std::string(type)), -1;
        int32_t self = NewNode(KindOf(type), name);
        if (self < 0) return -1;
        objects_[size_t(self)].body = uint32_t(tok_.Pos());
        int32_t first = -1, last = -1;
        for (;;) {
            t = tok_.Next();
            switch (t.type) {
            case Tok::CBrace: {
                XObject& o = objects_[size_t(self)];
                o.end = uint32_t(tok_.Pos());
                o.firstChild = first;
                return self;
            }
            case Tok::Number:
            case Tok::String:
            case Tok::Separator:
            case Tok::Guid: break;
            case Tok::OBrace: {  // { name [guid] } or { guid }
                Token r = tok_.Next();
                std::string_view target;
                if (r.type == Tok::Name) {
                    target = r.text;
                    r = tok_.Next();
                }
                if (r.type == Tok::Guid) r = tok_.Next();
                if (r.type != Tok::CBrace) return Fail(error_, "bad reference"), -1;
                if (!target.empty()) {
                    int32_t idx = NewNode(Kind::Reference, target);
                    if (idx < 0) return -1;
                    Link(first, last, idx);
                }
                break;
            }
            case Tok::Name: {
                int32_t idx = ParseObject(t.text, depth + 1);
                if (idx < 0) return -1;
                Link(first, last, idx);
                break;
            }
            case Tok::End: return Fail(error_, "file ends inside " + std::string(type)), -1;
            default: return Fail(error_, "unexpected token in " + std::string(type)), -1;
            }
        }
    }

    Tokenizer& tok_;
    ObjectTree& objects_;
    Budget& budget_;
    std::string* error_;
};

// The numbers and strings of one object's own body, read again from the
// file in order; its child objects are stepped over by their end positions.
class Body {
public:
    Body(const Tokenizer& tok, const ObjectTree& objects, const XObject& o)
        : tok_(tok), objects_(objects), child_(o.firstChild), end_(o.end) {
        tok_.Seek(o.body);
    }

    // An upper bound on the numbers still to come: each takes a byte at least.
    size_t Left() const { return end_ - std::min<size_t>(end_, tok_.Pos()); }

    bool Next(Tok want, Token& out) {
        for (;;) {
            Token t = tok_.Next();
            switch (t.type) {
            case Tok::Number:
            case Tok::String:
                if (t.type != want) break;
                out = t;
                return true;
            case Tok::Name:  // a child object: jump past it
                while (child_ >= 0 && objects_[size_t(child_)].kind == Kind::Reference)
                    child_ = objects_[size_t(child_)].next;
                if (child_ < 0) return false;
                tok_.Seek(objects_[size_t(child_)].end);
                child_ = objects_[size_t(child_)].next;
                break;
            case Tok::OBrace:  // a reference
                do t = tok_.Next();
                while (t.type != Tok::CBrace && t.type != Tok::End && t.type != Tok::Error);
                break;
            case Tok::Separator:
            case Tok::Guid:
            case Tok::Other: break;
            default: return false;  // the body's end
            }
        }
    }

private:
    Tokenizer tok_;
    const ObjectTree& objects_;
    int32_t child_;
    size_t end_;
};

// Reads the numbers of one object in order, checking each.
class Numbers {
public:
    Numbers(const Tokenizer& tok, const ObjectTree& objects, const XObject& o) : body_(tok, objects, o) {}
    size_t Left() const { return body_.Left(); }
    bool Count(uint32_t& out, size_t limit) {
        double d;
        if (!Get(d) || !(d >= 0) || d > double(limit) || d != std::floor(d)) return false;
        out = uint32_t(d);
        return true;
    }
    bool Float(float& out) {
        double d;
        if (!Get(d) || !std::isfinite(d) || std::fabs(d) > 3.0e38) return false;
        out = float(d);
        return true;
    }
    bool Vec(Vec3& v) { return Float(v.x) && Float(v.y) && Float(v.z); }
    bool Color(ColorF& c, bool alpha) {
        c.a = 1;
        return Float(c.r) && Float(c.g) && Float(c.b) && (!alpha || Float(c.a));
    }

private:
    bool Get(double& d) {
        Token t;
        if (!body_.Next(Tok::Number, t)) return false;
        d = t.number;
        return true;
    }
    Body body_;
};

// ---------------------------------------------------------------- meshes

struct FaceList {
    std::vector<uint32_t> start;  // offset of each face's indices in `index`
    std::vector<uint32_t> size;
    std::vector<uint32_t> index;
};

// nFaces; then per face: n, n indices (each below `limit`).
bool ReadFaces(Numbers& num, uint32_t limit, FaceList& faces, Budget& budget, std::string* error) {
    uint32_t count;
    if (!num.Count(count, num.Left())) return false;
    if (!budget.Take(count, 3 * sizeof(uint32_t), "faces", error)) return false;
    faces.start.reserve(count);
    faces.size.reserve(count);
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t n;
        if (!num.Count(n, num.Left()) || n < 3) return false;
        if (!budget.Take(n, 2 * sizeof(uint32_t), "faces", error)) return false;  // the index, and a vertex each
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

// Bytes a merged vertex and a merged triangle cost, in the output and in the
// read copy a placement comes from.
constexpr size_t kVertexBytes = 2 * (sizeof(Vec3) * 2 + sizeof(Vec2));
constexpr size_t kTriangleBytes = 3 * sizeof(uint16_t) + 3 * sizeof(uint32_t) + 2 * sizeof(uint32_t);
constexpr size_t kMaterialBytes = sizeof(MeshMaterial) + sizeof(std::pair<int32_t, uint32_t>);

class MeshBuilder {
public:
    MeshBuilder(const Tokenizer& tok, ObjectTree& objects, XMeshData& out, Budget& budget,
                std::string* error)
        : tok_(tok), objects_(objects), out_(out), budget_(budget), error_(error) {}

    // Names, sorted for look-up; among equal names the first in the file wins.
    bool IndexNames() {
        size_t named = 0;
        for (const XObject& o : objects_) named += o.nameLen && o.kind != Kind::Reference;
        if (!budget_.Take(named, sizeof(int32_t), "names", error_)) return false;
        byName_.reserve(named);
        for (size_t i = 0; i < objects_.size(); ++i)
            if (objects_[i].nameLen && objects_[i].kind != Kind::Reference) byName_.push_back(int32_t(i));
        std::stable_sort(byName_.begin(), byName_.end(),
                         [&](int32_t a, int32_t b) { return Name(objects_[size_t(a)]) < Name(objects_[size_t(b)]); });
        return true;
    }

    bool Walk(int32_t first, const Matrix& parent, int depth) {
        for (int32_t c = first; c >= 0; c = objects_[size_t(c)].next) {
            int32_t idx = c;
            if (objects_[size_t(c)].kind == Kind::Reference) {
                // A frame may place a mesh defined elsewhere; other references are
                // not followed, so no cycle can form.
                idx = Resolve(objects_[size_t(c)]);
                if (idx < 0 || objects_[size_t(idx)].kind != Kind::Mesh) continue;
            }
            XObject& o = objects_[size_t(idx)];
            if (o.kind == Kind::Mesh) {
                if (!AddMesh(o, parent)) return false;
            } else if (o.kind == Kind::Frame) {  // only in place: a reference never reaches here
                if (depth >= kMaxDepth) return Fail(error_, "frames nested too deep");
                Matrix local;
                if (XObject* m = Child(o, Kind::FrameTransformMatrix)) {
                    const Matrix* read = ReadOnce(*m, matrices_, "matrices", [&](Matrix& r) {
                        Numbers num(tok_, objects_, *m);
                        for (int row = 0; row < 4; ++row)
                            for (int k = 0; k < 4; ++k)
                                if (!num.Float(r.m[row][k])) return Fail(error_, "bad FrameTransformMatrix");
                        return true;
                    });
                    if (!read) return false;
                    local = *read;
                }
                if (!Walk(o.firstChild, MatrixMultiply(local, parent), depth + 1)) return false;
            }
        }
        return true;
    }

private:
    std::string_view Name(const XObject& o) const {
        return std::string_view(reinterpret_cast<const char*>(tok_.Base()) + o.nameAt, o.nameLen);
    }

    int32_t Resolve(const XObject& ref) const {
        std::string_view name = Name(ref);
        auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                                   [&](int32_t a, std::string_view n) { return Name(objects_[size_t(a)]) < n; });
        return it != byName_.end() && Name(objects_[size_t(*it)]) == name ? *it : -1;
    }

    // A child as written or, for a reference ("{ name }"), the object it
    // names; -1 when the name is unknown. Only data objects are reached this
    // way (normals, coordinates, lists, materials, texture names, matrices):
    // none of them is walked for children that could lead back.
    int32_t Target(int32_t child) const {
        const XObject& c = objects_[size_t(child)];
        return c.kind == Kind::Reference ? Resolve(c) : child;
    }

    // The first child of that kind, in place or by reference.
    XObject* Child(const XObject& o, Kind kind) {
        for (int32_t c = o.firstChild; c >= 0; c = objects_[size_t(c)].next) {
            int32_t idx = Target(c);
            if (idx >= 0 && objects_[size_t(idx)].kind == kind) return &objects_[size_t(idx)];
        }
        return nullptr;
    }

    // Any object a file may name from many places (a mesh, a frame's matrix,
    // normals, texture coordinates, a material list, a material, a texture
    // name) is read once, by `read`, into `store`; every later name shares
    // what it gave, so a load's work follows the file's text however often
    // an object is named. Null when the object is malformed.
    template <typename T, typename Read>
    T* ReadOnce(XObject& o, std::deque<T>& store, const char* what, Read read) {
        if (o.read >= 0) return &store[size_t(o.read)];
        if (!budget_.Take(1, sizeof(T), what, error_)) return nullptr;
        T value;
        if (!read(value)) return nullptr;
        o.read = int32_t(store.size());
        store.push_back(std::move(value));
        return &store.back();
    }

    bool ReadMaterial(XObject& o, uint32_t& slot) {
        if (!ReadOnce(o, materials_, "materials", [&](MeshMaterial& m) {
                Numbers num(tok_, objects_, o);
                Material& mat = m.material;
                if (!num.Color(mat.diffuse, true) || !num.Float(mat.power) || !num.Color(mat.specular, false) ||
                    !num.Color(mat.emissive, false))
                    return Fail(error_, "bad Material");
                mat.ambient = ColorF();
                for (int32_t c = o.firstChild; c >= 0; c = objects_[size_t(c)].next) {
                    int32_t idx = Target(c);
                    if (idx < 0 || objects_[size_t(idx)].kind != Kind::TextureFilename) continue;
                    XObject& t = objects_[size_t(idx)];
                    const std::optional<std::string_view>* name =
                        ReadOnce(t, textureNames_, "materials", [&](std::optional<std::string_view>& n) {
                            Body body(tok_, objects_, t);
                            Token tk;
                            if (body.Next(Tok::String, tk)) n = tk.text;
                            return true;
                        });
                    if (!name) return false;
                    if (*name) {
                        m.textureFile.assign(**name);
                        break;
                    }
                }
                return budget_.Take(1, sizeof(std::pair<int32_t, uint32_t>) + m.textureFile.size(), "materials",
                                    error_);
            }))
            return false;
        slot = uint32_t(o.read);
        if (seenBy_.size() < materials_.size()) seenBy_.resize(materials_.size(), {-1, 0});
        return true;
    }

    // A material list as read: the material of each face it gives, as a
    // place in `materials`, which holds each material it names once.
    struct ReadList {
        uint32_t named = 0;               // the materials it counts
        std::vector<uint32_t> faces;      // into `materials`
        std::vector<uint32_t> materials;  // read materials (ReadMaterial)
    };

    bool ReadMaterialList(XObject& ml, ReadList& r) {
        const int32_t listId = int32_t(lists_.size());
        Numbers mn(tok_, objects_, ml);
        size_t children = 0;
        for (int32_t c = ml.firstChild; c >= 0; c = objects_[size_t(c)].next) ++children;
        uint32_t ni;
        if (!mn.Count(r.named, children) || !mn.Count(ni, mn.Left())) return Fail(error_, "bad material list");
        if (!budget_.Take(ni, sizeof(uint32_t), "materials", error_) ||
            !budget_.Take(r.named, 2 * sizeof(uint32_t), "materials", error_))
            return false;
        r.faces.resize(ni);
        for (uint32_t& f : r.faces)
            if (!mn.Count(f, r.named ? r.named - 1 : 0)) return Fail(error_, "material index out of range");
        std::vector<uint32_t> entry;  // list entry -> place in r.materials
        entry.reserve(r.named);
        for (int32_t c = ml.firstChild; c >= 0 && entry.size() < r.named; c = objects_[size_t(c)].next) {
            int32_t idx = Target(c);
            if (idx < 0) return Fail(error_, "unknown material " + std::string(Name(objects_[size_t(c)])));
            if (objects_[size_t(idx)].kind != Kind::Material) continue;
            uint32_t slot;
            if (!ReadMaterial(objects_[size_t(idx)], slot)) return false;
            std::pair<int32_t, uint32_t>& seen = seenBy_[slot];
            if (seen.first != listId) {
                seen = {listId, uint32_t(r.materials.size())};
                r.materials.push_back(slot);
            }
            entry.push_back(seen.second);
        }
        if (entry.size() != r.named) return Fail(error_, "fewer materials than the list names");
        for (uint32_t& f : r.faces) f = entry.empty() ? 0 : entry[f];
        return true;
    }

    // Normals as read: one index per face corner.
    struct ReadNormals {
        std::vector<Vec3> normals;
        FaceList faces;
    };

    // A mesh object read once, in its own vertex numbering: what each place
    // it is put (inline or by reference) appends to the output.
    struct BuiltMesh {
        std::vector<Vec3> positions, normals;
        std::vector<Vec2> uv;
        bool hasNormals = false, hasTexCoords = false;
        std::vector<uint32_t> indices;     // three per triangle
        std::vector<uint32_t> attributes;  // one per triangle, into `materials`
        std::vector<uint32_t> materials;   // read materials (see ReadMaterial); none: the default
        int64_t materialBase = -1;         // where its materials start in the output, once placed
    };

    // A file may name one mesh from many frames; its materials enter the
    // output once, shared by every placement, so the output too stays
    // bounded by the file's size.
    bool AddMesh(XObject& o, const Matrix& world) {
        BuiltMesh* b = ReadOnce(o, built_, "meshes", [&](BuiltMesh& m) { return BuildMesh(o, m); });
        return b && Place(*b, world);
    }

    bool BuildMesh(const XObject& mesh, BuiltMesh& b) {
        Numbers num(tok_, objects_, mesh);
        uint32_t nv;
        if (!num.Count(nv, num.Left() / 3)) return Fail(error_, "bad vertex count");
        if (nv > kMaxXVertices) return Fail(error_, "too many vertices");
        if (!budget_.Take(nv, kVertexBytes + sizeof(Vec3) + sizeof(int64_t), "vertices", error_)) return false;
        std::vector<Vec3> pos(nv);
        for (Vec3& p : pos)
            if (!num.Vec(p)) return Fail(error_, "bad vertex");
        FaceList faces;
        if (!ReadFaces(num, nv, faces, budget_, error_)) return Fail(error_, "bad face list");
        size_t nf = faces.size.size();

        // Normals: one index per face corner, matching the faces one to one.
        static const ReadNormals kNoNormals;
        const ReadNormals* normalsRead = &kNoNormals;
        if (XObject* mn = Child(mesh, Kind::MeshNormals)) {
            normalsRead = ReadOnce(*mn, normals_, "normals", [&](ReadNormals& r) {
                Numbers nn(tok_, objects_, *mn);
                uint32_t count;
                if (!nn.Count(count, nn.Left() / 3)) return Fail(error_, "bad normal count");
                if (!budget_.Take(count, sizeof(Vec3), "normals", error_)) return false;
                r.normals.resize(count);
                for (Vec3& n : r.normals)
                    if (!nn.Vec(n)) return Fail(error_, "bad normal");
                return ReadFaces(nn, count, r.faces, budget_, error_) ||
                       Fail(error_, "normal faces do not match the mesh faces");
            });
            if (!normalsRead) return false;
            if (normalsRead->faces.size != faces.size) return Fail(error_, "normal faces do not match the mesh faces");
        }
        const std::vector<Vec3>& normals = normalsRead->normals;
        const FaceList& normalFaces = normalsRead->faces;
        static const std::vector<Vec2> kNoTexCoords;
        const std::vector<Vec2>* uvRead = &kNoTexCoords;
        if (XObject* mt = Child(mesh, Kind::MeshTextureCoords)) {
            uvRead = ReadOnce(*mt, texCoords_, "texture coordinates", [&](std::vector<Vec2>& r) {
                Numbers tn(tok_, objects_, *mt);
                uint32_t count;
                if (!tn.Count(count, tn.Left() / 2)) return Fail(error_, "texture coordinates do not match the vertices");
                if (!budget_.Take(count, sizeof(Vec2), "texture coordinates", error_)) return false;
                r.resize(count);
                for (Vec2& t : r)
                    if (!tn.Float(t.x) || !tn.Float(t.y)) return Fail(error_, "bad texture coordinate");
                return true;
            });
            if (!uvRead) return false;
            if (uvRead->size() != nv) return Fail(error_, "texture coordinates do not match the vertices");
        }
        const std::vector<Vec2>& uv = *uvRead;

        // Materials and the material of each face. A list may name one
        // material many times: each is kept once and the faces follow it.
        std::vector<uint32_t> faceMaterial(nf, 0);
        if (XObject* ml = Child(mesh, Kind::MeshMaterialList)) {
            const ReadList* list =
                ReadOnce(*ml, lists_, "materials", [&](ReadList& r) { return ReadMaterialList(*ml, r); });
            if (!list) return false;
            const size_t ni = list->faces.size();
            if (ni > nf) return Fail(error_, "bad material list");
            if (!budget_.Take(list->named, 2 * sizeof(uint32_t), "materials", error_)) return false;
            std::copy(list->faces.begin(), list->faces.end(), faceMaterial.begin());
            // Faces past the list keep the last index given.
            for (size_t f = ni; ni > 0 && f < nf; ++f) faceMaterial[f] = faceMaterial[ni - 1];
            b.materials = list->materials;
        }
        if (b.materials.empty()) std::fill(faceMaterial.begin(), faceMaterial.end(), 0);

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
                    if (!budget_.Take(1, kVertexBytes + 32, "vertices", error_)) return false;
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
            if (!budget_.Take(n - 2, kTriangleBytes, "faces", error_)) return false;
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
    bool Place(BuiltMesh& b, const Matrix& world) {
        size_t base = out_.positions.size();
        if (base + b.positions.size() > kMaxXVertices) return Fail(error_, "too many vertices");
        if (out_.attributes.size() + b.attributes.size() > kMaxXFaces) return Fail(error_, "too many faces");
        // A placement costs what it adds; a mesh with nothing to add costs a
        // count of its own, so placements cannot be free.
        if (!budget_.Take(b.positions.size(), kVertexBytes, "vertices", error_) ||
            !budget_.Take(b.attributes.size() + 1, kTriangleBytes, "faces", error_))
            return false;
        if (b.materialBase < 0) {
            size_t names = 0;
            for (uint32_t m : b.materials) names += materials_[m].textureFile.size();
            if (!budget_.Take(std::max<size_t>(b.materials.size(), 1), kMaterialBytes, "materials", error_) ||
                !budget_.Take(names, 1, "materials", error_))
                return false;
            b.materialBase = int64_t(out_.materials.size());
            if (b.materials.empty()) {
                MeshMaterial def;
                def.material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
                def.material.specular = {0.5f, 0.5f, 0.5f, 1.0f};
                out_.materials.push_back(def);
            }
            for (uint32_t m : b.materials) out_.materials.push_back(materials_[m]);
        }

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

        uint32_t materialBase = uint32_t(b.materialBase);
        for (uint32_t i : b.indices) out_.indices.push_back(uint16_t(base + i));
        for (uint32_t a : b.attributes) out_.attributes.push_back(materialBase + a);
        return true;
    }

    Tokenizer tok_;
    ObjectTree& objects_;
    XMeshData& out_;
    Budget& budget_;
    std::string* error_;
    std::vector<int32_t> byName_;  // named objects, sorted by name
    // What each kind of object gave when read (XObject::read is the place).
    std::deque<BuiltMesh> built_;
    std::deque<Matrix> matrices_;
    std::deque<ReadNormals> normals_;
    std::deque<std::vector<Vec2>> texCoords_;
    std::deque<ReadList> lists_;
    std::deque<MeshMaterial> materials_;
    std::deque<std::optional<std::string_view>> textureNames_;  // none: the object holds no string
    std::vector<std::pair<int32_t, uint32_t>> seenBy_;  // per material: the last list that named it, and where
};

}  // namespace

// ---------------------------------------------------------------- MSZIP

bool InflateXFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error) {
    if (size < 20) return Fail(error, "truncated compressed header");
    uint32_t total = ReadLe32(data + 16);
    if (total > kMaxXDecompressed)
        return Fail(error, "compressed model would inflate to " + std::to_string(total) + " bytes, more than the " +
                               std::to_string(kMaxXDecompressed >> 20) + " MB a model may be: refused");
    // Deflate expands a byte to at most 1032: a stated size past that is a lie.
    if (total < 16 || uint64_t(total) - 16 > uint64_t(size - 20) * 1032) return Fail(error, "bad decompressed size");
    // The blocks must fill the stated size: taken at once, not doubled up to.
    out.reserve(total);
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
    // Blocks that stop short are a cut file, however cleanly they stop.
    if (ok && out.size() != total)
        ok = Fail(error, "compressed model's blocks hold " + std::to_string(out.size()) + " of the " +
                             std::to_string(total) + " bytes it states: refused");
    return ok;
}

// ---------------------------------------------------------------- entry

size_t XMemoryAllowance(size_t plainSize) { return kXMemoryPerByte * plainSize + kXMemoryBase; }

bool LoadXMesh(const uint8_t* data, size_t size, XMeshData& out, std::string* error, XLoadStats* stats) {
    out = XMeshData();
    XLoadStats unused;
    if (!stats) stats = &unused;
    *stats = XLoadStats();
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
    if (size - 16 > UINT32_MAX) return Fail(error, "file too large");
    Tokenizer::Encoding encoding;
    if (format == "txt ") encoding = Tokenizer::Encoding::Text;
    else if (format == "bin ") encoding = floatSize == "0064" ? Tokenizer::Encoding::Binary64 : Tokenizer::Encoding::Binary32;
    else return Fail(error, "unknown format " + format);
    Tokenizer tok(data + 16, size - 16, encoding, &stats->bytesRead);

    Budget budget(size);
    ObjectTree objects;
    int32_t first = -1;
    Parser parser(tok, objects, budget, error);
    MeshBuilder builder(tok, objects, out, budget, error);
    if (!parser.ParseFile(first) || !builder.IndexNames() || !builder.Walk(first, Matrix(), 0)) {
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
