/*
 * Draws a gauge: a bar texture whose drawn length follows a value, with a frame texture over or
 * under it, and lets scripts drive it. The natives at the top find the element a script call is
 * for and set its value, maximum, flash and texture mode, which RenderElement reads when it draws.
 * Update moves the flash phase, and holds the base element's update back until both textures are
 * ready. The constructor takes a TexRomStr entry for each texture and the destructor gives them
 * back.
 */
#include "overlay/BarElement.h"

#include <algorithm>
#include <iterator>

#include "data/StreamDataEntry.h"
#include "overlay/OverlayScript.h"
#include "overlay/TextureElement.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

// One script class serves all bars; GetTarnikClass and DestroyTarnikClass both work through this
// pointer.
VM::VMObject* gBarClass = nullptr;

// The place of a word here becomes mnGrowDirection, so the order must stay that of the GROW_
// constants.
constexpr u32 kGrowWords[] = {0x1DB0EC64, 0xA1D0F8B5, 0xDC5F7866, 0xBAC70F35};  // grow_up, _right, _down, _left

// No entry counts as ready, so an element without a texture entry is not held back for ever.
bool BarResident(const TexRomStr* entry) { return !entry || (entry->flags & SDE_READY); }

BarElement* BarThis(const char* method) { return OverlayScript_This<BarElement>("BarElement", method); }

const VM::VarType* BarArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

void DBarGetScale(int, int retSlot) {
  if (BarElement* e = BarThis("DGetScale"))
    VM::ReturnNumber(retSlot, e->mfValue);
  else
    VM::ReturnNil(retSlot);
}

// setscale and addscale: a number, the value kept within 0 .. maximum.
void SetBarValue(int nargs, int retSlot, bool add, const char* method) {
  // Set first, so that the early returns below also leave the script a nil.
  VM::ReturnNil(retSlot);
  const VM::VarType* a = BarArg(nargs, 1);
  if (!VM::IsNumber(a)) {
    VM::Error("*** BarElement::%s - Error, value passed in is not a number ***\n", method);
    return;
  }
  BarElement* e = BarThis(method);
  if (!e) return;
  // With a maximum of 1, adding 0.5 to 0.8 gives 1.3, which is kept as 1. The lower bound is
  // applied last, so 0 wins should the maximum be negative.
  const float v = (add ? e->mfValue : 0.0f) + VM::GetNumber(a);
  e->mfValue = std::max(0.0f, std::min(v, e->mfMaxValue));
}

void DBarSetScale(int nargs, int retSlot) { SetBarValue(nargs, retSlot, false, "DSetScale"); }
void DBarAddScale(int nargs, int retSlot) { SetBarValue(nargs, retSlot, true, "DModScale"); }

void DBarSetTextureMode(int nargs, int retSlot) {
  if (BarElement* e = BarThis("DSetTextureMode"))
    TextureElement_ModeArgs("barelement:settexturemode", nargs, &e->mnTextureMode, &e->mnSecondTexture);
  VM::ReturnNil(retSlot);
}

void DSetBarAtFront(int nargs, int retSlot) {
  if (BarElement* e = BarThis("DSetBarAtFront")) e->mnBarAtFront = VMNativeArgs_Flag(BarArg(nargs, 1)) ? 1 : 0;
  VM::ReturnNil(retSlot);
}

// true and one to three channels: flashing in that colour; anything else:
// its truth as the flash switch, in the colour of the phase alone.
void DSetFlash(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  BarElement* e = BarThis("DSetFlash");
  if (!e) return;
  const VM::VarType* a = BarArg(nargs, 1);
  if (!(VM::IsBool(a) && a->payload != 0)) {
    e->mnFlash = VMNativeArgs_Flag(a) ? 1 : 0;
    // A channel of 0 means "follow the phase" to RenderBar, so clearing all three makes the whole
    // colour swing.
    e->mfFlashRed = e->mfFlashGreen = e->mfFlashBlue = 0.0f;
    return;
  }
  if (nargs < 3) return;
  e->mfFlashRed = VM::GetNumber(BarArg(nargs, 2));
  // nargs counts the element itself as slot 0, so a green in slot 3 needs at least 4. A channel
  // not given becomes 0 and so follows the phase.
  e->mfFlashGreen = nargs >= 4 ? VM::GetNumber(BarArg(nargs, 3)) : 0.0f;
  e->mfFlashBlue = nargs >= 5 ? VM::GetNumber(BarArg(nargs, 4)) : 0.0f;
  e->mnFlash = 1;
}

void DBarSetMaxValue(int nargs, int retSlot) {
  if (BarElement* e = BarThis("DSetMaxValue")) e->SetMaxValue(VM::GetNumber(BarArg(nargs, 1)));
  VM::ReturnNil(retSlot);
}

void DGetMaxValue(int, int retSlot) {
  if (BarElement* e = BarThis("DGetMaxValue"))
    VM::ReturnNumber(retSlot, e->mfMaxValue);
  else
    VM::ReturnNil(retSlot);
}

