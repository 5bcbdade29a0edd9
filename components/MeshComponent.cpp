/*
 * Shows a mesh in the world: requests it, switches it on and off, fades it, and gives it a draw
 * bin, lights and shadows. MeshComponentBase takes its settings from the MeshKeys that a derived
 * class builds out of its own layout, so different layouts share one behaviour. Init requests the
 * mesh and must come first; messages and saved records then set the active flag and fade state,
 * while Update runs the fade timer and finishes the set-up once the mesh has loaded. Render reads
 * that state to draw at once or to queue callbacks that hold the component's pointer.
 */
#include "components/MeshComponent.h"

#include <algorithm>
#include <cmath>

#include "components/PhysicalBase.h"
#include "data/RomInstance.h"
#include "entity/ComponentContainerMgr.h"
#include "render/GL.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "render/Mesh3d.h"
#include "render/Mesh3dStr.h"
#include "render/RenderMgr.h"
#include "render/ShadowMapMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aMeshComponentStructDesc[16] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0xACD1EBB8, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Mesh},  // "meshname"
    {0x0597DE41, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Message},  // "fadestartmessage"
    {0x3FE4F6D6, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::Message},  // "fadedonemessage"
    {0x5E0393BD, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "fadetimer"
    {0xE43374CD, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "fadealpha"
    {0x2E2F2266, COMPTYPE_WORD, 32, 0, nullptr, 0, false, NameKind::NotAName},  // "isfadeatstart"
    {0xCE2C3D39, COMPTYPE_WORD, 36, 0, nullptr, 0, false, NameKind::Message},  // "fadeinstartmessage"
    {0xE5B40266, COMPTYPE_WORD, 40, 0, nullptr, 0, false, NameKind::Message},  // "fadeindonemessage"
    {0xF465B2B5, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "fadeintimer"
    {0x6E3BE7FD, COMPTYPE_WORD, 48, 0, nullptr, 0, false, NameKind::NotAName},  // "isfadeinatstart"
    {0x2D393803, COMPTYPE_WORD, 52, 0, nullptr, 0, false, NameKind::Nothing},  // "renderbin"
    {0x9E7E4E69, COMPTYPE_WORD, 56, 0, nullptr, 0, false, NameKind::NotAName},  // "noshadowreceiver"
    {0x22DD937E, COMPTYPE_WORD, 60, 0, nullptr, 0, false, NameKind::NotAName},  // casts no shadow
};
// clang-format on

THREE_LIST_FACTORY(MeshComponent)

namespace {

const MeshParams kNoParams = {};

// The materials whose meshes draw in the bin after the translucent ones.
constexpr u32 kSpecialMaterials[] = {0xFE0582A1, 0xCA163D83, 0xF7761433, 0x4556C823};

// The time left when a fade turns round: the share of the other fade still
// to run, carried into this one's time.
f32 TurnedTimer(f32 time, f32 timer, f32 otherTime) {
  // With no time left on the timer there is nothing to carry over and the new fade runs in full.
  // Otherwise, if 3 of the other fade's 4 seconds are left and this one takes 2, the result is 2 *
  // (1 - 3/4) = 0.5: a quarter had run, so a quarter is enough to undo it.
  if (timer <= 0.0f) return time;
  return otherTime > 0.0f ? time * (1.0f - timer / otherTime) : 0.0f;
}

// The share of a fade already run; a fade of no time (0, below 0, NaN) has
// run whole, an endless one nothing.
f32 FadeDone(f32 timer, f32 time) {
  if (!(time > 0.0f)) return 1.0f;
  const f32 done = 1.0f - timer / time;
  // An infinite timer over an infinite time divides to NaN, which is the endless fade that has not
  // moved.
  return std::isnan(done) ? 0.0f : done;
}

void DrawNow(MeshComponentBase* c) { c->RenderNow(); }

}  // namespace

// Null when the container, the component or its mesh is missing, so a mesh that could not be had
// looks the same as no mesh component.
Mesh3dStr* MeshComponent_OfEntity(u32 entity) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer(int(entity));
  auto* m = c ? static_cast<MeshComponent*>(c->GetComponentByType(int(MeshComponent::TYPE_ID))) : nullptr;
  return m ? m->GetMesh3dStr() : nullptr;
}

// Turns the parameters' bin word into a bin number and request flags. Two words share bin 5 and
// differ just in their flag. An unknown word, 0 included, gives bin 0, for which RenderQueued
// picks the bin itself.
MeshBinChoice MeshComponent_BinOf(u32 word) {
  switch (word) {
    case 0x30CF19B2:  // "reflection"
      return {2, 0};
    case 0xA7FF8368:  // "ground"
    case 0x4A0BDF97:  // "ground_alpha"
      return {3, 0};
    case 0x4EF0C5B0:  // "ground_decal"
      return {4, 0};
    case 0xC84A24A7:
      return {6, 0};
    case 0xD0E0396A:  // "alpha"
      return {9, 0};
    case 0xB762D672:
      return {10, 0};
    case 0x491864D6:  // "finishing_move"
      return {5, RENDEROBJ_FINISH_MOVE};
    case 0xF265D3CF:
      return {5, RENDEROBJ_FLAGGED};
  }
  return {0, 0};
}

namespace {
bool (*gGameLock)() = nullptr;
}  // namespace

void MeshComponent_SetGameLockQuery(bool (*gameLock)()) { gGameLock = gameLock; }

// Until a query is set the game counts as not locked.
bool MeshComponent_GameLock() { return gGameLock && gGameLock(); }

Mesh3dStr* MeshComponent_Request(u32 name, ComponentContainer* owner) {
  if (!name && owner)
    if (RomInstance* rom = owner->GetRomInstance()) name = RomInstance_MeshName(rom);
  // The mesh may still be loading when it is returned, so its data must not be read before
  // SDE_READY is set.
  return name ? Mesh3dStr::Create(name, 0, 0) : nullptr;
}

LightState* MeshComponent_NewLightState(Mesh3dStr* mesh, ComponentContainer* owner, const Mtx_t* at) {
  // The normals and the bounding sphere come from loaded data, hence the ready test. A mesh
  // without normals gets no light state and is drawn unlit.
  if (!mesh || !(mesh->flags & SDE_READY) || !Mesh3d_hasNormals(mesh->Mesh())) return nullptr;
  const Mesh3dData_Wii* data = Mesh3d_Data(mesh->Mesh());
  // Keeps the radius between 0.5 and 10: a sphere of 0.2 counts as 0.5 and one of 40 as 10.
  const f32 radius = std::clamp(data->sphere[3].get(), 0.5f, 10.0f);
  const V_t position = {at->m[12], at->m[13], at->m[14]};
  return LightMgr::NewLightState(owner && owner->IsMovable() ? 1 : 0, &position, radius, data);
}

void MeshComponent_DrawLit(Mesh3dStr* mesh, LightState* light, const Mtx_t* at) {
  // The lock is asked once and the answer kept, so lighting is switched off exactly when it was
  // switched on.
  const bool lit = light && !MeshComponent_GameLock();
  if (lit) light->EnableLightsForRendering();
  mesh->RenderNow(at);
  if (lit) glDisable(GL_LIGHTING);
}

void MeshComponent_ReceiveShadows(Mesh3dStr* mesh, const Mtx_t* at, bool onlyRendered) {
  Mesh3d_Wii* instance = mesh->Mesh();
  ShadowMapList* list = instance->shadows.get();
  if (!list) {
    list = new ShadowMapList;
    // A failed allocation leaves the instance without a list, and the next call tries again.
    if (!list) return;
    instance->shadows = list;
  }
  // The list stays on the mesh instance between calls, so it is emptied first; otherwise the maps
  // of earlier calls would pile up.
  list->count = 0;
  for (u32 i = 0; i < ShadowMapMgr_GetNumMaps(); ++i) {
    ShadowMap* map = ShadowMapMgr_GetMap(i);
    if (map && mesh->CullAgainstFrustum6(at, ShadowMap_GetFrustum6(map)) &&
        (!onlyRendered || ShadowMap_IsRendered(map)))
      list->AddShadow(map);
  }
}

// ---- The shared base --------------------------------------------------------------

MeshComponentBase::MeshComponentBase(int name, ComponentContainer* owner, void* defaults, u32 blockSize,
                                     const ComponentStructDescEntry* table, int rows)
    : Component(name, owner),
      mesh_(nullptr),
      fadeState_(MESH_FADE_NONE),
      renderBin_(0),
      flags_(MESH_ACTIVE),
      renderFlags_(0),
      fadeTimer_(0.0f),
      lightState_(nullptr),
      table_(table),
      rows_(rows) {
  ComponentParams_Init(&params_, defaults, blockSize);
}

MeshComponentBase::~MeshComponentBase() {
  // PreDestroy clears the pointers it releases, so running it earlier and again here does not
  // release the mesh twice.
  PreDestroy();
  ComponentParams_Free(&params_);
}

void MeshComponentBase::PreDestroy() {
  LightMgr::DeleteLightState(lightState_);
  lightState_ = nullptr;
  if (!mesh_) return;
  // The key is the same component address Init registered with. The callbacks must go while the
  // mesh is still held, so this comes before Delete.
  mesh_->DeleteResolveCallback(OS_ToConsole(this));
  mesh_->Delete(0);
  mesh_ = nullptr;
}

void MeshComponentBase::LoadParams(const ComponentHeader* records, int) {
  // Without a block of its own the component must not write into the
  // archetype's, which every entity of the archetype reads.
  if (!ComponentParams_Load(&params_, records, table_, rows_)) {
    OSReport("MeshComponent::LoadParams - Error, no memory for the parameters of 0x%08X\n", GetName());
    return;
  }
  // Clearing the first-load flag makes the next Update that finds the mesh loaded run OnFirstLoad
  // again.
  flags_ = u8((flags_ | MESH_OWN_PARAMS) & ~MESH_FIRST_LOAD_DONE);
}

// A placed object whose mesh component finds nothing to draw would stand
// unseen without a word.
void MeshComponentBase::SayNoMesh(u32 name) const {
  RomInstance* rom = container_ ? container_->GetRomInstance() : nullptr;
  // Repeats the choice of MeshComponent_Request to learn which name failed. With no name and no
  // instance record either, nothing is reported.
  const u32 wanted = name ? name : rom ? RomInstance_MeshName(rom) : 0;
  if (wanted) {
    ComponentContainer_SayUnheld(container_, "MeshComponent", STREAM_TYPE_MESH, wanted);
  } else if (rom) {
    char who[2 * 128];
    ComponentContainer_Who(container_, who, sizeof who);
    OSReport("MeshComponent: %s names no mesh, nor does its archetype's mesh component; it draws nothing\n", who);
  }
}

// Makes no null check: the callers here test container_ first.
const Mtx_t* MeshComponentBase::World() const { return container_->GetCompMtx(); }
const V_t* MeshComponentBase::WorldPos() const { return container_->GetCompPos(); }

void MeshComponentBase::Init() {
  const MeshKeys k = Keys();
  mesh_ = MeshComponent_Request(k.meshName, container_);
  if (!mesh_) SayNoMesh(k.meshName);
  if (mesh_) {
    const u32 key = OS_ToConsole(this);
    // These settings wait as callbacks because the mesh may not have loaded yet. The component's
    // address is the key by which PreDestroy removes them.
    if (k.noShadowReceiver) mesh_->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mesh_, key);
    if (k.noShadowCast) mesh_->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mesh_, key);
  }
  // This choice can still change: OnFirstLoad may replace the bin once the mesh's materials can be
  // read.
  const MeshBinChoice choice = MeshComponent_BinOf(k.renderBin);
  renderBin_ = choice.bin;
  renderFlags_ = choice.flags;
}

