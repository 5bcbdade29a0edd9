/*
 * Draws text from glyphs that FreeType renders on demand and a hash table caches by character and
 * pixel size. Create builds the manager and reads the font file; a later Update opens the face and
 * the cache, and no text is drawn before that. print queues texts for Render, the Now functions
 * draw at once, and CreateTextTexture composes a text into a texture of its own. All share the
 * manager's scale, current size and frame count, and since the size is part of the cache key, it
 * must be set before glyphs are cached, measured or drawn.
 */
#include "render/glTextMgr.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Crc32.h"
#include "core/HashTab.h"
#include "core/Heap.h"
#include "core/Saturate.h"
#include "data/TexRom.h"
#include "entity/DescMgr.h"
#include "platform/File.h"
#include "render/Fontset.h"
#include "render/GL.h"
#include "render/GLTextMgrDesc.h"
#include "render/GLUtil.h"
#include "render/TexStr.h"
#include "render/WideFormat.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

glTextMgr* glTextMgr::mpMgr = nullptr;
FT_Library glTextMgr::m_Library = nullptr;
FT_Face glTextMgr::m_Face = nullptr;
u8* glTextMgr::mp_FontFileBuffer = nullptr;
HashTab* glTextMgr::mp_FontBufferCache = nullptr;
glTextMgr::Fonts glTextMgr::maFonts = {};

namespace {

// Whether the glyph heap can give `bytes` at 1 << align without its
// allocator's message: its free bytes hold the block with its header and the
// worst alignment loss, and it has had blocks back since it last refused one
// (the used bytes it then held: refusedAt). A text of many different glyphs
// would otherwise have the allocator name every one of them at every draw.
bool GlyphHeapMayGive(const Heap* heap, u32 bytes, Align_t align, u32 refusedAt) {
  // Blocks are taken as 8-aligned to begin with, so only a larger alignment can lose bytes: align
  // 5 loses at most 32 - 8 = 24, align 2 none.
  const u32 loss = align > 3 ? (1u << align) - 8 : 0;
  const u64 block = u64((bytes + 7) & ~7u) + HEAP_BLOCK_HEADER_SIZE + loss;
  return heap->used < refusedAt && u64(heap->size) >= u64(heap->used) + HEAP_HEADER_SIZE + block;
}

enum : u32 { kSmallIndex = 0, kNormalIndex = 1, kBigIndex = 2 };

// The ids are the checksums of the three size names, worked out once on the first call. index must
// be below 3.
u32 SizeId(u32 index) {
  static const u32 kIds[3] = {Ostvale::Crc32("small").GetValue(), Ostvale::Crc32("normal").GetValue(),
                              Ostvale::Crc32("big").GetValue()};
  return kIds[index];
}

u32 RoundUpPow2(u32 v) {
  // 24 gives 32, 32 stays 32, and 0 gives 1.
  u32 p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The glyph's bytes into 8 x 4 texel tiles, left to right, top to bottom.
void TileI8(const u8* src, u32 w, u32 h, u8* dst) {
  // A tile is 32 bytes, 4 rows of 8. In a 16-wide image, texel x = 10, y = 5 lies in tile 1 * 2 +
  // 1 = 3, at byte 3 * 32 + 1 * 8 + 2 = 106. The clearing below leaves zeros where the image does
  // not fill its last tiles.
  const u32 tilesX = (w + 7) / 8;
  std::memset(dst, 0, GXTex_LevelBytes(GX_TF_I8, w, h));
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) dst[((y / 4) * tilesX + x / 8) * 32 + (y % 4) * 8 + x % 8] = src[y * w + x];
}

// A channel past 0..1 (a script's 2, a disc's 355 / 255) is its nearest end.
u32 PackColour(f32 r, f32 g, f32 b, f32 a) {
  // Red goes into the lowest byte and alpha into the highest, so opaque red is 0xFF0000FF. The
  // fraction is cut off: 0.5 becomes 127.
  return u32(Sat_TruncU8(255.0f * r)) | u32(Sat_TruncU8(255.0f * g)) << 8 | u32(Sat_TruncU8(255.0f * b)) << 16 |
         u32(Sat_TruncU8(255.0f * a)) << 24;
}

// The low three bits hold the horizontal alignment and the next three the vertical one. An
// alignment that matches neither end of its axis sets no flag for it.
u32 TexStrFlags(u32 align) {
  u32 flags = 0;
  if ((align & 7) == TEXT_ALIGN_LEFT) flags |= TEXSTR_LEFT;
  if ((align & 7) == TEXT_ALIGN_RIGHT) flags |= TEXSTR_RIGHT;
  if ((align & 0x38) == TEXT_ALIGN_TOP) flags |= TEXSTR_TOP;
  if ((align & 0x38) == TEXT_ALIGN_BOTTOM) flags |= TEXSTR_BOTTOM;
  return flags;
}

void FreeGlyph(FontBufferCacheElement* e) {
  // The cache key is also the GL name of the glyph's texture. Bitmaps cached for text textures
  // have no GL texture, and an empty one has no texels either.
  if (e->hasTexture) glDeleteTextures(1, &e->key);
  if (e->texels) Heap_Free(e->texels);
  Heap_Free(e);
}

int FlushIfExpired(HashTab*, u32, void* value, void* user) {
  auto* e = static_cast<FontBufferCacheElement*>(value);
  const u32 now = *static_cast<const u32*>(user);
  // Unsigned subtraction keeps the age right even after the frame count wraps round to 0.
  if (now - e->lastUsed < TEXTMGR_EXPIRY) return 0;
  FreeGlyph(e);
  // The element is freed by now, so the 1 must tell the table's walk apart from the 0 of an entry
  // that stays.
  return 1;
}

void FreeEach(HashTab*, u32, void* value, void*) { FreeGlyph(static_cast<FontBufferCacheElement*>(value)); }

// The font file a record names (its name, ".ttf" added); "" without one.
void FontFile(const GLTextMgrDesc* desc, char (&file)[24]) {
  static_assert(sizeof desc->file + sizeof ".ttf" <= sizeof file);
  file[0] = 0;
  if (!desc) return;
  std::memcpy(file, desc->file, sizeof desc->file);
  // The record's name may fill its whole field without a terminator, so one is added before strcat
  // looks for it.
  file[sizeof desc->file] = 0;
  if (file[0]) std::strcat(file, ".ttf");
}

}  // namespace

