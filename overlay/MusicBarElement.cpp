/*
 * Scrolls button prompts along a bar, rates the player's presses against a marker and sends the
 * ratings to a script callback. Scripts must name the valid buttons and the callback before they
 * queue prompts, because a prompt copies its icon and callback when it is made. Once the textures
 * are in, Update winds one shared clock down, places the prompts from it, removes those gone by
 * and animates the marker. It then has CheckButtonInput judge the front prompt and PlaySFX sound
 * the result. Those two share mnHolding, which a hold's press sets and PlaySFX clears after a
 * rated release.
 */
#include "overlay/MusicBarElement.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/Singleton.h"
#include "data/StreamDataEntry.h"
#include "overlay/OverlayScript.h"
#include "platform/Input.h"
#include "render/GL.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

namespace {

using Ostvale::Sound::SoundEmitter;

VM::VMObject* gMusicBarClass = nullptr;

// Read with the script's index less one, so the order must match VALID_BUTTONS: index 5 (Z) reads
// entry 4, INPUT_BTN_Z.
constexpr u32 kButtonBits[MusicBarElement::BUTTONS] = {INPUT_DIR_UP, INPUT_DIR_LEFT, INPUT_DIR_DOWN, INPUT_DIR_RIGHT,
                                                       INPUT_BTN_Z,  INPUT_BTN_B,    INPUT_BTN_A,    INPUT_BTN_C};

constexpr float kPulsePeak = 1.1f;

u32 MusicBarNameOf(Ostvale::Crc32* name) { return name ? name->GetValue() : 0; }

// A null entry counts as resident, so the slots of buttons never named do not hold up IsReady.
bool MusicBarResident(const TexRomStr* entry) { return !entry || (entry->flags & SDE_READY); }
bool Held(const TexRomStr* entry) { return entry != nullptr; }

// Without a sound manager there is nothing to hear.
void Play(u32 sound) {
  if (sound && Ostvale::Sound::Sounds::m_instance) Ostvale::Sound::Sounds::Instance()->Play(Ostvale::Crc32(int(sound)));
}

MusicBarElement* MusicBarThis(const char* method) {
  return OverlayScript_This<MusicBarElement>("MusicBarElement", method);
}

// A number field of the entry table; 0 when it is absent or no number.
float Field(VM::VMObject* table, const char* name) {
  const VM::VarType* v = VM::GetTableVar(table, Ostvale::Crc32(name).GetValue());
  return v && VM::IsNumber(v) ? VM::GetNumber(v) : 0.0f;
}

void DSetButtonSequence(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  MusicBarElement* e = MusicBarThis("DSetButtonSequence");
  const VM::VarType* entry = OverlayScript_Arg(nargs, 1);
  if (!e || !VM::IsTable(entry)) return;
  VM::VMObject* table = VM::GetTable(entry);
  if (!table) return;
  const VM::VarType* button = VM::GetTableVar(table, Ostvale::Crc32("button").GetValue());
  // Without a number here the index is 0. The prompt is still queued, but ButtonBit gives no bit
  // for it, so no press can rate it and it counts as a miss when it leaves the bar.
  const int index = button && VM::IsNumber(button) ? OverlayScript_Int(button, 0) : 0;
  e->AddEntry(Field(table, "time"), index, Field(table, "hold"));
}

void DAddValidButton(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  // The count includes the element itself, so 3 or 4 arguments here are the 2 or 3 parameters of
  // the message.
  if (nargs != 3 && nargs != 4) return VM::Error("MusicBarElement::DAddValidButton function takes 2 or 3 parameters\n");
  MusicBarElement* e = MusicBarThis("DAddValidButton");
  if (!e) return;
  Ostvale::Crc32 icon(int(OverlayScript_Arg(nargs, 2)->payload));
  OverlayScript_SayTextureNotOnDisc("musicbarelement:addvalidbutton", icon.GetValue());
  const int sound = nargs == 4 ? int(OverlayScript_Arg(nargs, 3)->payload) : int(MusicBarElement::DEFAULT_BUTTON_SOUND);
  e->AddValidButton(VALID_BUTTONS(OverlayScript_Int(OverlayScript_Arg(nargs, 1), 0)), &icon, sound);
}

void DSetCallback(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (MusicBarElement* e = MusicBarThis("DSetCallback"))
    e->SetCallback(OverlayScript_Function(OverlayScript_Arg(nargs, 1)));
}

// Serves both the native registration below and the class table built by GetTarnikClass. The -1
// goes with addvalidbutton checking its own argument count, as its sound is optional.
const DScriptMethod kMusicBarMethods[] = {
    {"setbuttonsequence", 2, DSetButtonSequence, "musicbarelement_setbuttonsequence", "t"},
    {"addvalidbutton", -1, DAddValidButton, "musicbarelement_addvalidbutton", "|naa"},
    {"setcb", 2, DSetCallback, "musicbarelement_setcb", "[fl]"},
};
DSCRIPT_NATIVES("musicbarelement", kMusicBarMethods);

// A textured quad of four corners in strip order, u across to uMax.
void Strip(u32 texture, float alpha, const float* x, const float* y, float uMax) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  glBegin(GL_TRIANGLE_STRIP);
  const float u[4] = {0, uMax, 0, uMax}, v[4] = {1, 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f(u[k], v[k]);
    glVertex3f(x[k], y[k], 0.0f);
  }
  glEnd();
}

}  // namespace

