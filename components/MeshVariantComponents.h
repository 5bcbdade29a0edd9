// Four small mesh types with one motion each: a flip-book of meshes from the
// loaded databases, a mesh that blinks at a fixed rate, a mesh that spins
// about its vertical axis, and a mesh shaken by a damped shear. Each keeps its
// own copy of its parameter block.
//
// The flip-book and the shearing start through a handshake: Start sets only
// keep-running, which the next update turns into on; an update that ends
// with on clear leaves the component off until it is started again.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class LightState;
class Mesh3dStr;
struct Frustum6;
struct Mesh3d_Wii;

enum : u32 {
  MESHVARIANT_ON = 0x1,
  MESHVARIANT_KEEP_RUNNING = 0x2,
  MESHVARIANT_CULLED = 0x4,
  MESHANIM_MAX_FRAMES = 16,
};

// ---- Flip-book --------------------------------------------------------------------

struct MeshAnimParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_Ptr32<const ComponentListHeader> meshList;  // mesh names
  be_f32 timeStep;                               // seconds a frame
  be_f32 wobble;                                 // amplitude of a random roll about z
  be_u32 recycle;
};
static_assert(sizeof(MeshAnimParams) == 28);
static_assert(offsetof(MeshAnimParams, meshList) == 12 && offsetof(MeshAnimParams, recycle) == 24);

extern ComponentStructDescEntry aMeshAnimComponentStructDesc[7];

class MeshAnimComponent : public ComponentOf<MeshAnimComponent, MeshAnimParams> {
 public:
  COMPONENT_TYPE(0x9559F1E5, 0, aMeshAnimComponentStructDesc)  // "meshanim"

  MeshAnimComponent(int name, ComponentContainer* owner, void* defaults);

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  bool IsDead() override { return !IsOn(); }
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Running and looping: nothing; otherwise from frame 0 at the next update.
  void Start();
  void Stop();
  bool IsOn() const { return (flags_ & MESHVARIANT_ON) != 0; }
  // Queued in the translucent bin with the finishing-move flag: 2, or 0 when
  // culled.
  int RenderFinishingMove();
  static void RenderCB(MeshAnimComponent* c);
  void RenderInternal();

  u32 GetFrame() const { return frame_; }
  u32 GetFrameCount() const { return count_; }
  const Mtx_t& GetLocalMtx() const { return local_; }

 private:
  Mtx_t render_;
  Mtx_t local_;
  Mesh3d_Wii* meshes_[MESHANIM_MAX_FRAMES];
  u32 count_;
  u32 frame_;
  f32 timer_;
  u32 flags_;
};

// ---- Blinking ----------------------------------------------------------------------

struct MeshBlinkingParams {
  be_f32 position[3];
  be_f32 rotation[4];  // an engine Q_t
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 meshName;  // 0: the one the instance record names
  be_u32 startBlinkMessage;
  be_u32 stopBlinkMessage;
  be_f32 blinkDuration;
  be_u32 stopState;  // visible once blinking stops
};
static_assert(sizeof(MeshBlinkingParams) == 60);
static_assert(offsetof(MeshBlinkingParams, isActive) == 28 && offsetof(MeshBlinkingParams, stopState) == 56);

struct MeshBlinkingRecord {
  be_u16 visible;
  be_u16 blinking;
};
static_assert(sizeof(MeshBlinkingRecord) == 4);

extern ComponentStructDescEntry aMeshBlinkingComponentStructDesc[9];

class MeshBlinkingComponent : public ComponentOf<MeshBlinkingComponent, MeshBlinkingParams> {
 public:
  COMPONENT_TYPE(0x42C6A842, 0, aMeshBlinkingComponentStructDesc)  // "meshblinking"

