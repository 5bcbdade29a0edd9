/*
 * Shows a component container, such as a 3D object, as an element of the 2D overlay. The element
 * keeps a pointer with a registry handle and checks the pair through Container() before each use,
 * because the container can go away on its own; Update then removes the element. RenderElement
 * leaves the overlay's projection, draws the container with its own matrix as the view, and puts
 * the shared GL and camera state back. The container's own rendering is left off between these
 * draws and is turned on again by the destructor.
 */
#include "overlay/CompContainerElement.h"

#include <algorithm>
#include <iterator>

#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "overlay/OverlayScript.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "script/ScriptMgr.h"

namespace {

VM::VMObject* gCompContainerClass = nullptr;
// While this is null, SetBillboardCamera does nothing and billboards keep whatever camera they
// have.
void (*gSetUserCamera)(Component*, int, const Mtx_t*) = nullptr;

const Mtx_t kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

CompContainerElement* CompContainerThis() {
  return static_cast<CompContainerElement*>(TarnikObject::GetThis(int(CompContainerElement::TYPE_ID)));
}

void DSetObjectScale(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  const VM::VarType *a = OverlayScript_Arg(nargs, 1), *b = OverlayScript_Arg(nargs, 2);
  // Both numbers are checked before either is stored, so a bad second one does not leave half a
  // change.
  if (!VM::IsNumber(a) || !VM::IsNumber(b))
    return VM::Error("*** CompContainerElement::DSetObjectScale - Error, value passed in is not a number ***\n");
  CompContainerElement* e = CompContainerThis();
  if (!e) return VM::Error("*** CompContainerElement::DSetObjectScale - Error, could not find Tarnik Object ***\n");
  e->mfScaleX = VM::GetNumber(a);
  e->mfScaleY = VM::GetNumber(b);
}

void DGetObjectScaleX(int, int retSlot) {
  if (CompContainerElement* e = CompContainerThis()) return VM::ReturnNumber(retSlot, e->mfScaleX);
  VM::Error("*** CompContainerElement::DGetObjectScaleX - Error, could not find Tarnik Object ***\n");
  VM::ReturnNil(retSlot);
}

void DGetObjectScaleY(int, int retSlot) {
  if (CompContainerElement* e = CompContainerThis()) return VM::ReturnNumber(retSlot, e->mfScaleY);
  VM::Error("*** CompContainerElement::DGetObjectScaleY - Error, could not find Tarnik Object ***\n");
  VM::ReturnNil(retSlot);
}

const DScriptMethod kCompContainerMethods[] = {
    {"setobjectscale", 3, DSetObjectScale, "compcontainerelement_setobjectscale", "aa"},
    {"getobjectscalex", 1, DGetObjectScaleX, "compcontainerelement_getobjectscale", ""},
    {"getobjectscaley", 1, DGetObjectScaleY, "compcontainerelement_getobjectscale", ""},
};
DSCRIPT_NATIVES("compcontainerelement", kCompContainerMethods);

float CompContainerUnit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void CompContainerElement_SetBillboardCamera(void (*setUserCamera)(Component*, int, const Mtx_t*)) {
  gSetUserCamera = setUserCamera;
}

// The base takes height before width, hence the swapped order in its call. This constructor wraps
// an existing container and anchors with ANCHOR_STRETCH; the one below creates its container and
// uses ANCHOR_NONE.
CompContainerElement::CompContainerElement(ComponentContainer* container, float x, float y, float width, float height,
                                           float scaleX, float scaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, ANCHOR_STRETCH),
      mpContainer(nullptr),
      mfScaleX(CompContainerUnit(scaleX)),
      mfScaleY(CompContainerUnit(scaleY)) {
  Hold(container);
}

CompContainerElement::CompContainerElement(int archetype, float x, float y, float width, float height, float scaleX,
                                           float scaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, ANCHOR_NONE),
      mpContainer(nullptr),
      mfScaleX(CompContainerUnit(scaleX)),
      mfScaleY(CompContainerUnit(scaleY)) {
  // The container is created at the identity matrix, which RenderElement then uses as the view
  // until something moves it.
  Hold(ComponentContainerMgr::CreateContainer(&kIdentity, archetype, 1, 0, 0, nullptr));
}

CompContainerElement::~CompContainerElement() {
  // A container that is still alive is handed back as it should be outside the overlay: billboards
  // off the user camera, whose matrix is gone after each draw, and rendering on again.
  if (ComponentContainer* c = Container()) {
    SetBillboardCamera(c, 0, nullptr);
    c->EnableRendering(1);
  }
  mpContainer = nullptr;
  containerHandle_ = 0;
}

// Pointer and handle must be set together, since Container() trusts the pointer only while the
// handle resolves to the same object.
void CompContainerElement::Hold(ComponentContainer* container) {
  mpContainer = container;
  containerHandle_ = container ? container->Handle() : 0;
}

ComponentContainer* CompContainerElement::Container() {
  if (!mpContainer) return nullptr;
  auto* object = static_cast<TarnikObject*>(NativeRegistry_Resolve(containerHandle_, TarnikObject::TYPE_ID));
  // The stored pointer may be stale, so it is only compared, never followed. After a mismatch it
  // becomes null and stays so, and later calls return at the first line.
  if (object != mpContainer) mpContainer = nullptr;
  return mpContainer;
}

bool CompContainerElement::IsTarnikType(int typeId) {
  return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId);
}

