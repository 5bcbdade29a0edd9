// The vertex descriptor and formats, arrays, GXBegin with its vertex calls,
// and display lists: everything that turns the caller's data into vertices.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "sdk/gx/GXDisplayList.h"
#include "sdk/gx/GXFrontEnd.h"
#include "sdk/os/OS.h"

namespace {

// Attributes that carry vertex data, in the order a vertex streams them.
constexpr u32 kFirstDataAttr = GX_VA_POS;
constexpr u32 kLastDataAttr = GX_VA_TEX7;

enum class AttrKind { Pos, Nrm, Clr, Tex };

AttrKind KindOf(u32 attr) {
  if (attr == GX_VA_POS) return AttrKind::Pos;
  if (attr == GX_VA_NRM) return AttrKind::Nrm;
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return AttrKind::Clr;
  return AttrKind::Tex;
}

struct Assembly {
  bool open;
  u32 primitive;
  u32 vtxfmt;
  u32 expected;
  u32 attrs[kLastDataAttr - kFirstDataAttr + 1];
  u32 attrCount;
  u32 cursor;
  GXVertex current;
};
Assembly gAsm{};
std::vector<GXVertex> gVerts;

void ReportOnce(bool* seen, const char* msg) {
  if (*seen) return;
  *seen = true;
  OSReport("%s\n", msg);
}

u32 ListActiveAttrs(const GXState& s, u32* out) {
  u32 n = 0;
  for (u32 a = kFirstDataAttr; a <= kLastDataAttr; ++a) {
    if (s.vtxDesc[a] != GX_NONE) out[n++] = a;
  }
  return n;
}

// What a vertex holds before its attributes are read.
GXVertex FreshVertex(const GXState& s) {
  GXVertex v{};
  v.clr[0][0] = v.clr[0][1] = v.clr[0][2] = v.clr[0][3] = 255;
  v.clr[1][0] = v.clr[1][1] = v.clr[1][2] = v.clr[1][3] = 255;
  v.pnMtxIdx = static_cast<u8>(s.currentMtx);
  return v;
}

void StartVertex(const GXState& s) { gAsm.current = FreshVertex(s); }

u32 CompBytes(u32 type) {
  switch (type) {
    case GX_U8:
    case GX_S8:
      return 1;
    case GX_U16:
    case GX_S16:
      return 2;
    default:
      return 4;
  }
}

f32 ReadComp(const u8* p, u32 type, u32 frac) {
  f32 scale = 1.0f / static_cast<f32>(1u << frac);
  switch (type) {
    case GX_U8:
      return p[0] * scale;
    case GX_S8:
      return static_cast<s8>(p[0]) * scale;
    case GX_U16:
      return static_cast<u16>(p[0] << 8 | p[1]) * scale;
    case GX_S16:
      return static_cast<s16>(p[0] << 8 | p[1]) * scale;
    default: {
      u32 bits = u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3];
      return std::bit_cast<f32>(bits);
    }
  }
}

void ReadColour(const u8* p, u32 type, u8* out) {
  static bool seen = false;
  switch (type) {
    case GX_RGB8:
    case GX_RGBX8:
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      return;
    case GX_RGBA8:
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
      return;
    default:
      ReportOnce(&seen, "GX: only RGB8, RGBX8 and RGBA8 colour arrays are read");
      out[0] = out[1] = out[2] = out[3] = 255;
  }
}