bool MeshComponentBase::IsLoaded() const { return mesh_ && (mesh_->flags & SDE_READY); }

bool MeshComponentBase::IsNeedUpdate() const {
  const MeshKeys k = Keys();
  if (lightState_ || k.fadeStartMessage || k.isFadeAtStart || k.isFadeInAtStart || k.fadeInStartMessage) return true;
  return container_ && container_->IsMovable();
}

void MeshComponentBase::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  // The mesh can become ready long after Init, so the set-up that reads its data waits here and
  // runs once per load of parameters.
  if (!(flags_ & MESH_FIRST_LOAD_DONE) && IsLoaded()) {
    flags_ |= MESH_FIRST_LOAD_DONE;
    if (!lightState_) lightState_ = MeshComponent_NewLightState(mesh_, container_, World());
    OnFirstLoad();
  }
  if (lightState_) lightState_->Update(World(), dt);
  const MeshKeys k = Keys();
  if (fadeState_ == MESH_FADE_OUT) {
    fadeTimer_ -= dt;
    // A timer of NaN ends as one of no time; an infinite one lasts.
    if (!(fadeTimer_ > 0.0f)) {
      // A fade out to exactly 0 ends by switching the mesh off. Any other target is held: the mesh
      // stays active and goes on being drawn through the fade path at fadeAlpha.
      if (k.fadeAlpha == 0.0f) {
        fadeState_ = MESH_FADE_NONE;
        flags_ &= u8(~MESH_ACTIVE);
      } else {
        fadeState_ = MESH_FADE_HELD;
      }
      // Sent after the state has changed, so whoever receives it finds the fade already settled.
      if (k.fadeDoneMessage) container_->SendMsg(int(k.fadeDoneMessage), 0);
    }
  } else if (fadeState_ == MESH_FADE_IN) {
    fadeTimer_ -= dt;
    if (!(fadeTimer_ > 0.0f)) {
      fadeState_ = MESH_FADE_NONE;
      if (k.fadeInDoneMessage) container_->SendMsg(int(k.fadeInDoneMessage), 0);
    }
  }
}

