// The world frame of the mode machine (update and render of a loaded world)
// and the "world" script class through which scripts reach the machine.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "ai/AiManager.h"
#include "ai/map/MapCellMgr.h"
#include "city/CityMgr.h"
#include "core/Crc32.h"
#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "game/CutSceneInGameMgr.h"
#include "game/MissionMgr.h"
#include "game/PathMgr.h"
#include "game/SeekerFumeMgr.h"
#include "game/Skydome.h"
#include "game/UTGame.h"
#include "overlay/DebugObjMenu.h"
#include "overlay/Overlay.h"
#include "overlay/SubtitleMgr.h"
#include "person/PersonSimMgr.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerMgr.h"
#include "render/DecalMgr.h"
#include "render/Elmvar.h"
#include "render/HaloMgr.h"
#include "render/TexAnimMgr.h"
#include "render/TreeMgr.h"
#include "script/ScriptMgr.h"
#include "sound/SoundEmitter.h"

VM::VMObject* UTGame::World_pClassTable = nullptr;

namespace {

// ---- World frame -------------------------------------------------------------------

void UpdateSubtitles(float dt) {
  UTGame_Step("SubtitleMgr::Update");
  SubtitleMgr::SetFullWidthAvailable(1);
  SubtitleMgr::Update(dt);
}

// ---- "world" ------------------------------------------------------------------------

UTGame* Game() { return static_cast<UTGame*>(VM::GetCurrentFunctionUserdata()); }

void Request(u32 bit) {
  if (UTGame* game = Game()) game->mnRequests = bit;
}

// Says, at the script's call, a name no stream file of the world holds an
// instance of: nothing while a file is still being read, or where the world
// has no instances' file (no world is up).
void SayNoInstance(const char* native, u32 name, u32 message) {
  const char* file = StreamMgr::TypeFileName(STREAM_TYPE_INSTANCE);
  if (!file[0] || !StreamMgr::isReady() || StreamMgr::Holds(name, STREAM_TYPE_INSTANCE)) return;
  VM::Error(
      "%s - no stream file of the world (its instances' file: \"%s\") holds an instance %s; the message %s reaches "
      "nothing.\n",
      native, file, NamesGiven_Show(name).text, NamesGiven_Show(message).text);
}

void DObj(int, int retSlot) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer(int(VM::GetUserdata(1)));
  if (c)
    VM::ReturnTable(retSlot, c->GetTarnikTable());
  else
    VM::ReturnNil(retSlot);
}

void DObjPos(int, int retSlot) {
  auto* entry = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(VM::GetUserdata(1), STREAM_TYPE_INSTANCE));
  RomInstance* rom = entry ? entry->RomInstance() : nullptr;
  if (!rom) {
    VM::ReturnNil(retSlot);
    return;
  }
  const Q_t q = {rom->orientation[0], rom->orientation[1], rom->orientation[2], rom->orientation[3]};
  Mtx_t rotation;
  Mtx_Q(&rotation, &q);
  const V_t position = rom->position;
  const f32 heading = 57.2957763671875f * std::atan2(rotation.m[10], rotation.m[8]);
  VM::ReturnTable(retSlot, DScriptMgr::PosAngle2Table(&position, heading));
}

// A script probes for an object that may not be streamed in yet, and a
// message to one that is not is dropped unsaid; but a name that no stream
// file of the world holds can never be reached (a view asked of a camera the
// world lacks stays the view it was), so that one is said.
void DObjMessage(int, int retSlot) {
  const u32 name = VM::GetUserdata(1);
  if (ComponentContainer* c = ComponentContainerMgr::FindContainer(int(name)))
    c->SendMsg(int(VM::GetUserdata(2)), 0);
  else
    SayNoInstance("world:objmessage", name, VM::GetUserdata(2));
  VM::ReturnNil(retSlot);
}

void DChangeSkybox(int, int retSlot) {
  if (UTGame* game = Game()) {
    delete game->mpSkydome;
    game->mpSkydome = nullptr;
    game->mnSkyboxId = VM::GetUserdata(1);
    if (game->mnSkyboxId) game->mpSkydome = new Skydome(game->mnSkyboxId);
    DScriptMgr::RunningPlace(game->macSkyMadeAt, sizeof game->macSkyMadeAt);
  }
  VM::ReturnNil(retSlot);
}

