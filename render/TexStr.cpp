/*
 * Measures and draws one string with GL calls. TexStr_Render runs TexStr_CalcSize first, places a
 * pen from the measured size and the alignment flags, then walks the text again and moves the pen
 * as it draws. Glyphs come from the caller's cache by a key the text manager computes, icons from
 * the string's own Fontset. The pen's y grows upwards, so line breaks subtract from it.
 */
#include "render/TexStr.h"

#include <cmath>

#include "core/HashTab.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "platform/SystemLayer.h"
#include "render/Fontset.h"
#include "render/GL.h"
#include "render/glTextMgr.h"
#include "sdk/gx/GX.h"

namespace {

// The glyph of one unit at the text manager's current size.
FontBufferCacheElement* Glyph(HashTab* cache, char16_t c) {
  if (!cache || !glTextMgr::mpMgr) return nullptr;
  return static_cast<FontBufferCacheElement*>(HashTab_Find(cache, glTextMgr::ComputeKeyCodeForCache(c)));
}

void Restore(u32 state, bool on) {
  if (on)
    glEnable(state);
  else
    glDisable(state);
}

struct Pen {
  f32 x, y;
};

// One icon of the bitmap font, white at the string's alpha, from the pen.
void DrawIcon(const TexStr* ts, u32 code, Pen* pen, f32 lower, f32 alpha) {
  const Fontset* fs = ts->fontset;
  CharInfo info;
  Fontset_GetChar(fs, code, &info);
  const f32 wide = Brashwing_isWideScreen ? 1.3f : 1.0f;
  const f32 h = f32(FontPage_GridH(fs->page)) * ts->scaleY;
  const f32 w = (ts->scaleX * info.width + 0.5f) * wide;
  // All four edges are floored to whole units. In wide screen at scaleX 1, an icon 20 wide at pen
  // x 10 ends at floor(10 + 20.5 * 1.3) = 36.
  const f32 x0 = std::floor(pen->x), y0 = std::floor(pen->y - lower);
  const f32 x1 = std::floor(pen->x + w), y1 = std::floor(pen->y - lower + h);
  glBindTexture(GL_TEXTURE_2D, info.textureName);
  glColor4f(1, 1, 1, alpha);
  const f32* st = info.corners;
  const f32 pos[12] = {x0, y1, x0, y0, x1, y1, x0, y0, x1, y0, x1, y1};
  glBegin(GL_TRIANGLES);
  for (u32 i = 0; i < 6; ++i) {
    glTexCoord2f(st[i * 2], st[i * 2 + 1]);
    glVertex3f(pos[i * 2], pos[i * 2 + 1], ts->z);
  }
  glEnd();
  pen->x += ts->scaleX * info.width * (Brashwing_isWideScreen ? 1.33f : 1.0f);
}

}  // namespace

// Keeps the text and fontset pointers without copying what they point to, so both must outlive the
// string. Flags start at zero, which centres it on both axes until the caller sets them. Returns
// null when the allocation fails.
TexStr* TexStr_New(Fontset* fontset, const char16_t* text, f32 x, f32 y, f32 z) {
  auto* ts = static_cast<TexStr*>(_Mem_Alloc(sizeof(TexStr)));
  if (!ts) return nullptr;
  *ts = {};
  ts->x = x, ts->y = y, ts->z = z;
  ts->scaleX = ts->scaleY = 1.0f;
  ts->colour = 0xFFFFFFFFu;
  ts->text = text;
  ts->fontset = fontset;
  return ts;
}

void TexStr_Delete(TexStr* ts) { Mem_Free(ts); }

void TexStr_CalcSize(TexStr* ts, f32 lineHeight, HashTab* cache) {
  f32 widest = 0, line = 0;
  u32 lines = 1;
  for (const char16_t* p = ts->text; p && *p; ++p) {
    u32 c = *p;
    if (c == 0x80) {
      // A two-unit code has no glyph of its own: it measures nothing.
      if (p[1]) ++p;
      continue;
    }
    if (glTextMgr::IsIconCode(c)) {
      if (ts->fontset) line += f32(Sat_TruncS32(Fontset_CharW(ts->fontset, c) * ts->scaleX));
      continue;
    }
    bool lineBreak = c == 10;
    if (c == '\\') {
      if (!p[1]) break;  // a trailing backslash stands for nothing
      if (const FontBufferCacheElement* e = Glyph(cache, char16_t(c)))
        line += f32(Sat_TruncS32(f32(e->advance) * ts->scaleX));
      // Steps over the escaped unit so that it is not measured again; only an n counts as a break.
      lineBreak = *++p == 'n';
    } else if (!lineBreak) {
      if (const FontBufferCacheElement* e = Glyph(cache, char16_t(c)))
        line += f32(Sat_TruncS32(f32(e->advance) * ts->scaleX));
    }
    if (lineBreak) {
      if (line > widest) widest = line;
      line = 0;
      ++lines;
    }
  }
  // The last line ends without a break, so it is compared here. Empty text gives width 0 and one
  // line's height.
  ts->width = line > widest ? line : widest;
  ts->height = lineHeight * f32(lines);
}

