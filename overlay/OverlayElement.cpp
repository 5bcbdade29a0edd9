/*
 * Holds the common part of everything drawn on the overlay: a box in screen units, an alpha, a
 * layer and a short list of effects that the element owns. Scripts give positions as fractions of
 * the screen, which are converted for the wide screen by anchor mode before they are stored. At
 * each update the effects run in order of falling type id, and the corners are then worked out
 * from what they report and passed to one of the drawing helpers. Effects can call scripts that
 * change the same list, so additions and removals go through a few methods that keep the running
 * effect alive.
 */
#include "overlay/OverlayElement.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "overlay/ElementEffects.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScript.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

// The zoom of anchor mode 7 across the screen; the game's own rounding of
// 1 / 1.05.
constexpr float kZoomX = 0.95238f;
// Writing the literal as 1 / 1.05 gives different bits and stops the build here.
static_assert(std::bit_cast<u32>(kZoomX) == 0x3F73CF2Du);
constexpr float kZoomY = 1.25f;

constexpr u32 kWordOrigin = 0xDEF1561E;  // 'origin'

}  // namespace

// The height comes before the width in the arguments. A null name is stored as 0. Layer and anchor
// mode are narrowed to 16 bits and visible to 8.
OverlayElement::OverlayElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchorMode)
    : mfX(x),
      mfY(y),
      mfHeight(height),
      mfWidth(width),
      mnName(name ? name->GetValue() : 0),
      mfAlpha(alpha),
      mapEffects{},
      miAnchorMode(s16(anchorMode)),
      miLayer(s16(layer)),
      mnEffectCount(0),
      mnVisible(u8(visible)),
      mnRemoveWhenFinished(0),
      mnCreatedWhileRunning(1) {
  // The box is converted once and the layout's own values are not kept, so a stored value must not
  // be converted again: that would scale it and add the margin a second time.
  if (Brashwing_isWideScreen) {
    mfX = GetHDPosX(anchorMode, x);
    mfY = GetHDPosY(anchorMode, y);
    mfWidth = GetHDPosW(anchorMode, width);
    mfHeight = GetHDPosH(anchorMode, height);
  }
  // Elements made during a pause keep animating through it.
  if (Overlay* o = Overlay::mpOverlay; o && (o->IsPaused() || o->miSystemConditionCount != 0))
    mnCreatedWhileRunning = 0;
}

// The effects are deleted directly, without the care DropEffect takes, so an element must outlive
// the update of its running effect.
OverlayElement::~OverlayElement() {
  for (int i = 0; i < mnEffectCount; ++i) delete mapEffects[i];
  mnEffectCount = 0;
}

// Types it does not know go to the base class, so an element also answers to the base's type.
bool OverlayElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId); }

bool OverlayElement::IsReady() { return true; }

// Exactly 1 counts as visible; any other stored value hides the element.
bool OverlayElement::IsVisisble() { return mnVisible == 1; }

// Without the wish to go the answer is no, whatever the effects do. With it, every effect must
// have finished, and an element with no effects is ready at once.
bool OverlayElement::IsReadyToDie() {
  if (!mnRemoveWhenFinished) return false;
  for (int i = 0; i < mnEffectCount; ++i)
    if (!mapEffects[i]->mnFinished) return false;
  return true;
}

// ---- Anchor conversion -------------------------------------------------------------------

float OverlayElement::GetHDPosX(int anchorMode, float value) {
  if (!Brashwing_isWideScreen) return value;
  const float u = value / ORTHO_W;
  switch (anchorMode) {
    case ANCHOR_NONE:
    case ANCHOR_TOP:
    case ANCHOR_BOTTOM:
      // The 4:3 layout is centred, with half of the spare width on either side. An x of 0 lands at
      // (ORTHO_W - ORTHO_SD_W) / 2.
      return u * ORTHO_SD_W + 0.5f * (ORTHO_W - ORTHO_SD_W);
    case ANCHOR_LEFT:
      return u * ORTHO_SD_W;
    case ANCHOR_RIGHT:
      // The distance to the right edge is what is kept, so an x of ORTHO_W stays at ORTHO_W and
      // all the spare width falls on the left.
      return ORTHO_W - (ORTHO_SD_W - u * ORTHO_SD_W);
    case ANCHOR_ZOOM:
      // The zoomed picture is slightly narrower than the screen and leaves about 2.4% of the width
      // free on each side.
      return u * (kZoomX * ORTHO_W) + 0.5f * (ORTHO_W - kZoomX * ORTHO_W);
    default:
      return value;
  }
}

