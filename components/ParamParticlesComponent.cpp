/*
 * Emits particles whose motion is computed, not stepped: a record keeps a start velocity and, in
 * the wide form, an offset, while position, size and colour follow from the particle's age. Init
 * sizes the records and leaves the emitter stopped; Start, called by message, script or
 * persistence, sets the clock to zero. Update advances that clock and reseeds each record as its
 * birth time passes. Drawing and the position queries then read clock and records through ViewAt.
 * The state bits written by Init, Start, Stop and Update decide which records count.
 */
#include "components/ParamParticlesComponent.h"

#include <cmath>

#include "core/Assert.h"
#include "core/Matrix.h"
#include "core/Mem.h"
#include "core/MemDelay.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "render/EffectBuffer.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/HeatHaze.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aParamParticlesComponentStructDesc[30] = {
    {0x462CE4F5, COMPTYPE_POSQUAT, 0,   0, nullptr, 0},  // "position"
    {0x8541406C, COMPTYPE_WORD,    28,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,    32,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x8C1D1043, COMPTYPE_WORD,    36,  0, nullptr, 0, false, NameKind::Message},  // "donemessage"
    {0x9D762289, COMPTYPE_WORD,    40,  0, nullptr, 0, false, NameKind::NotAName},  // "max"
    {0xE7965460, COMPTYPE_FLOAT1,  44,  0, nullptr, 0},  // "birthrate"
    {0x3DE73088, COMPTYPE_FLOAT1,  48,  0, nullptr, 0},  // "lifetime"
    {0x0F26FEF6, COMPTYPE_FLOAT1,  52,  0, nullptr, 0},  // "speed"
    {0x297C98F1, COMPTYPE_ANGLE,   56,  0, nullptr, 0},  // "rotation"
    {0x7CB5A078, COMPTYPE_VECTOR,  60,  0, nullptr, 0},  // "spread"
    {0xD7943D68, COMPTYPE_VECTOR,  72,  0, nullptr, 0},  // "area"
    {0x7A76B57B, COMPTYPE_VECTOR,  84,  0, nullptr, 0},  // "acceleration"
    {0x118A27C7, COMPTYPE_FLOAT1,  96,  0, nullptr, 0},  // size_w
    {0x9C822A32, COMPTYPE_FLOAT1,  100, 0, nullptr, 0},  // size_h
    {0x27703ECE, COMPTYPE_FLOAT1,  104, 0, nullptr, 0},  // growth_w
    {0xAA78333B, COMPTYPE_FLOAT1,  108, 0, nullptr, 0},  // growth_h
    {0x5A6CE323, COMPTYPE_WORD,    112, 0, nullptr, 0, false, NameKind::NotAName},  // "color1"
    {0xC365B299, COMPTYPE_WORD,    116, 0, nullptr, 0, false, NameKind::NotAName},  // "color2"
    {0xB462820F, COMPTYPE_WORD,    120, 0, nullptr, 0, false, NameKind::NotAName},  // "color3"
    {0x2A0617AC, COMPTYPE_WORD,    124, 0, nullptr, 0, false, NameKind::NotAName},  // "color4"
    {0x82660D72, COMPTYPE_WORD,    128, 0, nullptr, 0, false, NameKind::Texture},  // "texture"
    {0x22944C2A, COMPTYPE_WORD,    132, 0, nullptr, 0, false, NameKind::Nothing},  // "blendmode"
    {0xC806A61B, COMPTYPE_FLAG,    136, PARTICLES_RECYCLE,      nullptr, 0},  // "recycle"
    {0xF66C33F6, COMPTYPE_FLAG,    136, PARTICLES_BILLBOARD,    nullptr, 0},  // "billboard"
    {0x3E7E0252, COMPTYPE_FLAG,    136, PARTICLES_BOUNDARY,     nullptr, 0},  // "boundary"
    {0xAA9373F5, COMPTYPE_FLAG,    136, PARTICLES_WORLDSPACE,   nullptr, 0},  // "worldspace"
    {0x348A8C55, COMPTYPE_FLAG,    136, PARTICLES_HEAT,         nullptr, 0},  // heat effect
    {0x20CD3C8E, COMPTYPE_FLAG,    136, PARTICLES_RENDER_FLAG2, nullptr, 0},  // render flag 2
    {0xD5A4C30A, COMPTYPE_FLAG,    136, PARTICLES_RENDER_FLAG4, nullptr, 0},  // render flag 4
    {0x8DDAF3EE, COMPTYPE_FLAG,    136, PARTICLES_ISACTIVE,     nullptr, 0},  // "isactive"
};
// clang-format on

