// Immediate primitives of the renderer: 2D rectangles, lines and points in
// screen pixels, 3D quads, lines and beams. Each sets the whole state it
// needs and draws its few stack vertices with one DrawPrimitiveUP.
#include <climits>
#include <cmath>

#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

using platform::PrimitiveType;

namespace {

// trunc(x * 255) held to one byte; NaN gives 0.
uint32_t ChannelByte(float x) {
    // The float is scaled and truncated rather than rounded, so 0.5 gives 127.5 and then 127, and
    // only 1.0 or more reaches 255.
    const float v = x * 255.0f;
    // The negated test catches negatives, zero and NaN together, because every comparison with NaN
    // is false.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint32_t(v);
}

// The pre-transformed vertex's rule: 255 at or above 1, 0 at or below 0,
// else rounded.
uint32_t TLChannelByte(float c) {
    // This rounds where ChannelByte truncates: 0.5 gives 127.5 + 0.5, so 128 here against 127
    // there. Screen-space vertices and the 3D primitives' colours can therefore differ by one step
    // for the same float.
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0;
    return uint32_t(c * 255.0f + 0.5f);
}

}  // namespace

// Packs alpha into the top byte, then red, green and blue. For example (a 1, r 1, g 0, b 0) gives
// 0xFFFF0000.
uint32_t ColorFromFloats(float a, float r, float g, float b) {
    return ChannelByte(a) << 24 | ChannelByte(r) << 16 | ChannelByte(g) << 8 | ChannelByte(b);
}

// The output order is red, green, blue, alpha, while the packed word holds alpha in its top byte.
// Each channel is divided by 255, so 0x80 becomes about 0.502.
void ColorToFloats(float out[4], uint32_t argb) {
    const float k = 1.0f / 255.0f;
    out[0] = float((argb >> 16) & 255) * k;
    out[1] = float((argb >> 8) & 255) * k;
    out[2] = float(argb & 255) * k;
    out[3] = float(argb >> 24) * k;
}

// The texture coordinate parameter is named v_ because v already names the vertex pointer. The
// diffuse colour is packed ARGB with TLChannelByte's rounding.
void SetTLVertex(TLVertex* v, float x, float y, float z, float rhw, float r, float g, float b, float a, float u,
                 float v_) {
    v->x = x;
    v->y = y;
    v->z = z;
    v->rhw = rhw;
    v->diffuse = TLChannelByte(a) << 24 | TLChannelByte(r) << 16 | TLChannelByte(g) << 8 | TLChannelByte(b);
    v->u = u;
    v->v = v_;
}

// Fills only the vectors asked for, and either pointer may be null. side is the normalized Y-axis
// × direction, so it is always horizontal. up is side × direction, which is perpendicular to both.
void BuildFacingMatrix(Vec3* side, Vec3* up, const Vec3& direction) {
    const Vec3 d = platform::Vec3Normalized(direction);
    const Vec3 s = platform::Vec3Normalized(-platform::Vec3CrossOf(d, g_AxisY));
    if (side) *side = s;
    if (up) *up = platform::Vec3Normalized(platform::Vec3CrossOf(s, d));
}

// Builds the angle turn and the facing matrix separately and returns their product in the order
// turn × facing, written to out.
Matrix* BuildFacingMatrixEx(Matrix* out, const Vec3& direction, const Vec3& position, float ax, float ay, float az) {
    Matrix turn, facing;
    MatrixFromAngles(&turn, ax, ay, az);
    MatrixFromDirection(&facing, direction, position);
    *out = platform::MatrixMultiply(turn, facing);
    return out;
}

// The three angles are in units of pi, so a = 0.5 turns a quarter circle about the side axis. The
// turns go about side, then up, then the direction itself. A pure rotation leaves the length of *v
// unchanged.
void TurnDirection(Vec3* v, float a, float b, float c) {
    const Vec3 d = platform::Vec3Normalized(*v);
    const Vec3 yd = platform::Vec3CrossOf(g_AxisY, d);
    const Vec3 side = platform::Vec3Normalized(yd);
    const Vec3 up = platform::Vec3Normalized(platform::Vec3CrossOf(d, yd));
    // The third turn is about the direction itself (a roll).
    const Matrix m = platform::MatrixMultiply(
        platform::MatrixMultiply(platform::MatrixRotationAxis(side, a * platform::kPi),
                                 platform::MatrixRotationAxis(up, b * platform::kPi)),
        platform::MatrixRotationAxis(d, c * platform::kPi));
    *v = platform::Vec3TransformNormal(*v, m);
}

// ---- 2D ----