// The same scheme turned upright: here the left and right anchors are centred, while top and
// bottom hold on to their edges.
float OverlayElement::GetHDPosY(int anchorMode, float value) {
  if (!Brashwing_isWideScreen) return value;
  const float v = value / ORTHO_H;
  switch (anchorMode) {
    case ANCHOR_NONE:
    case ANCHOR_LEFT:
    case ANCHOR_RIGHT:
      return v * ORTHO_SD_H + 0.5f * (ORTHO_H - ORTHO_SD_H);
    case ANCHOR_TOP:
      return v * ORTHO_SD_H;
    case ANCHOR_BOTTOM:
      return ORTHO_H - (ORTHO_SD_H - v * ORTHO_SD_H);
    case ANCHOR_ZOOM:
      // The zoom is taller than the screen: 0 lands at -0.125 and ORTHO_H at 1.125 of the height,
      // so an eighth is cut off at top and bottom.
      return v * (kZoomY * ORTHO_H) + 0.5f * (ORTHO_H - kZoomY * ORTHO_H);
    default:
      return value;
  }
}

// A size has no margin to add and is only scaled. It must use the same factor as the position of
// its anchor mode, or the far edge would miss its place.
float OverlayElement::GetHDPosW(int anchorMode, float value) {
  if (!Brashwing_isWideScreen) return value;
  if (anchorMode == ANCHOR_STRETCH) return value;
  if (anchorMode == ANCHOR_ZOOM) return kZoomX * value;
  return value * ORTHO_SD_W / ORTHO_W;
}

float OverlayElement::GetHDPosH(int anchorMode, float value) {
  if (!Brashwing_isWideScreen) return value;
  if (anchorMode == ANCHOR_STRETCH) return value;
  if (anchorMode == ANCHOR_ZOOM) return kZoomY * value;
  return value * ORTHO_SD_H / ORTHO_H;
}

namespace {

// The order matches the identifiers in ModeCrc2Enum, whose index is the mode itself.
const char* const kTextureModeWords[] = {"mode_default",       "quad_mirror",        "vert_mirror", "horz_mirror",
                                         "topbottom_separate", "leftright_separate", "tiles"};

}  // namespace

// The place in the list is the mode's value, so "vert_mirror", the third word, gives 2. The
// entries must keep the order of the enum; the assertion below compares only the lengths.
int OverlayElement::ModeCrc2Enum(int wordCrc) {
  static const u32 kWords[] = {
      0x32C8975D,  // "mode_default"
      0x640A6A12,  // "quad_mirror"
      0x8369B1E6,  // "vert_mirror"
      0x7D41DCD0,  // "horz_mirror"
      0x427D1D44,  // "topbottom_separate"
      0x31E826F0,  // "leftright_separate"
      0x1C1584BB,  // "tiles"
  };
  static_assert(std::size(kWords) == std::size(kTextureModeWords));
  for (int i = 0; i < int(std::size(kWords)); ++i)
    if (kWords[i] == u32(wordCrc)) return i;
  return TEXMODE_NONE;
}

void OverlayElement::SayTextureMode(const char* native, int wordCrc) {
  VMNativeArgs_Word(native, "texture mode", u32(wordCrc), kTextureModeWords, int(std::size(kTextureModeWords)),
                    "the element draws nothing");
}

// ---- Effects -------------------------------------------------------------------------------

void OverlayElement::InsertEffect(int index, ElementEffects* effect) {
  // Shifts from the end so that no entry is overwritten before it has moved. The caller must have
  // checked for room. The change counter tells a running Update that its list is no longer the one
  // it started with.
  for (int i = mnEffectCount; i > index; --i) mapEffects[i] = mapEffects[i - 1];
  mapEffects[index] = effect;
  ++mnEffectCount;
  ++effectsChanged_;
}

// The list is closed up and counted before the effect is let go, so it no longer holds the effect
// when that is deleted.
void OverlayElement::DeleteEffectAt(int index) {
  ElementEffects* effect = mapEffects[index];
  for (int i = index; i + 1 < mnEffectCount; ++i) mapEffects[i] = mapEffects[i + 1];
  mapEffects[--mnEffectCount] = nullptr;
  ++effectsChanged_;
  DropEffect(effect);
}

// An effect that is in the middle of its own update cannot be deleted, since control still returns
// into it. It is only marked, and Update deletes it once the call is over.
void OverlayElement::DropEffect(ElementEffects* effect) {
  if (effect == runningEffect_)
    runningDropped_ = true;
  else
    delete effect;
}

