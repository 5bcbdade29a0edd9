/*
 * Draws a score as a row of windows that scroll over a strip texture, and lets scripts start and
 * stop the scrolling. The natives check their arguments and call the element, which records a cell
 * for the digits concerned, a speed and a spin state. Measure turns cells into texel targets once
 * the strip's height is known; Update then moves mfCurrent towards mfTarget and RenderElement maps
 * it to texture coordinates. The tick sound follows STATE_SPIN: it starts when a digit has some
 * way to go and stops when all have arrived.
 */
#include "overlay/RollingScoreElement.h"

#include <cmath>
#include <iterator>

#include "core/Assert.h"
#include "core/Mem.h"
#include "core/Saturate.h"
#include "core/Singleton.h"
#include "data/StreamDataEntry.h"
#include "data/TexRom.h"
#include "overlay/OverlayScript.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

namespace {

using Ostvale::Sound::SoundEmitter;

VM::VMObject* gRollingScoreClass = nullptr;

// Windows beyond any score a script can give, and a bound on the block.
constexpr int kMaxDigits = 64;

// A null name becomes 0, which Request takes as no texture to ask for.
u32 RollingScoreNameOf(Ostvale::Crc32* name) { return name ? name->GetValue() : 0; }

TexRomStr* Request(u32 name) { return name ? TexRomStr::Create(name, 0, 0) : nullptr; }

RollingScoreElement* RollingScoreThis() {
  return static_cast<RollingScoreElement*>(TarnikObject::GetThis(int(RollingScoreElement::TYPE_ID)));
}

const VM::VarType* ScoreArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }

void DSpinAesthetic(int nargs, int retSlot) {
  // The result is written before the checks, so each early return below leaves it set. The
  // argument is checked ahead of the object, so a wrong value is reported even when the element is
  // gone.
  VM::ReturnNil(retSlot);
  if (!VM::IsNumber(ScoreArg(nargs, 1))) {
    VM::Error("*** RollingScoreElement::DSpinAesthetic - Error, value passed in is not a number ***\n");
    return;
  }
  if (RollingScoreElement* e = RollingScoreThis())
    e->SpinAesthetic(VM::GetNumber(ScoreArg(nargs, 1)));
  else
    VM::Error("**** RollingScoreElement::DSpingAesthetic - Error, could not find Tarnik Object ***\n");
}

void DSpinToDesiredNum(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (!VM::IsNumber(ScoreArg(nargs, 1)) || !VM::IsNumber(ScoreArg(nargs, 2))) {
    VM::Error("*** RollingScoreElement::DSpinToDesiredNum - Error, a value passed in is not a number ***\n");
    return;
  }
  // Slot 1 is the number, cut to an integer; slot 2 is the speed and keeps its fraction.
  if (RollingScoreElement* e = RollingScoreThis())
    e->SpinToDesiredNum(Sat_TruncS32(VM::GetNumber(ScoreArg(nargs, 1))), VM::GetNumber(ScoreArg(nargs, 2)));
  else
    VM::Error("*** RollingScoreElement::DSpinToDesiredNum - Error, could not find Tarnik Object ***\n");
}

void DSpinToBlanks(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (!VM::IsNumber(ScoreArg(nargs, 1))) {
    VM::Error("*** RollingScoreElement::DSpinToBlanks - Error, value passed in is not a number ***\n");
    return;
  }
  if (RollingScoreElement* e = RollingScoreThis())
    e->SpinToBlanks(VM::GetNumber(ScoreArg(nargs, 1)));
  else
    VM::Error("**** RollingScoreElement::DSpinToBlanks - Error, could not find Tarnik Object ***\n");
}

void DStopSpinAndSnap(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (RollingScoreElement* e = RollingScoreThis())
    e->StopSpinAndSnap();
  else
    VM::Error("**** RollingScoreElement::DStopSpinAndSnap - Error, could not find Tarnik Object ***\n");
}

const DScriptMethod kScoreMethods[] = {
    {"spinaesthetic", 2, DSpinAesthetic, nullptr, "a"},
    {"spintodesirednum", 3, DSpinToDesiredNum, nullptr, "aa"},
    {"spintoblanks", 2, DSpinToBlanks, nullptr, "a"},
    {"stopspinandsnap", 1, DStopSpinAndSnap, nullptr, ""},
};
DSCRIPT_NATIVES("rollingscoreelement", kScoreMethods);

}  // namespace

