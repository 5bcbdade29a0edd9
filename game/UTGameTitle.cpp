// The boot, title and credits states of the mode machine: the strap warning,
// the language prompt, the boot movies, the title world running behind the
// title menu, the end credits, and the teardown of the title world that leads
// into a new game, a loaded game, the title again or the credits.
#include "game/UTGameTitle.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "ai/AiManager.h"
#include "ai/AiSpatialMgr.h"
#include "ai/map/MapCellMgr.h"
#include "city/CityMgr.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/Mem.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/Singleton.h"
#include "core/SysRand.h"
#include "data/BlockHeap.h"
#include "data/DB.h"
#include "data/RomInstanceStr.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentFactory.h"
#include "entity/DescMgr.h"
#include "game/BootServices.h"
#include "game/MissionDesc.h"
#include "game/MissionMgr.h"
#include "game/SeekerFumeMgr.h"
#include "game/Skydome.h"
#include "game/TimeScale.h"
#include "game/UTGame.h"
#include "game/UTGameHelpers.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayDesc.h"
#include "overlay/OverlayScreen.h"
#include "overlay/ScrollCredits.h"
#include "overlay/SubtitleMgr.h"
#include "person/PersonSimMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "platform/TriggerMgr.h"
#include "render/DecalMgr.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/LightMgr.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "save/GameState.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "sdk/dvd/DVD.h"
#include "sdk/gx/GX.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundMgr.h"

const BootMovie kBootMovies[TITLE_BOOT_MOVIES] = {
    {"fmv/tavmor", 640, 480, 1, 0}, {"fmv/bink", 640, 480, 1, 0},          {"fmv/havok", 640, 480, 1, 0},
    {"fmv/logo", 640, 480, 1, 0},   {"fmv/bnk_kvo_intro", 640, 480, 1, 1},
};

namespace {

using Ostvale::Sound::SoundEmitter;
using Ostvale::Sound::Sounds;

enum : s32 { SOUND_DATA_GROUP = 10, STRAP_STREAM_WEIGHT = 200 };
enum : u32 { TITLE_LANGUAGE = 11, SUBTITLED_LANGUAGE = 10, LAST_STEP = 999 };
constexpr f32 kTitleEndFadeSpeed = 2.0f;  // to black over half a second

// The stream manager adds ".wii" itself.
constexpr char kStrapStreamFile[] = "global/gtex_s";
constexpr std::string_view kStrapStreamName(kStrapStreamFile);
static_assert(std::string_view(kTitleTextureFile).substr(0, kStrapStreamName.size()) == kStrapStreamName &&
              std::string_view(kTitleTextureFile).substr(kStrapStreamName.size()) == ".wii");

// Each sound file with the descriptor type that shows it was read.
const struct {
  const char* file;
  const char* type;
} kSoundFiles[] = {{kUTGameSoundDescriptors[0], "sfxbanks"}, {kUTGameSoundDescriptors[1], "sounds"}};
static_assert(std::size(kUTGameSoundDescriptors) == std::size(kSoundFiles), "each sound descriptor file is loaded");

// The strap texture of each console language that has its own; every other
// language shows the English one.
const struct {
  u8 language;
  u32 texture;
} kStrapTextures[] = {{SC_LANG_GERMAN, 0xA1B09813},
                      {SC_LANG_FRENCH, 0x03CDAA91},
                      {SC_LANG_SPANISH, 0x5A646FF5},
                      {SC_LANG_ITALIAN, 0x9CAD028D},
                      {SC_LANG_DUTCH, 0xEA71A4E2}};
constexpr u32 kStrapTextureOther = 0xD05ABFED;

void OverlayExitRunUser() {
  if (Overlay::mpOverlay) Overlay::mpOverlay->ExitRunUser(nullptr);
}

const TitleFrontEnd kOwnFrontEnd = {UTGame_RunUser,        OverlayExitRunUser,    ScrollCredits::Create,
                                    ScrollCredits::Update, ScrollCredits::Render, ScrollCredits::IsDone,
                                    ScrollCredits::Destroy};
TitleFrontEnd gFrontEnd = kOwnFrontEnd;

// A missing world record or a world that cannot load is said once, not
// every frame the state stands.
bool gNoWorldReported = false;

u32 Pressed() {
  const Input* input = ControllerMgr::MainInput();
  return input ? input->pressed : 0;
}

// Menu on or off and check on or off, as a state gives them each frame.
void Settings(UTGame* game, int check, int menu) {
  game->mnControllerCheck = check;
  BootServices_Get().setHomeMenuEnable(menu);
}

// Black at the amount given, moving by rate each second.
void Fade(f32 amount, f32 rate) {
  if (!Overlay::mpOverlay) return;
  Overlay::mpOverlay->SetFadeAmount(amount, 0, 0, 0);
  Overlay::mpOverlay->mfFadeRate = rate;
}

void SetTitleAlpha(f32 alpha) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->mfTitleCenterAlpha = alpha;
}

// A title texture made when absent. Identifier 0 names no texture and one the
// streams do not hold is given up: neither is waited for.
void CreateTitleTexture(TexRomStr** slot, u32 id, const char* what, u32* said) {
  if (*slot || id == 0) return;
  *slot = UTGame_CreateTitleTexture(id, what, said);
}