// Takes over the effect in every case: with no room it is deleted, so a caller must not use it
// after a result of 0.
int OverlayElement::AddEffect(ElementEffects* effect) {
  if (!effect) return 0;
  if (!HasEffectRoom()) {
    delete effect;
    return 0;
  }
  // Keeps the list in order of falling type id, with a newcomer behind its equals. With ids 5, 3
  // and 3 in the list, a 4 goes to index 1 and another 3 to the end.
  int i = 0;
  while (i < mnEffectCount && mapEffects[i]->mnTypeId >= effect->mnTypeId) ++i;
  InsertEffect(i, effect);
  return 1;
}

// An element has at most one fade from here, and a new one takes the old one's place. The sorted
// list allows a single search to find either the present fade or the spot where the first one
// belongs.
void OverlayElement::AddFadeEffect(float duration, int directionWord, int removeWhenDone, VM::VMObject* callback) {
  int i = 0;
  while (i < mnEffectCount && mapEffects[i]->mnTypeId >= ElementEffects::FADE &&
         mapEffects[i]->GetName() != FadeEffect::NAME)
    ++i;
  const bool replace = i < mnEffectCount && mapEffects[i]->GetName() == FadeEffect::NAME;
  // A fifth effect is refused, and with it the element's wish to go.
  if (!replace && !HasEffectRoom()) return;
  // The fade works on the element's own alpha through its address, so it must not outlive the
  // element.
  FadeEffect* fade = new FadeEffect(mfWidth, mfHeight, &mfAlpha, duration, directionWord, callback);
  if (!fade) return;
  // The latest fade decides: one started without the wish to remove the element cancels an earlier
  // wish.
  mnRemoveWhenFinished = u8(removeWhenDone);
  if (!replace) {
    InsertEffect(i, fade);
    return;
  }
  // The count stays the same, so the change has to be noted by hand. The old fade may be the one
  // now running, when its callback starts the next fade, and it is therefore dropped and not
  // simply deleted.
  ElementEffects* old = mapEffects[i];
  mapEffects[i] = fade;
  ++effectsChanged_;
  DropEffect(old);
}

// Works from the end, so nothing needs to be shifted. It can be called from an effect's own
// callback, because the running effect is only marked.
void OverlayElement::ClearEffects() {
  while (mnEffectCount > 0) DeleteEffectAt(mnEffectCount - 1);
}

// To be called after a script has changed the box, so that the effects take up the new position or
// size.
void OverlayElement::UpdateEffects() {
  for (int i = 0; i < mnEffectCount; ++i) mapEffects[i]->UpdatePosition();
}

// Effects call scripts; a script may change this very list. The effect that
// runs outlives its own update, and a list changed under the pass ends it:
// the rest run next frame.
void OverlayElement::Update(Input*, float dt, int paused) {
  // Under a pause the effects still run but with a step of 0, except on an element made during a
  // pause, which receives the full dt.
  const float step = paused && mnCreatedWhileRunning ? 0.0f : dt;
  if (runningEffect_) return;  // no second pass while one runs
  // The index does not move on by itself, because a deletion brings the next effect to the same
  // place. An effect that becomes done during its update leaves in a later pass and can still be
  // drawn until then.
  for (int i = 0; i < mnEffectCount;) {
    ElementEffects* effect = mapEffects[i];
    if (effect->mnDone) {
      DeleteEffectAt(i);
      continue;
    }
    // The counter is compared and not the list's length, because a script that removes one effect
    // and adds another leaves the length unchanged.
    const u32 changes = effectsChanged_;
    runningEffect_ = effect;
    effect->Update(step);
    runningEffect_ = nullptr;
    // The effect removed itself from the list during its own update. It is deleted only now, when
    // no call into it is left, and must not be touched again.
    if (runningDropped_) {
      runningDropped_ = false;
      delete effect;
      break;
    }
    // A blocking effect holds back all those behind it, which are the ones of equal or lower type
    // id.
    if (effectsChanged_ != changes || effect->mnBlocking) break;
    ++i;
  }
}

// Corners 0 and 1 are on the y side and 2 and 3 on the y + height side, with the odd ones at x +
// width. Each effect gives the corner as an offset from the element's position, the element's size
// included, and the offsets are averaged.
void OverlayElement::GetPostEffectPos(int corner, float* x, float* y) {
  float sumX = 0, sumY = 0;
  int used = 0;
  for (int i = 0; i < mnEffectCount; ++i) {
    if (mapEffects[i]->GetName() == AnimationEffect::NAME) continue;
    float ex = 0, ey = 0;
    mapEffects[i]->GetVert(corner, &ex, &ey);
    sumX += ex;
    sumY += ey;
    ++used;
  }
  // An element with animation effects alone also comes here and uses its plain box.
  if (used == 0) {
    *x = mfX + (corner == 1 || corner == 3 ? mfWidth : 0.0f);
    *y = mfY + (corner == 2 || corner == 3 ? mfHeight : 0.0f);
    return;
  }
  // Two effects that put a corner at (100, 0) and (120, 10) place it at (110, 5) from the
  // element's position.
  if (used >= 2) {
    sumX /= float(used);
    sumY /= float(used);
  }
  *x = mfX + sumX;
  *y = mfY + sumY;
}

