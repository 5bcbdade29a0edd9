/*
 * Two script-driven overlay elements draw one texture over their corners after effects, both
 * through TextureElement_DrawInMode, which turns the four corners into the points that each
 * texture mode needs. A script call changes an element's mode, second texture, tile counts or
 * colour, and the next RenderElement reads those fields. The element for loaded textures draws
 * straight from the names it holds. The streamed one owns its stream entries, and its drawing and
 * effects wait until the entries that the current mode needs are ready. For it the mode must be
 * set before the second texture, because a non-separate mode lets the second one go.
 */
#include "overlay/TextureElement.h"

#include <iterator>

#include "data/StreamDataEntry.h"
#include "overlay/OverlayScript.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"

namespace {

VM::VMObject* gTextureClass = nullptr;
VM::VMObject* gTextureStrClass = nullptr;

// Stands in for the second texture's name when "settexturemode" is called without one.
constexpr u32 kWordTopBottomSeparate = 0x427D1D44;

vec2f Mid(const vec2f& a, const vec2f& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The two modes that draw a second texture; the streamed element's script call, SetTextureMode and
// IsReady all rest on this one test.
bool IsSeparate(u32 mode) { return mode == TEXMODE_TOPBOTTOM_SEPARATE || mode == TEXMODE_LEFTRIGHT_SEPARATE; }

// A null entry counts as not ready, so callers need no null check of their own.
bool Ready(const TexRomStr* entry) { return entry && (entry->flags & SDE_READY); }

const VM::VarType* TextureArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
float TextureNum(int nargs, int slot) { return VM::GetNumber(TextureArg(nargs, slot)); }
u32 TextureGiven(int nargs, int slot) { return TextureArg(nargs, slot)->payload; }

// The two classes' names, for their missing-object lines.
template <class T>
constexpr const char* kTextureClass = "TextureElement";
template <>
constexpr const char* kTextureClass<TextureStrElement> = "TextureStrElement";

template <class T>
T* TextureThis(const char* method) {
  return OverlayScript_This<T>(kTextureClass<T>, method);
}

template <class T>
void DSetColor(int nargs, int retSlot) {
  if (T* e = TextureThis<T>("DSetColor")) {
    e->mfRed = TextureNum(nargs, 1);
    e->mfGreen = TextureNum(nargs, 2);
    e->mfBlue = TextureNum(nargs, 3);
  }
  VM::ReturnNil(retSlot);
}

void DTextureSetTextureMode(int nargs, int retSlot) {
  if (TextureElement* e = TextureThis<TextureElement>("DSetTextureMode")) {
    TextureElement_ModeArgs("textureelement:settexturemode", nargs, &e->mnTextureMode, &e->mnSecondTexture);
  }
  VM::ReturnNil(retSlot);
}

// The arguments after the mode depend on it: a separate mode takes a second texture's name, the
// tile mode takes the counts across and down. The argument count includes the object, so 3 means
// the mode and one more.
void DTextureStrSetTextureMode(int nargs, int retSlot) {
  if (TextureStrElement* e = TextureThis<TextureStrElement>("DSetTextureMode")) {
    OverlayElement::SayTextureMode("texturestrelement:settexturemode", int(TextureGiven(nargs, 1)));
    const u32 mode = u32(OverlayElement::ModeCrc2Enum(int(TextureGiven(nargs, 1))));
    // Comes before SetSecondTexture, so that a change between the two separate modes without a
    // name keeps the texture already held, while a name given replaces it.
    e->SetTextureMode(mode);
    if (IsSeparate(mode) && nargs == 3) {
      OverlayScript_SayTextureNotOnDisc("texturestrelement:settexturemode", TextureGiven(nargs, 2));
      e->SetSecondTexture(TextureGiven(nargs, 2));
    }
    if (mode == TEXMODE_TILES) {
      e->mfTilesAcross = TextureNum(nargs, 2);
      e->mfTilesDown = TextureNum(nargs, 3);
    }
  }
  VM::ReturnNil(retSlot);
}

// The count of a method includes the object itself: setcolor takes three numbers and says 4. The
// methods with optional arguments, which follow the bar in the pattern, give -1.
const DScriptMethod kTextureMethods[] = {
    {"settexturemode", -1, DTextureSetTextureMode, nullptr, "a|a"},
    {"setcolor", 4, DSetColor<TextureElement>, nullptr, "aaa"},
};
DSCRIPT_NATIVES("textureelement", kTextureMethods);

const DScriptMethod kTextureStrMethods[] = {
    {"settexturemode", -1, DTextureStrSetTextureMode, nullptr, "a|aa"},
    {"setcolor", 4, DSetColor<TextureStrElement>, nullptr, "aaa"},
};
DSCRIPT_NATIVES("texturestrelement", kTextureStrMethods);

}  // namespace

void TextureElement_DrawInMode(OverlayElement* e, u32 texture, u32 mode, u32 second, float r, float g, float b,
                               const float* tiles) {
  float colour[4] = {r, g, b, e->mfAlpha};
  vec2f c[4];
  e->GetPostEffectCorners(c);
  const int name = int(texture);
  switch (mode) {
    case TEXMODE_DEFAULT:
      OverlayElement::DrawQuad(name, c, colour);
      break;
    case TEXMODE_QUAD_MIRROR: {
      // A grid of three by three points, row by row. The midpoints come from the corners after
      // effects, so the mirror lines turn and stretch with the element: corners at x 0 and 100 put
      // the middle column at 50.
      vec2f p[9];
      p[0] = c[0], p[2] = c[1], p[6] = c[2], p[8] = c[3];
      p[1] = Mid(p[0], p[2]), p[3] = Mid(p[0], p[6]), p[5] = Mid(p[2], p[8]), p[7] = Mid(p[6], p[8]);
      p[4] = Mid(p[3], p[5]);
      OverlayElement::DrawQuadMirror(name, p, colour);
      break;
    }
    case TEXMODE_VERT_MIRROR:
    case TEXMODE_TOPBOTTOM_SEPARATE: {
      // Three rows of two points: the edge c[0] to c[1], the line halfway, and the edge c[2] to
      // c[3]. Mirror and separate modes share the points and differ in whether the second half
      // repeats the texture or shows another.
      vec2f p[6] = {c[0], c[1], Mid(c[0], c[2]), Mid(c[1], c[3]), c[2], c[3]};
      if (mode == TEXMODE_VERT_MIRROR)
        OverlayElement::DrawVertMirror(name, p, colour);
      else
        OverlayElement::DrawTopBottomSeparate(name, int(second), p, colour);
      break;
    }
    case TEXMODE_HORZ_MIRROR:
    case TEXMODE_LEFTRIGHT_SEPARATE: {
      // Two rows of three points here, so the split runs from the middle of one edge to the middle
      // of the opposite one.
      vec2f p[6] = {c[0], Mid(c[0], c[1]), c[1], c[2], Mid(c[2], c[3]), c[3]};
      if (mode == TEXMODE_HORZ_MIRROR)
        OverlayElement::DrawHorzMirror(name, p, colour);
      else
        OverlayElement::DrawLeftRightSeparate(name, int(second), p, colour);
      break;
    }
    case TEXMODE_TILES:
      if (tiles) {
        // The fifth entry is no position: it carries the tile counts, across in x and down in y.
        vec2f p[5] = {c[0], c[1], c[2], c[3], {tiles[0], tiles[1]}};
        OverlayElement::DrawTiles(name, p, colour);
      }
      break;
    // A mode that is none of these draws nothing.
    default:
      break;
  }
}

// Writes both results on each call, so a second texture from an earlier call does not outlive a
// new mode given without one.
void TextureElement_ModeArgs(const char* native, int nargs, u32* mode, u32* second) {
  OverlayElement::SayTextureMode(native, int(TextureGiven(nargs, 1)));
  *mode = u32(OverlayElement::ModeCrc2Enum(int(TextureGiven(nargs, 1))));
  if (nargs == 3) OverlayScript_SayBoundTextureNotOnDisc(native, TextureGiven(nargs, 2));
  *second = nargs == 3 ? TextureGiven(nargs, 2) : kWordTopBottomSeparate;
}

// ---- Loaded texture ---------------------------------------------------------------------

TextureElement::TextureElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchorMode)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchorMode),
      mnSecondTexture(0),
      mnTextureMode(TEXMODE_DEFAULT),
      mfRed(1.0f),
      mfGreen(1.0f),
      mfBlue(1.0f) {}