// Switching off leaves fade state and timer as they are. Switching on drops a running fade and
// begins the one the parameters ask for at the start, if there is one.
void MeshComponentBase::Activate(bool on, const MeshKeys& k) {
  if (!on) {
    flags_ &= u8(~MESH_ACTIVE);
    return;
  }
  flags_ |= MESH_ACTIVE;
  fadeState_ = MESH_FADE_NONE;
  fadeTimer_ = 0.0f;
  // When both start fades are set, the fade out wins.
  if (k.isFadeAtStart) {
    fadeState_ = MESH_FADE_OUT;
    fadeTimer_ = k.fadeTimer;
  } else if (k.isFadeInAtStart) {
    fadeState_ = MESH_FADE_IN;
    fadeTimer_ = k.fadeInTimer;
  }
}

void MeshComponentBase::Message(int msg) {
  // A message key that is not set holds 0, so message 0 would match all of those at once.
  if (msg == 0) return;
  const MeshKeys k = Keys();
  const u32 m = u32(msg);
  if (m == k.createMessage)
    Activate(true, k);
  else if (m == k.destroyMessage)
    Activate(false, k);
  // Not an else: one message may both create the mesh and start a fade. Activate has then already
  // reset the timer, and the fade builds on that.
  if (m == k.fadeStartMessage) {
    fadeState_ = MESH_FADE_OUT;
    fadeTimer_ = TurnedTimer(k.fadeTimer, fadeTimer_, k.fadeInTimer);
  }
  if (m == k.fadeInStartMessage) {
    fadeState_ = MESH_FADE_IN;
    fadeTimer_ = TurnedTimer(k.fadeInTimer, fadeTimer_, k.fadeTimer);
    // RenderQueued draws nothing while the mesh is inactive, so without this a fade in from the
    // off state would run unseen. The derived class decides.
    if (FadeInActivates()) flags_ |= MESH_ACTIVE;
  }
}

