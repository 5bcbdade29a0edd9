#include "overlay/ButtonElement.h"

#include "core/LeastForm.h"

ButtonElement::ButtonElement(float x, float y, float width, float height, int highlightCallback, int pressCallback, int,
                             int anchorMode)
    : mfX(x),
      mfY(y),
      mfWidth(width),
      mfHeight(height),
      mnEnabled(1),
      mnInPass(0),
      mnPassPlayer(0),
      mnUnused(0),
      manHighlighted{},
      mnHighlightCallback(u32(highlightCallback)),
      mnPressCallback(u32(pressCallback)),
      mnPressMask(0),
      miAnchorMode(anchorMode),
      mfAngle(0),
      maCorners{},
      mUserData{VM::TYPE_NIL, 0, 0} {
  LEAST_FORM("ButtonElement::ButtonElement");
}

void ButtonElement::Update(int, float) { LEAST_FORM("ButtonElement::Update"); }

void ButtonElement::DestroyTarnikClass() { LEAST_FORM("ButtonElement::DestroyTarnikClass"); }
