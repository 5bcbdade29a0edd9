// The states of the mode machine. Until the boot, title, credits and mission
// states are built, each stands here with its name and leaves the machine
// where it is; the strap warning brings the sound manager up once the sound
// descriptors are in, as the game needs from its first state.
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/LeastForm.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "game/UTGame.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

namespace {

enum : s32 { SOUND_DATA_GROUP = 10 };
enum : u32 { STRAP_QUEUE_SOUNDS = 0, STRAP_WAIT_SOUNDS = 1, STRAP_SOUND_UP = 2 };

// Each sound file with the descriptor type that shows it was read.
const struct {
  const char* file;
  const char* type;
} kSoundFiles[] = {{"global/scripts/sndbnk.ddf", "sfxbanks"}, {"global/scripts/sounds.ddf", "sounds"}};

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

}  // namespace

void UTGame::UpdateStateStrapWarning(float) {
  LEAST_FORM("UTGame::UpdateStateStrapWarning");
  switch (mnSubStep) {
    case STRAP_QUEUE_SOUNDS:
      for (const auto& f : kSoundFiles) DB_QFile(SOUND_DATA_GROUP, f.file, nullptr, nullptr);
      mnSubStep = STRAP_WAIT_SOUNDS;
      break;
    case STRAP_WAIT_SOUNDS:
      if (DB_Pending() != 0) break;
      ReportSoundFiles();
      Ostvale::Sound::Sounds::Instance()->Init();
      mnSubStep = STRAP_SOUND_UP;
      break;
  }
}

void UTGame::UpdateStateLanguage(float) { LEAST_FORM("UTGame::UpdateStateLanguage"); }
void UTGame::UpdateStateMovies(float) { LEAST_FORM("UTGame::UpdateStateMovies"); }
void UTGame::UpdateStateTitleLoadTitle(float) { LEAST_FORM("UTGame::UpdateStateTitleLoadTitle"); }
void UTGame::UpdateStateTitleLoadMission(float) { LEAST_FORM("UTGame::UpdateStateTitleLoadMission"); }
void UTGame::UpdateStateTitleStartMission(float) { LEAST_FORM("UTGame::UpdateStateTitleStartMission"); }
void UTGame::UpdateStateTitlePreRunMission(float) { LEAST_FORM("UTGame::UpdateStateTitlePreRunMission"); }
void UTGame::UpdateStateTitleRunMission(float) { LEAST_FORM("UTGame::UpdateStateTitleRunMission"); }
void UTGame::UpdateStateTitleEndToWorldSelect(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToWorldSelect"); }
void UTGame::UpdateStateTitleEndToNewGame(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToNewGame"); }
void UTGame::UpdateStateTitleEndToLoadGame(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToLoadGame"); }
void UTGame::UpdateStateTitleEndToMinigame(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToMinigame"); }
void UTGame::UpdateStateTitleEndToTitle(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToTitle"); }
void UTGame::UpdateStateTitleEndToCredits(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToCredits"); }
void UTGame::UpdateStateTitleEndToBootMovies(float) { LEAST_FORM("UTGame::UpdateStateTitleEndToBootMovies"); }
void UTGame::UpdateStateCreditsRunMission(float) { LEAST_FORM("UTGame::UpdateStateCreditsRunMission"); }

void UTGame::RenderStateLanguage() { LEAST_FORM("UTGame::RenderStateLanguage"); }
void UTGame::RenderStateMovie() { LEAST_FORM("UTGame::RenderStateMovie"); }
void UTGame::RenderStateTitleMission() { LEAST_FORM("UTGame::RenderStateTitleMission"); }
void UTGame::RenderStateTitleMissionLoading() { LEAST_FORM("UTGame::RenderStateTitleMissionLoading"); }
void UTGame::RenderStateCredits() { LEAST_FORM("UTGame::RenderStateCredits"); }
void UTGame::RenderStateStrapWarning() { LEAST_FORM("UTGame::RenderStateStrapWarning"); }
