#include "game/UTGame.h"

#include "components/ParamParticlesComponent.h"
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/LeastForm.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "entity/DescMgr.h"
#include "render/ExtLightMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

UTGame gUTGame;

namespace {

enum : s32 { kGlobalDataGroup = 10 };

// Each sound file with the descriptor type that shows it was read.
const struct {
  const char* file;
  const char* type;
} kSoundFiles[] = {{"global/scripts/sndbnk.ddf", "sfxbanks"}, {"global/scripts/sounds.ddf", "sounds"}};

int gSoundUp = 0;  // the sound manager has had its Init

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

UTGame::UTGame() { SetName("Game Unittest"); }

// Until the game's modes exist, the root comes up, loads the sound
// descriptors, registers the script functions of the parts that are built,
// brings up the sound manager once the descriptors are in, runs and is never
// done.
UnittestRoot* UTGame::Create() {
  LEAST_FORM("UTGame::Create");
  mDone = 0;
  gSoundUp = 0;
  for (const auto& f : kSoundFiles) DB_QFile(kGlobalDataGroup, f.file, nullptr, nullptr);
  ParamParticlesComponent::RegisterTarnikFunctions();
  StreamMgr::RegisterTarnikFunctions();
  ExtLightMgr::RegisterTarnikFunctions();
  return this;
}

void UTGame::Destroy() { LEAST_FORM("UTGame::Destroy"); }

void UTGame::Update(float) {
  LEAST_FORM("UTGame::Update");
  if (gSoundUp || DB_Pending() != 0) return;
  gSoundUp = 1;
  ReportSoundFiles();
  Ostvale::Sound::Sounds::Instance()->Init();
}

void UTGame::Render() { LEAST_FORM("UTGame::Render"); }
CamGame* UTGame::GetCamera() { return nullptr; }
int UTGame::IsDone() { return mDone; }