RollingScoreElement::RollingScoreElement(Ostvale::Crc32* separatorStrip, Ostvale::Crc32* digitStrip, float gap,
                                         int digitCount, void (*)(OverlayElement*), Ostvale::Crc32* frame, float x,
                                         float y, float height, float width, int layer, float alpha, int visible,
                                         int anchorMode)
    : OverlayElement(frame, x, y, height, width, layer, alpha, visible, anchorMode),
      miSpinState(STATE_IDLE),
      mpDigits(nullptr),
      miDigitCount(0),
      mpDigitStrip(nullptr),
      mpFrame(nullptr),
      mpSeparatorStrip(nullptr),
      mnDigitStrip(RollingScoreNameOf(digitStrip)),
      mnFrame(RollingScoreNameOf(frame)),
      mnSeparatorStrip(RollingScoreNameOf(separatorStrip)),
      mfDigitWidth(0),
      mfSpeed(0),
      mfDigitGap(0),
      mfTexelScale(0),
      mpTickSound(nullptr),
      mfDigitHeight(0),
      mfStripHeight(0) {
  BRASH_ASSERT(digitCount >= 1, "a rolling score has one digit window or more");
  const int count = digitCount < 1 ? 1 : digitCount > kMaxDigits ? kMaxDigits : digitCount;
  mpDigits = static_cast<RollingNumber*>(_Mem_Alloc(u32(sizeof(RollingNumber) * count)));
  // If the block cannot be had, miDigitCount stays 0, and the loops over the digits then do
  // nothing. Otherwise the zeroed windows start at rest on the blank, cell 0 at texel 0.
  if (mpDigits) {
    miDigitCount = count;
    for (int i = 0; i < count; ++i) mpDigits[i] = {};
  }
  mpDigitStrip = Request(mnDigitStrip);
  mpFrame = Request(mnFrame);
  mpSeparatorStrip = Request(mnSeparatorStrip);
  if (miDigitCount > 0) mfDigitWidth = std::fabs(mfWidth - float(miDigitCount - 1) * gap) / float(miDigitCount);
  mfDigitGap = gap * ORTHO_W;
  // Succeeds here only if the strip is already resident; otherwise Update tries again on each
  // step.
  Measure();
  UpdatePositions();
}

RollingScoreElement::~RollingScoreElement() {
  StopTick();
  // The windows come from _Mem_Alloc as plain data, so they go back through Mem_Free and not
  // delete.
  if (mpDigits) Mem_Free(mpDigits);
  mpDigits = nullptr;
  miDigitCount = 0;
  StreamDataEntry_Release(&mpDigitStrip);
  StreamDataEntry_Release(&mpFrame);
  StreamDataEntry_Release(&mpSeparatorStrip);
}

bool RollingScoreElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* RollingScoreElement::GetTarnikClass() {
  return BuildTarnikClass(&gRollingScoreClass, "rollingscoreelement", kScoreMethods, int(std::size(kScoreMethods)));
}

void RollingScoreElement::DestroyTarnikClass() { ReleaseTarnikClass(&gRollingScoreClass); }

bool RollingScoreElement::Measure() {
  if (!mpDigitStrip || !(mpDigitStrip->flags & SDE_READY) || !mpDigitStrip->Record()) return false;
  const float height = float(mpDigitStrip->Record()->height.get());
  // A height of 0 is refused, which keeps the division below sound and leaves the element
  // unmeasured.
  if (height <= 0.0f) return false;
  mfStripHeight = height;
  // A strip 440 texels high gives cells of 40 and a scale of 1/440.
  mfDigitHeight = height / CELLS;
  mfTexelScale = 1.0f / height;
  ApplyCells();
  // A spin asked for before the strip came in has had no tick yet; it starts here, unless the
  // digits already stand where they should.
  if (miSpinState == STATE_SPIN && !AllArrived()) StartTick();
  return true;
}

void RollingScoreElement::ApplyCells() {
  for (int i = 0; i < miDigitCount; ++i) {
    RollingNumber& d = mpDigits[i];
    // With cells of 40 texels, the digit 7 is cell 8 and its target is 320. Before the strip is
    // measured the cell height is 0 and so is each target, which is why miCell is kept and Measure
    // calls this again.
    d.mfTarget = d.miCell == CELL_BEYOND ? BeyondStrip() : float(d.miCell) * mfDigitHeight;
  }
}

bool RollingScoreElement::AllArrived() const {
  // Exact comparison works because Update assigns the target itself when a digit comes near, so
  // the two end up the same value.
  for (int i = 0; i < miDigitCount; ++i)
    if (mpDigits[i].mfCurrent != mpDigits[i].mfTarget) return false;
  return true;
}