// Nearly every entry point calls this first, so the first use of any of them builds the manager.
// Later calls return at once, and settings passed to them have no effect.
void glTextMgr::Create(const GLTextMgrDesc* settings) {
  if (mpMgr) return;
  glTextMgr* m = new glTextMgr;
  if (!m) return;
  for (char16_t*& line : m->lines) {
    line = new (std::nothrow) char16_t[TEXTMGR_LINE_UNITS];
    if (line) line[0] = 0;
  }
  // Without the records freeCount stays 0 and Queue drops its texts, while the immediate prints
  // still work.
  m->records = static_cast<glTextBase*>(_Mem_AllocAlign(TEXTMGR_TEXTS * sizeof(glTextBase), 4));
  if (m->records) {
    for (u32 i = 0; i < TEXTMGR_TEXTS; ++i) {
      glTextBase* t = &m->records[i];
      std::memset(static_cast<void*>(t), 0, sizeof *t);
      t->w = 1.0f;
      t->r = 0.9f, t->g = 0.7f, t->b = 0.5f, t->a = 1.0f;
      m->freeList[m->freeCount++] = t;
    }
  }
  // Set before the font is loaded because TTFLoadedCB reads it. A failure from here on leaves a
  // working manager that never becomes ready, so callers need no check of their own.
  mpMgr = m;
  maFonts = {};
  glTextMgr_InitTarnikClass();
  if (FT_Init_FreeType(&m_Library) != 0) {
    OSReport("glTextMgr: FreeType could not start\n");
    m_Library = nullptr;
  }
  m->desc = settings ? settings : static_cast<GLTextMgrDesc*>(DescMgr::FindID(int(GLTEXTMGR_DESC_ID), -1));
  char file[24] = "";
  FontFile(m->desc, file);
  if (m->desc) {
    m->bigSize = u8(m->desc->bigSize.get());
    m->normalSize = u8(m->desc->normalSize.get());
    m->smallSize = u8(m->desc->smallSize.get());
  } else {
    OSReport("glTextMgr: no \"freetype\" record 0x%08X; no text will be drawn\n", GLTEXTMGR_DESC_ID);
  }
  m->texelHeap = Heap_NewInMem1(TEXTMGR_TEXEL_HEAP, "Font Texture Heap", 5);
  m->recordHeap = Heap_NewInMem1(TEXTMGR_RECORD_HEAP, "Font Heap 2", 2);
  mp_FontFileBuffer = static_cast<u8*>(_Mem_AllocAlign(TEXTMGR_FONT_FILE, 5));
  if (!file[0] || !mp_FontFileBuffer || !m_Library) return;
  CFile* fs = CFile::GetInstance();
  WiiFile* f = fs ? fs->OpenFile(file, 0) : nullptr;
  if (!f) {
    OSReport("glTextMgr: cannot open \"%s\"\n", file);
    return;
  }
  // A file larger than its buffer is refused rather than cut: a cut face
  // would be read past its end by the rasteriser.
  const u32 length = fs->Length(f);
  u32 got = 0;
  if (length > TEXTMGR_FONT_FILE)
    OSReport("glTextMgr: \"%s\" is %u bytes, more than the %u-byte font buffer; refused\n", file, length,
             TEXTMGR_FONT_FILE);
  else
    got = fs->Read(f, reinterpret_cast<char*>(mp_FontFileBuffer), length);
  fs->CloseFile(f);
  // A short read counts as a failure too, since part of the face would be missing.
  if (length <= TEXTMGR_FONT_FILE && got == length) TTFLoadedCB(got);
}

void glTextMgr::TTFLoadedCB(u32 bytes) {
  if (!mpMgr || bytes == 0) return;
  // SetupFreetype gives FreeType the size of the whole buffer, not of the file, so the bytes after
  // the file must have a known value.
  if (bytes < TEXTMGR_FONT_FILE) std::memset(mp_FontFileBuffer + bytes, 0, TEXTMGR_FONT_FILE - bytes);
  // Only a flag is set here; the next Update does the work.
  mpMgr->ttfLoaded = 1;
}

void glTextMgr::SetupFreetype() {
  glTextMgr* m = mpMgr;
  // FreeType reads a memory face in place, so mp_FontFileBuffer must outlive m_Face.
  if (FT_New_Memory_Face(m_Library, mp_FontFileBuffer, TEXTMGR_FONT_FILE, 0, &m_Face) != 0) {
    char file[24];
    FontFile(m->desc, file);
    OSReport("glTextMgr: \"%s\" is not a face FreeType can read\n", file);
    m_Face = nullptr;
    return;
  }
  // SetSize returns early when the id is unchanged. Forgetting the id makes the calls below reach
  // the new face, even if the same size was chosen before the face existed.
  m->sizeId = 0xFFFFFFFFu;
  mp_FontBufferCache = HashTab_New(TEXTMGR_BUCKETS);
  if (mp_FontBufferCache) HashTab_DuplicatesDisable(mp_FontBufferCache);
  // The cell buffers hold the largest size, whichever the record says it is.
  u32 side = m->bigSize;
  if (m->normalSize > side) side = m->normalSize;
  if (m->smallSize > side) side = m->smallSize;
  m->bufferSide = RoundUpPow2(side);
  m->glyphBuffer = static_cast<u8*>(_Mem_AllocAlign(m->bufferSide * m->bufferSide, 5));
  m->filterBuffer = static_cast<u8*>(_Mem_AllocAlign(m->bufferSide * m->bufferSide, 5));
  // The normal size comes last so that it is the current one when setup ends.
  for (u32 index : {kSmallIndex, kBigIndex, kNormalIndex}) {
    SetSize(SizeId(index));
    const FT_UInt glyph = FT_Get_Char_Index(m_Face, 'A');
    // Metrics are in 1/64 pixel. An 'A' 15 pixels high gives (15 + 1) / 2 = 8, half its height
    // rounded up, which each glyph of that size then carries as vOffset.
    if (FT_Load_Glyph(m_Face, glyph, FT_LOAD_DEFAULT) == 0)
      m->vOffsets[index] = u8(((m_Face->glyph->metrics.height >> 6) + 1) / 2);
  }
  // This buffer is not needed to become ready: CreateTextTexture tests for it, and ordinary text
  // does without it.
  m->textTextureBuffer = static_cast<u8*>(_Mem2_AllocAlign(TEXTMGR_TEXT_TEXTURE, 5));
  m->textTextureMode = 0;
  if (mp_FontBufferCache && m->glyphBuffer && m->filterBuffer && m->texelHeap && m->recordHeap)
    m->freetypeReady = 1;
  else
    OSReport("glTextMgr: out of memory setting up the glyph cache; no text will be drawn\n");
}

