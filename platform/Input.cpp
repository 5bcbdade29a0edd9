/*
 * Keeps a record per controller and turns raw buttons, sticks, pointer and motion samples into
 * held, pressed, released and repeating buttons, smoothed acceleration and gesture rates. The long
 * Input_Update runs the short one for buttons and axes, then MotionUpdate, which averages the
 * samples, pushes the mean into a history and has Input_ProcessGestureInput look for swings and
 * circles there. The swing search fills a wave buffer per axis, and IsClockwise compares these in
 * pairs. Input_New makes a record with its motion blocks and Input_Delete frees both. Edges and
 * deltas are taken against the previous update, so each call counts as one step in time.
 */
#include "platform/Input.h"

#include <cmath>
#include <cstring>

#include "core/Mem.h"
#include "platform/SystemLayer.h"
#include "sdk/os/OS.h"
#include "sdk/wpad/KPAD.h"

namespace {

// Equal values make it neither rise nor fall, and 0xFFFF is the largest end index, so the searches
// in IsClockwise go no farther than an unfilled record.
constexpr waveData kEmptyWave = {0, 0, 0xFFFF, 0xFFFF};
constexpr u32 kRingSlots = 6;

V_t Add(V_t a, V_t b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(V_t a, V_t b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Scale(V_t a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Length(V_t a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Returns a reference so that a component can also be written by number. Whatever is not 0 or 1
// means z.
f32& Axis(V_t& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The blocks of their own, in the second bank; sizes in floats or records.
template <typename T>
bool TakeBlock(T*& block, u32 count) {
  // The contents are not cleared here; Input_Clear does that for a new record.
  block = static_cast<T*>(_Mem2_Alloc(u32(sizeof(T) * count)));
  return block != nullptr;
}

template <typename T>
void FreeBlock(T*& block) {
  if (block) Mem_Free(block);
  block = nullptr;
}

void FreeBlocks(Input* in) {
  FreeBlock(in->accel);
  FreeBlock(in->accelFiltered);
  FreeBlock(in->accelDeviation);
  FreeBlock(in->nunchukAccel);
  FreeBlock(in->nunchukDeviation);
  FreeBlock(in->verticalSamples);
  FreeBlock(in->samples);
  FreeBlock(in->accelHistory);
  FreeBlock(in->nunchukAccelHistory);
  for (waveData*& w : in->waves) FreeBlock(w);
}

bool TakeBlocks(Input* in) {
  // The chain stops at the first block that cannot be had and leaves the later pointers null, so
  // the caller can hand a half-filled record to FreeBlocks.
  bool ok = TakeBlock(in->accel, 3) && TakeBlock(in->accelFiltered, 5) && TakeBlock(in->accelDeviation, 3) &&
            TakeBlock(in->nunchukAccel, 3) && TakeBlock(in->nunchukDeviation, 3) &&
            TakeBlock(in->verticalSamples, INPUT_MAX_SAMPLES) && TakeBlock(in->samples, INPUT_MAX_SAMPLES) &&
            TakeBlock(in->accelHistory, INPUT_HISTORY) && TakeBlock(in->nunchukAccelHistory, INPUT_HISTORY);
  for (waveData*& w : in->waves) ok = ok && TakeBlock(w, INPUT_WAVE_RECORDS);
  return ok;
}

void EmptyWaves(Input* in) {
  for (waveData* w : in->waves)
    if (w)
      for (u32 i = 0; i < INPUT_WAVE_RECORDS; ++i) w[i] = kEmptyWave;
}

template <typename T>
void Zero(T* block, u32 count) {
  if (block) std::memset(block, 0, sizeof(T) * count);
}

// A record made in place (a stand-in pad, a record never given its blocks)
// has no motion blocks: clearing it clears what it has.
void ClearMotion(Input* in) {
  Zero(in->accel, 3);
  Zero(in->accelFiltered, 5);
  Zero(in->accelDeviation, 3);
  Zero(in->nunchukAccel, 3);
  Zero(in->nunchukDeviation, 3);
  Zero(in->verticalSamples, INPUT_MAX_SAMPLES);
  Zero(in->samples, INPUT_MAX_SAMPLES);
  Zero(in->accelHistory, INPUT_HISTORY);
  Zero(in->nunchukAccelHistory, INPUT_HISTORY);
  in->accelDelta = in->nunchukAccelDelta = in->gesture = in->nunchukGesture = V_t{};
  in->meanAccelX = in->meanAccelY = 0;
  EmptyWaves(in);
}

// Newest first; entry 1 is then smoothed with its two neighbours.
void PushHistory(V_t* history, V_t mean) {
  // The ranges overlap, hence memmove; the oldest entry falls off the end.
  std::memmove(history + 1, history, sizeof(V_t) * (INPUT_HISTORY - 1));
  history[0] = mean;
  // A lone spike is flattened: 0, 1, 0 from the newest turns entry 1 into 0.6. Entry 0 stays raw
  // until the next push, and entry 2 was smoothed by the one before.
  history[1] = Add(Add(Scale(history[1], 0.6f), Scale(history[0], 0.2f)), Scale(history[2], 0.2f));
}

// The sums start from the previous update's means (accel[1], deviation[1]).
void MotionUpdate(Input* in, const KPADStatus* samples, int n) {
  // n must be from 1 to INPUT_MAX_SAMPLES, as it is divided by below and bounds the writes to the
  // sample blocks. The long Input_Update checks both ends.
  in->sampleCount = u16(n);
  // In these blocks slot 1 is the newest mean, slot 2 the one before it and slot 0 the average of
  // the two. The old mean has to be saved before the loop adds to slot 1.
  in->accelDeviation[2] = in->accelDeviation[1];
  in->accel[2] = in->accel[1];
  in->nunchukDeviation[2] = in->nunchukDeviation[1];
  in->nunchukAccel[2] = in->nunchukAccel[1];
  for (int s = 0; s < n; ++s) {
    V_t acc = {samples[s].acc.x, samples[s].acc.y, samples[s].acc.z};
    V_t ex = {samples[s].exAcc.x, samples[s].exAcc.y, samples[s].exAcc.z};
    in->samples[s] = acc;
    // Acceleration is in units of gravity, so a remote at rest has a length near 1 and adds almost
    // nothing; a sample of length 1.5 adds 0.5.
    in->accelDeviation[1] += std::fabs(Length(acc) - 1.0f);
    in->accel[1] = Add(in->accel[1], acc);
    in->nunchukDeviation[1] += std::fabs(Length(ex) - 1.0f);
    in->nunchukAccel[1] = Add(in->nunchukAccel[1], ex);
    in->verticalSamples[s] = samples[s].accVertical.y;
  }
  const f32 inv = 1.0f / f32(n);
  in->accelDeviation[1] /= f32(n);
  in->accel[1] = Scale(in->accel[1], inv);
  in->nunchukDeviation[1] /= f32(n);
  in->nunchukAccel[1] = Scale(in->nunchukAccel[1], inv);
  in->accelDeviation[0] = 0.5f * (in->accelDeviation[1] + in->accelDeviation[2]);
  in->accel[0] = Scale(Add(in->accel[1], in->accel[2]), 0.5f);
  in->nunchukAccel[0] = Scale(Add(in->nunchukAccel[1], in->nunchukAccel[2]), 0.5f);
  in->nunchukDeviation[0] = 0.5f * (in->nunchukDeviation[1] + in->nunchukDeviation[2]);

  V_t* f = in->accelFiltered;
  // Moved from the oldest end, so that no mean is overwritten before it is copied.
  f[4] = f[3];
  f[3] = f[2];
  f[2] = f[1];
  f[1] = in->accel[1];
  f[0] = Scale(Add(Add(Add(f[0], f[1]), Add(f[2], f[3])), f[4]), 0.25f);

  PushHistory(in->accelHistory, in->accel[1]);
  PushHistory(in->nunchukAccelHistory, in->nunchukAccel[1]);
  // The last update's waves have to go before the new search, or records past the new count would
  // pass for current ones.
  EmptyWaves(in);
  // A time step of 0 (before the first frame) has no rate.
  const f32 timeScale = Brashwing_vDelta > 0 ? 1.0f / Brashwing_vDelta : 0.0f;
  Input_ProcessGestureInput(in, in->accelHistory, in->gesture, timeScale);
  // The means cover the newest INPUT_COSINES entries, the same stretch that CalculateXYCosines
  // works on.
  f32 sx = 0, sy = 0;
  for (u32 i = 0; i < INPUT_COSINES; ++i) {
    sx += in->accelHistory[i].x;
    sy += in->accelHistory[i].y;
  }
  in->meanAccelX = sx / f32(INPUT_COSINES);
  in->meanAccelY = sy / f32(INPUT_COSINES);
  Input_ProcessGestureInput(in, in->nunchukAccelHistory, in->nunchukGesture, timeScale);
}

// The mean distance, in history entries, between a wave's two extremes: waves 4 to 12 and 12 to 24
// give 10. No waves give 0, so a caller that divides must test the count first.
f32 MeanLength(const waveData* w, int count) {
  if (count <= 0) return 0;
  f32 sum = 0;
  for (int i = 0; i < count; ++i) sum += f32(int(w[i].secondIndex) - int(w[i].firstIndex));
  return sum / f32(count);
}

// Rising is meant in index order, and index 0 is the newest entry, so a wave that rises here fell
// in time.
bool Rises(const waveData& w) { return w.second > w.first; }
bool Falls(const waveData& w) { return w.second < w.first; }

}  // namespace

Input* Input_New(InputType_t type, int index) {
  Input* input = static_cast<Input*>(_Mem_Alloc(sizeof(Input)));
  if (!input) return nullptr;
  // Zeroed before the blocks are taken, because FreeBlocks on the failure path frees each pointer
  // that is not null.
  std::memset(static_cast<void*>(input), 0, sizeof *input);
  if (!TakeBlocks(input)) {
    OSReport("Input_New: no room for the motion blocks of input %d\n", index);
    FreeBlocks(input);
    Mem_Free(input);
    return nullptr;
  }
  input->state = (type == INPUT_TYPE_1 || type == INPUT_TYPE_2) ? type : INPUT_TYPE_0;
  input->index = s16(index);
  input->flags = 0x1A;
  input->deviceType = 253;
  // Has to follow TakeBlocks, since it also clears the motion blocks.
  Input_Clear(input);
  return input;
}

void Input_Delete(Input* input) {
  if (!input) return;
  FreeBlocks(input);
  Mem_Free(input);
}

void Input_Clear(Input* in) {
  in->repeatInterval = 0.16f;
  in->repeatTimer = 0.32f;
  in->rawPrev = in->held = in->pressed = in->repeat = in->pressedRecent = 0;
  // Buttons down at this moment are marked as taken, so one held across the clear gives no press
  // until it is let go and pushed again. That is why raw is left as it is.
  Input_Take(in, in->raw, false);
  in->pressedRingIndex = 0;
  std::memset(in->pressedRing, 0, sizeof in->pressedRing);
  std::memset(in->analog, 0, sizeof in->analog);
  std::memset(in->axes, 0, sizeof in->axes);
  std::memset(in->extraBytes, 0, sizeof in->extraBytes);
  std::memset(in->orientation, 0, sizeof in->orientation);
  std::memset(in->orientationPrev, 0, sizeof in->orientationPrev);
  in->rumbleTime = in->rumbleDuty = 0;
  in->spare[0] = 0;
  in->spare[1] = 0.16f;
  in->motorTimer = 0;
  in->sampleCount = 0;
  ClearMotion(in);
  in->flags = u16(in->flags & ~INPUT_MOTOR_ON);
}

void Input_Take(Input* in, u32 buttons, bool now) {
  // Only buttons that are down can be taken, and they stay taken until an update sees them up.
  // With now false, held, pressed and repeat still show them until the next update.
  buttons &= in->raw;
  in->consumed |= buttons;
  if (!now) return;
  in->held &= ~buttons;
  in->pressed &= ~buttons;
  in->repeat &= ~buttons;
}

void Input_ClearEdge(Input* in) { in->pressed = in->repeat = in->pressedRecent = in->released = 0; }

void Input_UpdateEdgeOnly(Input* in) { in->pressed = 0; }

void Input_Rumble(Input* in, float time, float duty) {
  in->rumbleTime = time;
  in->rumbleDuty = duty;
}

void Input_Update(Input* in, int connected, float dt, float* axes4, char* bytes4, unsigned int buttons, float* analog12,
                  float o0, float o1, float o2, float o3) {
  // A frozen record keeps its buttons, axes and timers as they were.
  if (in->flags & INPUT_FROZEN) return;
  in->state = connected;
  if (axes4) {
    for (int i = 0; i < 4; ++i) {
      InputAxis& a = in->axes[i];
      a.previous = a.current;
      a.current = axes4[i];
      a.change = a.current - a.previous;
    }
  }
  if (bytes4) std::memcpy(in->extraBytes, bytes4, 4);
  std::memcpy(in->orientationPrev, in->orientation, sizeof in->orientation);
  in->orientation[0] = o0;
  in->orientation[1] = o1;
  in->orientation[2] = o2;
  in->orientation[3] = o3;
  // The request lasts for one update: the flag is cleared here and must be set again before each
  // update that wants directions. The stick has to pass half its range, and on the y axis negative
  // is up.
  if (in->flags & INPUT_STICK_X_TO_DIRS) {
    if (in->axes[0].current > 0.5f) buttons |= INPUT_DIR_RIGHT;
    if (in->axes[0].current < -0.5f) buttons |= INPUT_DIR_LEFT;
    in->flags = u16(in->flags & ~INPUT_STICK_X_TO_DIRS);
  }
  if (in->flags & INPUT_STICK_Y_TO_DIRS) {
    if (in->axes[1].current < -0.5f) buttons |= INPUT_DIR_UP;
    if (in->axes[1].current > 0.5f) buttons |= INPUT_DIR_DOWN;
    in->flags = u16(in->flags & ~INPUT_STICK_Y_TO_DIRS);
  }
  in->rawPrev = in->raw;
  in->raw = buttons;
  // The old set is kept because the next line drops buttons that were let go, and the release of a
  // taken button must not show up in released.
  const u32 consumed = in->consumed;
  in->consumed &= buttons;
  // All four together vanish from held but stay in raw. When one of them is let go, the other
  // three are therefore held again without counting as newly pressed.
  in->held = (buttons & INPUT_FOUR_BUTTONS) == INPUT_FOUR_BUTTONS ? buttons & ~INPUT_FOUR_BUTTONS : buttons;
  in->held &= ~in->consumed;
  in->released = in->rawPrev & ~in->raw & ~consumed;
  in->pressed = in->repeat = in->held & ~in->rawPrev;
  // A press stays in pressedRecent until its slot is written again, six updates later.
  in->pressedRing[in->pressedRingIndex] = in->pressed;
  in->pressedRecent = 0;
  for (u32 slot : in->pressedRing) in->pressedRecent |= slot;
  in->pressedRingIndex = (in->pressedRingIndex + 1) % kRingSlots;
  if (analog12) std::memcpy(in->analog, analog12, sizeof in->analog);
  // A change restarts the wait at twice the interval. With 0.16, a held button repeats after about
  // 0.32 seconds and then about every 0.16; the press itself is already in repeat from above.
  if (in->rawPrev != in->held) {
    in->repeatTimer = 2 * in->repeatInterval;
  } else {
    in->repeatTimer -= dt;
    if (in->repeatTimer < 0) {
      in->repeat = in->held;
      in->repeatTimer = in->repeatInterval;
    }
  }
  in->rumbleTime = in->rumbleTime - dt > 0 ? in->rumbleTime - dt : 0;
}

void Input_Update(Input* in, int connected, float dt, float* axes4, char* bytes4, unsigned int buttons, float* analog12,
                  float o0, float o1, float o2, float o3, int pointerValid, float pointerX, float pointerY,
                  unsigned short deviceType, float distance, KPADStatus* samples, int sampleCount) {
  Input_Update(in, connected, dt, axes4, bytes4, buttons, analog12, o0, o1, o2, o3);
  // The blocks hold one remote read at most.
  if (sampleCount > int(INPUT_MAX_SAMPLES)) sampleCount = INPUT_MAX_SAMPLES;
  if (sampleCount > 0 && samples) MotionUpdate(in, samples, sampleCount);
  // The deltas read the acceleration blocks even when no samples came, so this form needs a record
  // that has its motion blocks.
  in->accelDelta = Sub(in->accel[1], in->accel[2]);
  in->nunchukAccelDelta = Sub(in->nunchukAccel[1], in->nunchukAccel[2]);
  in->deviceType = deviceType;
  if (pointerValid) {
    in->flags |= INPUT_POINTER_VALID;
    in->pointerX = pointerX;
    in->pointerY = pointerY;
    in->pointerDistance = distance;
  } else {
    // Only the flag goes; the position and distance keep their last valid values, so readers must
    // test INPUT_POINTER_VALID.
    in->flags = u16(in->flags & ~INPUT_POINTER_VALID);
  }
}

// The sense counters are bytes, as is the gap's test against its limit.
int PopulateWaveData(Input*, waveData* buffer, int axis, V_t* history) {
  // Walks from newer entries to older ones, tracking the lowest and highest value. When neither
  // has been beaten for five entries, the stretch between them is stored as a wave. The start
  // values 10 and -10 let the first ordinary reading replace both.
  f32 low = 10, high = -10, amplitude = 0.8f;
  int lowIndex = -1, highIndex = -1, count = 0, maxGap = 45;
  u8 gap = 0, sinceLow = 0, sinceHigh = 0;
  bool holdA = false, holdB = false;
  // Entry 0 is left out because PushHistory has not smoothed it yet.
  for (int i = 1; i < int(INPUT_HISTORY); ++i) {
    // The gap counts entries since the last wave, so a long stretch without one ends the search.
    // At first 45 are allowed, afterwards four times the last wave's length.
    if (count >= int(INPUT_WAVE_RECORDS) || int(gap) > maxGap) break;
    const f32 v = Axis(history[i], axis);
    if (i > 10 && sinceLow >= 5 && sinceHigh >= 5 && std::fabs(high - low) > 0.5f * amplitude) {
      waveData& w = buffer[count];
      // The extreme that has stood longer comes first. With the high at entry 4 and the low at 12,
      // entry 18 finds sinceHigh 13 and sinceLow 5, stores a wave from 4 to 12 and sets maxGap to
      // 32.
      if (sinceHigh > sinceLow) {
        w = {high, low, u16(highIndex), u16(lowIndex)};
        amplitude = low - high;
        maxGap = 4 * (lowIndex - highIndex);
        // holdA pauses the tracking of the low, and the high's branch lifts it at the first entry
        // that sets no new high. The next low is thus looked for only after the next peak; holdB
        // does the same the other way round.
        holdA = true;
        holdB = false;
      } else {
        w = {low, high, u16(lowIndex), u16(highIndex)};
        amplitude = high - low;
        maxGap = 4 * (highIndex - lowIndex);
        holdB = true;
        holdA = false;
      }
      low = 10;
      high = -10;
      lowIndex = highIndex = -1;
      sinceLow = sinceHigh = 0;
      gap = 0;
      ++count;
    } else {
      ++gap;
    }
    if (!holdA) {
      if (v < low) {
        low = v;
        lowIndex = i;
        sinceLow = 0;
      } else {
        holdB = false;
        ++sinceLow;
      }
    }
    if (!holdB) {
      if (v > high) {
        high = v;
        highIndex = i;
        sinceHigh = 0;
      } else {
        holdA = false;
        ++sinceHigh;
      }
    }
  }
  return count;
}

// Both searches stop at the buffer's last record, however large the count.
int IsClockwise(waveData* A, waveData* B, char count) {
  const int n = count;
  const int last = n < int(INPUT_WAVE_RECORDS) - 1 ? n : int(INPUT_WAVE_RECORDS) - 1;
  // Picks the first wave of A that ends no earlier than B's first one starts, then the first of B
  // that ends no earlier than that one starts, so that the two compared are close in time. Running
  // out of records gives 0, no direction.
  int a = 0;
  while (a <= last && A[a].secondIndex < B[0].firstIndex) ++a;
  if (a > last) return 0;
  int b = 0;
  while (b <= last && B[b].secondIndex < A[a].firstIndex) ++b;
  if (b > last) return 0;
  const bool same = (Rises(A[a]) && Rises(B[b])) || (Falls(A[a]) && Falls(B[b]));
  const int af = A[a].firstIndex, as = A[a].secondIndex, bf = B[b].firstIndex, bs = B[b].secondIndex;
  // The sign depends on which wave starts first: A from 4 to 12 and B from 8 to 16 give 1 when
  // both rise and -1 when one falls. Equal spans meet the first test, and the last return takes
  // the rest, such as B lying inside A.
  if (bf <= af && af <= bs && bs <= as) return same ? -1 : 1;
  if (af <= bf && bf <= as && as <= bs) return same ? 1 : -1;
  return same ? -1 : 1;
}

float CalculateXYCosines(V_t* history, float* cosines) {
  f32 mx = 0, my = 0;
  for (u32 i = 0; i < INPUT_COSINES; ++i) {
    mx += history[i].x;
    my += history[i].y;
  }
  // The mean position serves as the centre of the circle, so a steady pull such as gravity drops
  // out.
  mx /= f32(INPUT_COSINES);
  my /= f32(INPUT_COSINES);
  f32 radii = 0;
  for (u32 i = 0; i < INPUT_COSINES; ++i) {
    const f32 dx = history[i].x - mx, dy = history[i].y - my;
    const f32 r = std::sqrt(dx * dx + dy * dy);
    // The cosine of the entry's angle about the centre: an offset of 3 and 4 has radius 5 and
    // cosine 0.6.
    cosines[i] = dx / r;
    radii += r;
  }
  return radii / f32(INPUT_COSINES);
}

void Input_ProcessGestureInput(Input* in, V_t* history, V_t& result, float timeScale) {
  // The address of the history picks the wave buffers, 0-2 for the remote and 3-5 for the nunchuk,
  // so callers must pass the record's own array and not a copy.
  waveData* const* waves = history == in->accelHistory ? &in->waves[0] : &in->waves[3];
  int count[3];
  f32 meanLength[3];
  for (int a = 0; a < 3; ++a) {
    count[a] = PopulateWaveData(in, waves[a], a, history);
    meanLength[a] = MeanLength(waves[a], count[a]);
  }
  result = V_t{};
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int p = 0; p < 3; ++p) {
    const int a = kPairs[p][0], b = kPairs[p][1];
    // An axis without waves has a mean length of 0; skipping the pair leaves its entry at 0.
    if (count[a] <= 0 || count[b] <= 0) continue;
    const int n = count[a] < count[b] ? count[a] : count[b];
    // timeScale is updates per second and the lengths are in updates, so mean lengths of 8 and 12
    // at 60 give 6 waves a second, signed by the direction. Entry p belongs to pair p, not to the
    // axis of that number.
    Axis(result, p) =
        timeScale / (0.5f * (meanLength[a] + meanLength[b])) * f32(IsClockwise(waves[a], waves[b], char(n)));
  }
  // Circling in the x-y plane: the cosine's upward zero crossings.
  f32 cosines[INPUT_COSINES];
  const f32 meanRadius = CalculateXYCosines(history, cosines);
  // 0 stands for not found, which works because the search starts at entry 1.
  int first = 0, second = 0;
  bool above = false;
  for (u32 i = 0; i < INPUT_COSINES; ++i) above = above || cosines[i] > 0.5f;
  for (int i = 1; i < int(INPUT_COSINES); ++i) {
    if (!(cosines[i] > 0 && cosines[i - 1] < 0)) continue;
    if (!first) {
      first = i;
    } else {
      second = i;
      break;
    }
  }
  // Crossings at entries 10 and 40 are one turn apart, which at 60 updates a second makes 2 turns
  // a second, without a sign. This replaces what the pair loop left in x; y and z keep theirs. Too
  // small a radius or fewer than two crossings give 0.
  result.x = meanRadius > 0.5f && above && first && second ? timeScale / f32(second - first) : 0.0f;
}

Keyboard* Keyboard_New() {
  Keyboard* k = static_cast<Keyboard*>(_Mem_Alloc(sizeof(Keyboard)));
  if (!k) return nullptr;
  // Starts with no keys down and all timers at 0; only the repeat interval needs a value of its
  // own.
  std::memset(k, 0, sizeof *k);
  k->repeatInterval = 0.16f;
  return k;
}

void Keyboard_Delete(Keyboard* keyboard) {
  if (keyboard) Mem_Free(keyboard);
}
