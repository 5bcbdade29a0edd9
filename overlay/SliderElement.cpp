/*
 * Draws a slider as two textured quads and lets scripts read and move its value. The script
 * methods find their element through SliderThis and change only mfValue, which RenderElement reads
 * at each draw to place the knob. The class table is kept in gSliderClass between calls until
 * DestroyTarnikClass releases it.
 */
#include "overlay/SliderElement.h"

#include <algorithm>
#include <iterator>

#include "overlay/OverlayScript.h"
#include "render/GL.h"
#include "script/ScriptMgr.h"

namespace {

VM::VMObject* gSliderClass = nullptr;

SliderElement* SliderThis() { return static_cast<SliderElement*>(TarnikObject::GetThis(int(SliderElement::TYPE_ID))); }

void DSliderGetScale(int, int retSlot) {
  if (SliderElement* e = SliderThis()) return VM::ReturnNumber(retSlot, e->mfValue);
  VM::Error("*** SliderElement::DGetScale - Error, could not find Tarnik Object ***\n");
  VM::ReturnNil(retSlot);
}

// setscale and addscale: a number, the value kept within 0 .. 1.
void SetSliderValue(int nargs, int retSlot, bool add, const char* method) {
  // The nil result is set first, so that each early return below already has one.
  VM::ReturnNil(retSlot);
  const VM::VarType* a = OverlayScript_Arg(nargs, 1);
  if (!VM::IsNumber(a))
    return VM::Error("*** SliderElement::%s - Error, value passed in is not a number ***\n", method);
  SliderElement* e = SliderThis();
  if (!e) return VM::Error("*** SliderElement::%s - Error, could not find Tarnik Object ***\n", method);
  // Adding starts from the present value and setting from 0: 0.9 with 0.3 added gives 1.2, kept as
  // 1.
  e->mfValue = std::clamp((add ? e->mfValue : 0.0f) + VM::GetNumber(a), 0.0f, 1.0f);
}

void DSliderSetScale(int nargs, int retSlot) { SetSliderValue(nargs, retSlot, false, "DSetScale"); }
void DSliderAddScale(int nargs, int retSlot) { SetSliderValue(nargs, retSlot, true, "DModScale"); }

const DScriptMethod kSliderMethods[] = {
    {"getscale", 1, DSliderGetScale, "barelement_getscale", ""},
    {"setscale", 2, DSliderSetScale, "barelement_setscale", "a"},
    {"addscale", 2, DSliderAddScale, "barelement_addscale", "a"},
};
DSCRIPT_NATIVES("barelement", kSliderMethods);

}  // namespace

SliderElement::SliderElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                             Ostvale::Crc32* knobTexture, float value, float knobHalfWidth, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mnKnobTexture(knobTexture ? knobTexture->GetValue() : 0),
      mfValue(value),
      mfKnobHalfWidth(knobHalfWidth) {}

// The base class is asked too, so a slider also passes where any overlay element is wanted.
bool SliderElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId); }

// The slider's common methods carry the bar's class name.
VM::VMObject* SliderElement::GetTarnikClass() {
  return BuildTarnikClass(&gSliderClass, "barelement", kSliderMethods, int(std::size(kSliderMethods)));
}

void SliderElement::DestroyTarnikClass() { ReleaseTarnikClass(&gSliderClass); }

void SliderElement::RenderElement() {
  float colour[4] = {1.0f, 1.0f, 1.0f, mfAlpha};
  vec2f c[4];
  GetPostEffectCorners(c);
  DrawQuad(int(mnName), c, colour);
  const float v = mfValue, k = mfKnobHalfWidth;
  // The points p and q lie at the same share of the edges c[0]-c[1] and c[2]-c[3], so the knob
  // follows the track's corners after effects. An edge from x 100 to 300 with a value of 0.25 puts
  // p at 150.
  const vec2f p = {c[0].x + v * (c[1].x - c[0].x), c[0].y + v * (c[1].y - c[0].y)};
  const vec2f q = {c[2].x + v * (c[3].x - c[2].x), c[2].y + v * (c[3].y - c[2].y)};
  // The half width goes to both sides in x only, in the track's corner order: with 8, a centre of
  // 150 gives 142 to 158.
  vec2f knob[4] = {{p.x - k, p.y}, {p.x + k, p.y}, {q.x - k, q.y}, {q.x + k, q.y}};
  DrawQuad(int(mnKnobTexture), knob, colour);
}
