// A flock of small animated objects (birds) flying about inside the box of
// its container's placed instance: points steered by simple flocking rules,
// each drawn as one mesh of a short list that cycles as its wing beat. The
// flock moves only while it was drawn the frame before.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Geometry.h"
#include "core/VecTypes.h"
#include "entity/ComponentStruct.h"
#include "entity/ComponentType.h"

class LightState;
struct Mesh3d_Wii;

struct FlockParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 pauseMessage;
  be_u32 centerY;      // new birds start at half the box's height
  be_u32 originRepel;  // birds within mindist of the origin are pushed away
  be_u32 unused[3];
  be_u32 number;
  be_f32 wingTime;  // seconds a wing frame shows
  be_f32 attract;
  be_f32 attractVel;
  be_f32 minDist;
  be_f32 repel;
  be_f32 maxVel;
  be_f32 maxVelY;
  be_f32 boxPush;
  be_f32 random;
  be_u32 type;  // the movement rule
  be_Ptr32<const ComponentListHeader> meshList;
};
static_assert(sizeof(FlockParams) == 84 && offsetof(FlockParams, number) == 36 && offsetof(FlockParams, type) == 76 &&
              offsetof(FlockParams, meshList) == 80);

struct FlockBird {
  V_t pos;
  f32 spare;
  V_t vel;
  u32 frame;  // the mesh index before the modulo
};
static_assert(sizeof(FlockBird) == 32);

enum : u32 {
  FLOCK_START_STATE = 0xC10FCF22,  // "startstate": running
  FLOCK_STOP_STATE = 0x145060FF,   // "stopstate": still, scattered when entered
  FLOCK_PAUSE_STATE = 0x5A639644,  // drawn, not moved
  FLOCK_TYPE_RANDOM = 0x163BDAD5,  // "random"
  FLOCK_TYPE_RANDOM_ALIAS = 0x9E312EC8,
  FLOCK_TYPE_RANDOM_SMOOTH = 0x65CC261C,  // "random_smooth"
  FLOCK_TYPE_AVOID = 0x9B09D2A9,          // separation
  FLOCK_BIN = 9,
};

// The saved record: the state.
struct FlockRecord {
  be_u32 state;
};
static_assert(sizeof(FlockRecord) == 4);

extern ComponentStructDescEntry aFlockComponentStructDesc[21];

class FlockComponent : public ComponentOf<FlockComponent, FlockParams> {
 public:
  COMPONENT_TYPE(0x769B31E2, 0, aFlockComponentStructDesc)  // "flock"

  FlockComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  ~FlockComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(FlockRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  static void RenderCallback(FlockComponent* self);
  void ResetBirdPositions();

  u32 State() const { return state_; }
  // Birds and meshes in use: 0 for a flock that stays inert.
  u32 Birds() const { return count_; }
  u32 MeshCount() const { return meshCount_; }
  const FlockBird& Bird(u32 i) const { return birds_[i]; }
  const Mtx_t& BirdMatrix(u32 i) const { return matrices_[i]; }
  bool Drawn() const { return drawn_ != 0; }
  const V_t& BoxMin() const { return boxMin_; }
  const V_t& BoxMax() const { return boxMax_; }

 private:
  // Alive with at least one bird and one mesh; else nothing moves or draws.
  bool Live() const { return count_ != 0 && meshCount_ != 0; }
  void Move(float dt);
  void FreeArrays();

  FlockBird* birds_ = nullptr;
  Mtx_t* matrices_ = nullptr;
  u32 count_ = 0;
  V_t boxMin_ = {};
  V_t boxMax_ = {};
  u32 meshCount_ = 0;
  Mesh3d_Wii** meshes_ = nullptr;
  f32 wingTimer_ = 0.0f;
  OBB box_ = {};
  u32 drawn_ = 0;
  LightState* lightState_ = nullptr;
  V_t origin_ = {};
  u32 state_ = FLOCK_STOP_STATE;
};