void glTextMgr::Destroy() {
  glTextMgr* m = mpMgr;
  if (!m) return;
  if (maFonts.texStr) TexStr_Delete(maFonts.texStr);
  maFonts = {};
  if (mp_FontBufferCache) {
    // The glyphs must go while both heaps still exist, because FreeGlyph gives their blocks back
    // to them.
    HashTab_Call(mp_FontBufferCache, FreeEach, nullptr);
    HashTab_Delete(mp_FontBufferCache);
    mp_FontBufferCache = nullptr;
  }
  // This closes the face along with the library, so the face needs no call of its own. The font
  // buffer is freed only afterwards.
  if (m_Library) FT_Done_FreeType(m_Library);
  m_Library = nullptr;
  m_Face = nullptr;
  for (TextTextureSlot& s : m->slots) {
    if (s.name) glDeleteTextures(1, &s.name);
    if (s.texels) Mem_Free(s.texels);
    if (s.retired) Mem_Free(s.retired);
  }
  if (m->records) Mem_Free(m->records);
  for (char16_t* line : m->lines) delete[] line;
  if (m->glyphBuffer) Mem_Free(m->glyphBuffer);
  if (m->filterBuffer) Mem_Free(m->filterBuffer);
  if (m->textTextureBuffer) Mem_Free(m->textTextureBuffer);
  if (mp_FontFileBuffer) Mem_Free(mp_FontFileBuffer);
  mp_FontFileBuffer = nullptr;
  if (m->recordHeap) Heap_Delete(m->recordHeap);
  if (m->texelHeap) Heap_Delete(m->texelHeap);
  glTextMgr_ReleaseTarnikClass();
  mpMgr = nullptr;
  delete m;
}

void glTextMgr::Update(float) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m) return;
  if (m->ttfLoaded) {
    // Cleared before the attempt, so a font that fails is reported once and not tried again every
    // frame.
    m->ttfLoaded = 0;
    SetupFreetype();
  }
  if (!m->freetypeReady) return;
  // One bucket is swept per frame and a full round takes TEXTMGR_BUCKETS frames, so a glyph can
  // outlast its expiry by about that long.
  HashTab_FlushBucket_Conditional(mp_FontBufferCache, FlushIfExpired, &m->frameCount, m->evictBucket);
  for (TextTextureSlot& s : m->slots) {
    if (!s.retired) continue;
    // Texels retired with age 0 survive the next Update, which makes the age 1, and are freed by
    // the one after. That gives drawing already issued with them time to finish.
    if (++s.age < 2) continue;
    Mem_Free(s.retired);
    s.retired = nullptr;
    s.age = 0;
  }
  m->evictBucket = m->evictBucket + 1 >= TEXTMGR_BUCKETS ? 0 : m->evictBucket + 1;
  ++m->frameCount;
}

bool glTextMgr::IsReady() { return mpMgr && mpMgr->freetypeReady; }
u32 glTextMgr::GetFrameCount() {
  Create();
  return mpMgr ? mpMgr->frameCount : 0;
}

void glTextMgr::SetScale(float sx, float sy) {
  Create();
  if (!mpMgr) return;
  mpMgr->scaleX = sx;
  mpMgr->scaleY = sy;
}

void glTextMgr::GetScale(float* sx, float* sy) {
  Create();
  *sx = mpMgr ? mpMgr->scaleX : 1.0f;
  *sy = mpMgr ? mpMgr->scaleY : 1.0f;
}

// Chooses the pixel size for all later caching, measuring and drawing. An id that is none of the
// three known ones leaves the former dimensions in place.
void glTextMgr::SetSize(u32 id) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || id == m->sizeId) return;
  m->sizeId = id;
  if (id == SizeId(kBigIndex)) {
    m->curW = m->curH = m->bigSize;
    m->sizeIndex = kBigIndex;
  } else if (id == SizeId(kNormalIndex)) {
    m->curW = m->curH = m->normalSize;
    m->sizeIndex = kNormalIndex;
  } else if (id == SizeId(kSmallIndex)) {
    m->curW = m->curH = m->smallSize;
    m->sizeIndex = kSmallIndex;
  }
  // A glyph's texture is a cell with power-of-two sides, so size 24 uses a 32 x 32 cell.
  m->cellW = u16(RoundUpPow2(m->curW));
  m->cellH = u16(RoundUpPow2(m->curH));
  if (m_Face) FT_Set_Pixel_Sizes(m_Face, m->curW, m->curH);
}

void glTextMgr::GetSize(u32* w, u32* h) {
  Create();
  *w = mpMgr ? mpMgr->curW : 0;
  *h = mpMgr ? mpMgr->curH : 0;
}

u32 glTextMgr::ComputeKeyCodeForCache(char16_t c) {
  const glTextMgr* m = mpMgr;
  // The character takes the top 16 bits, then width and height 8 bits each: 'A' at size 24 is
  // 0x00411818. The text texture bit keeps bare bitmaps apart from the tiled glyphs of the same
  // character and size.
  const u32 key = u32(c) << 16 | u32(m->curW) << 8 | m->curH;
  return m->textTextureMode ? key | TEXTMGR_TEXTURE_KEY : key;
}

