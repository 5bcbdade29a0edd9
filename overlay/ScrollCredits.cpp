/*
 * Rolls a text up the screen through a ring of fixed line slots. Create makes the single object
 * and asks for the descriptor's file, and LoadCredits copies the text in. Update then moves the
 * slots by whole units and refills those that pass the top with the next line, or with a blank
 * once the text is used up. Render queues RenderCB, which only reads the slots and the descriptor.
 * IsDone judges the end by the number of blank refills.
 */
#include "overlay/ScrollCredits.h"

#include <cmath>
#include <cstring>

#include "core/Crc32.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScreen.h"
#include "overlay/ScrollCreditsDesc.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "render/glTextMgr.h"
#include "sdk/gx/GX.h"

ScrollCredits* ScrollCredits::mpSC = nullptr;

namespace {

bool IsCreditsLineEnd(u16 c) { return c == u'\r' || c == u'\n'; }

}  // namespace

ScrollCredits::ScrollCredits()
    : mpDesc(static_cast<const ScrollCreditsDesc*>(
          DescMgr::FindID(int(SCROLLCREDITSDESC_TYPE_ID), int(SCROLLCREDITSDESC_TYPE_ID)))),
      mpText(nullptr),
      mpRead(nullptr),
      mpEnd(nullptr),
      maLines{},
      mfScreenHeight(ORTHO_H),
      mfStepPeriod(0),
      mfLineSpacing(ORTHO_H / 25.0f),
      mfStepTimer(0),
      miBlankCount(0) {
  if (mpDesc) {
    char name[SCROLLCREDITSDESC_FILENAME];
    std::memcpy(name, mpDesc->filename, sizeof name);
    // A name that fills the whole field has no terminator, so the last byte is forced to zero.
    name[sizeof name - 1] = 0;
    if (name[0]) DB_QFile(SCROLLCREDITS_FILE_GROUP, name, nullptr, nullptr);
    // A rate of 0.2 moves a fifth of the height each second, so one crossing takes five seconds. A
    // rate of 0 gives infinity, which Tick refuses.
    mfStepPeriod = 1.0f / (mpDesc->scrollrate * ORTHO_H);
  }
  for (u32 i = 0; i < SCROLLCREDITS_LINES; ++i) {
    maLines[i].text[0] = u' ';
    maLines[i].text[1] = u'\n';
    // Slot 0 starts at the top edge and slot 26 at minus one spacing, since 26 spacings of 1/25
    // exceed the height by one. New lines thus enter from outside the picture.
    maLines[i].y = ORTHO_H - float(i) * mfLineSpacing;
  }
}

ScrollCredits::~ScrollCredits() {
  if (mpText) Mem_Free(mpText);
}

void ScrollCredits::Create() {
  if (!mpSC) mpSC = new ScrollCredits();
}

void ScrollCredits::Destroy() {
  delete mpSC;
  mpSC = nullptr;
}

void ScrollCredits::LoadCredits(const unsigned short* data, unsigned int bytes) {
  ScrollCredits* sc = mpSC;
  if (!sc) return;
  // The mark is taken off first and an odd last byte is dropped: 7 bytes give 2 units.
  const u32 units = bytes >= 2 && data ? (bytes - 2) / 2 : 0;
  // One unit more than the text, so that an empty text is loaded too.
  u16* text = static_cast<u16*>(_Mem_Alloc((units + 1) * sizeof(u16)));
  // The earlier text is still in place here, so a failed allocation leaves the roll as it was.
  if (!text) return;
  // The mark is skipped unread.
  for (u32 i = 0; i < units; ++i) {
    // Joining single bytes gives the same units whatever the byte order of the machine.
    const u8* b = reinterpret_cast<const u8*>(data) + 2 + 2 * i;
    text[i] = u16(b[0] | (b[1] << 8));
  }
  text[units] = 0;
  if (sc->mpText) Mem_Free(sc->mpText);
  sc->mpText = text;
  sc->mpRead = text;
  sc->mpEnd = text + units;
}

void ScrollCredits::Update(Input*, float dt) {
  if (mpSC) mpSC->Tick(dt);
}

void ScrollCredits::Tick(float dt) {
  // The negated test also turns away NaN, and the period stays 0 when there is no descriptor.
  if (!mpText || !(mfStepPeriod > 0) || !std::isfinite(mfStepPeriod)) return;
  mfStepTimer += dt;
  const float whole = std::floor(mfStepTimer / mfStepPeriod);
  if (!(whole >= 1)) return;
  // The part of a step left over is kept for the next frame: with a period of 0.01 and a timer of
  // 0.035, the lines move 3 units and 0.005 stays.
  mfStepTimer -= whole * mfStepPeriod;
  if (mfStepTimer < 0) mfStepTimer = 0;
  for (u32 i = 0; i < SCROLLCREDITS_LINES; ++i) {
    Line& line = maLines[i];
    line.y += whole;
    if (line.y < mfScreenHeight) continue;
    // The slots form a ring: one that has left is reused below its predecessor, and for slot 0
    // that is the last slot.
    line.y = maLines[i == 0 ? SCROLLCREDITS_LINES - 1 : i - 1].y - mfLineSpacing;
    line.flags = 0;
    line.text[0] = 0;
    if (mpRead < mpEnd) {
      ReadLine(&line);
    } else {
      line.text[0] = u' ';
      line.text[1] = 0;
      // Empty lines inside the text go through ReadLine and are not counted here.
      ++miBlankCount;
    }
  }
}

