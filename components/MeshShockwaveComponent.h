// A ground wave drawn with the container's instance mesh: fired by a message
// (or at reset when active), the mesh grows from the start range to the end
// range at the wave speed, rising with its radius and fading out past the
// fade range, and the wave ends there. Attack code reads its radius, height
// and band every frame to build its damage volume; InDamageRegion is the
// same geometry as one test.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class Mesh3dStr;

struct MeshShockwaveParams {
  be_u32 isActive;  // fires at reset
  be_u32 startMessage;
  be_u32 stopMessage;
  be_f32 height;     // at the end range
  be_f32 waveSpeed;  // units a second
  be_f32 damage;
  be_f32 startRange;
  be_f32 fadeRange;
  be_f32 endRange;
  u8 unused36[4];
  be_f32 innerRadius;  // the damaging band's depth behind the front
  be_u32 scaleY;       // the height of the mesh grows with the radius too
  u8 unused48[4];
};
static_assert(sizeof(MeshShockwaveParams) == 52);
static_assert(offsetof(MeshShockwaveParams, endRange) == 32 && offsetof(MeshShockwaveParams, innerRadius) == 40);
static_assert(offsetof(MeshShockwaveParams, scaleY) == 44);

struct MeshShockwaveRecord {
  be_u32 running;
};
static_assert(sizeof(MeshShockwaveRecord) == 4);

extern ComponentStructDescEntry aMeshShockwaveComponentStructDesc[11];

class MeshShockwaveComponent : public ComponentOf<MeshShockwaveComponent, MeshShockwaveParams> {
 public:
  COMPONENT_TYPE(0x7FB6A6E3, 0, aMeshShockwaveComponentStructDesc)  // "meshshockwave"
  static constexpr u32 BIN = 9;

  MeshShockwaveComponent(int name, ComponentContainer* owner, void* defaults);
  ~MeshShockwaveComponent() override;

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  bool IsDead() override { return !running_; }
  u32 PersistenceSize() override { return sizeof(MeshShockwaveRecord); }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // From the start range where the container stands now. A wave whose end
  // range is 0 or less has nowhere to go: it ends as it fires.
  void FireShockwave();
  void CancelShockwave();
  bool IsAlive() const { return running_ != 0; }
  // Within the band behind the front, past the start range, inside the end
  // range and below the current height (no floor), horizontally from the
  // container.
  bool InDamageRegion(const V_t* p) const;
  // Lets go of the mesh entry ahead of destruction.
  void PreDestroy();
  static void RenderInternal(MeshShockwaveComponent* c);

  // 1, or falling linearly from the fade range to 0 at the end range.
  f32 Alpha() const;
  f32 GetHeight() const { return height_; }
  f32& GetRadius() { return radius_; }
  f32 GetInnerRadius() const { return mParams.innerRadius.get(); }
  f32 GetEndRange() const { return mParams.endRange.get(); }
  f32 GetDamageValue() const { return mParams.damage.get(); }
  // Null while it has no mesh.
  Mesh3dStr* GetMesh3dStr() const { return mesh_; }
  const Mtx_t& GetRenderMtx() const { return render_; }

 private:
  Mesh3dStr* mesh_;
  u32 running_;
  f32 radius_;
  f32 height_;
  Mtx_t render_;
};
