#include "boot/RootJob.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "anim/SkelAnimStr.h"
#include "boot/DatasetHandlers.h"
#include "boot/FrameLoop.h"
#include "boot/HBMmgr.h"
#include "city/CellStr.h"
#include "city/FactoryMgr.h"
#include "components/BillboardComponent.h"
#include "components/MeshComponent.h"
#include "core/Cam.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/FrameStalls.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "core/Unittest.h"
#include "data/DB.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamMgr.h"
#include "entity/DescMgr.h"
#include "game/BootServices.h"
#include "game/GameAiServices.h"
#include "game/GameBodyServices.h"
#include "game/GameOverlayServices.h"
#include "game/InputMgr.h"
#include "game/MissionMgr.h"
#include "game/PlayerInputMgr.h"
#include "game/UTGame.h"
#include "overlay/CompContainerElement.h"
#include "overlay/Overlay.h"
#include "overlay/Stereo3d.h"
#include "platform/CamCtrl.h"
#include "platform/ControllerMgr.h"
#include "platform/File.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/Fontset.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/LightMgr.h"
#include "render/MFFontDesc.h"
#include "render/Mesh3dStr.h"
#include "render/MeshTextTexture.h"
#include "render/ROMFont.h"
#include "render/RenderMgr.h"
#include "render/Scene.h"
#include "render/StreamOwners.h"
#include "render/TexRomStr.h"
#include "render/glTextMgr.h"
#include "render/wiigl.h"
#include "save/GameState.h"
#include "save/SaveServices.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sound/SoundMgr.h"

s32 Game_iPadDelay = 0;

// The game's root registers itself from its static object; naming the object
// here keeps it in the program.
UnittestRoot* Game_pGameRoot = &gUTGame;