// Only looks and never makes a glyph: null means the character is not cached at the current size.
// Callers that measure must therefore cache the text first.
FontBufferCacheElement* glTextMgr::FindGlyph(char16_t c) {
  if (!mp_FontBufferCache) return nullptr;
  return static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, ComputeKeyCodeForCache(c)));
}

// Every pixel becomes (its 3 x 3 neighbourhood + 7 x itself) / 16 over the
// unfiltered values; outside pixels count as nothing.
void glTextMgr::PostProcess(u8* buffer, u32 pitch, u32 rows, u32, u32) {
  Create();
  // The copy must fit filterBuffer, which holds bufferSide squared bytes; a larger image is left
  // unfiltered.
  if (!mpMgr || !mpMgr->filterBuffer || pitch * rows > mpMgr->bufferSide * mpMgr->bufferSide) return;
  u8* src = mpMgr->filterBuffer;
  std::memcpy(src, buffer, pitch * rows);
  for (u32 y = 0; y < rows; ++y) {
    for (u32 x = 0; x < pitch; ++x) {
      // The 3 x 3 loop adds the pixel once more, so it weighs 8 and each neighbour 1, 16 in all.
      // An even area of 255 stays 255, while a corner pixel with three neighbours falls to 11 *
      // 255 / 16 = 175.
      u32 sum = 7u * src[y * pitch + x];
      for (s32 dy = -1; dy <= 1; ++dy) {
        const s32 yy = s32(y) + dy;
        if (yy < 0 || yy >= s32(rows)) continue;
        for (s32 dx = -1; dx <= 1; ++dx) {
          const s32 xx = s32(x) + dx;
          if (xx >= 0 && xx < s32(pitch)) sum += src[u32(yy) * pitch + u32(xx)];
        }
      }
      buffer[y * pitch + x] = u8(sum >> 4);
    }
  }
}

// Renders one glyph at the current size, which must be the size in key, and enters it in the
// cache. Callers look the key up first. Null means that FreeType could not make the glyph or that
// a heap had no room, and nothing is cached then, so a later call tries again.
FontBufferCacheElement* glTextMgr::CacheGlyph(char16_t c, u32 key) {
  glTextMgr* m = mpMgr;
  const bool forTexture = (key & TEXTMGR_TEXTURE_KEY) != 0;
  // FreeType returns index 0 for a character the font lacks, and that is the font's own
  // missing-glyph shape. Such a character is therefore cached and drawn like any other.
  const FT_UInt index = FT_Get_Char_Index(m_Face, c);
  if (FT_Load_Glyph(m_Face, index, FT_LOAD_DEFAULT) != 0 ||
      FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    if (m->glyphsUnmade++ == 0) {
      char file[24];
      FontFile(m->desc, file);
      OSReport("glTextMgr: no glyph for U+%04X in \"%s\"; further glyphs the font cannot make are left out unnamed\n",
               u32(c), file);
    }
    return nullptr;
  }
  const FT_GlyphSlot slot = m_Face->glyph;
  // A glyph larger than its cell is clipped to it.
  const u32 width = slot->bitmap.width < m->cellW ? slot->bitmap.width : m->cellW;
  const u32 rows = slot->bitmap.rows < m->cellH ? slot->bitmap.rows : m->cellH;
  // A text texture needs just the bitmap, which is 0 bytes for a space; ordinary drawing needs the
  // whole tiled cell, 1024 bytes for 32 x 32.
  const u32 texelBytes = forTexture ? width * rows : GXTex_LevelBytes(GX_TF_I8, m->cellW, m->cellH);
  const bool mayGive = GlyphHeapMayGive(m->recordHeap, sizeof(FontBufferCacheElement), 2, m->recordsRefusedAt) &&
                       (!texelBytes || GlyphHeapMayGive(m->texelHeap, texelBytes, 5, m->texelsRefusedAt));
  auto* e =
      mayGive ? static_cast<FontBufferCacheElement*>(Heap_AllocAlign(m->recordHeap, sizeof(FontBufferCacheElement), 2))
              : nullptr;
  // The allocator refused although the estimate allowed it. Remembering the used bytes stops
  // further attempts until the heap has had something back.
  if (mayGive && !e) m->recordsRefusedAt = m->recordHeap->used;
  u8* texels = e && texelBytes ? static_cast<u8*>(Heap_AllocAlign(m->texelHeap, texelBytes, 5)) : nullptr;
  if (e && texelBytes && !texels) m->texelsRefusedAt = m->texelHeap->used;
  // A success shows that there is room, so both marks go back to the value that blocks nothing.
  if (e && (!texelBytes || texels)) m->recordsRefusedAt = m->texelsRefusedAt = ~0u;
  if (!e || (texelBytes && !texels)) {
    if (m->glyphsUnfit++ == 0)
      OSReport("glTextMgr: font heap full; U+%04X skipped, and further glyphs that do not fit are skipped unnamed\n",
               u32(c));
    // The record was made but its texels were not, so it must be given back.
    if (e) Heap_Free(e);
    return nullptr;
  }
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  // The fraction of the cell that the glyph covers: 12 pixels in a 32-wide cell give 0.375.
  e->sExtent = f32(width) / f32(m->cellW);
  e->tExtent = f32(rows) / f32(m->cellH);
  e->vOffset = m->vOffsets[m->sizeIndex];
  // Bitmaps for text textures start at frame 0, so they soon count as expired. That does no harm
  // to a finished text texture, which has its own copy of the pixels.
  e->lastUsed = forTexture ? 0 : m->frameCount;
  e->width = u8(width);
  e->rows = u8(rows);
  // The glyph's lower edge relative to the baseline: a top at 14 and a height of 18 give -4.
  // Adding rows gives the top again, which the text texture code relies on.
  e->descent = s8((slot->metrics.horiBearingY >> 6) - (slot->metrics.height >> 6));
  const s32 advance = s32(slot->advance.x >> 6);
  if (advance > s32(width)) {
    const s32 bearing = s32(slot->metrics.horiBearingX >> 6) > 0 ? s32(slot->metrics.horiBearingX >> 6) : 0;
    // Splits the advance so that bearing, width and gap add up to it: advance 14, width 10 and
    // bearing 2 leave a gap of 2. If they do not fit, the advance grows instead: 11, 10 and 3 give
    // gap 0 and advance 13.
    s32 gap = advance - s32(width) - bearing;
    s32 adv = advance;
    if (gap < 0) {
      gap = 0;
      adv = s32(width) + bearing;
    }
    e->advance = u8(adv);
    e->leftBearing = u8(bearing);
    e->rightGap = u8(gap);
  } else {
    // A glyph at least as wide as its advance moves the pen by its own width; bearing and gap stay
    // 0 from the clearing above.
    e->advance = u8(width);
  }
  e->texels = texels;
  e->key = key;
  const u8* bitmap = slot->bitmap.buffer;
  const s32 pitch = slot->bitmap.pitch;
  if (forTexture) {
    // Rows are packed without the bitmap's padding. The offset is computed signed because
    // FreeType's pitch can be negative.
    for (u32 y = 0; y < rows; ++y) std::memcpy(texels + y * width, bitmap + s32(y) * pitch, width);
  } else {
    // Rows padded with zeros to the cell, then softened and tiled.
    u8* cell = m->glyphBuffer;
    std::memset(cell, 0, u32(m->cellW) * m->cellH);
    for (u32 y = 0; y < rows; ++y) std::memcpy(cell + y * m->cellW, bitmap + s32(y) * pitch, width);
    PostProcess(cell, m->cellW, m->cellH, width, rows);
    TileI8(cell, m->cellW, m->cellH, texels);
    // The key is used directly as the texture name, which is why FreeGlyph can delete the texture
    // by it.
    glBindTexture(GL_TEXTURE_2D, key);
    glTexImage2D(GL_TEXTURE_2D, 0, GX_TF_I8, m->cellW, m->cellH, 0, GX_TF_I8, 0, texels);
    // The graphics hardware reads main memory, not the processor's cache, so the fresh texels have
    // to be written out.
    DCStoreRange(texels, texelBytes);
    e->hasTexture = 1;
  }
  HashTab_Insert(mp_FontBufferCache, key, e);
  return e;
}