VM::VMObject* CompContainerElement::GetTarnikClass() {
  return BuildTarnikClass(&gCompContainerClass, "compcontainerelement", kCompContainerMethods,
                          int(std::size(kCompContainerMethods)));
}

void CompContainerElement::DestroyTarnikClass() { ReleaseTarnikClass(&gCompContainerClass); }

void CompContainerElement::Update(Input* input, float dt, int paused) {
  if (Container())
    OverlayElement::Update(input, dt, paused);
  else
    Remove();
}

void CompContainerElement::SetBillboardCamera(ComponentContainer* container, int on, const Mtx_t* camera) {
  if (!gSetUserCamera) return;
  const auto tell = [&](ComponentContainer* c) {
    // Each container gets the whole buffer, so the limit of MAX_BILLBOARDS applies per container
    // and not to the tree.
    Component* found[MAX_BILLBOARDS];
    const int n = c->GetAllComponentsByType(int(BILLBOARD), found, MAX_BILLBOARDS);
    for (int i = 0; i < n; ++i) gSetUserCamera(found[i], on, camera);
  };
  tell(container);
  // Reaches the container and its direct children; grandchildren are not visited.
  for (ComponentContainer* child = container->firstChild; child; child = child->nextSibling) tell(child);
}

void CompContainerElement::RenderElement() {
  ComponentContainer* c = Container();
  if (!c) return;
  // The overlay's orthographic state is taken off for the draw and put back by GL_PushOrtho at the
  // end, so the elements after this one find it in place.
  GL_PopOrtho();
  s32 viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A volume 9.6 wide and 7.2 high, a 4:3 shape, centred on the origin.
  glOrtho(-4.8f, 4.8f, -3.6f, 3.6f, -100.0f, 100.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  Mtx_t camera;
  // The container's matrix serves as the view, so its inverse is the camera-to-world matrix that
  // the billboards and the global below need.
  Mtx_FastInverse(&camera, c->GetCompMtx());
  glLoadMatrixf(c->GetCompMtx()->m);
  // Applied after the matrix is loaded, so it scales the object along its own x and y axes, before
  // the container's matrix acts.
  glScalef(mfScaleX, mfScaleY, 1.0f);
  SetBillboardCamera(c, 1, &camera);
  // The global is shared with other drawing, so it holds this camera only during Render and is
  // restored right after.
  const Mtx_t saved = Elmvar_CamToWorldMtx;
  Elmvar_CamToWorldMtx = camera;
  // Rendering is on just for this call. Leaving it off afterwards keeps the container from being
  // drawn elsewhere as well.
  c->EnableRendering(1);
  c->Render(0);
  c->EnableRendering(0);
  Elmvar_CamToWorldMtx = saved;
  GL_PopMatrices();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  GL_PushOrtho();
}
