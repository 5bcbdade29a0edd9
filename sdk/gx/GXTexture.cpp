// Texture and palette objects, texture-coordinate generation and its matrices,
// and copies of the EFB into textures.
#include <cstring>

#include "sdk/gx/GXFrontEnd.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/os/OS.h"

namespace {

// The object is plain storage to its owner, so the description is copied out and back by bytes.
// The size assertion beside GXTexDesc keeps that copy inside the object.
GXTexDesc ReadTexObj(const GXTexObj* obj) {
  GXTexDesc d;
  std::memcpy(&d, obj, sizeof d);
  return d;
}
void WriteTexObj(GXTexObj* obj, const GXTexDesc& d) {
  std::memset(obj, 0, sizeof *obj);
  std::memcpy(obj, &d, sizeof d);
}

// Keeps the low 32 bits of an address, enough for a call argument but not to be turned back into a
// pointer.
u32 LogPtr(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

void InitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS, GXTexWrapMode wrapT,
                u32 tlut) {
  GXTexDesc d{};
  u32 tw, th;
  // Only the answer matters here, not the tile size. Z8 has a codec but is refused for sampling; a
  // refused format is reported and the object is still built, as I8.
  if (!GXTex_TileSize(format, &tw, &th) || format == GX_TF_Z8) {
    OSReport("GX: texture format %u is not sampled\n", format);
    format = GX_TF_I8;
  }
  d.image = static_cast<const u8*>(image);
  d.width = width;
  d.height = height;
  d.format = static_cast<u8>(format);
  d.wrapS = static_cast<u8>(wrapS <= GX_MIRROR ? wrapS : GX_CLAMP);
  d.wrapT = static_cast<u8>(wrapT <= GX_MIRROR ? wrapT : GX_CLAMP);
  d.minFilter = d.magFilter = GX_LINEAR;
  // Wraps the slot into the table, so 19 becomes 3, whereas GXLoadTlut refuses a slot that is out
  // of range.
  d.tlut = static_cast<u8>(tlut % GX_TLUT_SLOTS);
  // The whole object is rewritten, filters included, so GXInitTexObjLOD has to come after this or
  // its choice is lost.
  d.loaded = 1;
  WriteTexObj(obj, d);
}

}  // namespace

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap) {
  (void)mipmap;  // only the base level is sampled
  InitTexObj(obj, image, width, height, format, wrapS, wrapT, 0);
}

void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName) {
  (void)mipmap;
  // The report does not stop the call: the image is taken as one index byte per texel whatever
  // format was asked for.
  if (format != GX_TF_C8) OSReport("GX: colour-index format %u is read as C8\n", format);
  InitTexObj(obj, image, width, height, GX_TF_C8, wrapS, wrapT, tlutName);
}

void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod, f32 lodBias,
                     GXBool biasClamp, GXBool doEdgeLod, GXAnisotropy maxAniso) {
  (void)minLod, (void)maxLod, (void)lodBias, (void)biasClamp, (void)doEdgeLod, (void)maxAniso;
  // Changes only the two filters and keeps the rest, so the object must have been initialised
  // before.
  GXTexDesc d = ReadTexObj(obj);
  // Mipmap filters (2-5) take their base-level part.
  d.minFilter = static_cast<u8>(minFilt == GX_NEAR || minFilt == 2 || minFilt == 4 ? GX_NEAR : GX_LINEAR);
  d.magFilter = static_cast<u8>(magFilt == GX_NEAR ? GX_NEAR : GX_LINEAR);
  WriteTexObj(obj, d);
}

void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, u16 entries) {
  // An unknown palette format falls back to IA8 with no report.
  GXTlutDesc d{static_cast<const u8*>(lut), static_cast<u16>(format <= GX_TL_RGB5A3 ? format : GX_TL_IA8), entries};
  std::memset(obj, 0, sizeof *obj);
  std::memcpy(obj, &d, sizeof d);
}

void GXLoadTlut(const GXTlutObj* obj, u32 tlutName) {
  GXTlutDesc d;
  std::memcpy(&d, obj, sizeof d);
  // Passed on before the range check, so a refused load is seen here too.
  GX_StateCall("GXLoadTlut", {LogPtr(d.base), d.format, d.entries, tlutName});
  if (tlutName >= GX_TLUT_SLOTS) {
    OSReport("GX: palette slot %u is out of range\n", tlutName);
    return;
  }
  // The slot gets its own copy of the description, so later changes to the object need another
  // load. The entries themselves are still read through the pointer and must stay in place.
  GX_State().tluts[tlutName] = d;
  GX_Backend().TexLoaded(d.base);
}

void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id) {
  GXTexDesc d = ReadTexObj(obj);
  GX_StateCall("GXLoadTexObj", {LogPtr(d.image), d.width, d.height, d.format, d.wrapS, d.wrapT, d.tlut, id});
  if (id >= GX_MAX_TEXMAP) {
    OSReport("GX: texture map %u is out of range\n", id);
    return;
  }
  // The description names its palette by slot number, so loading another palette into that slot
  // needs no change to the texture map.
  GX_State().texMaps[id] = d;
  GX_Backend().TexLoaded(d.image);
}