// Whether a title texture is done with: loaded, or nothing to wait for (none,
// or one whose record was refused, which never gets ready).
bool Settled(const TexRomStr* slot) { return !slot || Overlay_TextureReady(slot) || slot->IsRefused(); }

const OverlayDesc* Desc() { return Overlay::mpOverlay ? Overlay::mpOverlay->SafeDesc() : nullptr; }

// The title's top and bottom bands, made with the centre while the boot
// movies play, so that the title's first frame has them.
void CreateTitleBands(UTGame* game) {
  const OverlayDesc* d = Desc();
  if (!d) return;
  u32* said = game->manTitleTextureAbsent;
  CreateTitleTexture(&Overlay::mpOverlay->mpTexTop, d->titletextures.top, "top", &said[0]);
  CreateTitleTexture(&Overlay::mpOverlay->mpTexBottom, d->titletextures.bottom, "bottom", &said[1]);
}

bool TitleSettled(const Overlay* o) {
  return Settled(o->mpTexTop) && Settled(o->mpTexBottom) && Settled(o->mpTexCenter);
}

// True once the screen is black; until then it fades there over half a
// second, so that a teardown that follows starts on a black screen.
bool FadedToBlack() {
  Overlay* o = Overlay::mpOverlay;
  if (!o || o->mfFadeAlpha >= 1.0f) return true;
  if (o->mfFadeRate <= 0) o->mfFadeRate = kTitleEndFadeSpeed;
  return false;
}

// The title leaves for the state a request chose once the screen is black:
// the world and its bands fade out. The centre, which the menu took away,
// does not come back.
void FadeOutTitle(UTGame* game) {
  SetTitleAlpha(0);
  if (!FadedToBlack()) return;
  const u32 next = game->mnTitleEndState;
  game->mnTitleEndState = 0;
  game->SwitchState(next, 0);
}

void DropHeldMovie(UTGame* game) {
  delete game->mpHeldMovie;
  game->mpHeldMovie = nullptr;
}

void EndBootMovies(UTGame* game) {
  DropHeldMovie(game);
  SetTitleAlpha(1);
  SubtitleMgr::Destroy();
  game->SwitchState(UTGame::STATE_TITLE_LOAD_TITLE, 0);
}

// The centre texture of the title language when the descriptor's list holds
// it, else its first.
void CreateTitleCenter(UTGame* game, s32 language) {
  const OverlayDesc* d = Desc();
  if (!d) return;
  const u32 count = d->numTitleCenterTextures;
  const u32 entry = u32(language) < count && u32(language) < OVERLAYDESC_TITLE_CENTERS ? u32(language) : 0;
  CreateTitleTexture(&Overlay::mpOverlay->mpTexCenter, d->titlecentertexture[entry], "centre",
                     &game->manTitleTextureAbsent[2]);
}

// The descriptor handler takes the files without answering anyone, so the
// records they leave say whether they were read.
void ReportSoundFiles() {
  for (const auto& f : kSoundFiles) {
    if (DescMgr::CountByType(int(Ostvale::Crc32(f.type).GetValue())) > 0)
      DbgPrintf("UTGame: \"%s\" loaded\n", f.file);
    else
      OSReport("UTGame: \"%s\" gave no \"%s\" descriptor\n", f.file, f.type);
  }
}

u32 StrapTextureId() {
  const u8 language = SCGetLanguage();
  for (const auto& s : kStrapTextures)
    if (s.language == language) return s.texture;
  return kStrapTextureOther;
}

// A disc made for fewer languages shows the others the English warning.
TexRomStr* CreateStrapTexture() {
  const u32 own = StrapTextureId();
  TexRomStr* texture = TexRomStr::Create(own, 0, 0);
  if (!texture && own != kStrapTextureOther) texture = TexRomStr::Create(kStrapTextureOther, 0, 0);
  if (texture) return texture;
  if (own != kStrapTextureOther)
    OSReport("UTGame: the strap warning's texture 0x%08X is not in \"%s\", nor the English 0x%08X\n", own,
             kTitleTextureFile, kStrapTextureOther);
  else
    OSReport("UTGame: the strap warning's texture 0x%08X is not in \"%s\"\n", own, kTitleTextureFile);
  return nullptr;
}

void CallScript(DScriptFunction function, const char* place, const VM::VarType* args, int nargs) {
  if (VM::maObjects) DScriptMgr::CallWith(function, args, nargs, place);
}

void CallScript(DScriptFunction function, const char* place, f32 number) {
  VM::VarType arg;
  VM::SetNumber(&arg, number);
  CallScript(function, place, &arg, 1);
}

void QuadAt(f32 x, f32 y, f32 w, f32 h) { Overlay::RenderPiece(x, y, w, h, 0); }

void RenderStrapCB(void* user) {
  const UTGame* game = static_cast<const UTGame*>(user);
  GL_PushOrtho();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  QuadAt(0, 0, ORTHO_W, ORTHO_H);
  if (Overlay_TextureReady(game->mpStrapTexture)) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glBindTexture(GL_TEXTURE_2D, game->mpStrapTexture->id);
    const f32 x = Brashwing_isWideScreen ? (ORTHO_W - ORTHO_SD_W) * 0.5f : 0.0f;
    QuadAt(x, ORTHO_H - ORTHO_SD_H, ORTHO_SD_W, ORTHO_SD_H);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
  }
  glEnable(GL_DEPTH_TEST);
  GL_PopOrtho();
}