// Gives the four corners in the order DrawQuad expects them.
void OverlayElement::GetPostEffectCorners(vec2f* corners) {
  for (int k = 0; k < 4; ++k) GetPostEffectPos(k, &corners[k].x, &corners[k].y);
}

// An element is in the preload list or in a layer, never both.
void OverlayElement::Remove() {
  Overlay* o = Overlay::mpOverlay;
  // The preload list is asked first, and the layers are searched only if it did not hold the
  // element. Without an overlay nothing happens.
  if (o && !o->RemovePreloadElement(this)) o->RemoveElement(this);
}

// ---- Drawing -------------------------------------------------------------------------------

namespace {

constexpr u32 kClamp = 0, kRepeat = 1;

// The wrap mode belongs to the texture and stays with it after the drawing, so a helper that
// depends on it has to set it each time. A negative wrap leaves the texture's mode as it is.
void Begin(int texture, const float* colour, int wrap) {
  glColor4fv(colour);
  glBindTexture(GL_TEXTURE_2D, u32(texture));
  if (wrap >= 0) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  }
}

void Vertex(const vec2f& p, float u, float v) {
  glTexCoord2f(u, v);
  glVertex3f(p.x, p.y, 0.0f);
}

// Four points in strip order (first row, then second) with texture
// coordinates (0, 1), (1, 1), (0, 0), (1, 0) scaled by the tile counts.
void Quad(const vec2f& a, const vec2f& b, const vec2f& c, const vec2f& d, float tilesU = 1, float tilesV = 1) {
  glBegin(GL_TRIANGLE_STRIP);
  Vertex(a, 0, tilesV);
  Vertex(b, tilesU, tilesV);
  Vertex(c, 0, 0);
  Vertex(d, tilesU, 0);
  glEnd();
}

}  // namespace

// Needs the four corners in the order of GetPostEffectCorners; colour holds four values, alpha
// last.
void OverlayElement::DrawQuad(int texture, vec2f* p, float* colour) {
  Begin(texture, colour, kClamp);
  Quad(p[0], p[1], p[2], p[3]);
}

// Needs five points: the fifth is no corner but holds the tile counts. With (3, 2) there, u runs
// to 3 and v to 2, which repeats the picture only because the texture wraps.
void OverlayElement::DrawTiles(int texture, vec2f* p, float* colour) {
  Begin(texture, colour, kRepeat);
  Quad(p[0], p[1], p[2], p[3], p[4].x, p[4].y);
}

// Three rows of three points; the texture fills one quarter and is mirrored
// into the others (u and v go 0, 1, 0).
void OverlayElement::DrawQuadMirror(int texture, vec2f* p, float* colour) {
  // Each strip covers one column from the first row to the last. The second uses points 1, 2, 4,
  // 5, 7 and 8, with u going from 1 back to 0.
  Begin(texture, colour, -1);
  static const float kMirror[3] = {0, 1, 0};
  for (int column = 0; column < 2; ++column) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < 2; ++k) Vertex(p[row * 3 + column + k], kMirror[column + k], kMirror[row]);
    glEnd();
  }
}

// Three rows of two points, mirrored about the middle row.
void OverlayElement::DrawVertMirror(int texture, vec2f* p, float* colour) {
  // One strip is enough, since only v turns back: it is 0 on the first row, 1 on the middle one
  // and 0 again on the last.
  Begin(texture, colour, kClamp);
  static const float kRowV[3] = {0, 1, 0};
  glBegin(GL_TRIANGLE_STRIP);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column) Vertex(p[row * 2 + column], float(column), kRowV[row]);
  glEnd();
}

// Two rows of three points, mirrored about the middle column. Each half
// winds as a plain quad does, so that both face the same way.
void OverlayElement::DrawHorzMirror(int texture, vec2f* p, float* colour) {
  // The second half uses points 1, 2, 4 and 5, with u going from 1 to 0. The middle points are
  // shared, so the halves meet without a gap.
  Begin(texture, colour, kClamp);
  static const float kColumnU[3] = {0, 1, 0};
  for (int column = 0; column < 2; ++column) {
    glBegin(GL_TRIANGLE_STRIP);
    Vertex(p[column], kColumnU[column], 1);
    Vertex(p[column + 1], kColumnU[column + 1], 1);
    Vertex(p[3 + column], kColumnU[column], 0);
    Vertex(p[4 + column], kColumnU[column + 1], 0);
    glEnd();
  }
}

