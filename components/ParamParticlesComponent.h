// A particle emitter whose particles keep only their start velocity (and, in
// the wide layout, their start offset): position, size and colour follow in
// closed form from a particle's age, so an update writes only the records
// born in its step and drawing computes every visible particle afresh.
// Particle i of "max" is born i / birthrate seconds into a cycle; a recycling
// emitter repeats the cycle, a one-shot emitter plays it once.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct ParamParticlesParams {
  be_f32 position[3];
  be_f32 rotation[4];  // quaternion x, y, z, w
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 doneMessage;
  be_i32 max;
  be_f32 birthrate;  // particles per second
  be_f32 lifetime;   // of a one-shot emitter's particles
  be_f32 speed;      // along the emitter's z axis
  be_f32 spin;       // radians per second
  be_f32 spread[3];
  be_f32 area[3];  // half-extents of the start-offset region
  be_f32 acceleration[3];
  be_f32 size[2];    // half-width, half-height at birth
  be_f32 growth[2];  // added over the whole life
  be_u32 color[4];   // red in bits 0-7 ... alpha in 24-31
  be_u32 texture;
  be_u32 blendMode;
  be_u32 flags;  // PARTICLES_*
};
static_assert(sizeof(ParamParticlesParams) == 140 && offsetof(ParamParticlesParams, startMessage) == 28 &&
              offsetof(ParamParticlesParams, max) == 40 && offsetof(ParamParticlesParams, spread) == 60 &&
              offsetof(ParamParticlesParams, size) == 96 && offsetof(ParamParticlesParams, color) == 112 &&
              offsetof(ParamParticlesParams, flags) == 136);

enum : u32 {
  PARTICLES_RECYCLE = 0x2,
  PARTICLES_BILLBOARD = 0x4,
  PARTICLES_BOUNDARY = 0x8,
  PARTICLES_WORLDSPACE = 0x10,
  PARTICLES_HEAT = 0x20,
  PARTICLES_RENDER_FLAG2 = 0x80,
  PARTICLES_RENDER_FLAG4 = 0x100,
  PARTICLES_ISACTIVE = 0x200,
};

// Runtime state bits.
enum : u16 {
  PSTATE_WIDE = 0x1,       // 32-byte records with a start offset
  PSTATE_SPIN = 0x2,       // quads turn by the spin angle
  PSTATE_SPREAD = 0x4,     // random start velocities
  PSTATE_AREA = 0x8,       // random start offsets
  PSTATE_DONE_DUE = 0x10,  // the done message is sent when the emitter dies
  PSTATE_STOPPING = 0x20,  // newly born particles are born dead
  PSTATE_STOPPED = 0x40,   // the cycle no longer wraps
  PSTATE_RESTART = 0x80,   // Start again once dead
  PSTATE_FIRST = 0x100,    // first cycle: unborn particles are not the previous cycle's
};

enum : u32 {
  PARTICLE_DEAD = 0x80000000u,
  PARTICLES_BIN = 9,
  PARTICLES_BLEND_NORMAL = 0x218568E4,
  PARTICLES_BLEND_ADDITIVE = 0xE63BC309,
  PARTICLES_BLEND_SUBTRACTIVE = 0xC7836129,
};

struct Particle16 {
  V_t velocity;
  u32 flags;  // PARTICLE_DEAD
};
struct Particle32 {
  V_t velocity;
  u32 flags;
  V_t offset;
  u32 pad;
};
static_assert(sizeof(Particle16) == 16 && sizeof(Particle32) == 32);

// One visible particle as drawing sees it.
struct ParticleView {
  V_t position;  // relative to the emitter position unless "worldspace"
  f32 age;
  f32 t;  // age / particle lifetime, 0 to 1
  f32 halfWidth, halfHeight;
};

extern ComponentStructDescEntry aParamParticlesComponentStructDesc[30];

class ParamParticlesComponent : public ComponentOf<ParamParticlesComponent, ParamParticlesParams> {
 public:
  COMPONENT_TYPE(0xBFDF3DDE, 0, aParamParticlesComponentStructDesc)  // "paramparticles"

  ParamParticlesComponent(int name, ComponentContainer* owner, const void* defaults);
  // The buffer goes to MemDelay_Free: a callback queued this frame may still read it.
  ~ParamParticlesComponent() override;

  static void RegisterTarnikFunctions();

  void Init() override;
  void Start();
  // Acts on a recycling emitter only: born particles finish, no new ones.
  void Stop();
  void Message(int msg) override;
  bool IsOn();
  bool IsDead() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void RenderInternal();
  void SetLocalMtx(const Mtx_t* mtx);
  void UpdateMtx();
  float EstimateRadius();
  void CalcInitialVel(Particle16* p);
  void CalcInitialVelPos(Particle32* p);
  // Up to count positions, one per band of the life; returns how many.
  int GetParticlePositionList(V_t* out, int count);
  float GetLifetime() const { return mParams.lifetime.get(); }
  const be_f32* GetSize() const { return mParams.size; }
  const be_f32* GetGrowth() const { return mParams.growth; }
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;
  bool IsTarnikObject() override { return true; }
  bool IsTarnikType(int typeId) override;
  void SetTexture(u32 texture) { texture_ = texture; }

  // Particle i's age now; false when it is not visible.
  bool View(int i, ParticleView* out) const;
  // Every visible particle's quad, corners P - R - U, P + R - U, P + R + U,
  // P - R + U (12 floats), with its colour and t, in the order drawing sends them.
  using QuadFn = void (*)(const f32* corners, const Colour4& colour, f32 t, void* user);
  void Quads(QuadFn emit, void* user) const;
  // The colour at t (0 to 1) as four channels 0 to 1.
  Colour4 ColourAt(f32 t) const;
  int Count() const { return particles_ ? mParams.max.get() : 0; }
  u16 State() const { return state_; }
  f32 Time() const { return time_; }
  f32 ParticleLifetime() const { return particleLifetime_; }
  u32 Texture() const { return texture_; }
  const V_t& EmitterPos() const { return emitterPos_; }
  const Mtx_t& LocalMtx() const { return local_; }

 private:
  bool Recycles() const { return (mParams.flags.get() & PARTICLES_RECYCLE) != 0; }
  f32 BirthInterval() const { return 1.0f / mParams.birthrate.get(); }
  u32& DeadWord(int i) const;
  void Seed(int i);
  // What working out a particle reads of the parameters and the state, read
  // once for a whole pass over the particles.
  struct Ages {
    V_t accel;
    f32 size[2], growth[2];
    f32 life;
    bool wraps;  // an age below 0 belongs to the previous cycle
    u32 stride;  // bytes of a record
  };
  Ages ReadAges() const;
  bool ViewAt(int i, f32 birth, const Ages& ages, ParticleView* out) const;
  // The four colours as channels 0 to 1, unpacked once for a whole draw.
  void Colours(Colour4 (&out)[4]) const;
  static Colour4 Blend(const Colour4 (&colours)[4], f32 t);
  Mtx_t Basis() const;
  void SetBlend() const;
  void Restart();
  static void RenderCallback(void* self);

  void* particles_ = nullptr;
  Mtx_t local_;
  V_t emitterPos_ = {0, 0, 0};
  f32 time_ = 0.0f;
  V_t startVel_ = {0, 0, 0};
  u16 state_ = PSTATE_FIRST;
  u32 texture_ = 0;
  f32 spinAngle_ = 0.0f;
  f32 radius_ = 0.0f;
  f32 trailLength_ = 0.0f;
  f32 particleLifetime_ = 1.0f;
};