void CBitmapController::Prepare2D(int blend, platform::Texture* texture) {
    // Sets the full 2D state: the given blend, no depth test or write, no culling, solid fill, the
    // pre-transformed vertex format (mode 2), no fog, and the texture, which is null for
    // untextured draws.
    SetBlendMode(blend);
    SetZMode(0);
    SetCullMode(0);
    SetFillMode(0);
    SetVertexMode(2);
    SetFog(0);
    m_Device->SetTexture(0, texture);
}

void CBitmapController::DrawBitmap_core(platform::Texture* texture, int x, int y, int w, int h, float a, float r,
                                        float g, float b, float u0, float v0, float u1, float v1) {
    if (!m_Device) return;
    // Alpha doubles as a blend selector. Exactly 0 selects additive blending (mode 1), exactly -1
    // selects the multiply mode 3, and any other value selects ordinary alpha blending.
    const int blend = a == 0.0f ? 1 : a == -1.0f ? 3 : 0;
    Prepare2D(blend, texture);
    // Corners are in pixels: x 10 with w 20 spans x0 = 10 to x1 = 30.
    const float x0 = float(x), y0 = float(y), x1 = float(x + w), y1 = float(y + h);
    TLVertex v[4];
    // Strip order is top-left, top-right, bottom-left, bottom-right, which the two strip triangles
    // need to cover the rectangle.
    SetTLVertex(&v[0], x0, y0, 0, 1, r, g, b, a, u0, v0);
    SetTLVertex(&v[1], x1, y0, 0, 1, r, g, b, a, u1, v0);
    SetTLVertex(&v[2], x0, y1, 0, 1, r, g, b, a, u0, v1);
    SetTLVertex(&v[3], x1, y1, 0, 1, r, g, b, a, u1, v1);
    m_Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
}

void CBitmapController::DrawPlainRect(int x, int y, int w, int h, float a, float r, float g, float b) {
    // Draws with no texture bound, so only the vertex colour shows.
    DrawBitmap_core(nullptr, x, y, w, h, a, r, g, b, 0, 0, 1, 1);
}

void CBitmapController::DrawBitmapUV(platform::Texture* texture, int x, int y, int w, int h, float a, float r,
                                     float g, float b, float u0, float v0, float u1, float v1) {
    DrawBitmap_core(texture, x, y, w, h, a, r, g, b, u0, v0, u1, v1);
}

void CBitmapController::DrawBitmapRect(platform::Texture* texture, int x, int y, const platform::Rect* source,
                                       float a, float r, float g, float b, int textureWidth, int textureHeight) {
    // Without a source or a texture size there is nothing to map.
    if (!source || textureWidth <= 0 || textureHeight <= 0) return;
    // Maps source pixels to UVs. With a width of 8 and a source from 4 to 8, u0 = 4/8 + 0.5/8 =
    // 0.5625 and u1 = 1.0625. The quad is 4 pixels wide.
    const float iw = 1.0f / float(textureWidth), ih = 1.0f / float(textureHeight);
    // Half a texel in: each pixel samples its texel's centre.
    const float u0 = float(source->left) * iw + 0.5f * iw, u1 = float(source->right) * iw + 0.5f * iw;
    const float v0 = float(source->top) * ih + 0.5f * ih, v1 = float(source->bottom) * ih + 0.5f * ih;
    DrawBitmap_core(texture, x, y, source->right - source->left, source->bottom - source->top, a, r, g, b, u0, v0,
                    u1, v1);
}

// The body is split into a middle column, two 4-pixel side columns and four 4×4 corners. For w 20
// and h 10, the middle is 12 wide and 10 tall, the sides are 2 tall, and the corners sit at x,
// x+16, y and y+6.
void CBitmapController::DrawRoundedBox(int x, int y, int w, int h, float a, float r, float g, float b) {
    if (!m_Device) return;
    // Sides below 8 leave no middle strips: none of non-positive size is drawn.
    if (w > 8 && h > 0) DrawPlainRect(x + 4, y, w - 8, h, a, r, g, b);
    if (h > 8) {
        DrawPlainRect(x, y + 4, 4, h - 8, a, r, g, b);
        DrawPlainRect(x + w - 4, y + 4, 4, h - 8, a, r, g, b);
    }
    // The corners come from the "windowedge" texture's four 4×4 quadrants. Without that texture
    // they are drawn untextured.
    CTexture* edge = g_ResourceManager ? g_ResourceManager->GetTexture("windowedge") : nullptr;
    platform::Texture* tex = edge ? edge->GetTexture() : nullptr;
    // Falling back to 8 keeps the corner UVs on an 8×8 grid when there is no texture or it reports
    // a zero size.
    const int tw = edge && edge->GetWidth() > 0 ? edge->GetWidth() : 8;
    const int th = edge && edge->GetHeight() > 0 ? edge->GetHeight() : 8;
    const platform::Rect corners[4] = {{0, 0, 4, 4}, {4, 0, 8, 4}, {0, 4, 4, 8}, {4, 4, 8, 8}};
    const int cx[4] = {x, x + w - 4, x, x + w - 4};
    const int cy[4] = {y, y, y + h - 4, y + h - 4};
    for (int i = 0; i < 4; ++i) DrawBitmapRect(tex, cx[i], cy[i], &corners[i], a, r, g, b, tw, th);
}