void RenderMovieCB(void* user) {
  const UTGame* game = static_cast<const UTGame*>(user);
  if (game->mpMovie) game->mpMovie->Render();
}

void RenderHeldMovieCB(void* user) {
  const UTGame* game = static_cast<const UTGame*>(user);
  if (game->mpHeldMovie) game->mpHeldMovie->Render();
}

// A movie read into memory draws nothing on its first render: until a
// render has passed, the screen is the held movie's.
bool ShowsPicture(CMovie* movie) {
  const MovieWII* wii = dynamic_cast<MovieWII*>(movie);
  return !wii || wii->firstRenderDone;
}

// A record's text field, which need not end inside the record.
void CopyName(char* out, const char* field, size_t fieldSize) {
  const size_t n = strnlen(field, fieldSize);
  std::memcpy(out, field, n);
  out[n] = 0;
}

// A mission's script, read for the names it gives (user: its name, which the
// mission's record keeps).
void MissionScriptNamesCB(Database*, void* data, u32 size, void* user, int code) {
  if (code != DB_LOADED || !data) return;
  DScriptMgr::ReadNames(static_cast<const char*>(data), int(size), static_cast<const char*>(user));
  Mem_Free(data);
}

// No mission's script is loaded before the mission starts, yet the title's
// scripts may hand over a function only a mission's script defines: once
// the missions' records are in, their scripts are queued to be read for the
// names they give, so that the title's check says only names no script of
// the disc gives. One the disc lacks or holds empty is left to the mission's
// load, which names it. Queued while the warning shows, they are read before
// the check.
void QueueMissionScriptNames(UTGame* game) {
  if (game->mnMissionNamesQueued || DB_Pending() != 0) return;
  game->mnMissionNamesQueued = 1;
  void* records[256];
  const int count = DescMgr::FindAllByType(int(MISSIONDESC_TYPE_ID), records, int(std::size(records)));
  for (int m = 0; m < count; ++m) {
    const MissionDesc* r = static_cast<const MissionDesc*>(records[m]);
    for (int i = 0; i < MissionDesc_NumFiles(r); ++i) {
      const char* name = MissionDesc_Script(r, i);
      if (name && DB_DiscFileLength(name) > 0)
        DB_QFile(UTGame::STATIC_DATA_GROUP, name, MissionScriptNamesCB, const_cast<char*>(name));
    }
  }
}

// The world the title states run: the credits world in credits mode, else the
// title world drawn for this title.
ScreenWorldDesc* TitleWorld(const UTGame* game) {
  if (game->mnCreditsMode) return UTGame_CreditsWorld();
  return game->mnTitleWorldIndex < game->mnTitleWorldCount ? game->mapTitleWorlds[game->mnTitleWorldIndex] : nullptr;
}

}  // namespace

TexRomStr* UTGame_CreateTitleTexture(u32 id, const char* what, u32* said) {
  TexRomStr* texture = TexRomStr::Create(id, 0, 0);
  if (texture || *said == id) return texture;
  *said = id;
  OSReport("UTGame: the title's %s texture %s is not in \"%s\"; the title goes without it\n", what,
           NamesGiven_Show(id).text, kTitleTextureFile);
  return nullptr;
}

void UTGame_SetTitleFrontEnd(const TitleFrontEnd* frontEnd) { gFrontEnd = frontEnd ? *frontEnd : kOwnFrontEnd; }

// ---- 33 StrapWarning ---------------------------------------------------------------------

void UTGame::UpdateStateStrapWarning(float dt) {
  // HOME waits while the warning is up; once it has gone the menu opens.
  Settings(this, 0, mnSubStep >= 5 ? 1 : 0);
  Overlay* overlay = Overlay::mpOverlay;
  switch (mnSubStep) {
    case 0:
      StreamMgr::AddStreamFile(TITLE_STRAP_STREAM, kStrapStreamFile, STRAP_STREAM_WEIGHT);
      mnSubStep = 1;
      break;
    case 1:
      if (overlay) overlay->mnElementsEnabled = 0;
      if (mpStrapTexture || !StreamMgr::isReady()) break;
      // Without its texture the warning still shows, as its white page: the
      // boot must not wait for a texture that will never come.
      mpStrapTexture = CreateStrapTexture();
      mnSubStep = 2;
      break;
    case 2:
      if (!Settled(mpStrapTexture) || mnStatusScriptLoaded != 1) break;
      Fade(1, -1.0f / 0.5f);
      mnSubStep = 3;
      break;
    case 3:
      if (UTGame_FadeAlpha() != 0) break;
      mvTimer = 0;
      for (const auto& f : kSoundFiles) DB_QFile(SOUND_DATA_GROUP, f.file, nullptr, nullptr);
      LoadStaticData();
      mnSubStep = 4;
      break;
    case 4: {
      QueueMissionScriptNames(this);
      mvTimer += TimeScale::WaitDelta(dt);
      const u32 pressed = Pressed();
      if ((mvTimer > 1.0f && pressed && !(pressed & TITLE_BUTTON_HOME)) || mvTimer >= 20.0f) {
        Fade(0, 1.0f / 0.5f);
        mnSubStep = 5;
      }
      break;
    }
    case 5:
      QueueMissionScriptNames(this);
      if (UTGame_FadeAlpha() < 1) break;
      Fade(0, 0);
      if (overlay) overlay->mnElementsEnabled = 1;
      ReleaseTitleTextures();
      BootServices_Get().setHomeMenuReady(1, int(TITLE_HOME_BAN_ICON));
      mnSubStep = 6;
      break;
    case 6:
      QueueMissionScriptNames(this);
      if (DB_Pending() != 0 || !StreamMgr::isReady()) break;
      ReportSoundFiles();
      // Every script of the disc the title needs is in: a disc that lacks a
      // function the game cannot go on without stops here, not at the wait.
      {
        int count = 0;
        const DScriptRequired* required = UTGame_RequiredScriptFunctions(&count);
        if (DScriptMgr::CheckRequired(required, count)) DScriptMgr::CheckUses();
      }
      Sounds::Instance()->Init();
      DescMgr::Fixup();
      SwitchState(STATE_LANGUAGE, 0);
      break;
  }
}