COMPONENT_FACTORY(ParamParticlesComponent)

namespace {

constexpr f32 kPi = 3.14159265358979f;
// The alignment is given as a power of two: 2 to the 5th is 32, which Init asserts after
// allocating.
constexpr Align_t kAlign32 = 5;

struct RunningRecord {
  be_u32 running;
};
static_assert(sizeof(RunningRecord) == 4);

// -1 to 1 in steps of 0.02.

// Units drawn for z, then y, then x.
V_t RandomVector(const be_f32 s[3]) {
  // Each initialiser ends before the next begins, which fixes the order of the draws. Folded into
  // the braces of the return, they would be drawn x first and give other particles from the same
  // random sequence.
  const f32 rz = SysRand_SignedUnit(), ry = SysRand_SignedUnit(), rx = SysRand_SignedUnit();
  return {rx * s[0].get(), ry * s[1].get(), rz * s[2].get()};
}

V_t V3(const be_f32 v[3]) { return {v[0].get(), v[1].get(), v[2].get()}; }
bool NonZero(const be_f32 v[3]) { return v[0].get() != 0.0f || v[1].get() != 0.0f || v[2].get() != 0.0f; }

// The lowest byte is red and the highest alpha: 0x80FF0000 gives red 0, green 0, blue 1 and alpha
// 128/255, about 0.5.
Colour4 Unpack(u32 word) {
  return {f32(word & 0xFF) / 255.0f, f32((word >> 8) & 0xFF) / 255.0f, f32((word >> 16) & 0xFF) / 255.0f,
          f32((word >> 24) & 0xFF) / 255.0f};
}

// The cast relies on GetThis being asked for this very type id. The script functions do nothing
// when it gives null.
ParamParticlesComponent* ScriptSelf() {
  return static_cast<ParamParticlesComponent*>(TarnikObject::GetThis(int(ParamParticlesComponent::TYPE_ID)));
}

void DStart(int, int retSlot) {
  if (ParamParticlesComponent* p = ScriptSelf()) p->Start();
  VM::ReturnNil(retSlot);
}

void DStop(int, int retSlot) {
  if (ParamParticlesComponent* p = ScriptSelf()) p->Stop();
  VM::ReturnNil(retSlot);
}

// Builds a local matrix from a position and a direction, so that particles leave along the normal.
// Arguments 1 and 2 are the tables; the count of 3 includes argument 0. The nil result is set
// first, so the early returns have one too.
void DSetLocalPosNormal(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (nargs < 3 || !VM::IsTable(1) || !VM::IsTable(2)) {
    VM::Error(
        "ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is 'particles_setlocalposnormal(pos, normal)'\n");
    return;
  }
  ParamParticlesComponent* p = ScriptSelf();
  if (!p) return;
  V_t pos, n;
  f32 angle = 0.0f;
  DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
  DScriptMgr::Table2PosAngle(VM::GetTable(2), &n, &angle);
  // This is the y axis crossed with n, so it is perpendicular to n, but it shrinks to nothing when
  // n points along y. The second choice covers that case: n = (0, 1, 0) gives x = (0, 0, -1).
  V_t x = {n.z, 0.0f, -n.x};
  if (V_Norm(&x) <= 0.01f) {
    x = {0.0f, n.z, -n.y};
    // A zero normal leaves no axis to build from; V_Norm's fallback keeps the matrix finite.
    V_Norm(&x);
  }
  V_t y;
  V_Cross(&y, &n, &x);
  Mtx_t m;
  Mtx_Identity(&m);
  // Rows 0 to 2 are the axes and row 3 the position. UpdateMtx takes the emission direction from
  // row 2, so n must be the third row, and its length scales the start speed.
  const V_t rows[4] = {x, y, n, pos};
  for (int r = 0; r < 4; ++r) {
    m.m[4 * r] = rows[r].x;
    m.m[4 * r + 1] = rows[r].y;
    m.m[4 * r + 2] = rows[r].z;
  }
  p->SetLocalMtx(&m);
}

void DSetTexture(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (nargs < 2 || !VM::IsUserdata(1)) {
    VM::Error("ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
    return;
  }
  if (ParamParticlesComponent* p = ScriptSelf()) p->SetTexture(VM::GetUserdata(1));
}

}  // namespace

// The random start angle, up to half a turn either way, keeps emitters with equal parameters from
// turning in step. It shows only when PSTATE_SPIN is set.
ParamParticlesComponent::ParamParticlesComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentOf(name, owner, defaults) {
  Mtx_Identity(&local_);
  spinAngle_ = kPi * SysRand_SignedUnit();
}

ParamParticlesComponent::~ParamParticlesComponent() {
  if (particles_) MemDelay_Free(particles_);
}

void ParamParticlesComponent::RegisterTarnikFunctions() {
  DScriptMgr::AddFunction("particles_start", 1, DStart, nullptr, "t");
  DScriptMgr::AddFunction("particles_stop", 1, DStop, nullptr, "t");
  DScriptMgr::AddFunction("particles_setlocalposnormal", 3, DSetLocalPosNormal, nullptr, "taa");
  DScriptMgr::AddFunction("particles_settexture", 2, DSetTexture, nullptr, "ta");
}

bool ParamParticlesComponent::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || Component::IsTarnikType(typeId);
}

