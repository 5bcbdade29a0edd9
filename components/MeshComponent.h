// The plain scenery component: one streamed mesh drawn at its container's
// world matrix, switched on and off by messages, faded out or in over a time
// (with a message when the fade ends), queued in a render bin chosen by a
// word of its parameters, receiving shadow maps, and lit by a light state
// when its mesh has normals.
//
// MeshComponentBase holds what the plain mesh and the tinted mesh
// (MeshColorComponent) share: the archetype's parameter block until instance
// records arrive, the mesh entry, the fade, the bin choice, shadow receiving
// and the light state. The two blocks order their words differently, so each
// type hands the base its words as a MeshKeys record.
//
// Both types live in the three lists of their factory: a mesh that has loaded
// and needs no per-frame work (no light state, no fade messages, a container
// that cannot move) leaves the update for good and is only drawn.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "entity/ComponentType.h"

class LightState;
class Mesh3dStr;
struct Frustum6;

enum : u8 {
  MESH_FADE_NONE = 0,
  MESH_FADE_IN = 1,
  MESH_FADE_OUT = 2,
  MESH_FADE_HELD = 3,  // faded out and held at the fade alpha

  MESH_OWN_PARAMS = 0x1,
  MESH_FIRST_LOAD_DONE = 0x2,
  MESH_ACTIVE = 0x4,
};

enum : u32 {
  MESH_BIN_DEFAULT = 5,
  MESH_BIN_TRANSLUCENT = 9,
  MESH_BIN_SPECIAL_MATERIAL = 13,
  MESH_RENDER_INSIDE = 0x1,  // request flag: wholly inside the view
  MESH_GROUP_NO_DEPTH = 0x10,
};

// The words of a block as the base reads them, in host order.
struct MeshKeys {
  u32 isActive;
  u32 createMessage;
  u32 destroyMessage;
  u32 meshName;
  u32 fadeStartMessage;
  u32 fadeDoneMessage;
  f32 fadeTimer;
  f32 fadeAlpha;
  u32 isFadeAtStart;
  u32 fadeInStartMessage;
  u32 fadeInDoneMessage;
  f32 fadeInTimer;
  u32 isFadeInAtStart;
  u32 renderBin;
  u32 noShadowReceiver;
  u32 noShadowCast;
};

// The bin and request flags a render-bin word selects; bin 0 is the default
// choice (5, or 9 for a translucent mesh).
struct MeshBinChoice {
  u8 bin;
  u8 flags;
};
MeshBinChoice MeshComponent_BinOf(u32 word);
// True while the overlay holds the game lock: meshes then draw unlit.
bool MeshComponent_GameLock();
// Whether the screen layer holds the game lock, as MeshComponent_GameLock
// answers it; handed down by the layer's owner. Unset: never locked.
void MeshComponent_SetGameLockQuery(bool (*gameLock)());
// The mesh of the entity's plain mesh component, or null; what the text
// textures find an entity's mesh by (MeshTextTexture_SetFind).
Mesh3dStr* MeshComponent_OfEntity(u32 entity);
// The mesh entry of the name, else of the container's instance record; null
// without either.
Mesh3dStr* MeshComponent_Request(u32 name, ComponentContainer* owner);
// A light state for a loaded mesh with normals at the matrix, its radius the
// mesh's bounding radius held to 0.5..10; null otherwise.
LightState* MeshComponent_NewLightState(Mesh3dStr* mesh, ComponentContainer* owner, const Mtx_t* at);
// Draws the mesh at the matrix, lit by the light state unless there is none
// or the overlay holds the game lock.
void MeshComponent_DrawLit(Mesh3dStr* mesh, LightState* light, const Mtx_t* at);
// Empties the loaded mesh's shadow-map list (made when missing) and fills it
// with the maps whose frustums it touches at the matrix; with onlyRendered,
// only maps rendered this frame.
void MeshComponent_ReceiveShadows(Mesh3dStr* mesh, const Mtx_t* at, bool onlyRendered);

// The saved record of both types: the active state.
struct MeshRecord {
  be_u32 active;
};
static_assert(sizeof(MeshRecord) == 4);

class MeshComponentBase : public Component {
 public:
  // defaults: the archetype's block, shared (null: zeros).
  MeshComponentBase(int name, ComponentContainer* owner, void* defaults, u32 blockSize,
                    const ComponentStructDescEntry* table, int rows);
  ~MeshComponentBase() override;

