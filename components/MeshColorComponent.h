// The tinted twin of the plain mesh: the same switching, fades, bins, shadow
// receiving and light state, and a current colour that multiplies the mesh.
// The colour starts at "startcolor" and scripts change it ("setcolor"); it is
// not saved. Lit, the colour is the material colour; unlit, it overrides
// every drawn colour. A mesh queued through the render manager's own mesh
// path (a bin word and no light state) draws untinted.
#pragma once
#include <cstddef>

#include "components/MeshComponent.h"

struct MeshColorParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 meshName;  // 0: the one the instance record names
  be_u32 renderBin;
  be_u32 noShadowReceiver;
  be_u32 noShadowCast;
  be_f32 startColor[3];
  be_u32 fadeOutStartMessage;
  be_u32 fadeOutDoneMessage;
  be_f32 fadeOutTimer;
  be_f32 fadeOutAlpha;
  be_u32 isFadeOutAtStart;
  be_u32 fadeInStartMessage;
  be_u32 fadeInDoneMessage;
  be_f32 fadeInTimer;
  be_u32 isFadeInAtStart;
};
static_assert(sizeof(MeshColorParams) == 76);
static_assert(offsetof(MeshColorParams, startColor) == 28 && offsetof(MeshColorParams, fadeOutStartMessage) == 40);
static_assert(offsetof(MeshColorParams, fadeInTimer) == 68 && offsetof(MeshColorParams, isFadeInAtStart) == 72);

extern ComponentStructDescEntry aMeshColorComponentStructDesc[17];

class MeshColorComponent : public MeshComponentBase {
 public:
  using ParamBlock = MeshColorParams;
  COMPONENT_TYPE(0x4A7D24F7, 0, aMeshColorComponentStructDesc)  // "meshcolor"
  static constexpr u32 SCRIPT_TYPE_ID = 0xE529FB49;             // "meshcolorcomponent"

  MeshColorComponent(int name, ComponentContainer* owner, void* defaults);

  u32 GetType() override { return TYPE_ID; }
  bool IsTarnikType(int typeId) override { return u32(typeId) == SCRIPT_TYPE_ID || Component::IsTarnikType(typeId); }
  VM::VMObject* GetTarnikClass() override;
  bool IsTarnikObject() override { return true; }
  void Init() override;
  int Render(int pass) override;

  const MeshColorParams& GetParams() const;
  const f32* GetCurrentColor() const { return colour_; }
  void SetCurrentColor(float r, float g, float b);

  static void RenderInt(MeshColorComponent* c);
  static void RenderIntFade(MeshColorComponent* c);
  static void DSetColor(int nargs, int retSlot);
  static const ComponentScriptClass& ScriptClass();
  static void DestroyTarnikClass();

 protected:
  MeshKeys Keys() const override;
  bool FadeInActivates() const override { return true; }
  bool SavesAsEnding(f32 alpha) const override { return alpha <= 0.0f; }

 private:
  f32 colour_[3];
};