bool SaySky(void* user, char* out, size_t size) {
  const UTGame* game = static_cast<const UTGame*>(user);
  if (size) out[0] = 0;
  if (!game->mpSkydome || !game->mpSkydome->mpMesh) return false;
  if (!game->macSkyMadeAt[0]) {
    std::snprintf(out, size, "the world's own sky");
    return true;
  }
  char made[192];
  OverlayLeftWait_SayMade("world:changeskybox", game->macSkyMadeAt, made, sizeof made);
  std::snprintf(out, size, "the sky a script set: %s", made);
  return true;
}

// The sky goes as world:changeskybox(0) would take it; a world that starts
// sets its own.
void ReleaseSky(void* user) {
  UTGame* game = static_cast<UTGame*>(user);
  delete game->mpSkydome;
  game->mpSkydome = nullptr;
  game->mnSkyboxId = 0;
}

void DSkipTitle(int, int retSlot) {
  if (UTGame* game = Game()) {
    game->mnSkipTitleCamera = VM::GetUserdata(1);
    game->mnSkipTitleFunction = VM::GetUserdata(2);
  }
  VM::ReturnNil(retSlot);
}

void DSetAlternateStart(int, int retSlot) {
  if (UTGame* game = Game()) game->mnAlternateStart = VM::IsUserdata(1) ? VM::GetUserdata(1) : 0;
  VM::ReturnNil(retSlot);
}

void DWorldStart(int, int retSlot) {
  VM::ReturnNil(retSlot);
  UTGame* game = Game();
  if (!game) return;
  const u32 mission = VM::GetUserdata(1);
  for (u32 i = 0; i < game->mnWorldCount; ++i) {
    if (u32(game->mapWorlds[i]->mission) != mission) continue;
    game->mnWorldIndex = s32(i);
    game->mnWorldStartMission = mission;
    game->mnRequests = UTGame::REQUEST_NEW_GAME;
    return;
  }
  VM::Error("*** UTGame::DWorldStart - Error, no world names mission %s ***\n", NamesGiven_Show(mission).text);
}

void DGetSelWorldCount(int, int retSlot) {
  u32 count = 0;
  if (UTGame* game = Game())
    for (u32 i = 0; i < game->mnWorldCount; ++i) count += u32(game->mapWorlds[i]->selectable) ? 1 : 0;
  VM::ReturnNumber(retSlot, f32(count));
}

// The n-th selectable world (n from 1), or the last world when fewer are
// selectable; null for an n below 1 or no world at all.
const WorldDesc* SelectableWorld() {
  UTGame* game = Game();
  if (!game || game->mnWorldCount == 0 || !VM::IsNumber(1)) return nullptr;
  const f32 n = std::trunc(VM::GetNumber(1));
  if (!(n >= 1.0f)) return nullptr;
  s32 left = n > 1e9f ? 1000000000 : s32(n);
  for (u32 i = 0; i < game->mnWorldCount; ++i) {
    if (u32(game->mapWorlds[i]->selectable) && --left == 0) return game->mapWorlds[i];
  }
  return game->mapWorlds[game->mnWorldCount - 1];
}

// "getselmission" and its siblings: one word of the n-th selectable world.
template <be_u32 WorldDesc::*Field>
void DGetSel(int, int retSlot) {
  if (const WorldDesc* w = SelectableWorld())
    VM::ReturnUserdata(retSlot, w->*Field);
  else
    VM::ReturnNil(retSlot);
}

void DDoTransition(int, int retSlot) {
  VM::ReturnNil(retSlot);
  UTGame* game = Game();
  if (!game) return;
  // The marker the world starts again from: one the world's streams lack
  // would leave the city nowhere to start (the disc-error screen).
  const u32 target = VM::GetUserdata(1);
  if (!StreamMgr::Holds(target, STREAM_TYPE_INSTANCE)) {
    const char* file = StreamMgr::TypeFileName(STREAM_TYPE_INSTANCE);
    VM::Error(
        "world:dotransition: the world's stream files%s%s%s hold no marker %s to start from; the game "
        "stays where it is",
        file[0] ? " (\"" : "", file, file[0] ? "\")" : "", NamesGiven_Show(target).text);
    return;
  }
  if (game->mpTransitionCallback) VM::UnlockObject(game->mpTransitionCallback);
  game->mnTransitionTarget = target;
  game->mpTransitionCallback = VM::IsFunction(VM::GetStack(2)) ? VM::GetFunction(2) : nullptr;
  if (game->mpTransitionCallback) VM::LockObject(game->mpTransitionCallback);
  game->mnRequests = UTGame::REQUEST_TRANSITION;
}

