// Turns one player's remote into a launcher: the pointer turns the container
// within a window of angles around its rest direction, A and B fire it at a
// limited rate (the fire message goes to the own container, where the
// fire-and-forget launcher lets its projectile go), and a reticle marks
// where a shot would land on the cursor layer.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct Input;

struct ProjectileInputParams {
  be_u32 isActiveStartup;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 fireMessage;
  be_u32 inputChannel;  // the identifier of "1" to "4"
  be_f32 minVertAngle;  // radians
  be_f32 maxVertAngle;
  be_f32 minHorizAngle;
  be_f32 maxHorizAngle;
  be_f32 minRefireTime;  // seconds
  be_u32 unused;
  be_u32 color;  // 0xAABBGGRR
};
static_assert(sizeof(ProjectileInputParams) == 48);
static_assert(offsetof(ProjectileInputParams, minVertAngle) == 20 &&
              offsetof(ProjectileInputParams, minRefireTime) == 36 && offsetof(ProjectileInputParams, color) == 44);

enum : u32 {
  PROJECTILEINPUT_ACTIVE = 0x1,
  PROJECTILEINPUT_SHOT_BUFFERED = 0x4,
  PROJECTILEINPUT_RETICLE_ENABLED = 0x40,
  PROJECTILEINPUT_LANDED = 0x80,   // the reticle has a landing point
  PROJECTILEINPUT_HIDDEN = 0x100,  // something stands between it and the launcher or the view's eye
  PROJECTILEINPUT_FORCE_MTX_UPDATE = 0x200,
};

// The rotation of a launcher aimed at yaw and pitch (radians): forward is
// the aim, up stays on the world's vertical plane; no translation.
void ProjectileInput_AimMatrix(Mtx_t* out, f32 yaw, f32 pitch);

extern ComponentStructDescEntry aProjectileInputComponentStructDesc[12];

class ProjectileInputComponent : public ScriptedComponentOf<ProjectileInputComponent, ProjectileInputParams> {
 public:
  COMPONENT_TYPE(0x42F5F453, 10, aProjectileInputComponentStructDesc)  // "projectileinput"

  static constexpr u32 kFireButtons = 0x280000;  // A and B
  static constexpr u32 kCursorFilter = 48;       // "layer_kvo_cursor"
  static constexpr u32 kReticleTexture = 0x0CF53B29;
  static constexpr u32 kBin = 9;
  // How far the reticle looks for a landing point: so far across from the
  // launcher, and through so many of the physics' steps of flight.
  static constexpr f32 kRange = 40.5f;
  static constexpr int kMostSteps = 240;

  ProjectileInputComponent(int name, ComponentContainer* owner, void* defaults)
      : ScriptedComponentOf(name, owner, defaults) {}
  // Pointer tracking goes off with the component.
  ~ProjectileInputComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;

  void CalculateNewMatrix(Mtx_t& out);
  void CalculateCursorProjection();

  Input* GetInput() const { return input_; }
  int GetPlayer() const { return player_; }
  u32 GetFlags() const { return flags_; }
  f32 GetRefireTimer() const { return refireTimer_; }
  f32 GetRefireTime() const { return refireTime_; }
  f32 GetLaunchSpeed() const { return launchSpeed_; }
  f32 GetGravity() const { return gravity_; }
  // The radius of the prepared projectile's round body (0 for none).
  f32 GetShotRadius() const { return shotRadius_; }
  const V_t& GetReticle() const { return reticle_; }
  // Red, green, blue, alpha.
  const u8* GetReticleColour() const { return colour_; }
  const Mtx_t& GetAimMatrix() const { return aim_; }

  static void DSetRefireTime(int nargs, int retSlot);
  static void DSetReticleEnabled(int nargs, int retSlot);
  static void DSetReticleColor(int nargs, int retSlot);
  static void DSetForceMtxUpdate(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();

 private:
  static void DrawThunk(void* self);
  void Draw();
  void Fire();
  void ReadProjectile();
  bool Lands(const V_t& from, const V_t& to);
  V_t Position() const;

  Input* input_ = nullptr;
  s32 player_ = 0;
  s32 count_ = 0;  // "projectileinput" components on the container, at most 10
  f32 refireTimer_ = 0.0f;
  f32 refireTime_ = 0.0f;
  f32 lastDt_ = 0.0f;
  f32 launchSpeed_ = -1.0f;  // until read from the prepared projectile
  f32 shotRadius_ = 0.0f;
  f32 gravity_ = 0.0f;
  f32 targetH_ = 0.0f, targetV_ = 0.0f;
  f32 smoothH_ = 0.0f, smoothV_ = 0.0f;
  Mtx_t aim_ = {};
  u32 flags_ = 0;
  V_t reticle_ = {0.0f, 0.0f, 0.0f};
  u8 colour_[4] = {};
};
