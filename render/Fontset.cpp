/*
 * Turns a glyph table into ready-made advances, triangle corners and a code index when a font is
 * made, so that later queries are one hash lookup and an array access. A set owns its page, and
 * the page owns its advances and index; the texture and glyph table are borrowed and are not freed
 * here. Creation gives either a complete object or null.
 */
#include "render/Fontset.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "data/Database.h"
#include "data/TexRom.h"
#include "render/MFFontDesc.h"
#include "sdk/os/OS.h"

namespace {

// Glyph numbers are stored in the index offset by one, so that glyph 0 is
// not taken for a missing code.
u32 GlyphOf(const FontPage* page, u32 code) {
  // A stored 1 means glyph 0. A missing code also gives 0, so unknown characters take the first
  // glyph's shape and width.
  const uintptr_t found = reinterpret_cast<uintptr_t>(HashTab_Find(page->index, code));
  return found == 0 ? 0 : u32(found - 1);
}

}  // namespace

FontPage* FontPage_New2(u32 pageNumber, TexRom* texture, u32 textureName, const MyBitmapST* glyphs) {
  if (!texture || !glyphs) {
    OSReport("FontPage_New2: no texture or glyph table\n");
    return nullptr;
  }
  auto* page = static_cast<FontPage*>(_Mem_AllocAlign(sizeof(FontPage), 4));
  if (!page) return nullptr;
  // Zeroing lets FontPage_Delete handle a half-built page: members not yet made are null and
  // skipped.
  std::memset(static_cast<void*>(page), 0, sizeof *page);
  // Set before the allocations, so that the failure path below also frees the advances.
  page->flags = FONTPAGE_OWNS_ADVANCES;
  page->advances = static_cast<f32*>(_Mem_Alloc(FONTPAGE_GLYPHS * sizeof(f32)));
  page->index = HashTab_New(FONTPAGE_GLYPHS);
  if (!page->advances || !page->index) {
    FontPage_Delete(page);
    return nullptr;
  }
  HashTab_DuplicatesDisable(page->index);
  page->pageNumber = pageNumber;
  page->textureName = textureName;
  page->texture = texture;
  page->glyphs = glyphs;
  // Points into the page itself, so a byte copy of the page would still refer to the original's
  // corners.
  page->corners = page->cornerTable;
  page->gridW = 1;
  const f32 texW = f32(texture->width.get());
  const f32 texH = f32(texture->height.get());
  const f32 gridH = texH * (glyphs[0].t1.get() - glyphs[0].t0.get());
  // The range test keeps the conversion to an integer defined; a zero, negative or oversized
  // height becomes 0. With a 256-texel texture and t from 0 to 0.125, the result is 32.
  page->gridH = gridH > 0 && gridH < 65536.0f ? u32(gridH) : 0;
  // Reads all 320 entries without an end marker, so the glyph table must be at least that long.
  for (u32 i = 0; i < FONTPAGE_GLYPHS; ++i) {
    const MyBitmapST& g = glyphs[i];
    const f32 s0 = g.s0, t0 = g.t0, s1 = g.s1, t1 = g.t1;
    // A width in texels: s from 0.25 to 0.3125 on a 512-texel texture gives 32.
    page->advances[i] = texW * (s1 - s0);
    // The two triangles share the diagonal from (s0, t1) to (s1, t0).
    const f32 corners[12] = {s0, t0, s0, t1, s1, t0, s0, t1, s1, t1, s1, t0};
    std::memcpy(page->cornerTable + i * 12, corners, sizeof corners);
    // A code given twice keeps its first glyph, as a walk from the table's
    // start would find it.
    if (!HashTab_Find(page->index, g.code))
      HashTab_Insert(page->index, g.code, reinterpret_cast<void*>(uintptr_t(i) + 1));
  }
  return page;
}

// Also used on pages whose creation failed part way, hence the tests on each member.
void FontPage_Delete(FontPage* page) {
  if (!page) return;
  if (page->index) HashTab_Delete(page->index);
  if ((page->flags & FONTPAGE_OWNS_ADVANCES) && page->advances) Mem_Free(page->advances);
  Mem_Free(page);
}

// Each glyph takes 12 floats, so glyph 2 starts at 24. The pointer is into the page and ends with
// it.
const f32* FontPage_CharST(const FontPage* page, u32 code) { return page->corners + GlyphOf(page, code) * 12; }
f32 FontPage_SpaceX(const FontPage* page, u32 code) { return page->advances[GlyphOf(page, code)]; }
u32 FontPage_GridW(const FontPage* page) { return page->gridW; }
u32 FontPage_GridH(const FontPage* page) { return page->gridH; }

Fontset* Fontset_New2(const char* name, TexRom* texture, u32 textureName, const MyBitmapST* glyphs) {
  // Said here, where the font's name is known, rather than by the page.
  if (!texture || !glyphs) {
    if (!texture)
      OSReport("Fontset_New2: font \"%s\": texture 0x%08X is not loaded\n", name ? name : "", textureName);
    else
      OSReport("Fontset_New2: font \"%s\" has no glyph table\n", name ? name : "");
    return nullptr;
  }
  auto* fs = static_cast<Fontset*>(_Mem_Alloc(sizeof(Fontset)));
  if (!fs) return nullptr;
  fs->nameId = Ostvale::Crc32(name ? name : "").GetValue();
  fs->factor = 1.05f;
  fs->page = FontPage_New2(0, texture, textureName, glyphs);
  // The set is freed when its page fails, so no caller sees a set without a page.
  if (!fs->page) {
    Mem_Free(fs);
    return nullptr;
  }
  return fs;
}

void Fontset_Delete(Fontset* fs) {
  if (!fs) return;
  FontPage_Delete(fs->page);
  // The set goes last because its page pointer is read from it.
  Mem_Free(fs);
}

const DatabaseKind* Fontset_DatabaseKind() {
  // Being static, the record stays valid after the call returns.
  static const DatabaseKind kind = {
      [](void* payload) { Fontset_Delete(static_cast<Fontset*>(payload)); },
      [](const void* payload) { return static_cast<const Fontset*>(payload)->nameId; },
  };
  return &kind;
}

FontPage* Fontset_GetPage(const Fontset* fs) { return fs->page; }

void Fontset_GetChar(const Fontset* fs, u32 code, CharInfo* info) {
  const FontPage* page = fs->page;
  info->textureName = page->textureName;
  info->gridW = f32(page->gridW);
  info->width = FontPage_SpaceX(page, code) * info->gridW;
  // Not a copy: the corners must not be used after the font set is deleted.
  info->corners = FontPage_CharST(page, code);
}

// Gives the same width as Fontset_GetChar without filling a CharInfo.
f32 Fontset_CharW(const Fontset* fs, u32 code) { return FontPage_SpaceX(fs->page, code) * f32(fs->page->gridW); }
