// Texture names, the texture table, the templates of new textures, the copy
// from the EFB and the loads into the processor's texture maps.
#include "render/GLTexture.h"

#include <cstdio>

#include "core/Crc32.h"
#include "core/HashTab.h"
#include "core/Mem.h"
#include "core/NamesGiven.h"
#include "render/GLContext.h"
#include "render/GLMatrix.h"
#include "sdk/os/OS.h"

// An 8 x 8 checkerboard of 4 x 4 blocks of 128 and 0, in 8 x 4 tiles.
const u8 g_aDefaultTexels_I8[64] = {
    128, 128, 128, 128, 0,   0,   0,   0,   128, 128, 128, 128, 0,   0,   0,   0,    //
    128, 128, 128, 128, 0,   0,   0,   0,   128, 128, 128, 128, 0,   0,   0,   0,    //
    0,   0,   0,   0,   128, 128, 128, 128, 0,   0,   0,   0,   128, 128, 128, 128,  //
    0,   0,   0,   0,   128, 128, 128, 128, 0,   0,   0,   0,   128, 128, 128, 128,
};

// 4 x 4 in one tile, big-endian: red, green / blue, white quadrants.
const u8 g_aDefaultTexels_RGB565[32] = {
    0xF8, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x07, 0xE0,  //
    0xF8, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x07, 0xE0,  //
    0x00, 0x1F, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF,  //
    0x00, 0x1F, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF,
};

namespace {

// The name counter starts at 16, whose text in glGenTextures is "00000001".
enum : u32 { kTableBuckets = 512, kFirstGeneratedCounter = 16 };

// The processor reads the templates' texels but nothing ever writes them.
constexpr void* TemplateTexels(const u8* texels) { return const_cast<u8*>(texels); }

// Builds a complete object around fixed texels. It starts dirty, so each texture copied from a
// template has its GX object built on its first Flush.
constexpr TextureObject_t Template(u32 format, u16 size, u32 wrap, const u8* texels) {
  TextureObject_t t{};
  t.numPalettes = 1;
  t.texels = TemplateTexels(texels);
  t.format = format;
  t.width = t.height = size;
  t.wrapS = t.wrapT = wrap;
  t.magFilter = t.minFilter = GX_NEAR;
  t.dirty = 1;
  return t;
}

// Null until _glTextureManager_Init and after _glTextureManager_Forget; _glTextureManager_Find
// then answers null for every name.
HashTab* gTextures;
// The textures said to have been given nothing, since the table was made.
u32 gUngivenSaid[32];
u32 gUngivenSaidCount = 0;

// Goes by the address of the texels, not their contents, so a texture given an identical
// checkerboard of its own does not count as a template.
bool IsTemplateTexels(const void* texels) { return texels == g_aDefaultTexels_I8 || texels == g_aDefaultTexels_RGB565; }

TextureObject_t* Bound(const char* who) {
  if (!__gl.boundTexture) OSReport("%s: no texture is bound\n", who);
  return __gl.boundTexture;
}

// Must follow the GXInitTexObj call, which sets filters of its own that this replaces with the
// texture's.
void InitLod(GXTexObj* obj, const TextureObject_t& t) {
  GXInitTexObjLOD(obj, GXTexFilter(t.minFilter), GXTexFilter(t.magFilter), 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE,
                  GX_ANISO_1);
}

void InitPaletted(TextureObject_t& t, GXTexObj* obj, GXTlutObj* tlut, u8* palette, u32 slot) {
  // A palette is 256 entries of 2 bytes, so 512 bytes. The processor reads main memory and not the
  // CPU's cache, so the cached bytes have to be written out first.
  DCStoreRange(palette, 512);
  GXInitTlutObj(tlut, palette, GXTlutFmt(t.paletteFormat), 256);
  // The slot ties the texture object to the palette memory it looks its colours up in, so the
  // palette must be loaded into that same slot.
  GXInitTexObjCI(obj, t.texels, t.width, t.height, GX_TF_C8, GXTexWrapMode(t.wrapS), GXTexWrapMode(t.wrapT), GX_FALSE,
                 slot);
  InitLod(obj, t);
}

// Flush without the alias; alphaOnly samples a two-palette texture through
// its second palette alone.
int Load(TextureObject_t& t, bool alphaOnly) {
  const GXTexMapID map = GXTexMapID(t.map);
  if (t.format == GX_TF_C8) {
    u8* palette = static_cast<u8*>(t.palette);
    // Two palettes share one set of texels, the second palette lying 512 bytes after the first.
    // The pair takes up two maps, t.map and the next one.
    const bool two = t.numPalettes == 2;
    // The GX objects are rebuilt only after a change; otherwise the ones kept in the texture are
    // loaded again.
    if (t.dirty) {
      InitPaletted(t, &t.texObj, &t.tlutObj, palette, t.map);
      if (two) InitPaletted(t, &t.texObj2, &t.tlutObj2, palette + 512, t.map + 1);
      t.dirty = 0;
    }
    if (two && alphaOnly) {
      // The second object was built for slot map + 1, so its palette goes there, while the texture
      // itself is loaded into the first map. One map is then in use, hence the result of 1.
      GXLoadTlut(&t.tlutObj2, t.map + 1);
      GXLoadTexObj(&t.texObj2, map);
      return 1;
    }
    GXLoadTlut(&t.tlutObj, t.map);
    GXLoadTexObj(&t.texObj, map);
    if (!two) return 1;
    // The result counts the maps filled: 2 here, 1 on every other path.
    GXLoadTlut(&t.tlutObj2, t.map + 1);
    GXLoadTexObj(&t.texObj2, GXTexMapID(t.map + 1));
    return 2;
  }
  if (t.dirty) {
    GXInitTexObj(&t.texObj, t.texels, t.width, t.height, GXTexFmt(t.format), GXTexWrapMode(t.wrapS),
                 GXTexWrapMode(t.wrapT), t.mipmap);
    InitLod(&t.texObj, t);
    t.dirty = 0;
  }
  GXLoadTexObj(&t.texObj, map);
  return 1;
}

// Texture 12 keeps its name but takes the RGB565 template.
void ReservedTexture(u32 name, const TextureObject_t& from) {
  TextureObject_t* t = _glTextureManager_Find(name);
  // An object that already exists is overwritten in place, so pointers to it stay good.
  if (!t) t = _glTextureObject_New(name);
  if (!t) return;
  *t = from;
  // The copy above also took the template's name, so the texture's own has to be written back.
  t->name = name;
}

}  // namespace