// Derives the emitter's position and start velocity from the local matrix and the container's. Row
// 3 is the position and row 2 the emission axis, scaled by speed. Velocities already stored in
// records stay as they were; only later seeds use the new one.
void ParamParticlesComponent::UpdateMtx() {
  Mtx_t world = local_;
  if (container_) ComponentContainer_MtxConcat(&local_, container_->GetCompMtx(), &world);
  emitterPos_ = {world.m[12], world.m[13], world.m[14]};
  const f32 speed = mParams.speed.get();
  startVel_ = {world.m[8] * speed, world.m[9] * speed, world.m[10] * speed};
}

void ParamParticlesComponent::SetLocalMtx(const Mtx_t* mtx) {
  local_ = *mtx;
  UpdateMtx();
}

// Takes the distance travelled at the end of life, v*t + a*t*t/2, with the spread added at its
// full positive value. A start velocity of (0, 2, 0), no spread, acceleration (0, -1, 0) and a
// lifetime of 2 give 4 - 2 = 2.
float ParamParticlesComponent::EstimateRadius() {
  const f32 l = particleLifetime_;
  const V_t spread = V3(mParams.spread), accel = V3(mParams.acceleration);
  V_t r = {(startVel_.x + spread.x) * l + accel.x * 0.5f * l * l, (startVel_.y + spread.y) * l + accel.y * 0.5f * l * l,
           (startVel_.z + spread.z) * l + accel.z * 0.5f * l * l};
  return V_Mag(&r);
}

void ParamParticlesComponent::Init() {
  // The container's matrix must be current before UpdateMtx reads it below.
  if (container_) container_->UpdateCompMtx();
  const Q_t q = {mParams.rotation[0].get(), mParams.rotation[1].get(), mParams.rotation[2].get(),
                 mParams.rotation[3].get()};
  const V_t pos = V3(mParams.position);
  Mtx_QV(&local_, &q, &pos);
  UpdateMtx();

  const u32 flags = mParams.flags.get();
  const s32 max = mParams.max.get();
  const f32 birthrate = mParams.birthrate.get();
  // An emitter that can never bear a particle keeps no buffer and stays dead;
  // its cycle length would otherwise divide by zero.
  const bool bears = max > 0 && birthrate > 0.0f && std::isfinite(birthrate);
  // The cycle is the time needed to bear every record once: max 100 at birthrate 50 takes 2
  // seconds. A recycling emitter uses it as the lifetime, in place of the authored one, so a
  // record is reborn just as its old particle ends.
  const f32 cycle = bears ? f32(max) / birthrate : 0.0f;
  particleLifetime_ = (flags & PARTICLES_RECYCLE) && bears ? cycle : mParams.lifetime.get();

  if (NonZero(mParams.spread)) state_ |= PSTATE_SPREAD;
  if (NonZero(mParams.area)) state_ |= PSTATE_AREA;
  // Particles with a start offset of their own need the 32-byte record; the others share the
  // emitter's origin and fit in 16 bytes. The buffer size below depends on this bit, so it must be
  // settled first.
  if ((state_ & PSTATE_AREA) || (flags & PARTICLES_WORLDSPACE)) state_ |= PSTATE_WIDE;
  if ((flags & PARTICLES_HEAT) || mParams.spin.get() != 0.0f) state_ |= PSTATE_SPIN;

  if (particles_) MemDelay_Free(particles_);
  particles_ = nullptr;
  // Computed in 64 bits so that the limit test sees the true size: 0x10000000 records of 16 bytes
  // make 2^32, which is refused here but would wrap to 0 in 32 bits. Without a buffer, Start does
  // nothing and IsDead holds.
  const u64 bytes = bears ? u64(max) * ((state_ & PSTATE_WIDE) ? sizeof(Particle32) : sizeof(Particle16)) : 0;
  if (bytes > 0 && bytes <= 0xFFFFFFFFu) {
    particles_ = _Mem_AllocAlign(u32(bytes), kAlign32);
    if (particles_) std::memset(particles_, 0, size_t(bytes));
  } else if (max != 0 || birthrate != 0.0f) {
    OSReport("ParamParticlesComponent: max %d at birthrate %g bears no particle\n", int(max), double(birthrate));
  }
  BRASH_ASSERT(!particles_ || (reinterpret_cast<uintptr_t>(particles_) & 31) == 0, "particle records are 32-aligned");

  radius_ = EstimateRadius();
  trailLength_ = 0.0f;
  texture_ = mParams.texture.get();
  // Puts the clock one second past the point where IsDead turns true, so the first Start finds a
  // finished emitter and may begin at once. With max 100, birthrate 50 and lifetime 3, the clock
  // is 6 and the limit 5.
  time_ = 1.0f + particleLifetime_ + cycle;
  state_ = u16((state_ | PSTATE_STOPPING | PSTATE_STOPPED) & ~PSTATE_FIRST);
}

