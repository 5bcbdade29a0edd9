/*
 * Draws a gauge as up to three textured triangle strips over one ring of points computed in the
 * constructor. Setting a value only changes a fraction, and at each draw FillPoints turns that
 * fraction into the number of leading points the fill strip uses. The points include the element's
 * position at creation, so changing mfX or mfY later does not move the ring.
 */
#include "overlay/CircularElement.h"

#include <cmath>
#include <iterator>

#include "overlay/OverlayScript.h"
#include "render/GL.h"
#include "script/ScriptMgr.h"

namespace {

VM::VMObject* gCircularClass = nullptr;

CircularElement* CircularThis(const char* method) {
  return OverlayScript_This<CircularElement>("CircularElement", method);
}

float CircularNum(int nargs, int slot) { return VM::GetNumber(OverlayScript_Arg(nargs, slot)); }

void DCircularSetMaxValue(int nargs, int retSlot) {
  if (CircularElement* e = CircularThis("DSetMaxValue")) e->SetMaxValue(CircularNum(nargs, 1));
  VM::ReturnNil(retSlot);
}

void DSetCurrentValue(int nargs, int retSlot) {
  if (CircularElement* e = CircularThis("DSetCurrentValue")) e->SetCurrentValue(CircularNum(nargs, 1));
  VM::ReturnNil(retSlot);
}

const DScriptMethod kCircularMethods[] = {
    {"setmaxvalue", 2, DCircularSetMaxValue, nullptr, "n"},
    {"setcurrentvalue", 2, DSetCurrentValue, nullptr, "n"},
};
DSCRIPT_NATIVES("circularelement", kCircularMethods);

void Strip(u32 texture, const vec2f* points, const vec2f* coords, int count) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < count; ++i) {
    // The texture coordinate must be set before its vertex, since glVertex3f takes the current
    // one.
    glTexCoord2f(coords[i].x, coords[i].y);
    glVertex3f(points[i].x, points[i].y, 0.0f);
  }
  glEnd();
}

}  // namespace

CircularElement::CircularElement(Ostvale::Crc32* front, Ostvale::Crc32* fill, Ostvale::Crc32* background, float x,
                                 float y, float innerRadius, float outerRadius, float startAngle, float endAngle,
                                 int layer, float alpha, int visible)
    : OverlayElement(front, x, y, 0.0f, 0.0f, layer, alpha, visible, ANCHOR_NONE),
      mfFraction(1.0f),
      mfMaximum(0.0f),
      mfCurrent(0.0f),
      mnFillTexture(fill ? fill->GetValue() : 0),
      mnBackgroundTexture(background ? background->GetValue() : 0) {
  const float step = (endAngle - startAngle) / RING_STEPS;
  // Runs to RING_STEPS inclusive: 32 steps need 33 pairs, or 66 points. Even indices hold the
  // inner points and odd ones the outer, the order a triangle strip needs.
  for (int k = 0; k <= RING_STEPS; ++k) {
    const float a = startAngle + float(k) * step;
    const float c = std::cos(a), s = std::sin(a);
    const float u = float(k) / RING_STEPS;
    maPoints[2 * k] = {mfX + c * innerRadius, mfY + s * innerRadius};
    maTexCoords[2 * k] = {u, 1.0f};
    maPoints[2 * k + 1] = {mfX + c * outerRadius, mfY + s * outerRadius};
    maTexCoords[2 * k + 1] = {u, 0.0f};
  }
}

bool CircularElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* CircularElement::GetTarnikClass() {
  return BuildTarnikClass(&gCircularClass, "circularelement", kCircularMethods, int(std::size(kCircularMethods)));
}

void CircularElement::DestroyTarnikClass() { ReleaseTarnikClass(&gCircularClass); }

// Also fills the gauge, so a script that wants another level must set the current value after the
// maximum.
void CircularElement::SetMaxValue(float value) {
  mfMaximum = value;
  mfCurrent = value;
  mfFraction = 1.0f;
}

void CircularElement::SetCurrentValue(float value) {
  mfCurrent = value > 0.0f ? value : 0.0f;
  const float f = mfCurrent / mfMaximum;
  // With a maximum of 0, a current value of 0 gives 0/0; that NaN fails both comparisons and ends
  // as 0. A positive current value gives infinity and ends as 1.
  mfFraction = f > 1.0f ? 1.0f : f > 0.0f ? f : 0.0f;
}

int CircularElement::FillPoints() const {
  const float f = mfFraction > 1.0f ? 1.0f : mfFraction > 0.0f ? mfFraction : 0.0f;
  // At one half, 66 points give 33, rounded up to 34: 17 pairs, or 16 of the 32 steps. Two points
  // or fewer span no triangle and count as none. The largest odd count, 65, rounds to 66, so the
  // arrays are never overrun.
  int n = int(float(RING_POINTS) * f);
  if (n <= 2) return 0;
  return n + (n & 1);
}

void CircularElement::RenderElement() {
  glColor4f(1.0f, 1.0f, 1.0f, mfAlpha);
  // Drawn from back to front: background, fill, then the front ring over both.
  if (mnBackgroundTexture) Strip(mnBackgroundTexture, maPoints, maTexCoords, RING_POINTS);
  if (const int n = FillPoints()) Strip(mnFillTexture, maPoints, maTexCoords, n);
  if (mnName) Strip(mnName, maPoints, maTexCoords, RING_POINTS);
}
