// The component-container element: a 3D entity drawn inside the overlay,
// in the overlay's layer order, with an orthographic camera of its own (a
// fixed 4:3 box of 9.6 by 7.2 units). While the element lives the entity is
// hidden from the world's own render pass and its billboards face this
// element's camera; both come back when the element goes.
//
// The element holds its entity by the entity's script handle, so an entity
// deleted meanwhile reads as none and the element removes itself.
#pragma once
#include "core/Matrix.h"
#include "overlay/OverlayElement.h"
#include "script/NativeRegistry.h"

class Component;
class ComponentContainer;

// Billboards are components of a floor beside the overlay's: the owner above
// hands down how one is told to face a camera (on) or the scene's (off).
void CompContainerElement_SetBillboardCamera(void (*setUserCamera)(Component* billboard, int on, const Mtx_t* camera));

class CompContainerElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0x9F66FF88;    // "compcontainerelement"
  static constexpr u32 BILLBOARD = 0xF66C33F6;  // "billboard"
  enum : int { MAX_BILLBOARDS = 5 };            // told per container

  // An entity that exists; stretched on a wide screen. Scales are clamped to
  // 0 .. 1.
  CompContainerElement(ComponentContainer* container, float x, float y, float width, float height, float scaleX,
                       float scaleY, int layer, float alpha, int visible);
  // An entity of its own, made from the archetype at the origin; it stays
  // with the container manager after the element.
  CompContainerElement(int archetype, float x, float y, float width, float height, float scaleX, float scaleY,
                       int layer, float alpha, int visible);
  // Gives the entity back to the world's render pass and camera.
  ~CompContainerElement() override;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  // Without an entity the element asks to be removed.
  void Update(Input* input, float dt, int paused) override;
  void RenderElement() override;

  // The entity while it exists, else null.
  ComponentContainer* Container();

  ComponentContainer* mpContainer;
  f32 mfScaleX, mfScaleY;

 private:
  void Hold(ComponentContainer* container);
  // Every billboard of the entity and of its direct children.
  void SetBillboardCamera(ComponentContainer* container, int on, const Mtx_t* camera);

  NativeHandle containerHandle_ = 0;
};
