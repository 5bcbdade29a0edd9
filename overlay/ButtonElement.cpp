/*
 * Handles a rotatable screen rectangle that a remote's pointer can enter, leave and press, and
 * lets scripts move and configure it. Script methods look up their object, check the arguments,
 * change the fields and then rebuild the corners. Update turns one channel's pointer into screen
 * units, tests it against those corners and runs the script callbacks. The corners are a cache of
 * position, size and angle, so a change to any of these must be followed by ComputeCorners or the
 * hit test uses the old place.
 */
#include "overlay/ButtonElement.h"

#include <cmath>
#include <iterator>

#include "overlay/Overlay.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayScript.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

VM::VMObject* gButtonClass = nullptr;

// The remote button of each button index.
const u32 kPressMasks[] = {0x80000, 0x200000, 0x100000, 0x40000};

// Passing this value to SetUserData clears the user data and releases the object it held.
const VM::VarType kButtonNil = {VM::TYPE_NIL, 0, 0};
const VM::VarType* ButtonArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

ButtonElement* ButtonThis() { return static_cast<ButtonElement*>(TarnikObject::GetThis(int(ButtonElement::TYPE_ID))); }

// The object, or null after the message naming the method.
ButtonElement* Found(const char* method) {
  ButtonElement* b = ButtonThis();
  if (!b) TarnikObject::ReportMissing("ButtonElement", method);
  return b;
}

// The number arguments from slot 1, or false after the method's message.
bool Numbers(const char* method, int nargs, int count) {
  for (int i = 1; i <= count; ++i) {
    if (VM::IsNumber(ButtonArg(nargs, i))) continue;
    VM::Error("*** ButtonElement::%s - Error, value passed in is not a number ***\n", method);
    return false;
  }
  return true;
}

float ButtonNum(int nargs, int slot) { return VM::GetNumber(ButtonArg(nargs, slot)); }

// Runs a setter of the method's numbers on the button, then turns the corners.
template <typename Set>
void Setter(const char* method, int nargs, int count, Set set) {
  // All the numbers are checked before the setter runs, so a bad second argument to setpos leaves
  // both coordinates unchanged.
  ButtonElement* b = Found(method);
  if (!b || !Numbers(method, nargs, count)) return;
  set(b);
  b->ComputeCorners();
}

void DSetEnabled(int nargs, int retSlot) {
  if (ButtonElement* b = Found("DSetEnabled")) {
    if (!VM::IsBool(ButtonArg(nargs, 1))) {
      VM::Error("*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***\n");
    } else {
      b->mnEnabled = VM::GetBool(ButtonArg(nargs, 1)) ? 1 : 0;
      // Highlights are cleared without a leave callback. A pointer still inside an enabled button
      // therefore counts as entering again at the next Update, even if the button was enabled
      // already.
      for (u8& h : b->manHighlighted) h = 0;
    }
  }
  VM::ReturnNil(retSlot);
}

void DButtonRemove(int, int retSlot) {
  if (ButtonElement* b = Found("DRemove")) {
    // The flag is cleared before the overlay is told, because the overlay may delete the button in
    // that call; b must not be used after it.
    b->mnEnabled = 0;
    if (Overlay::mpOverlay) Overlay::mpOverlay->RemoveButtonElement(b);
  }
  VM::ReturnNil(retSlot);
}

void DButtonSetPos(int nargs, int) {
  Setter("DSetPos", nargs, 2, [nargs](ButtonElement* b) {
    // Scripts give positions as fractions of the screen: 0.5 becomes half of ORTHO_W before the
    // anchor mode is applied.
    b->mfX = OverlayElement::GetHDPosX(b->miAnchorMode, ORTHO_W * ButtonNum(nargs, 1));
    b->mfY = OverlayElement::GetHDPosY(b->miAnchorMode, ORTHO_H * ButtonNum(nargs, 2));
  });
}

void DButtonSetXPos(int nargs, int) {
  Setter("DSetXPos", nargs, 1, [nargs](ButtonElement* b) {
    b->mfX = OverlayElement::GetHDPosX(b->miAnchorMode, ORTHO_W * ButtonNum(nargs, 1));
  });
}

void DButtonSetYPos(int nargs, int) {
  Setter("DSetYPos", nargs, 1, [nargs](ButtonElement* b) {
    b->mfY = OverlayElement::GetHDPosY(b->miAnchorMode, ORTHO_H * ButtonNum(nargs, 1));
  });
}

// A stretched button on a wide screen moves in wide units, any other in 4:3
// units.
bool Stretched(const ButtonElement* b) { return Brashwing_isWideScreen && b->miAnchorMode == ANCHOR_STRETCH; }

void DButtonAddXPos(int nargs, int) {
  // A move is scaled directly and not passed through GetHDPosX, since it is a distance added to a
  // position that is already converted.
  Setter("DAddXPos", nargs, 1,
         [nargs](ButtonElement* b) { b->mfX += ButtonNum(nargs, 1) * (Stretched(b) ? ORTHO_W : ORTHO_SD_W); });
}