void glTextMgr::CacheStringTextureBuffers(const char16_t* text) {
  Create();
  if (!IsReady() || !text) return;
  for (const char16_t* p = text; *p; ++p) {
    // Icon codes are drawn from the fontset, so they must not be looked up in the face.
    if (IsIconCode(*p)) continue;
    const u32 key = ComputeKeyCodeForCache(*p);
    if (!HashTab_Find(mp_FontBufferCache, key)) CacheGlyph(*p, key);
  }
}

// The width of the widest line at the current scale. Characters that are not cached count as 0, so
// the text must have been cached at the current size; the second argument has no effect.
float glTextMgr::CalcWidth(const char16_t* text, float) {
  Create();
  if (!mpMgr || !text) return 0;
  const f32 sx = mpMgr->scaleX;
  f32 widest = 0, line = 0;
  for (const char16_t* p = text; *p; ++p) {
    u32 c = *p;
    if (c == 10) {
      if (line > widest) widest = line;
      line = 0;
      continue;
    }
    if (c == 0x80) {
      // A two-unit code has no glyph of its own: it measures nothing.
      if (p[1]) ++p;
      continue;
    }
    if (IsIconCode(c)) {
      if (maFonts.set) line += Fontset_CharW(maFonts.set, c) * sx;
      continue;
    }
    if (c == '\\') {
      if (!p[1]) break;  // a trailing backslash stands for nothing
      const FontBufferCacheElement* e = FindGlyph(char16_t(c));
      if (e) line += f32(e->advance) * sx;
      ++p;
      if (*p == 'n') {
        if (line > widest) widest = line;
        line = 0;
      }
      continue;
    }
    if (const FontBufferCacheElement* e = FindGlyph(char16_t(c))) line += f32(e->advance) * sx;
  }
  // The last line has no line break after it, so it is compared here.
  return line > widest ? line : widest;
}

float glTextMgr::CalcHeight(u32 lines) {
  Create();
  if (!maFonts.texStr) return 0;
  // One line's height loses half a unit and then its fraction, and only then is it multiplied: a
  // height of 20 gives 19, and three lines give 57.
  return f32(lines) * f32(Sat_TruncS32(maFonts.texStr->scaleY * maFonts.texH - 0.5f));
}

// Adds one unit at a time and measures the line again after each. When the width is reached,
// whatever follows the last space moves to the next line. The glyphs must be cached beforehand, or
// nothing has a width and no line wraps.
u32 glTextMgr::WordWrap(const char16_t* text, float width) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || !m->lines[TEXTMGR_LINES - 1]) return 0;
  m->lineCount = 0;
  // breakAt is the index just after the last space that still fitted, or 0 for none. A word
  // without such a space runs past the width.
  u32 len = 0, breakAt = 0;
  char16_t* line = m->lines[0];
  line[0] = 0;
  auto newLine = [&]() {
    // While wrapping, lineCount is the index of the line being filled. Once it reaches
    // TEXTMGR_LINES, line still points at the last one, so the loop has to stop before writing
    // again.
    ++m->lineCount;
    if (m->lineCount < TEXTMGR_LINES) {
      line = m->lines[m->lineCount];
      line[0] = 0;
    }
    len = 0;
    breakAt = 0;
  };
  for (const char16_t* p = text; p && *p && m->lineCount < TEXTMGR_LINES; ++p) {
    char16_t c = *p;
    if (c == '\\') {
      if (!p[1]) break;  // a trailing backslash stands for nothing
      // A backslash and n become a line break; before any other unit the backslash is dropped and
      // the unit itself is kept.
      c = *++p == 'n' ? char16_t(10) : *p;
    }
    if (c == 10) {
      newLine();
      continue;
    }
    // A line holds 127 units; a longer word goes on in the next one.
    if (len == TEXTMGR_LINE_UNITS - 1) {
      newLine();
      if (m->lineCount >= TEXTMGR_LINES) break;
    }
    line[len++] = c;
    line[len] = 0;
    if (CalcWidth(line, width) < width) {
      if (c == ' ') breakAt = len;
    } else if (breakAt) {
      // For "ab cd" that overflows at d, breakAt is 3: the line keeps "ab " and "cd" is carried
      // over. The copy is needed because newLine changes line and resets breakAt.
      char16_t rest[TEXTMGR_LINE_UNITS];
      const u32 restLen = len - breakAt;
      std::memcpy(rest, line + breakAt, restLen * sizeof(char16_t));
      line[breakAt] = 0;
      newLine();
      if (m->lineCount >= TEXTMGR_LINES) break;
      std::memcpy(line, rest, restLen * sizeof(char16_t));
      len = restLen;
      line[len] = 0;
    }
  }
  // Turns the index of the last line into a count. If the lines ran out it already equals the
  // count. An empty text gives one empty line.
  if (m->lineCount < TEXTMGR_LINES) ++m->lineCount;
  return m->lineCount;
}