// ---- Prompt ------------------------------------------------------------------------------------

scrollableButton::scrollableButton(float startX, float offset, float y, float width, float height, Ostvale::Crc32* icon,
                                   Ostvale::Crc32* tail, Ostvale::Crc32* third, float speed, float scale, char button,
                                   float hold, VM::VMObject* callback)
    : mfStartX(startX),
      mfY(y),
      mfWidth(width),
      mfHeight(height),
      mnIcon(MusicBarNameOf(icon)),
      mnTail(MusicBarNameOf(tail)),
      mnThird(MusicBarNameOf(third)),
      mfSpeed(speed),
      mfScale(scale),
      mfScaleRest(1.0f),
      mfScalePeak(1.0f),
      mfOffset(offset),
      mcButton(s8(button)),
      mfHold(hold),
      mfState(UNRATED),
      mafX{},
      mafY{},
      mfLeft(0),
      mfCentre(0),
      mfRight(0),
      mnHit(0),
      mnRating(1),
      mafShrink{-3.0f, -3.0f},
      mnFinished(0),
      mpCallback(nullptr) {
  OverlayScript_Keep(&mpCallback, callback);
}

scrollableButton::~scrollableButton() { DropCallback(); }

void scrollableButton::DropCallback() { OverlayScript_Keep(&mpCallback, nullptr); }

// Does nothing once the callback has been dropped, so callers need not check whether the prompt
// was already hit.
void scrollableButton::SendRating(int code) {
  if (!mpCallback) return;
  const int base = VM::GetSafeStackIndex();
  if (VM::HasStackRoom(base, 1)) {
    VM::SetNumber(base, float(code));
    DScriptMgr::DelayedCall(mpCallback, 1, base);
  }
  // A hit prompt stays on the bar while its icon shrinks or its tail scrolls by; without the
  // callback, later misses on it no longer reach the script. After a miss the callback is kept.
  if (code == MusicBarElement::RATE_GOOD || code == MusicBarElement::RATE_GREAT) DropCallback();
}

// With mfScale at 1 the icon jumps to 2 and, losing 3 a second, is back after a third of a second.
// A second pop before then settles at the size the first had shrunk to.
void scrollableButton::Pop() {
  mfScaleRest = mfScale;
  mfScalePeak = 2.0f;
  mfScale = 2.0f;
}