// The record size depends on PSTATE_WIDE, so a record must be indexed through the matching type;
// the wrong one would land inside another particle.
u32& ParamParticlesComponent::DeadWord(int i) const {
  if (state_ & PSTATE_WIDE) return static_cast<Particle32*>(particles_)[i].flags;
  return static_cast<Particle16*>(particles_)[i].flags;
}

// Clears the dead bit as well, so a caller that wants the record hidden must set the bit after
// seeding, as Update does while stopping.
void ParamParticlesComponent::CalcInitialVel(Particle16* p) {
  p->velocity = startVel_;
  if (state_ & PSTATE_SPREAD) {
    const V_t r = RandomVector(mParams.spread);
    V_Sum(&p->velocity, &p->velocity, &r);
  }
  p->flags &= ~PARTICLE_DEAD;
}

void ParamParticlesComponent::CalcInitialVelPos(Particle32* p) {
  p->offset = {0.0f, 0.0f, 0.0f};
  if (state_ & PSTATE_AREA) {
    p->offset = RandomVector(mParams.area);
    // Normalising and then scaling moves the point onto the surface of an ellipsoid whose half
    // axes are the area. With area (2, 3, 2), a drawn (0, 0.5, 0) becomes (0, 1, 0) and then (0,
    // 3, 0).
    if (mParams.flags.get() & PARTICLES_BOUNDARY) {
      V_Norm(&p->offset);
      p->offset = {p->offset.x * mParams.area[0].get(), p->offset.y * mParams.area[1].get(),
                   p->offset.z * mParams.area[2].get()};
    }
  }
  // A world-space particle stores where the emitter was at its birth, so later moves do not drag
  // it along. RenderInternal leaves out the emitter translation for these.
  if (mParams.flags.get() & PARTICLES_WORLDSPACE) V_Sum(&p->offset, &p->offset, &emitterPos_);
  // The cast needs Particle32 to begin with the same velocity and flags as Particle16; ViewAt
  // relies on this too.
  CalcInitialVel(reinterpret_cast<Particle16*>(p));
}

void ParamParticlesComponent::Seed(int i) {
  if (state_ & PSTATE_WIDE)
    CalcInitialVelPos(static_cast<Particle32*>(particles_) + i);
  else
    CalcInitialVel(static_cast<Particle16*>(particles_) + i);
}

// PSTATE_FIRST marks the first pass, in which records not yet born must not be taken for survivors
// of an earlier one.
void ParamParticlesComponent::Restart() {
  time_ = 0.0f;
  state_ = u16((state_ & ~(PSTATE_STOPPED | PSTATE_STOPPING | PSTATE_RESTART)) | PSTATE_FIRST);
}

