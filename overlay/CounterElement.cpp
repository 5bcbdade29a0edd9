/*
 * Draws an overlay texture with a number printed on top and lets scripts read, replace or add to
 * that number. Each script native finds its element through the current Tarnik object and changes
 * only its fields; the text is built afresh from the value and the format whenever RenderElement
 * runs, after the texture, so the number lies over it. The class table joins the counter's own
 * methods to a short list of common ones, and one static pointer holds it for all counters until
 * DestroyTarnikClass releases it.
 */
#include "overlay/CounterElement.h"

#include <iterator>

#include "overlay/OverlayScript.h"
#include "overlay/TextureElement.h"
#include "render/WideFormat.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

VM::VMObject* gCounterClass = nullptr;

constexpr u32 kAlignLeft = 2;
// Pairs an alignment word, as scripts pass it, with the flag that printNow takes. The flag can't
// be had from a row's index: left is 2, center 1 and right 4.
constexpr struct {
  u32 word;
  u32 flags;
} kAlignments[] = {{0x35D3B237, 2}, {0x66D24070, 1}, {0x4F518D24, 4}};  // align_left, _center, _right
const char* const kCounterAlignTexts[] = {"align_left", "align_center", "align_right"};

CounterElement* CounterThis() {
  return static_cast<CounterElement*>(TarnikObject::GetThis(int(CounterElement::TYPE_ID)));
}

const VM::VarType* CounterArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

void DGetCounter(int, int retSlot) {
  if (CounterElement* e = CounterThis()) return VM::ReturnNumber(retSlot, e->mfValue);
  VM::Error("*** CounterElement::DGetCounter - Error, could not find Tarnik Object ***\n");
  VM::ReturnNil(retSlot);
}

void DSetCounter(int nargs, int retSlot) {
  // Nil goes into the return slot first, so the early exits below leave a result behind too.
  VM::ReturnNil(retSlot);
  // The argument is tested before the object is looked up, and both before the write, so a failed
  // call leaves the old value in place.
  if (!VM::IsNumber(CounterArg(nargs, 1)))
    return VM::Error("*** CounterElement::DSetCounter - Error, value passed in is not a number ***\n");
  CounterElement* e = CounterThis();
  if (!e) return VM::Error("*** CounterElement::DSetCounter - Error, could not find Tarnik Object ***\n");
  e->mfValue = VM::GetNumber(CounterArg(nargs, 1));
}

void DIncrCounter(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (!VM::IsNumber(CounterArg(nargs, 1))) return VM::Error("Error: incrcounter() - param 1 is not a number ***\n");
  CounterElement* e = CounterThis();
  if (!e) return VM::Error("Error: incrcounter() - could not find Tarnik Object ***\n");
  // Adds to the value, so a negative argument counts down; no limit is applied at either end.
  e->mfValue += VM::GetNumber(CounterArg(nargs, 1));
}

void DCounterSetTextureMode(int nargs, int retSlot) {
  if (CounterElement* e = OverlayScript_This<CounterElement>("CounterElement", "DSetTextureMode"))
    TextureElement_ModeArgs("counterelement:settexturemode", nargs, &e->mnTextureMode, &e->mnSecondTexture);
  VM::ReturnNil(retSlot);
}

const DScriptMethod kCounterMethods[] = {
    {"getcounter", 1, DGetCounter, "counterelement_getcounter", ""},
    {"setcounter", 2, DSetCounter, "counterelement_setcounter", "a"},
    {"incrcounter", 2, DIncrCounter, "counterelement_addcounter", "a"},
    {"settexturemode", -1, DCounterSetTextureMode, "counterelement_settexturemode", "a|a"},
};
DSCRIPT_NATIVES("counterelement", kCounterMethods);

// The only common methods a counter offers.
const char* const kCommon[] = {
    "addfadeeffect", "addanimationeffect", "geteffect", "cleareffects", "getname", "getlayer", "getalpha",
    "setpos",        "setlayer",           "setalpha",  "remove",       "show",    "hide"};

}  // namespace

void CounterElement_SayAlignment(const char* native, u32 word) {
  VMNativeArgs_Word(native, "alignment", word, kCounterAlignTexts, 3, "the counter stands at the left");
}

// The base class takes height before width, the reverse of the order here. The value starts at 0
// and the alignment at left, which stays when no row matches the word.
CounterElement::CounterElement(int layer, Ostvale::Crc32* name, float x, float y, float width, float height,
                               const char16_t* format, float textOffsetX, float textOffsetY, int alignWord,
                               Ostvale::Crc32 size, float red, float green, float blue, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mfValue(0.0f),
      maFormat{},
      mnSize(size.GetValue()),
      mnAlignment(kAlignLeft),
      mfTextOffsetX(textOffsetX),
      mfTextOffsetY(textOffsetY),
      mfRed(red),
      mfGreen(green),
      mfBlue(blue),
      mnSecondTexture(0),
      mnTextureMode(TEXMODE_DEFAULT) {
  // Copies at most 31 units; maFormat was zeroed above, so the text stays terminated even when it
  // is cut. A null format leaves it empty.
  for (int i = 0; format && i < FORMAT_UNITS - 1 && format[i]; ++i) maFormat[i] = format[i];
  for (const auto& a : kAlignments)
    if (a.word == u32(alignWord)) mnAlignment = a.flags;
  // Said here, at the script's call that makes it: drawn, it shows its
  // texture alone, every frame, with nothing more said.
  if (!maFormat[0]) VM::Error("*** CounterElement::DIncrement - Error, invalid string. ***\n");
}

bool CounterElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId); }

VM::VMObject* CounterElement::GetTarnikClass() {
  return BuildTarnikClass(&gCounterClass, "counterelement", kCounterMethods, int(std::size(kCounterMethods)), kCommon,
                          int(std::size(kCommon)));
}

void CounterElement::DestroyTarnikClass() { ReleaseTarnikClass(&gCounterClass); }

void CounterElement::Format(char16_t* out, u32 max) const { WideFormat_OneFloat(out, max, maFormat, mfValue); }

void CounterElement::RenderElement() {
  TextureElement_DrawInMode(this, mnName, mnTextureMode, mnSecondTexture, 1.0f, 1.0f, 1.0f, nullptr);
  if (!maFormat[0]) return;
  char16_t text[128];
  Format(text, u32(std::size(text)));
  // The finished text is passed as an argument to "%s", not as the format itself, so a percent
  // sign left in it is printed and not read as a conversion.
  glTextMgr::printNow(mfX + mfTextOffsetX, mfY + mfTextOffsetY, mfRed, mfGreen, mfBlue, mfAlpha, int(mnAlignment),
                      mnSize, u"%s", text);
}