// Black at alpha 0.3, so the box darkens what lies under it through ordinary alpha blending.
void CBitmapController::DrawShadeBox(int x, int y, int w, int h) { DrawRoundedBox(x, y, w, h, 0.3f, 0, 0, 0); }

void CBitmapController::DrawLine2D(int x1, int y1, int x2, int y2, float a, float r, float g, float b) {
    if (!m_Device) return;
    // A line is always alpha blended (mode 0) and untextured.
    Prepare2D(0, nullptr);
    TLVertex v[2];
    SetTLVertex(&v[0], float(x1), float(y1), 0, 1, r, g, b, a, 0, 0);
    SetTLVertex(&v[1], float(x2), float(y2), 0, 1, r, g, b, a, 1, 1);
    m_Device->DrawPrimitiveUP(PrimitiveType::LineList, 1, v, sizeof(TLVertex));
}

void CBitmapController::DrawPoint2D(int x, int y, float a, float r, float g, float b) {
    if (!m_Device) return;
    Prepare2D(0, nullptr);
    TLVertex v;
    SetTLVertex(&v, float(x), float(y), 0, 1, r, g, b, a, 0, 0);
    m_Device->DrawPrimitiveUP(PrimitiveType::PointList, 1, &v, sizeof(TLVertex));
}

// ---- 3D ----

void CBitmapController::DrawQuad3D(platform::Texture* texture, const Vec3 corners[4], float a, float r, float g,
                                   float b, float u0, float v0, float u1, float v1) {
    // Only blend, material, fill, texture and vertex format are set here. Depth, culling, fog and
    // lighting stay as the caller left them. The colour reaches the quad through the material, not
    // the vertices.
    if (!m_Device || !corners) return;
    SetBlendMode(0);
    SetMaterial(a, r, g, b);
    SetFillMode(0);
    m_Device->SetTexture(0, texture);
    m_Device->SetVertexProgram(nullptr);
    m_Device->SetFVF(platform::kFvfLit);
    // Normals face the viewer of an untransformed quad.
    const Vec3 n(0, 0, -1);
    // The corners follow the 2D strip order: 0 and 1 on the first edge, 2 and 3 on the opposite
    // edge.
    const LitVertex v[4] = {{corners[0], n, u0, v0}, {corners[1], n, u1, v0}, {corners[2], n, u0, v1},
                            {corners[3], n, u1, v1}};
    m_Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex));
}

void CBitmapController::DrawQuad3DCorners(platform::Texture* texture, const Vec3& c0, const Vec3& c1,
                                          const Vec3& c2, const Vec3& c3, float a, float r, float g, float b,
                                          float u0, float v0, float u1, float v1) {
    // Packs the four corners into the array DrawQuad3D expects.
    const Vec3 corners[4] = {c0, c1, c2, c3};
    DrawQuad3D(texture, corners, a, r, g, b, u0, v0, u1, v1);
}

void CBitmapController::DrawLine3D(const Vec3& from, const Vec3& to, float a, float r, float g, float b) {
    if (!m_Device) return;
    // Lighting is turned off so the vertex colour shows, and it is turned back on at the end for
    // later lit draws.
    SetLighting(0);
    SetBlendMode(0);
    // Z mode 1 both tests and writes depth, so the line is hidden behind nearer geometry.
    SetZMode(1);
    SetCullMode(0);
    SetFillMode(0);
    SetVertexMode(1);
    SetFog(0);
    m_Device->SetTexture(0, nullptr);
    // Uses ColorFromFloats' truncating rule, not the rounding rule of the screen-space vertices.
    const uint32_t c = ColorFromFloats(a, r, g, b);
    const UnlitVertex v[2] = {{from, c, 0, 0, 0}, {to, c, 0, 1, 1}};
    m_Device->DrawPrimitiveUP(PrimitiveType::LineList, 1, v, sizeof(UnlitVertex));
    SetLighting(1);
}

