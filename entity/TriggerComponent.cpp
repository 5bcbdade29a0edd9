/*
 * Runs a spherical trigger volume that has a broad-phase handle only while the component is
 * switched on. The constructor and LoadParams fill a big-endian parameter block, Init derives the
 * masks, radius and centre from it, and TurnOn builds the handle from those results, so Init
 * belongs between loading and switching on. Messages and persistence both switch through TurnOn
 * and TurnOff, which keeps `on` and the handle together. The factory at the end registers the type
 * with its parameter table.
 */
#include "entity/TriggerComponent.h"

#include <cstring>

#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainer.h"
#include "platform/TriggerMgr.h"

namespace {

// Byte offsets into `params`. The last entry is a vector of three floats, so the block ends at 28
// + 12 = 40, which is TRIGGER_PARAMS_SIZE.
enum : u32 {
  OFF_ISACTIVE = 0,
  OFF_STARTMESSAGE = 4,
  OFF_STOPMESSAGE = 8,
  OFF_OBJECTLIST = 12,
  OFF_RANGE = 16,
  OFF_ENTERMESSAGE = 20,
  OFF_EXITMESSAGE = 24,
  OFF_TRIGGERPOS = 28,
};

constexpr f32 kMinRadius = 0.1f;

// Installed by the factory as the trigger manager's mask callback; it gives broadPhaseMask, which
// Init sets only while the handle is out of the broad phase.
u32 MaskOf(const TriggerComponent* trigger) { return trigger->broadPhaseMask; }

TriggerComponentFactory gTriggerComponentFactory;

}  // namespace

// Each row's offset and type must agree with the accessor that reads it. The "objectlist" row goes
// through ParseTriggerList, so ObjectList() reads a ready mask and not a list.
ComponentStructDescEntry TriggerComponent_aParams[TRIGGER_PARAMS_ROWS] = {
    {0x8DDAF3EE, COMPTYPE_WORD, OFF_ISACTIVE, 0, nullptr, 0, false, NameKind::NotAName},     // "isactive"
    {0x8541406C, COMPTYPE_WORD, OFF_STARTMESSAGE, 0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, OFF_STOPMESSAGE, 0, nullptr, 0, false, NameKind::Message},   // "stopmessage"
    {0xCEE85D67, COMPTYPE_CONVERTED_LIST, OFF_OBJECTLIST, 0, ParseTriggerList, 0, false,
     NameKind::CollisionLayer},                                                              // "objectlist"
    {0x93875A49, COMPTYPE_FLOAT1, OFF_RANGE, 0, nullptr, 0},                                 // "range"
    {0xE574F8AC, COMPTYPE_WORD, OFF_ENTERMESSAGE, 0, nullptr, 0, false, NameKind::Message},  // "entermessage"
    {0x5C91096E, COMPTYPE_WORD, OFF_EXITMESSAGE, 0, nullptr, 0, false, NameKind::Message},   // "exitmessage"
    {0xB945FF4A, COMPTYPE_VECTOR, OFF_TRIGGERPOS, 0, nullptr, 0},                            // "triggerpos"
};

// Ors the kinds together, so order and duplicates do not matter: kinds 0x2 and 0x8 give 0xA. A
// null or empty list gives 0.
u32 ParseTriggerList(const ComponentListHeader* list) {
  if (!list) return 0;
  const u32 n = list->numItems;
  const be_u32* items = ComponentList_Items(list);
  u32 mask = 0;
  for (u32 i = 0; i < n; ++i) {
    const int id = int(u32(items[i]));
    // Parsed one at a time so that an unknown identifier can be reported by itself while the
    // others still count.
    const u32 kind = u32(TriggerMgr::ParseCollisionFilterCrc32(&id, 1));
    if (!kind)
      NamesGiven_SayNotFound("TriggerComponent", u32(id), "a trigger's \"objectlist\"", "kind of object",
                             "is none of the kinds a trigger tells apart", "it is left out of the list");
    mask |= kind;
  }
  return mask;
}

