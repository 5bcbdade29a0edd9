// What a surface is made of, and an entity's borrowing of another
// archetype's surface. Physics, locomotion, attacks and explosions read the
// words and floats; these components only hold them.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

enum : u32 { DEFAULT_SURFACE_ARCHETYPE = 0xA2677D32 };

struct SurfacePropertiesParams {
  be_f32 grapplePos[3];
  be_f32 grappleQuat[4];
  be_u32 words1[7];  // 28..52
  be_f32 float56;
  be_u32 word60;
  be_u32 isBloodReceiver;
  be_u32 word68;
  be_f32 float72;
  be_f32 float76;
  be_u32 word80;
  be_u32 materialName;
};
static_assert(sizeof(SurfacePropertiesParams) == 88);

extern ComponentStructDescEntry aSurfacePropertiesComponentStructDesc[16];

class SurfacePropertiesComponent : public ComponentOf<SurfacePropertiesComponent, SurfacePropertiesParams> {
 public:
  COMPONENT_TYPE(0x48587B0F, 0, aSurfacePropertiesComponentStructDesc)  // "surfaceproperties"
  SurfacePropertiesComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}

  // The grapple placement, in the world when the component has a container.
  void GetGrappleMtx(Mtx_t* out) const;
  bool IsBloodReceiver() const { return mParams.isBloodReceiver.get() != 0; }
  u32 GetMaterialName() const { return mParams.materialName.get(); }

  // c's own surface; else that of the single instance of the archetype its
  // surface reference names; else the default surface's. Null when the
  // chosen archetype has no surface.
  static SurfacePropertiesComponent* FromComponentContainer(ComponentContainer* c);
  // The default surface archetype's single instance's.
  static SurfacePropertiesComponent* Default();
};

struct SurfaceRefParams {
  be_u32 archetypeName;
};
static_assert(sizeof(SurfaceRefParams) == 4);

extern ComponentStructDescEntry aSurfaceRefComponentStructDesc[1];

class SurfaceRefComponent : public ComponentOf<SurfaceRefComponent, SurfaceRefParams> {
 public:
  COMPONENT_TYPE(0xB83F0EA7, 0, aSurfaceRefComponentStructDesc)  // "surfaceref"
  SurfaceRefComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  int GetArchetypeName() const { return int(mParams.archetypeName.get()); }
};