const TextureObject_t g_vDefaultTexObj_I8 = Template(GX_TF_I8, 8, GX_REPEAT, g_aDefaultTexels_I8);
const TextureObject_t g_vDefaultTexObj_RGB565 = Template(GX_TF_RGB565, 4, GX_CLAMP, g_aDefaultTexels_RGB565);

// An alias stands in completely: its texels, map and result are used. Aliases may be chained, but
// a chain that came back to its start would never end.
int TextureObject_t::Flush() {
  if (alias) return alias->Flush();
  return Load(*this, false);
}

// The alias is not followed here. For a texture without two palettes this loads the same as Flush
// does for one without an alias.
int TextureObject_t::FlushAlphaTexture() { return Load(*this, true); }

// ---- The table ------------------------------------------------------------------

void _glTextureManager_Init() {
  Mem_SetHeap(__gl.heap);
  gTextures = HashTab_New(kTableBuckets);
  Mem_SetHeap(nullptr);
  gUngivenSaidCount = 0;
  for (u32 name = 0; name <= 2; ++name) ReservedTexture(name, g_vDefaultTexObj_I8);
  ReservedTexture(12, g_vDefaultTexObj_I8);
  // The second call for 12 finds the object made by the first and overwrites it, so the RGB565
  // template is what remains.
  ReservedTexture(12, g_vDefaultTexObj_RGB565);
  __gl.textureNameCounter = kFirstGeneratedCounter;
}

// Drops the pointer and frees nothing; the table and its textures are left to whoever owns their
// heap.
void _glTextureManager_Forget() { gTextures = nullptr; }

TextureObject_t* _glTextureManager_Find(u32 name) {
  return gTextures ? static_cast<TextureObject_t*>(HashTab_Find(gTextures, name)) : nullptr;
}

TextureObject_t* _glTextureObject_New(u32 name) {
  // A name has one object: an old one is replaced, never leaked.
  TextureObject_Delete(name);
  Mem_SetHeap(__gl.heap);
  auto* t = static_cast<TextureObject_t*>(_Mem_AllocAlign(sizeof(TextureObject_t), 5));
  if (t) {
    *t = g_vDefaultTexObj_I8;
    t->name = name;
    if (gTextures) HashTab_Insert(gTextures, name, t);
  }
  Mem_SetHeap(nullptr);
  // Looking the name up again shows whether the insertion took, and also covers there being no
  // table. An object that cannot be found by name is freed, so the caller gets null and not a
  // stray texture.
  if (t && _glTextureManager_Find(name) != t) {
    OSReport("GL: no room in the texture table for texture 0x%08x\n", name);
    Mem_Free(t);
    return nullptr;
  }
  return t;
}