// One attribute of vertex v from its array.
void FetchIndexed(const GXState& s, u32 attr, u32 index, GXVertex& v) {
  const GXArray& arr = s.arrays[attr];
  static bool seenNoArray = false;
  if (!arr.base) {
    ReportOnce(&seenNoArray, "GX: an indexed attribute has no array");
    return;
  }
  const u8* p = arr.base + static_cast<size_t>(index) * arr.stride;
  const GXAttrFmt& f = s.vtxFmt[gAsm.vtxfmt][attr];
  switch (KindOf(attr)) {
    case AttrKind::Pos: {
      u32 n = f.cnt == GX_POS_XY ? 2 : 3;
      for (u32 i = 0; i < n; ++i) v.pos[i] = ReadComp(p + i * CompBytes(f.type), f.type, f.frac);
      if (n == 2) v.pos[2] = 0.0f;
      break;
    }
    case AttrKind::Nrm: {
      // Normals have fixed fractions: six bits in bytes, fourteen in halves.
      u32 frac = CompBytes(f.type) == 1 ? 6 : 14;
      for (u32 i = 0; i < 3; ++i) v.nrm[i] = ReadComp(p + i * CompBytes(f.type), f.type, frac);
      break;
    }
    case AttrKind::Clr:
      ReadColour(p, f.type, v.clr[attr - GX_VA_CLR0]);
      break;
    case AttrKind::Tex: {
      f32* t = v.tex[attr - GX_VA_TEX0];
      t[0] = ReadComp(p, f.type, f.frac);
      t[1] = f.cnt == GX_TEX_ST ? ReadComp(p + CompBytes(f.type), f.type, f.frac) : 0.0f;
      break;
    }
  }
}

// A big-endian float of an array, the bits ReadComp gives.
f32 LoadF32(const u8* p) {
  u32 bits;
  std::memcpy(&bits, p, sizeof bits);
  return std::bit_cast<f32>(__builtin_bswap32(bits));
}

// How a display list reads one attribute. A list cannot change the arrays or
// formats, so the choice is made once a draw instead of once a vertex; the
// formats the meshes are baked in are read straight, the others by
// FetchIndexed.
struct ListAttr {
  enum Op : u8 { kAny, kPosF32, kNrmF32, kTexF32, kClrRgba8, kClrRgb8 };
  u32 attr;
  Op op;
  bool index16;
  const u8* base;
  u32 stride;
};

ListAttr PlanAttr(const GXState& s, u32 vtxfmt, u32 attr) {
  const GXArray& arr = s.arrays[attr];
  const GXAttrFmt& f = s.vtxFmt[vtxfmt][attr];
  const bool wide = CompBytes(f.type) == 4;  // ReadComp takes every wider type as a float
  ListAttr a{attr, ListAttr::kAny, s.vtxDesc[attr] == GX_INDEX16, arr.base, arr.stride};
  if (!arr.base) return a;  // FetchIndexed reports it
  switch (KindOf(attr)) {
    case AttrKind::Pos:
      if (wide && f.cnt != GX_POS_XY) a.op = ListAttr::kPosF32;
      break;
    case AttrKind::Nrm:
      if (wide) a.op = ListAttr::kNrmF32;
      break;
    case AttrKind::Clr:
      if (f.type == GX_RGBA8) a.op = ListAttr::kClrRgba8;
      if (f.type == GX_RGB8 || f.type == GX_RGBX8) a.op = ListAttr::kClrRgb8;
      break;
    case AttrKind::Tex:
      if (wide && f.cnt == GX_TEX_ST) a.op = ListAttr::kTexF32;
      break;
  }
  return a;
}

// One vertex of a list from its index tuple at p.
void ReadListVertex(const GXState& s, const ListAttr* plan, u32 nattrs, const u8* p, GXVertex& v) {
  for (u32 i = 0; i < nattrs; ++i) {
    const ListAttr& a = plan[i];
    u32 index = *p++;
    if (a.index16) index = index << 8 | *p++;
    if (a.op == ListAttr::kAny) {
      FetchIndexed(s, a.attr, index, v);
      continue;
    }
    const u8* q = a.base + static_cast<size_t>(index) * a.stride;
    switch (a.op) {
      case ListAttr::kPosF32:
        v.pos[0] = LoadF32(q), v.pos[1] = LoadF32(q + 4), v.pos[2] = LoadF32(q + 8);
        break;
      case ListAttr::kNrmF32:
        v.nrm[0] = LoadF32(q), v.nrm[1] = LoadF32(q + 4), v.nrm[2] = LoadF32(q + 8);
        break;
      case ListAttr::kTexF32: {
        f32* t = v.tex[a.attr - GX_VA_TEX0];
        t[0] = LoadF32(q), t[1] = LoadF32(q + 4);
        break;
      }
      case ListAttr::kClrRgba8:
        std::memcpy(v.clr[a.attr - GX_VA_CLR0], q, 4);
        break;
      case ListAttr::kClrRgb8: {
        u8* c = v.clr[a.attr - GX_VA_CLR0];
        c[0] = q[0], c[1] = q[1], c[2] = q[2], c[3] = 255;
        break;
      }
      case ListAttr::kAny:
        break;
    }
  }
}