// Points: corners 0 and 1, the two mid-height points, corners 2 and 3. The
// half on the y side shows the second texture.
void OverlayElement::DrawTopBottomSeparate(int texture, int second, vec2f* p, float* colour) {
  // Points 2 and 3 belong to both halves, and each half shows the whole of its texture.
  Begin(second, colour, kClamp);
  Quad(p[0], p[1], p[2], p[3]);
  Begin(texture, colour, kClamp);
  Quad(p[2], p[3], p[4], p[5]);
}

// Points: the row on the y side (x side, middle, far side), then the row on
// the y + height side. The half on the x side shows the element's texture.
void OverlayElement::DrawLeftRightSeparate(int texture, int second, vec2f* p, float* colour) {
  // Points 1 and 4 are the shared middle, so moving them moves the border between the textures.
  Begin(texture, colour, kClamp);
  Quad(p[0], p[1], p[3], p[4]);
  Begin(second, colour, kClamp);
  Quad(p[1], p[2], p[4], p[5]);
}

// ---- Script methods -------------------------------------------------------------------------

namespace {

const VM::VarType* ElementArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

// Null when the script's object is not an element; the type id asked for is what makes the cast
// valid.
OverlayElement* ElementThis() {
  return static_cast<OverlayElement*>(TarnikObject::GetThis(int(OverlayElement::TYPE_ID)));
}

void Missing(const char* method) { TarnikObject::ReportMissing("OverlayElement", method); }

void NotANumber(const char* method) {
  VM::Error("*** OverlayElement::%s - Error, value passed in is not a number ***\n", method);
}

// The element of a getter, or nil with the missing-object report.
OverlayElement* Getter(int retSlot, const char* method) {
  OverlayElement* e = ElementThis();
  if (!e) {
    Missing(method);
    VM::ReturnNil(retSlot);
  }
  return e;
}

// The element and number of a setter; null after the report of what is wrong.
OverlayElement* Setter(int nargs, const char* method, float* value) {
  // The argument is checked before the object, so a wrong value is reported even when the object
  // is missing too. The value is written only on success, and callers may read theirs only after a
  // result that is not null.
  const VM::VarType* a = ElementArg(nargs, 1);
  if (!VM::IsNumber(a)) {
    NotANumber(method);
    return nullptr;
  }
  OverlayElement* e = ElementThis();
  if (!e) {
    Missing(method);
    return nullptr;
  }
  *value = VM::GetNumber(a);
  return e;
}

// What "addxpos" and its sisters add for a fraction of the screen: the wide
// screen's units for a stretched element, the 4:3 layout's otherwise.
float AddUnits(const OverlayElement* e, float wide, float layout) {
  // A distance needs no margin, so the position conversions are not used. Adding 0.1 on the wide
  // screen moves a stretched element by 0.1 * ORTHO_W and any other by 0.1 * ORTHO_SD_W.
  return Brashwing_isWideScreen && e->miAnchorMode == ANCHOR_STRETCH ? wide : layout;
}

void DGetName(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetName")) VM::ReturnUserdata(retSlot, e->mnName);
}
// Answers from the stored position, after conversion. On the wide screen a centred element that
// was set to 0 answers with half the spare width as a fraction of ORTHO_W.
void DGetXPos(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetXPos")) VM::ReturnNumber(retSlot, e->mfX / ORTHO_W);
}
void DGetYPos(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetYPos")) VM::ReturnNumber(retSlot, e->mfY / ORTHO_H);
}
void DGetHeight(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetHeight")) VM::ReturnNumber(retSlot, e->mfHeight / ORTHO_H);
}
void DGetWidth(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetWidth")) VM::ReturnNumber(retSlot, e->mfWidth / ORTHO_W);
}
// A move waiting for the overlay's pass to end already answers.
void DGetLayer(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetLayer"))
    VM::ReturnNumber(retSlot, float(e->pendingLayer_ >= 0 ? e->pendingLayer_ : e->miLayer));
}
void DGetAlpha(int, int retSlot) {
  if (OverlayElement* e = Getter(retSlot, "DGetAlpha")) VM::ReturnNumber(retSlot, e->mfAlpha);
}

// Both arguments must be numbers; anything else changes nothing.
void DElementSetPos(int nargs, int) {
  const VM::VarType *a = ElementArg(nargs, 1), *b = ElementArg(nargs, 2);
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DSetPos");
  if (!VM::IsNumber(a) || !VM::IsNumber(b)) return;
  // The fraction becomes screen units first and is anchored after that. The effects are told once
  // both coordinates are in place, so they never see half a move.
  e->mfX = OverlayElement::GetHDPosX(e->miAnchorMode, VM::GetNumber(a) * ORTHO_W);
  e->mfY = OverlayElement::GetHDPosY(e->miAnchorMode, VM::GetNumber(b) * ORTHO_H);
  e->UpdateEffects();
}

void DElementSetXPos(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DSetXPos", &v)) {
    e->mfX = OverlayElement::GetHDPosX(e->miAnchorMode, v * ORTHO_W);
    e->UpdateEffects();
  }
}
void DElementSetYPos(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DSetYPos", &v)) {
    e->mfY = OverlayElement::GetHDPosY(e->miAnchorMode, v * ORTHO_H);
    e->UpdateEffects();
  }
}
void DElementSetHeight(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DSetHeight", &v)) {
    e->mfHeight = OverlayElement::GetHDPosH(e->miAnchorMode, v * ORTHO_H);
    e->UpdateEffects();
  }
}
void DElementSetWidth(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DSetWidth", &v)) {
    e->mfWidth = OverlayElement::GetHDPosW(e->miAnchorMode, v * ORTHO_W);
    e->UpdateEffects();
  }
}