void DDoResumeGame(int, int retSlot) {
  Request(UTGame::REQUEST_RESUME_GAME);
  VM::ReturnNil(retSlot);
}

void DDoNewGame(int, int retSlot) {
  Request(UTGame::REQUEST_NEW_GAME);
  VM::ReturnNil(retSlot);
}

void DDoAbandonGame(int, int retSlot) {
  Request(UTGame::REQUEST_ABANDON_GAME);
  VM::ReturnNil(retSlot);
}

// With one argument, that script function runs before the request is made.
void DDoQuitTitle(int nargs, int retSlot) {
  if (nargs >= 2 && VM::IsFunction(VM::GetStack(1)))
    if (VM::VMObject* function = VM::GetFunction(1)) DScriptMgr::Call(function, 0, -1);
  Request(UTGame::REQUEST_QUIT_TITLE);
  VM::ReturnNil(retSlot);
}

void DDoCredits(int, int retSlot) {
  Request(UTGame::REQUEST_CREDITS);
  VM::ReturnNil(retSlot);
}

void DEndCredits(int, int retSlot) {
  if (UTGame* game = Game()) ++game->mnSubStep;
  VM::ReturnNil(retSlot);
}

const DScriptMethod kWorldMethods[] = {
    {"obj", 2, DObj, "world_obj", "u"},
    {"objpos", 2, DObjPos, "world_objpos", "u"},
    {"objmessage", 3, DObjMessage, "world_objmessage", "uu"},
    {"changeskybox", 2, DChangeSkybox, "world_changeskybox", "[un]"},
    {"skiptitle", 3, DSkipTitle, "world_skiptitle", "uu"},
    {"setalternatestart", 2, DSetAlternateStart, "world_setalternatestart", "a"},
    {"worldstart", 2, DWorldStart, "world_worldstart", "u"},
    {"getselworldcount", 1, DGetSelWorldCount, "world_getselworldcount", ""},
    {"getselmission", 2, DGetSel<&WorldDesc::mission>, "world_getselmission", "n"},
    {"getselmissiontxt", 2, DGetSel<&WorldDesc::caption>, "world_getselmissiontxt", "n"},
    {"getselmissionthumb", 2, DGetSel<&WorldDesc::missionthumb>, "world_getselmissionthumb", "n"},
    {"getselmissionimage", 2, DGetSel<&WorldDesc::missionimage>, "world_getselmissionimage", "n"},
    {"dotransition", 3, DDoTransition, "dotransition", "u[fl]"},
    {"doresumegame", 1, DDoResumeGame, "world_resumegame", ""},
    {"donewgame", -1, DDoNewGame, "donewgame", "|a"},
    {"doabandongame", 1, DDoAbandonGame, "doabandongame", ""},
    {"doquittitle", -1, DDoQuitTitle, "doquittitle", "|f"},
    {"docredits", 1, DDoCredits, "docredits", ""},
    {"endcredits", 1, DEndCredits, "endcredits", ""},
};
DSCRIPT_NATIVES("world", kWorldMethods);

}  // namespace