// Both fades run between fadeAlpha and 1. With fadeAlpha 0.2 and a quarter of the time run, a fade
// in gives 0.2 + 0.8 * 0.25 = 0.4 and a fade out 0.2 + 0.8 * 0.75 = 0.8. In the other states the
// result is fadeAlpha itself.
f32 MeshComponentBase::FadeAlpha() const {
  const MeshKeys k = Keys();
  if (fadeState_ == MESH_FADE_IN) return k.fadeAlpha + (1.0f - k.fadeAlpha) * FadeDone(fadeTimer_, k.fadeInTimer);
  if (fadeState_ == MESH_FADE_OUT)
    return k.fadeAlpha + (1.0f - k.fadeAlpha) * (1.0f - FadeDone(fadeTimer_, k.fadeTimer));
  return k.fadeAlpha;
}

// After true the caller must disable GL_LIGHTING once it has drawn; after false there is nothing
// to undo.
bool MeshComponentBase::EnableLights() {
  if (!lightState_ || MeshComponent_GameLock()) return false;
  lightState_->EnableLightsForRendering();
  return true;
}

void MeshComponentBase::RenderNow() {
  if (mesh_ && container_) mesh_->RenderNow(World());
}

int MeshComponentBase::CullAgainstFrustum6(const Frustum6* frustum) {
  return mesh_ && container_ ? mesh_->CullAgainstFrustum6(World(), frustum) : 0;
}