// A mesh's corners share vertices, each about five times. Within one draw
// command the arrays cannot change, so corners with the same index tuple are
// the same vertex: it is read once, and the back end transforms and lights it
// once.
struct ListCorners {
  // By tuple hash: the draw command's pass in the high half and its distinct
  // vertex + 1 in the low. A slot of another pass is free, so a draw need not
  // clear the table.
  std::vector<u32> slots;
  u32 pass = 0;
  std::vector<u64> keys;          // each distinct vertex's tuple, when it fits
  std::vector<const u8*> tuples;  // each distinct vertex's tuple
  std::vector<u32> corners;       // each corner's distinct vertex
};
ListCorners gList;

template <typename T>
u64 Load(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A tuple of up to eight bytes as one number, which for tuples of one length
// tells them apart; two loads that may overlap, none past the tuple.
u64 TupleKey(const u8* p, u32 bytes) {
  if (bytes >= 4) return Load<u32>(p) | Load<u32>(p + bytes - 4) << 32;
  if (bytes >= 2) return Load<u16>(p) | Load<u16>(p + bytes - 2) << 16;
  return bytes ? *p : 0;
}

// A longer tuple's hash, in eight-byte loads, the last one overlapping.
u64 HashTuple(const u8* p, u32 bytes) {
  u64 h = 0;
  for (u32 i = 0; i < bytes; i += 8) {
    h = (h ^ Load<u64>(p + std::min(i, bytes - 8))) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  return h * 0x9E3779B97F4A7C15ull;
}

// One draw command's distinct vertices into gVerts and its corners into
// gList.corners; p is past its count and returns past its indices.
const u8* ReadListVertices(const GXState& s, const u32* attrs, u32 nattrs, u32 tuple, u32 count, const u8* p) {
  ListAttr plan[kLastDataAttr - kFirstDataAttr + 1];
  for (u32 i = 0; i < nattrs; ++i) plan[i] = PlanAttr(s, gAsm.vtxfmt, attrs[i]);
  u32 bits = 4;
  while ((1u << bits) < count * 2) ++bits;
  // A draw command's count is two bytes, so its distinct vertex + 1 fits a
  // slot's low half.
  if (gList.slots.size() < size_t{1} << bits) gList.slots.resize(size_t{1} << bits, 0);
  if (++gList.pass > 0xFFFF) std::fill(gList.slots.begin(), gList.slots.end(), 0), gList.pass = 1;
  const u32 pass = gList.pass << 16;
  gList.keys.clear();
  gList.tuples.clear();
  gList.corners.resize(count);
  gVerts.clear();
  const u32 mask = (1u << bits) - 1;
  const bool small = tuple <= 8;
  // A descriptor without attributes still draws its vertices, all alike.
  const GXVertex fresh = FreshVertex(s);
  for (u32 c = 0; c < count; ++c, p += tuple) {
    const u64 key = small ? TupleKey(p, tuple) : 0;
    const u64 hash = small ? key * 0x9E3779B97F4A7C15ull : HashTuple(p, tuple);
    for (u32 slot = static_cast<u32>(hash >> (64 - bits));; slot = (slot + 1) & mask) {
      const u32 entry = gList.slots[slot];
      const u32 held = (entry & 0xFFFF0000u) == pass ? entry & 0xFFFF : 0;
      if (held == 0) {
        gList.slots[slot] = pass | (static_cast<u32>(gVerts.size()) + 1);
        gList.corners[c] = static_cast<u32>(gVerts.size());
        gList.keys.push_back(key);
        gList.tuples.push_back(p);
        gVerts.push_back(fresh);
        ReadListVertex(s, plan, nattrs, p, gVerts.back());
        break;
      }
      if (small ? gList.keys[held - 1] == key : std::memcmp(gList.tuples[held - 1], p, tuple) == 0) {
        gList.corners[c] = held - 1;
        break;
      }
    }
  }
  return p;
}

void EmitDraw() {
  if (!gVerts.empty()) {
    GXDraw d{gAsm.primitive, gAsm.vtxfmt, gVerts.data(), static_cast<u32>(gVerts.size())};
    d.vertStore = &gVerts;
    GX_Backend().Draw(GX_State(), d);
  }
}

// The attribute the next vertex call feeds, or null when none is expected.
const u32* NextAttr(AttrKind kind) {
  static bool seenOutside = false, seenOrder = false;
  if (!gAsm.open || gAsm.attrCount == 0) {
    ReportOnce(&seenOutside, "GX: vertex data outside GXBegin");
    return nullptr;
  }
  const u32* attr = &gAsm.attrs[gAsm.cursor];
  if (KindOf(*attr) != kind) {
    // The processor takes the bytes as the described attribute: the vertex
    // is garbage, but the stream stays in step.
    ReportOnce(&seenOrder, "GX: vertex data out of descriptor order");
    return nullptr;
  }
  return attr;
}

void AdvanceCursor(u32 bytes) {
  GX_FifoWrite(bytes);
  if (!gAsm.open || gAsm.attrCount == 0) return;
  if (++gAsm.cursor < gAsm.attrCount) return;
  gAsm.cursor = 0;
  gVerts.push_back(gAsm.current);
  StartVertex(GX_State());
  if (gVerts.size() == gAsm.expected) {
    EmitDraw();
    gVerts.clear();
  }
}

void DirectIndex(AttrKind kind, u16 index) {
  if (const u32* attr = NextAttr(kind)) FetchIndexed(GX_State(), *attr, index, gAsm.current);
  AdvanceCursor(2);
}

f32 FracScale(u32 attr) { return 1.0f / static_cast<f32>(1u << GX_State().vtxFmt[gAsm.vtxfmt][attr].frac); }

}  // namespace

void GXClearVtxDesc() {
  GX_StateCall("GXClearVtxDesc", {});
  for (auto& d : GX_State().vtxDesc) d = GX_NONE;
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
  GX_StateCall("GXSetVtxDesc", {attr, type});
  if (attr < GX_VA_MAX_ATTR && type <= GX_INDEX16) GX_State().vtxDesc[attr] = static_cast<u8>(type);
}

void GXGetVtxDescv(GXVtxDescList* list) {
  const GXState& s = GX_State();
  u32 n = 0;
  for (u32 a = 0; a < GX_VA_MAX_ATTR; ++a) {
    if (s.vtxDesc[a] != GX_NONE)
      list[n++] = GXVtxDescList{static_cast<GXAttr>(a), static_cast<GXAttrType>(s.vtxDesc[a])};
  }
  list[n] = GXVtxDescList{GX_VA_NULL, GX_NONE};
  if (GX_CallLogOn()) {
    u32 args[32];
    u32 k = 0;
    for (u32 i = 0; i < n && k + 1 < 32; ++i) args[k++] = list[i].attr, args[k++] = list[i].type;
    GX_LogCallArgs("GXGetVtxDescv", args, k);
  }
}

// Sets the listed attributes; the others keep their descriptors.
void GXSetVtxDescv(const GXVtxDescList* list) {
  u32 args[32];
  u32 k = 0;
  for (; list->attr != GX_VA_NULL; ++list) {
    if (list->attr < GX_VA_MAX_ATTR && list->type <= GX_INDEX16)
      GX_State().vtxDesc[list->attr] = static_cast<u8>(list->type);
    if (k + 1 < 32) args[k++] = list->attr, args[k++] = list->type;
  }
  if (GX_CallLogOn()) GX_LogCallArgs("GXSetVtxDescv", args, k);
  GX_FifoWrite(GX_FIFO_REG_BYTES);
}

void GXSetVtxAttrFmt(GXVtxFmt vtxfmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
  GX_StateCall("GXSetVtxAttrFmt", {vtxfmt, attr, cnt, type, frac});
  if (vtxfmt >= GX_MAX_VTXFMT || attr >= GX_VA_MAX_ATTR) return;
  GX_State().vtxFmt[vtxfmt][attr] = GXAttrFmt{cnt, type, static_cast<u8>(frac & 31)};
}

void GXSetArray(GXAttr attr, const void* base, u8 stride) {
  GX_StateCall("GXSetArray", {attr, stride});
  if (attr < GX_VA_MAX_ATTR) GX_State().arrays[attr] = GXArray{static_cast<const u8*>(base), stride};
}

void GXBegin(GXPrimitive type, GXVtxFmt vtxfmt, u16 nverts) {
  GX_StateCall("GXBegin", {type, vtxfmt, nverts});
  static bool seen = false;
  if (gAsm.open) ReportOnce(&seen, "GX: GXBegin inside GXBegin");
  const GXState& s = GX_State();
  gAsm.open = true;
  gAsm.primitive = type & GX_DL_PRIMITIVE_MASK;
  gAsm.vtxfmt = vtxfmt & GX_DL_VTXFMT_MASK;
  gAsm.expected = nverts;
  gAsm.attrCount = ListActiveAttrs(s, gAsm.attrs);
  gAsm.cursor = 0;
  gVerts.clear();
  gVerts.reserve(nverts);
  StartVertex(s);
}

void GXEnd() {
  if (GX_CallLogOn()) GX_LogCall("GXEnd", {static_cast<u32>(gVerts.size()), gAsm.expected});
  if (gAsm.open && (!gVerts.empty() || gAsm.cursor != 0)) {
    OSReport("GX: GXEnd with %u of %u vertices\n", static_cast<u32>(gVerts.size()), gAsm.expected);
  }
  gAsm.open = false;
  gVerts.clear();
}

void GXPosition3f32(f32 x, f32 y, f32 z) {
  if (NextAttr(AttrKind::Pos)) {
    f32* p = gAsm.current.pos;
    p[0] = x, p[1] = y, p[2] = z;
  }
  AdvanceCursor(12);
}

void GXPosition3s16(s16 x, s16 y, s16 z) {
  if (NextAttr(AttrKind::Pos)) {
    f32 k = FracScale(GX_VA_POS);
    f32* p = gAsm.current.pos;
    p[0] = x * k, p[1] = y * k, p[2] = z * k;
  }
  AdvanceCursor(6);
}

void GXPosition2f32(f32 x, f32 y) {
  if (NextAttr(AttrKind::Pos)) {
    f32* p = gAsm.current.pos;
    p[0] = x, p[1] = y, p[2] = 0.0f;
  }
  AdvanceCursor(8);
}

void GXPosition1x16(u16 index) { DirectIndex(AttrKind::Pos, index); }
void GXNormal1x16(u16 index) { DirectIndex(AttrKind::Nrm, index); }
void GXColor1x16(u16 index) { DirectIndex(AttrKind::Clr, index); }
void GXTexCoord1x16(u16 index) { DirectIndex(AttrKind::Tex, index); }

void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
  if (const u32* attr = NextAttr(AttrKind::Clr)) {
    u8* c = gAsm.current.clr[*attr - GX_VA_CLR0];
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
  }
  AdvanceCursor(4);
}