void UTGame::RenderStateStrapWarning() {
  // Drawn from its fade in to the end of its fade out: once black, the fade
  // is taken off and the page, drawn again, would show white for a frame.
  if (mnSubStep >= 3 && mnSubStep <= 5) RenderObj_AddCB(13, 0, RenderStrapCB, this, nullptr);
}

// ---- 1 Language ---------------------------------------------------------------------------

void UTGame::UpdateStateLanguage(float) {
  BootServices_Get().setHomeMenuEnable(1);
  switch (mnSubStep) {
    case 0:
      mnControllerCheck = 0;
      CallScript(kTitleLanguage, "UTGame's language prompt", f32(GameState::Language()));
      mnSubStep = 1;
      break;
    case 1:
      // The script's prompt holds the overlay paused until it closes.
      if (Overlay::mpOverlay && Overlay::mpOverlay->IsPaused()) break;
      mnSubStep = 2;
      break;
    case 2:
      if (DB_Pending() != 0) break;
      mnControllerCheck = 1;
      mnSubStep = 3;
      break;
    case 3:
      if (GameState::isIdle()) SwitchState(STATE_MOVIES, 0);
      break;
  }
}

void UTGame::RenderStateLanguage() {}

// ---- 2 Movies -----------------------------------------------------------------------------

void UTGame::UpdateStateMovies(float dt) {
  Settings(this, 1, 1);
  Overlay* overlay = Overlay::mpOverlay;
  switch (mnSubStep) {
    case 0:
      Fade(1, -1.0f / 0.5f);
      SubtitleMgr::Create();
      mnMovieIndex = 0;
      mnMovieTitlePhase = 0;
      SetTitleAlpha(0);
      mvSavedBgmVolume = GameState::VolumeBgm();
      GameState::VolumeBgmSet(1);
      mnTitleLanguage = TITLE_LANGUAGE;
      CreateTitleCenter(this, mnTitleLanguage);
      CreateTitleBands(this);
      mnSubStep = 1;
      break;
    case 1:
      if (overlay && !TitleSettled(overlay)) break;
      mnSubStep = 2;
      break;
    case 2: {
      const BootMovie& entry = kBootMovies[mnMovieIndex];
      Mem_SetHeap(BlockHeap::GetHeapPointer());
      CMovie* movie = Movie_New(entry.path, entry.width, entry.height, 0, 0, TITLE_LANGUAGE, 1);
      Mem_SetHeap(nullptr);
      const MovieWII* wii = dynamic_cast<MovieWII*>(movie);
      if (!movie || (wii && wii->openFailed)) {
        delete movie;
        // A drive that reports ready has the disc: the file itself is
        // missing or unreadable and will not open on a later frame.
        if (movie && DVDGetDriveStatus() == DVD_STATE_END) {
          OSReport("UTGame: the boot movie \"%s\" cannot be opened; it is passed over\n", entry.path);
          if (++mnMovieIndex >= s8(TITLE_BOOT_MOVIES)) mnSubStep = 4;
        }
      } else {
        if (entry.title) {
          mnMovieTitlePhase = 1;
          mvTimer = 0.5f;
        }
        mpMovie = movie;
        DbgPrintf("UTGame: the boot movie \"%s\" starts\n", entry.path);
        if (overlay) overlay->mpMovie2 = movie;
        mnSubStep = 3;
      }
      mnControllerCheck = 0;
      break;
    }
    case 3:
      mvTimer -= TimeScale::WaitDelta(dt);
      switch (mnMovieTitlePhase) {
        case 1:
          if (mvTimer > 0) {
            SetTitleAlpha(1 - 2 * mvTimer);
          } else {
            SetTitleAlpha(1);
            mnMovieTitlePhase = 2;
            mvTimer = 3;
          }
          break;
        case 2:
          if (mvTimer <= 0) {
            mnMovieTitlePhase = 3;
            mvTimer = 0.5f;
          }
          break;
        case 3:
          if (mvTimer > 0) {
            SetTitleAlpha(2 * mvTimer);
          } else {
            mnMovieTitlePhase = 0;
            SetTitleAlpha(1);
          }
          break;
      }
      if (mpMovie) {
        mpMovie->Update(nullptr, TimeScale::WaitDelta(dt), kBootMovies[mnMovieIndex].skip);
        if (mpMovie->isDone() && StreamMgr::isIdle()) {
          DbgPrintf("UTGame: the boot movie \"%s\" has ended\n", kBootMovies[mnMovieIndex].path);
          GameState::VolumeBgmSet(mvSavedBgmVolume);
          if (overlay && overlay->mpMovie2 == mpMovie) overlay->mpMovie2 = nullptr;
          // Its last picture stays until the next movie has one of its own.
          DropHeldMovie(this);
          mpHeldMovie = mpMovie;
          mpMovie = nullptr;
        }
      }
      if (mpMovie) {
        if (ShowsPicture(mpMovie)) DropHeldMovie(this);
        break;
      }
      mnSubStep = ++mnMovieIndex < s8(TITLE_BOOT_MOVIES) ? 2 : 4;
      // The title follows the last movie in the same frame: between them the
      // screen would hold neither.
      if (mnSubStep == 4) EndBootMovies(this);
      break;
    case 4:
      EndBootMovies(this);
      break;
  }
}