// Only the layers scripts may use; the overlay sets the element's layer as
// it moves it, so that it always names the layer that holds it.
void DSetLayer(int nargs, int) {
  float v;
  OverlayElement* e = Setter(nargs, "DSetLayer", &v);
  // Cutting to a whole number turns -0.5 into 0 and 8.9 into 8, so layers 0 to 8 can be reached.
  // Written as a negated test, it also turns away a value that is not a number.
  if (!e || !(v > -1.0f && v < 9.0f)) return;
  if (Overlay::mpOverlay) Overlay::mpOverlay->ChangeLayer(e, int(v));
}

void DSetAlpha(int nargs, int) {
  float v;
  // Fade and timer effects are given the address of this same field, so one that is running can
  // write over the value.
  if (OverlayElement* e = Setter(nargs, "DSetAlpha", &v)) e->mfAlpha = v;
}
void DElementAddXPos(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DAddXPos", &v)) {
    e->mfX += v * AddUnits(e, ORTHO_W, ORTHO_SD_W);
    e->UpdateEffects();
  }
}
void DElementAddYPos(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DAddYPos", &v)) {
    e->mfY += v * AddUnits(e, ORTHO_H, ORTHO_SD_H);
    e->UpdateEffects();
  }
}
void DAddHeight(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DAddHeight", &v)) e->mfHeight += v * AddUnits(e, ORTHO_H, ORTHO_SD_H);
}
void DAddWidth(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DAddWidth", &v)) e->mfWidth += v * AddUnits(e, ORTHO_W, ORTHO_SD_W);
}
void DAddAlpha(int nargs, int) {
  float v;
  if (OverlayElement* e = Setter(nargs, "DAddAlpha", &v)) e->mfAlpha += v;
}

void DElementRemove(int, int) {
  if (OverlayElement* e = ElementThis())
    e->Remove();
  else
    Missing("DRemove");
}

float ElementNum(int nargs, int slot) { return VM::GetNumber(ElementArg(nargs, slot)); }
// A whole number argument; false, said, for one no int holds.
bool ElementInt(int nargs, int slot, s32* out) { return VMNativeArgs_Int(ElementArg(nargs, slot), out); }
// A callback given as a script function's name; nil or missing is none.
int Name(int nargs, int slot) {
  const VM::VarType* v = ElementArg(nargs, slot);
  return v->type == VM::TYPE_NIL ? 0 : int(v->payload);
}

// The adders check for room first, so that a refused effect changes nothing.
void DAddWobbleEffect(int nargs, int) {
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DAddWobbleEffect");
  if (e->HasEffectRoom()) e->AddEffect(new WobbleEffect(e, ElementNum(nargs, 1), ElementNum(nargs, 2)));
}

void DAddElasticEffect(int nargs, int) {
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DAddElasticEffect");
  if (e->HasEffectRoom())
    e->AddEffect(new ElasticEffect(e, e->mfWidth, e->mfHeight, ElementNum(nargs, 1), ElementNum(nargs, 2),
                                   ElementNum(nargs, 3)));
}