void DButtonAddYPos(int nargs, int) {
  Setter("DAddYPos", nargs, 1,
         [nargs](ButtonElement* b) { b->mfY += ButtonNum(nargs, 1) * (Stretched(b) ? ORTHO_H : ORTHO_SD_H); });
}

void DButtonSetHeight(int nargs, int) {
  Setter("DSetHeight", nargs, 1, [nargs](ButtonElement* b) {
    b->mfHeight = OverlayElement::GetHDPosH(b->miAnchorMode, ORTHO_H * ButtonNum(nargs, 1));
  });
}

void DButtonSetWidth(int nargs, int) {
  Setter("DSetWidth", nargs, 1, [nargs](ButtonElement* b) {
    b->mfWidth = OverlayElement::GetHDPosW(b->miAnchorMode, ORTHO_W * ButtonNum(nargs, 1));
  });
}

void DButtonSetAngle(int nargs, int) {
  // Degrees, taken as given; ComputeCorners turns them into radians.
  Setter("DSetAngle", nargs, 1, [nargs](ButtonElement* b) { b->mfAngle = ButtonNum(nargs, 1); });
}

void DSetUserData(int nargs, int) {
  // The count includes the object itself, so 2 means one argument was given. Any other count
  // clears the user data.
  if (ButtonElement* b = Found("DSetUserData")) b->SetUserData(nargs == 2 ? ButtonArg(nargs, 1) : &kButtonNil);
}

void DSetCallbacks(int nargs, int) {
  ButtonElement* b = Found("DSetCallbacks");
  if (!b) return;
  // Each callback is replaced only by a userdata value; any other type, nil included, leaves the
  // earlier one in place.
  if (VM::IsUserdata(ButtonArg(nargs, 1))) b->mnHighlightCallback = VM::GetUserdata(ButtonArg(nargs, 1));
  if (VM::IsUserdata(ButtonArg(nargs, 2))) b->mnPressCallback = VM::GetUserdata(ButtonArg(nargs, 2));
}

void DSetPlayerCB(int nargs, int) {
  if (ButtonElement* b = Found("DSetPlayerCB")) b->mnPassPlayer = VMNativeArgs_Flag(ButtonArg(nargs, 1)) ? 1 : 0;
}

// The number after each name counts the object too, so setpos has 3 for its two coordinates. The
// setuserdata entry has -1, and its function looks at the argument count itself.
const DScriptMethod kButtonMethods[] = {
    {"setenabled", 2, DSetEnabled, nullptr, "a"},      {"remove", 1, DButtonRemove, nullptr, ""},
    {"setpos", 3, DButtonSetPos, nullptr, "aa"},       {"setxpos", 2, DButtonSetXPos, nullptr, "a"},
    {"setypos", 2, DButtonSetYPos, nullptr, "a"},      {"addxpos", 2, DButtonAddXPos, nullptr, "a"},
    {"addypos", 2, DButtonAddYPos, nullptr, "a"},      {"setheight", 2, DButtonSetHeight, nullptr, "a"},
    {"setwidth", 2, DButtonSetWidth, nullptr, "a"},    {"setuserdata", -1, DSetUserData, nullptr, "|a"},
    {"setcallbacks", 3, DSetCallbacks, nullptr, "aa"}, {"setplayercb", 2, DSetPlayerCB, nullptr, "a"},
    {"setangle", 2, DButtonSetAngle, nullptr, "a"},
};
DSCRIPT_NATIVES("buttonelement", kButtonMethods);

}  // namespace

// Takes screen units, not the fractions that the script setters take. A button index outside the
// mask table gives a mask of 0, which matches no press, so such a button can be highlighted but
// its press callback never runs.
ButtonElement::ButtonElement(float x, float y, float width, float height, int highlightCallback, int pressCallback,
                             int buttonIndex, int anchorMode)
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
      mnPressMask(buttonIndex >= 0 && buttonIndex < int(std::size(kPressMasks)) ? kPressMasks[buttonIndex] : 0),
      miAnchorMode(anchorMode),
      mfAngle(0),
      maCorners{},
      mUserData{VM::TYPE_NIL, 0, 0} {
  if (Brashwing_isWideScreen) {
    mfX = OverlayElement::GetHDPosX(anchorMode, x);
    mfY = OverlayElement::GetHDPosY(anchorMode, y);
    mfWidth = OverlayElement::GetHDPosW(anchorMode, width);
    mfHeight = OverlayElement::GetHDPosH(anchorMode, height);
  }
  // Must come last, as it reads the converted rectangle and the angle.
  ComputeCorners();
}

ButtonElement::~ButtonElement() { SetUserData(&kButtonNil); }

void ButtonElement::SetUserData(const VM::VarType* value) {
  VM::VMObject* next = value->type == VM::TYPE_NIL ? nullptr : VM::ValueObject(value);
  // The new object is locked before the old one is unlocked. If both are the same object, the
  // other order would leave it without this button's lock for a moment.
  if (next) VM::LockObject(next);
  if (VM::VMObject* held = mUserData.type == VM::TYPE_NIL ? nullptr : VM::ValueObject(&mUserData))
    VM::UnlockObject(held);
  mUserData = *value;
}

