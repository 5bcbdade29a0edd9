/*
 * Hit volumes are made to follow a particle effect. Init creates the effect and the row of
 * phantoms, with radii that change along the row as the particles' size does over their life. Each
 * Update hands the owner's world matrix to the effect, reads back the particle positions, lets
 * Place assign them to phantoms in groups, and writes the results into the phantom containers.
 * Messages, loads and resets only switch the on bit, which decides the end of the position list
 * Place works from.
 */
#include "game/types/ParticleAttackComponent.h"

#include <algorithm>

#include "components/ParamParticlesComponent.h"
#include "core/Matrix.h"
#include "core/Saturate.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "game/types/AttackPhantomComponent.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aParticleAttackComponentStructDesc[11] = {
    {0x8DDAF3EE, COMPTYPE_WORD,  0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,  4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,  8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x967DDDBB, COMPTYPE_WORD,  12, 0, nullptr, 0, false, NameKind::NotAName},
    {0x11C8546C, COMPTYPE_FLOAT, 16, 0, nullptr, 0},  // "damage"
    {0x24450CD2, COMPTYPE_FLOAT, 20, 0, nullptr, 0},  // "radiusscale"
    {0xD4283440, COMPTYPE_WORD,  24, 0, nullptr, 0, false, NameKind::NotAName},  // number of phantoms
    {0x99D005DB, COMPTYPE_FLOAT, 28, 0, nullptr, 0},  // "timemin"
    {0xA5DD3A82, COMPTYPE_FLOAT, 32, 0, nullptr, 0},  // "timemax"
    {0x56249FE1, COMPTYPE_WORD,  36, 0, nullptr, 0, false, NameKind::Effect},  // "particle"
    {0x6896F6AE, COMPTYPE_WORD,  40, 0, nullptr, 0, false, NameKind::Archetype},  // "phantom"
};
// clang-format on

COMPONENT_FACTORY(ParticleAttackComponent)

ParticleAttackComponent::~ParticleAttackComponent() {
  // The phantom containers are ours as much as the particle container: left
  // behind they would keep hitting where the effect was.
  for (int i = 0; i < numPhantoms_; ++i)
    if (ComponentContainer* c = phantoms_[i].container) c->Release();
  if (particle_) particle_->Release();
}

void ParticleAttackComponent::Init() {
  particle_ = ComponentContainerMgr::CreateContainer(&container_->local, int(mParams.particle.get()), 1, 0, 0, nullptr);
  // Stays null when the container could not be made or has no such component; the later reads of
  // lifetime, size and positions then fall back to 0.
  particles_ =
      particle_
          ? static_cast<ParamParticlesComponent*>(particle_->GetComponentByType(int(ParamParticlesComponent::TYPE_ID)))
          : nullptr;
  u32 n = mParams.numPhantoms.get();
  // The row is a fixed array, so a larger request is cut: 20 asked for gives 11.
  if (n > PARTICLEATTACK_PHANTOMS) {
    OSReport("ParticleAttackComponent: %u phantoms asked for, %u made\n", n, u32(PARTICLEATTACK_PHANTOMS));
    n = PARTICLEATTACK_PHANTOMS;
  }
  numPhantoms_ = int(n);
  const float lifetime = particles_ ? particles_->GetLifetime() : 0.0f;
  const float size = particles_ ? particles_->GetSize()[0].get() : 0.0f;
  const float growth = particles_ ? particles_->GetGrowth()[0].get() : 0.0f;
  // Size gained per phantom, guarded against a count of 0. With lifetime 2, growth 0.5 and 4
  // phantoms the step is 0.25, so the radii before scaling are size, size + 0.25, size + 0.5 and
  // size + 0.75; the last stays one step short of the full growth.
  const float step = n ? lifetime * growth / float(n) : 0.0f;
  Mtx_t identity;
  Mtx_Identity(&identity);
  for (int i = 0; i < numPhantoms_; ++i) {
    PhantomEntry& e = phantoms_[i];
    e.radius = (size + step * float(i)) * mParams.radiusScale.get();
    e.position = {0.0f, 0.0f, 0.0f};
    e.inUse = 0;
    // Made at the identity matrix, since Update rewrites the position every frame.
    e.container = ComponentContainerMgr::CreateContainer(&identity, int(mParams.phantom.get()), 1, 0, 0, nullptr);
    e.attack = e.container ? static_cast<AttackPhantomComponent*>(
                                 e.container->GetComponentByType(int(AttackPhantomComponent::TYPE_ID)))
                           : nullptr;
    if (e.attack) e.attack->SetRadius(e.radius);
  }
}