// The movies cover the title's bands, the held one too while the next one
// has no picture yet.
void UTGame::RenderStateMovie() {
  if (mpMovie && mnMovieTitlePhase && Overlay::mpOverlay) Overlay::mpOverlay->RenderTitle(0);
  if (mpHeldMovie) RenderObj_AddCB(13, 0, RenderHeldMovieCB, this, nullptr);
  if (mpMovie) RenderObj_AddCB(13, 0, RenderMovieCB, this, nullptr);
}

// ---- 19 TitleLoadTitle --------------------------------------------------------------------

void UTGame::UpdateStateTitleLoadTitle(float) {
  Settings(this, 1, 1);
  Overlay* overlay = Overlay::mpOverlay;
  switch (mnSubStep) {
    case 0:
      mnMissionMode = 0;
      mnSubStep = 1;
      break;
    case 1:
      if (overlay) overlay->mnUserBits = 0;
      GameState::VibrationSet(1, 0);
      GameState::DisplaySubtitlesSet(u32(GameState::Language()) == SUBTITLED_LANGUAGE ? 1 : 0);
      if (SaveGame::mpInstance) SaveGame::mpInstance->mAutoSaveOn = 1;
      mnAlternateStart = 0;
      mnSubStep = 2;
      break;
    case 2:
      if (!StreamMgr::isReady()) break;
      CreateTitleBands(this);
      CreateTitleCenter(this, mnTitleLanguage);
      mnSubStep = 3;
      break;
    case 3:
      if (overlay && !TitleSettled(overlay)) break;
      // The fade to black starts from where the screen is: a title reached
      // from a black screen stays black rather than flashing up first.
      Fade(std::min(UTGame_FadeAlpha(), 1.0f), 1.0f / 2.0f);
      SetTitleAlpha(1);
      SwitchState(STATE_TITLE_LOAD_MISSION, 0);
      break;
  }
}

// The title stays as it is while its world loads under the fade and fades
// in behind it: its bands are drawn over the fade until the title runs.
void UTGame::RenderStateTitleMissionLoading() {
  if (!mnCreditsMode && Overlay::mpOverlay) Overlay::mpOverlay->RenderTitle(0, 1);
  RenderObj_AddCB(15, 0, UTGame_LoadingIconCB, this, nullptr);
}

// ---- 20 TitleLoadMission ------------------------------------------------------------------

void UTGame::UpdateStateTitleLoadMission(float dt) {
  Settings(this, 1, 1);
  switch (mnSubStep) {
    case 0:
      gNoWorldReported = false;
      mnSubStep = 1;
      break;
    case 1:
      // The title's own three textures stay.
      if (const OverlayLeftHolder sky = SkyHolder();
          !OverlayLeftWait_Holds(&mLeftWait, TimeScale::WaitDelta(dt), StreamMgr::GetNumEntries(-1) <= 3,
                                 OVERLAY_LEFT_STREAMS, "UTGame: the title", &sky))
        mnSubStep = 2;
      break;
    case 2: {
      // The world is known before anything is made for it: without one the
      // state waits here rather than draw from nothing.
      ScreenWorldDesc* world = nullptr;
      if (mnCreditsMode) {
        world = UTGame_CreditsWorld();
      } else if (mnTitleWorldCount > 0) {
        mnTitleWorldIndex = u32(SysRand_Next()) % mnTitleWorldCount;
        world = mapTitleWorlds[mnTitleWorldIndex];
      }
      if (!world) {
        // The descriptors that name the world did not load: the disc cannot
        // give the title anything to show.
        if (!gNoWorldReported) {
          OSReport("UTGame: no \"%s\" descriptor; the title has no world to show\n",
                   mnCreditsMode ? "creditsscreenworld" : "titlescreenworld");
          BootServices_Get().discUnreadable();
        }
        gNoWorldReported = true;
        break;
      }
      CreateGameManagers(0);
      CopyName(macCityPath, world->path, sizeof world->path);
      CopyName(macCityFile, world->file, sizeof world->file);
      if (mnCreditsMode) mnCreditsEndMission = u32(world->endmission) != 0 ? 1 : 0;
      f32 ambient[3] = {f32(world->r), f32(world->g), f32(world->b)};
      LightMgr::SetAmbientColor(ambient);
      SetCityData(macCityPath, macCityFile);
      Sounds::Instance()->mpSoundFolder = macCityPath;
      mnSubStep = 3;
      break;
    }
    case 3: {
      if (DB_Pending() != 0 || !StreamMgr::isReady() || gNoWorldReported) break;
      if (CityCannotLoad()) {
        gNoWorldReported = true;
        break;
      }
      GridDefinition* grid = DB_GetCityGrid(Ostvale::Crc32(macCityFile).GetValue());
      if (GridCannotLoad(grid)) {
        gNoWorldReported = true;
        break;
      }
      mpCity = new CityMgrPub(grid);
      if (mpCity) {
        mpCity->SetBadStreamingCB(OnBadStreamingCB, this);
        mpCity->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
      }
      mnSubStep = 4;
      break;
    }
    case 4:
      if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Update(dt);
      mnSubStep = 5;
      break;
    case 5:
      if (UTGame_FadeAlpha() >= 1) SwitchState(STATE_TITLE_START_MISSION, 0);
      break;
  }
}