// The id comes in as a signed int while TYPE_ID has its top bit set, so the comparison is made on
// unsigned words. What does not match goes on to the base, so the element answers to the base's
// types as well.
bool TextureElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId); }

VM::VMObject* TextureElement::GetTarnikClass() {
  return BuildTarnikClass(&gTextureClass, "textureelement", kTextureMethods, int(std::size(kTextureMethods)));
}

void TextureElement::DestroyTarnikClass() { ReleaseTarnikClass(&gTextureClass); }

void TextureElement::Update(Input* input, float dt, int paused) { OverlayElement::Update(input, dt, paused); }

void TextureElement::RenderElement() {
  // No tile counts are passed, so this element draws nothing in the tile mode.
  TextureElement_DrawInMode(this, mnName, mnTextureMode, mnSecondTexture, mfRed, mfGreen, mfBlue, nullptr);
}

// ---- Streamed texture -------------------------------------------------------------------

TextureStrElement::TextureStrElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                                     float alpha, int visible, void (*unloadCallback)(OverlayElement*), int anchorMode)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchorMode),
      mpfUnloadCallback(unloadCallback),
      mpTexture(TexRomStr::Create(mnName, 0, 0)),
      mpSecondTexture(nullptr),
      mnSecondTexture(0),
      mnTextureMode(TEXMODE_DEFAULT),
      mfRed(1.0f),
      mfGreen(1.0f),
      mfBlue(1.0f),
      mfTilesAcross(0),
      mfTilesDown(0) {}

