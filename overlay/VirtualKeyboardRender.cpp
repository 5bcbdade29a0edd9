// The keyboard's word filter and its drawing.
#include <cstdint>
#include <cstring>

#include "core/Crc32.h"
#include "data/DB.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScreen.h"
#include "overlay/TextureElement.h"
#include "overlay/VirtualKeyboardElement.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "platform/SystemLayer.h"
#include "render/glTextMgr.h"
#include "script/NativeRegistry.h"

namespace {

// ---- Word lists ----------------------------------------------------------------------------------

bool IsKeyboardRenderLineEnd(u16 c) { return c == u'\r' || c == u'\n'; }

// The first place from `from` where the keyword starts; units when none.
u32 Find(const u16* text, u32 units, u32 from, const char* keyword) {
  const u32 n = u32(std::strlen(keyword));
  // The bound keeps text[i + k] inside the text. A text shorter than the keyword skips the loop
  // and gives units, which callers test as "not found".
  for (u32 i = from; i + n <= units; ++i) {
    u32 k = 0;
    while (k < n && text[i + k] == u16(u8(keyword[k]))) ++k;
    if (k == n) return i;
  }
  return units;
}

// A decimal number after blanks, as a wide integer reader takes it; false
// when there is none or it is negative. Past the range it holds at the top.
bool ReadCount(const u16* text, u32 units, u32 at, u32* out) {
  while (at < units && (text[at] == u' ' || text[at] == u'\t' || IsKeyboardRenderLineEnd(text[at]))) ++at;
  // One plus sign is allowed; a minus falls through to the digit test and fails there.
  if (at < units && text[at] == u'+') ++at;
  if (at >= units || text[at] < u'0' || text[at] > u'9') return false;
  u64 value = 0;
  for (; at < units && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    // Clamping after each digit keeps the next step small enough for 64 bits: "5000000000" is held
    // at 4294967295, and further digits leave it there.
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  *out = u32(value);
  return true;
}

// ---- Drawing -------------------------------------------------------------------------------------

constexpr u32 kBackLabel = 0xA9681211;
constexpr u32 kEnterLabel = 0x02ED6595;
constexpr u32 kShiftLabel = 0x1E969EBE;
constexpr u32 kSpaceLabel = 0x92EF64C1;
constexpr u32 kCancelLabel = 0x7CC27343;

const u16* Label(u32 id) { return reinterpret_cast<const u16*>(Overlay_String(id)); }

u32 TextSize(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// Corners go in strip order: the two at y first, then the two at y + height, left before right.
void Quad(u32 texture, float x, float y, float width, float height, float r, float g, float b, float a) {
  vec2f p[4] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
  float colour[4] = {r, g, b, a};
  OverlayElement::DrawQuad(int(texture), p, colour);
}

}  // namespace

// ---- Word filter ---------------------------------------------------------------------------------

void VirtualKeyboardElement::GetInputCB(Database*, void* buffer, unsigned int size, void* user, int status) {
  // The keyboard may be gone when the list arrives, so user carries a handle and not a pointer.
  // With no keyboard left, a delivered buffer is still freed below.
  auto* e = static_cast<VirtualKeyboardElement*>(
      NativeRegistry_Resolve(NativeHandle(reinterpret_cast<uintptr_t>(user)), TarnikObject::TYPE_ID));
  if (status == 1) {
    if (e && buffer) {
      // The file is UTF-16 little-endian; its buffer stays as it came.
      const u32 units = size / 2;
      // A file of 0 or 1 byte has no whole unit: text stays null, and BuildFilterTable then leaves
      // the filter unavailable.
      u16* text = units ? static_cast<u16*>(_Mem_Alloc(units * sizeof(u16))) : nullptr;
      const u8* bytes = static_cast<const u8*>(buffer);
      // Joining the bytes by hand gives the same units on a host of either byte order: 3A 00
      // becomes 0x003A, the colon.
      for (u32 i = 0; text && i < units; ++i) text[i] = u16(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      e->BuildFilterTable(text, text ? units : 0);
      // BuildFilterTable copies the words into its own table, so the converted text can go at
      // once.
      if (text) Mem_Free(text);
    }
    if (buffer) Mem_Free(buffer);
  } else if (e) {
    // A list that cannot be had checks nothing: the player can still leave.
    e->filterUnavailable_ = 1;
  }
  // Success and failure both end here: the keyboard is shown and made ready even when its list
  // could not be read.
  if (e) {
    e->mnVisible = 1;
    e->mnReady = 1;
  }
}

void VirtualKeyboardElement::BuildFilterTable(const u16* text, unsigned int units) {
  if (!mnUseWordFilter) return;
  FreeWordTable();
  // Set before the parsing so that each early return below leaves the filter refusing; it is
  // cleared only once the table is in place.
  filterUnavailable_ = 1;
  DB_Flush(VKE_FILE_GROUP);
  if (!text) return;
  const u32 number = Find(text, units, 0, ":number");
  u32 count = 0;
  // The 7 is the length of ":number", as the 8 below is that of ":entries"; both must follow the
  // keywords if those change.
  if (number >= units || !ReadCount(text, units, number + 7, &count)) return;
  const u32 entries = Find(text, units, 0, ":entries");
  if (entries >= units) return;
  u32 open = entries + 8;
  while (open < units && text[open] != u'(') ++open;
  // The search starts at the opening parenthesis, so a closing one ahead of it is ignored.
  u32 close = open;
  while (close < units && text[close] != u')') ++close;
  if (open >= units || close >= units) return;

  // Counting both parentheses leaves room for the terminators: "(ab)" gives 4 units, filled as a,
  // b, 0, 0.
  const u32 size = close - open + 1;
  u16* table = static_cast<u16*>(_Mem_Alloc(size * sizeof(u16)));
  if (!table) return;
  std::memset(table, 0, size * sizeof(u16));
  // Leading line ends are skipped here, and runs of them after each word, so CR LF pairs and blank
  // lines make no empty word. SequenceFilter would find an empty word in any text.
  u32 at = open + 1, out = 0, lines = 0;
  while (at < close && IsKeyboardRenderLineEnd(text[at])) ++at;
  // The last unit always stays a terminator.
  while (at < close && lines < count + u64(1) && out + 1 < size) {
    while (at < close && !IsKeyboardRenderLineEnd(text[at]) && out + 1 < size) table[out++] = text[at++];
    while (at < close && !IsKeyboardRenderLineEnd(text[at])) ++at;
    ++out;  // the word's terminator, already zero
    // One line more than the count may be copied, though SequenceFilter reads no further than the
    // count. The 64-bit sum keeps a count of 0xFFFFFFFF from wrapping to 0.
    ++lines;
    while (at < close && IsKeyboardRenderLineEnd(text[at])) ++at;
  }
  mpWordTable = table;
  mnWordTableSize = size;
  mnWordCount = count;
  filterUnavailable_ = 0;
}

// Squeezes the typed text into a form without spaces or ASCII capitals, then looks for each listed
// word anywhere inside it. List words are compared as they stand, so they have to be written in
// that same form to match.
int VirtualKeyboardElement::SequenceFilter() {
  if (!mnUseWordFilter) return 0;
  // Without a list nothing can be checked, and nothing passes.
  if (filterUnavailable_ || !mpWordTable) return 1;
  u16 compact[VKE_TEXT_UNITS];
  u32 n = 0;
  for (u32 i = 0; i < VKE_TEXT_UNITS - 1 && maText[i]; ++i) {
    const u16 c = maText[i];
    if (c == u' ') continue;
    // Setting bit 0x20 turns A (0x41) into a (0x61). With spaces dropped as well, "B a D" is
    // compared as "bad".
    compact[n++] = c >= u'A' && c <= u'Z' ? u16(c | 0x20) : c;
  }
  // With the filter on, an empty text or one of spaces alone is refused.
  if (n == 0) return 1;
  u32 at = 0;
  for (u32 word = 0; word < mnWordCount; ++word) {
    // Words the count names past the table are empty, and an empty word is
    // in every text.
    if (at >= mnWordTableSize) return 1;
    const u16* w = mpWordTable + at;
    u32 length = 0;
    while (at + length < mnWordTableSize && w[length]) ++length;
    // Take "(ab)" with a count of 2: the first word ends at unit 2, the second starts at unit 3,
    // finds a zero and refuses the text.
    if (length == 0) return 1;
    // A word longer than the text never enters this loop. For "xbady" and "bad", i runs from 0 to
    // 2 and matches at 1.
    for (u32 i = 0; i + length <= n; ++i)
      if (std::memcmp(compact + i, w, length * sizeof(u16)) == 0) return 1;
    // Steps over the word and its terminator to the next word.
    at += length + 1;
  }
  return 0;
}

// ---- Drawing -------------------------------------------------------------------------------------

void VirtualKeyboardElement::RenderKey(int row, int column, float x, float y, float width, float height,
                                       const u16* label, int texture, int align, int style) {
  const VirtualKeyboardElementDesc* d = mpDesc;
  if (!d) return;
  // Drawing also does the pointer's hit test, against the key's rectangle without its margin. The
  // cursor moves before the selection is worked out, so the key pointed at is highlighted in this
  // same call.
  if (float(miPointerX) >= x && float(miPointerX) <= x + width && float(miPointerY) >= y &&
      float(miPointerY) <= y + height) {
    mCursor = {s8(row), s8(column)};
    GetKeyCoord(VKE_KEY_ENTER, &mPrevKey);
  }
  const bool selected = mCursor.row == row && mCursor.column == column;
  const bool grow = d->highlightbutton != 0;
  const float keyAlpha = d->keyalpha, selectedAlpha = d->keyselectedalpha;
  // Timers are indexed like the key table; a place outside it gets no timer and so no fade.
  f32* timer = row >= 0 && row < int(VKE_ALLOCATED_ROWS) && column >= 0 && column < int(VKE_ROW_STRIDE)
                   ? &mafKeyTimers[row * VKE_ROW_STRIDE + column]
                   : nullptr;
  float margin = 0, alpha = keyAlpha, shade = 1;
  if (selected) {
    shade = d->highlightvalue;
    alpha = selectedAlpha;
    if (grow) margin = 0.01f * ORTHO_SD_W;
    // Refilled on each draw while the key is selected, so the fade runs from the moment the cursor
    // leaves.
    if (timer) *timer = 0.3f;
  } else if (grow && timer) {
    // A key the cursor left shrinks back and fades in three steps.
    struct Band {
      float from, margin, share;
    };
    // Each band is 0.075 wide; below 0.075 the key is plain again. With a key alpha of 0.4 and a
    // selected alpha of 1, a timer of 0.2 falls in the second band and gives 0.4 + 0.5 * 0.6 =
    // 0.7.
    static const Band kBands[] = {{0.225f, 0.0075f, 0.75f}, {0.15f, 0.005f, 0.5f}, {0.075f, 0.0025f, 0.25f}};
    for (const Band& b : kBands)
      if (*timer >= b.from && *timer < b.from + 0.075f) {
        margin = b.margin * ORTHO_SD_W;
        alpha = keyAlpha + b.share * (selectedAlpha - keyAlpha);
        break;
      }
  }
  // The margin is added on both sides, so a grown key stays centred on its place.
  Quad(u32(texture), x - margin, y - margin, width + 2 * margin, height + 2 * margin, shade, shade, shade, alpha);
  if (!label) return;

  const bool qwerty = d->qwertykb != 0;
  const bool wide = Brashwing_isWideScreen != 0;
  float lx = align == 2 ? x + 0.1f * width : x + 0.5f * width;
  if (style == 2 || style == 3) lx = x + 0.4f * width;
  float ly = y + 0.5f * height;
  u32 size = TextSize("normal");
  // Style 0 marks the character keys, and the special keys too except in the alphabetical layout,
  // which numbers them: 1 space, 2 back, 3 enter, 4 cancel. Kana without qwerty also draws its
  // space key with 1.
  if (!qwerty) {
    ly = y + 0.6f * height;
    if (style == 0) {
      ly = y + 0.55f * height;
      size = TextSize("big");
    } else if (style == 4) {
      ly = y + 0.7f * height;
    }
  }
  // Later choices override earlier ones: the special keys' scale, then the character scale for
  // style 0 without qwerty, then the highlight scale for the selected key.
  float scale = wide && style != 0 ? float(d->specialtextscalews) : float(d->specialtextscale);
  if (!qwerty && style == 0) scale = wide ? float(d->textscalews) : float(d->textscale);
  if (selected) scale = style == 0 ? float(d->highlightscale) : float(d->highlighttextscale);
  glTextMgr::SetScale(scale, scale);
  glTextMgr::printNow(lx, ly, maTextColour[0], maTextColour[1], maTextColour[2], mfAlpha, align, size, u"%s",
                      reinterpret_cast<const char16_t*>(label));
}

// Draws from back to front, turning the descriptor's fractions into screen units. Character keys
// come from the first four rows of the key table; special keys are looked up by code and placed by
// the layout. RenderKey may move the cursor meanwhile.
void VirtualKeyboardElement::RenderElement() {
  const VirtualKeyboardElementDesc* d = mpDesc;
  if (!d) return;
  const bool wide = Brashwing_isWideScreen != 0;
  const bool qwerty = d->qwertykb != 0;
  const bool ws = wide && !qwerty;  // the wide-screen values stand in
  const float W = ORTHO_SD_W, Hs = ORTHO_SD_H;
  // Half the width beyond the 4:3 area, which centres that area: 800 around 600 would give 100.
  const float dx = (ORTHO_W - ORTHO_SD_W) * 0.5f;

  // 1. Background, and on a wide screen the side panels.
  TextureElement_DrawInMode(this, mnBackgroundTexture, u32(miTextureMode), mnSecondTexture, 1, 1, 1, nullptr);
  // Both panels are mfX wide, so they reach both screen edges when the background is centred.
  if (wide && d->sidetextureid) {
    Quad(d->sidetextureid, 0, mfY, mfX, mfHeight, 1, 1, 1, mfAlpha);
    Quad(d->sidetextureid, mfX + mfWidth, mfY, mfX, mfHeight, 1, 1, 1, mfAlpha);
  }
  // 2. The prompt.
  if (mnPromptId) {
    glTextMgr::SetScale(d->prompttextscale, d->prompttextscale);
    glTextMgr::printNow(d->promptx * W + dx, d->prompty * Hs, maPromptColour[0], maPromptColour[1], maPromptColour[2],
                        mfAlpha, TEXT_ALIGN_CENTRE, TextSize("normal"), u"%s", Overlay_String(mnPromptId));
  }

  // 3. The character keys.
  const float s = (ws ? float(d->keysizews) : float(d->keysize)) * W;
  const float g = (ws ? float(d->keygapwidescreen) : float(d->keygap)) * W;
  const float indent = d->lineindent * W;
  const float lg = d->linegap * Hs;
  const float y0 = (ws ? float(d->ywidescreen) : float(d->y)) * Hs;
  const float xLatin = (ws ? float(d->xwidescreen) : float(d->x)) * W + dx;
  const float xKana = (W - (12 * s + 11 * g)) * 0.5f;
  const bool latin = IsLatin();
  // Latin rows have 10 drawn columns and kana rows 12, the number xKana is computed from.
  const int lastColumn = latin ? 9 : 11;
  auto rowStart = [&](int r) {
    if (!latin) return xKana;
    // Latin rows are staggered: qwerty pushes rows 2 and 3 to the right, while the alphabetical
    // layout pulls them half a key to the left.
    if (qwerty) return r == 2 ? xLatin + 0.9f * indent : r == 3 ? xLatin + 3.0f * indent : xLatin;
    return r >= 2 ? xLatin - 0.5f * s : xLatin;
  };
  for (int r = 0; r < 4; ++r) {
    float x = rowStart(r);
    // Higher rows have smaller y. With y0 300, s 30 and lg 10 the rows lie at 300, 260, 220 and
    // 180, and y4 at 140.
    const float y = y0 - float(r) * (s + lg);
    for (int c = 0; c <= lastColumn; ++c) {
      const u16 code = maKeyTable[r * VKE_ROW_STRIDE + c];
      // Skipping happens before x advances, so the keys after a hidden or special one close up and
      // leave no gap.
      if ((code & VKE_KEY_HIDDEN) || code < VKE_KEY_FIRST_CHAR) continue;
      // Shift leaves the Latin top row's labels alone, but applies to all four kana rows.
      const u16 label[2] = {GetChar(char(c), char(r), mnShift && (!latin || r != 0)), 0};
      RenderKey(r, c, x, y, s, s, label, int(d->keytexture), TEXT_ALIGN_CENTRE, 0);
      x += s + g;
    }
  }

  // 4. The special keys.
  const float y4 = y0 - 4 * (s + lg);
  const float lx = (ws ? float(d->widescreenleftx) : float(d->specialleftx)) * W + dx;
  const float rx = (ws ? float(d->widescreenrightx) : float(d->specialrightx)) * W + dx;
  const float sy = (ws ? float(d->widescreeny) : float(d->specialy)) * Hs;
  const float sw = (ws ? float(d->widescreenwidth) : float(d->specialwidth)) * W;
  const float w5 = (ws ? float(d->spacewidthws) : float(d->spacewidth)) * W;
  const bool labels = d->textenabled != 0;
  // A null label draws the key's texture alone. The space key asks for its label directly and so
  // ignores textenabled.
  auto shown = [&](u32 id) { return labels ? Label(id) : nullptr; };
  VKE_Coord at;
  auto key = [&](VKE_Key k, float x, float y, float width, float height, u32 texture, const u16* label, int align,
                 int style) {
    GetKeyCoord(k, &at);
    // A hidden special key is neither drawn nor hit by the pointer, since both happen in
    // RenderKey.
    if (KeyAt(at) & VKE_KEY_HIDDEN) return;
    RenderKey(at.row, at.column, x, y, width, height, label, int(texture), align, style);
  };
  const bool cancelDrawn = mnCancelEnabled != 0;
  if (latin && qwerty) {
    const float x4 = xLatin + 3.0f * indent;
    key(VKE_KEY_SHIFT, lx, sy, sw, s, d->shiftkeytexture, shown(kShiftLabel), TEXT_ALIGN_LEFT, 0);
    key(VKE_KEY_SPACE, x4 + s + 0.4f * indent, y4, w5, s, d->spacekeytexture, Label(kSpaceLabel), TEXT_ALIGN_CENTRE, 0);
    key(VKE_KEY_BACK, rx, sy, sw, s, d->backkeytexture, shown(kBackLabel), TEXT_ALIGN_LEFT, 0);
    // Enter and cancel share a row one step in y from shift and back, each set inward from its
    // side by a key and 0.4 of the indent.
    key(VKE_KEY_ENTER, rx - s - 0.4f * indent, sy - (s + lg), sw, s, d->enterkeytexture, shown(kEnterLabel),
        TEXT_ALIGN_LEFT, 0);
    if (cancelDrawn)
      key(VKE_KEY_CANCEL, lx + s + 0.4f * indent, sy - (s + lg), sw, s, d->cancelkeytexture, shown(kCancelLabel),
          TEXT_ALIGN_LEFT, 0);
  } else if (latin) {
    const float x4 = xLatin - 0.5f * s;
    // The alphabetical layout draws no shift key. Its space key starts further right on a wide
    // screen: for s 20, 51 units instead of 40.
    const float spaceX = x4 + indent + (wide ? 2.55f : 2.0f) * s;
    key(VKE_KEY_SPACE, spaceX, sy, w5, s, d->spacekeytexture, Label(kSpaceLabel), TEXT_ALIGN_CENTRE, 1);
    key(VKE_KEY_BACK, lx, sy, sw, s, d->backkeytexture, shown(kBackLabel), TEXT_ALIGN_CENTRE, 2);
    key(VKE_KEY_ENTER, rx, sy, sw, s, d->enterkeytexture, shown(kEnterLabel), TEXT_ALIGN_CENTRE, 3);
    if (cancelDrawn)
      key(VKE_KEY_CANCEL, spaceX, sy - (0.5f * s + lg), w5, 0.75f * s, d->cancelkeytexture, shown(kCancelLabel),
          TEXT_ALIGN_CENTRE, 4);
  } else {
    const float yk = qwerty ? y4 : sy;
    // Four keys and the three gaps between them, a third of the twelve-column row: the kana
    // switch, enter and cancel start at columns 0, 4 and 8.
    const float wide4 = 4 * s + 3 * g;
    // Starts right after shift, which covers three keys and two gaps; the third gap separates
    // them.
    const float x4 = xKana + 3 * s + 3 * g;
    key(VKE_KEY_SHIFT, xKana, y4, 3 * s + 2 * g, s, d->shiftkeytexture, shown(kShiftLabel), TEXT_ALIGN_CENTRE, 0);
    if (qwerty)
      key(VKE_KEY_SPACE, x4 + s + 0.4f * indent, y4, 5 * s + 4 * g, s, d->spacekeytexture, Label(kSpaceLabel),
          TEXT_ALIGN_CENTRE, 0);
    else
      key(VKE_KEY_SPACE, x4 + indent + (wide ? 2.55f : 2.0f) * s, sy, 5 * s + 4 * g, s, d->spacekeytexture,
          Label(kSpaceLabel), TEXT_ALIGN_CENTRE, 1);
    key(VKE_KEY_BACK, xKana + 8 * s + 8 * g, yk, wide4, s, d->backkeytexture, shown(kBackLabel), TEXT_ALIGN_CENTRE, 0);
    key(VKE_KEY_ENTER, xKana + 4 * s + 4 * g, yk - (s + g), wide4, s, d->enterkeytexture, shown(kEnterLabel),
        TEXT_ALIGN_CENTRE, 0);
    if (cancelDrawn)
      key(VKE_KEY_CANCEL, xKana + 8 * s + 8 * g, yk - (s + g), wide4, s, d->cancelkeytexture, shown(kCancelLabel),
          TEXT_ALIGN_CENTRE, 0);
    // The kana switch has no texture or label of its own and borrows the space key's texture.
    key(VKE_KEY_KANA, xKana, yk - (s + g), wide4, s, d->spacekeytexture, nullptr, TEXT_ALIGN_CENTRE, 0);
  }

  // 5. The input box and the text in it.
  const float ix = d->inputx * W + dx, iy = d->inputy * Hs, iw = d->inputwidth * W, ih = d->inputheight * Hs;
  if (d->inputtexture) Quad(d->inputtexture, ix, iy, iw, ih, 1, 1, 1, 1);
  if (maText[0]) {
    const float scale = wide ? float(d->textscalews) : float(d->textscale);
    glTextMgr::SetScale(scale, scale);
    // The colour for a refused text is not used while the input is masked.
    const f32* colour = !mnMaskInput && mnFiltered ? maFilteredColour : maTextColour;
    const u16* shownText = maText;
    if (mnMaskInput) {
      u32 n = 0;
      // Asterisks go into a separate buffer, so maText keeps what was typed. The loop stops at 63
      // to leave room for the terminator.
      for (; n < VKE_TEXT_UNITS - 1 && maText[n]; ++n) maMaskedText[n] = u'*';
      maMaskedText[n] = 0;
      shownText = maMaskedText;
    }
    // An initial text may hold anything; the player sees it as it is.
    char16_t literal[2 * VKE_TEXT_UNITS];
    // The doubled buffer has room for each of the 63 units to become two, plus the terminator.
    Overlay_LiteralText(literal, 2 * VKE_TEXT_UNITS, reinterpret_cast<const char16_t*>(shownText));
    glTextMgr::printNow(ix + 0.5f * iw, iy + 0.5f * ih, colour[0], colour[1], colour[2], mfAlpha,
                        TEXT_ALIGN_CENTRE | TEXT_ALIGN_MIDDLE, TextSize("normal"), u"%s", literal);
  }
  // The scale is shared text state; without this, later text would inherit the keyboard's last
  // one.
  glTextMgr::SetScale(1, 1);
}