// ---- 21 TitleStartMission -----------------------------------------------------------------

void UTGame::UpdateStateTitleStartMission(float dt) {
  Settings(this, 1, 1);
  // A cell refused as it came in, or a start marker or start cell none of
  // the world's files holds, leaves the city short of it for good.
  if (mpCity && WorldLacksPart()) {
    if (!gNoWorldReported) CityCannotLoad();
    gNoWorldReported = true;
    return;
  }
  const bool cityIdle = !mpCity || mpCity->isIdle();
  switch (mnSubStep) {
    case 0:
      mnMissionMode = 0;
      mnSubStep = 1;
      break;
    case 1: {
      const ScreenWorldDesc* world = TitleWorld(this);
      const u32 marker = world ? u32(world->startmarker) : 0;
      mnSkyboxId = world ? u32(world->skydome) : 0;
      if (mapStartMarker[0] && mapStartMarker[0]->id != marker) DestroyStartMarker();
      if (!mapStartMarker[0] && marker) mapStartMarker[0] = CreateMarker(marker);
      if (mapStartMarker[0] && !mapStartMarker[0]->isReady()) break;
      mnSubStep = 2;
      break;
    }
    case 2:
      FindStartPos();
      mnSubStep = 3;
      break;
    case 3:
      if (!cityIdle) break;
      Sounds::Instance()->LoadCurrentVO();
      delete mpSkydome;
      mpSkydome = mnSkyboxId ? new Skydome(mnSkyboxId) : nullptr;
      macSkyMadeAt[0] = 0;
      ComponentFactoryMgr::Update(0.01f);
      ComponentContainerMgr::Update(0.01f);
      mnSubStep = 4;
      break;
    case 4:
      if (!cityIdle) break;
      AiSpatialMgr::InitCamera();
      mvTimer = 0;
      mnSubStep = 5;
      break;
    case 5:
      if (!cityIdle) {
        mvTimer = 0;
        break;
      }
      mvTimer += TimeScale::WaitDelta(dt);
      if (mvTimer > 0.5f) mnSubStep = 6;
      break;
    case 6:
      AiManager::Update(dt);
      mnSubStep = LAST_STEP;
      break;
    case LAST_STEP: {
      const ScreenWorldDesc* world = TitleWorld(this);
      u32 camera = 0;
      if (mnCreditsMode) {
        camera = world ? u32(world->camera) : 0;
        gFrontEnd.creditsCreate();
      } else {
        camera = mnSkipTitleCamera ? mnSkipTitleCamera : world ? u32(world->camera) : 0;
      }
      if (ComponentContainer* container = camera ? ComponentContainerMgr::FindContainer(int(camera)) : nullptr)
        container->SendMsg(int(TITLE_CAMERA_START), 0);
      else
        StreamMgr::SayUnheldOnce("UTGame", mnCreditsMode ? "the credits world's camera" : "the title's camera",
                                 STREAM_TYPE_INSTANCE, camera, "its cutscene is not run and the view stays as it is");
      Fade(1, -1.0f / 2.0f);
      SwitchState(STATE_TITLE_PRE_RUN_MISSION, 0);
      break;
    }
  }
}

// ---- 22 TitlePreRunMission ----------------------------------------------------------------

