/*
 * Connects the overlay to the game through two constant tables of function pointers: one for
 * services such as script input, city state and memory card work, the other for saves and options.
 * Most entries point straight at static functions of GameState. Small adapters stand in between
 * where an argument has to be fixed or a result converted to int. The two functions at the end
 * hand out the tables.
 */
#include "game/GameOverlayServices.h"

#include "city/CityMgr.h"
#include "game/InputMgr.h"
#include "game/UTGame.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"

namespace {

// The city pointer is tested first, so without a city the answer is 0 and IsCityLoaded is not
// called.
int CityLoaded() { return gUTGame.mpCity && gUTGame.mpCity->IsCityLoaded() ? 1 : 0; }

// The button is fixed here, so the overlay needs no knowledge of the game's input constants.
void TakePress() { InputMgr::TakePresses(INPUT_HOME); }

int TableNameAccepted(const char* name) { return McMgr_Wii::IsTableNameAccepted(name) ? 1 : 0; }

// Designated initialisers must keep the order in which OverlayServices declares its members. A
// member left out still compiles and, unless it has a default of its own, is a null pointer.
const OverlayServices kOverlayServices = {
    .scriptInput = InputMgr::GetScriptInput,
    .cityLoaded = CityLoaded,
    .takePress = TakePress,
    .mcStatusLoading = GameState::McStatusLoading,
    .mcStatusNewGame = GameState::McStatusNewGame,
    .mcLoadGlobal = GameState::McLoadGlobal,
    .mcSaveTable = GameState::McSaveTable,
    .mcLoadTable = GameState::McLoadTable,
    .mcLoadTableNoMsg = GameState::McLoadTableNoMsg,
    .mcBootCheck = GameState::McBootCheck,
    .cancelGlobal = GameState::CancelGlobal,
    .isIdle = GameState::isIdle,
    .isSaveStatusOK = GameState::IsSaveStatusOK,
    .setDefaultSaveString = GameState::SetDefaultSaveString,
    .setTableSaveGameName = GameState::SetTableSaveGameName,
    .setLoadFileName = GameState::SetLoadFileName,
    .tableNameAccepted = TableNameAccepted,
};

// The lambdas stand where GameState uses an enumeration and the overlay a plain int. They capture
// nothing, which is what lets them convert to function pointers. The setters cast the number with
// no range check here, so the caller should pass a value of the enumeration.
const OverlayGameState kGameState = {
    .numSaveHeaders = GameState::NumSaveHeaders,
    .isSaveUsed = GameState::isSaveUsed,
    .getSaveGameName = GameState::GetSaveGameName,
    .getSaveNameString = GameState::GetSaveNameString,
    .getSaveDescID = GameState::GetSaveDescID,
    .getDefaultSaveString = GameState::GetDefaultSaveString,
    .setDefaultSaveDescription = GameState::SetDefaultSaveDescription,
    .setCurrentSaveIndex = GameState::SetCurrentSaveIndex,
    .flushGame = GameState::FlushGame,
    .flushMission = GameState::FlushMission,
    .flushOptions = GameState::FlushOptions,
    .flushHeader = GameState::FlushHeader,
    .setProfile = GameState::SetProfile,
    .commitGame = GameState::CommitGame,
    .commitOptions = GameState::CommitOptions,
    .mcSave = GameState::McSave,
    .deleteProfile = GameState::DeleteProfile,
    .mcDeleteTable = GameState::McDeleteTable,
    .isVibrationOn = GameState::isVibrationOn,
    .vibrationSet = GameState::VibrationSet,
    .volumeBgm = GameState::VolumeBgm,
    .volumeBgmSet = GameState::VolumeBgmSet,
    .volumeSfx = GameState::VolumeSfx,
    .volumeSfxSet = GameState::VolumeSfxSet,
    .volumeVo = GameState::VolumeVo,
    .volumeVoSet = GameState::VolumeVoSet,
    .audioOutput = [] { return int(GameState::AudioOutput()); },
    .audioOutputSet = [](int output) { GameState::AudioOutputSet(GameState::AudioOutput_t(output)); },
    .isSubtitlesDisplayed = GameState::isSubtitlesDisplayed,
    .displaySubtitlesSet = GameState::DisplaySubtitlesSet,
    .controllerDefaultsRestore = GameState::ControllerDefaultsRestore,
    .audioDefaultsRestore = GameState::AudioDefaultsRestore,
    .isPitchInverted = GameState::isPitchInverted,
    .pitchInvertedSet = GameState::PitchInvertedSet,
    .isYawInverted = GameState::isYawInverted,
    .yawInvertedSet = GameState::YawInvertedSet,
    .language = [] { return int(GameState::Language()); },
    .languageSet = [](int language) { GameState::LanguageSet(TextLanguage_t(language)); },
    .setStringLoadedCB = GameState::SetStringLoadedCB,
};

}  // namespace

// Both tables are constants with static storage: the pointers stay valid for the whole run, and
// the caller must not free them.
const OverlayServices* Game_OverlayServices() { return &kOverlayServices; }
const OverlayGameState* Game_OverlayGameState() { return &kGameState; }