// With mipmap set, maxLod counts the levels including the base. RGB565 at 16 by 16 with maxLod 3
// gives 512 + 128 + 32 = 672 bytes. Halving stops at 1 by 1 even if maxLod is larger, and a format
// with no codec gives 0.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod) {
  u32 total = GXTex_LevelBytes(format, width, height);
  if (!mipmap) return total;
  u32 w = width, h = height;
  for (u32 level = 1; level < maxLod && (w > 1 || h > 1); ++level) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    total += (GXTex_LevelBytes(format, w, h) + 31) & ~31u;
  }
  return total;
}

void GXSetNumTexGens(u8 count) {
  GX_StateCall("GXSetNumTexGens", {count});
  // Limited to the length of texGens, so a loop over the count stays inside the array.
  GX_State().numTexGens = count <= GX_MAX_TEXCOORD ? count : GX_MAX_TEXCOORD;
}

void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize, u32 postMtx) {
  GX_StateCall("GXSetTexCoordGen2", {dst, func, src, mtx, normalize, postMtx});
  // The arguments are accepted or refused together; on refusal the coordinate keeps its earlier
  // generator.
  if (dst >= GX_MAX_TEXCOORD || func > GX_TG_MTX2x4 || src > GX_TG_TEX7 || mtx > GX_IDENTITY ||
      postMtx < GX_PTTEXMTX0 || postMtx > GX_PTIDENTITY) {
    OSReport("GX: texture coordinate generation %u %u %u %u %u is not drawn\n", dst, func, src, mtx, postMtx);
    return;
  }
  GX_State().texGens[dst] = GXTexGen{func, src, mtx, postMtx, normalize};
}

// An id is the number of the matrix's first row: 33 with two rows fills rows 33 and 34 of texMem,
// and 64 starts at row 0 of postMem. Matrices that overlap overwrite each other's rows.
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type) {
  u32 rows = type == GX_MTX2x4 ? 2 : 3;
  if (GX_CallLogOn()) {
    // Room for the largest case: 12 matrix values, the id and the type.
    u32 args[14];
    for (u32 i = 0; i < rows * 4; ++i) args[i] = GX_FloatBits(mtx[i / 4][i % 4]);
    args[rows * 4] = id;
    args[rows * 4 + 1] = type;
    GX_LogCallArgs("GXLoadTexMtxImm", args, rows * 4 + 2);
  }
  // Comes before the id is checked, so a refused matrix counts as well: 37 for two rows, 53 for
  // three.
  GX_FifoWrite(5 + rows * 16);
  GXState& s = GX_State();
  f32(*mem)[4] = id >= 64 ? s.postMem : s.texMem;
  u32 row = id >= 64 ? id - 64 : id;
  // The last row must fit too: id 62 with three rows would end at 65 and is refused.
  // Post-transform matrices are taken only with three rows.
  if (id < GX_TEXMTX0 || row + rows > 64 || (id >= 64 && type != GX_MTX3x4)) {
    OSReport("GX: texture matrix %u is out of range\n", id);
    return;
  }
  for (u32 r = 0; r < rows; ++r) std::memcpy(mem[row + r], mtx[r], sizeof mem[0]);
}

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
  GX_StateCall("GXSetTexCopySrc", {left, top, width, height});
  u16* s = GX_State().texCopySrc;
  s[0] = left, s[1] = top, s[2] = width, s[3] = height;
}

void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmap) {
  GX_StateCall("GXSetTexCopyDst", {width, height, format, mipmap});
  GXState& s = GX_State();
  s.texCopyWidth = width;
  s.texCopyHeight = height;
  // Stored unchecked; CopyTexTaken judges the format when a copy is asked for.
  s.texCopyFormat = format;
  s.texCopyMipmap = mipmap;
}

void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]) {
  (void)samplePattern, (void)vfilter;
  // Only the two flags are passed on, and GXState is left as it was.
  GX_StateCall("GXSetCopyFilter", {aa, vf});
}

namespace {

// Whether a texture copy happens at all, as the console takes it.
bool CopyTexTaken(const void* dest, GXBool clear) {
  // Both entry points come through here, so a copy whose texels go unread is passed on under the
  // same name as a normal one.
  GX_StateCall("GXCopyTex", {LogPtr(dest), clear});
  const u32 f = GX_State().texCopyFormat;
  if (f != GX_TF_RGBA8 && f != GX_TF_RGB565 && f != GX_TF_IA8 && f != GX_TF_I8 && f != GX_TF_Z8) {
    OSReport("GX: copy format 0x%x is not written\n", f);
    return false;
  }
  // A null destination drops the copy without a report, and with it the clear.
  return dest != nullptr;
}

}  // namespace

void GXCopyTex(void* dest, GXBool clear) {
  if (CopyTexTaken(dest, clear)) GX_Backend().CopyTex(GX_State(), static_cast<u8*>(dest), clear != 0);
}

void GX_CopyTexUnread(void* dest, GXBool clear) {
  if (!CopyTexTaken(dest, clear)) return;
  // A destination of no texels: the back end converts nothing, and still
  // clears the whole source rectangle, as a copy clears what it read.
  GXState s = GX_State();
  // Only the local copy is changed, so the size set by GXSetTexCopyDst still holds for the next
  // copy.
  s.texCopyWidth = s.texCopyHeight = 0;
  GX_Backend().CopyTex(s, static_cast<u8*>(dest), clear != 0);
}
