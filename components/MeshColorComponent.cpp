/*
 * Draws a mesh multiplied by a current colour, which Init takes from the parameters and scripts
 * replace through setcolor. Keys translates this component's parameter layout into the common key
 * set, from which the base class does the switching, fading and queueing. Render draws at once or
 * hands the base two callbacks; both end in RenderInt, which sets the tint, draws, and puts white
 * back for whatever is drawn next.
 */
#include "components/MeshColorComponent.h"

#include <iterator>

#include "components/PhysicalBase.h"
#include "render/GL.h"
#include "render/GLLighting.h"
#include "render/GLUtil.h"
#include "render/LightState.h"
#include "render/Mesh3dStr.h"
#include "script/VM.h"

// clang-format off
ComponentStructDescEntry aMeshColorComponentStructDesc[17] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8, 0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xACD1EBB8, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Mesh},  // "meshname"
    {0x2D393803, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Nothing},  // "renderbin"
    {0x9E7E4E69, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // "noshadowreceiver"
    {0x22DD937E, COMPTYPE_WORD, 24, 0, nullptr, 0, false, NameKind::NotAName},  // casts no shadow
    {0x04CA5530, COMPTYPE_COLOUR, 28, 0, nullptr, 0},  // "startcolor"
    {0x9B97CDE6, COMPTYPE_WORD, 40, 0, nullptr, 0, false, NameKind::Message},  // "fadeoutstartmessage"
    {0x5B62F2D1, COMPTYPE_WORD, 44, 0, nullptr, 0, false, NameKind::Message},  // "fadeoutdonemessage"
    {0x68C20DD5, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "fadeouttimer"
    {0xD2F2EAA5, COMPTYPE_FLOAT1, 52, 0, nullptr, 0},  // "fadeoutalpha"
    {0xE4E63E89, COMPTYPE_WORD, 56, 0, nullptr, 0, false, NameKind::NotAName},  // "isfadeoutatstart"
    {0xCE2C3D39, COMPTYPE_WORD, 60, 0, nullptr, 0, false, NameKind::Message},  // "fadeinstartmessage"
    {0xE5B40266, COMPTYPE_WORD, 64, 0, nullptr, 0, false, NameKind::Message},  // "fadeindonemessage"
    {0xF465B2B5, COMPTYPE_FLOAT1, 68, 0, nullptr, 0},  // "fadeintimer"
    {0x6E3BE7FD, COMPTYPE_WORD, 72, 0, nullptr, 0, false, NameKind::NotAName},  // "isfadeinatstart"
};
// clang-format on

THREE_LIST_FACTORY(MeshColorComponent)

namespace {

// Read when the component has no block, so that GetParams can always return a reference.
const MeshColorParams kNoParams = {};
const f32 kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

const ComponentMethod kMethods[] = {{"setcolor", 4, MeshColorComponent::DSetColor, nullptr, "aaa"}};

// Gives RenderInt the signature DrawFaded expects. The downcast holds because RenderIntFade, the
// one user, passes a MeshColorComponent.
void DrawTinted(MeshComponentBase* c) { MeshColorComponent::RenderInt(static_cast<MeshColorComponent*>(c)); }

}  // namespace

VM::VMObject* MeshColorComponent_pClassTable = nullptr;

// Built on first use and shared by GetTarnikClass and DestroyTarnikClass, so both act on the same
// class table pointer.
const ComponentScriptClass& MeshColorComponent::ScriptClass() {
  static const ComponentScriptClass c = {"MeshColorComponent", "meshcolor", &MeshColorComponent_pClassTable, kMethods,
                                         int(std::size(kMethods))};
  return c;
}
COMPONENT_SCRIPT_NATIVES(MeshColorComponent);

VM::VMObject* MeshColorComponent::GetTarnikClass() { return ComponentScriptClass_Get(ScriptClass()); }
void MeshColorComponent::DestroyTarnikClass() { ComponentScriptClass_Destroy(ScriptClass()); }

MeshColorComponent::MeshColorComponent(int name, ComponentContainer* owner, void* defaults)
    : MeshComponentBase(name, owner, defaults, sizeof(MeshColorParams), aMeshColorComponentStructDesc,
                        STRUCT_DESC_COUNT),
      colour_{0.0f, 0.0f, 0.0f} {}

const MeshColorParams& MeshColorComponent::GetParams() const {
  return Block() ? *reinterpret_cast<const MeshColorParams*>(Block()) : kNoParams;
}

// The values go by position in MeshKeys, not in the order of the parameter block: the fade-out
// entries fill the base's plain fade keys, and renderBin moves close to the end. A swap of two
// words would still compile.
MeshKeys MeshColorComponent::Keys() const {
  const MeshColorParams& p = GetParams();
  return {p.isActive.get(),           p.createMessage.get(),       p.destroyMessage.get(),
          p.meshName.get(),           p.fadeOutStartMessage.get(), p.fadeOutDoneMessage.get(),
          p.fadeOutTimer.get(),       p.fadeOutAlpha.get(),        p.isFadeOutAtStart.get(),
          p.fadeInStartMessage.get(), p.fadeInDoneMessage.get(),   p.fadeInTimer.get(),
          p.isFadeInAtStart.get(),    p.renderBin.get(),           p.noShadowReceiver.get(),
          p.noShadowCast.get()};
}

void MeshColorComponent::Init() {
  MeshComponentBase::Init();
  const MeshColorParams& p = GetParams();
  SetCurrentColor(p.startColor[0].get(), p.startColor[1].get(), p.startColor[2].get());
}

// The draw reads the colour when it runs, so a change made after queueing still shows in that
// draw. Values are stored without clamping.
void MeshColorComponent::SetCurrentColor(float r, float g, float b) {
  colour_[0] = r;
  colour_[1] = g;
  colour_[2] = b;
}

// Lit, the colour is both material colours for this draw; otherwise it
// multiplies everything the mesh draws.
void MeshColorComponent::RenderInt(MeshColorComponent* c) {
  // EnableLights does more than answer: on true the lights are already on, so this branch has to
  // switch lighting off before it returns.
  if (c->EnableLights()) {
    // Alpha stays 1 here; during a fade it comes from the fixed alpha that DrawFaded sets around
    // this call.
    const f32 colour[4] = {c->colour_[0], c->colour_[1], c->colour_[2], 1.0f};
    glMaterialfv(2, 0, colour);
    glMaterialfv(2, 1, colour);
    c->RenderNow();
    // Material colours outlast the draw, so without this reset later lit meshes would take on the
    // tint.
    glMaterialfv(2, 0, kWhite);
    glMaterialfv(2, 1, kWhite);
    glDisable(GL_LIGHTING);
    return;
  }
  pglSetColorOverride(c->colour_, 1);
  c->RenderNow();
  pglSetColorOverride(kWhite, 0);
}

void MeshColorComponent::RenderIntFade(MeshColorComponent* c) { c->DrawFaded(DrawTinted); }

int MeshColorComponent::Render(int pass) {
  if (!container_) return 0;
  // The final true sends an unlit mesh with bin 0 through the callback too. On the mesh's own
  // delayed path RenderInt would not run and the tint would be lost.
  if (pass != 0)
    return RenderQueued([](void* p) { RenderInt(static_cast<MeshColorComponent*>(p)); },
                        [](void* p) { RenderIntFade(static_cast<MeshColorComponent*>(p)); }, true);
  if (lightState_)
    RenderInt(this);
  else
    RenderNow();
  return 1;
}

// meshcolor:setcolor(red, green, blue): the arguments' payloads are read as
// numbers.
void MeshColorComponent::DSetColor(int, int retSlot) {
  // Set before the lookup, so the script also gets nil when the object is missing.
  VM::ReturnNil(retSlot);
  auto* self = static_cast<MeshColorComponent*>(TarnikObject::GetThis(int(SCRIPT_TYPE_ID)));
  if (!self) {
    TarnikObject::ReportMissing("MeshColorComponent", "DSetColor");
    return;
  }
  self->SetCurrentColor(VM::GetNumber(1), VM::GetNumber(2), VM::GetNumber(3));
}
