/*
 * Samples a path track in its container's space and lets a stored rail time chase the time nearest
 * to a queried point. The closest-point queries search the track and set the target; Update then
 * carries the current time towards it, so the answers trail the point instead of jumping. Init has
 * to run first, as it looks up the track that the queries read. The zone part writes its
 * identifier into the running mission as players are updated, and withdraws it when they leave or
 * the zone is off.
 */
#include "game/types/RailCameraComponents.h"

#include "anim/AnimCtrl2.h"
#include "anim/AnimTrack.h"
#include "core/Matrix.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "person/PersonSim.h"

// clang-format off
ComponentStructDescEntry aRailCameraComponentStructDesc[7] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x20349034, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},
    {0x8619D141, COMPTYPE_FLOAT1, 16, 0, nullptr, 0},
    {0x5C6BB259, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // follow speed
    {0x69230A24, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},
};

ComponentStructDescEntry aRailCamZoneComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x5E237E06, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Nothing},  // "name"
};
// clang-format on

COMPONENT_FACTORY(RailCameraComponent)
COMPONENT_FACTORY(RailCamZoneComponent)

namespace {

constexpr u32 kRailPathSlot = 3;  // the instance's path track

}  // namespace

void RailCameraComponent::Init() {
  time_ = target_ = -1.0f;
  key_ = 0;
  track_ = container_ ? RomInstance_ShortcutTrack(container_->GetRomInstance(), kRailPathSlot) : nullptr;
  // An empty track counts as none: Span takes the key count minus one, which would wrap round from
  // zero.
  if (track_ && track_->keyCount.get() == 0) track_ = nullptr;
}

// With both times unset, the next query starts at its own result instead of gliding there from the
// old place.
void RailCameraComponent::RestartTimes() {
  time_ = target_ = -1.0f;
  key_ = 0;
}

void RailCameraComponent::TurnOn() {
  RestartTimes();
  active_ = 1;
}

void RailCameraComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void RailCameraComponent::Update(float dt) {
  Component::Update(dt);
  if (time_ < 0.0f || target_ < 0.0f) return;
  // A step that would pass the target ends on it: from 1.9 with target 2 and step 0.2, the time
  // becomes 2, not 2.1.
  const f32 step = mParams.speed.get() * dt;
  if (time_ < target_)
    time_ = time_ + step >= target_ ? target_ : time_ + step;
  else if (time_ > target_)
    time_ = time_ - step <= target_ ? target_ : time_ - step;
}

float RailCameraComponent::Span() const {
  return track_ ? AnimTrack_KeyTime(track_, track_->keyCount.get() - 1u) : 0.0f;
}

int RailCameraComponent::FindClosestPoint(const V_t* point, float* time, float* distanceSq) {
  if (!track_ || !container_) {
    *time = 0.0f;
    *distanceSq = 0.0f;
    return 0;
  }
  // The search runs in the container's space, so distanceSq is measured there and not in world
  // units if the container is scaled.
  Mtx_t inverse;
  Mtx_Inverse(&inverse, container_->GetCompMtx());
  V_t local;
  Mtx_MulV(&inverse, point, &local);
  *time = 0.0f;
  *distanceSq = 0.0f;
  return AnimTrack_FindClosest(track_, &local, nullptr, 0, time, distanceSq);
}

void RailCameraComponent::CalcPosition(float* time, u16* key, V_t* out) {
  if (!container_) return;
  if (!track_) {
    *out = *container_->GetCompPos();
    return;
  }
  f32 v[16] = {};
  AnimTrack_Interp(track_, key, time, v);
  const V_t local = {v[0], v[1], v[2]};
  Mtx_MulV(container_->GetCompMtx(), &local, out);
}

void RailCameraComponent::GetClosestPosition(V_t* out, const V_t* point) {
  f32 t = 0.0f, d = 0.0f;
  FindClosestPoint(point, &t, &d);
  target_ = t;
  // Only the first query after a restart jumps to the closest time; later ones leave time_ to
  // Update.
  if (time_ < 0.0f) time_ = target_;
  // The sampler takes the time by pointer, so it gets a copy and time_ stays as it was.
  f32 at = time_;
  CalcPosition(&at, &key_, out);
}

float RailCameraComponent::GetClosestTime(const V_t* point) {
  if (!track_) return 0.0f;
  f32 t = 0.0f, d = 0.0f;
  FindClosestPoint(point, &t, &d);
  target_ = t;
  if (time_ < 0.0f) time_ = target_;
  const f32 span = Span();
  // Time 3 on a span of 12 gives 0.25, which GetPositionAtTime turns back into 3; a span of 0
  // gives 0 instead of a division by zero.
  return span > 0.0f ? time_ / span : 0.0f;
}

void RailCameraComponent::GetPositionAtTime(V_t* out, float fraction) {
  const f32 at = fraction * Span();
  // Both times in the rail's own units, so that following starts from here.
  if (time_ < 0.0f) time_ = target_ = at;
  f32 t = at;
  CalcPosition(&t, &key_, out);
}

// ---- Rail camera zone -----------------------------------------------------------------

void RailCamZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  active_ = mParams.isActive.get() ? 1 : 0;
}

void RailCamZoneComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    TurnOn();
  else if (u32(msg) == mParams.stopMessage.get())
    TurnOff();
}

void RailCamZoneComponent::UpdatePersonSim(PersonSim* person) {
  Mission* m = MissionMgr::GetMission();
  if (!m || !person || person->mnPlayerNumber < 1) return;
  if (!active_) {
    SetPersonSimDefaults(person);
    return;
  }
  // The player updated last decides mnRailCamZone; player 1's zone is also kept apart, for player
  // 2's leaving to fall back on.
  m->mnRailCamZone = mParams.name;
  if (person->mnPlayerNumber == 1) m->mnP1RailCamZone = mParams.name;
}

// Only players carry the mission's rail zones, so only a player leaving
// gives them back.
void RailCamZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  Mission* m = MissionMgr::GetMission();
  if (!m || !person || person->mnPlayerNumber < 1) return;
  // With player 1 in zone A and player 2 in B, player 2's leaving brings A back, while player 1's
  // leaving clears both.
  if (person->mnPlayerNumber == 2) {
    m->mnRailCamZone = m->mnP1RailCamZone;
  } else {
    m->mnRailCamZone = 0;
    m->mnP1RailCamZone = 0;
  }
}
