// A beam from its container along the container's forward axis. Each frame
// it is cast against the world and the character bodies; where it stops it
// leaves decals, moves a hit effect and draws a glowing spot, and where the
// surface reflects it goes on as a reflected beam, at most four deep. Only
// whether it is on is saved.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct Mesh3d_Wii;

struct LaserParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 beamMesh;  // one unit long along z; 0 for none
  be_u32 decalTexture;
  be_f32 decalSize;
  be_f32 decalDist;  // smallest distance between consecutive decals
  be_u32 particles;  // the hit effect's archetype
  be_u32 spotTexture;
  be_f32 minSpotSize;
  be_f32 maxSpotSize;
  be_f32 spotScaleDist;  // beam length over which the spot grows to its largest
  be_f32 range;
  be_f32 damage;  // no effect
  be_u32 unused;
  be_u32 hitMessage;  // no effect
  be_u32 attackType;  // no effect
};
static_assert(sizeof(LaserParams) == 68);
static_assert(offsetof(LaserParams, range) == 48 && offsetof(LaserParams, hitMessage) == 60);

enum : u32 {
  LASER_ON = 0x1,
  LASER_HIT = 0x2,  // the beam stopped on something this frame
};

extern ComponentStructDescEntry aLaserComponentStructDesc[16];

class LaserComponent : public OnOffComponentOf<LaserComponent, LaserParams> {
 public:
  COMPONENT_TYPE(0xE94CA4CC, 0, aLaserComponentStructDesc)  // "laser"

  static constexpr int kMaxDepth = 4;
  static constexpr u32 kReflectMaterial = 0xF46769CE;

  // Without a container the beam owns its matrix, identity until its parent
  // places it.
  LaserComponent(int name, ComponentContainer* owner, void* defaults);
  ~LaserComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;

  // Casts from `from` along `dir` for `length`, shortened to the first hit
  // that is not the object to ignore, which comes back in `hit`; the hit
  // surface's reflect attribute, 0 for a person or no hit.
  int ProcessCollisions(const V_t* from, const V_t* dir, float& length, float dt, void*& hit);

  void TurnOn() { flags_ |= LASER_ON; }
  void TurnOff() { flags_ &= ~u32(LASER_ON); }
  bool IsOn() const { return (flags_ & LASER_ON) != 0; }
  bool IsHitting() const { return (flags_ & LASER_HIT) != 0; }
  float GetLength() const { return length_; }
  const V_t& GetHitNormal() const { return hitNormal_; }
  ComponentContainer* GetHitEffect() const { return hitEffect_; }
  LaserComponent* GetReflected() const { return reflected_; }
  int GetDepth() const { return depth_; }
  // The container's world matrix, or the beam's own.
  const Mtx_t* GetMatrix() const { return container_ ? container_->GetCompMtx() : ownMatrix_; }
  // The half-size of the spot at the current length.
  float SpotSize() const;

 private:
  static void DrawThunk(void* self);
  void Draw();
  V_t From() const { return {GetMatrix()->m[12], GetMatrix()->m[13], GetMatrix()->m[14]}; }
  V_t Forward() const { return {GetMatrix()->m[8], GetMatrix()->m[9], GetMatrix()->m[10]}; }
  void PlaceHitEffect(const V_t& d, const V_t& at);
  void PlaceReflected(const V_t& d, const V_t& at);

  u32 flags_ = 0;
  Mesh3d_Wii* mesh_ = nullptr;
  f32 length_ = 0.0f;
  V_t hitNormal_ = {0.0f, 0.0f, 0.0f};
  V_t lastDecal_ = {0.0f, 0.0f, 0.0f};
  ComponentContainer* hitEffect_ = nullptr;
  const void* ignore_ = nullptr;  // the object this beam is reflected from
  LaserComponent* reflected_ = nullptr;
  s8 depth_ = 0;
  Mtx_t* ownMatrix_ = nullptr;  // only without a container
};