// Has no device check, so callers must check m_Device first. It draws a quad 2 × |offset| wide
// along from→to, with u across the quad and v along it, blended additively (mode 1) and
// depth-tested and written (mode 1).
void CBitmapController::DrawBillboardStrip(const Vec3& from, const Vec3& to, const Vec3& offset,
                                           platform::Texture* texture, int vertexMode, uint32_t color) {
    SetLighting(0);
    m_Device->SetTexture(0, texture);
    SetBlendMode(1);
    SetZMode(1);
    SetCullMode(0);
    SetFillMode(0);
    SetVertexMode(vertexMode);
    SetFog(0);
    const UnlitVertex v[4] = {{from + offset, color, 0, 0, 0},
                              {from - offset, color, 0, 1, 0},
                              {to + offset, color, 0, 0, 1},
                              {to - offset, color, 0, 1, 1}};
    m_Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
    // Restores lighting for the lit draws that follow.
    SetLighting(1);
}

void CBitmapController::DrawBillboard(const Vec3& from, const Vec3& to, float halfWidth, platform::Texture* texture,
                                      int vertexMode, float a, float r, float g, float b) {
    if (!m_Device) return;
    Vec3 side;
    // The side vector is horizontal and perpendicular to the beam, so the strip lies flat in that
    // plane rather than turning toward the camera. A halfWidth of 0.5 gives a strip 1 unit wide.
    BuildFacingMatrix(&side, nullptr, to - from);
    DrawBillboardStrip(from, to, side * halfWidth, texture, vertexMode, ColorFromFloats(a, r, g, b));
}

void CBitmapController::DrawBillboardPair(const Vec3& from, const Vec3& to, float halfWidth,
                                          platform::Texture* texture, int vertexMode, float a, float r, float g,
                                          float b) {
    if (!m_Device) return;
    Vec3 side, up;
    // side and up are perpendicular to the beam and to each other, so the two strips cross at a
    // right angle and stay visible from more angles.
    BuildFacingMatrix(&side, &up, to - from);
    const uint32_t c = ColorFromFloats(a, r, g, b);
    DrawBillboardStrip(from, to, side * halfWidth, texture, vertexMode, c);
    DrawBillboardStrip(from, to, up * halfWidth, texture, vertexMode, c);
}

void CBitmapController::DrawBillboardRotated(const Vec3& from, const Vec3& to, float halfSize,
                                             platform::Texture* texture, int blend, int fill, int vertexMode, int fog,
                                             float a, float r, float g, float b) {
    if (!m_Device) return;
    const Vec3 d = to - from;
    const float length = platform::Vec3Length(d);
    // A length whose square count does not fit an int is no beam.
    if (!std::isfinite(length) || length >= float(INT_MAX / 5)) return;
    // Places five squares per whole unit of length. A length of 2.7 gives int 2 × 5 = 10 squares
    // at fractions 0, 0.1 … 0.9, so none is drawn at `to`. Any length under 1 draws nothing.
    const int count = int(length) * 5;
    if (count <= 0) return;
    SetLighting(0);
    m_Device->SetTexture(0, texture);
    SetBlendMode(blend);
    // Z mode 2 tests depth without writing it, so overlapping squares do not hide one another.
    SetZMode(2);
    SetCullMode(0);
    SetFillMode(fill);
    SetVertexMode(vertexMode);
    SetFog(fog);
    const uint32_t c = ColorFromFloats(a, r, g, b);
    const float s = halfSize;
    const UnlitVertex v[4] = {{Vec3(-s, s, 0), c, 0, 0, 0},
                              {Vec3(s, s, 0), c, 0, 1, 0},
                              {Vec3(-s, -s, 0), c, 0, 0, 1},
                              {Vec3(s, -s, 0), c, 0, 1, 1}};
    // The squares face the camera: the view's rotation undone, then moved.
    Matrix facing;
    // Transposing the view's rotation inverts it, so each square is turned to face the camera.
    MatrixTransposeRotation(&facing, m_Device->GetTransform(platform::TransformType::View));
    for (int k = 0; k < count; ++k) {
        const Vec3 centre = from + d * (float(k) / float(count));
        Matrix world = facing;
        // Only the translation row is replaced, which moves the camera-facing square to its place
        // on the beam.
        world.m[3][0] = centre.x;
        world.m[3][1] = centre.y;
        world.m[3][2] = centre.z;
        m_Device->SetTransform(platform::TransformType::World, world);
        // Draws one call per square. Afterwards the world transform is left at the last square's,
        // so later draws must set their own.
        m_Device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
    }
    SetLighting(1);
}