void DAddTimerEffect(int nargs, int) {
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DAddTimerEffect");
  s32 repeat = 0;
  // Both tests come before the effect is made, so a refusal leaves nothing to free and the
  // element's removal flag untouched.
  if (!e->HasEffectRoom() || !ElementInt(nargs, 3, &repeat)) return;
  // A timer always takes its element with it: once all effects have finished, IsReadyToDie answers
  // yes. The flag is set only if the timer was really added.
  if (e->AddEffect(
          new TimerEffect(e->mfWidth, e->mfHeight, &e->mfAlpha, ElementNum(nargs, 1), ElementNum(nargs, 2), repeat)))
    e->mnRemoveWhenFinished = 1;
}

void DAddFadeEffect(int nargs, int) {
  if (nargs < 3 || nargs > 5) VM::Error("*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n");
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DAddFadeEffect");
  const VM::VarType* callback = ElementArg(nargs, 4);
  static const char* const kDirections[] = {"in", "out"};
  VMNativeArgs_Word("overlayelement:addfadeeffect", "direction", ElementArg(nargs, 2)->payload, kDirections, 2,
                    "the element's alpha stays as it is");
  // No test for room is needed here, as AddFadeEffect makes its own and must still be able to
  // replace a fade in a full list. The callback is a function object, while the animation, expand
  // and rotation effects take theirs as a name.
  e->AddFadeEffect(ElementNum(nargs, 1), int(ElementArg(nargs, 2)->payload),
                   VMNativeArgs_Flag(ElementArg(nargs, 3)) ? 1 : 0,
                   VM::IsFunction(callback) ? VM::GetFunction(callback) : nullptr);
}

void DAddAnimationEffect(int nargs, int) {
  if (nargs != 5 && nargs != 6)
    VM::Error("*** OverlayElement::addanimationeffect - Error, Wrong argument number. ***\n");
  OverlayElement* e = ElementThis();
  if (!e) return Missing("addanimationeffect");
  s32 absolute = 0;
  // The two distances arrive as fractions of the screen and are passed on in screen units without
  // anchor conversion.
  if (e->HasEffectRoom() && ElementInt(nargs, 1, &absolute))
    e->AddEffect(new AnimationEffect(e, absolute, ElementNum(nargs, 2) * ORTHO_W, ElementNum(nargs, 3) * ORTHO_H,
                                     ElementNum(nargs, 4), Name(nargs, 5)));
}

void DAddExpandEffect(int nargs, int) {
  if (nargs < 5 || nargs > 7) VM::Error("*** OverlayElement::addexpandeffect - Error, Wrong argument number. ***\n");
  OverlayElement* e = ElementThis();
  if (!e) return Missing("addexpandeffect");
  if (e->HasEffectRoom())
    e->AddEffect(new ExpandEffect(e, ElementNum(nargs, 1), ElementNum(nargs, 2), ElementNum(nargs, 3),
                                  ElementNum(nargs, 4), Name(nargs, 5), Name(nargs, 6)));
}

// A pivot given as a number is that far from the middle; 'origin' puts it at
// the element's position and any other word at its far side.
float Pivot(int nargs, int slot, float size) {
  // For a width of 200, 'origin' gives -100, another word or a missing argument gives 100, and the
  // number 0 gives the middle.
  const VM::VarType* v = ElementArg(nargs, slot);
  if (VM::IsNumber(v)) return VM::GetNumber(v);
  return v->payload == kWordOrigin && v->type != VM::TYPE_NIL ? -size / 2 : size / 2;
}

void DAddRotationEffect(int nargs, int) {
  OverlayElement* e = ElementThis();
  if (!e) return Missing("DAddRotationEffect");
  if (e->HasEffectRoom())
    e->AddEffect(new RotationEffect(e, ElementNum(nargs, 1), ElementNum(nargs, 2), Pivot(nargs, 3, e->mfWidth),
                                    Pivot(nargs, 4, e->mfHeight), Name(nargs, 5)));
}

void DGetEffect(int nargs, int retSlot) {
  OverlayElement* e = ElementThis();
  if (!e) Missing("DGetEffect");
  s32 index = 0;
  // Scripts count from 1, in the list's order of falling type id and not in the order of adding.
  // An effect's index can therefore change when another one comes or goes.
  if (!e || !ElementInt(nargs, 1, &index) || index < 1 || index > e->mnEffectCount) return VM::ReturnNil(retSlot);
  VM::ReturnTable(retSlot, e->mapEffects[index - 1]->GetTarnikTable());
}

void DClearEffects(int, int) {
  if (OverlayElement* e = ElementThis())
    e->ClearEffects();
  else
    Missing("DClearEffects");
}

void DShow(int, int) {
  if (OverlayElement* e = ElementThis())
    e->mnVisible = 1;
  else
    Missing("DShow");
}