u32 glTextMgr::GetLineCount() { return mpMgr ? mpMgr->lineCount : 0; }
const char16_t* glTextMgr::GetLine(u32 i) { return mpMgr && i < mpMgr->lineCount ? mpMgr->lines[i] : u""; }

void glTextMgr::AddFont(Fontset* set) {
  Create();
  // The same set again changes nothing, so this can be called repeatedly without rebuilding the
  // TexStr.
  if (!set || set == maFonts.set) return;
  if (maFonts.texStr) TexStr_Delete(maFonts.texStr);
  maFonts.set = set;
  maFonts.page = Fontset_GetPage(set);
  maFonts.texW = maFonts.page && maFonts.page->texture ? f32(maFonts.page->texture->width.get()) : 0;
  maFonts.texH = maFonts.page && maFonts.page->texture ? f32(maFonts.page->texture->height.get()) : 0;
  maFonts.texStr = TexStr_New(set, nullptr, 0, 0, 0);
}

// Changes only the set used for icon widths and for Render's test; the TexStr, page and texture
// sizes stay those of AddFont.
void glTextMgr::SetFont(Fontset* set) {
  Create();
  maFonts.set = set;
}

// Takes a record from the free stack, or drops the text silently if none is left. Scale and colour
// are stored with the text but the pixel size is not, so a queued text is drawn at the size
// current when Render runs.
void glTextMgr::Queue(float x, float y, float r, float g, float b, float a, int flags, const char16_t* text) {
  glTextMgr* m = mpMgr;
  if (!m || m->freeCount == 0 || m->queuedCount >= TEXTMGR_TEXTS) return;
  glTextBase* t = m->freeList[--m->freeCount];
  m->queue[m->queuedCount++] = t;
  t->scaleX = m->scaleX;
  t->scaleY = m->scaleY;
  t->flags = u32(flags);
  t->x = x, t->y = y, t->z = 0;
  t->r = r, t->g = g, t->b = b, t->a = a;
  t->texStr = maFonts.texStr;
  u32 n = Wide_Length(text);
  // The text is copied, so the caller's buffer may go away at once; what exceeds TEXTMGR_INLINE -
  // 1 units is cut.
  if (n > TEXTMGR_INLINE - 1) n = TEXTMGR_INLINE - 1;
  std::memcpy(t->inlineText, text, n * sizeof(char16_t));
  t->inlineText[n] = 0;
  t->text = t->inlineText;
}

void glTextMgr::print(float x, float y, float r, float g, float b, float a, int flags, const char16_t* format, ...) {
  Create();
  char16_t text[TEXTMGR_FORMAT];
  va_list args;
  va_start(args, format);
  WideFormat_V(text, TEXTMGR_FORMAT, format, args);
  va_end(args);
  Queue(x, y, r, g, b, a, flags, text);
}

void glTextMgr::print(float x, float y, float r, float g, float b, float a, int flags, const char* format, ...) {
  Create();
  char narrow[TEXTMGR_FORMAT];
  va_list args;
  va_start(args, format);
  std::vsnprintf(narrow, sizeof narrow, format, args);
  va_end(args);
  char16_t text[TEXTMGR_FORMAT];
  Wide_FromBytes(text, TEXTMGR_FORMAT, narrow);
  Queue(x, y, r, g, b, a, flags, text);
}

void glTextMgr::RenderString(glTextBase* t) {
  const u32 n = Wide_Length(t->text);
  TexStr* ts = t->texStr;
  // Fontset and font file load separately, so a text queued before AddFont has no TexStr and is
  // skipped.
  if (n == 0 || n >= TEXTMGR_INLINE || !ts) return;
  // All texts share this TexStr, so every field that can differ between them is written again
  // before each draw.
  ts->flags = TexStrFlags(t->flags);
  ts->scaleX = t->scaleX;
  ts->scaleY = t->scaleY;
  ts->colour = PackColour(t->r, t->g, t->b, t->a);
  ts->text = t->text;
  ts->x = t->x, ts->y = t->y, ts->z = t->z;
  // Glyphs may have expired or never been made, so they are cached before the cache is handed to
  // TexStr_Render.
  CacheStringTextureBuffers(t->text);
  TexStr_Render(ts, mp_FontBufferCache, 1);
}

void glTextMgr::Render(void*) {
  Create();
  glTextMgr* m = mpMgr;
  if (!m || !maFonts.set) return;
  // Records drawn by the previous call become free only now. Those drawn below wait in shown until
  // the next call, so their text stays untouched for that long.
  for (u32 i = 0; i < m->shownCount; ++i) m->freeList[m->freeCount++] = m->shown[i];
  m->shownCount = 0;
  if (m->queuedCount == 0) return;
  // Texts queued before the font is ready are dropped with their frame.
  const bool draw = m->freetypeReady;
  if (draw) GL_PushOrtho();
  for (u32 i = 0; i < m->queuedCount; ++i) {
    if (draw) RenderString(m->queue[i]);
    m->shown[m->shownCount++] = m->queue[i];
  }
  m->queuedCount = 0;
  if (draw) GL_PopOrtho();
}