// Needs mpRead before mpEnd and cleared flags, since escapes only add bits. "\h\lCast" sets the
// header and left flags and stores "Cast".
void ScrollCredits::ReadLine(Line* line) {
  u32 n = 0;
  const u16* p = mpRead;
  while (p < mpEnd && !IsCreditsLineEnd(*p)) {
    u16 c = *p++;
    if (c == u'\\') {
      // A backslash that ends a line is dropped without taking the line end as its letter, so the
      // next line stays separate.
      if (p >= mpEnd || IsCreditsLineEnd(*p)) break;
      const u16 e = *p++;
      if (e == u'h') line->flags |= SCROLLCREDITS_HEADER;
      if (e == u'l') line->flags |= SCROLLCREDITS_LEFT;
      if (e == u'r') line->flags |= SCROLLCREDITS_RIGHT;
      if (e != u'\\') continue;
    }
    // A line too long for its slot is cut.
    if (n < SCROLLCREDITS_LINE_UNITS - 1) line->text[n++] = c;
  }
  line->text[n] = 0;
  // CR LF ends a line, and so does a lone CR or LF.
  if (p < mpEnd && *p == u'\r') ++p;
  if (p < mpEnd && *p == u'\n') ++p;
  mpRead = p;
}

void ScrollCredits::Render() {
  if (mpSC) RenderObj_AddCB(13, 0, RenderCB, mpSC, nullptr);
}

void ScrollCredits::RenderCB(void* credits) {
  const ScrollCredits* sc = static_cast<const ScrollCredits*>(credits);
  const ScrollCreditsDesc* d = sc ? sc->mpDesc : nullptr;
  if (!d) return;
  GL_PushOrtho();
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glColor4f(d->bgcolor[0], d->bgcolor[1], d->bgcolor[2], d->bgalpha);
  Overlay::RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);

  const float h = ORTHO_H;
  const float inStart = d->fadeinstarty * h, inEnd = d->fadeinendy * h;
  const float outStart = d->fadeoutstarty * h, outEnd = d->fadeoutendy * h;
  static const u32 kBig = Ostvale::Crc32("big").GetValue(), kNormal = Ostvale::Crc32("normal").GetValue();
  for (const Line& line : sc->maLines) {
    const bool header = line.flags & SCROLLCREDITS_HEADER;
    glTextMgr::SetScale(header ? d->headersizex : d->normalsizex, header ? d->headersizey : d->normalsizey);
    const float y = line.y;
    float alpha = 1;
    // With a band from 0.05 to 0.2, a line at 0.125 of the height gets 0.075 / 0.15, or half
    // alpha. Testing the outer limits first means a band of no height never reaches its division.
    if (y <= inStart || y >= outEnd)
      alpha = 0;
    else if (y <= inEnd)
      alpha = (y - inStart) / (h * (d->fadeinendy - d->fadeinstarty));
    else if (y >= outStart)
      alpha = (outEnd - y) / (h * (d->fadeoutendy - d->fadeoutstarty));
    float x = 0.5f * ORTHO_W;
    int flags = TEXT_ALIGN_BOTTOM;
    if (line.flags & SCROLLCREDITS_LEFT) {
      x = d->leftalignx * ORTHO_W;
      flags |= TEXT_ALIGN_LEFT;
    } else if (line.flags & SCROLLCREDITS_RIGHT) {
      x = d->rightalignx * ORTHO_W;
      flags |= TEXT_ALIGN_RIGHT;
    }
    char16_t shown[2 * SCROLLCREDITS_LINE_UNITS];
    // The line is printed as the argument of "%s", so it is not itself read as a format.
    Overlay_LiteralText(shown, 2 * SCROLLCREDITS_LINE_UNITS, reinterpret_cast<const char16_t*>(line.text));
    glTextMgr::printNow(x, y, d->textcolor[0], d->textcolor[1], d->textcolor[2], alpha, flags, header ? kBig : kNormal,
                        u"%s", shown);
  }
  glTextMgr::SetScale(1, 1);
  GL_PopOrtho();
}

// After the last line of text, 26 blanks fill the other slots and the 27th replaces that line
// itself, so a count above 27 means no text is left.
int ScrollCredits::IsDone() { return mpSC && mpSC->miBlankCount > int(SCROLLCREDITS_LINES) ? 1 : 0; }
