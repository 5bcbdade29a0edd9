// The text manager: TrueType text on screen, with button icons from a bitmap
// font set. Each character at each pixel size is rasterised once into its own
// small texture and kept in a glyph cache; glyphs unused for 91 frames go.
#pragma once
#include <cstdarg>

#include "core/Mem.h"
#include "sdk/Types.h"

struct Fontset;
struct FontPage;
struct GLTextMgrDesc;
struct HashTab;
struct Heap;
struct TexStr;

enum : u32 {
  TEXTMGR_TEXTS = 100,         // queued texts a frame
  TEXTMGR_INLINE = 64,         // units a queued text keeps, terminator included
  TEXTMGR_FORMAT = 1024,       // units a format may produce
  TEXTMGR_LINES = 16,          // lines of a word wrap
  TEXTMGR_LINE_UNITS = 128,    // units of one wrapped line, terminator included
  TEXTMGR_BUCKETS = 101,       // glyph cache buckets, one examined a frame
  TEXTMGR_EXPIRY = 91,         // frames a glyph stays unused before it goes
  TEXTMGR_FONT_FILE = 524288,  // the TrueType file's buffer
  TEXTMGR_TEXT_TEXTURE = 262144,
  TEXTMGR_TEXEL_HEAP = 154200,
  TEXTMGR_RECORD_HEAP = 4800,
  TEXTMGR_SLOTS = 5,
  TEXTMGR_TEXTURE_KEY = 0x01000000,  // glyph keys of text textures
};

// Alignment flags of a queued text.
enum : u32 {
  TEXT_ALIGN_CENTRE = 1,
  TEXT_ALIGN_LEFT = 2,
  TEXT_ALIGN_RIGHT = 4,
  TEXT_ALIGN_TOP = 8,
  TEXT_ALIGN_BOTTOM = 16,
  TEXT_ALIGN_MIDDLE = 32,
};

// One cached glyph.
struct FontBufferCacheElement {
  f32 sExtent;  // bitmap width / cell width
  f32 tExtent;  // bitmap rows / cell height
  u8 advance;   // at least width + left bearing
  s8 descent;   // bitmap bottom relative to the baseline
  u8 vOffset;   // the size's glyph vertical offset
  u8 width, rows;
  u8 leftBearing, rightGap;
  u8* texels;  // cell-size I8 tiles, or the bare bitmap of a text-texture glyph
  u32 key;     // also the glyph's texture name
  u32 lastUsed;
  u8 hasTexture;  // a printed glyph owns a texture under its key
};

struct glTextBase {
  f32 x, y, z, w;
  f32 scaleX, scaleY;
  u32 flags;
  f32 r, g, b, a;
  TexStr* texStr;
  const char16_t* text;
  char16_t inlineText[TEXTMGR_INLINE];
};

struct TextTextureSlot {
  u32 name;  // 0 when the slot has no texture
  u8* texels;
  u8* retired;  // freed two updates after it was retired
  u32 age;
};

class glTextMgr {
 public:
  MEM_CLASS_ALLOC

  static glTextMgr* mpMgr;
  static struct FT_LibraryRec_* m_Library;
  static struct FT_FaceRec_* m_Face;
  static u8* mp_FontFileBuffer;
  static HashTab* mp_FontBufferCache;
  struct Fonts {
    Fontset* set;
    FontPage* page;
    f32 texW, texH;
    TexStr* texStr;  // shared by every text drawn
  };
  static Fonts maFonts;

  // Creates the manager once; every other entry point calls it first. The
  // settings are the "freetype" record 0xBA54D88D unless given.
  static void Create(const GLTextMgrDesc* settings = nullptr);
  static void Destroy();
  static void Update(float dt);
  // The render callback of the text bin: draws the texts queued this frame.
  static void Render(void* user);
  static void AddFont(Fontset* set);
  static void SetFont(Fontset* set);

  // Queues a text for this frame.
  static void print(float x, float y, float r, float g, float b, float a, int flags, const char16_t* format, ...);
  // The 8-bit form: formatted, then widened byte by byte.
  static void print(float x, float y, float r, float g, float b, float a, int flags, const char* format, ...)
      __attribute__((format(printf, 8, 9)));
  static void printNow(float x, float y, float r, float g, float b, float a, int flags, u32 size,
                       const char16_t* format, ...);
  static void printWrapNow(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                           int flags, u32 size, const char16_t* format, ...);
  static void printWrapNowWithTime(float x, float y, float lineHeight, float width, float r, float g, float b, float a,
                                   int flags, u32 pageLines, float duration, float time, u32 size,
                                   const char16_t* format, ...);

