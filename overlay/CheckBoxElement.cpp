/*
 * Draws a frame texture and, while the on flag is set, a check texture over it, and lets scripts
 * read, set or flip that flag. The script functions only change mnOn, and RenderElement reads it
 * at each draw, so a change shows at the next draw with no other step.
 */
#include "overlay/CheckBoxElement.h"

#include <iterator>

#include "overlay/OverlayScript.h"
#include "script/ScriptMgr.h"

namespace {

VM::VMObject* gCheckBoxClass = nullptr;

CheckBoxElement* CheckBoxThis() {
  return static_cast<CheckBoxElement*>(TarnikObject::GetThis(int(CheckBoxElement::TYPE_ID)));
}

void DCheckBoxIsOn(int, int retSlot) {
  if (CheckBoxElement* e = CheckBoxThis()) return TarnikObject_ReturnBool(retSlot, e->mnOn != 0);
  VM::Error("*** CheckBoxElement::DIsOn - Error, could not find Tarnik Object ***\n");
  VM::ReturnNil(retSlot);
}

void DSet(int nargs, int retSlot) {
  // Nil is returned first so that the early exits below also leave a result in the slot.
  VM::ReturnNil(retSlot);
  CheckBoxElement* e = CheckBoxThis();
  if (!e) return VM::Error("*** CheckBoxElement::DSet - Error, could not find Tarnik Object ***\n");
  const VM::VarType* a = OverlayScript_Arg(nargs, 1);
  if (!VM::IsBool(a)) return VM::Error("*** CheckBoxElement::DSet - Error, value passed in is not a boolean ***\n");
  // Only a bool gets this far, so the payload can be read directly as the flag.
  e->mnOn = a->payload != 0;
}

void DToggle(int, int retSlot) {
  VM::ReturnNil(retSlot);
  CheckBoxElement* e = CheckBoxThis();
  if (!e) return VM::Error("*** CheckBoxElement::DToggle - Error, could not find Tarnik Object ***\n");
  e->mnOn = !e->mnOn;
}

const DScriptMethod kCheckBoxMethods[] = {
    {"ison", 1, DCheckBoxIsOn, "checkboxelement_ison", ""},
    {"set", 2, DSet, "checkboxelement_set", "a"},
    {"toggle", 1, DToggle, "checkboxelement_toggle", ""},
};
DSCRIPT_NATIVES("checkboxelement", kCheckBoxMethods);

}  // namespace

// Height comes before width here, as in the base constructor. A null check texture is stored as 0.
CheckBoxElement::CheckBoxElement(Ostvale::Crc32* name, float x, float y, float height, float width, int layer,
                                 Ostvale::Crc32* checkTexture, int on, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mnCheckTexture(checkTexture ? checkTexture->GetValue() : 0),
      mnOn(u32(on)) {}

bool CheckBoxElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* CheckBoxElement::GetTarnikClass() {
  return BuildTarnikClass(&gCheckBoxClass, "checkboxelement", kCheckBoxMethods, int(std::size(kCheckBoxMethods)));
}

void CheckBoxElement::DestroyTarnikClass() { ReleaseTarnikClass(&gCheckBoxClass); }

void CheckBoxElement::RenderElement() {
  float colour[4] = {1.0f, 1.0f, 1.0f, mfAlpha};
  vec2f c[4];
  GetPostEffectCorners(c);
  // Both quads use the same corners, so the check texture is stretched to the full frame. It must
  // be drawn second to lie on top, and it fades with the same alpha.
  DrawQuad(int(mnName), c, colour);
  if (mnOn) DrawQuad(int(mnCheckTexture), c, colour);
}