void TexStr_Render(TexStr* ts, HashTab* cache, u32) {
  if (!ts || !ts->text || !ts->text[0]) return;
  const f32 factor = ts->fontset ? ts->fontset->factor : 1.05f;
  TexStr_CalcSize(ts, f32(Sat_TruncS32(ts->scaleY * factor)), cache);
  Pen pen{ts->x, ts->y};
  if ((ts->flags & 0xF) == TEXSTR_RIGHT) pen.x -= ts->width;
  if ((ts->flags & 0xF) != TEXSTR_LEFT && (ts->flags & 0xF) != TEXSTR_RIGHT) pen.x -= 0.5f * ts->width;
  // Lines run down from the pen: with a height of 40 it starts 40 above y here, and 20 above y
  // when centred.
  if ((ts->flags & 0xF0) == TEXSTR_BOTTOM) pen.y += ts->height;
  if ((ts->flags & 0xF0) != TEXSTR_TOP && (ts->flags & 0xF0) != TEXSTR_BOTTOM) pen.y += 0.5f * ts->height;
  const bool texOn = glIsEnabled(GL_TEXTURE_2D), cullOn = glIsEnabled(GL_CULL_FACE), blendOn = glIsEnabled(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glDepthMask(0);
  const u32 col = ts->colour;
  const f32 alpha = f32(col >> 24) / 255.0f;
  const f32 step = f32(Sat_TruncS32(ts->scaleY * factor - 0.5f));
  f32 lastLower = -1.0f;  // the last icon lowering; none yet
  for (const char16_t* p = ts->text; *p; ++p) {
    const u32 unit = *p;
    if (glTextMgr::IsIconCode(unit)) {
      const f32 h = ts->fontset ? f32(FontPage_GridH(ts->fontset->page)) * ts->scaleY : 0;
      f32 lower = 0;
      const u32 next = p[1];
      if (next && !glTextMgr::IsIconCode(next)) {
        const FontBufferCacheElement* e = Glyph(cache, char16_t(next));
        // Centres the icon against the next unit: a height of 32 beside a scaled tExtent of 20
        // lowers it by 6. An icon followed by another icon stays at 0, and one that ends the text
        // reuses the last value found here, or half its own height if there is none.
        lower = std::fabs(h - (e ? e->tExtent * ts->scaleY : 0)) / 2;
        lastLower = lower;
      } else if (!next) {
        lower = lastLower >= 0 ? lastLower : h / 2;
      }
      if (ts->fontset) DrawIcon(ts, unit, &pen, lower, alpha);
      continue;
    }
    // Set again for each unit because DrawIcon leaves the colour white.
    glColor4ub(u8(col), u8(col >> 8), u8(col >> 16), u8(col >> 24));
    FontBufferCacheElement* e = Glyph(cache, char16_t(unit));
    // An element is only found while mpMgr exists, so the pointer needs no check of its own.
    if (e) e->lastUsed = glTextMgr::mpMgr->frameCount;
    const f32 shift = e ? f32(Sat_TruncS32(ts->scaleY * f32(s32(e->descent) - s32(e->vOffset)))) : 0;
    u32 c = unit;
    if (c == 0x80 && p[1]) {
      // Bit 15 keeps the packed code from matching the newline, space and tab tests below.
      c = 0x80u << 8 | *++p;
    } else if (c == '\\') {
      if (!p[1]) break;  // a trailing backslash stands for nothing
      c = *++p == 'n' ? 10u : *p == 't' ? 9u : u32(*p);
    }
    if (c == 10) {
      pen.y -= step;
      continue;
    }
    // Comes after the newline test, since a break moves the pen even with no cached glyph.
    if (!e) continue;
    if (c == ' ') {
      pen.x += f32(Sat_TruncS32(f32(e->advance) * ts->scaleX));
      continue;
    }
    if (c == 9) {
      pen.x += 3 * f32(Sat_TruncS32(f32(e->advance) * ts->scaleX));
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, e->key);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GX_CLAMP);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    // Bearing and remainder are truncated apart: an advance of 10 with a bearing of 3 at scaleX
    // 0.5 moves the pen 1 + 3 = 4, where TexStr_CalcSize counts 5.
    pen.x += f32(Sat_TruncS32(f32(e->leftBearing) * ts->scaleX));
    const f32 y = pen.y + shift;
    const f32 w = f32(e->width) * ts->scaleX, h = f32(e->rows) * ts->scaleY;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, e->tExtent);
    glVertex3f(pen.x, y, ts->z);
    glTexCoord2f(e->sExtent, e->tExtent);
    glVertex3f(pen.x + w, y, ts->z);
    glTexCoord2f(0, 0);
    glVertex3f(pen.x, y + h, ts->z);
    glTexCoord2f(e->sExtent, 0);
    glVertex3f(pen.x + w, y + h, ts->z);
    glEnd();
    pen.x += f32(Sat_TruncS32(f32(e->advance - e->leftBearing) * ts->scaleX));
  }
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  Restore(GL_TEXTURE_2D, texOn);
  Restore(GL_CULL_FACE, cullOn);
  Restore(GL_BLEND, blendOn);
  // The earlier depth mask is not saved, so writing is on afterwards whatever the caller had.
  glDepthMask(1);
}