// ---- The component ------------------------------------------------------------------

TriggerComponent::TriggerComponent(int name, ComponentContainer* container, const void* block)
    : Component(name, container),
      centre{0.0f, 0.0f, 0.0f},
      on(0),
      beingDeleted(0),
      triggerMask(0),
      broadPhaseMask(0),
      person(nullptr),
      reserved(0),
      radius(0.0f),
      handle(nullptr) {
  // Without a block every parameter reads as zero until LoadParams supplies some.
  if (block)
    std::memcpy(params, block, TRIGGER_PARAMS_SIZE);
  else
    std::memset(params, 0, TRIGGER_PARAMS_SIZE);
}

TriggerComponent::~TriggerComponent() {
  beingDeleted = 1;
  if (handle) {
    TriggerMgrHkBroadPhaseHandle* h = handle;
    // Cleared before Destroy, so code reached through the exit calls finds no handle and cannot
    // destroy it a second time.
    handle = nullptr;
    h->Destroy();
  }
}

u32 TriggerComponent::GetType() { return TRIGGER_COMPONENT_TYPE; }

void TriggerComponent::LoadParams(const ComponentHeader* first, int) {
  if (first)
    Component_InitStruct(params, TRIGGER_PARAMS_SIZE, first, TRIGGER_PARAMS_ROWS, TriggerComponent_aParams, 0, 0, 0);
}

u32 TriggerComponent::IsActiveParam() const { return BE_Read<u32>(params + OFF_ISACTIVE); }
u32 TriggerComponent::StartMessage() const { return BE_Read<u32>(params + OFF_STARTMESSAGE); }
u32 TriggerComponent::StopMessage() const { return BE_Read<u32>(params + OFF_STOPMESSAGE); }
u32 TriggerComponent::ObjectList() const { return BE_Read<u32>(params + OFF_OBJECTLIST); }
f32 TriggerComponent::Range() const { return BE_Read<f32>(params + OFF_RANGE); }
u32 TriggerComponent::EnterMessage() const { return BE_Read<u32>(params + OFF_ENTERMESSAGE); }
u32 TriggerComponent::ExitMessage() const { return BE_Read<u32>(params + OFF_EXITMESSAGE); }
V_t TriggerComponent::TriggerPos() const {
  return {BE_Read<f32>(params + OFF_TRIGGERPOS), BE_Read<f32>(params + OFF_TRIGGERPOS + 4),
          BE_Read<f32>(params + OFF_TRIGGERPOS + 8)};
}

// The "triggerpos" offset is in the container's space and is carried into the world by its matrix,
// refreshed first so that the centre is not stale. Without a container the offset itself is the
// centre.
void TriggerComponent::ComputeCentre() {
  const V_t offset = TriggerPos();
  if (!container_) {
    centre = offset;
    return;
  }
  container_->UpdateCompMtx();
  Mtx_MulV(container_->GetCompMtx(), &offset, &centre);
}

void TriggerComponent::Init() {
  // Only a trigger with an enter or exit message to send takes on the "playercallback" kind.
  if (EnterMessage() || ExitMessage()) {
    const int playerCallback = int(Ostvale::Crc32("playercallback").GetValue());
    triggerMask |= u32(TriggerMgr::ParseCollisionFilterCrc32(&playerCallback, 1));
  }
  // Bits of the object list outside the group and trip masks are dropped.
  triggerMask |= ObjectList() & (TriggerMgrHkBroadPhaseHandle::sGroupMask | TriggerMgrHkBroadPhaseHandle::sTripMask);
  // A live handle leaves the broad phase while its mask, radius and centre change, and is added
  // again below with the new box.
  if (handle) handle->RemoveFromBroadPhase();
  broadPhaseMask = triggerMask;
  const f32 range = Range();
  // Holds the radius at 0.1 or more: a range of 0 gives 0.1, a range of 3 stays 3.
  radius = range > kMinRadius ? range : kMinRadius;
  ComputeCentre();
  if (handle) {
    handle->SetSphereBox(centre, radius);
    handle->AddToBroadPhase();
  }
}