// Begins a run, or cancels or reverses a stop. Raising PSTATE_DONE_DUE first means that a call
// which changes nothing else still owes a done message at the end.
void ParamParticlesComponent::Start() {
  if (!particles_) return;
  state_ |= PSTATE_DONE_DUE;
  if (!Recycles()) {
    if (!IsDead()) return;
    Restart();
    UpdateMtx();
    // Wide records are seeded by Update at their own birth times, so they pick up the emitter's
    // position of that moment. Record 0 is due at time 0, and Update starts at index 1, so it is
    // seeded here. Update skips the narrow records of a one-shot, so all of them are filled now.
    if (state_ & PSTATE_WIDE)
      Seed(0);
    else
      for (int i = 0; i < Count(); ++i) Seed(i);
    return;
  }
  // Three cases for a recycling emitter: a stop still waiting for the end of its cycle is
  // cancelled; a finished emitter starts afresh; one whose last particles are still flying is
  // marked, and Update restarts it when they are gone.
  if ((state_ & PSTATE_STOPPING) && !(state_ & PSTATE_STOPPED)) {
    state_ &= u16(~PSTATE_STOPPING);
  } else if (state_ & PSTATE_STOPPED) {
    if (IsDead()) {
      Restart();
      UpdateMtx();
      Seed(0);
    } else {
      state_ |= PSTATE_RESTART;
    }
  }
}

// A one-shot ignores this and plays out. Otherwise the stop is only requested here, and Update
// completes it at the end of the cycle; a restart still waiting is dropped.
void ParamParticlesComponent::Stop() {
  if (!Recycles()) return;
  state_ = u16((state_ | PSTATE_STOPPING) & ~PSTATE_RESTART);
}

void ParamParticlesComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get())
    Start();
  else if (u32(msg) == mParams.stopMessage.get())
    Stop();
}

// A stopped emitter with a restart pending counts as on, so saving it at that moment does not lose
// the restart.
bool ParamParticlesComponent::IsOn() {
  if (!Recycles()) return false;
  return !(state_ & (PSTATE_STOPPING | PSTATE_STOPPED)) || (state_ & PSTATE_RESTART);
}

// The last birth comes about max / birthrate after the start and its particle lives one lifetime
// more: max 100, birthrate 50 and lifetime 3 end after 5 seconds. The division needs no test, as a
// buffer exists only with a birthrate above zero.
bool ParamParticlesComponent::IsDead() {
  if (!particles_) return true;
  if (Recycles() && !(state_ & PSTATE_STOPPED)) return false;
  return time_ > particleLifetime_ + f32(mParams.max.get()) / mParams.birthrate.get();
}

void ParamParticlesComponent::Update(float dt) {
  Component::Update(dt);
  if (container_ && container_->IsMovable()) {
    const V_t old = emitterPos_;
    UpdateMtx();
    if (dt != 0.0f) {
      V_t d;
      V_Sub(&d, &old, &emitterPos_);
      // The distance the emitter covers in one lifetime at its present speed, which Render adds to
      // the culling radius. Moving 0.5 in a step of 0.1 with lifetime 2 gives 10. A zero step
      // keeps the old value and avoids the division.
      trailLength_ = V_Mag(&d) * particleLifetime_ / dt;
    }
  }
  if ((state_ & PSTATE_FIRST) && time_ + dt >= particleLifetime_) state_ &= u16(~PSTATE_FIRST);

  const bool recycle = Recycles();
  if (particles_ && (recycle || (state_ & PSTATE_WIDE))) {
    // Only indices that map onto a record are visited, so a long step or a
    // huge birthrate costs at most two passes over the records.
    const f64 rate = mParams.birthrate.get();
    const s64 max = Count();
    const s64 top = recycle ? 2 * max - 1 : max - 1;
    // The births in this step are the whole numbers passed by time * rate. With rate 50, max 100
    // and a step from 1.99 to 2.03, the products are 99.5 and 101.5, so indices 100 and 101 are
    // due, which are records 0 and 1 of the next pass. Adding 1 keeps a record seeded in the last
    // step from being seeded again.
    const f64 firstF = std::trunc(f64(time_) * rate) + 1.0;
    const f64 lastF = std::trunc(f64(time_ + dt) * rate);
    // The range is clamped while still floating point, because converting a value too large for
    // s64 is undefined.
    const s64 first = firstF < 0.0 ? 0 : s64(std::fmin(firstF, f64(top) + 1.0));
    const s64 last = lastF > f64(top) ? top : s64(std::fmax(lastF, -1.0));
    for (s64 k = first; k <= last; ++k) {
      const int i = int(k >= max ? k - max : k);
      Seed(i);
      // Seeding has just cleared the bit, so it is set afterwards. While stopping, due records are
      // retired instead of reborn, and older particles finish their lives.
      if (recycle && (state_ & PSTATE_STOPPING)) DeadWord(i) |= PARTICLE_DEAD;
    }
  }

  time_ += dt;
  // The remainder is kept when the clock wraps, so births stay evenly spaced across cycles. Once
  // PSTATE_STOPPED is set the clock runs on without wrapping, which is what lets IsDead become
  // true.
  if (recycle && !(state_ & PSTATE_STOPPED) && time_ >= particleLifetime_) {
    if (state_ & PSTATE_STOPPING)
      state_ |= PSTATE_STOPPED;
    else
      time_ -= particleLifetime_;
  }
  // This comes before the done test: a restart makes IsDead false again, so no done message goes
  // out between the two runs.
  if ((state_ & PSTATE_RESTART) && IsDead()) Restart();
  if (state_ & PSTATE_SPIN) spinAngle_ += mParams.spin.get() * dt;
  const u32 done = mParams.doneMessage.get();
  if (done && (state_ & PSTATE_DONE_DUE) && IsDead()) {
    // The bit is cleared before sending, so a Start triggered by the done message can raise it
    // anew without losing it. A done message of 0 means none is sent.
    state_ &= u16(~PSTATE_DONE_DUE);
    if (container_) container_->SendMsg(int(done), 0);
  }
}