  void LoadParams(const ComponentHeader* records, int arg) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  bool IsDead() override { return !(flags_ & MESH_ACTIVE); }
  u32 PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  bool IsLoaded() const;
  bool IsNeedUpdate() const;
  Mesh3dStr* GetMesh3dStr() const { return mesh_; }
  // Draws the mesh at once at the container's world matrix, as it stands.
  void RenderNow();
  // 0 without a mesh.
  int CullAgainstFrustum6(const Frustum6* frustum);
  // Lets go of the mesh entry and the light state ahead of destruction.
  void PreDestroy();

  u8 GetFadeState() const { return fadeState_; }
  f32 GetFadeTimer() const { return fadeTimer_; }
  u8 GetRenderBin() const { return renderBin_; }
  u8 GetRenderFlags() const { return renderFlags_; }
  u8 GetFlags() const { return flags_; }
  LightState* GetLightState() const { return lightState_; }
  // The alpha of the current fade (the fade alpha outside one).
  f32 FadeAlpha() const;

 protected:
  virtual MeshKeys Keys() const = 0;
  // The work on first load beyond the light state.
  virtual void OnFirstLoad() {}
  // Says why a placed object's component has no mesh: the one it names is
  // held by no file, or neither it nor its instance names one.
  void SayNoMesh(u32 name) const;
  // The fade-in message also activates the tinted mesh.
  virtual bool FadeInActivates() const { return false; }
  // Whether a running fade out saves the mesh as inactive, by its end alpha.
  virtual bool SavesAsEnding(f32 alpha) const { return alpha == 0.0f; }

  const u8* Block() const { return params_.block; }
  // Active, then the fade that activation starts.
  void Activate(bool on, const MeshKeys& k);
  // The queued drawing of Render(pass) for a non-zero pass: the cull result.
  // A lit mesh, a fading one, and with binZeroCallsBack any mesh of the
  // default bin, draws through the callbacks; the others through the render
  // manager's mesh path.
  int RenderQueued(void (*intCB)(void*), void (*fadeCB)(void*), bool binZeroCallsBack);
  // Blending at the fade alpha around draw (lighting on first with a light state).
  void DrawFaded(void (*draw)(MeshComponentBase*));
  // Appends the shadow maps the mesh touches to its instance's list.
  void ReceiveShadows(int cull, bool translucent);
  // True when the lights are loaded (light state, no game lock).
  bool EnableLights();
  const Mtx_t* World() const;
  const V_t* WorldPos() const;

  Mesh3dStr* mesh_;
  u8 fadeState_;
  u8 renderBin_;
  u8 flags_;
  u8 renderFlags_;
  f32 fadeTimer_;
  LightState* lightState_;

 private:
  bool HasSavedState() const;
  ComponentParams params_;
  const ComponentStructDescEntry* table_;
  int rows_;
};

struct MeshParams {
  be_u32 isActive;
  be_u32 createMessage;
  be_u32 destroyMessage;
  be_u32 meshName;  // 0: the one the instance record names
  be_u32 fadeStartMessage;
  be_u32 fadeDoneMessage;
  be_f32 fadeTimer;
  be_f32 fadeAlpha;
  be_u32 isFadeAtStart;
  be_u32 fadeInStartMessage;
  be_u32 fadeInDoneMessage;
  be_f32 fadeInTimer;
  be_u32 isFadeInAtStart;
  be_u32 renderBin;
  be_u32 noShadowReceiver;
  be_u32 noShadowCast;
};
static_assert(sizeof(MeshParams) == 64);
static_assert(offsetof(MeshParams, fadeTimer) == 24 && offsetof(MeshParams, fadeInTimer) == 44);
static_assert(offsetof(MeshParams, renderBin) == 52 && offsetof(MeshParams, noShadowCast) == 60);

extern ComponentStructDescEntry aMeshComponentStructDesc[16];

class MeshComponent : public MeshComponentBase {
 public:
  using ParamBlock = MeshParams;
  COMPONENT_TYPE(0xE16F3A56, 0, aMeshComponentStructDesc)  // "mesh"

  MeshComponent(int name, ComponentContainer* owner, void* defaults);

  u32 GetType() override { return TYPE_ID; }
  int Render(int pass) override;

  const MeshParams& GetParams() const;
  static void RenderInt(MeshComponent* c);
  static void RenderIntFade(MeshComponent* c);

 protected:
  MeshKeys Keys() const override;
  void OnFirstLoad() override;
};
