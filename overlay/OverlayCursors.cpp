// The pointer cursors: one 2D cursor per controller channel, following the
// remote's pointer and fading as it leaves and enters the screen, and the 3D
// cursor, an entity held in front of the camera that follows the first
// player's pointer or glides where a script sends it.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/Matrix.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayScript.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/gx/GX.h"

namespace {

// Each update moves a channel's count by one, up to this limit without a valid pointer and back
// down to 0 with one. Leaving is reported at 5 and returning at 0, so a pointer that flickers at
// the edge for two or three updates calls no script.
enum : int { kOffscreenFrames = 5 };

// Only the hidden word is ever compared; a missing style or any other word gives the drawn style,
// 0.
enum : u32 {
  kStyleNormal = 0x218568E4,  // "normal"
  kStyleHidden = 0x3474A6FF,
};

enum : u16 { kPointerValid = INPUT_POINTER_VALID };

// Screen units of a pointer coordinate (-1 to 1).
float PointerX(float px) { return (1.0f + px) * 0.5f * ORTHO_W; }
// The pointer's y grows upwards and the screen's downwards, so the sign is turned: 1 gives 0 and
// -1 gives ORTHO_H.
float PointerY(float py) { return (py - 1.0f) / -2.0f * ORTHO_H; }

void CursorKeep(VM::VMObject** slot, VM::VMObject* function) { OverlayScript_Keep(slot, function); }
void CursorCallHeld(VM::VMObject* function, const VM::VarType* args, int nargs) {
  OverlayScript_Call(function, args, nargs);
}

// The script receives the channel counted from 1, not the player number: channel 0 arrives as 1,
// whichever player holds it.
void CallOffscreen(VM::VMObject* callback, int channel, bool off) {
  VM::VarType args[2];
  VM::SetNumber(&args[0], float(channel + 1));
  VM::SetBool(&args[1], off ? 1 : 0);
  CursorCallHeld(callback, args, 2);
}

// The 3D cursor's target in camera space for a cursor position.
V_t Target3D(const OverlayDesc* d, float x, float y) {
  // A cursor at x 0 gives xpos and one at ORTHO_W gives xpos + width. With the descriptor's
  // defaults that is -1.95 to 2.85 across the screen. The depth does not depend on the cursor.
  return {d->cursor3d.xpos + d->cursor3d.width * x / ORTHO_W, d->cursor3d.ypos + d->cursor3d.height * y / ORTHO_H,
          d->cursor3d.zpos};
}

}  // namespace

// Players count from 1 and their channel is looked up in the controller manager, so a player's
// cursor may change from call to call. The result is null without a manager, for a number out of
// range and for a player with no channel, and callers must test it. It points into maCursor and is
// not theirs to free.
OverlayCursor* Overlay::PlayerCursor(int player) {
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!c || player < 1 || player > OVERLAY_CHANNELS) return nullptr;
  const int channel = c->playerChannel[player - 1];
  if (channel < 0 || channel >= OVERLAY_CHANNELS) return nullptr;
  return &maCursor[channel];
}

// This only records the wish; the remote is switched by the next UpdateCursors, which acts on
// changed2D. The style is one value for the whole overlay, not one per player, and RenderCursorsCB
// draws the 2D cursors only while it is 0.
void Overlay::SetCursorEnable(int player, int on, int style) {
  OverlayCursor* cursor = PlayerCursor(player);
  if (!cursor) return;
  cursor->on2D = s8(on);
  cursor->changed2D = 1;
  mnCursorStyle = s8(on ? style : -1);
}

// A player with no channel answers 0, the same as a cursor that is switched off.
int Overlay::GetCursorEnable(int player) {
  const OverlayCursor* cursor = PlayerCursor(player);
  return cursor ? cursor->on2D : 0;
}

int Overlay::Get3DCursorEnable(int player) {
  const OverlayCursor* cursor = PlayerCursor(player);
  return cursor ? cursor->on3D : 0;
}

