/*
 * Offers a spot in the world that can be switched on and off by message, tested for nearness and
 * facing, and asked where a person should stand. Init works out the position, standing point and
 * headings from the container and the parameters. For a movable container Update refreshes the
 * position, while the standing point and heading are refreshed when asked for; a fixed container
 * keeps the values from Init. The on and entered states are saved, the lock count is not.
 */
#include "game/types/HotspotComponent.h"

#include <cmath>

#include "components/TriggerTagComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"

// clang-format off
ComponentStructDescEntry aHotspotComponentStructDesc[15] = {
    {0x8DDAF3EE, COMPTYPE_WORD,    0,  0,                  nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,    4,  0,                  nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,    8,  0,                  nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0xE574F8AC, COMPTYPE_WORD,    12, 0,                  nullptr, 0, false, NameKind::Message},  // "entermessage"
    {0x53A64EC3, COMPTYPE_COS,     16, 0,                  nullptr, 0},  // "angleleft"
    {0xF5E7CEDD, COMPTYPE_COS,     20, 0,                  nullptr, 0},  // "angleright"
    {0xD1B53708, COMPTYPE_FLOAT1,  24, 0,                  nullptr, 0},  // "rangemax"
    {0xEDB80851, COMPTYPE_FLOAT1,  28, 0,                  nullptr, 0},  // "rangemin"
    {0xBD4E5FC5, COMPTYPE_FLOAT1,  32, 0,                  nullptr, 0},  // "heightmax"
    {0x8143609C, COMPTYPE_FLOAT1,  36, 0,                  nullptr, 0},  // "heightmin"
    {0x8CDE5729, COMPTYPE_WORD,    40, 0,                  nullptr, 0, false, NameKind::Nothing},  // "type"
    {0x48730431, COMPTYPE_FLOAT1,  44, 0,                  nullptr, 0},  // "influence"
    {0xEC0A7F24, COMPTYPE_FLAG,    48, HOTSPOT_ROLL_LEFT,  nullptr, 0},  // "isrollleft"
    {0xCB361537, COMPTYPE_FLAG,    48, HOTSPOT_ROLL_RIGHT, nullptr, 0},  // "isrollright"
    {0xC7E398DB, COMPTYPE_POSQUAT, 52, 0,                  nullptr, 0},  // "personpos"
};
// clang-format on

COMPONENT_FACTORY(HotspotComponent)

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kMinAxisSq = 0.00001f;

// The heading of a matrix is that of its Z axis.
f32 Heading(const Mtx_t* m) { return std::atan2(m->m[10], m->m[8]); }

// Row r of the matrix flattened onto the ground, normalised unless it is
// (nearly) vertical.
V_t GroundAxis(const Mtx_t* m, int r) {
  V_t a = {m->m[4 * r], 0.0f, m->m[4 * r + 2]};
  const f32 sq = V_Dot(&a, &a);
  // The limit is on the squared length, so an axis with less than about 0.003 left on the ground
  // stays short instead of being divided by almost nothing.
  if (sq > kMinAxisSq) V_Scale(&a, &a, 1.0f / std::sqrt(sq));
  return a;
}

}  // namespace

void HotspotComponent::Init() {
  TriggerTag_Apply(container_, "hotspot|hotspot_cover");
  if (!container_) return;
  const Mtx_t* local = &container_->local;
  const V_t at = {mParams.personPos[0].get(), mParams.personPos[1].get(), mParams.personPos[2].get()};
  const Q_t q = {mParams.personPos[3].get(), mParams.personPos[4].get(), mParams.personPos[5].get(),
                 mParams.personPos[6].get()};
  Mtx_MulV(local, &at, &standingPoint_);
  hotspotPos_ = *container_->GetCompPos();
  containerHeading_ = Heading(local);
  Mtx_t person, placed;
  Mtx_QV(&person, &q, &at);
  ComponentContainer_MtxConcat(&person, local, &placed);
  // Kept as a difference, so GetPersonAngle can follow a turning container without building the
  // person's matrix again.
  headingOffset_ = containerHeading_ - Heading(&placed);
}