void DHide(int, int) {
  if (OverlayElement* e = ElementThis())
    e->mnVisible = 0;
  else
    Missing("DHide");
}

// BuildTarnikClass can pick from these rows by name, so a renamed row quietly drops out of a class
// that still lists the old name.
const DScriptMethod kBaseMethods[] = {
    {"getname", 1, DGetName, nullptr, ""},
    {"getxpos", 1, DGetXPos, nullptr, ""},
    {"getypos", 1, DGetYPos, nullptr, ""},
    {"getheight", 1, DGetHeight, nullptr, ""},
    {"getwidth", 1, DGetWidth, nullptr, ""},
    {"getlayer", 1, DGetLayer, nullptr, ""},
    {"getalpha", 1, DGetAlpha, nullptr, ""},
    {"setpos", 3, DElementSetPos, nullptr, "nn"},
    {"setxpos", 2, DElementSetXPos, nullptr, "a"},
    {"setypos", 2, DElementSetYPos, nullptr, "a"},
    {"setheight", 2, DElementSetHeight, nullptr, "a"},
    {"setwidth", 2, DElementSetWidth, nullptr, "a"},
    {"setlayer", 2, DSetLayer, nullptr, "a"},
    {"setalpha", 2, DSetAlpha, nullptr, "a"},
    {"addxpos", 2, DElementAddXPos, nullptr, "a"},
    {"addypos", 2, DElementAddYPos, nullptr, "a"},
    {"addheight", 2, DAddHeight, nullptr, "a"},
    {"addwidth", 2, DAddWidth, nullptr, "a"},
    {"addalpha", 2, DAddAlpha, nullptr, "a"},
    {"remove", 1, DElementRemove, nullptr, ""},
    {"addwobbleeffect", 3, DAddWobbleEffect, nullptr, "nn"},
    {"addelasticeffect", 4, DAddElasticEffect, nullptr, "nnn"},
    {"addtimereffect", 4, DAddTimerEffect, nullptr, "nnn"},
    {"addfadeeffect", -1, DAddFadeEffect, nullptr, "|naa[fl]"},
    {"addanimationeffect", -1, DAddAnimationEffect, nullptr, "|nnnna"},
    {"addexpandeffect", -1, DAddExpandEffect, nullptr, "|nnnnaa"},
    {"addrotationeffect", -1, DAddRotationEffect, nullptr, "nn|aaa"},
    {"geteffect", 2, DGetEffect, nullptr, "n"},
    {"cleareffects", 1, DClearEffects, nullptr, ""},
    {"show", 1, DShow, nullptr, ""},
    {"hide", 1, DHide, nullptr, ""},
};
static_assert(std::size(kBaseMethods) == 31);
DSCRIPT_NATIVES("overlayelement", kBaseMethods);

}  // namespace

namespace {

void AddMethods(VM::VMObject* classTable, const char* className, const DScriptMethod* methods, int count,
                const char* const* only = nullptr, int onlyCount = 0) {
  // Without a list of names every method is added. With one, a method that is not on it is left
  // out, and a listed name that matches no method is ignored without a report.
  for (int i = 0; i < count; ++i) {
    if (only && std::find_if(only, only + onlyCount,
                             [&](const char* n) { return std::strcmp(n, methods[i].name) == 0; }) == only + onlyCount)
      continue;
    DScriptMgr::AddClassMethods(classTable, className, &methods[i], 1);
  }
}

}  // namespace

void OverlayElement::AddBaseTarnikFunctions(VM::VMObject* classTable, const char* className) {
  AddMethods(classTable, className, kBaseMethods, int(std::size(kBaseMethods)));
}

VM::VMObject* OverlayElement::BuildTarnikClass(VM::VMObject** table, const char* className,
                                               const DScriptMethod* methods, int count, const char* const* only,
                                               int onlyCount) {
  // The class is built once and kept in the caller's slot; later calls return it and ignore their
  // other arguments.
  if (*table) return *table;
  VM::VMObject* t = VM::NewTable(nullptr);
  if (!t) return nullptr;
  // Locked before any method is added, so that the VM cannot reclaim the new table during that
  // work. The slot is filled only at the end, so it never shows a half-built class.
  VM::LockObject(t);
  AddMethods(t, className, kBaseMethods, int(std::size(kBaseMethods)), only, onlyCount);
  DScriptMgr::AddClassMethods(t, className, methods, count);
  *table = t;
  return t;
}

// The counterpart of the lock taken in BuildTarnikClass; it takes the same slot.
void OverlayElement::ReleaseTarnikClass(VM::VMObject** table) { VM::ReleaseObject(table); }