void ParticleAttackComponent::Update(float) {
  container_->UpdateCompMtx();
  if (particle_) {
    particle_->local = container_->world;
    particle_->EnableMovable();
  }
  // At most 40 positions are read; any particles beyond that have no influence on the phantoms.
  const int c = particles_ ? particles_->GetParticlePositionList(positions_, PARTICLEATTACK_POSITIONS) : 0;
  numPositions_ = c;
  const float lifetime = particles_ ? particles_->GetLifetime() : 0.0f;
  // Without particles, phantoms or a lifetime to divide by, nothing is covered.
  if (c == 0 || numPhantoms_ == 0 || lifetime <= 0.0f)
    for (int i = 0; i < numPhantoms_; ++i) phantoms_[i].inUse = 0;
  else
    Place(c);
  for (int i = 0; i < numPhantoms_; ++i) {
    ComponentContainer* pc = phantoms_[i].container;
    if (!pc) continue;
    // An idle phantom is parked at (0, -100, 0) rather than released, so it can be used again in a
    // later frame without being created anew.
    const V_t at = phantoms_[i].inUse ? phantoms_[i].position : V_t{0.0f, -100.0f, 0.0f};
    // Only the translation is written; the rest of the matrix stays as it was created.
    pc->local.m[12] = at.x;
    pc->local.m[13] = at.y;
    pc->local.m[14] = at.z;
    pc->local.m[15] = 1.0f;
    pc->EnableMovable();
  }
}

namespace {

// An index into the particles made of the archetype's times: one far past any
// list (a time of 1e11, a lifetime near 0) stops at 2^30 either way, where
// the windows' sums and steps stay within an int.
int ParticleAttackIndex(float f) { return std::clamp(Sat_TruncS32(f), -(1 << 30), 1 << 30); }

}  // namespace

void ParticleAttackComponent::Place(int c) {
  // The caller has already ruled out an empty list, an empty row and a lifetime of 0 or less,
  // which the divisions below depend on.
  const float lifetime = particles_->GetLifetime();
  const float timeMin = mParams.timeMin.get();
  const float timeMax = mParams.timeMax.get();
  const float end = timeMax < timeMin ? lifetime : timeMax;
  // Times become list indices by their share of the lifetime. With 40 particles, lifetime 2,
  // timeMin 0.5 and timeMax 1.5, first is 10 and last is 30.
  int first = ParticleAttackIndex(float(c) * timeMin / lifetime);
  const int last = ParticleAttackIndex(float(c) * end / lifetime);
  // Uses the factor left by the previous call, before it is updated below. It starts at 0, so the
  // first call finds active at 0 and puts no phantom to use.
  const int active = ParticleAttackIndex(float(c) * factor_);
  const int n = numPhantoms_;
  // Particles per phantom, rounded by the added half: a span of 20 over 5 phantoms gives 4.5, cut
  // to 4, and a factor of 0.25. A span of 2 over 5 gives 0.9, cut to 0, and the old factor is kept
  // to avoid dividing by 0.
  const int group = ParticleAttackIndex(0.5f + float(last - first) / float(n));
  if (group) factor_ = 1.0f / float(group);
  // A window reaching past the live particles averages only those there.
  auto average = [&](int from, int to) {
    V_t sum = {0.0f, 0.0f, 0.0f};
    for (int k = from; k <= to; ++k)
      if (k >= 0 && k < c) V_Add(&sum, &sum, positions_[k].x, positions_[k].y, positions_[k].z);
    V_Scale(&sum, &sum, factor_);
    return sum;
  };
  if (IsOn()) {
    // Windows run forward from first: with first 10 and groups of 4, phantom 0 takes particles 10
    // to 13, phantom 1 takes 14 to 17, and so on.
    for (int i = 0; i < n && first <= last; ++i) {
      PhantomEntry& e = phantoms_[i];
      e.inUse = i < active;
      if (!e.inUse) continue;
      e.position = average(first, first + group - 1);
      first += group;
    }
  } else {
    // Windows run backward from the end of the list, filling the row from its last phantom: with
    // 40 particles and groups of 4, phantom 4 of 5 takes 36 to 39 and phantom 3 takes 32 to 35.
    int at = c - 1;
    for (int i = n - 1; i >= 0; --i) {
      PhantomEntry& e = phantoms_[i];
      e.inUse = i > n - active;
      if (!e.inUse) continue;
      e.position = average(std::max(1, at - group + 1), at);
      at -= group;
    }
  }
}

void ParticleAttackComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.startMessage.get()) {
    flags_ |= PARTICLEATTACK_ON;
    for (int i = 0; i < numPhantoms_; ++i)
      if (phantoms_[i].attack) phantoms_[i].attack->Message(int(MSG_TURN_ON));
    if (particle_) particle_->SendMsg(int(MSG_START), 0);
  } else if (m == mParams.stopMessage.get() || m == MSG_STOP) {
    // The phantoms are not told to stop: Place goes on moving them while particles remain, and
    // Update idles them once the list is empty.
    flags_ &= ~u32(PARTICLEATTACK_ON);
    if (particle_) particle_->SendMsg(int(MSG_STOP), 0);
  }
}

void* ParticleAttackComponent::PersistenceLoad(void* p) {
  ParticleAttackRecord r;
  p = ComponentRecord_Load(p, &r);
  // Only the on bit is replaced, and no message goes to the effect or the phantoms, unlike a start
  // or stop by message.
  flags_ = r.on.get() ? (flags_ | PARTICLEATTACK_ON) : (flags_ & ~u32(PARTICLEATTACK_ON));
  return p;
}

void* ParticleAttackComponent::PersistenceSave(void* p) {
  ParticleAttackRecord r;
  r.on = flags_ & PARTICLEATTACK_ON;
  return ComponentRecord_Save(p, r);
}

void ParticleAttackComponent::PersistenceReset() {
  flags_ = mParams.isActive.get() ? (flags_ | PARTICLEATTACK_ON) : (flags_ & ~u32(PARTICLEATTACK_ON));
}