  static void SetScale(float sx, float sy);
  static void GetScale(float* sx, float* sy);
  static void SetSize(u32 sizeId);
  static void GetSize(u32* w, u32* h);
  static u32 GetFrameCount();
  static bool IsReady();
  // The widest line of a cached text at the current size and scale.
  static float CalcWidth(const char16_t* text, float width = 0);
  static float CalcHeight(u32 lines);
  // Splits a text into the line buffers; the line count.
  static u32 WordWrap(const char16_t* text, float width);
  static u32 GetLineCount();
  static const char16_t* GetLine(u32 i);
  static void CacheStringTextureBuffers(const char16_t* text);
  // The cached glyph of one unit at the current size, or null.
  static FontBufferCacheElement* FindGlyph(char16_t c);
  static u32 ComputeKeyCodeForCache(char16_t c);
  static void PostProcess(u8* buffer, u32 pitch, u32 rows, u32 width, u32 height);
  // The lines [first, first + count) of `lines` due at `time` when pages of
  // pageLines lines share `duration`; count 0 when none is.
  static void PageAtTime(u32 lines, u32 pageLines, float duration, float time, u32* first, u32* count);
  // Renders a text into a slot's texture (alignment flags as for printing,
  // vertical 1 for middle); 0, with a message, for a slot outside 0-4 or a
  // texture over its buffer or 1,024 texels wide.
  static int CreateTextTexture(u32 slot, u32 width, u32 height, u32 lineHeight, u32 hAlign, u32 vAlign,
                               const char16_t* text);
  // Deletes the slot's texture; its texels go two updates later.
  static void ClearTextTexture(u32 slot);
  // Completion of the font file's read.
  static void TTFLoadedCB(u32 bytes);

  static bool IsIconCode(u32 c) { return (c >= 1 && c <= 4) || (c >= 16 && c <= 29); }

  // Fields in the order the game keeps them.
  u32 word0 = 0;
  u16 ttfLoaded = 0;
  u16 freetypeReady = 0;
  f32 scaleX = 1.0f, scaleY = 1.0f;
  glTextBase* records = nullptr;
  u32 freeCount = 0, queuedCount = 0, shownCount = 0;
  glTextBase* freeList[TEXTMGR_TEXTS] = {};
  glTextBase* queue[TEXTMGR_TEXTS] = {};
  glTextBase* shown[TEXTMGR_TEXTS] = {};
  u8 curW = 0, curH = 0;
  u8 bigSize = 20, normalSize = 16, smallSize = 16;
  u32 lineCount = 0;
  char16_t* lines[TEXTMGR_LINES] = {};
  u8* glyphBuffer = nullptr;
  u8* filterBuffer = nullptr;
  u32 bufferSide = 0;
  u8* textTextureBuffer = nullptr;
  Heap* texelHeap = nullptr;
  Heap* recordHeap = nullptr;
  u32 evictBucket = 0;
  u32 frameCount = 0;
  // Glyphs left out so far, each kind named at its first only: a text of
  // random code points would otherwise name every glyph at every draw.
  u32 glyphsUnmade = 0, glyphsUnfit = 0;
  // Each glyph heap's used bytes when it last refused a block (~0: it has not
  // since it last gave one).
  u32 recordsRefusedAt = ~0u, texelsRefusedAt = ~0u;
  u8 vOffsets[3] = {};
  u8 sizeIndex = 0;
  u32 sizeId = 0xFFFFFFFFu;
  u16 cellW = 0, cellH = 0;
  TextTextureSlot slots[TEXTMGR_SLOTS] = {};
  u32 textTextureMode = 0;
  const GLTextMgrDesc* desc = nullptr;

 private:
  static void SetupFreetype();
  static void Queue(float x, float y, float r, float g, float b, float a, int flags, const char16_t* text);
  // How an immediate print wraps its text: to a width, every line or (pageLines
  // above 0) the page due at `time`.
  struct Wrap {
    f32 lineHeight, width;
    u32 pageLines;
    f32 duration, time;
  };
  static void PrintNowV(float x, float y, float r, float g, float b, float a, int flags, u32 size, const Wrap* wrap,
                        const char16_t* format, va_list args);
  static void DrawNow(float x, float y, float r, float g, float b, float a, int flags, u32 size, const char16_t* text);
  static void WrapAndDraw(float x, float y, float r, float g, float b, float a, int flags, u32 size,
                          const char16_t* text, const Wrap& wrap);
  static FontBufferCacheElement* CacheGlyph(char16_t c, u32 key);
  static void RenderString(glTextBase* text);
  static s32 GenerateCharacterForTextTexture(const char16_t* text);
  static void RetireTexels(TextTextureSlot* slot);
};

// The script global "textmgr" and its class table (made once per script
// machine; released when the manager goes).
void glTextMgr_InitTarnikClass();
void glTextMgr_ReleaseTarnikClass();