ParamParticlesComponent::Ages ParamParticlesComponent::ReadAges() const {
  Ages a;
  a.accel = V3(mParams.acceleration);
  for (int k = 0; k < 2; ++k) {
    a.size[k] = mParams.size[k].get();
    a.growth[k] = mParams.growth[k].get();
  }
  a.life = particleLifetime_;
  // A negative age is wrapped only in a recycling emitter past its first pass. In the first pass
  // it means not yet born, and after the stop the clock no longer wraps.
  a.wraps = !(state_ & (PSTATE_STOPPED | PSTATE_FIRST)) && Recycles();
  a.stride = (state_ & PSTATE_WIDE) ? 32 : 16;
  return a;
}

bool ParamParticlesComponent::ViewAt(int i, f32 birth, const Ages& ages, ParticleView* out) const {
  const u8* record = static_cast<const u8*>(particles_) + size_t(i) * ages.stride;
  const Particle16& p = *reinterpret_cast<const Particle16*>(record);
  if (p.flags & PARTICLE_DEAD) return false;
  const f32 life = ages.life;
  f32 age = time_ - birth;
  // The record was born in the previous pass. With lifetime 2, clock 0.5 and birth 1.5, the age is
  // -1, which becomes 1.
  if (ages.wraps && age < 0.0f) age += life;
  if (age < 0.0f || age > life) return false;
  const V_t& accel = ages.accel;
  const f32 half = 0.5f * age * age;
  out->position = {p.velocity.x * age + accel.x * half, p.velocity.y * age + accel.y * half,
                   p.velocity.z * age + accel.z * half};
  if (ages.stride == 32) {
    const V_t& offset = reinterpret_cast<const Particle32*>(record)->offset;
    V_Sum(&out->position, &out->position, &offset);
  }
  out->age = age;
  out->t = life > 0.0f ? age / life : 0.0f;
  // Growth is the total gain over a whole life, not a rate per second: size 1 and growth 2 give 2
  // at half life.
  out->halfWidth = ages.size[0] + out->t * ages.growth[0];
  out->halfHeight = ages.size[1] + out->t * ages.growth[1];
  return true;
}

bool ParamParticlesComponent::View(int i, ParticleView* out) const {
  if (!particles_ || i < 0 || i >= Count()) return false;
  const f32 step = BirthInterval();
  f32 birth = 0.0f;
  // The birth time is summed step by step, as in Quads and GetParticlePositionList. A product i *
  // step could round differently and give another age than the one drawn.
  for (int k = 0; k < i; ++k) birth += step;
  return ViewAt(i, birth, ReadAges(), out);
}