bool GL_TextureGiven(u32 name, const char* what, const char* where) {
  const TextureObject_t* t = _glTextureManager_Find(name);
  // Given means having texels that are not a template's; a name that is unknown, or bound but
  // never filled, fails.
  if (t && t->texels && !IsTemplateTexels(t->texels)) return true;
  // No name given is no slip to say.
  if (name == 0) return false;
  // Past the room no more are said: each is asked every frame it draws.
  for (u32 i = 0; i < gUngivenSaidCount; ++i)
    if (gUngivenSaid[i] == name) return false;
  // The list holds 32 names. Once it is full, further names still answer false but are not
  // reported.
  if (gUngivenSaidCount == sizeof gUngivenSaid / sizeof gUngivenSaid[0]) return false;
  gUngivenSaid[gUngivenSaidCount++] = name;
  // A name the disc's files gave is said as written with its place; one kept
  // with no place, with the identifier asked for.
  char shown[sizeof(NamesGivenShown::text)];
  // Null when no text is known for the name; the branch below then uses NamesGiven_Show, so a null
  // never reaches the "%s" format.
  const char* written = NamesGiven_Text(name);
  if (NamesGiven_Placed(name) || !written)
    std::snprintf(shown, sizeof shown, "%s", NamesGiven_Show(name).text);
  else
    std::snprintf(shown, sizeof shown, "\"%s\" (0x%08X)", written, name);
  OSReport("GL: %s's texture %s is not in \"%s\"; the default checkerboard stands in its place\n", what, shown, where);
  return false;
}

void TextureObject_Delete(u32 name) {
  TextureObject_t* t = _glTextureManager_Find(name);
  if (!t) return;
  // Must come before the fallback below: when name 0 itself is deleted, the lookup then gives null
  // and not the object about to be freed.
  HashTab_Remove(gTextures, name);
  // A deleted texture is never left bound: the binding falls back to name 0.
  if (__gl.boundTexture == t) __gl.boundTexture = _glTextureManager_Find(0);
  Mem_Free(t);
}

// ---- The OpenGL calls -------------------------------------------------------------

void glGenTextures(s32 n, u32* names) {
  for (s32 i = 0; i < n; ++i) {
    // The counter's eight hex digits become eight characters: the low digit of each byte first,
    // then the high digits. 16 (0x10) gives "0000" and "0001", so "00000001". Digits above 9 give
    // the characters after '9': 0x1F yields "000?0001".
    const u32 c = __gl.textureNameCounter++;
    const u32 lo = (c & 0x0F0F0F0Fu) | 0x30303030u;
    const u32 hi = ((c & 0xF0F0F0F0u) >> 4) | 0x30303030u;
    char text[9];
    for (int k = 0; k < 4; ++k) {
      text[k] = char(lo >> (24 - 8 * k));
      text[4 + k] = char(hi >> (24 - 8 * k));
    }
    text[8] = 0;
    // Makes a name and no object; the texture itself comes into being when glBindTexture first
    // sees the name.
    names[i] = Ostvale::Crc32(text).GetValue();
  }
}

u32 glIsTexture(u32 name) { return name != 0 && _glTextureManager_Find(name) ? 1 : 0; }

void glBindTexture(u32, u32 name) {
  TextureObject_t* t = _glTextureManager_Find(name);
  // Binding an unknown name creates it with the checkerboard template, so a texture that is never
  // filled can still be drawn.
  if (!t) t = _glTextureObject_New(name);
  if (!t) {
    OSReport("glBindTexture: no room for texture 0x%08x; the bound texture stays\n", name);
    return;
  }
  __gl.boundTexture = t;
  // The next Flush rebuilds the GX object and stores the palette to memory again, even if no field
  // has changed.
  t->dirty = 1;
}

void glDeleteTextures(s32 n, const u32* names) {
  for (s32 i = 0; i < n; ++i) {
    // Name 0 is skipped, as it is what the binding falls back to when a bound texture is deleted.
    if (names[i] != 0) TextureObject_Delete(names[i]);
  }
}

u32 glTexelFormat(u32 format, u32 type) {
  const bool packedWithAlpha = type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1;
  // The two packed types with alpha turn RGBA8 or RGB565 into RGB5A3, a 16-bit format that can
  // hold alpha; any other pairing keeps the format it came with.
  return packedWithAlpha && (format == GX_TF_RGBA8 || format == GX_TF_RGB565) ? u32(GX_TF_RGB5A3) : format;
}

void glTexImage2D(u32, s32 level, u32, s32 width, s32 height, s32, u32 format, u32 type, const void* pixels) {
  TextureObject_t* t = Bound("glTexImage2D");
  if (!t) return;
  t->format = glTexelFormat(format, type);
  t->width = u16(width);
  t->height = u16(height);
  // The texels are not copied: the caller's memory must stay in place as long as the texture can
  // be drawn.
  t->texels = const_cast<void*>(pixels);
  // The level serves as a flag here: anything but 0 marks the texture as having mipmaps.
  t->mipmap = level != 0 ? 1 : 0;
  t->dirty = 1;
  // For this pairing the palette follows the texels directly: a 64 x 32 image has it at byte 2048,
  // one byte a texel. In other cases the former palette pointer stays.
  if (format == GX_TF_C8 && type == 1) t->palette = static_cast<u8*>(t->texels) + u32(width) * u32(height);
}