// Draws at once through the shared TexStr. Unlike Render it sets up no projection, so the caller's
// is used, and the size chosen here stays current for later prints.
void glTextMgr::DrawNow(float x, float y, float r, float g, float b, float a, int flags, u32 size,
                        const char16_t* text) {
  TexStr* ts = maFonts.texStr;
  if (!ts || !IsReady()) return;
  SetSize(size);
  ts->flags = TexStrFlags(u32(flags));
  ts->colour = PackColour(r, g, b, a);
  ts->scaleX = mpMgr->scaleX;
  ts->scaleY = mpMgr->scaleY;
  ts->text = text;
  ts->x = x, ts->y = y, ts->z = 0;
  SetSize(size);
  CacheStringTextureBuffers(text);
  TexStr_Render(ts, mp_FontBufferCache, mpMgr->word0);
}

void glTextMgr::printNow(float x, float y, float r, float g, float b, float a, int flags, u32 size,
                         const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNowV(x, y, r, g, b, a, flags, size, nullptr, format, args);
  va_end(args);
}

void glTextMgr::PageAtTime(u32 lines, u32 pageLines, float duration, float time, u32* first, u32* count) {
  *first = 0;
  *count = 0;
  if (lines == 0 || pageLines == 0) return;
  for (u32 i = 0; i < lines; i += pageLines) {
    if (duration * f32(i) / f32(lines) <= time && time < duration * f32(i + pageLines) / f32(lines)) {
      *first = i;
      *count = i + pageLines > lines ? lines - i : pageLines;
      return;
    }
  }
}

void glTextMgr::WrapAndDraw(float x, float y, float r, float g, float b, float a, int flags, u32 size,
                            const char16_t* text, const Wrap& wrap) {
  if (!maFonts.texStr || !IsReady()) return;
  // The order matters: the size picks the cache keys, the cached glyphs supply the widths, and
  // WordWrap needs those widths.
  SetSize(size);
  CacheStringTextureBuffers(text);
  const u32 lines = WordWrap(text, wrap.width);
  f32 sx = 0.0f;
  // x is the left edge of the wrapped box; the anchor moves to the right edge or the middle to
  // suit how each line is aligned.
  switch (u32(flags) & 7) {
    case TEXT_ALIGN_LEFT:
      sx = x;
      break;
    case TEXT_ALIGN_RIGHT:
      sx = x + wrap.width;
      break;
    case TEXT_ALIGN_CENTRE:
      sx = x + wrap.width / 2;
      break;
  }
  // The distance from the first line to the last. With 3 lines of height 20 it is 40: bottom
  // alignment starts at y + 40 and ends at y, middle starts at y + 20.
  const f32 span = wrap.lineHeight * f32(lines - 1);
  f32 sy = y;
  if ((u32(flags) & 0x38) == TEXT_ALIGN_BOTTOM) sy = y + span;
  if ((u32(flags) & 0x38) == TEXT_ALIGN_MIDDLE) sy = y + span / 2;
  u32 first = 0, count = lines;
  // pageLines 0 means no paging, and then all lines are drawn. A later page starts at the same
  // height as the first, because sy does not depend on first.
  if (wrap.pageLines) PageAtTime(lines, wrap.pageLines, wrap.duration, wrap.time, &first, &count);
  for (u32 i = first; i < first + count; ++i) {
    DrawNow(sx, sy, r, g, b, a, flags, size, mpMgr->lines[i]);
    sy -= wrap.lineHeight;
  }
}

// The immediate prints share this: format, then draw as one string or, with
// a wrap, line by line.
void glTextMgr::PrintNowV(float x, float y, float r, float g, float b, float a, int flags, u32 size, const Wrap* wrap,
                          const char16_t* format, va_list args) {
  Create();
  char16_t text[TEXTMGR_FORMAT];
  WideFormat_V(text, TEXTMGR_FORMAT, format, args);
  if (wrap)
    WrapAndDraw(x, y, r, g, b, a, flags, size, text, *wrap);
  else
    DrawNow(x, y, r, g, b, a, flags, size, text);
}

void glTextMgr::printWrapNow(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                             int flags, u32 size, const char16_t* format, ...) {
  // The three zeros switch paging off.
  const Wrap wrap{lineHeight, width, 0, 0, 0};
  va_list args;
  va_start(args, format);
  PrintNowV(x, y, r, g, b, a, flags, size, &wrap, format, args);
  va_end(args);
}

void glTextMgr::printWrapNowWithTime(float x, float y, float lineHeight, float width, float r, float g, float b,
                                     float a, int flags, u32 pageLines, float duration, float time, u32 size,
                                     const char16_t* format, ...) {
  // A page length of 0 would turn paging off in WrapAndDraw, so it becomes one line per page here.
  const Wrap wrap{lineHeight, width, pageLines == 0 ? 1 : pageLines, duration, time};
  va_list args;
  va_start(args, format);
  PrintNowV(x, y, r, g, b, a, flags, size, &wrap, format, args);
  va_end(args);
}

namespace {

const u32 kTextTextureNames[TEXTMGR_SLOTS] = {0xBD938535u, 0x249AD48Fu, 0x539DE419u, 0xCDF971BAu, 0xBAFE412Cu};
constexpr u32 kMaxTextTextureWidth = 1024;

// Works for any step above 0, not just powers of two: 100 in steps of 8 gives 104.
u32 RoundUp(u32 v, u32 step) { return (v + step - 1) / step * step; }

}  // namespace

void glTextMgr::RetireTexels(TextTextureSlot* slot) {
  if (!slot->texels) return;
  // A slot retired twice within two updates lets its older texels go now.
  if (slot->retired) Mem_Free(slot->retired);
  // Ownership moves from texels to retired, and Update frees them later. The slot is then ready to
  // take new texels.
  slot->retired = slot->texels;
  slot->texels = nullptr;
  slot->age = 0;
}

