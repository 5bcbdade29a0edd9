#include "overlay/OverlayLeftWait.h"

#include <cstdio>

#include "data/StreamMgr.h"
#include "overlay/Overlay.h"
#include "sdk/os/OS.h"

namespace {

// What the change waited for: "7 stream entries to go".
void SayWaitedFor(const Overlay* o, int left, char* out, size_t size) {
  const int n = left == OVERLAY_LEFT_STREAMS    ? StreamMgr::GetNumEntries(-1)
                : left == OVERLAY_LEFT_STREAMED ? (o ? int(o->mnStreamedCount) : 0)
                                                : (o ? int(o->mnPreloadCount) : 0);
  const char* elements = n == 1 ? "element" : "elements";
  if (left == OVERLAY_LEFT_STREAMS)
    std::snprintf(out, size, "%d stream %s to go", n, n == 1 ? "entry" : "entries");
  else if (left == OVERLAY_LEFT_STREAMED)
    std::snprintf(out, size, "the %d screen %s of the streamed list to go", n, elements);
  else
    std::snprintf(out, size, "the textures of %d screen %s to come", n, elements);
}

void ReleaseLeft(int left, const char* change) {
  char waited[96];
  char held[1024] = "";
  Overlay* o = Overlay::mpOverlay;
  SayWaitedFor(o, left, waited, sizeof waited);
  const int count = o ? o->Holders(left, held, sizeof held) : 0;
  if (count == 0) {
    OSReport("%s has waited %g s for %s; no screen element holds them\n", change, double(kScriptWaitBound), waited);
    return;
  }
  OSReport("%s has waited %g s for %s; held by %d screen %s a script left: %s; %s released\n", change,
           double(kScriptWaitBound), waited, count, count == 1 ? "element" : "elements", held,
           count == 1 ? "it is" : "they are");
  o->ReleaseHolders(left);
}

}  // namespace

bool OverlayLeftWait_Holds(OverlayLeftWait* wait, float dt, bool gone, int left, const char* change) {
  if (gone) {
    wait->waiting = 0;
    return false;
  }
  if (!wait->waiting) {
    ScriptWait_Start(&wait->wait);
    wait->waiting = 1;
  }
  if (ScriptWait_Over(&wait->wait, dt, kScriptWaitBound)) ReleaseLeft(left, change);
  return true;
}