// A player with no channel is where a channel with nothing behind it is.
void Overlay::GetCursorPos(float* x, float* y, int player) {
  const OverlayCursor* cursor = PlayerCursor(player);
  *x = cursor ? cursor->x : -1.0f;
  *y = cursor ? cursor->y : -1.0f;
}

// Moves the glide by one step per update until the elapsed time reaches the duration; that last
// update ends the glide without a step. With a duration of 0 the first update therefore ends it at
// once. While no mesh is set the timer stands still and the end callback waits.
void Overlay::UpdateCursorMoveTimer(float dt) {
  const OverlayDesc* d = static_cast<const OverlayDesc*>(mpOverlayDesc);
  if (!d || d->cursor3d.mesh == 0 || !mnMoveActive) return;
  mfMoveElapsed += dt;
  if (mfMoveElapsed < mfMoveDuration) {
    Set3DCursorPos(this, dt);
    return;
  }
  // Cleared before the callback runs, because the callback may start another glide and clearing
  // afterwards would stop that one.
  mnMoveActive = 0;
  if (VM::VMObject* cb = mpMoveEndCB) {
    // The slot is emptied first for the same reason: a new glide may store its own callback there.
    // The local variable then carries the hold on the function, which is given up only after the
    // call has returned.
    mpMoveEndCB = nullptr;
    CursorCallHeld(cb, nullptr, 0);
    VM::UnlockObject(cb);
  }
}

// The descriptor must be in place, as it is read without a test. Its size is copied once and
// RenderCursorsCB draws from the copy, while the offsets are read from the descriptor at each
// drawing.
void Overlay::SetupCursors() {
  mnCursorStyle = 0;
  mfCursorSize = static_cast<const OverlayDesc*>(mpOverlayDesc)->cursor.size;
  if (ControllerMgr* c = ControllerMgr::mpInstance) c->TurnAllWiiPointersOff();
}

// For each channel the order is visibility and fading, then pending on or off requests, then the
// position. Alpha moves by dt and stays within 0 to 1, so a full fade takes updates whose dt adds
// up to 1, for example ten of 0.1.
void Overlay::UpdateCursors(float dt) {
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!c) return;
  for (int channel = 0; channel < OVERLAY_CHANNELS; ++channel) {
    OverlayCursor& cur = maCursor[channel];
    Input* in = c->channelInput[channel];
    // A channel with no input, or an idle one without a player, only has its position parked. Its
    // counts, alpha and pending changes stay as they are until it is in use again.
    if (!in || (in->state == 0 && c->channelPlayer[channel] == 0)) {
      cur.x = cur.y = -1.0f;
      continue;
    }
    if (!(in->flags & kPointerValid)) {
      if (cur.offscreenCount < kOffscreenFrames) ++cur.offscreenCount;
      // offscreenReported makes this a single call for each departure, however long the pointer
      // stays away. It is set before the script runs.
      if (mpOffscreenCB && !cur.offscreenReported && cur.offscreenCount >= kOffscreenFrames && cur.on2D) {
        cur.offscreenReported = 1;
        CallOffscreen(mpOffscreenCB, channel, true);
      }
      cur.alpha = std::max(0.0f, cur.alpha - dt);
    } else {
      if (cur.offscreenCount > 0) --cur.offscreenCount;
      // Sent only after a departure was reported, so the script never hears of a return without
      // one.
      if (mpOffscreenCB && cur.offscreenReported && cur.offscreenCount <= 0 && (cur.on2D || cur.on3D)) {
        cur.offscreenReported = 0;
        CallOffscreen(mpOffscreenCB, channel, false);
      }
      cur.alpha = std::min(1.0f, cur.alpha + dt);
    }
    // With both cursors off, a pending change of either kind switches the remote's pointer off and
    // is used up. The position is not updated from here on and keeps its last value.
    if (!cur.on2D && !cur.on3D) {
      for (u8* changed : {&cur.changed2D, &cur.changed3D}) {
        if (!*changed) continue;
        c->TurnWiiPointerOff(in);
        *changed = 0;
      }
      continue;
    }
    // The remote is switched on once per change, not at every update. If both changes are pending,
    // the 2D one is served now and the 3D one at the next update.
    if (cur.on2D && cur.changed2D) {
      c->TurnWiiPointerOn(in);
      cur.changed2D = 0;
    } else if (cur.on3D && cur.changed3D) {
      c->TurnWiiPointerOn(in);
      cur.changed3D = 0;
    }
    cur.x = PointerX(in->pointerX);
    cur.y = PointerY(in->pointerY);
  }
}