void RollingScoreElement::StartTick() {
  // A tick still playing is left alone, so a new number during a spin does not restart the sound.
  if (mpTickSound && SoundEmitter::IsPlaying(&mpTickSound)) return;
  mpTickSound = nullptr;
  // Without a sound manager there is nothing to hear.
  if (Ostvale::Sound::Sounds::m_instance) SoundEmitter::Start(int(TICK_SOUND), nullptr, nullptr, &mpTickSound);
}

void RollingScoreElement::StopTick() {
  if (!mpTickSound) return;
  if (SoundEmitter::IsPlaying(&mpTickSound)) SoundEmitter::Stop(&mpTickSound, 1);
  mpTickSound = nullptr;
}

void RollingScoreElement::UpdatePositions() {
  for (int i = 0; i < miDigitCount; ++i) {
    RollingNumber& d = mpDigits[i];
    // Digit 0 is the rightmost window and higher digits go left. With mfX 100, mfWidth 200,
    // windows 30 wide and a gap of 10, digit 0 spans 270 to 300 and digit 1 spans 230 to 260.
    const float right = mfX + mfWidth - float(i) * (mfDigitWidth + mfDigitGap);
    const float left = right - mfDigitWidth;
    d.mafX[0] = d.mafX[3] = left;
    d.mafX[1] = d.mafX[2] = right;
    d.mafY[0] = d.mafY[1] = mfY;
    d.mafY[2] = d.mafY[3] = mfY + mfHeight;
  }
}

// Splits the number from its last digit upwards, one cell per window. 305 in five windows gives
// cells 6, 1, 4, 0, 0, read from the right as 5, 0, 3 and two blanks. The number 0 still counts as
// one digit, so it shows a 0 and not an empty row.
void RollingScoreElement::SpinToDesiredNum(int number, float speed) {
  if (number < 0) number = 0;
  int digits = 1;
  for (int v = number; v >= 10; v /= 10) ++digits;
  const bool tooLong = digits > miDigitCount;
  int rest = number;
  for (int i = 0; i < miDigitCount; ++i) {
    RollingNumber& d = mpDigits[i];
    if (tooLong) {
      // Cell 10 is the nine, as cell 0 is the blank: 12345 in four windows shows 9999.
      d.miCell = 10;
    } else if (i < digits) {
      d.miCell = rest % 10 + 1;
      rest /= 10;
    } else {
      d.miCell = 0;
    }
  }
  miSpinState = STATE_SPIN;
  mfSpeed = speed;
  ApplyCells();
  // An element still waiting for its strip starts the tick once measured.
  if (!IsMeasured() || AllArrived()) return;
  StartTick();
}

void RollingScoreElement::SpinAesthetic(float speed) {
  miSpinState = STATE_AESTHETIC;
  if (miDigitCount > 0) {
    // Only digit 0 is set going; Update starts the others in turn. CELL_BEYOND is stored so that
    // ApplyCells can work out the target again if the strip is not measured yet.
    mpDigits[0].miCell = CELL_BEYOND;
    mpDigits[0].mfTarget = BeyondStrip();
  }
  mfSpeed = speed;
}

void RollingScoreElement::SpinToBlanks(float speed) {
  mfSpeed = speed;
  for (int i = 0; i < miDigitCount; ++i) {
    // The blank is at texel 0 whatever the strip's height, so the target holds even before
    // measuring. The state is left as it is: from STATE_IDLE the digits still roll, without a
    // tick.
    mpDigits[i].miCell = 0;
    mpDigits[i].mfTarget = 0.0f;
  }
}

void RollingScoreElement::StopSpinAndSnap() {
  miSpinState = STATE_IDLE;
  // Jumps to the targets, not to the nearest cell: a spin to 305 cut short shows 305 at once.
  for (int i = 0; i < miDigitCount; ++i) mpDigits[i].mfCurrent = mpDigits[i].mfTarget;
  StopTick();
}