void UTGame::UpdateStateTitlePreRunMission(float dt) {
  Settings(this, 0, 1);
  switch (mnSubStep) {
    case 0: {
      Sounds::Instance()->SetGlobalVolumeFactor(1);
      if (Overlay::mpOverlay && Overlay::mpOverlay->IsPaused()) gFrontEnd.exitRunUser();
      const ScreenWorldDesc* world = TitleWorld(this);
      if (world && u32(world->music) && !mpTitleMusic) {
        const Ostvale::Crc32 music(int(u32(world->music)));
        if (!Sounds::Instance()->GetSoundInfo(music))
          Sounds::Instance()->SayUnknownSound(music, Ostvale::ReverseCrc32MgrSingleton::Instance()->Find(music),
                                              mnCreditsMode
                                                  ? "the credits world's music in \"global/scripts/universe.ddf\""
                                                  : "the title world's music in \"global/scripts/universe.ddf\"");
        SoundEmitter::Start(int(music.GetValue()), nullptr, nullptr, &mpTitleMusic);
      }
      mnSubStep = 1;
      break;
    }
    case 1:
      UpdateWorld(dt);
      if (UTGame_FadeAlpha() != 0) break;
      if (mnCreditsMode) {
        SwitchState(STATE_CREDITS_RUN_MISSION, 0);
        break;
      }
      if (mnSkipTitleFunction) SetTitleAlpha(0.99f);
      SwitchState(STATE_TITLE_RUN_MISSION, 0);
      break;
  }
}

void UTGame::RenderStateTitleMission() {
  if (mnCreditsMode)
    gFrontEnd.creditsRender();
  else if (Overlay::mpOverlay)
    Overlay::mpOverlay->RenderTitle(mnState == STATE_TITLE_RUN_MISSION, mnState == STATE_TITLE_PRE_RUN_MISSION);
  RenderGameRunning();
}

// ---- 23 TitleRunMission -------------------------------------------------------------------

void UTGame::UpdateStateTitleRunMission(float dt) {
  if (!GameState::isIdle()) return;
  Settings(this, 1, 1);
  Overlay* overlay = Overlay::mpOverlay;
  UpdateWorld(dt);
  if (mnTitleEndState) {
    FadeOutTitle(this);
    return;
  }
  if (mnSkipTitleFunction) {
    const f32 alpha = (overlay ? overlay->mfTitleCenterAlpha : 0.0f) - TimeScale::WaitDelta(dt);
    SetTitleAlpha(alpha);
    if (alpha <= 0) {
      SetTitleAlpha(0);
      gFrontEnd.runUser(int(mnSkipTitleFunction), 1, 1, 1, 0);
      mnSkipTitleFunction = 0;
      mnSkipTitleCamera = 0;
      SetTitleAlpha(1);
    }
  } else if (Pressed() & TITLE_BUTTON_ONE) {
    if (VM::maObjects) DScriptMgr::CalledFunction(kTitleMenu, "UTGame's title");  // said when missing
    gFrontEnd.runUser(int(TITLE_MENU_FN), 1, 1, 1, 0);
  }
  if (!overlay || !overlay->IsPaused()) return;
  MissionMgr::Update(dt);
  if (mnRequests & REQUEST_NEW_GAME)
    mnTitleEndState = STATE_TITLE_END_TO_NEW_GAME;
  else if (mnRequests & REQUEST_RESUME_GAME)
    mnTitleEndState = STATE_TITLE_END_TO_LOAD_GAME;
  else if (mnRequests & REQUEST_CREDITS)
    mnTitleEndState = STATE_TITLE_END_TO_CREDITS;
  if (mnTitleEndState) FadeOutTitle(this);
}

// ---- 31 CreditsRunMission -----------------------------------------------------------------

void UTGame::UpdateStateCreditsRunMission(float dt) {
  if (!GameState::isIdle()) return;
  Settings(this, 1, 1);
  const u32 next = mnCreditsEndMission ? STATE_TITLE_END_TO_LOAD_GAME : STATE_TITLE_END_TO_TITLE;
  switch (mnSubStep) {
    case 0: {
      gFrontEnd.creditsUpdate(ControllerMgr::MainInput(), TimeScale::WaitDelta(dt));
      UpdateWorld(dt);
      const int ranOut = gFrontEnd.creditsIsDone() ? 1 : 0;
      if (!ranOut && !(Pressed() & TITLE_BUTTONS_END_CREDITS)) break;
      DbgPrintf(ranOut ? "UTGame: the credits have run to their end\n" : "UTGame: the credits end\n");
      if (mnGameOver) {
        mnGameOver = 0;
        mnCreditsMode = 0;
        gFrontEnd.runUser(int(TITLE_GAMEOVER_CREDITS_FN), 0, 0, 1, 0);
        CallScript({TITLE_CREDITS_ENDED_FN, nullptr}, "UTGame's end credits", f32(ranOut));
        gFrontEnd.creditsDestroy();
        ScriptWait_Start(&mScriptAnswerWait);
        mnSubStep = 1;
      } else {
        mnCreditsMode = 0;
        mnSubStep = 3;
      }
      break;
    }
    case 1:
      // The script's "endcredits" moves on, whenever it comes: a disc may
      // keep this screen for a press of its own, and the player leaves it by
      // the home menu as from any screen. One that is long in coming is said
      // once, so that a script that never calls it is seen.
      UpdateWorld(dt);
      if (mnSubStep == 1)
        ScriptWait_Passed(&mScriptAnswerWait, TimeScale::WaitDelta(dt), kScriptWaitOnPurposeBound,
                          {TITLE_CREDITS_ENDED_FN, nullptr}, "world:endcredits()", "the credits wait on for it");
      break;
    case 2:
      CallScript({TITLE_CREDITS_DONE_FN, nullptr}, "UTGame's end credits", nullptr, 0);
      SwitchState(next, 0);
      break;
    case 3:
      // The credits and the world behind them fade out before the teardown:
      // cut away, the screen would turn black at once.
      UpdateWorld(dt);
      if (!FadedToBlack()) break;
      gFrontEnd.creditsDestroy();
      SwitchState(next, 0);
      break;
  }
}