// Draws the 2D cursors when the style allows it, then places the 3D cursor's entity, which does
// not depend on the style or on the controller manager.
void Overlay::RenderCursorsCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  const OverlayDesc* d = static_cast<const OverlayDesc*>(o->mpOverlayDesc);
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!d) return;
  if (c && o->mnCursorStyle == 0) {
    GL_PushOrtho();
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    for (int channel = 0; channel < OVERLAY_CHANNELS; ++channel) {
      const int player = c->channelPlayer[channel];
      const Input* in = c->channelInput[channel];
      const OverlayCursor& cur = o->maCursor[channel];
      if (player < 1 || player > OVERLAY_CHANNELS || !in || in->state == 0 || !cur.on2D) continue;
      // Colour and texture go with the player, position and alpha with the channel. Player 1 on
      // channel 2 keeps the first colour and the first texture.
      const f32* colour = o->maCursorColour[player - 1];
      glColor4f(colour[0], colour[1], colour[2], cur.alpha);
      GL_TextureGiven(d->cursortexture[player - 1].texture, "the overlay descriptor's \"cursortexture\"",
                      "global/global.wii");
      glBindTexture(GL_TEXTURE_2D, d->cursortexture[player - 1].texture);
      // Both sides come from the screen's width, so the piece is square in screen units; a size of
      // 0.05 makes it a twentieth of the width.
      const float s = o->mfCursorSize * ORTHO_W;
      const float x0 = d->cursor.xoffset + cur.x, y1 = d->cursor.yoffset + cur.y;
      RenderPiece(x0, y1 - s, s, s, 0);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    GL_PopOrtho();
  }
  // With a dt of 0 a glide is placed again but not advanced. A cursor that follows the pointer
  // does take a step here, because its step is counted per call and not by time.
  if (d->cursor3d.mesh != 0 && o->maCursor[0].on3D) Set3DCursorPos(o, 0);
}

// Works out a position in camera space, kept in maf3DPos between calls, and writes the entity's
// matrices from it. A glide sets the position outright from the moved cursor; otherwise it eases
// towards the first player's pointer. maf3DPos is used as a V_t and must keep that layout.
void Overlay::Set3DCursorPos(Overlay* o, float dt) {
  const OverlayDesc* d = static_cast<const OverlayDesc*>(o->mpOverlayDesc);
  if (!d) return;
  // The entity is looked up by its identifier at each call, so one that has gone is simply
  // skipped.
  ComponentContainer* entity = ComponentContainerMgr::FindContainer(int(u32(d->cursor3d.mesh)));
  if (!entity) return;
  const bool wide = Brashwing_isWideScreen != 0;
  V_t& p = *reinterpret_cast<V_t*>(o->maf3DPos);
  if (o->mnMoveActive && o->miMoveIndex >= 0 && o->miMoveIndex < OVERLAY_CHANNELS) {
    OverlayCursor& cur = o->maCursor[o->miMoveIndex];
    cur.x += o->mfMoveVelX * dt;
    cur.y += o->mfMoveVelY * dt;
    V_t target = Target3D(d, cur.x, cur.y);
    if (wide) {
      target.x *= 1.05f - 16.0f / ORTHO_W;
      target.y *= 0.8f + 16.0f / ORTHO_H;
    }
    p = target;
    // Restarts the easing, so that the cursor drifts back to the pointer after a glide instead of
    // jumping to it.
    o->mf3DBlend = 0;
  } else {
    float x = -1.0f, y = -1.0f;
    o->GetCursorPos(&x, &y, 1);
    const V_t target = Target3D(d, x, y);
    // The share of the remaining distance grows by 0.025 per call: 0.025, then 0.05, and after 40
    // calls from 0 it is 1 and the position meets its target in a single step.
    o->mf3DBlend = std::min(1.0f, o->mf3DBlend + 0.025f);
    p.x += o->mf3DBlend * (target.x - p.x);
    p.y += o->mf3DBlend * (target.y - p.y);
    p.z += o->mf3DBlend * (target.z - p.z);
    if (wide) {
      p.x *= 1.05f - 16.0f / ORTHO_W;
      p.y *= 1.1f + 16.0f / ORTHO_H;
    }
  }
  Mtx_t world;
  Cursor3DMatrix(d, p, &world);
  // Both matrices get the same value, because the position has already been taken to world space.
  entity->local = world;
  entity->world = world;
  entity->flags |= CONTAINER_MOVABLE;
}