void RollingScoreElement::Update(Input* input, float dt, int paused) {
  // Until the strip is measured this leaves before the base update too.
  if (!IsMeasured() && !Measure()) return;
  const float h = mfDigitHeight;
  switch (miSpinState) {
    case STATE_AESTHETIC:
      // Each digit sets off the next as its zero cell rolls by.
      for (int i = 0; i + 1 < miDigitCount; ++i) {
        const RollingNumber& d = mpDigits[i];
        RollingNumber& next = mpDigits[i + 1];
        // The zero is cell 1, so with cells of 40 this is true between 40 and 80. The next digit
        // is started only while it stands still, which leaves one already rolling alone.
        if (d.mfCurrent > h && d.mfCurrent < 2 * h && next.mfCurrent == next.mfTarget) {
          next.miCell = CELL_BEYOND;
          next.mfTarget = BeyondStrip();
        }
      }
      break;
    case STATE_SPIN:
      // Tested before the digits move, so the state goes idle and the tick stops on the step after
      // the last digit snaps.
      if (AllArrived()) {
        miSpinState = STATE_IDLE;
        StopTick();
      }
      break;
    // Idle still goes on to the movement below, which SpinToBlanks relies on.
    case STATE_IDLE:
      break;
    default:
      return;
  }
  for (int i = 0; i < miDigitCount; ++i) {
    // The sign of the speed sets the direction, not the side the target lies on. With cells of 40
    // and a positive speed, going from 320 to 120 runs to the end of the strip, wraps to 0 and
    // comes up to 120. The snap distance is then 15 texels.
    RollingNumber& d = mpDigits[i];
    // A speed that is no number snaps the digit as a near one does.
    if (std::fabs(d.mfTarget - d.mfCurrent) > SNAP_CELLS * h && !std::isnan(mfSpeed * dt))
      d.mfCurrent += mfSpeed * dt;
    else
      d.mfCurrent = d.mfTarget;
    // Comes after the snap on purpose. The decorative target is 455 on a 440 strip, so a digit
    // that gets within 15 texels snaps to 455 and is sent back to 0 in the same step, and it keeps
    // rolling. Going backwards, a digit below 0 re-enters at 400, the last cell.
    if (d.mfCurrent > mfStripHeight)
      d.mfCurrent = 0.0f;
    else if (d.mfCurrent < 0.0f)
      d.mfCurrent = mfStripHeight - h;
  }
  OverlayElement::Update(input, dt, paused);
  // Follows the base update so that the corners match the position and size it leaves.
  UpdatePositions();
}

void RollingScoreElement::RenderElement() {
  if (!IsMeasured()) return;
  // Remembered because the loop switches blending off and on for each window; the caller's setting
  // is put back at the end.
  const u32 blending = glIsEnabled(GL_BLEND);
  float colour[4] = {1.0f, 1.0f, 1.0f, mfAlpha};
  for (int i = 0; i < miDigitCount; ++i) {
    const RollingNumber& d = mpDigits[i];
    const vec2f top[2] = {{d.mafX[0], d.mafY[0]}, {d.mafX[1], d.mafY[1]}};
    // The corners are stored going round the window, while a triangle strip needs them left,
    // right, left, right; hence 3 before 2.
    const vec2f bottom[2] = {{d.mafX[3], d.mafY[3]}, {d.mafX[2], d.mafY[2]}};
    // The window shows one cell's height of the strip, its upper edge taking the larger
    // coordinate. At texel 320 of 440 with cells of 40, that is 360/440, about 0.82, at the top
    // and 320/440, about 0.73, at the bottom.
    const float vTop = mfTexelScale * (d.mfCurrent + mfDigitHeight), vBottom = mfTexelScale * d.mfCurrent;
    glDisable(GL_BLEND);
    // Windows 3 and 6 are the thousands and millions digits. They are scrolled by the digit
    // strip's measurements, so the separator strip must divide its height into the same eleven
    // cells.
    glBindTexture(GL_TEXTURE_2D, i == 3 || i == 6 ? mnSeparatorStrip : mnDigitStrip);
    glColor4fv(colour);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, vTop);
    glVertex3f(top[0].x, top[0].y, 0.0f);
    glTexCoord2f(1, vTop);
    glVertex3f(top[1].x, top[1].y, 0.0f);
    glTexCoord2f(0, vBottom);
    glVertex3f(bottom[0].x, bottom[0].y, 0.0f);
    glTexCoord2f(1, vBottom);
    glVertex3f(bottom[1].x, bottom[1].y, 0.0f);
    glEnd();
    // The strip is drawn without blending and the frame with it, over the digit, so the frame's
    // see-through parts let the digit show.
    glEnable(GL_BLEND);
    vec2f corners[4] = {top[0], top[1], bottom[0], bottom[1]};
    DrawQuad(int(mnFrame), corners, colour);
  }
  if (blending)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
}
