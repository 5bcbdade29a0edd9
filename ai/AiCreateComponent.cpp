#include "ai/AiCreateComponent.h"

#include <cmath>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialMgr.h"
#include "core/NamesGiven.h"
#include "entity/ComponentContainer.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aAiCreateComponentStructDesc[27] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0,     nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x750F694A, COMPTYPE_WORD, 4,  0,     nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xEEE2EB16, COMPTYPE_WORD, 8,  0,     nullptr, 0, false, NameKind::Message},  // "removemessage"
    {0xA3911CA7, COMPTYPE_WORD, 12, 0,     nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x992FC97A, COMPTYPE_WORD, 16, 0,     nullptr, 0, false, NameKind::Instance},  // "ainame"
    {0xB43F283F, COMPTYPE_WORD, 20, 0,     nullptr, 0, false, NameKind::Descriptor},  // "aiclass"
    {0x34DCD176, COMPTYPE_WORD, 24, 0,     nullptr, 0, false, NameKind::Descriptor},  // "person"
    {0x937AB034, COMPTYPE_WORD, 28, 0,     nullptr, 0, false, NameKind::Descriptor},  // "character"
    {0xF23F5E29, COMPTYPE_WORD, 32, 0,     nullptr, 0, false, NameKind::Descriptor},  // "animtable"
    {0x2B84BF78, COMPTYPE_WORD, 36, 0,     nullptr, 0, false, NameKind::Instance},  // "splineid"
    {0x20D386A1, COMPTYPE_WORD, 40, 0,     nullptr, 0, false, NameKind::Descriptor},  // fumes cannon
    {0xDC8182FF, COMPTYPE_WORD, 44, 0,     nullptr, 0, false, NameKind::Texture},  // "textureid"
    {0x7A34B65C, COMPTYPE_WORD, 48, 0,     nullptr, 0, true, NameKind::ScriptFunction},  // "creationcb"
    {0x510BE2DF, COMPTYPE_WORD, 52, 0,     nullptr, 0, true, NameKind::ScriptFunction},  // "deathcb"
    {0x81C42366, COMPTYPE_WORD, 56, 0,     nullptr, 0, true, NameKind::ScriptFunction},  // "deletecb"
    {0x7A7A8814, COMPTYPE_WORD, 60, 0,     nullptr, 0, true, NameKind::ScriptFunction},  // voice-over lookup
    {0x743C6F99, COMPTYPE_WORD, 64, 0,     nullptr, 0, false, NameKind::NotAName},  // "prio"
    {0x544FEF92, COMPTYPE_FLAG, 68, 0,     nullptr, 0},  // a flag with no bit
    {0x597EBEB0, COMPTYPE_FLAG, 68, 0x4,   nullptr, 0},  // never physical
    {0x7031C4EF, COMPTYPE_FLAG, 68, 0x2,   nullptr, 0},  // always physical
    {0x99147160, COMPTYPE_FLAG, 68, 0x200, nullptr, 0},  // "ismarkergnd"
    {0xCE7947A0, COMPTYPE_FLAG, 68, 0x400, nullptr, 0},  // "cutsceneexclude"
    {0xA9CE86DB, COMPTYPE_WORD, 72, 0,     nullptr, 0, false, NameKind::NotAName},  // stored only
    {0xEA63F65A, COMPTYPE_WORD, 76, 0,     nullptr, 0, false, NameKind::Nothing},  // "vehicleseat"
    {0x90D81130, COMPTYPE_WORD, 80, 0,     nullptr, 0, false, NameKind::Nothing},  // a global looked up at spawn
    {0x41F4D233, COMPTYPE_WORD, 84, 0,     nullptr, 0, false, NameKind::NotAName},  // respawn
    {0xBDC2D907, COMPTYPE_WORD, 88, 0,     nullptr, 0, false, NameKind::Nothing},  // "visionmode"
};
// clang-format on

COMPONENT_FACTORY(AiCreateComponent)

namespace {

// The index of word in words plus first, else fallback.
template <size_t N>
int AiCreateWordIndex(u32 word, const u32 (&words)[N], int first, int fallback) {
  for (size_t i = 0; i < N; ++i)
    if (words[i] == word) return first + int(i);
  return fallback;
}

// "low", "normal", "critical", "manual".
constexpr u32 kAiCreatePrioWords[] = {0x928878A1, 0x218568E4, 0x57451BCB, 0x10DBBEC4};
// "driver", "passenger_front", "passenger_back_right", "passenger_back_left".
constexpr u32 kAiCreateSeatWords[] = {0x11667CD9, 0x64E5569A, 0x9BF8B7E0, 0x27D99454};
// "mode_normal", "mode_simplified", "mode_sphere".
constexpr u32 kAiCreateVisionWords[] = {0x0C751B40, 0x8C65590E, 0x78091523};

// The function a script global named name holds; null for name 0 or (said
// once a run, by the name the post's data gives it) a value that is no
// function.
VM::VMObject* AiCreateCallback(u32 name, const char* place) {
  return name && VM::maObjects ? DScriptMgr::CalledFunction({name, nullptr}, place) : nullptr;
}

}  // namespace

AiCreateComponent::~AiCreateComponent() {
  // The NPC outlives its component: it must not report back to freed memory.
  if (npc_) npc_->UseAiCreateComponent(nullptr);
}