// Blending, the fixed alpha and lighting are global state, so they are set just before the draw
// and undone right after it. The draw callback may switch lighting off itself, since nothing
// between it and the last line needs it.
void MeshComponentBase::DrawFaded(void (*draw)(MeshComponentBase*)) {
  if (lightState_) lightState_->EnableLightsForRendering();
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glForceFixedAlphaEXT(FadeAlpha());
  draw(this);
  glForceFixedAlphaEXT(-1.0f);
  glDisable(GL_BLEND);
  if (lightState_) glDisable(GL_LIGHTING);
}

void MeshComponentBase::ReceiveShadows(int cull, bool translucent) {
  if (!mesh_ || !(flags_ & MESH_ACTIVE) || Keys().noShadowReceiver || fadeState_ != MESH_FADE_NONE || cull == 0) return;
  // Translucent meshes take shadows only in bin 3, the one the two ground words choose.
  if (translucent && renderBin_ != 3) return;
  MeshComponent_ReceiveShadows(mesh_, World(), true);
}

// Returns the cull result even when the mesh is inactive and nothing is queued; without a mesh
// that is 0. The callbacks receive the component itself, so it must still exist when the queue is
// drawn.
int MeshComponentBase::RenderQueued(void (*intCB)(void*), void (*fadeCB)(void*), bool binZeroCallsBack) {
  const int cull = mesh_ ? mesh_->Cull(World()) : 0;
  if (!mesh_ || !(flags_ & MESH_ACTIVE)) return cull;
  const u32 requestFlags = renderFlags_ | (cull == 1 ? MESH_RENDER_INSIDE : 0u);
  const bool translucent = mesh_->isTranslucent() != 0;
  if (cull == 1 || cull == 2) {
    // The first match decides. A running or held fade needs blending, so it overrides the chosen
    // bin. A lit mesh needs a callback, because its lights have to be switched on around the draw;
    // the rest can use the mesh's own delayed path.
    if (fadeState_ != MESH_FADE_NONE)
      RenderObj_AddCB(MESH_BIN_TRANSLUCENT, requestFlags, fadeCB, this, WorldPos());
    else if (renderBin_ && lightState_)
      RenderObj_AddCB(renderBin_, requestFlags, intCB, this, WorldPos());
    else if (renderBin_)
      mesh_->RenderDelayed(World(), renderBin_, int(requestFlags));
    else if (lightState_ || binZeroCallsBack)
      RenderObj_AddCB(translucent ? MESH_BIN_TRANSLUCENT : MESH_BIN_DEFAULT, requestFlags, intCB, this,
                      translucent ? WorldPos() : nullptr);
    else
      mesh_->RenderDelayed(World(), MESH_BIN_DEFAULT, int(requestFlags));
  }
  ReceiveShadows(cull, translucent);
  return cull;
}

// Size, save and load all rely on this one test. If they disagreed, the saved data would be read
// out of step for whatever follows.
bool MeshComponentBase::HasSavedState() const {
  const MeshKeys k = Keys();
  return k.createMessage || k.destroyMessage || k.fadeStartMessage;
}

u32 MeshComponentBase::PersistenceSize() { return HasSavedState() ? sizeof(MeshRecord) : 0; }

