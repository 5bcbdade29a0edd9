// Glare around lights. HaloComponent owns a halo record that the halo
// manager draws (grouped by its "halodesc" descriptor), keeps the halo's
// matrix current, fades it over half a second and, when the descriptor has
// a reflection, finds the ground under it. LensFlareComponent draws up to
// four screen-space elements on the line through the screen centre, each
// mirrored through the centre, while its light lies in the field of view.
#pragma once
#include "core/BigEndian.h"
#include "core/Matrix.h"
#include "data/RomHalo.h"
#include "entity/ComponentType.h"

struct HaloParams {
  be_f32 pos[3];  // offset from the container
  be_f32 quat[4];
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 type;  // the "halodesc" record
};
static_assert(sizeof(HaloParams) == 44 && offsetof(HaloParams, isActive) == 28 && offsetof(HaloParams, type) == 40);

enum : u32 {
  HALO_GROUND_LAYER = 20,
  HALO_MSG_FULL = 0x4C96481D,  // full at once while on
  HALO_MSG_DARK = 0x33547FFD,  // dark at once while on
  LENSFLARE_BIN = 13,
  LENSFLARE_ELEMENTS = 4,
  LENSFLARE_MSG_START = 0x9F79558F,  // "start"
  LENSFLARE_MSG_STOP = 0xB95616B6,   // "stop"
};

constexpr f32 kHaloFadeTime = 0.5f;
constexpr f32 kHaloGroundReach = 5.0f;

extern ComponentStructDescEntry aHaloComponentStructDesc[5];

class HaloComponent : public ComponentOf<HaloComponent, HaloParams> {
 public:
  COMPONENT_TYPE(0x8286F985, 0, aHaloComponentStructDesc)  // "halo"
  HaloComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {
    Mtx_Identity(&matrix_);
  }
  ~HaloComponent() override;

  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void Beam(const Mtx_t* m) override;
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void TurnOn(float from, float to);
  void TurnOff(float from, float to);

  bool IsOn() const { return on_ != 0; }
  bool GroundTest() const { return groundTest_ != 0; }
  const RomHalo* Record() const { return record_; }
  const Mtx_t& HaloMatrix() const { return matrix_; }
  f32 GroundHeight() const { return groundHeight_; }

 private:
  void PlaceHalo();

  s16 on_ = 0;
  s16 groundTest_ = 0;
  f32 fadeFrom_ = 0.0f;
  f32 fadeTo_ = 0.0f;
  RomHalo* record_ = nullptr;
  Mtx_t matrix_;
  f32 groundHeight_ = 0.0f;
};

struct LensFlareParams {
  be_u32 isActive;  // checked and drawn while set
  be_u32 present[LENSFLARE_ELEMENTS];
  be_f32 sizeFactor;  // in screen heights
  be_u32 texture[LENSFLARE_ELEMENTS];
  be_u32 startMessage;  // read, not acted on: "start" and "stop" switch the flare
  be_u32 stopMessage;
};
static_assert(sizeof(LensFlareParams) == 48 && offsetof(LensFlareParams, sizeFactor) == 20 &&
              offsetof(LensFlareParams, startMessage) == 40);

extern ComponentStructDescEntry aLensFlareComponentStructDesc[12];

class LensFlareComponent : public ComponentOf<LensFlareComponent, LensFlareParams> {
 public:
  COMPONENT_TYPE(0x9C2C65F4, 0, aLensFlareComponentStructDesc)  // "lensflare"
  LensFlareComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  static void RenderCB(LensFlareComponent* self);

  bool IsActive() const { return mParams.isActive.get() != 0; }
  bool IsVisible() const { return visible_ != 0; }
  u32 Count() const { return count_; }

 private:
  static void RenderThunk(void* self);

  u32 visible_ = 0;
  u32 count_ = 0;
};