void scrollableButton::Update(float clock, float dt) {
  // The place is worked out afresh from the clock, not added up, so prompts keep their spacing.
  // The clock runs below zero: with start 320, offset 200 and speed 100 the centre is at 520 at
  // clock 0 and at 420 at clock -1.
  mfCentre = clock * mfSpeed + mfStartX + mfOffset;
  mfLeft = mfCentre - mfWidth / 2;
  mfRight = mfCentre + mfWidth / 2;
  mafX[0] = mafX[2] = mfLeft;
  mafX[1] = mafX[3] = mfRight;
  mafY[0] = mafY[1] = mfY;
  mafY[2] = mafY[3] = mfY + mfHeight;
  if (!mnHit || mfScale <= mfScaleRest) return;
  mfScale += mafShrink[0] * dt;
  if (mfScale > mfScaleRest) return;
  mfScale = mfScaleRest;
  // A tap is done when its pop has shrunk back. A hold must stay, since its tail still has to
  // cross the marker.
  if (mfHold <= 0.0f) mnFinished = 1;
}

void scrollableButton::Render(float barX, float, float barWidth, float) {
  const float from = barX + 0.05f * barWidth, to = barX + barWidth - 0.05f * barWidth;
  const float grownX = mfWidth * (mfScale - 1), grownY = mfHeight * (mfScale - 1);
  // The icon's quad at a shift, right edges at left + scale x width, grown
  // when it is the one the pop enlarged; drawn while near enough the bar,
  // clipped to its visible range.
  const auto icon = [&](float shift, bool popped) {
    // With mfWidth 40 and mfScale 1.5 the right edge lies 60 from the left; a popped icon then
    // grows by 20 on each side, to 100.
    float x[4] = {mafX[0] + shift, mafX[0] + shift + mfScale * mfWidth, mafX[2] + shift,
                  mafX[2] + shift + mfScale * mfWidth};
    float y[4] = {mafY[0], mafY[1], mafY[2], mafY[3]};
    // Tested before the growth and against a tighter range than the clipping: 0.1 to 0.9 of the
    // bar here, 0.05 to 0.95 there.
    if (x[1] < barX + 0.1f * barWidth || x[0] > barX + 0.9f * barWidth) return;
    if (popped) {
      x[0] -= grownX, x[2] -= grownX, x[1] += grownX, x[3] += grownX;
      y[0] -= grownY, y[1] -= grownY, y[2] += grownY, y[3] += grownY;
    }
    // Only x is clamped while u still runs from 0 to mfScale, so an icon at the edge is squeezed,
    // not cut.
    for (float& v : x) v = std::clamp(v, from, to);
    Strip(mnIcon, mfState, x, y, mfScale);
  };
  // The tail runs from the head's centre to the hold's end, where a second icon is drawn. mnRating
  // picks which of the two pops: 1 the head on the press, 2 the end on the release.
  if (mfHold > 0.0f) {
    const float left = std::clamp(mfCentre, from, to), right = std::clamp(mfCentre + mfHold, from, to);
    if (right > left) {
      const float x[4] = {left, right, left, right};
      Strip(mnTail, mfState, x, mafY, mfScale);
    }
    icon(mfHold, mnRating == 2);
  }
  icon(0.0f, mnRating == 1 && mnHit);
}

// ---- Bar ---------------------------------------------------------------------------------------

