/*
 * Keeps a fade as a direction flag and one countdown in the caller's struct, with the fade time
 * passed in on each call.
 */
#include "components/FadeTimer.h"

#include <cstring>

#include "core/BigEndian.h"

namespace {

struct ShownRecord {
  be_u32 shown;
};
static_assert(sizeof(ShownRecord) == FADE_RECORD_SIZE);

}  // namespace

void FadeTimer_Start(FadeTimer* f, bool in, f32 time) {
  f->fadingIn = in ? 1 : 0;
  f->fadingOut = in ? 0 : 1;
  // With 0.5 s left of a 2 s fade in, the alpha is 0.75; turning round leaves 1.5 s, which fading
  // out is again 0.75.
  f->left = f->left == 0.0f ? time : time - f->left;
}

void FadeTimer_Clear(FadeTimer* f) {
  f->fadingIn = f->fadingOut = 0;
  f->left = 0.0f;
}

bool FadeTimer_Step(FadeTimer* f, f32 dt, f32 time) {
  if (!FadeTimer_Running(f)) return false;
  f->left -= dt;
  if (f->left >= 0.0f && time > 0.0f) return false;
  // Read before the clear, which wipes the direction.
  const bool ended = f->fadingOut != 0;
  FadeTimer_Clear(f);
  return ended;
}

f32 FadeTimer_Alpha(const FadeTimer* f, f32 time) {
  if (!FadeTimer_Running(f)) return 1.0f;
  if (!(time > 0.0f)) return f->fadingIn ? 1.0f : 0.0f;
  const f32 k = f->left / time;
  return f->fadingIn ? 1.0f - k : k;
}

void* FadeTimer_SaveShown(void* p, bool shown, const FadeTimer* f) {
  ShownRecord r;
  r.shown = shown && !f->fadingOut ? 1u : 0u;
  std::memcpy(p, &r, sizeof r);
  return static_cast<u8*>(p) + sizeof r;
}

void* FadeTimer_LoadShown(void* p, bool* shown) {
  ShownRecord r;
  std::memcpy(&r, p, sizeof r);
  *shown = r.shown.get() != 0;
  return static_cast<u8*>(p) + sizeof r;
}