void HotspotComponent::Update(float dt) {
  ComponentOf::Update(dt);
  if (container_ && container_->IsMovable()) hotspotPos_ = *container_->GetCompPos();
}

void HotspotComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) {
    if (!on_) TurnOn();
  } else if (u32(msg) == mParams.stopMessage.get()) {
    if (on_) TurnOff();
  }
}

void* HotspotComponent::PersistenceLoad(void* p) {
  HotspotRecord r;
  p = ComponentRecord_Load(p, &r);
  // Reduced to 0 or 1 before it goes into 8 bits, where a stored 256 would otherwise turn into 0.
  on_ = r.on.get() ? 1 : 0;
  entered_ = r.entered.get() ? 1 : 0;
  // The record has no field for this, so a load starts with it clear.
  inUse_ = 0;
  return p;
}

void* HotspotComponent::PersistenceSave(void* p) {
  HotspotRecord r;
  r.on = s16(on_);
  r.entered = s16(entered_);
  return ComponentRecord_Save(p, r);
}

void HotspotComponent::PersistenceReset() {
  on_ = 0;
  entered_ = 0;
  inUse_ = 0;
  // Has to follow the clearing above, which would otherwise switch an initially active hotspot off
  // again.
  if (mParams.isActive.get()) TurnOn();
}

void HotspotComponent::Lock() {
  ++locks_;
  if (container_) container_->Lock();
}

void HotspotComponent::Unlock() {
  // Releasing a lock this hotspot never took could delete the container
  // under whoever holds it.
  if (!locks_) return;
  --locks_;
  if (container_) container_->Release();
}

void HotspotComponent::Enter() {
  // Marked even when there is no message to send.
  entered_ = 1;
  if (const u32 msg = mParams.enterMessage.get(); msg && container_) container_->SendMsg(int(msg), 0);
}

int HotspotComponent::TstArea(const V_t* p) {
  V_t d;
  V_Sub(&d, p, &hotspotPos_);
  // The limits are relative to the hotspot: with -1 and 2 and a hotspot at height 5, points from 4
  // to 7 pass.
  if (d.y > mParams.heightMax.get() || d.y < mParams.heightMin.get()) return 0;
  // Distance and facing are measured on the ground only, so height does not count twice.
  d.y = 0.0f;
  const f32 length = std::sqrt(V_Dot(&d, &d));
  // A point exactly on the hotspot has no direction; the world's X axis stands in, which avoids a
  // division by zero.
  if (length > 0.0f)
    V_Scale(&d, &d, 1.0f / length);
  else
    d = {1.0f, 0.0f, 0.0f};
  if (length < mParams.rangeMin.get() || length > mParams.rangeMax.get()) return 0;
  const Mtx_t* world = container_ ? container_->GetCompMtx() : nullptr;
  if (!world) return 0;
  const V_t x = GroundAxis(world, 0), z = GroundAxis(world, 2);
  const f32 threshold = V_Dot(&d, &x) > 0.0f ? mParams.angleLeft.get() : mParams.angleRight.get();
  // Both are cosines, so a larger threshold means a narrower cone: 0.5 admits up to 60 degrees
  // from the Z axis, 0 up to 90.
  return V_Dot(&d, &z) >= threshold ? 1 : 0;
}

const V_t* HotspotComponent::GetPersonPos() {
  if (container_ && container_->IsMovable()) {
    const V_t at = {mParams.personPos[0].get(), mParams.personPos[1].get(), mParams.personPos[2].get()};
    Mtx_MulV(container_->GetCompMtx(), &at, &standingPoint_);
  }
  // The pointer leads into this component, so a later call can change what it shows.
  return &standingPoint_;
}

f32 HotspotComponent::GetPersonAngle() {
  if (container_ && container_->IsMovable()) containerHeading_ = Heading(container_->GetCompMtx());
  f32 a = containerHeading_ + headingOffset_;
  // One turn is enough: the heading is within pi and the offset within 2 pi, so the sum is within
  // 3 pi. A heading of 3 with an offset of 6 gives 9, then about 2.72.
  if (a > kPi)
    a -= 2.0f * kPi;
  else if (a < -kPi)
    a += 2.0f * kPi;
  return a;
}