void GXTexCoord2f32(f32 s, f32 t) {
  if (const u32* attr = NextAttr(AttrKind::Tex)) {
    f32* c = gAsm.current.tex[*attr - GX_VA_TEX0];
    c[0] = s, c[1] = t;
  }
  AdvanceCursor(8);
}

void GXTexCoord2s16(s16 s, s16 t) {
  if (const u32* attr = NextAttr(AttrKind::Tex)) {
    f32 k = FracScale(*attr);
    f32* c = gAsm.current.tex[*attr - GX_VA_TEX0];
    c[0] = s * k, c[1] = t * k;
  }
  AdvanceCursor(4);
}

// ---- Display lists -------------------------------------------------------------

GXDLStep GXDL_Next(const u8** p, const u8* end, u32 tupleBytes, GXDLDraw* draw) {
  const u8* at = *p;
  while (at < end && *at == GX_DL_NOP) ++at;
  *p = at;
  if (at == end) return GXDL_END;
  draw->op = *at;
  draw->count = 0;
  const u32 prim = draw->op & GX_DL_PRIMITIVE_MASK;
  if (prim < GX_QUADS || prim > GX_POINTS || prim == 0x88) return GXDL_BAD_COMMAND;
  if (end - at < 3) return GXDL_CUT_COUNT;
  draw->count = u32{at[1]} << 8 | at[2];
  draw->tuples = at + 3;
  if (static_cast<u64>(draw->count) * tupleBytes > static_cast<u64>(end - draw->tuples)) return GXDL_CUT_DRAW;
  *p = draw->tuples + draw->count * tupleBytes;
  return GXDL_DRAW;
}