// The translation sits in elements 12 to 14. Placing comes before the camera's matrix, so the
// position is relative to the camera and the cursor moves with it.
void Overlay::Cursor3DMatrix(const OverlayDesc* d, const V_t& position, Mtx_t* out) {
  Mtx_t placed;
  Mtx_Identity(&placed);
  placed.m[12] = position.x;
  placed.m[13] = position.y;
  placed.m[14] = position.z;
  ComponentContainer_MtxConcat(&placed, &Elmvar_CamToWorldMtx, out);
  const float ax = d->cursor3d.xangle, ay = d->cursor3d.yangle, az = d->cursor3d.zangle;
  if (ax > 0 || ay > 0 || az > 0) {
    Mtx_t turn, turned;
    Mtx_Euler(&turn, ax, ay, az);
    // The turn goes in front of the placement, so the mesh turns about its own origin and does not
    // swing round the camera. The product needs a matrix of its own because out is still being
    // read.
    ComponentContainer_MtxConcat(&turn, out, &turned);
    *out = turned;
  }
}

// ---- Script methods -------------------------------------------------------------------------------

namespace {

const VM::VarType* CursorArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
int IntOf(const VM::VarType* v) { return OverlayScript_Int(v, 0); }

// Script arguments start at slot 1, so nargs > 2 means that a second one was given; without it the
// cursor is switched on. The style matters only when switching on.
void DSetCursorEnable(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  if (o && nargs > 1) {
    const int on = nargs > 2 ? int(VMNativeArgs_Flag(CursorArg(nargs, 2))) : 1;
    const u32 word = nargs > 3 && VM::IsUserdata(CursorArg(nargs, 3)) ? CursorArg(nargs, 3)->payload : 0;
    o->SetCursorEnable(IntOf(CursorArg(nargs, 1)), on, word == kStyleHidden ? 1 : 0);
  }
  VM::ReturnNil(retSlot);
}

// Whole numbers from 0 to 255 become 0 to 1, so 51 is stored as 0.2. The colour belongs to the
// player number and can be set before that player has a channel.
void DSetCursorColor(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const int player = IntOf(CursorArg(nargs, 1));
  if (o && player >= 1 && player <= OVERLAY_CHANNELS)
    for (int i = 0; i < 3; ++i) o->maCursorColour[player - 1][i] = float(IntOf(CursorArg(nargs, 2 + i))) / 255.0f;
  VM::ReturnNil(retSlot);
}

// Works on channel 0 whoever holds it, the same channel RenderCursorsCB looks at. The remote's
// pointer is switched by the next UpdateCursors.
void DSet3DCursorEnable(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    o->maCursor[0].on3D = s8(VMNativeArgs_Flag(CursorArg(nargs, 1)));
    o->maCursor[0].changed3D = 1;
  }
  VM::ReturnNil(retSlot);
}

// Writes into the descriptor record itself. Anything that is not an identifier stores 0, which
// stops both the placing of the 3D cursor and the glide timer.
void DSet3DCursorMesh(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    if (OverlayDesc* d = o->SafeDesc())
      d->cursor3d.mesh = VM::IsUserdata(CursorArg(nargs, 1)) ? CursorArg(nargs, 1)->payload : 0;
  }
  VM::ReturnNil(retSlot);
}