void* MeshComponentBase::PersistenceSave(void* p) {
  if (!HasSavedState()) return p;
  // The fade timer is not saved, so a fade out that counts as ending is recorded by its outcome,
  // an inactive mesh, even though it is still visible.
  const bool ending = fadeState_ == MESH_FADE_OUT && SavesAsEnding(Keys().fadeAlpha);
  MeshRecord r;
  r.active = (flags_ & MESH_ACTIVE) && !ending ? 1u : 0u;
  return ComponentRecord_Save(p, r);
}

void* MeshComponentBase::PersistenceLoad(void* p) {
  if (!HasSavedState()) {
    // Nothing was written for this component, so the parameters decide and p does not move.
    PersistenceReset();
    return p;
  }
  MeshRecord r;
  p = ComponentRecord_Load(p, &r);
  // An active record restarts any start fade from its beginning, as a create message would.
  Activate(r.active.get() != 0, Keys());
  return p;
}

// The isactive word takes effect here; the constructor sets the active flag without looking at it.
void MeshComponentBase::PersistenceReset() {
  const MeshKeys k = Keys();
  Activate(k.isActive != 0, k);
}

// ---- The plain mesh ------------------------------------------------------------------

MeshComponent::MeshComponent(int name, ComponentContainer* owner, void* defaults)
    : MeshComponentBase(name, owner, defaults, sizeof(MeshParams), aMeshComponentStructDesc, STRUCT_DESC_COUNT) {}

const MeshParams& MeshComponent::GetParams() const {
  return Block() ? *reinterpret_cast<const MeshParams*>(Block()) : kNoParams;
}

MeshKeys MeshComponent::Keys() const {
  const MeshParams& p = GetParams();
  return {p.isActive.get(),         p.createMessage.get(),      p.destroyMessage.get(),    p.meshName.get(),
          p.fadeStartMessage.get(), p.fadeDoneMessage.get(),    p.fadeTimer.get(),         p.fadeAlpha.get(),
          p.isFadeAtStart.get(),    p.fadeInStartMessage.get(), p.fadeInDoneMessage.get(), p.fadeInTimer.get(),
          p.isFadeInAtStart.get(),  p.renderBin.get(),          p.noShadowReceiver.get(),  p.noShadowCast.get()};
}

// The material of the first group is the name of its first texture, as the
// geometry entry read it before the names became texture objects.
void MeshComponent::OnFirstLoad() {
  Mesh3dData_Wii* data = Mesh3d_Data(mesh_->Mesh());
  Mesh3dDataStr* geometry = mesh_->geometry;
  // A mesh without data, groups or textures keeps the bin Init chose.
  if (!data || !data->numGroups || !geometry || !geometry->numTextures) return;
  Mesh3dMaterial* first = data->groups.get();
  if (!first->numTextures) return;
  const u32 material = geometry->textureIds[0];
  if (std::find(std::begin(kSpecialMaterials), std::end(kSpecialMaterials), material) == std::end(kSpecialMaterials))
    return;
  renderBin_ = MESH_BIN_SPECIAL_MATERIAL;
  // The flag goes into the mesh data, not the component, and is merged with those already there,
  // so a repeated first load changes nothing more.
  first->flags = u16(first->flags.get() | MESH_GROUP_NO_DEPTH);
}

// As a queued callback this runs later than the checks in RenderQueued, so it tests mesh and
// container again.
void MeshComponent::RenderInt(MeshComponent* c) {
  if (c->mesh_ && c->container_) MeshComponent_DrawLit(c->mesh_, c->lightState_, c->World());
}

void MeshComponent::RenderIntFade(MeshComponent* c) { c->DrawFaded(DrawNow); }

int MeshComponent::Render(int pass) {
  if (!container_) return 0;
  // With false, an unlit mesh in bin 0 takes the mesh's own delayed path, as a plain draw has
  // nothing to set up around it.
  if (pass != 0)
    return RenderQueued([](void* p) { RenderInt(static_cast<MeshComponent*>(p)); },
                        [](void* p) { RenderIntFade(static_cast<MeshComponent*>(p)); }, false);
  if (!mesh_) return 1;
  // In the translucent bin the immediate draw goes through the fade path even when no fade runs,
  // and then uses fadeAlpha.
  if (renderBin_ == MESH_BIN_TRANSLUCENT)
    RenderIntFade(this);
  else
    RenderInt(this);
  return 1;
}
