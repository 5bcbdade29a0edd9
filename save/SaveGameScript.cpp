// What the status script sees of the save-game machine: the global
// "savegame", whose class holds the methods the dialogues call. The methods
// act on the one machine, not on the table they are called on.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/Crc32.h"
#include "save/McMgrWii.h"
#include "save/SaveGame.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

VM::VMObject* SaveGame_pClassTable = nullptr;

namespace {

// The machine a method acts on; its result is nil unless it writes one.
SaveGame* Machine(int retSlot) {
  VM::ReturnNil(retSlot);
  return SaveGame::mpInstance;
}

void ReturnBool(int retSlot, bool value) {
  if (retSlot != -1) VM::SetBool(&VM::maFullStack[retSlot], value ? 1 : 0);
}

void AllowUpdates(int, int retSlot) {
  if (SaveGame* sg = Machine(retSlot)) sg->mAllowUpdates = u8(VMNativeArgs_Flag(1));
}

// No argument after the table clears the callback, a function sets it; any
// other form changes nothing.
void SetCallback(VM::VMObject* SaveGame::*field, const char* method, int nargs, int retSlot) {
  SaveGame* sg = Machine(retSlot);
  if (!sg) return;
  char native[64];
  std::snprintf(native, sizeof native, "savegame:%s", method);
  if (nargs == 1) {
    SaveGame::KeepCallback(&(sg->*field), nullptr);
  } else if (nargs == 2) {
    if (VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 1, native))
      SaveGame::KeepCallback(&(sg->*field), function);
  }
}

void SetDeleteCB(int nargs, int retSlot) { SetCallback(&SaveGame::mpDeleteCB, "setdeletecb", nargs, retSlot); }
void SetLoadProfilesCB(int nargs, int retSlot) {
  SetCallback(&SaveGame::mpLoadProfilesCB, "setloadprofilescb", nargs, retSlot);
}
void SetSaveCB(int nargs, int retSlot) { SetCallback(&SaveGame::mpSaveCB, "setsavecb", nargs, retSlot); }

void IsAutoSaveOn(int, int retSlot) {
  if (SaveGame* sg = Machine(retSlot)) ReturnBool(retSlot, sg->mAutoSaveOn != 0);
}

void SetAutoSave(int, int retSlot) {
  if (SaveGame* sg = Machine(retSlot)) sg->mAutoSaveOn = u8(VMNativeArgs_Flag(1));
}

// (choice[, flag]): the choice is truncated toward zero; the flag is a
// boolean's value, 1 for anything else but nil.
void DoAction(int nargs, int retSlot) {
  SaveGame* sg = Machine(retSlot);
  if (!sg) return;
  if (nargs < 2 || !VM::IsNumber(1)) {
    VM::Error("savegame:doaction - Error, syntax is savegame:doaction(choice[, flag])");
    return;
  }
  const float choice = std::trunc(VM::GetNumber(1));
  int flag = 0;
  if (nargs >= 3) flag = VM::IsBool(2) ? VM::GetBool(2) != 0 : VM::GetAsBool(2);
  // The machine has six targets only: anything else (NaN included) is
  // reported and ignored.
  if (!(choice >= 0.0f && choice < float(SaveGame::CHOICES))) {
    VM::Error("savegame:doaction - choice %g is not 0 to 5, ignored\n", double(VM::GetNumber(1)));
    return;
  }
  sg->DoAction(int(choice), flag);
}

void GetProgress(int, int retSlot) {
  if (!Machine(retSlot)) return;
  McMgr_Wii* mc = McMgr_Wii::Instance("savegame:getprogress");
  VM::ReturnNumber(retSlot, mc ? mc->GetPercentageDone() : 0.0f);
}

void GetSaveSize(int, int retSlot) {
  SaveGame* sg = Machine(retSlot);
  if (!sg) return;
  VM::ReturnNumber(
      retSlot, float(McMgr_Wii::GetNeededUserBlockSize(sg->mGameSizeof(), sg->mGlobalSizeof(), sg->mTableSizeof())));
}

void UseInGameProfiles(int, int retSlot) {
  VM::ReturnNil(retSlot);
  ReturnBool(retSlot, true);
}

const DScriptMethod kMethods[] = {
    {"allowupdates", 2, AllowUpdates, "savegame_allowupdates", "a"},
    {"setdeletecb", -1, SetDeleteCB, "savegame_setdeletecb", "|f"},
    {"setloadprofilescb", -1, SetLoadProfilesCB, "savegame_setloadprofilescb", "|f"},
    {"setsavecb", -1, SetSaveCB, "savegame_setsavecb", "|f"},
    {"isautosaveon", 1, IsAutoSaveOn, "savegame_isautosaveon", ""},
    {"setautosave", 2, SetAutoSave, "savegame_setautosave", "a"},
    {"doaction", -1, DoAction, "savegame_doaction", "n|a"},
    {"getprogress", 1, GetProgress, "savegame_getprogress", ""},
    {"getsavesize", 1, GetSaveSize, "savegame_getsavesize", ""},
    {"useingameprofiles", 1, UseInGameProfiles, "savegame_useingameprofiles", ""},
};
DSCRIPT_NATIVES("savegame", kMethods);

}  // namespace

void SaveGame::RegisterScriptClass() {
  // Without a script machine (tools and tests of the file layer) there is no
  // script to see the class.
  if (!VM::maObjects) return;
  if (!SaveGame_pClassTable) {
    SaveGame_pClassTable = DScriptMgr::NewClassTable("savegame", kMethods, int(std::size(kMethods)));
    if (!SaveGame_pClassTable) return;
  }
  if (VM::VMObject* table = VM::NewTable(SaveGame_pClassTable))
    VM::SetVarTable(Ostvale::Crc32("savegame", false).GetValue(), table);
}

void SaveGame::ReleaseScriptClass() { VM::ReleaseObject(&SaveGame_pClassTable); }