namespace {

struct LanguageFile {
  int language;
  const char* path;
};

// Text languages 8 and 10 have no file.
const LanguageFile kLanguageFiles[] = {
    {0, "global/scripts/wiistrus.txt"},  {1, "global/scripts/wiistrge.txt"}, {2, "global/scripts/wiistrsp.txt"},
    {3, "global/scripts/wiistrfr.txt"},  {4, "global/scripts/wiistrit.txt"}, {5, "global/scripts/wiistrdu.txt"},
    {6, "global/scripts/wiistrda.txt"},  {7, "global/scripts/wiistrno.txt"}, {9, "global/scripts/wiistrsw.txt"},
    {11, "global/scripts/wiistrru.txt"},
};

// Bytes of one entry record: the game's figure, or the record's size on this
// host where its pointers make it larger.
constexpr u32 EntryBytes(u32 game, size_t host) { return u32(std::max<size_t>(game, (host + 15) / 16 * 16)); }

// {most entries, bytes per entry} by stream data type.
const StreamDataTypeInfo kStreamDataTypes[] = {
    {4000, EntryBytes(36, sizeof(RomInstanceStr))}, {4000, EntryBytes(40, sizeof(Mesh3dStr))},
    {2000, EntryBytes(104, sizeof(Mesh3dDataStr))}, {550, EntryBytes(36, sizeof(TexRomStr))},
    {150, EntryBytes(40, sizeof(CellStr))},         {50, EntryBytes(36, sizeof(AiMapStr))},
    {2000, EntryBytes(64, sizeof(IcsStr))},         {50, EntryBytes(36, sizeof(SkelAnimStr))},
};
static_assert(std::size(kStreamDataTypes) == STREAM_NUM_TYPES, "a pool for each stream type");

// What the game modes may ask of the boot layer.
const BootServices kBootServices = {Brashwing_SetStartUpDVDErrorHandling,
                                    HBMmgr::SetHomeMenuEnable,
                                    HBMmgr::SetHomeMenuReady,
                                    HBMmgr::IsHomeMenuStart,
                                    Game_DiscUnreadable,
                                    Game_ShowDiscError};

// What the saved game asks of the input manager and of the boot layer.
const SaveServices kSaveServices = {.scriptInput = InputMgr::GetScriptInput, .returnToMenu = ReturnToMenuCallback};

// The root whose job shows the disc-error screen, while it exists.
GameRoot* gDiscRoot = nullptr;

const char* const kStartUpFiles[] = {"system.cnf", "global/global", kUTGameBootDescriptors[0],
                                     kUTGameBootDescriptors[1]};
static_assert(std::size(kUTGameBootDescriptors) == 2, "each boot descriptor file is queued");

// Disc-error texts by message language: {no disc or wrong disc, retry}. Each
// is one run of words that the screen breaks into lines where the next word
// does not fit its width: a line break fixed in the text, placed for another
// font's width, left a line short of a word that fitted on it.
const char* const kDiscMessages[6][2] = {
    {"Please insert the Kestravo Disc.",
     "The Disc could not be read. Please refer to the Wii Operations Manual for details."},
    {"Bitte schiebe die Kestravo Disc ein.",
     "Diese Disc kann nicht gelesen werden. Bitte lies die Wii-Bedienungsanleitung, um weitere Informationen zu "
     "erhalten."},
    {"Inserta el disco de Kestravo",
     "No se puede leer el disco. Consulta el manual de instrucciones de la consola Wii para obtener m\xC3\xA1s "
     "informaci\xC3\xB3n."},
    {"Veuillez ins\xC3\xA9rer le disque Kestravo",
     "Impossible de lire le disque. Veuillez vous r\xC3\xA9"
     "f\xC3\xA9rer au mode d'emploi Wii pour plus de d\xC3\xA9"
     "tails."},
    {"Inserisci il disco di Kestravo",
     "Impossibile leggere il disco. Per maggiori informazioni, consulta il manuale di istruzioni della console "
     "Wii."},
    {"Voer de disk van Kestravo in.", "De disk kan niet worden gelezen. Lees de Wii-handleiding voor meer informatie."},
};

enum : u32 {
  LOAD_START = 0,
  LOAD_WAIT_DB = 1,
  LOAD_PAD_DELAY = 2,
  RUN_MENU = 2,
  RUN_ROOT = 3,
  RUN_DONE = 4,
  RUN_DESTROY_WAIT = 5,
  RUN_MENU_WAIT = 6,
};

enum : s32 { PAD_DELAY_FRAMES = 12, DONE_WAIT_FRAMES = 5 };

const int kBuildNumber = 300;
const char kBuildDate[] = "Jun 30 2026";
const char kBuildTime[] = "12:00:00";

GameRoot* RootOf(void* user) { return static_cast<GameRoot*>(user); }

// The message language of the disc-error screen from the console language.
int DiscMessageLanguage() {
  switch (SCGetLanguage()) {
    case SC_LANG_GERMAN:
      return 1;
    case SC_LANG_SPANISH:
      return 2;
    case SC_LANG_FRENCH:
      return 3;
    case SC_LANG_ITALIAN:
      return 4;
    case SC_LANG_DUTCH:
      return 5;
    default:
      return 0;
  }
}

void PlaceMenuCamera(CamGame* camera) {
  camera->cam.target = {-25.1935f, 4.18333f, -16.7682f};
  camera->cam.distance = 83.6667f;
  camera->cam.azimuth = 2.98270f;
  camera->cam.polar = 1.59267f;
}

void RegisterFileTypes() {
  DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
  DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
  DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
  DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr);
  for (const LanguageFile& file : kLanguageFiles) DB_RegisterLanguageFile(file.language, file.path);
}

GameRoot* NewGameRoot(Job* job) {
  GameRoot* root = static_cast<GameRoot*>(_Mem_Alloc(sizeof(GameRoot)));
  if (!root) return nullptr;
  std::memset(static_cast<void*>(root), 0, sizeof *root);
  root->job = job;
  root->scene = Scene_New(nullptr);
  if (root->scene) {
    Scene_SetDefaultLighting(root->scene);
    root->scene->frustumDepth = 400;
    Input* extra = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->extraInput : nullptr;
    root->camCtrl = CamCtrl_New(Scene_Camera(root->scene), extra);
  }
  SystemCnf_Init(&root->cnf);
  return root;
}

void QueueStartUpFiles(GameRoot* root) {
  DB_QFile(GAME_GROUP, kStartUpFiles[0], Game_LoadSystemCnfCB, root);
  for (size_t i = 1; i < std::size(kStartUpFiles); ++i) DB_QFile(GAME_GROUP, kStartUpFiles[i], nullptr, nullptr);
  for (const char* name : kStartUpFiles) DbgPrintf("queued \"%s\" in group %d\n", name, GAME_GROUP);
}

// The fonts' textures come with the start-up files, from "global/global".
void FixUpFonts() {
  char textures[DB_NAME_SIZE];
  if (!Dataset_DiscFileName(textures, sizeof textures, kStartUpFiles[1])) textures[0] = 0;
  void* fonts[8];
  const int n = DescMgr::FindAllByType(int(Ostvale::Crc32("font").GetValue()), fonts, 8);
  for (int i = 0; i < n; ++i) MFFontDesc_Fixup(fonts[i], textures[0] ? textures : nullptr);
  Game_InitFonts();
}