void AiCreateComponent::Init() {
  priority_ = s16(AiCreateWordIndex(mParams.prio.get(), kAiCreatePrioWords, 1, 0));
  seat_ = s16(AiCreateWordIndex(mParams.vehicleSeat.get(), kAiCreateSeatWords, 0, 0));
  visionMode_ = s8(AiCreateWordIndex(mParams.visionMode.get(), kAiCreateVisionWords, 0, 0));
}

int AiCreateComponent::BuildAiName() {
  const u32 name = mParams.aiName.get();
  return int(name ? name : (container_ ? container_->GetName() : 0));
}

void AiCreateComponent::Update(float dt) {
  Component::Update(dt);
  if (!container_) return;
  container_->UpdateCompMtx();
  // Without the AI there is nothing to spawn into.
  if (!active_ || npc_ || gone_ || !AiSpatialMgr::spAiSpatialMgr) return;
  int reach = 127;
  switch (priority_) {
    case 1:
      reach = AiSpatialMgr::GetCellDistFreezScriptLow();
      break;
    case 2:
      reach = AiSpatialMgr::GetCellDistFreezScriptNormal();
      break;
    case 3:
      reach = AiSpatialMgr::GetCellDistFreezScriptHigh();
      break;
    default:
      break;
  }
  short dx = 0, dz = 0;
  AiSpatialMgr::DeltaPos2Cam(container_->GetCompPos(), &dx, &dz);
  if (dx > reach || dz > reach) return;
  Spawn();
}

// A class the archetype names that no descriptor file holds is said once, by
// its name, and the class defaults stand in.
const AiClassDesc* AiCreateComponent::FindClass() const {
  const u32 id = mParams.aiClass.get();
  if (const AiClassDesc* found = AiClassDesc_Find(id)) return found;
  if (id && NamesGiven_FirstSaid("AiCreateComponent", id)) {
    char who[256];
    ComponentContainer_Who(container_, who, sizeof who);
    OSReport(
        "AiCreateComponent: %s names the aiclass %s, which no descriptor file holds; the class defaults stand in\n",
        who, NamesGiven_Show(id).text);
  }
  return id ? AiClassDesc_Defaults() : nullptr;
}

void AiCreateComponent::Spawn() {
  const int name = BuildAiName();
  const AiClassDesc* aiClass = FindClass();
  AiNpc* npc = AiSpatialMgr::AiAlloc(name, priority_);
  if (!npc) return;
  const Mtx_t& w = *container_->GetCompMtx();
  const float heading = std::atan2(w.m[10], w.m[8]);
  AiSpatialMgr::AiCreateRequestNormal(
      npc, aiClass, int(mParams.person.get()), int(mParams.character.get()), int(mParams.animTable.get()),
      int(mParams.fumesEmitter.get()), int(mParams.fumesCannon.get()), int(mParams.textureId.get()),
      AiCreateCallback(mParams.creationCb.get(), "an AI's creation"),
      AiCreateCallback(mParams.deathCb.get(), "an AI's death"),
      AiCreateCallback(mParams.deleteCb.get(), "an AI's deletion"),
      AiCreateCallback(mParams.voLookup.get(), "an AI's voice-over lookup"), priority_, 4,
      int(GetCreateFlag() | AICREATE_CONNECT_AREAMAP), visionMode_, container_->GetCompPos(), heading);
  npc_ = npc;
  npc->UseAiCreateComponent(this);
  npc->AddMission(AiServices_Get().currentMission());
  npc->TarnikDeactivate();
}

void AiCreateComponent::TurnOn() {
  active_ = 1;
  gone_ = 0;
  if (npc_) return;
  if (AiNpc* npc = AiSpatialMgr::FindAi(BuildAiName())) {
    npc_ = npc;
    npc->UseAiCreateComponent(this);
  }
}

void AiCreateComponent::TurnOff(int instant) {
  active_ = 0;
  AiNpc* npc = npc_;
  if (!npc) return;
  // Forgotten first: removing it at once reports back through ReleaseAi.
  npc_ = nullptr;
  npc->UseAiCreateComponent(nullptr);
  if (instant)
    AiSpatialMgr::AiRemove(npc);
  else
    AiSpatialMgr::AiRemoveRequest(npc);
}

void AiCreateComponent::ReleaseAi(int died) {
  npc_ = nullptr;
  if (!mParams.respawn.get()) active_ = 0;
  if (died) gone_ = 1;
}

void AiCreateComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.createMessage.get())
    TurnOn();
  else if (m == mParams.removeMessage.get())
    TurnOff(0);
  else if (m == mParams.destroyMessage.get())
    TurnOff(1);
}

void* AiCreateComponent::PersistenceSave(void* p) {
  const AiCreateRecord r = {active_, spare_, gone_, 0};
  return ComponentRecord_Save(p, r);
}

void* AiCreateComponent::PersistenceLoad(void* p) {
  AiCreateRecord r;
  p = ComponentRecord_Load(p, &r);
  spare_ = r.spare;
  gone_ = r.gone;
  if (!r.active)
    TurnOff(0);
  else if (!r.gone && mParams.respawn.get())
    TurnOn();
  return p;
}

void AiCreateComponent::PersistenceReset() {
  if (mParams.isActive.get())
    TurnOn();
  else
    TurnOff(0);
  gone_ = 0;
  spare_ = 0;
}
