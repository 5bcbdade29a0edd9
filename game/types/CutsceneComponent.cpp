/*
 * Connects one cutscene's data to the cutscene manager: its messages and its reset start or stop
 * the scene there, and it offers the notices, skip test and camera list that playing a scene
 * needs. Playback itself is not done here. The one lasting state is the finished flag, which is
 * raised when the finished message is due, kept in the save record and used by the skip test.
 */
#include "game/types/CutsceneComponent.h"

#include "game/CutSceneInGameMgr.h"
#include "game/types/CameraComponent.h"

// clang-format off
ComponentStructDescEntry aCutsceneComponentStructDesc[35] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,   0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,   0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,   0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x18069735, COMPTYPE_WORD,   12,  0, nullptr, 0, false, NameKind::Message},  // "finishedmessage"
    {0xE5057A82, COMPTYPE_WORD,   16,  0, nullptr, 0, false, NameKind::Message},  // "fadeoutmessage"
    {0xF95780B4, COMPTYPE_WORD,   20,  0, nullptr, 0, false, NameKind::Message},  // "camerastartmessage"
    {0x871641F9, COMPTYPE_LIST,   24,  0, nullptr, 0, false, NameKind::Nothing},
    {0x3356F7D1, COMPTYPE_WORD,   28,  0, nullptr, 0, false, NameKind::NotAName},  // cameras of the descendants
    {0x62A6DC27, COMPTYPE_WORD,   32,  0, nullptr, 0, false, NameKind::NotAName},  // "priority"
    {0x5F035624, COMPTYPE_WORD,   36,  0, nullptr, 0, false, NameKind::NotAName},
    {0xC948BE5B, COMPTYPE_WORD,   40,  0, nullptr, 0, false, NameKind::NotAName},  // "isskippable"
    {0xB12E777F, COMPTYPE_WORD,   44,  0, nullptr, 0, false, NameKind::NotAName},  // skippable once finished
    {0xB6848194, COMPTYPE_WORD,   48,  0, nullptr, 0, false, NameKind::NotAName},  // end when the cameras are done
    {0x82515E40, COMPTYPE_WORD,   52,  0, nullptr, 0, false, NameKind::NotAName},  // blend in
    {0xC1898C6D, COMPTYPE_FLOAT1, 56,  0, nullptr, 0},  // blend-in time
    {0x02FB66E2, COMPTYPE_WORD,   60,  0, nullptr, 0, false, NameKind::NotAName},  // blend out
    {0x1802F71B, COMPTYPE_FLOAT1, 64,  0, nullptr, 0},  // blend-out time
    {0xEF228BD3, COMPTYPE_WORD,   68,  0, nullptr, 0, false, NameKind::NotAName},  // camera collision
    {0xAE1A008A, COMPTYPE_WORD,   72,  0, nullptr, 0, false, NameKind::NotAName},  // "iswidescreen"
    {0xC12556CB, COMPTYPE_WORD,   76,  0, nullptr, 0, false, NameKind::NotAName},  // bars animate
    {0x108556E2, COMPTYPE_WORD,   80,  0, nullptr, 0, false, NameKind::NotAName},  // overlay elements enabled
    {0x41C3B2CF, COMPTYPE_WORD,   84,  0, nullptr, 0, false, NameKind::NotAName},  // HUD argument
    {0x4FF91CFD, COMPTYPE_WORD,   88,  0, nullptr, 0, false, NameKind::NotAName},
    {0x6BEE8BFF, COMPTYPE_WORD,   92,  0, nullptr, 0, false, NameKind::NotAName},  // "isweaponsdisabled"
    {0xF10DDC61, COMPTYPE_WORD,   96,  0, nullptr, 0, false, NameKind::NotAName},
    {0xA6EB8140, COMPTYPE_WORD,   100, 0, nullptr, 0, false, NameKind::NotAName},
    {0x999E7055, COMPTYPE_WORD,   104, 0, nullptr, 0, false, NameKind::NotAName},
    {0x6E7C6486, COMPTYPE_WORD,   108, 0, nullptr, 0, false, NameKind::NotAName},  // fade in at start
    {0x2C64B7F1, COMPTYPE_WORD,   112, 0, nullptr, 0, false, NameKind::NotAName},  // fade out before start
    {0x568D7E82, COMPTYPE_FLOAT1, 116, 0, nullptr, 0},  // fade time
    {0x636F061C, COMPTYPE_WORD,   120, 0, nullptr, 0, false, NameKind::NotAName},  // fade colour
    {0x62EE2DEE, COMPTYPE_WORD,   124, 0, nullptr, 0, false, NameKind::NotAName},  // fade in at end
    {0x6F01CCD2, COMPTYPE_WORD,   128, 0, nullptr, 0, false, NameKind::NotAName},  // fade out at end
    {0x01973477, COMPTYPE_FLOAT1, 132, 0, nullptr, 0},  // end fade time
    {0xAEEF1AC5, COMPTYPE_WORD,   136, 0, nullptr, 0, false, NameKind::NotAName},  // end fade colour
};
// clang-format on

