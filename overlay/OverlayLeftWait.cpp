#include "overlay/OverlayLeftWait.h"

#include <cstdio>
#include <string>

#include "core/HashFixed.h"
#include "data/StreamDataEntry.h"
#include "data/StreamMgr.h"
#include "overlay/Overlay.h"
#include "render/TexRomStr.h"
#include "script/ScriptSites.h"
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

bool HoldsFading(const Overlay* o) { return o && (o->mapFadingTex[0] || o->mapFadingTex[1]); }

// The stream entries still held once the holders a script left are let go,
// none of them the game's to release (a descriptor's mesh): how many, and
// the first kNamed by kind, identifier and file. The title's own textures
// are left out, as the title keeps them.
constexpr int kNamed = 8;
struct Kept {
  const Overlay* overlay;
  int count;
  std::string named;
};

void NoteKept(HashFixed*, u32, void* value, void* user) {
  const auto* e = static_cast<const StreamDataEntry*>(value);
  auto* kept = static_cast<Kept*>(user);
  if (e->references == 0) return;  // its deletion waits for its read
  if (const Overlay* o = kept->overlay)
    for (const TexRomStr* own : {o->mpTexTop, o->mpTexBottom, o->mpTexCenter})
      if (e == own) return;
  if (++kept->count > kNamed) return;
  char one[320];
  const char* name = ScriptSites_Name(e->id);
  const char* file = StreamMgr::FileName(e);
  std::snprintf(one, sizeof one, "%sthe %s 0x%08X%s%s%s%s%s%s", kept->named.empty() ? "" : ", ",
                StreamMgr::KindName(e->type), e->id, name ? " '" : "", name ? name : "", name ? "'" : "",
                file[0] ? " of \"" : "", file, file[0] ? "\"" : "");
  kept->named += one;
}

void SayKept(const Overlay* o, const char* change) {
  StreamMgr* m = StreamMgr::mpMgr;
  if (!m) return;
  // What was let go waits for the next frame to be deleted, and holds what
  // it names (a mesh its geometry, the geometry its textures) until then: it
  // goes now, before what stays is looked at. This runs in the game's update,
  // before anything of the frame is drawn; an entry whose read has not come
  // stays listed, unheld.
  for (int depth = 0; depth < 4 && StreamMgr::FlushDelayedDelete() != 0; ++depth) {
  }
  Kept kept = {o, 0, {}};
  for (HashFixed* table : m->live)
    if (table) HashFixed_Call(table, NoteKept, &kept);
  if (kept.count == 0) return;
  const int more = kept.count > kNamed ? kept.count - kNamed : 0;
  OSReport("%s goes on with %d stream %s held that the game cannot let go: %s%s%s; %s\n", change, kept.count,
           kept.count == 1 ? "entry" : "entries", kept.named.c_str(), more ? ", and " : "",
           more ? (std::to_string(more) + " more").c_str() : "", kept.count == 1 ? "it stays" : "they stay");
}

void ReleaseLeft(int left, const char* change, const OverlayLeftHolder* more) {
  char waited[96];
  char held[1024] = "";
  Overlay* o = Overlay::mpOverlay;
  SayWaitedFor(o, left, waited, sizeof waited);
  const int elements = o ? o->Holders(left, held, sizeof held) : 0;
  std::string by;
  if (elements > 0)
    by =
        std::to_string(elements) + (elements == 1 ? " screen element" : " screen elements") + " a script left: " + held;
  int holders = elements;
  const bool streams = left == OVERLAY_LEFT_STREAMS;
  if (streams && HoldsFading(o)) {
    char made[192];
    OverlayLeftWait_SayMade("overlay:loadfadingtexture", o->macFadingMadeAt, made, sizeof made);
    by += std::string(by.empty() ? "" : "; ") + "the fading textures a script loaded: " + made;
    ++holders;
  }
  char other[256] = "";
  if (streams && more && more->say(more->user, other, sizeof other)) {
    by += std::string(by.empty() ? "" : "; ") + other;
    ++holders;
  }
  if (holders == 0)
    OSReport("%s has waited %g s for %s; nothing a script left holds them\n", change, double(kScriptWaitBound), waited);
  else
    OSReport("%s has waited %g s for %s; held by %s; %s released\n", change, double(kScriptWaitBound), waited,
             by.c_str(), holders == 1 ? "it is" : "they are");
  if (elements > 0) o->ReleaseHolders(left);
  if (streams && HoldsFading(o))
    for (TexRomStr*& t : o->mapFadingTex) StreamDataEntry_Release(&t);
  if (streams && more && other[0]) more->release(more->user);
  if (streams) SayKept(o, change);
}

}  // namespace

void OverlayLeftWait_SayMade(const char* call, const char* place, char* out, size_t size) {
  std::string at = place ? place : "";
  while (!at.empty() && (at.back() == ' ' || at.back() == ':')) at.pop_back();
  std::snprintf(out, size, "%s%s%s%s", call, at.empty() ? "" : " (", at.c_str(), at.empty() ? "" : ")");
}

bool OverlayLeftWait_Holds(OverlayLeftWait* wait, float dt, bool gone, int left, const char* change,
                           const OverlayLeftHolder* more) {
  if (gone) {
    wait->waiting = 0;
    return false;
  }
  if (!wait->waiting) {
    ScriptWait_Start(&wait->wait);
    wait->waiting = 1;
  }
  if (!ScriptWait_Over(&wait->wait, dt, kScriptWaitBound)) return true;
  // The change goes on whatever stays held; a wait after it starts afresh.
  ReleaseLeft(left, change, more);
  *wait = {};
  return false;
}