// Does nothing when already on, so repeated start messages do not create a second handle.
void TriggerComponent::TurnOn() {
  if (on) return;
  on = 1;
  handle = TriggerMgrHkBroadPhaseHandle::Create(TRIGGER_HANDLE_COMPONENT, this);
  if (!handle) return;
  // A movable container may have moved while the trigger was off, since Update skips a component
  // without a handle. A fixed one keeps the centre already computed.
  if (container_ && container_->IsMovable()) ComputeCentre();
  handle->SetSphereBox(centre, radius);
  handle->AddToBroadPhase();
}

void TriggerComponent::TurnOff() {
  if (!on) return;
  on = 0;
  if (!handle) return;
  TriggerMgrHkBroadPhaseHandle* h = handle;
  handle = nullptr;
  h->Destroy();
}

// Start is tested first, so if both parameters hold the same message it only ever switches on.
void TriggerComponent::Message(int msg) {
  if (u32(msg) == StartMessage())
    TurnOn();
  else if (u32(msg) == StopMessage())
    TurnOff();
}

void TriggerComponent::Update(float dt) {
  Component::Update(dt);
  if (!handle || !container_ || !container_->IsMovable()) return;
  ComputeCentre();
  handle->SetSphereBox(centre, radius);
}

// Unlike Update, this recomputes the centre for fixed containers and while switched off too.
void TriggerComponent::UpdateAABB() {
  ComputeCentre();
  if (handle) handle->SetSphereBox(centre, radius);
}

void TriggerComponent::GetPos(V_t* out) const { *out = centre; }

// A trigger that is merely switched off also reports itself dead.
bool TriggerComponent::IsDead() { return !on; }

u32 TriggerComponent::PersistenceSize() { return 4; }

// Writes the 4 bytes PersistenceSize promises and returns the position just past them;
// PersistenceLoad must advance by the same amount.
void* TriggerComponent::PersistenceSave(void* p) {
  BE_Write<u32>(p, u32(s32(on)));
  return static_cast<u8*>(p) + 4;
}

void* TriggerComponent::PersistenceLoad(void* p) {
  // Goes through the switches instead of setting `on`, so the handle is made or destroyed to
  // match; a state already in force changes nothing.
  if (BE_Read<u32>(p))
    TurnOn();
  else
    TurnOff();
  return static_cast<u8*>(p) + 4;
}

// With no saved state to read, the "isactive" parameter decides.
void TriggerComponent::PersistenceReset() {
  if (IsActiveParam())
    TurnOn();
  else
    TurnOff();
}

// ---- The factory -----------------------------------------------------------------------

TriggerComponentFactory::TriggerComponentFactory() {
  // gTriggerComponentFactory is a static object, so this runs during static initialisation; the
  // registrations by type wait for Create.
  ComponentFactoryMgr::PreRegister(this);
  TriggerMgrHkBroadPhaseHandle::spTriggerMaskCB = MaskOf;
}

void TriggerComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(int(TRIGGER_COMPONENT_TYPE), this);
  // The size and rows registered here must describe the same block that the component's
  // constructor copies.
  ArchetypeMgr::RegisterComponent(int(TRIGGER_COMPONENT_TYPE), int(TRIGGER_PARAMS_SIZE), TriggerComponent_aParams,
                                  int(TRIGGER_PARAMS_ROWS));
}

u32 TriggerComponentFactory::TypeId() const { return u32(TRIGGER_COMPONENT_TYPE); }

const ComponentStructDescEntry* TriggerComponentFactory::Fields(int* count) const {
  *count = int(TRIGGER_PARAMS_ROWS);
  return TriggerComponent_aParams;
}

// The component copies TRIGGER_PARAMS_SIZE bytes from `parameters` when it is not null, and keeps
// no pointer to it.
Component* TriggerComponentFactory::CreateComponent(int name, ComponentContainer* container, void* parameters) {
  return new TriggerComponent(name, container, parameters);
}