void ParamParticlesComponent::Colours(Colour4 (&out)[4]) const {
  for (int k = 0; k < 4; ++k) out[k] = Unpack(mParams.color[k].get());
}

// Runs for every particle drawn: t is clamped by compares (a NaN counts as 0),
// and s, never negative, is floored by truncation.
Colour4 ParamParticlesComponent::Blend(const Colour4 (&colours)[4], f32 t) {
  const f32 s = (!(t > 0.0f) ? 0.0f : t < 1.0f ? t : 1.0f) * 3.0f;
  const int k = int(s);
  const f32 f = s - f32(k);
  // With t = 0.5, s is 1.5, so k is 1 and f 0.5, halfway between the second and third colour. At t
  // = 1, k is 3 and the clamp keeps the second index inside the array.
  const Colour4& a = colours[k > 3 ? 3 : k];
  const Colour4& b = colours[k + 1 > 3 ? 3 : k + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

Colour4 ParamParticlesComponent::ColourAt(f32 t) const {
  Colour4 colours[4];
  Colours(colours);
  return Blend(colours, t);
}

// Picks at most one particle from each of count equal age bands, youngest first, so the positions
// trace the stream outwards. Bands without a particle are skipped and the result is the number
// written; out must have room for count. With lifetime 2 and count 4 the bands are 0.5 wide. An
// age of exactly 0 falls in none.
int ParamParticlesComponent::GetParticlePositionList(V_t* out, int count) {
  if (count <= 0 || !particles_) return 0;
  const f32 band = particleLifetime_ / f32(count);
  const f32 step = BirthInterval();
  const Ages ages = ReadAges();
  int written = 0;
  for (int j = 0; j < count; ++j) {
    const f32 lo = f32(j) * band, hi = f32(j + 1) * band;
    f32 birth = 0.0f;
    for (int i = 0; i < Count(); ++i, birth += step) {
      ParticleView v;
      if (ViewAt(i, birth, ages, &v) && v.age > lo && v.age <= hi) {
        out[written++] = v.position;
        break;
      }
    }
  }
  return written;
}

// Pass 0 draws at once. Other passes test a sphere around the emitter and queue a callback when
// the frustum result is 1 or 2; the component itself is the callback's argument, so it must still
// exist when that runs.
int ParamParticlesComponent::Render(int pass) {
  if (pass == 0) {
    RenderInternal();
    return 1;
  }
  const Sphere s = {emitterPos_, radius_ + trailLength_};
  const int seen = Frustum_x_Sphere(&Elmvar_ScreenFrustum, &s);
  if (seen == 1 || seen == 2) {
    const u32 flags = mParams.flags.get();
    const u32 request = ((flags & PARTICLES_RENDER_FLAG2) ? 2u : 0u) | ((flags & PARTICLES_RENDER_FLAG4) ? 4u : 0u);
    RenderObj_AddCB(PARTICLES_BIN, request, RenderCallback, this, &emitterPos_);
  }
  return seen;
}

void ParamParticlesComponent::RenderCallback(void* self) {
  static_cast<ParamParticlesComponent*>(self)->RenderInternal();
}

// Billboards, and emitters without a container, take the camera's axes; others take the
// container's. The turn about z is applied before that matrix, so a quad spins within its own
// plane.
Mtx_t ParamParticlesComponent::Basis() const {
  Mtx_t basis =
      (mParams.flags.get() & PARTICLES_BILLBOARD) || !container_ ? Elmvar_CamToWorldMtx : *container_->GetCompMtx();
  if (state_ & PSTATE_SPIN) {
    Mtx_t turn, turned;
    Mtx_EulerZ(&turn, spinAngle_);
    ComponentContainer_MtxConcat(&turn, &basis, &turned);
    basis = turned;
  }
  return basis;
}

void ParamParticlesComponent::SetBlend() const {
  glDepthMask(0);
  glEnable(GL_BLEND);
  // Blended particles are drawn without writing depth. The subtractive mode multiplies what is
  // already there by one minus the source, so a source of 0.25 leaves three quarters. Any other
  // value draws opaque with the alpha test and writes depth.
  switch (mParams.blendMode.get()) {
    case PARTICLES_BLEND_NORMAL:
      glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
      break;
    case PARTICLES_BLEND_ADDITIVE:
      glBlendFunc(GX_BL_ONE, GX_BL_ONE);
      break;
    case PARTICLES_BLEND_SUBTRACTIVE:
      glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR);
      break;
    default:
      glDepthMask(1);
      glDisable(GL_BLEND);
      glEnable(GL_ALPHA_TEST);
      break;
  }
}

void ParamParticlesComponent::Quads(QuadFn emit, void* user) const {
  if (!particles_) return;
  const Mtx_t basis = Basis();
  Colour4 colours[4];
  Colours(colours);
  const Ages ages = ReadAges();
  const f32 step = BirthInterval();
  f32 birth = 0.0f;
  // The birth time advances in the loop header, so a skipped record still moves it on for those
  // that follow.
  for (int i = 0; i < Count(); ++i, birth += step) {
    ParticleView v;
    if (!ViewAt(i, birth, ages, &v)) continue;
    const V_t r = {basis.m[0] * v.halfWidth, basis.m[1] * v.halfWidth, basis.m[2] * v.halfWidth};
    const V_t u = {basis.m[4] * v.halfHeight, basis.m[5] * v.halfHeight, basis.m[6] * v.halfHeight};
    const V_t& p = v.position;
    // The corners run (-r, -u), (+r, -u), (+r, +u), (-r, +u), the order in which DrawQuad hands
    // out its texture coordinates; a change to one needs the other.
    const f32 corners[12] = {p.x - r.x - u.x, p.y - r.y - u.y, p.z - r.z - u.z, p.x + r.x - u.x,
                             p.y + r.y - u.y, p.z + r.z - u.z, p.x + r.x + u.x, p.y + r.y + u.y,
                             p.z + r.z + u.z, p.x - r.x + u.x, p.y - r.y + u.y, p.z - r.z + u.z};
    emit(corners, Blend(colours, v.t), v.t, user);
  }
}

namespace {

void DrawHeatQuad(const f32* corners, const Colour4&, f32 t, void*) { glEffectRenderHeatQuadEXT(corners, t); }

void DrawQuad(const f32* corners, const Colour4& c, f32, void*) {
  static const f32 kUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  glColor4f(c.r, c.g, c.b, c.a);
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f(kUV[2 * k], kUV[2 * k + 1]);
    glVertex3fv(corners + 3 * k);
  }
}

}  // namespace