// The counts include the element: getscale takes no argument and has 1. The methods with optional
// arguments have -1 and look at nargs themselves.
const DScriptMethod kBarMethods[] = {
    {"getscale", 1, DBarGetScale, "barelement_getscale", ""},
    {"setscale", 2, DBarSetScale, "barelement_setscale", "a"},
    {"addscale", 2, DBarAddScale, "barelement_addscale", "a"},
    {"settexturemode", -1, DBarSetTextureMode, "barelement_settexturemode", "a|a"},
    {"setbaratfront", 2, DSetBarAtFront, "barelement_setbaratfront", "a"},
    {"setflash", -1, DSetFlash, "barelement_setflash", "a|nnn"},
    {"setmaxvalue", 2, DBarSetMaxValue, "barelement_setmaxvalue", "n"},
    {"getmaxvalue", 1, DGetMaxValue, "barelement_getmaxvalue", ""},
};
DSCRIPT_NATIVES("barelement", kBarMethods);

}  // namespace

// Takes width before height, while the base constructor takes height first. The name doubles as
// the frame's texture, and a null barTexture gives texture 0.
BarElement::BarElement(Ostvale::Crc32* name, float x, float y, float width, float height, int layer,
                       Ostvale::Crc32* barTexture, float barX, float barY, float barWidth, float barHeight, float value,
                       int growWord, float alpha, int visible, void (*unloadCallback)(OverlayElement*), int anchorMode)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchorMode),
      mpfUnloadCallback(unloadCallback),
      mnBarTexture(barTexture ? barTexture->GetValue() : 0),
      mfValue(value),
      mfBarX(barX),
      mfBarY(barY),
      mfBarWidth(barWidth),
      mfBarHeight(barHeight),
      mfMaxValue(1.0f),
      mnGrowDirection(GROW_UP),
      mnSecondTexture(0),
      mnBarAtFront(0),
      mnTextureMode(TEXMODE_DEFAULT),
      mfFlashPhase(0.0f),
      mfFlashSpeed(0.75f),
      mnFlash(0),
      mfFlashRed(0),
      mfFlashGreen(0),
      mfFlashBlue(0),
      mpBarEntry(nullptr),
      mpFrameEntry(nullptr) {
  // Only the bar's own rectangle is converted here; the element's position and size went to the
  // base as they were given.
  if (Brashwing_isWideScreen) {
    mfBarX *= ORTHO_SD_W / ORTHO_W;
    mfBarWidth *= ORTHO_SD_W / ORTHO_W;
    mfBarY *= ORTHO_SD_H / ORTHO_H;
    mfBarHeight *= ORTHO_SD_H / ORTHO_H;
  }
  // An unknown word is reported but not fatal: the direction keeps the GROW_UP set above.
  const u32* word = std::find(std::begin(kGrowWords), std::end(kGrowWords), u32(growWord));
  if (word != std::end(kGrowWords))
    mnGrowDirection = u32(word - std::begin(kGrowWords));
  else
    VM::Error(
        "***BareElement::Constructor - Error: arguement needs to be changed to 'grow_up', 'grow_right', 'grow_down' "
        "or 'grow_left'.\n");
  mpBarEntry = TexRomStr::Create(mnBarTexture, 0, 0);
  mpFrameEntry = TexRomStr::Create(mnName, 0, 0);
}

// The callback runs last, when the entries are already released and null, so it must not count on
// the bar's textures.
BarElement::~BarElement() {
  if (mpBarEntry) mpBarEntry->Delete(0);
  if (mpFrameEntry) mpFrameEntry->Delete(0);
  mpBarEntry = mpFrameEntry = nullptr;
  if (mpfUnloadCallback) mpfUnloadCallback(this);
}

bool BarElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId); }

VM::VMObject* BarElement::GetTarnikClass() {
  return BuildTarnikClass(&gBarClass, "barelement", kBarMethods, int(std::size(kBarMethods)));
}

void BarElement::DestroyTarnikClass() { ReleaseTarnikClass(&gBarClass); }

bool BarElement::IsReady() { return BarResident(mpBarEntry) && BarResident(mpFrameEntry); }

// A bar whose textures are still loading is not ready to die either, even when the base element
// is.
bool BarElement::IsReadyToDie() { return OverlayElement::IsReadyToDie() && IsReady(); }

// The phase is held at its ends so that a long frame does not carry the
// colour past them.
void BarElement::Update(Input* input, float dt, int paused) {
  // The phase moves on whether or not the game is paused or the textures are ready. The speed
  // turns round at either end: a phase of 0.01 at speed -0.75 and dt 0.05 would reach -0.0275, is
  // held at 0, and climbs from the next update on.
  mfFlashPhase += mfFlashSpeed * dt;
  if (mfFlashPhase >= FLASH_TOP || mfFlashPhase <= 0.0f) {
    mfFlashPhase = std::max(0.0f, std::min(mfFlashPhase, FLASH_TOP));
    mfFlashSpeed = -mfFlashSpeed;
  }
  if (IsReady()) OverlayElement::Update(input, dt, paused);
}

