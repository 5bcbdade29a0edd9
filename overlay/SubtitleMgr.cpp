/*
 * Splits a string into timed lines and shows them one after another. The script's start method
 * calls Start, which looks the string up and has Parse fill maLines. Update then adds up the time
 * and steps miCurrentLine, while Render queues RenderCB to print that line. An index of -1 means
 * that nothing is running, and Update, Render and RenderCB all test for it.
 */
#include "overlay/SubtitleMgr.h"

#include <charconv>

#include "data/DB.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayScreen.h"
#include "overlay/OverlayScript.h"
#include "platform/SystemLayer.h"
#include "render/GLUtil.h"
#include "render/RenderMgr.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"

SubtitleMgr* SubtitleMgr::mpMgr = nullptr;
VM::VMObject* SubtitleMgr_pClassTable = nullptr;

namespace {

enum : u32 { kGlobalId = 0x4CB79315 };  // "subtitlemgr"
constexpr float kDefaultDuration = 10.0f;
// Counts the terminator. The mark and the number's digits use buffers of this same size, so a
// number that fits its mark also fits the conversion.
enum : int { kMarkUnits = 64 };

void DSubtitleStart(int nargs, int retSlot) {
  if (!SubtitleMgr::mpMgr) {
    VM::Error("Error, subtitlemgr doesn't exist");
  } else if (nargs < 2 || !VM::IsUserdata(VM::GetStack(1))) {
    VM::Error("Error: Syntax is subtitlemgr:start('text_id')");
  } else {
    OverlayScript_SayStringNotOnDisc("subtitlemgr:start", u32(VM::GetUserdata(1)));
    SubtitleMgr::Start(int(VM::GetUserdata(1)));
  }
  VM::ReturnNil(retSlot);
}

const DScriptMethod kSubtitleMethods[] = {{"start", 2, DSubtitleStart, nullptr, "|a"}};
DSCRIPT_NATIVES("subtitlemgr", kSubtitleMethods);

bool IsSubtitleDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Reads a number at the start of the text and ignores what follows it: " -1.5e2s" gives -150. On
// failure the output is left untouched, which Parse relies on to keep a line's time.
bool Subtitle_ReadNumber(const char16_t* text, float* out) {
  if (!text) return false;
  while (*text == u' ' || *text == u'\t' || *text == u'\n' || *text == u'\r') ++text;
  char ascii[kMarkUnits];
  int n = 0;
  auto take = [&](char16_t c) {
    if (n < kMarkUnits - 1) ascii[n++] = char(c);
  };
  // The sign is kept out of the buffer and applied at the end, because from_chars does not accept
  // a leading plus.
  const bool negative = *text == u'-';
  if (*text == u'+' || *text == u'-') ++text;
  int digits = 0;
  while (IsSubtitleDigit(*text)) take(*text++), ++digits;
  if (*text == u'.') {
    take(*text++);
    while (IsSubtitleDigit(*text)) take(*text++), ++digits;
  }
  if (digits == 0) return false;
  // An "e" counts as an exponent only when digits follow, so "5em" still reads as 5.
  if ((*text == u'e' || *text == u'E') &&
      (IsSubtitleDigit(text[1]) || ((text[1] == u'+' || text[1] == u'-') && IsSubtitleDigit(text[2])))) {
    take(*text++);
    if (*text == u'+' || *text == u'-') take(*text++);
    while (IsSubtitleDigit(*text)) take(*text++);
  }
  float value = 0;
  const std::from_chars_result r = std::from_chars(ascii, ascii + n, value);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  *out = negative ? -value : value;
  return true;
}

void SubtitleMgr::Create() {
  if (mpMgr) return;
  mpMgr = new SubtitleMgr;
  mpMgr->mpFont = DB_GetFont("font_ingame");
  // The class table outlives the manager: Destroy leaves it alone, so a later Create reuses it and
  // makes only a new script object.
  if (!SubtitleMgr_pClassTable) {
    if (VM::VMObject* table = VM::NewTable(nullptr)) {
      VM::LockObject(table);
      DScriptMgr::AddClassMethods(table, "subtitlemgr", kSubtitleMethods, 1);
      SubtitleMgr_pClassTable = table;
    }
  }
  if (VM::VMObject* object = SubtitleMgr_pClassTable ? VM::NewTable(SubtitleMgr_pClassTable) : nullptr)
    VM::SetVarTable(kGlobalId, object);
}

void SubtitleMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void SubtitleMgr::DestroyTarnikClass() {
  if (SubtitleMgr_pClassTable) VM::UnlockObject(SubtitleMgr_pClassTable);
  SubtitleMgr_pClassTable = nullptr;
}

// A mark runs from its opening "{" or "[" to the next "}" (a "]" does not end
// it: the game's strings rely on that). A mark that does not hold a number
// leaves the line's time as it was.
void SubtitleMgr::Parse(const char16_t* text) {
  mnLineCount = 0;
  miCurrentLine = -1;
  maLines[0].duration = kDefaultDuration;
  int pos = 0;
  u32 length = 0;
  while (text && text[length]) ++length;
  for (u32 i = 0; i < length;) {
    const char16_t c = text[i];
    // Once the line slots are full, the rest is still scanned but nothing more is stored.
    const bool open = mnLineCount < SUBTITLE_LINES;
    if (c != u'{' && c != u'[') {
      if (open && pos < SUBTITLE_LINE_UNITS - 1) maLines[mnLineCount].text[pos++] = c;
      ++i;
      continue;
    }
    char16_t mark[kMarkUnits];
    int n = 0;
    u32 j = i + 1;
    for (; j < length && text[j] != u'}'; ++j)
      if (n < kMarkUnits - 1) mark[n++] = text[j];
    mark[n] = 0;
    // This steps past the closing brace. A mark that is never closed takes the rest of the text.
    i = j + 1;
    if (!open) continue;
    Line& line = maLines[mnLineCount];
    float t = 0;
    const bool read = Subtitle_ReadNumber(mark, &t);
    // A "{" mark gives the line's own duration and ends the line. A "[" mark gives a time counted
    // from the start of the whole text, so the earlier durations are taken off. "One{2}Two[5}"
    // gives "One" 2 seconds and "Two" 5 - 2 = 3.
    if (c == u'{') {
      if (read) line.duration = t;
      line.text[pos] = 0;
      pos = 0;
      if (++mnLineCount < SUBTITLE_LINES) maLines[mnLineCount].duration = kDefaultDuration;
    } else if (read) {
      for (u32 k = 0; k < mnLineCount; ++k) t -= maLines[k].duration;
      line.duration = t;
    }
  }
  // Text after the last "{" mark becomes a line too, but only if there is some.
  if (pos > 0 && mnLineCount < SUBTITLE_LINES) {
    maLines[mnLineCount].text[pos] = 0;
    ++mnLineCount;
  }
}

void SubtitleMgr::Start(int stringId) {
  if (!mpMgr) return;
  // Parse sets the index to -1 and accepts null, so a string with no lines ends the subtitle being
  // shown.
  mpMgr->Parse(DB_GetString(u32(stringId)));
  if (mpMgr->mnLineCount >= 1) {
    mpMgr->miCurrentLine = 0;
    mpMgr->mfElapsed = 0;
  }
}

void SubtitleMgr::Stop() {
  if (mpMgr) mpMgr->miCurrentLine = -1;
}

void SubtitleMgr::Update(float dt) {
  SubtitleMgr* m = mpMgr;
  if (!m || m->miCurrentLine < 0) return;
  const Line& line = m->maLines[m->miCurrentLine];
  // A duration of zero or less sets no time limit: the line stays until Stop or another Start.
  if (!(line.duration > 0)) return;
  m->mfElapsed += dt;
  if (m->mfElapsed > line.duration) {
    if (u32(m->miCurrentLine) + 1 >= m->mnLineCount) {
      m->miCurrentLine = -1;
    } else {
      ++m->miCurrentLine;
      // Time beyond the line's end is not carried over, and one update moves on by one line at
      // most.
      m->mfElapsed = 0;
    }
  }
}

void SubtitleMgr::Render(int displayed) {
  // Hiding subtitles only skips the drawing; Update goes on timing them.
  if (displayed && mpMgr && mpMgr->miCurrentLine >= 0) RenderObj_AddCB(13, 0, RenderCB, mpMgr, nullptr);
}

// The printer shows the page of the wrapped line whose share of the time
// holds the elapsed time.
void SubtitleMgr::RenderCB(void* mgr) {
  SubtitleMgr* m = static_cast<SubtitleMgr*>(mgr);
  Overlay* o = Overlay::mpOverlay;
  // The index is tested again because the callback runs after it was queued, and the line may have
  // ended since.
  if (!m || m->miCurrentLine < 0 || !o) return;
  const OverlayDesc* d = o->SafeDesc();
  // The spacing is a share of the screen height, turned into units at the print call.
  const float scale = d ? float(d->subtitles.scale) : 1.0f, spacing = d ? float(d->subtitles.spacing) : 0.04f;
  const Line& line = m->maLines[m->miCurrentLine];
  GL_PushOrtho();
  glTextMgr::SetScale(scale, scale);
  glTextMgr::printWrapNowWithTime(o->mfSubtitleX, o->mfSubtitleY, spacing * ORTHO_H, o->mfSubtitleWidth, 1, 1, 1, 1,
                                  int(o->mnSubtitleAlign), 2, line.duration, m->mfElapsed, Overlay_TextSize(), u"%s",
                                  line.text);
  glTextMgr::SetScale(1, 1);
  GL_PopOrtho();
}

void SubtitleMgr::SetFullWidthAvailable(int on) {
  if (mpMgr) mpMgr->mnFullWidthAvailable = u32(on);
}