void UTGame::RenderStateCredits() {
  RenderGameRunning();
  gFrontEnd.creditsRender();
}

// ---- 24 to 30: the title world's teardown --------------------------------------------------

namespace {

// One step a frame; true once the title world is gone.
bool TitleTeardown(UTGame* game) {
  Settings(game, 0, 1);
  switch (game->mnSubStep) {
    case 0:
      if (GameState::isIdle()) game->mnSubStep = 1;
      return false;
    case 1:
      game->StopWorldPlay();
      UTGame_Step("Skydome::~Skydome");
      delete game->mpSkydome;
      game->mpSkydome = nullptr;
      UTGame_Step("SoundEmitter::Stop");
      if (game->mpTitleMusic) SoundEmitter::Stop(&game->mpTitleMusic, 1);
      game->mpTitleMusic = nullptr;
      UTGame_Step("SoundMgr::StopAll");
      Sounds::Instance()->StopAll();
      UTGame_Step("AiManager::Flush");
      AiManager::Flush();
      UTGame_Step("MapCellMgr::Reset");
      MapCellMgr::Reset();
      UTGame_Step("PersonSimMgr::Restart");
      if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->Restart();
      UTGame_Step("TriggerMgr::Flush");
      TriggerMgr::Flush();
      UTGame_Step("ComponentContainerMgr::Flush");
      ComponentContainerMgr::Flush();
      UTGame_Step("DecalMgr::Flush");
      DecalMgr::Flush();
      UTGame_Step("SeekerFumeMgr::Flush");
      SeekerFumeMgr::Flush();
      game->mnSubStep = 2;
      return false;
    case 2:
      UTGame_Step("CityMgrPub::Destroy");
      if (game->mpCity) game->mpCity->Destroy();
      game->mnSubStep = 3;
      return false;
    case 3:
      if (game->mpCity && !game->mpCity->isDead()) return false;
      game->DestroyGameManagers(0);
      UTGame_Step("SubtitleMgr::Destroy");
      SubtitleMgr::Destroy();
      UTGame_Step("CityMgrPub::~CityMgrPub");
      delete game->mpCity;
      game->mpCity = nullptr;
      UTGame_Step("FlushCityData");
      game->FlushCityData();
      game->mnSubStep = 4;
      return false;
    case 4:
      if (StreamMgr::FlushDelayedDelete() != 0) return false;
      UTGame_Step("StreamMgr::ReleaseCityMemory");
      StreamMgr::ReleaseCityMemory();
      game->mnSubStep = 5;
      return false;
    case 5:
      if (!StreamMgr::isIdle() || StreamMgr::FlushDelayedDelete() != 0) return false;
      game->mnSubStep = 6;
      return false;
    default:
      game->mnMissionMode = 0;
      game->mnWorldIndex = 0;
      UTGame_Step("ReleaseTitleTextures");
      game->ReleaseTitleTextures();
      if (Overlay::mpOverlay) Overlay::mpOverlay->FreeContinuePrompt();
      Overlay::SetHUD(0, 0);
      UTGame_Step("GameState::FlushMission");
      GameState::FlushMission();
      return true;
  }
}

}  // namespace

void UTGame::UpdateStateTitleEndToWorldSelect(float) {
  if (TitleTeardown(this)) SwitchState(STATE_WORLD_SELECT, 0);
}

void UTGame::UpdateStateTitleEndToNewGame(float) {
  KeepPauseAsked();
  if (!TitleTeardown(this)) return;
  s32 world = -1;
  if (mnAlternateStart) {
    for (u32 i = 0; i < mnWorldCount && world < 0; ++i)
      if (u32(mapWorlds[i]->mission) == mnAlternateStart) world = s32(i);
    mnAlternateStart = 0;
  } else {
    for (u32 i = 0; i < mnWorldCount && world < 0; ++i)
      if (u32(mapWorlds[i]->isnewgamestartworld)) world = s32(i);
  }
  if (world < 0) {
    OSReport("UTGame: no world starts a new game; back to the title\n");
    SwitchState(STATE_TITLE_LOAD_TITLE, 0);
    return;
  }
  mnWorldIndex = world;
  StartNewGame();
}

void UTGame::UpdateStateTitleEndToLoadGame(float) {
  KeepPauseAsked();
  if (!TitleTeardown(this)) return;
  GameState::CancelMission(0);
  GameState::CancelGame(0);
  GameState::CancelOptions();
  mnMissionMode = 1;
  SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToMinigame(float) {
  if (!TitleTeardown(this)) return;
  mnWorldIndex = 0;
  SwitchState(STATE_LOAD_MISSION, 0);
}

void UTGame::UpdateStateTitleEndToTitle(float) {
  if (TitleTeardown(this)) SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToCredits(float) {
  if (!TitleTeardown(this)) return;
  mnCreditsMode = 1;
  SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void UTGame::UpdateStateTitleEndToBootMovies(float) {
  if (TitleTeardown(this)) SwitchState(STATE_MOVIES, 0);
}