// Keeps the length per unit of value: a height of 100 at maximum 1 becomes 150 at maximum 1.5. The
// bar gains the same 50 as the element, not the same proportion, so the margin around it stays as
// wide as it was.
void BarElement::SetMaxValue(float maximum) {
  const float old = mfMaxValue;
  mfMaxValue = maximum;
  // From no maximum there is no length per unit to grow by.
  if (old == 0.0f) return;
  // Up and down lengthen the height, right and left the width; down and
  // left grow back past the element's position.
  const bool vertical = mnGrowDirection == GROW_UP || mnGrowDirection == GROW_DOWN;
  // References, so the additions below change the members themselves.
  float& size = vertical ? mfHeight : mfWidth;
  float& bar = vertical ? mfBarHeight : mfBarWidth;
  const float grow = size / old * (maximum - old);
  // Holds the far edge still: y 200 with height 100 becomes y 150 with height 150, and both end at
  // 300. A smaller maximum makes grow negative and moves the position the other way.
  if (mnGrowDirection == GROW_DOWN) mfY -= grow;
  if (mnGrowDirection == GROW_LEFT) mfX -= grow;
  size += grow;
  bar += grow;
  // Comes after position and size have both changed, so that it works from the final rectangle.
  UpdateEffects();
}

// Places the bar by what the effects did to the element's corners. Only the x of corners 0 and 1
// and the y of corners 0 and 2 are used, so the bar is always an upright rectangle.
void BarElement::RenderBar() {
  float c[4][2];
  for (int k = 0; k < 4; ++k) GetPostEffectPos(k, &c[k][0], &c[k][1]);
  // The scale on each axis is the size after effects over the plain size; an element with no width
  // or height gets 0 instead of a division by zero.
  const float sx = mfWidth != 0.0f ? (c[1][0] - c[0][0]) / mfWidth : 0.0f;
  const float sy = mfHeight != 0.0f ? (c[2][1] - c[0][1]) / mfHeight : 0.0f;
  const float cx = c[0][0] + (c[1][0] - c[0][0]) / 2, cy = c[0][1] + (c[2][1] - c[0][1]) / 2;
  // Scales the bar about the element's centre. With mfX 100, width 200 and corners now at 0 and
  // 400, sx is 2 and cx 200; a mfBarX of 20 gives left = 200 + 2 * (120 - 200) = 40, twice the old
  // margin.
  float left = cx + sx * (mfX + mfBarX - cx), right = cx + sx * (mfX + mfBarX + mfBarWidth - cx);
  float bottom = cy + sy * (mfY + mfBarY - cy), top = cy + sy * (mfY + mfBarY + mfBarHeight - cy);

  const float s = mfValue;
  // A bar with no maximum shows none of its texture.
  const float f = mfMaxValue != 0.0f ? s / mfMaxValue : 0.0f;
  float u0 = 0, u1 = 1, vBottom = 1, vTop = 0;
  switch (mnGrowDirection) {
    case GROW_UP:
      // The edge the bar grows from stays put and the other follows the value, with the texture
      // cut to match rather than squeezed. At maximum 1 and value 0.25, a bar from 0 to 100 ends
      // at 25 and vTop is 0.75, which shows the lowest quarter of the texture.
      top = bottom + s * (top - bottom);
      vTop = 1 - f;
      break;
    case GROW_RIGHT:
      right = left + s * (right - left);
      u1 = f;
      break;
    case GROW_DOWN:
      bottom = top + s * (bottom - top);
      vBottom = f;
      break;
    case GROW_LEFT:
      // The right edge is the fixed one here, so the texture keeps its right part and u0 moves
      // instead of u1.
      left = right + s * (left - right);
      u0 = 1 - f;
      break;
    default:
      break;
  }
  // Not flashing gives 1, the texture's own colour. While flashing, a channel set by the script
  // stays fixed and one left at 0 takes the phase: red 1 alone holds red while green and blue
  // swing.
  const auto channel = [this](float flash) { return mnFlash && flash == 0.0f ? mfFlashPhase : mnFlash ? flash : 1.0f; };
  glBindTexture(GL_TEXTURE_2D, mnBarTexture);
  glColor4f(channel(mfFlashRed), channel(mfFlashGreen), channel(mfFlashBlue), mfAlpha);
  // A strip needs this zigzag order, bottom pair then top pair, for its two triangles to fill the
  // rectangle.
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(u0, vBottom);
  glVertex3f(left, bottom, 0.0f);
  glTexCoord2f(u1, vBottom);
  glVertex3f(right, bottom, 0.0f);
  glTexCoord2f(u0, vTop);
  glVertex3f(left, top, 0.0f);
  glTexCoord2f(u1, vTop);
  glVertex3f(right, top, 0.0f);
  glEnd();
}

// Nothing here tests depth, so the order of drawing decides which covers the other. The texture
// mode and second texture apply to the frame alone; the bar is drawn plainly.
void BarElement::RenderElement() {
  if (!mnBarAtFront) RenderBar();
  TextureElement_DrawInMode(this, mnName, mnTextureMode, mnSecondTexture, 1.0f, 1.0f, 1.0f, nullptr);
  if (mnBarAtFront) RenderBar();
}
