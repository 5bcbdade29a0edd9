#include "game/GameOverlayServices.h"

#include "city/CityMgr.h"
#include "game/InputMgr.h"
#include "game/UTGame.h"
#include "save/GameState.h"
#include "save/McMgrWii.h"

namespace {

int CityLoaded() { return gUTGame.mpCity && gUTGame.mpCity->IsCityLoaded() ? 1 : 0; }

int TableNameAccepted(const char* name) { return McMgr_Wii::IsTableNameAccepted(name) ? 1 : 0; }

const OverlayServices kServices = {
    .scriptInput = InputMgr::GetScriptInput,
    .cityLoaded = CityLoaded,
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

}  // namespace

const OverlayServices* Game_OverlayServices() { return &kServices; }