// Answers in fractions of the screen, so a cursor halfway across gives 0.5. The result is nil for
// a player with no channel or when no table could be made.
void DGetCursorPos(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const OverlayCursor* cursor = o ? o->PlayerCursor(IntOf(CursorArg(nargs, 1))) : nullptr;
  VM::VMObject* table = nullptr;
  if (cursor) {
    const V_t position = {cursor->x / ORTHO_W, cursor->y / ORTHO_H, 0.0f};
    table = DScriptMgr::PosAngle2Table(&position, 0.0f);
  }
  if (table)
    VM::ReturnTable(retSlot, table);
  else
    VM::ReturnNil(retSlot);
}

// Anything but a function stores null, which is how a script takes its callback away.
void DSetCursorOffscreenCB(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    const VM::VarType* v = CursorArg(nargs, 1);
    CursorKeep(&o->mpOffscreenCB, VM::IsFunction(v) ? VM::GetFunction(v) : nullptr);
  }
  VM::ReturnNil(retSlot);
}

// The target is in fractions of the screen and the velocity in screen units per unit of time. From
// a quarter of the width to x 0.75 in a time of 2 gives a velocity of ORTHO_W / 4. The three
// numbers and the player must all be given, or nothing changes.
void DMoveCursorPos(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const int player = IntOf(CursorArg(nargs, 4));
  if (o && nargs > 4 && player >= 1 && player <= OVERLAY_CHANNELS) {
    const int slot = player - 1;
    const float x = VM::GetNumber(CursorArg(nargs, 1)), y = VM::GetNumber(CursorArg(nargs, 2));
    const float time = VM::GetNumber(CursorArg(nargs, 3));
    o->miMoveIndex = slot;
    o->mnMoveActive = 1;
    o->mfMoveDuration = time;
    o->mfMoveElapsed = 0;
    const VM::VarType* cb = CursorArg(nargs, 5);
    // Stored even when none is given, so that the callback of an unfinished glide is not called
    // for this one.
    CursorKeep(&o->mpMoveEndCB, VM::IsFunction(cb) ? VM::GetFunction(cb) : nullptr);
    // A glide of no time (or of none that is a number) gives no velocity
    // that is a number: it ends at the next update without moving, and the
    // drawing's placement before that update must not move it by 0 x inf.
    const float vx = (x * ORTHO_W - o->maCursor[slot].x) / time, vy = (y * ORTHO_H - o->maCursor[slot].y) / time;
    o->mfMoveVelX = std::isfinite(vx) ? vx : 0.0f;
    o->mfMoveVelY = std::isfinite(vy) ? vy : 0.0f;
  }
  VM::ReturnNil(retSlot);
}

// The argument count includes the object itself in slot 0, so the four numbers of "setcursorcolor"
// make 5.
const DScriptMethod kCursorMethods[] = {
    {"setcursorenable", -1, DSetCursorEnable, "overlay_setcursorenable", "|naa"},
    {"setcursorcolor", 5, DSetCursorColor, "overlay_setcursorcolor", "nnnn"},
    {"set3dcursorenable", -1, DSet3DCursorEnable, "overlay_set3dcursorenable", "a"},
    {"set3dcursormesh", 2, DSet3DCursorMesh, "overlay_set3dcursormesh", "|a"},
    {"getcursorpos", 2, DGetCursorPos, "overlay_getcursorpos", "n"},
    {"setcursoroffscreencb", 2, DSetCursorOffscreenCB, "overlay_setcursoroffscreencb", "|f"},
    {"movecursorpos", -1, DMoveCursorPos, "overlay_movecursorpos", "nnnn|a"},
};
DSCRIPT_NATIVES("overlay", kCursorMethods);

}  // namespace

void Overlay_AddCursorMethods(VM::VMObject* classTable) {
  OverlayScript_AddMethods(classTable, kCursorMethods, int(std::size(kCursorMethods)));
}