void GXCallDisplayList(const void* list, u32 nbytes) {
  GX_StateCall("GXCallDisplayList", {nbytes});
  GX_FifoWrite(GX_FIFO_REG_BYTES - 1);  // the call is 9 bytes in the FIFO
  if (gAsm.open) {
    OSReport("GX: GXCallDisplayList inside GXBegin\n");
    return;
  }
  if (!list || nbytes % GX_DL_ALIGN != 0) {
    OSReport("GX: display list of %u bytes is not a multiple of %u\n", nbytes, GX_DL_ALIGN);
    return;
  }
  const GXState& s = GX_State();
  u32 attrs[kLastDataAttr - kFirstDataAttr + 1];
  u32 nattrs = ListActiveAttrs(s, attrs);
  u32 tuple = 0;
  for (u32 i = 0; i < nattrs; ++i) {
    u32 t = s.vtxDesc[attrs[i]];
    if (t == GX_DIRECT) {
      OSReport("GX: display list called with a direct attribute (%u) in the descriptor\n", attrs[i]);
      return;
    }
    tuple += t == GX_INDEX16 ? 2 : 1;
  }
  const u8* start = static_cast<const u8*>(list);
  const u8* p = start;
  for (GXDLDraw draw;;) {
    const GXDLStep step = GXDL_Next(&p, start + nbytes, tuple, &draw);
    if (step == GXDL_END) return;
    if (step == GXDL_BAD_COMMAND) {
      OSReport("GX: display list command 0x%02x at byte %u\n", draw.op, static_cast<u32>(p - start));
      return;
    }
    if (step == GXDL_CUT_COUNT) {
      OSReport("GX: display list ends inside a draw\n");
      return;
    }
    if (step == GXDL_CUT_DRAW) {
      OSReport("GX: display list draw of %u vertices runs past its end\n", draw.count);
      return;
    }
    const u32 count = draw.count;
    gAsm.vtxfmt = draw.op & GX_DL_VTXFMT_MASK;
    gAsm.primitive = draw.op & GX_DL_PRIMITIVE_MASK;
    ReadListVertices(s, attrs, nattrs, tuple, count, draw.tuples);
    if (count != 0) {
      GXDraw d{gAsm.primitive, gAsm.vtxfmt,          gVerts.data(),
               count,          gList.corners.data(), static_cast<u32>(gVerts.size())};
      d.vertStore = &gVerts, d.cornerStore = &gList.corners;
      GX_Backend().Draw(s, d);
    }
    gVerts.clear();
  }
}