// The callback runs last and still gets a valid OverlayElement, since the base part is destroyed
// after this body; by then the textures have been released.
TextureStrElement::~TextureStrElement() {
  StreamDataEntry_Release(&mpTexture);
  StreamDataEntry_Release(&mpSecondTexture);
  if (mpfUnloadCallback) mpfUnloadCallback(this);
}

bool TextureStrElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* TextureStrElement::GetTarnikClass() {
  return BuildTarnikClass(&gTextureStrClass, "texturestrelement", kTextureStrMethods,
                          int(std::size(kTextureStrMethods)));
}

void TextureStrElement::DestroyTarnikClass() { ReleaseTarnikClass(&gTextureStrClass); }

// In a separate mode without a second texture the null entry keeps this false, so the element
// neither draws nor runs its effects until SetSecondTexture is called and that texture is ready.
bool TextureStrElement::IsReady() {
  if (IsSeparate(mnTextureMode)) return Ready(mpTexture) && Ready(mpSecondTexture);
  return Ready(mpTexture);
}

// Looks at what is held, not at the mode: a second texture that is null does not hold up the end,
// but one that is still loading does, whatever the mode.
bool TextureStrElement::IsReadyToDie() {
  return OverlayElement::IsReadyToDie() && Ready(mpTexture) && (!mpSecondTexture || Ready(mpSecondTexture));
}

void TextureStrElement::Update(Input* input, float dt, int paused) {
  if (IsReady()) OverlayElement::Update(input, dt, paused);
}

void TextureStrElement::SetTextureMode(u32 mode) {
  mnTextureMode = mode;
  if (!IsSeparate(mode)) {
    StreamDataEntry_Release(&mpSecondTexture);
    mnSecondTexture = 0;
  }
}

// Does not look at the mode. The name is kept beside the entry because drawing goes by the name,
// while the entry tells whether the texture is ready.
void TextureStrElement::SetSecondTexture(u32 name) {
  StreamDataEntry_Release(&mpSecondTexture);
  mnSecondTexture = name;
  mpSecondTexture = TexRomStr::Create(name, 0, 0);
}

void TextureStrElement::RenderElement() {
  if (!IsReady()) return;
  // Passed in each mode, but read in the tile mode alone.
  const float tiles[2] = {mfTilesAcross, mfTilesDown};
  TextureElement_DrawInMode(this, mnName, mnTextureMode, mnSecondTexture, mfRed, mfGreen, mfBlue, tiles);
}