MusicBarElement::MusicBarElement(Ostvale::Crc32* barTexture, Ostvale::Crc32* name, float x, float y, float width,
                                 float height, Ostvale::Crc32* markerTexture, Ostvale::Crc32* tailTexture,
                                 Ostvale::Crc32* glowTexture, float speed, float iconScale, int layer, float alpha,
                                 int visible, VM::VMObject* callback, void (*unloaded)(OverlayElement*))
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mpfUnloaded(unloaded),
      mnBarTexture(MusicBarNameOf(barTexture)),
      mnMarkerTexture(MusicBarNameOf(markerTexture)),
      mnCurrentIcon(0),
      mnTailTexture(MusicBarNameOf(tailTexture)),
      mnGlowTexture(MusicBarNameOf(glowTexture)),
      mapTextures{},
      manButtonIcons{},
      manButtonSounds{},
      mapIconEntries{},
      mfMarkerOffsetX(x + 0.1f * width),
      mfHitX(0),
      mfMarkerOffsetY(0),
      mfMarkerWidth(10.0f),
      mfMarkerHeight(height),
      mfHitWindow(0.4f * height),
      mfPromptHeight(0.4f * height),
      mfSpeed(speed),
      mfIconScale(iconScale),
      mfPulse(1.0f),
      mfPulseFrom(0),
      mfPulseTo(0),
      mfPulseRate(-0.4f),
      mfPulseReturnRate(-0.4f),
      mnHolding(0),
      mnValidMask(0),
      mnPulsing(0),
      mpHoldSound(nullptr),
      mfSequenceLength(0),
      mfClock(0),
      miState(STATE_LOADING),
      mpCallback(nullptr),
      miPromptCount(0),
      mpPrompts(nullptr) {
  OverlayScript_Keep(&mpCallback, callback);
  // The frame is the element's own name. The bar must stay in slot 0, because RenderElement skips
  // that slot when it checks for textures.
  const u32 names[TEXTURES] = {mnBarTexture, mnName, mnMarkerTexture, mnTailTexture, mnGlowTexture};
  for (int i = 0; i < TEXTURES; ++i) mapTextures[i] = TexRomStr::Create(names[i], 0, 0);
  // The element's x enters twice: the marker offset holds it already.
  mfHitX = mfMarkerOffsetX + x + mfMarkerWidth / 2;
}

MusicBarElement::~MusicBarElement() {
  while (mpPrompts) DropFront();
  mnHolding = mnPulsing = 0;
  miState = STATE_LOADING;
  StopHoldSound();
  OverlayScript_Keep(&mpCallback, nullptr);
  for (TexRomStr*& entry : mapTextures) StreamDataEntry_Release(&entry);
  for (TexRomStr*& entry : mapIconEntries) StreamDataEntry_Release(&entry);
  // Called last, when the prompts, the sound and the textures have already been let go.
  if (mpfUnloaded) mpfUnloaded(this);
}

bool MusicBarElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* MusicBarElement::GetTarnikClass() {
  return BuildTarnikClass(&gMusicBarClass, "musicbarelement", kMusicBarMethods, int(std::size(kMusicBarMethods)));
}

void MusicBarElement::DestroyTarnikClass() { ReleaseTarnikClass(&gMusicBarClass); }

bool MusicBarElement::IsReady() {
  return std::all_of(std::begin(mapTextures), std::end(mapTextures), MusicBarResident) &&
         std::all_of(std::begin(mapIconEntries), std::end(mapIconEntries), MusicBarResident);
}

bool MusicBarElement::HoldsStreamEntries() const {
  return std::any_of(std::begin(mapTextures), std::end(mapTextures), Held) ||
         std::any_of(std::begin(mapIconEntries), std::end(mapIconEntries), Held);
}

// An element whose textures are still loading is kept alive until they are in.
bool MusicBarElement::IsReadyToDie() { return OverlayElement::IsReadyToDie() && IsReady(); }

u32 MusicBarElement::ButtonBit(int button) { return button >= 1 && button <= BUTTONS ? kButtonBits[button - 1] : 0; }

void MusicBarElement::SetCallback(VM::VMObject* callback) { OverlayScript_Keep(&mpCallback, callback); }

void MusicBarElement::AddValidButton(VALID_BUTTONS button, Ostvale::Crc32* icon, int sound) {
  const int i = int(button) - 1;
  if (i < 0 || i >= BUTTONS) return;
  mnValidMask |= kButtonBits[i];
  manButtonIcons[i] = MusicBarNameOf(icon);
  // Naming a button again replaces its texture, so the old entry is released before the slot is
  // overwritten. Prompts already queued keep the old icon name.
  StreamDataEntry_Release(&mapIconEntries[i]);
  mapIconEntries[i] = TexRomStr::Create(manButtonIcons[i], 0, 0);
  manButtonSounds[i] = u32(sound);
}