// Every glyph of the text cached as a bare bitmap; the tallest glyph top
// above the baseline.
s32 glTextMgr::GenerateCharacterForTextTexture(const char16_t* text) {
  s32 tallest = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (IsIconCode(*p)) continue;
    // textTextureMode must be on, so that the key leads to bare bitmaps; the texels of ordinary
    // glyphs are tiled and could not be copied row by row.
    const u32 key = ComputeKeyCodeForCache(*p);
    auto* e = static_cast<FontBufferCacheElement*>(HashTab_Find(mp_FontBufferCache, key));
    if (e)
      e->lastUsed = mpMgr->frameCount;
    else
      e = CacheGlyph(*p, key);
    if (e && s32(e->descent) + s32(e->rows) > tallest) tallest = s32(e->descent) + s32(e->rows);
  }
  return tallest;
}

int glTextMgr::CreateTextTexture(u32 slotIndex, u32 width, u32 height, u32 lineHeight, u32 hAlign, u32 vAlign,
                                 const char16_t* text) {
  Create();
  glTextMgr* m = mpMgr;
  if (!IsReady() || !m->textTextureBuffer || !text) return 0;
  if (slotIndex >= TEXTMGR_SLOTS) {
    OSReport("glTextMgr: text texture slot %u is not one of 0-4\n", slotIndex);
    return 0;
  }
  // From here on every glyph lookup, including those inside WordWrap, finds bare bitmaps. Each way
  // out below must switch the mode off again, or ordinary text would use these keys.
  m->textTextureMode = 1;
  const s32 tallest = GenerateCharacterForTextTexture(text);
  WordWrap(text, f32(width));
  u32 widest = 0;
  u32 lineWidths[TEXTMGR_LINES] = {};
  for (u32 i = 0; i < m->lineCount; ++i) {
    for (const char16_t* p = m->lines[i]; *p; ++p) {
      if (const FontBufferCacheElement* e = FindGlyph(*p)) lineWidths[i] += e->advance;
    }
    if (lineWidths[i] > widest) widest = lineWidths[i];
  }
  // The sides are rounded up to whole 8 x 4 tiles. A word that could not be broken may be wider
  // than asked, and the texture grows to hold it.
  const u32 texW = RoundUp(width > widest ? width : widest, 8);
  const u32 blockH = m->lineCount * lineHeight;
  const u32 texH = RoundUp(height > blockH ? height : blockH, 4);
  if (texW > kMaxTextTextureWidth || texW * texH > TEXTMGR_TEXT_TEXTURE || texW == 0 || texH == 0) {
    OSReport("glTextMgr: a %u by %u text texture does not fit its buffer\n", texW, texH);
    m->textTextureMode = 0;
    return 0;
  }
  u8* buffer = m->textTextureBuffer;
  std::memset(buffer, 0, texW * texH);
  s32 top = 0;
  // The room left over for the lines: a height of 64 with two lines of 24 leaves 16, so bottom
  // alignment starts at 16 and centring at 8.
  const s32 spare = s32(texH) - s32(blockH);
  if (vAlign == TEXT_ALIGN_BOTTOM) top = spare;
  if (vAlign == TEXT_ALIGN_CENTRE) top = spare / 2;
  for (u32 i = 0; i < m->lineCount; ++i, top += s32(lineHeight)) {
    s32 pen = 0;
    if (hAlign == TEXT_ALIGN_RIGHT) pen = s32(texW) - s32(lineWidths[i]);
    if (hAlign == TEXT_ALIGN_CENTRE) pen = (s32(texW) - s32(lineWidths[i])) / 2;
    for (const char16_t* p = m->lines[i]; *p; ++p) {
      const FontBufferCacheElement* e = FindGlyph(*p);
      if (!e) continue;
      // The baseline lies tallest rows below top, and descent + rows is the glyph's height above
      // it. With tallest 14, a glyph reaching 10 starts 4 rows down, so all glyphs of a line share
      // one baseline.
      const s32 y0 = top + tallest - (s32(e->descent) + s32(e->rows));
      const s32 x0 = pen + e->leftBearing;
      // Glyphs are clipped to the texture.
      for (s32 row = 0; row < s32(e->rows); ++row) {
        const s32 y = y0 + row;
        if (y < 0 || y >= s32(texH)) continue;
        for (s32 col = 0; col < s32(e->width); ++col) {
          const s32 x = x0 + col;
          if (x >= 0 && x < s32(texW)) buffer[u32(y) * texW + u32(x)] = e->texels[u32(row) * e->width + u32(col)];
        }
      }
      // This sum equals the glyph's advance, so the pen ends where lineWidths predicted and the
      // alignment holds.
      pen += s32(e->width) + e->leftBearing + e->rightGap;
    }
  }
  TextTextureSlot& slot = m->slots[slotIndex];
  // Allocated before the slot is touched, so on failure the slot keeps its former texture.
  u8* texels = static_cast<u8*>(_Mem2_AllocAlign(GXTex_LevelBytes(GX_TF_I8, texW, texH), 5));
  if (!texels) {
    OSReport("glTextMgr: no memory for a %u by %u text texture\n", texW, texH);
    m->textTextureMode = 0;
    return 0;
  }
  if (!slot.name) {
    // A slot takes the first name GL does not know yet and keeps it until it is cleared, so names
    // do not follow slot numbers.
    for (u32 name : kTextTextureNames) {
      if (!glIsTexture(name)) {
        slot.name = name;
        break;
      }
    }
  }
  // Must come before the new pointer is stored, since it moves whatever slot.texels holds.
  RetireTexels(&slot);
  slot.texels = texels;
  TileI8(buffer, texW, texH, texels);
  DCStoreRange(texels, GXTex_LevelBytes(GX_TF_I8, texW, texH));
  glBindTexture(GL_TEXTURE_2D, slot.name);
  glTexImage2D(GL_TEXTURE_2D, 0, GX_TF_I8, s32(texW), s32(texH), 0, GX_TF_I8, 0, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GX_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GX_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
  m->textTextureMode = 0;
  return 1;
}

void glTextMgr::ClearTextTexture(u32 slotIndex) {
  Create();
  if (!mpMgr || slotIndex >= TEXTMGR_SLOTS) return;
  TextTextureSlot& slot = mpMgr->slots[slotIndex];
  if (!slot.name) return;
  glDeleteTextures(1, &slot.name);
  slot.name = 0;
  // The texels are not freed at once: they take the same delayed route through Update as replaced
  // ones.
  RetireTexels(&slot);
}