void UTGame::UpdateWorld(float dt) {
  UTGame_Step("DebugObjMenu::Update");
  DebugObjMenu::Update(dt);
  UTGame_Step("MissionMgr::Update");
  MissionMgr::Update(dt);
  // A menu that pauses the overlay freezes the world, but for what the game
  // lock needs; the title world runs on behind the title menu, and a
  // mission's world behind the black it waits in to fade in, so that a menu
  // opened there shows over the world in place (its camera set, its people
  // made), not over the half-made world of its first frame.
  Overlay* overlay = Overlay::mpOverlay;
  const bool readying = mnRunFadeInPending && overlay && overlay->miState == OVERLAY_STATE_MENU;
  if (overlay && overlay->IsPaused() && mnState != STATE_TITLE_RUN_MISSION && !readying) {
    if (overlay->miState != OVERLAY_STATE_GAME_LOCK) return;
    UpdateSubtitles(dt);
    UTGame_Step("ComponentContainerMgr::UpdateInternalForCreateContainer");
    ComponentContainerMgr::UpdateInternalForCreateContainer();
    UTGame_Step("AiManager::Update");
    AiManager::Update(dt);
    return;
  }
  UTGame_Step("CutSceneInGameMgr::Update");
  CutSceneInGameMgr::Update(dt);
  UpdateSubtitles(dt);
  UTGame_Step("HavokPhysics::Update");
  HavokPhysics::Update(dt);
  UTGame_Step("PersonSimMgr::Update");
  if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Update(dt);
  UTGame_Step("SoundListener::SetPosition");
  if (mpListener) {
    const V_t eye = Mtx_Pos(&Elmvar_CamToWorldMtx), forward = Mtx_Row(&Elmvar_CamToWorldMtx, 2),
              up = Mtx_Row(&Elmvar_CamToWorldMtx, 1);
    mpListener->SetPosition(&eye, &forward, &up);
  }
  UTGame_Step("ComponentFactoryMgr::Update");
  ComponentFactoryMgr::Update(dt);
  UTGame_Step("ComponentContainerMgr::Update");
  ComponentContainerMgr::Update(dt);
  UTGame_Step("MapCellMgr::Update");
  MapCellMgr::Update(dt);
  UTGame_Step("AiManager::Update");
  AiManager::Update(dt);
  UTGame_Step("SeekerFumeMgr::Update");
  SeekerFumeMgr::Update(dt);
  UTGame_Step("DecalMgr::Update");
  DecalMgr::Update(dt);
  UTGame_Step("HaloMgr::Update");
  HaloMgr::Update(dt);
  UTGame_Step("TreeMgr::Update");
  TreeMgr::Update(dt);
  UTGame_Step("TriggerMgr::Update");
  TriggerMgr::Update(dt);
  UTGame_Step("PathMgr::Update");
  PathMgr::Update(dt);
  UTGame_Step("TexAnimMgr::Update");
  TexAnimMgr::Update(dt);
}

void UTGame::RenderGameRunning() {
  if (Overlay::mpOverlay && Overlay::mpOverlay->IsMoviePlaying()) return;
  if (mpSkydome) {
    UTGame_Step("Skydome::Render");
    mpSkydome->Render();
  }
  UTGame_Step("AiManager::Render");
  AiManager::Render();
  UTGame_Step("DecalMgr::Render");
  DecalMgr::Render();
  UTGame_Step("HaloMgr::Render");
  HaloMgr::Render();
  UTGame_Step("SeekerFumeMgr::Render");
  SeekerFumeMgr::Render();
  UTGame_Step("ComponentContainerMgr::Render");
  ComponentContainerMgr::Render();
  UTGame_Step("TreeMgr::Render");
  TreeMgr::Render();
  UTGame_Step("MapCellMgr::Render");
  MapCellMgr::Render();
  UTGame_Step("PathMgr::Render");
  PathMgr::Render();
  UTGame_Step("MissionMgr::Render");
  MissionMgr::Render();
  UTGame_Step("PersonSimMgr::Render");
  if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Render();
  UTGame_Step("DebugObjMenu::Render");
  DebugObjMenu::Render();
  UTGame_Step("CutSceneInGameMgr::PassRenderInfoToOverlay");
  CutSceneInGameMgr::PassRenderInfoToOverlay();
  if (mpCity) {
    UTGame_Step("CityMgrPub::RenderCell");
    mpCity->RenderCell();
  }
}

void UTGame::RegisterTarnik() {
  if (!VM::maObjects) return;
  if (!World_pClassTable) {
    World_pClassTable = DScriptMgr::NewClassTable("world", kWorldMethods, int(std::size(kWorldMethods)), this);
    if (!World_pClassTable) return;
  }
  if (VM::VMObject* world = VM::NewTable(World_pClassTable)) VM::SetVarTable(WORLD_CLASS_ID, world);
}

void UTGame::DestroyTarnikClass() {
  if (World_pClassTable && VM::maObjects) VM::UnlockObject(World_pClassTable);
  World_pClassTable = nullptr;
}

OverlayLeftHolder UTGame::SkyHolder() { return {SaySky, ReleaseSky, this}; }