  MeshBlinkingComponent(int name, ComponentContainer* owner, void* defaults);
  ~MeshBlinkingComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  bool IsDead() override { return !visible_; }
  u32 PersistenceSize() override { return sizeof(MeshBlinkingRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void StopBlinking();
  static void RenderInt(MeshBlinkingComponent* c);
  static void RenderIntFade(MeshBlinkingComponent* c);
  int CullAgainstFrustum6(const Frustum6* frustum);

  bool IsVisible() const { return visible_ != 0; }
  bool IsBlinking() const { return blinking_ != 0; }
  Mesh3dStr* GetMesh3dStr() const { return mesh_; }
  const Mtx_t& GetRenderMtx() const { return render_; }

 private:
  void PlaceMesh();

  Mesh3dStr* mesh_;
  u16 visible_;
  u16 blinking_;
  f32 timer_;
  Mtx_t render_;
};

// ---- Rotating ------------------------------------------------------------------------

enum : u8 {
  MESHROTATE_ACTIVE = 0x1,
  MESHROTATE_FIRST_LOAD_DONE = 0x2,
  MESHROTATE_OWN_MATRIX = 0x4,
};

struct MeshRotateParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 meshName;     // 0: the one the instance record names
  be_f32 rotateSpeed;  // radians a second (degrees in the data)
};
static_assert(sizeof(MeshRotateParams) == 20);
static_assert(offsetof(MeshRotateParams, rotateSpeed) == 16);

extern ComponentStructDescEntry aMeshRotateComponentStructDesc[5];

class MeshRotateComponent : public ComponentOf<MeshRotateComponent, MeshRotateParams> {
 public:
  COMPONENT_TYPE(0xCDAA4403, 0, aMeshRotateComponentStructDesc)  // "meshrotate"

  MeshRotateComponent(int name, ComponentContainer* owner, void* defaults);
  ~MeshRotateComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void SetFlag(u8 f) { flags_ = u8(flags_ | f); }
  void ClrFlag(u8 f) { flags_ = u8(flags_ & ~f); }
  bool TstFlag(u8 f) const { return (flags_ & f) != 0; }
  // A matrix: drawn there, no longer spinning. Null: back to spinning from
  // the current angle.
  void SetVisualMtx(const Mtx_t* m);
  static void RenderInt(MeshRotateComponent* c);

  f32 GetAngle() const { return angle_; }
  const Mtx_t* GetVisualMtx() const { return visual_; }
  LightState* GetLightState() const { return lightState_; }

 private:
  u8 flags_;
  f32 angle_;
  Mesh3dStr* mesh_;
  LightState* lightState_;
  Mtx_t own_;
  const Mtx_t* visual_;
};

// ---- Shearing ------------------------------------------------------------------------

struct MeshShearingParams {
  be_f32 shearAmount;
  be_f32 damping;    // decay rate of the amplitude
  be_f32 frequency;  // radians a second
  be_u32 xAxis;      // z towards x
  be_u32 yAxis;      // x towards y
  be_u32 zAxis;      // y towards z
  u8 unused24[4];
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
};
static_assert(sizeof(MeshShearingParams) == 40);
static_assert(offsetof(MeshShearingParams, isActive) == 28 && offsetof(MeshShearingParams, stopMessage) == 36);

extern ComponentStructDescEntry aMeshShearingComponentStructDesc[9];

class MeshShearingComponent : public ComponentOf<MeshShearingComponent, MeshShearingParams> {
 public:
  COMPONENT_TYPE(0xDE1BF25B, 0, aMeshShearingComponentStructDesc)  // "meshshearing"

  MeshShearingComponent(int name, ComponentContainer* owner, void* defaults);
  ~MeshShearingComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  bool IsDead() override { return !IsOn(); }
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Started at the next update; the time restarts at 0 in every case.
  void Start();
  void Stop();
  bool IsOn() const { return (flags_ & MESHVARIANT_ON) != 0; }
  static void RenderInternal(MeshShearingComponent* c);

  const Mtx_t& GetShearMtx() const { return shear_; }
  f32 GetTime() const { return time_; }

 private:
  Mtx_t render_;
  Mtx_t shear_;
  Mesh3dStr* mesh_;
  u32 flags_;
  f32 time_;
};