void MusicBarElement::AddEntry(float time, int button, float hold) {
  // Gaps count from the end of the previous hold. On a bar at 0 and 400 wide, time 0.5 and hold
  // 0.25 put the first centre at 320 + 200 = 520 with its tail to 620; a second entry with time
  // 0.5 starts at 1.25, so at 820, 200 past that tail.
  const float start = mfSequenceLength + time;
  // An index outside the eight keeps the icon of the entry before.
  if (button >= 1 && button <= BUTTONS) mnCurrentIcon = manButtonIcons[button - 1];
  Ostvale::Crc32 icon{int(mnCurrentIcon)}, tail{int(mnTailTexture)}, glow{int(mnGlowTexture)};
  scrollableButton* p =
      new scrollableButton(mfX + 0.8f * mfWidth, mfWidth * start, mfY + 0.25f * mfHeight, mfHitWindow, mfPromptHeight,
                           &icon, &tail, &glow, mfSpeed, mfIconScale, char(button), hold * mfWidth, mpCallback);
  if (!p) return;
  scrollableButton** end = &mpPrompts;
  while (*end) end = &(*end)->mpNext;
  *end = p;
  ++miPromptCount;
  mfSequenceLength += time + hold;
}

// Returns the marker to size 1 at once, whatever size the last pulse had started from.
void MusicBarElement::ResetMarker() {
  mnPulsing = 0;
  mfPulseFrom = mfPulse;
  mfPulseTo = 1.0f;
  mfPulse = 1.0f;
}

// The starting size is saved first, as it is the lower end to which Update brings the pulse back.
void MusicBarElement::StartPulse() {
  mnPulsing = 1;
  mfPulseFrom = mfPulse;
  mfPulseTo = mfPulse = kPulsePeak;
}

void MusicBarElement::StopHoldSound() {
  if (!mpHoldSound) return;
  if (SoundEmitter::IsPlaying(&mpHoldSound)) SoundEmitter::Stop(&mpHoldSound, 1);
  // Cleared even if the event had already ended by itself, because CheckButtonInput starts a new
  // loop only when this is null.
  mpHoldSound = nullptr;
}

void MusicBarElement::DropFront() {
  scrollableButton* p = mpPrompts;
  if (!p) return;
  mpPrompts = p->mpNext;
  delete p;
  --miPromptCount;
}

void MusicBarElement::Update(Input* input, float dt, int paused) {
  // A paused frame still places the prompts, but the clock stands still and no input is rated.
  if (paused) dt = 0.0f;
  // The clock does not run while loading, so the first prompt keeps its full approach however long
  // the textures take.
  if (miState == STATE_LOADING) {
    if (IsReady()) miState = STATE_RUNNING;
    return;
  }
  mfClock -= dt;
  // The marker's left edge. With x 100 and width 400 the marker offset is 140 and this is 240; the
  // hit x, 245, is the middle of the 10 wide marker.
  const float passed = mfX + mfMarkerOffsetX;
  for (scrollableButton** at = &mpPrompts; *at;) {
    scrollableButton* p = *at;
    p->Update(mfClock, dt);
    if (!(p->mfRight + std::max(p->mfHold, 0.0f) < passed || p->mnFinished)) {
      at = &p->mpNext;
      continue;
    }
    // An unrated prompt that scrolls away is a miss. Hit prompts are already rated, so their
    // removal sends nothing.
    if (!p->IsRated()) p->SendRating(RATE_MISS);
    *at = p->mpNext;
    delete p;
    --miPromptCount;
    mnHolding = 0;
    ResetMarker();
  }
  // During a hold the size swings between its start and the peak, the rate changing sign at either
  // end: from 1.0 to 1.1 at 0.4 a second, a quarter of a second each way.
  if (mnPulsing && mnHolding) {
    if (mfPulse > mfPulseFrom || mfPulse < mfPulseTo) {
      mfPulse += mfPulseRate * dt;
      if (mfPulse <= mfPulseFrom || mfPulse >= mfPulseTo) mfPulseRate = -mfPulseRate;
    }
  } else if (mnPulsing) {
    if (mfPulse > mfPulseFrom) mfPulse += mfPulseReturnRate * dt;
    if (mfPulse <= mfPulseFrom) {
      mfPulse = mfPulseFrom;
      mnPulsing = 0;
    }
  }
  if (dt > 0.0f && mpPrompts) {
    // Copied out because CheckButtonInput may delete the front prompt. A nonzero bit also proves
    // the index is 1 to 8, which keeps the sound lookup in range.
    const int button = mpPrompts->mcButton;
    if (const u32 bit = ButtonBit(button)) PlaySFX(CheckButtonInput(input, int(bit)), int(manButtonSounds[button - 1]));
  }
  // Sent on each running frame while the list is empty and a callback is set, so a script has to
  // expect it more than once.
  if (!mpPrompts && mpCallback) {
    const int base = VM::GetSafeStackIndex();
    if (VM::HasStackRoom(base, 1)) {
      VM::SetNumber(base, float(RATE_FINISHED));
      DScriptMgr::DelayedCall(mpCallback, 1, base);
    }
  }
  OverlayElement::Update(input, dt, paused);
}