// Turns the rectangle about its centre. The unturned corners run (x, y), (x, y+h), (x+w, y+h),
// (x+w, y), and IsInside depends on that order. At 90 degrees an offset of (1, 0) from the centre
// becomes (0, -1), so a 10 by 4 rectangle at the origin has its first corner moved from (0, 0) to
// (3, 7).
void ButtonElement::ComputeCorners() {
  const float a = mfAngle * 3.14159265f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float cx = mfX + mfWidth / 2, cy = mfY + mfHeight / 2;
  const float px[4] = {mfX, mfX, mfX + mfWidth, mfX + mfWidth};
  const float py[4] = {mfY, mfY + mfHeight, mfY + mfHeight, mfY};
  for (int i = 0; i < 4; ++i) {
    const float dx = px[i] - cx, dy = py[i] - cy;
    maCorners[i] = {cx + dx * c + dy * s, cy - dx * s + dy * c, 0.0f};
  }
}

bool ButtonElement::IsInside(float x, float y) const {
  for (int i = 0; i < 4; ++i) {
    const V_t& p = maCorners[i];
    const V_t& q = maCorners[(i + 1) % 4];
    // The cross product tells on which side of the edge the point lies. For an edge from (0, 0) to
    // (0, 4) it is -4x: x = 5 gives -20 and passes, x = -1 gives 4 and fails, and x = 0 gives 0,
    // which counts as inside. Turning keeps the corner order, so one sign serves every angle.
    if ((y - p.y) * (q.x - p.x) - (x - p.x) * (q.y - p.y) > 0) return false;
  }
  return true;
}

void ButtonElement::Update(int channel, float) {
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!mnEnabled || removed_ || !c || channel < 0 || channel >= OVERLAY_CHANNELS) return;
  const Input* in = c->channelInput[channel];
  const int player = c->channelPlayer[channel];
  const bool present = in && in->state != 0;
  // Without a valid pointer the point stays just off the screen, so the channel normally takes the
  // leave path below.
  float px = -1.0f, py = -1.0f;
  if (present && (in->flags & INPUT_POINTER_VALID)) {
    // The pointer runs from -1 to 1 on both axes, and y is flipped: pointerY 1 maps to 0 and -1 to
    // ORTHO_H.
    px = (1.0f + in->pointerX) * 0.5f * ORTHO_W;
    py = (in->pointerY - 1.0f) / -2.0f * ORTHO_H;
  }
  // The callback's arguments after the first: the user data and, when asked
  // for, the player number.
  auto call = [this, player](u32 name, const VM::VarType* first) {
    // Room for the longest call: edge, user data, player. A press has no edge, so its user data
    // comes first. The player number is added only behind user data; with nil user data
    // mnPassPlayer has no effect.
    VM::VarType args[3];
    int n = 0;
    if (first) args[n++] = *first;
    if (mUserData.type != VM::TYPE_NIL) {
      args[n++] = mUserData;
      if (mnPassPlayer) VM::SetNumber(&args[n++], float(player));
    }
    DScriptMgr::CallWith({name, nullptr}, args, n, "ButtonElement");
  };
  // Reads the button after a callback may have removed it, which works because the overlay keeps a
  // removed button until its pass is over.
  auto gone = [this] { return removed_ || !mnEnabled; };
  VM::VarType edge;
  if (present && IsInside(px, py)) {
    // Entering is reported once per channel, with edge 0, and not again while the pointer stays
    // inside.
    if (!manHighlighted[channel] && mnHighlightCallback) {
      VM::SetNumber(&edge, 0.0f);
      call(mnHighlightCallback, &edge);
      // Returning here keeps the highlight flag at 0 when the callback disabled the button;
      // setting it below would undo that clearing.
      if (gone()) return;
    }
    manHighlighted[channel] = 1;
    // Can fire in the same frame as the entry. It is the last step of this path because the
    // callback may remove the button.
    if (mnPressCallback && (in->pressed & mnPressMask)) call(mnPressCallback, nullptr);
    return;
  }
  const bool was = manHighlighted[channel] != 0;
  // Cleared before the leave callback, which gets edge 1, so that nothing of the button is touched
  // afterwards.
  manHighlighted[channel] = 0;
  if (was && mnHighlightCallback) {
    VM::SetNumber(&edge, 1.0f);
    call(mnHighlightCallback, &edge);
  }
}

bool ButtonElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId); }

VM::VMObject* ButtonElement::GetTarnikClass() {
  // Built on first use and shared by all buttons; after DestroyTarnikClass the next call builds it
  // again.
  if (!gButtonClass)
    gButtonClass = DScriptMgr::NewClassTable("buttonelement", kButtonMethods, int(std::size(kButtonMethods)));
  return gButtonClass;
}

void ButtonElement::DestroyTarnikClass() {
  if (gButtonClass) VM::UnlockObject(gButtonClass);
  gButtonClass = nullptr;
}