void ParamParticlesComponent::RenderInternal() {
  if (IsInsideShadowMapRenderPass() || !particles_) return;
  const bool heat = (mParams.flags.get() & PARTICLES_HEAT) != 0;
  glEnable(GL_TEXTURE_2D);
  if (heat) {
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
  } else {
    glBindTexture(0, texture_);
  }
  const bool fog = glIsEnabled(GL_FOG) != 0;
  glDisable(GL_FOG);
  glPushMatrix();
  // World-space positions already contain the emitter's place, so the translation would add it
  // twice.
  if (!(mParams.flags.get() & PARTICLES_WORLDSPACE)) glTranslatef(emitterPos_.x, emitterPos_.y, emitterPos_.z);
  SetBlend();
  if (heat) {
    glTexEnvi(0, 0, 0);
    wglCopyToEffectBuffer();
    wglSetupIndirectTexturing();
    glColor4f(1, 1, 1, 1);
    Quads(DrawHeatQuad, nullptr);
    wglResetIndirectTexturing();
    glTexEnvi(0, 0, 0);
  } else {
    glBegin(GL_QUADS);
    Quads(DrawQuad, nullptr);
    glEnd();
  }
  // Undoes whichever branch SetBlend took by setting fixed values; only fog is put back to what it
  // was on entry.
  glDepthMask(1);
  glDisable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}

u32 ParamParticlesComponent::PersistenceSize() { return sizeof(RunningRecord); }

// Only whether a recycling emitter is on is kept, not its clock or particles. A one-shot stores 0,
// and on loading the resulting Stop leaves it untouched.
void* ParamParticlesComponent::PersistenceSave(void* p) {
  RunningRecord r;
  r.running = Recycles() && IsOn() ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void* ParamParticlesComponent::PersistenceLoad(void* p) {
  RunningRecord r;
  p = ComponentRecord_Load(p, &r);
  if (r.running.get())
    Start();
  else
    Stop();
  return p;
}

// Init leaves the emitter stopped even with PARTICLES_ISACTIVE set; the flag takes effect here.
void ParamParticlesComponent::PersistenceReset() {
  if (mParams.flags.get() & PARTICLES_ISACTIVE)
    Start();
  else
    Stop();
}