// Works on the front prompt alone, the release and overrun of a hold before any new press. With a
// hit x of 300 and a window of 40, great (d up to 40) covers centres from about 297.3 to 302.7,
// good (up to 100) from about 282.8 to 316.2.
int MusicBarElement::CheckButtonInput(Input* input, int mask) {
  scrollableButton* p = mpPrompts;
  // The hold loop is stopped here, on the first call after mnHolding was cleared, not where the
  // hold ends.
  if (!mnHolding) StopHoldSound();
  if (!p) return RATE_NOTHING;
  const float w = mfHitWindow, h = mfHitX, c = p->mfCentre, end = c + p->mfHold;
  const float d = std::sqrt(std::fabs(c * c - h * h)), e = std::sqrt(std::fabs(end * end - h * h));
  const u32 bit = u32(mask);
  // A release is judged by the hold's end, not its head, with the same windows as a tap.
  if (mnHolding && !p->IsRated() && p->mfHold > 0.0f && input && (input->released & bit)) {
    if (e <= 2.5f * w) {
      const int code = e <= w ? RATE_GREAT : RATE_GOOD;
      p->mfState = scrollableButton::RATED;
      p->mnRating = 2;
      p->Pop();
      // mnHolding stays set on purpose: PlaySFX reads it to tell this release from a tap, plays
      // nothing and clears it.
      p->SendRating(code);
      ResetMarker();
      return code;
    }
    // Let go too early. Rating the prompt stops a second release from counting.
    p->SendRating(RATE_MISS);
    p->mfState = scrollableButton::RATED;
    mnHolding = 0;
    return RATE_MISS;
  }
  // Still held although the end has passed the marker by more than the good window. With the
  // numbers above, that is an end below about 282.8.
  if (mnHolding && p->mfHold > 0.0f && input && (input->held & bit) && end < h && e > 2.5f * w && e <= 3.0f * w) {
    p->SendRating(RATE_MISS);
    p->mfState = scrollableButton::RATED;
    // Deletes the prompt, so it must come after the last use of p.
    DropFront();
    mnHolding = 0;
    ResetMarker();
    return RATE_MISS;
  }
  // The head went by without a press. At a hit x of 300 and a window of 40, a centre of 270 gives
  // d of about 131, over the limit of 120.
  if (!mnHolding && d > 3.0f * w && c < h && !p->IsRated()) {
    p->mfState = scrollableButton::RATED;
    mnHolding = mnPulsing = 0;
    p->SendRating(RATE_MISS);
    return RATE_MISS;
  }
  // Buttons the script never named are ignored and cost the player nothing.
  if (!input || !(input->pressed & mnValidMask)) return RATE_NOTHING;
  if (input->pressed & bit) {
    // The prompt is already used up but still at the front: pressing again is a miss and cannot
    // rate the one behind it.
    if (p->IsRated()) {
      p->SendRating(RATE_MISS);
      return RATE_MISS;
    }
    if (p->mfHold > 0.0f) {
      // Too far off is a miss, but the prompt stays unrated and can still be hit when it gets
      // closer.
      if (d > 2.5f * w) {
        p->SendRating(RATE_MISS);
        return RATE_MISS;
      }
      mnHolding = 1;
      StartPulse();
      p->mnHit = 1;
      p->mnRating = 1;
      p->Pop();
      if (!mpHoldSound && Ostvale::Sound::Sounds::m_instance)
        SoundEmitter::Start(int(HOLD_SOUND), nullptr, nullptr, &mpHoldSound);
      // Nothing is sent to the script yet; the hold's rating follows on release.
      return RATE_HOLD;
    }
    if (d > 2.5f * w) {
      p->SendRating(RATE_MISS);
      return RATE_MISS;
    }
    const int code = d <= w ? RATE_GREAT : RATE_GOOD;
    p->mfState = scrollableButton::RATED;
    StartPulse();
    p->SendRating(code);
    p->mnHit = 1;
    p->mnRating = 1;
    p->Pop();
    return code;
  }
  // A wrong button uses the prompt up only within the good window. At a centre of 350 with the
  // numbers above, d is about 180, so the miss is reported but the prompt can still be hit.
  if (!p->IsRated() && d <= 2.5f * w) p->mfState = scrollableButton::RATED;
  p->SendRating(RATE_MISS);
  return RATE_MISS;
}