// Without a "wiiinput" record the remotes keep the settings they were made with.
void ApplyRemoteSettings() {
  if (!ControllerMgr::mpInstance) return;
  auto* desc = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("wiiinput", -1));
  if (!desc) {
    OSReport("Game_Load: no \"wiiinput\" descriptor; the remotes keep their settings\n");
    return;
  }
  ControllerMgr::mpInstance->WiiControllerDescriptorReady(desc);
}

// Runs a root's Create; a root that gives nothing to run leaves the menu up.
bool StartRoot(GameRoot* root, UnittestRoot* entry) {
  UnittestRoot* running = entry->Create();
  if (!running) {
    OSReport("root \"%s\" did not start\n", entry->Name());
    return false;
  }
  root->root = running;
  root->state = RUN_ROOT;
  DbgPrintf("root \"%s\" created in state %u\n", running->Name(), root->state);
  return true;
}

// The log shows which string file came in: the title in its language, once
// the file's read has ended, in whichever frame that is (a slow disc holds it
// past the start-up's last frame). A read that power or reset cut short never
// ends in a frame, and its file is never named.
void SayTitle(GameRoot* root) {
  if (root->titleSaid || DB_StringFileReading()) return;
  root->titleSaid = 1;
  const char16_t* text = DB_GetString(Ostvale::Crc32("TXT_TITLENAME").GetValue());
  char out[128];
  size_t n = 0;
  for (; text && *text && n + 3 < sizeof out; ++text) {
    const char16_t c = *text;
    if (c < 0x80) {
      out[n++] = char(c);
    } else if (c < 0x800) {
      out[n++] = char(0xC0 | (c >> 6));
      out[n++] = char(0x80 | (c & 0x3F));
    } else {
      out[n++] = char(0xE0 | (c >> 12));
      out[n++] = char(0x80 | ((c >> 6) & 0x3F));
      out[n++] = char(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  if (n > 0) {
    DbgPrintf("strings: title \"%s\"\n", out);
    return;
  }
  // Only a string file read whole is blamed for lacking the title. One whose
  // read failed while power or reset was pressed (or raised by the console and
  // not yet taken) was cut short by it, and is not named; else its read
  // failed, which the database said.
  if (const char* read = DB_StringFileRead()) {
    OSReport("strings: title \"\" (%s gives no TXT_TITLENAME)\n", read);
    return;
  }
  const bool power = gbWiiPowerButtonPressed || gbWiiShutdown || Brashwing_PoweredOff() || OS_PowerRaised();
  if (power || gbWiiResetButtonPressed || gbWiiDiscResetChecked || OS_ResetRaised()) {
    DbgPrintf("strings: no title: %s cut the start-up's reads short\n", power ? "power" : "reset");
    return;
  }
  const char* file = "no string file";
  for (const LanguageFile& f : kLanguageFiles)
    if (f.language == int(GameState::Language())) file = f.path;
  OSReport("strings: title \"\" (%s was not read)\n", file);
}

void LoadFinish(Job* job, GameRoot* root) {
  SayTitle(root);
  UnittestMgr_Sort();
  job->update = Game_Run;
  if (UnittestRoot* entry = UnittestMgr_FindName("Game Unittest", nullptr)) StartRoot(root, entry);
}

void DrawMenuBackground() {
  glDisable(1);
  glBegin(GL_TRIANGLE_STRIP);
  glColor4f(0.25f, 0, 0, 0);
  glVertex2f(0, 0);
  glVertex2f(ORTHO_W, 0);
  glVertex2f(0, ORTHO_H);
  glVertex2f(ORTHO_W, ORTHO_H);
  glEnd();
}

void DrawMenuEntries(const GameRoot* root) {
  const u32 count = UnittestMgr_NumEntries();
  for (u32 i = 0; i < count; ++i) {
    const f32 shade = i == root->selected ? 0.9f : 0.2f;
    glTextMgr::print(16 * ORTHO_W / Brashwing_vScreenW, 0.85f * ORTHO_H - 0.03f * ORTHO_H * f32(i), shade, shade, shade,
                     1, 2, "%s", UnittestMgr_Entry(i)->Name());
  }
}

// With no root registered there is nothing to move to.
void MoveMenuSelection(GameRoot* root, const Input* input) {
  const u32 count = UnittestMgr_NumEntries();
  if (!input || count == 0) return;
  if (input->repeat & INPUT_DIR_UP) root->selected = (count + root->selected - 1) % count;
  if (input->repeat & INPUT_DIR_DOWN) root->selected = (root->selected + 1) % count;
}

void RootMenu(GameRoot* root, f32 dt) {
  Scene_Update(root->scene, dt);
  Scene_Render(root->scene);
  GL_PushOrtho();
  DrawMenuBackground();
  glTextMgr::print(0.5f * ORTHO_W, 0.95f * ORTHO_H, 0.9f, 0.9f, 0.9f, 1, 8, "Kestravo build %d %s %s", kBuildNumber,
                   kBuildDate, kBuildTime);
  DrawMenuEntries(root);
  const Input* input = ControllerMgr::MainInput();
  MoveMenuSelection(root, input);
  GL_PopOrtho();
  if (!input || !(input->pressed & (INPUT_BTN_ONE | INPUT_BTN_A))) return;
  if (UnittestRoot* entry = UnittestMgr_Entry(root->selected)) StartRoot(root, entry);
}

void RunRoot(GameRoot* root, f32 dt) {
  UnittestRoot* running = root->root;
  {
    FrameStallScope stall("root update");
    running->Update(dt);
  }
  CamCtrl_Update(root->camCtrl, dt);
  Scene_SetCamera(root->scene, running->GetCamera());
  Scene_SetViewport(root->scene, 0, 0, int(ORTHO_SD_W), int(ORTHO_SD_H));
  root->scene->flags |= SCENE_FLAG_RUNNING_ROOT;
  LightMgr::Update(dt);
  FrameStallScope stall("root render");
  Scene_Render(root->scene);
  running->Render();
  if (running->IsDone()) root->state = RUN_DONE;
}

}  // namespace

void Game_New(Job* job, void*) {
  SaveServices_Set(&kSaveServices);
  RenderMgr_SetStereo(Overlay_Stereo3d());
  MeshComponent_SetGameLockQuery([] { return Overlay::CurrentState() == int(OVERLAY_STATE_GAME_LOCK); });
  MeshTextTexture_SetFind(MeshComponent_OfEntity);
  CompContainerElement_SetBillboardCamera([](Component* billboard, int on, const Mtx_t* camera) {
    static_cast<BillboardComponent*>(billboard)->SetUserCamera(on, camera);
  });
  BootServices_Set(&kBootServices);
  BodyServices_Set(Game_BodyServices());
  AiServices_Set(Game_AiServices());
  OverlayServices_Set(Game_OverlayServices());
  OverlayServices_SetGameState(Game_OverlayGameState());
  Elmvar_Open(153600);
  CFile::Create();
  Dataset_SetRecordCheck(Dataset_RecordFits);
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  Database_SetKind(DB_KIND_FONTSET, Fontset_DatabaseKind());
  RegisterFileTypes();
  RenderMgr_New();
  Game_RegisterDesc();
  FactoryMgr::RegisterActiveCB(MissionMgr::IsObjectActive);
  GameRoot* root = NewGameRoot(job);
  if (!root || !root->scene || !root->camCtrl) {
    OSReport("Game_New: no memory for the game's root\n");
    job->update = nullptr;
    return;
  }
  job->user = root;
  job->update = Game_Load;
  job->destroy = Game_Clean;
  gDiscRoot = root;
  PlaceMenuCamera(Scene_Camera(root->scene));
  CamCtrl_SetType(root->camCtrl, CAMCTRL_MOUSE);
}

void Game_Load(Job* job, void* user) {
  GameRoot* root = RootOf(user);
  switch (root->state) {
    case LOAD_START:
      Brashwing_SetStartUpDVDErrorHandling(1);
      StreamMgr::Create(19456, 12288, kStreamDataTypes, RenderStreamHooks());
      StreamMgr::SetDVDErrorCB(Game_OnDvdError, root);
      if (CFile* files = CFile::GetInstance()) files->SetErrorCB(Game_OnDvdError, root);
      QueueStartUpFiles(root);
      HBMmgr::WiiHomeMenuInit(0);
      root->state = LOAD_WAIT_DB;
      break;
    case LOAD_WAIT_DB:
      if (DB_Pending() != 0) break;
      DScriptMgr::Create(3584, 2048, 5000);
      DScriptMgr::SetLoadFailedCB(Game_OnScriptLoadFailed);
      // The save game's status script is in before the title's: a function
      // the game calls from it may stand in one of those.
      DScriptMgr::HoldMissingCalls();
      {
        int handed = 0;
        const DScriptHanded* rows = UTGame_HandedScriptFunctions(&handed);
        DScriptMgr::SetHandedFunctions(rows, handed);
        int late = 0;
        const DScriptGlobal* globals = UTGame_LateScriptGlobals(&late);
        DScriptMgr::SetEngineGlobals(globals, late);
      }
      PlayerInputMgr::Create();
      GameState::Create(&root->cnf, 64, "kestravo", 15);
      GameState::LanguageSet(GameState::Language());
      FixUpFonts();
      ApplyRemoteSettings();
      Game_iPadDelay = PAD_DELAY_FRAMES;
      DbgPrintf("pad delay %d frames\n", Game_iPadDelay);
      root->state = LOAD_PAD_DELAY;
      break;
    case LOAD_PAD_DELAY:
      if (--Game_iPadDelay == 0) LoadFinish(job, root);
      break;
  }
  FrameStallScope stall("stream manager");
  StreamMgr::Update(job->dt);
}

void Game_Run(Job* job, void* user) {
  GameRoot* root = RootOf(user);
  const f32 dt = job->dt;
  SayTitle(root);
  {
    FrameStallScope stall("text manager");
    glTextMgr::Update(dt);
  }
  RenderObj_AddCB(14, 0, glTextMgr::Render, nullptr, nullptr);
  {
    FrameStallScope stall("render manager update");
    RenderMgr_Update(dt);
  }
  switch (root->state) {
    case RUN_MENU:
      RootMenu(root, dt);
      break;
    case RUN_ROOT:
      RunRoot(root, dt);
      break;
    case RUN_DONE:
      root->counter = DONE_WAIT_FRAMES;
      root->state = RUN_DESTROY_WAIT;
      break;
    case RUN_DESTROY_WAIT:
      if (--root->counter > 0) break;
      root->root->Destroy();
      root->root = nullptr;
      // The root's camera may have gone with it; the menu views through the
      // scene's own camera again.
      Scene_SetCamera(root->scene, nullptr);
      root->counter = DONE_WAIT_FRAMES;
      root->state = RUN_MENU_WAIT;
      break;
    case RUN_MENU_WAIT:
      if (--root->counter == 0) root->state = RUN_MENU;
      break;
  }
  {
    FrameStallScope stall("render manager render");
    RenderMgr_Render();
  }
  {
    FrameStallScope stall("sounds");
    Ostvale::Sound::Sounds::Instance()->Update(dt);
  }
  {
    FrameStallScope stall("stream manager");
    StreamMgr::Update(dt);
  }
  FrameStallScope stall("scripts");
  VM::CollectGarbage();
  DScriptMgr::Update(dt);
}

void Game_OnScriptLoadFailed(const DScriptFailure& failure) {
  // Said as it stands, though a script's call may be running: it names its
  // own place.
  const char* file = failure.file ? failure.file : "";
  if (failure.faulted && failure.file && failure.line >= 0)
    OSReportPlain(
        "Game: the disc cannot be played: script \"%s\" faults in function \"%s\" at line %d, where the game waits "
        "for its call of %s\n",
        file, failure.function, failure.line, failure.native);
  else if (failure.faulted && failure.file)
    OSReportPlain(
        "Game: the disc cannot be played: script \"%s\" faults in function \"%s\", where the game waits for its call "
        "of %s\n",
        file, failure.function, failure.native);
  else if (failure.faulted)
    OSReportPlain("Game: the disc cannot be played: a script faults where the game waits for its call of %s\n",
                  failure.native);
  else if (failure.function)
    OSReportPlain("Game: the disc cannot be played: script \"%s\" has no function \"%s\"\n", file, failure.function);
  else if (failure.native && failure.file)
    OSReportPlain("Game: the disc cannot be played: script \"%s\" hands %s no function at line %d\n", file,
                  failure.native, failure.line);
  else if (failure.native)
    OSReportPlain("Game: the disc cannot be played: %s is handed no function\n", failure.native);
  else
    OSReportPlain("Game: the disc cannot be played: script \"%s\" did not load\n", file);
  OS_ExitBadDisc();
}

// A report of status 0 (the drive is well again) opens no screen.
void Game_OnDvdError(int status, void* user) {
  GameRoot* root = RootOf(user);
  if (status == 0 || root->job->update == Game_DvdError) return;
  InitROMFont();
  root->savedUpdate = root->job->update;
  root->job->update = Game_DvdError;
}

void Game_DiscUnreadable() {
  GameRoot* root = gDiscRoot;
  if (!root || root->discUnreadable) return;
  OSReport("the disc cannot be read: the game stops here until reset\n");
  root->discUnreadable = 1;
  Ostvale::Sound::Sounds::Instance()->PauseAllSounds(1);
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
  if (root->job->update == Game_DvdError) return;
  InitROMFont();
  root->savedUpdate = root->job->update;
  root->job->update = Game_DvdError;
}

void Game_ShowDiscError(int status) {
  if (gDiscRoot) Game_OnDvdError(status, gDiscRoot);
}

const char* Game_DiscMessage(bool unreadable) { return kDiscMessages[DiscMessageLanguage()][unreadable ? 1 : 0]; }

void Game_DvdError(Job* job, void* user) {
  GameRoot* root = RootOf(user);
  if (root->discUnreadable) {
    const char* text = Game_DiscMessage(true);
    ROMFontPutsEx(64, 400, 0, text, 512, int(std::strlen(text)));
    wiigl_HomeMenu_Reset();
    return;
  }
  const char* text = nullptr;
  switch (DVDGetDriveStatus()) {
    // A fatal error is a disc that cannot be read too; a screen with nothing
    // on it would leave the player with no word of what stopped the game.
    case DVD_STATE_FATAL_ERROR:
    case DVD_STATE_RETRY:
      text = Game_DiscMessage(true);
      break;
    case DVD_STATE_NO_DISK:
    case DVD_STATE_WRONG_DISK:
      text = Game_DiscMessage(false);
      break;
    case DVD_STATE_END:
      FreeROMFont();
      job->update = root->savedUpdate;
      break;
    // A drive busy after a fault (reading the disc put back, or trying
    // again) says nothing of its own: the message stays until the drive
    // reads or faults again, so the screen never goes blank meanwhile.
    default:
      text = root->discMessage;
      break;
  }
  root->discMessage = text;
  if (text) ROMFontPutsEx(64, 400, 0, text, 512, int(std::strlen(text)));
  wiigl_HomeMenu_Reset();
}

void Game_LoadSystemCnfCB(Database*, void* buffer, unsigned int size, void* user, int status) {
  if (status != 1) return;
  SystemCnf_Parse(&RootOf(user)->cnf, static_cast<char*>(buffer), size);
  Mem_Free(buffer);
  DbgPrintf("system.cnf: %s, video mode %s\n", RootOf(user)->cnf.productCode, RootOf(user)->cnf.videoMode);
}

void Game_InitFonts() {
  const int fontType = int(Ostvale::Crc32("font").GetValue());
  auto* desc = static_cast<MFFontDesc*>(DescMgr::FindName("font_button", fontType));
  // A font whose texture did not come was said by its fix-up, with the file.
  if (!desc || !desc->texture) return;
  TexRom* texture = DB_GetTex(desc->textureId);
  Fontset* set = Fontset_New2(desc->name, texture, desc->textureId, desc->glyphs);
  if (!set) return;
  DB_AddFontset(GAME_GROUP, set);
  glTextMgr::AddFont(set);
  glTextMgr::SetFont(set);
}

void Game_Clean(Job*, void* user) {
  GameRoot* root = RootOf(user);
  if (gDiscRoot == root) gDiscRoot = nullptr;
  // The program is ending: a root still running goes first, while the
  // script machine, the database and the streams it lets go of are up.
  if (root->root) root->root->Destroy();
  root->root = nullptr;
  DB_Flush(GAME_GROUP);
  GameState::Destroy();
  glTextMgr::Destroy();
  DescMgr::Destroy();
  Scene_Delete(root->scene);
  CamCtrl_Delete(root->camCtrl);
  // The database's job is a child of this one: the front end goes with it
  // here, while the stream reader and the script machine it may still use
  // are up, so that no later database call reaches a freed job.
  DB_Delete();
  StreamMgr::Destroy();
  DScriptMgr::Destroy();
  DScriptMgr::SetLoadFailedCB(nullptr);
  DScriptMgr::SetHandedFunctions(nullptr, 0);
  DScriptMgr::SetEngineGlobals(nullptr, 0);
  CFile::Destroy();
  Mem_Free(root);
}