void glCompressedTexImage2D(u32 target, s32 level, u32 internalformat, s32 width, s32 height, s32 border, s32,
                            const void* data) {
  // The byte count is ignored and the internal format has no effect: the texture is taken as CMPR
  // whatever they say.
  glTexImage2D(target, level, internalformat, width, height, border, GX_TF_CMPR, 0, data);
}

void glTexParameteri(u32, u32 pname, s32 value) {
  TextureObject_t* t = Bound("glTexParameteri");
  if (!t) return;
  // Pointing at the chosen field lets one comparison and one store serve all four parameters; an
  // unknown parameter returns without a change.
  u32* field = nullptr;
  switch (pname) {
    case GL_TEXTURE_MAG_FILTER:
      field = &t->magFilter;
      break;
    case GL_TEXTURE_MIN_FILTER:
      field = &t->minFilter;
      break;
    case GL_TEXTURE_WRAP_S:
      field = &t->wrapS;
      break;
    case GL_TEXTURE_WRAP_T:
      field = &t->wrapT;
      break;
    default:
      return;
  }
  // Setting the value already held must not mark the texture dirty, or its GX object would be
  // rebuilt for nothing.
  if (*field == u32(value)) return;
  *field = u32(value);
  if (pname == GL_TEXTURE_MIN_FILTER) t->filterChanged = 0;
  t->dirty = 1;
}

void glTexEnvi(u32, u32, s32 mode) { __gl.texEnvMode = u32(mode); }

void wiiglSetNumPalettes(s32 n) {
  TextureObject_t* t = Bound("wiiglSetNumPalettes");
  if (!t) return;
  // Load treats 2 as two palettes and every other value as one. With 2, another 512 bytes of
  // palette must follow the first.
  t->numPalettes = u8(n);
  t->dirty = 1;
}

void wiiglSetTLUTFormat(u32 format) {
  TextureObject_t* t = Bound("wiiglSetTLUTFormat");
  if (!t) return;
  t->paletteFormat = format;
  t->dirty = 1;
}

void glActiveTexture(u32) {}

void glCopyTexImage2D(u32, s32, u32 internalformat, s32 x, s32 y, s32 width, s32 height, s32 clear) {
  TextureObject_t* t = __gl.boundTexture;
  if (!t) return;
  // A texture still on a template's texels has no memory of its own to copy into.
  if (IsTemplateTexels(t->texels) || !t->texels) {
    OSReport("glCopyTexImage2D: texture 0x%08x has no texels of its own; nothing is copied\n", t->name);
    return;
  }
  // The texture takes on the size and format of the copy. Its memory is not checked against them,
  // so it must have been made large enough.
  t->format = internalformat;
  t->width = u16(width);
  t->height = u16(height);
  t->dirty = 1;
  // Depth writes are turned on and committed before the copy, so that its optional clear covers
  // depth as well. They stay on afterwards.
  glDepthMask(1);
  glState_Commit();
  GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
  GXSetTexCopySrc(u16(x), u16(s32(_glEfbHeight()) - y - height), u16(width), u16(height));
  GXSetTexCopyDst(u16(width), u16(height), internalformat, GX_FALSE);
  GXCopyTex(t->texels, clear ? GX_TRUE : GX_FALSE);
  // Makes the processor finish the copy before it goes on, so that a draw using the texture does
  // not sample texels still being written.
  GXPixModeSync();
  _glCopyFilter_Restore();
  if (t->map != 0) {
    t->map = 0;
    // A paletted texture's object has its palette slot built in, and the slot follows the map, so
    // moving to map 0 requires a rebuild.
    t->dirty = 1;
  }
  t->Flush();
}

// ---- Start-up ---------------------------------------------------------------------

void _glTexturing_Init() {
  // Comes first so that the reserved names exist before anything binds them. It needs __gl.heap to
  // be set.
  _glTextureManager_Init();
  GXSetNumIndStages(0);
  GXSetNumChans(1);
  __gl.forcedAlpha = 1.0f;
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  // Tables 1, 2 and 3 spread red, green and blue in turn over all three colour channels and keep
  // alpha, so a stage can read a single channel as grey.
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 i = 0; i < 4; ++i) GXSetTevSwapMode(GXTevStageID(i), GX_TEV_SWAP0, GX_TEV_SWAP0);
  // Needs the texture stack, so _glMatrix_Init must have run before.
  _glMatrix_UpdateTextureMatrix();
}