// Must run after each CheckButtonInput, since it is what clears mnHolding after a rated release.
u32 MusicBarElement::PlaySFX(int code, int sound) {
  u32 played = 0;
  switch (code) {
    case RATE_GOOD:
    case RATE_GREAT:
      // A rated release ends the hold; its sound was the press's.
      if (mnHolding) {
        mnHolding = 0;
        break;
      }
      played = u32(sound);
      break;
    case RATE_HOLD:
      played = u32(sound);
      break;
    case RATE_MISS:
      played = MISS_SOUND;
      break;
    default:
      break;
  }
  Play(played);
  return played;
}

void MusicBarElement::RenderElement() {
  // The bar's own texture is not waited for.
  if (!std::all_of(mapTextures + 1, mapTextures + TEXTURES, MusicBarResident)) return;
  float colour[4] = {1.0f, 1.0f, 1.0f, mfAlpha};
  vec2f c[4];
  GetPostEffectCorners(c);
  const auto mid = [](const vec2f& a, const vec2f& b) { return vec2f{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  // Each of the two edges gets a midpoint, which gives the mirrored drawing its two halves.
  vec2f mirror[6] = {c[0], mid(c[0], c[1]), c[1], c[2], mid(c[2], c[3]), c[3]};
  DrawHorzMirror(int(mnBarTexture), mirror, colour);
  for (scrollableButton* p = mpPrompts; p; p = p->mpNext) p->Render(mfX, mfY, mfWidth, mfHeight);
  // Drawn after the prompts, so the frame lies over them.
  DrawHorzMirror(int(mnName), mirror, colour);
  // At rest (s = 1) the marker grows by 5 on each side and not in height. At the peak of 1.1 on a
  // bar 100 high it grows by 6 and 10, and the glow by 4.5 times as much, 27 and 45.
  const float s = mfPulse, gx = 10.0f * (s - 0.5f), gy = mfHeight * (s - 1.0f);
  const float left = mfX + mfMarkerOffsetX, top = mfY + mfMarkerOffsetY;
  const auto marker = [&](u32 texture, float growX, float growY) {
    vec2f q[4] = {{left - growX, top - growY},
                  {left + mfMarkerWidth + growX, top - growY},
                  {left - growX, top + mfMarkerHeight + growY},
                  {left + mfMarkerWidth + growX, top + mfMarkerHeight + growY}};
    DrawQuad(int(texture), q, colour);
  };
  if (mnPulsing && mpPrompts) marker(mnGlowTexture, 4.5f * gx, 4.5f * gy);
  marker(mnMarkerTexture, gx, gy);
}
