// Decals: a textured, tinted square that can fade out. DecalComponent lays
// it in its container's own XY plane; ProjectedDecalComponent casts a ray
// every frame and lays it on the surface the ray meets, just above it, sized
// as the footprint of a cone of light or stretched towards the ray's source.
#pragma once
#include "components/FadeTimer.h"
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct DecalParams {
  be_u32 isFadeOnCreate;  // the create message and a reset start a fade out
  be_u32 texture;
  be_u32 vertColor;  // red in bits 0-7, green 8-15, blue 16-23, alpha 24-31
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 fadeOutMessage;
  be_f32 fadeTime;
  be_f32 decalSize;  // side of the square
  be_u32 isOn;       // on after a reset
};
static_assert(sizeof(DecalParams) == 36 && offsetof(DecalParams, fadeTime) == 24 && offsetof(DecalParams, isOn) == 32);

enum : u32 {
  PROJDECAL_CONE = 1,     // sized as a cone's footprint
  PROJDECAL_UPRIGHT = 2,  // the ray starts from an upright frame
};

struct ProjectedDecalParams {
  be_f32 rayPos[3];   // the ray's start from the container
  be_f32 rayQuat[4];  // its turn, upright mode only
  be_u32 flags;       // PROJDECAL_*
  be_u32 isFadeOnCreate;
  be_u32 texture;
  be_u32 vertColor;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 fadeOutMessage;
  be_f32 fadeTime;
  be_f32 decalSize;
  be_u32 isOn;
  be_f32 range;  // length of the ray
  be_u32 collisionLayer;
};
static_assert(sizeof(ProjectedDecalParams) == 76 && offsetof(ProjectedDecalParams, flags) == 28 &&
              offsetof(ProjectedDecalParams, fadeTime) == 56 && offsetof(ProjectedDecalParams, range) == 68);

enum : u32 {
  DECAL_BIN = 9,
  PROJDECAL_BIN = 10,
};

extern ComponentStructDescEntry aDecalComponentStructDesc[9];
extern ComponentStructDescEntry aProjectedDecalComponentStructDesc[14];

// The colour of a packed word, each byte over 255.
void Decal_Colour(u32 word, f32 out[4]);
// A textured square of half-size h in the XY plane of the matrix, blended
// over what is drawn, without writing depth; texturing and blending are
// left as they were found.
void Decal_DrawSquare(const Mtx_t* m, u32 texture, const f32 rgba[4], f32 h);
// How markers draw: the immediate pass (0) at once, the others by queueing
// the drawing in the bin at the container's place. Returns 0.
int Decal_DrawOrQueue(int pass, u32 bin, void (*draw)(void* self), void* self, const ComponentContainer* at);

// What both decal types share: switching on and off by message, the fade
// out, the colour and the saved on word. Params has the fields of the shared
// keys under the same names; T supplies Init, Update and drawing.
template <class T, class Params>
class DecalOf : public ComponentOf<T, Params> {
 public:
  void Message(int msg) override {
    const u32 m = u32(msg);
    if (m == this->mParams.createMessage.get())
      OnCreateMessage();
    else if (m == this->mParams.destroyMessage.get())
      OnDestroyMessage();
    if (m == this->mParams.fadeOutMessage.get() && on_) OnFadeOutMessage();
  }
  bool IsDead() override { return !on_; }
  u32 PersistenceSize() override { return FADE_RECORD_SIZE; }
  void* PersistenceSave(void* p) override { return FadeTimer_SaveShown(p, on_, &fade_); }
  void* PersistenceLoad(void* p) override { return FadeTimer_LoadShown(p, &on_); }
  void PersistenceReset() override {
    ResetFading();
    on_ = this->mParams.isOn.get() != 0;
    if (this->mParams.isFadeOnCreate.get()) {
      fade_.fadingOut = 1;
      fade_.left = this->mParams.fadeTime.get();
    }
  }

  void OnCreateMessage() {
    on_ = true;
    ResetFading();
    if (this->mParams.isFadeOnCreate.get()) OnFadeOutMessage();
  }
  void OnDestroyMessage() {
    on_ = false;
    ResetFading();
  }
  void OnFadeOutMessage() { FadeTimer_Start(&fade_, false, this->mParams.fadeTime.get()); }
  void ResetFading() { FadeTimer_Clear(&fade_); }
  f32 GetFadeAlphaValue() const { return FadeTimer_Alpha(&fade_, this->mParams.fadeTime.get()); }

  bool IsOn() const { return on_; }
  const FadeTimer& Fade() const { return fade_; }

 protected:
  using ComponentOf<T, Params>::ComponentOf;

  // Init's share: the colour of the packed word, no fade.
  void StartDecal() {
    Decal_Colour(this->mParams.vertColor.get(), colour_);
    ResetFading();
  }
  // Update's share: the fade runs down while on; false once it is off.
  bool RunFade(float dt) {
    if (on_ && FadeTimer_Step(&fade_, dt, this->mParams.fadeTime.get())) on_ = false;
    return on_;
  }
  // The colour with its alpha faded.
  void FadedColour(f32 out[4]) const {
    for (int i = 0; i < 3; ++i) out[i] = colour_[i];
    out[3] = colour_[3] * GetFadeAlphaValue();
  }

  f32 colour_[4] = {};
  bool on_ = false;
  FadeTimer fade_ = {};
};

class DecalComponent : public DecalOf<DecalComponent, DecalParams> {
 public:
  COMPONENT_TYPE(0xD41B234D, 0, aDecalComponentStructDesc)  // "decal"
  DecalComponent(int name, ComponentContainer* owner, const void* defaults) : DecalOf(name, owner, defaults) {}

  void Init() override { StartDecal(); }
  void Update(float dt) override;
  int Render(int pass) override;
  static void RenderCallBack(DecalComponent* self);

 private:
  static void RenderThunk(void* self);
};

class ProjectedDecalComponent : public DecalOf<ProjectedDecalComponent, ProjectedDecalParams> {
 public:
  COMPONENT_TYPE(0x2B2929E9, 0, aProjectedDecalComponentStructDesc)  // "projecteddecal"
  ProjectedDecalComponent(int name, ComponentContainer* owner, const void* defaults) : DecalOf(name, owner, defaults) {}

  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  static void RenderCallBack(ProjectedDecalComponent* self);

  // Lays the decal for a ray from start along the unit direction that met a
  // surface of the normal at the fraction of the range.
  void Place(const V_t& start, const V_t& dir, f32 fraction, const V_t& normal);

  bool Hit() const { return hit_; }
  // Drawn only with a hit and extents that are numbers.
  bool Drawable() const { return hit_ && extentsValid_; }
  bool ExtentsValid() const { return extentsValid_; }
  const Mtx_t& DecalMatrix() const { return matrix_; }
  const f32* Extents() const { return extents_; }

 private:
  static void RenderThunk(void* self);
  void Extents(f32 dist, f32 c);

  Mtx_t matrix_ = {};
  f32 extents_[4] = {};
  bool hit_ = false;
  bool extentsValid_ = false;
};