COMPONENT_FACTORY(CutsceneComponent)

void CutsceneComponent::Message(int msg) {
  // Start is tested first, so if both parameters hold the same message it starts the scene and
  // never stops it.
  if (u32(msg) == mParams.startMessage.get())
    CutSceneInGameMgr::Start(this);
  else if (u32(msg) == mParams.stopMessage.get())
    CutSceneInGameMgr::Stop(0, this);
}

void CutsceneComponent::SendFinishedMessage() {
  // A message of 0 means none is sent. The flag below is raised even then, and only after the
  // send, so a handler that runs during it still sees the earlier state.
  if (const u32 msg = mParams.finishedMessage; msg && container_) container_->SendMsg(int(msg), 0);
  finished_ = 1;
}

void CutsceneComponent::SendFadeOutMessage() {
  if (const u32 msg = mParams.fadeOutMessage; msg && container_) container_->SendMsg(int(msg), 0);
}

bool CutsceneComponent::IsSkippable() const {
  // With isSkippable 0 and skippableOnceFinished 1, the first showing cannot be skipped, but a
  // repeat can. As the flag is saved, that also holds after a load.
  return mParams.isSkippable.get() != 0 || (mParams.skippableOnceFinished.get() != 0 && finished_ != 0);
}

// Each container adds at most one camera. The pointers in out stay owned by their containers, and
// entries past the returned count are not written.
int CutsceneComponent::GetCameras(CameraComponent** out, int max) {
  if (!container_ || max <= 0) return 0;
  int n = 0;
  auto take = [&](ComponentContainer* c) {
    // Keeps the array within max, since the walk below calls this for each container it reaches.
    if (n >= max) return;
    if (Component* cam = c->GetComponentByType(int(CameraComponent::TYPE_ID)))
      out[n++] = static_cast<CameraComponent*>(cam);
  };
  take(container_);
  if (!mParams.withDescendants.get()) return n;
  // Depth first without a stack: down to the first child, else on to the
  // next sibling of the nearest ancestor below the own container that has one.
  ComponentContainer* c = container_->firstChild;
  // For an own container O with children A and B, where A holds A1 and A2, the order is O, A, A1,
  // A2, B. After A2 the climb stops at A, which has the sibling B; after B it reaches O and the
  // walk ends.
  while (c && n < max) {
    take(c);
    if (c->firstChild) {
      c = c->firstChild;
      continue;
    }
    while (c && c != container_ && !c->nextSibling) c = c->parent;
    // Arriving back at the own container ends the walk before its siblings are looked at, as they
    // are not descendants.
    c = (c && c != container_) ? c->nextSibling : nullptr;
  }
  return n;
}

void* CutsceneComponent::PersistenceLoad(void* p) {
  CutsceneRecord r;
  p = ComponentRecord_Load(p, &r);
  // Loading can only raise the flag: a record holding 0 leaves a scene that has already finished
  // in this session marked as finished.
  if (r.finished.get()) finished_ = 1;
  return p;
}

void* CutsceneComponent::PersistenceSave(void* p) {
  CutsceneRecord r;
  r.finished = u32(finished_);
  return ComponentRecord_Save(p, r);
}

void CutsceneComponent::PersistenceReset() {
  // Without isActive a reset does nothing: it neither stops a running scene nor clears the
  // finished flag.
  if (mParams.isActive.get()) CutSceneInGameMgr::Start(this);
}
