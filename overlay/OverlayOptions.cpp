// The "overlay" rows that read and set the game's options, save slots and
// profiles, the user bits and a few switches. The game state lives above the
// overlay: it is reached through the services the game hands down.
#include <iterator>

#include "core/Crc32.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScript.h"
#include "overlay/OverlayServices.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/Movie.h"
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"
#include "script/VMNativeArgs.h"

namespace {

// Gives scripts the natives behind the "overlay" table for options, save slots, profiles and user
// bits. Arguments are read by slot, counted from 1 after the receiver, and one result goes to
// retSlot. Nearly all the work is handed to the game through gGameState, which
// OverlayServices_SetGameState fills, so that has to happen before a script calls a native that
// uses it. Natives that take a save slot turn the script's number into an index through Slot
// first. kOptionMethods ties the functions to their script names, and Overlay_AddOptionMethods
// puts them in the class table.
OverlayGameState gGameState;

const OverlayServices& OptionsServices() { return OverlayServices_Get(); }
const OverlayGameState& G() { return gGameState; }

// Callers dereference the result without testing it, so OverlayScript_Arg is relied on for a
// readable value even where the script gave no argument.
const VM::VarType* OptionsArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
// The raw 32 bits of the value, whatever its type. String ids are read this way, so they never
// pass through a float.
u32 OptionsGiven(int nargs, int slot) { return OptionsArg(nargs, slot)->payload; }
bool OptionsFlag(int nargs, int slot) { return VMNativeArgs_Flag(OptionsArg(nargs, slot)); }
int Int(int nargs, int slot) { return OverlayScript_Int(OptionsArg(nargs, slot), 0); }
float OptionsNum(int nargs, int slot) { return VM::GetNumber(OptionsArg(nargs, slot)); }

void ReturnWide(int retSlot, const unsigned short* text) {
  // Null text, empty text and a string that could not be made all end as nil. A retSlot of -1
  // means no result is wanted, and it is tested below because maFullStack + -1 would write before
  // the stack.
  VM::VMObject* s = text && text[0] ? VM::NewUCString(text) : nullptr;
  if (!s)
    VM::ReturnNil(retSlot);
  else if (retSlot != -1)
    VM::SetObject(VM::maFullStack + retSlot, VM::TYPE_UCSTRING, s);
}

// The game state's slot of a script's slot number (from 1); -1 outside the
// slots there are.
int Slot(int nargs) {
  // With three save headers, 1 gives 0 and 3 gives 2, while 0 and 4 both give -1. Callers test for
  // a negative result before they cast to unsigned, where -1 would become a huge index.
  const int slot = Int(nargs, 1);
  return slot >= 1 && slot <= G().numSaveHeaders() ? slot - 1 : -1;
}

// Keeps script names callable that have no work to do here. A script that asks for
// numsgstatusindices gets nil, not the number 0.
void Nothing(int, int retSlot) { VM::ReturnNil(retSlot); }

void DUseExtendedMem(int nargs, int retSlot) {
  StreamMgr::mnUseExtendedMem = u8(OptionsFlag(nargs, 1));
  VM::ReturnNil(retSlot);
}

void DIsWideScreen(int, int retSlot) { TarnikObject_ReturnBool(retSlot, Brashwing_isWideScreen != 0); }

void DSetInteractTextYOffset(int nargs, int retSlot) {
  // The script gives a fraction of the screen height: 0.5 becomes half of ORTHO_H. With no overlay
  // the value is dropped.
  if (Overlay* o = Overlay::mpOverlay) o->mfInteractTextYOffset = OptionsNum(nargs, 1) * ORTHO_H;
  VM::ReturnNil(retSlot);
}

void DNumSaveGames(int, int retSlot) { VM::ReturnNumber(retSlot, float(G().numSaveHeaders())); }

void DGetSaveName(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  // A slot in range but unused also gives nil. The two description natives below test only the
  // range.
  if (slot < 0 || !G().isSaveUsed(unsigned(slot))) return VM::ReturnNil(retSlot);
  ReturnWide(retSlot, G().getSaveNameString(slot));
}

void DGetSaveDescString(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  if (slot < 0) return VM::ReturnNil(retSlot);
  // The description is kept as a string id and looked up at each call. The cast lets ReturnWide
  // read the database text as 16-bit characters, and a null or empty text becomes nil.
  ReturnWide(retSlot, reinterpret_cast<const unsigned short*>(DB_GetString(u32(G().getSaveDescID(slot)))));
}

void DGetSaveDescId(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  if (slot < 0) return VM::ReturnNil(retSlot);
  // The id goes back as userdata because script numbers are floats, which hold whole numbers
  // exactly only up to 2^24. A larger id returned as a number could come back changed and name
  // another string.
  VM::ReturnUserdata(retSlot, u32(G().getSaveDescID(slot)));
}

void DIsSaveUsed(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  TarnikObject_ReturnBool(retSlot, slot >= 0 && G().isSaveUsed(unsigned(slot)));
}

void DIsGameSaved(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  // Asks for the slot's save game name, where DIsSaveUsed asks for its used mark, so the two
  // answers may differ for one slot.
  TarnikObject_ReturnBool(retSlot, slot >= 0 && G().getSaveGameName(unsigned(slot)));
}

void DIsDefaultName(int nargs, int retSlot) {
  const VM::VarType* v = OptionsArg(nargs, 1);
  // Compares the script's 8-bit string with the 16-bit default name. A value of another type, or a
  // missing default name, is simply not the same.
  const unsigned short* name = G().getDefaultSaveString();
  bool same = false;
  if (v->type == VM::TYPE_STRING && name) {
    const char* s = VM::StringText(VM::ValueObject(v));
    // The walk stops at the first difference or at the end of the script's string, and equality
    // needs both to end there. "AB" against "ABC" stops at i = 2 with 'C' left over, so it is
    // false. The u8 cast matters where char is signed: byte 0xE9 would otherwise be -23 and never
    // match 0x00E9.
    int i = 0;
    while (s && s[i] && name[i] == u8(s[i])) ++i;
    same = s && s[i] == 0 && name[i] == 0;
  }
  TarnikObject_ReturnBool(retSlot, same);
}

// Marks the mission manager's saved state as not started.
void ClearMissionStarted() {
  // Follows missionmgr, then save, by hashed name. If either is missing or is not a table there is
  // nothing to clear, and the function leaves quietly.
  const VM::VarType* mgr = VM::GetVar(Ostvale::Crc32("missionmgr").GetValue());
  if (!mgr || !VM::IsTable(mgr)) return;
  const VM::VarType* save = VM::GetTableVar(VM::GetTable(mgr), Ostvale::Crc32("save").GetValue());
  if (!save || !VM::IsTable(save)) return;
  const VM::VarType nil = {VM::TYPE_NIL, 0, 0};
  VM::SetTableVar(VM::GetTable(save), Ostvale::Crc32("is_started").GetValue(), &nil);
}

// A new profile in the slot: the stores emptied, the name kept and the
// profile written at once. The name is cut to what a profile holds.
// The game state takes one request at a time: a save it refuses is no save,
// and nothing of the new profile is made (the script hears false and asks
// again). A save taken is made from the stores when the game state starts
// it, at its next update: they are emptied and committed after the asking.
void DSetNewSave(int nargs, int retSlot) {
  const int slot = Slot(nargs);
  // The request comes before any store is touched, so a refusal leaves the current game as it was.
  // The range test comes first, so mcSave never sees the index -1.
  if (slot < 0 || !G().mcSave(unsigned(slot), 1)) return TarnikObject_ReturnBool(retSlot, false);
  // Zeroed because the result of the conversion is not tested below: if nothing is written, the
  // name is still a terminated, empty string.
  unsigned short name[OVERLAY_PROFILE_NAME] = {};
  OverlayScript_Wide(OptionsArg(nargs, 2), name, OVERLAY_PROFILE_NAME);
  G().flushGame();
  G().flushMission();
  G().flushOptions();
  G().flushHeader(unsigned(slot));
  // The name is set after flushHeader has emptied the slot's header. Moved above it, the emptying
  // could take the new name with it.
  G().setProfile(static_cast<const unsigned short*>(name), slot);
  OptionsServices().setDefaultSaveString(static_cast<const unsigned short*>(name));
  ClearMissionStarted();
  // The commits stay last, so that they take in the emptied stores, the new name and the cleared
  // mission state.
  G().commitGame(0);
  G().commitOptions();
  // A request that was taken can still answer false, since this reads the save status as it stands
  // now. It does not tell that the save has been written.
  TarnikObject_ReturnBool(retSlot, OptionsServices().isSaveStatusOK() != 0);
}

void DSetDefaultSaveName(int nargs, int retSlot) {
  unsigned short name[OVERLAY_PROFILE_NAME];
  // The buffer is not zeroed, so it is read only when the conversion succeeds. Otherwise the old
  // default name stays.
  if (OverlayScript_Wide(OptionsArg(nargs, 1), name, OVERLAY_PROFILE_NAME))
    OptionsServices().setDefaultSaveString(static_cast<const unsigned short*>(name));
  VM::ReturnNil(retSlot);
}

void DSetDefaultSaveDesc(int nargs, int retSlot) {
  OverlayScript_SayStringNotOnDisc("overlay:setdefaultsavedesc", OptionsGiven(nargs, 1));
  // The same raw id is set whatever the call above finds, since that call's result is not used.
  G().setDefaultSaveDescription(int(OptionsGiven(nargs, 1)));
  VM::ReturnNil(retSlot);
}

void DSetDefaultSaveIndex(int nargs, int retSlot) {
  // The number goes through as given, without the range test and the subtraction of one that Slot
  // makes.
  G().setCurrentSaveIndex(Int(nargs, 1));
  VM::ReturnNil(retSlot);
}

void DIsCurrentPlayerInput(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  TarnikObject_ReturnBool(retSlot, o && o->miActivePlayer == Int(nargs, 1));
}

// The game state takes one request at a time: a delete it refuses is not
// made, and the script hears false to ask again. A slot with no save has
// nothing to delete and hears true.
void DDeleteSave(int nargs, int retSlot) {
  // A string names a save directly; any other value is read as a slot number. The name has to be
  // set before mcDeleteTable, which is given no argument of its own.
  const VM::VarType* v = OptionsArg(nargs, 1);
  bool taken = true;
  if (v->type == VM::TYPE_STRING) {
    OptionsServices().setTableSaveGameName(VM::StringText(VM::ValueObject(v)));
    taken = G().mcDeleteTable() != 0;
  } else {
    const int slot = Slot(nargs);
    // An out-of-range slot is treated like an unused one: no request is made and the script hears
    // true. False therefore means only that a request was refused.
    if (slot >= 0 && G().isSaveUsed(unsigned(slot))) taken = G().deleteProfile(slot) != 0;
  }
  TarnikObject_ReturnBool(retSlot, taken);
}

void DIsVibration(int, int retSlot) { TarnikObject_ReturnBool(retSlot, G().isVibrationOn() != 0); }
void DSetVibration(int nargs, int retSlot) {
  G().vibrationSet(int(OptionsFlag(nargs, 1)), 1);
  VM::ReturnNil(retSlot);
}

void DSetVolumeBg(int nargs, int retSlot) {
  G().volumeBgmSet(OptionsNum(nargs, 1));
  VM::ReturnNil(retSlot);
}
void DSetVolumeSfx(int nargs, int retSlot) {
  G().volumeSfxSet(OptionsNum(nargs, 1));
  VM::ReturnNil(retSlot);
}
void DSetVolumeVoice(int nargs, int retSlot) {
  const float volume = OptionsNum(nargs, 1);
  G().volumeVoSet(volume);
  // A movie already running is told the new volume here, as NewPlacedMovie reads the stored
  // setting only once, when it makes a movie.
  if (Overlay* o = Overlay::mpOverlay; o && o->mpMovie) o->mpMovie->SetVolume(volume);
  VM::ReturnNil(retSlot);
}
void DGetVolumeBg(int, int retSlot) { VM::ReturnNumber(retSlot, G().volumeBgm()); }
void DGetVolumeSfx(int, int retSlot) { VM::ReturnNumber(retSlot, G().volumeSfx()); }
void DGetVolumeVoice(int, int retSlot) { VM::ReturnNumber(retSlot, G().volumeVo()); }

void DGetAudioType(int, int retSlot) { VM::ReturnNumber(retSlot, float(G().audioOutput())); }
void DSetAudioType(int nargs, int retSlot) {
  G().audioOutputSet(Int(nargs, 1));
  VM::ReturnNil(retSlot);
}

void DIsSubtitles(int, int retSlot) { TarnikObject_ReturnBool(retSlot, G().isSubtitlesDisplayed() != 0); }
void DSetSubtitles(int nargs, int retSlot) {
  G().displaySubtitlesSet(int(OptionsFlag(nargs, 1)));
  VM::ReturnNil(retSlot);
}

void DRestoreControllerDefaults(int, int retSlot) {
  G().controllerDefaultsRestore();
  VM::ReturnNil(retSlot);
}
void DRestoreAudioDefaults(int, int retSlot) {
  G().audioDefaultsRestore();
  VM::ReturnNil(retSlot);
}

void DSetPitchInversion(int nargs, int retSlot) {
  G().pitchInvertedSet(int(OptionsFlag(nargs, 1)));
  VM::ReturnNil(retSlot);
}
void DGetPitchInversion(int, int retSlot) { TarnikObject_ReturnBool(retSlot, G().isPitchInverted() != 0); }
void DSetYawInversion(int nargs, int retSlot) {
  G().yawInvertedSet(int(OptionsFlag(nargs, 1)));
  VM::ReturnNil(retSlot);
}
void DGetYawInversion(int, int retSlot) { TarnikObject_ReturnBool(retSlot, G().isYawInverted() != 0); }

// The script counts languages from 1 when reading but sets the number as it
// stands; the scripts rely on both.
void DGetLanguage(int, int retSlot) { VM::ReturnNumber(retSlot, float(G().language() + 1)); }
// A stored language of 2 reads as 3, but setting 2 passes on 2. A script that hands back what it
// read must take one off first.
void DOptionsSetLanguage(int nargs, int retSlot) {
  G().languageSet(Int(nargs, 1));
  VM::ReturnNil(retSlot);
}

void DSetStringLoadedCB(int nargs, int retSlot) {
  // nargs counts the receiver, so 2 means a callback was given and 1 means none was, which clears
  // the old one. Other counts change nothing.
  if (nargs == 2)
    G().setStringLoadedCB(OverlayScript_Function(OptionsArg(nargs, 1)));
  else if (nargs == 1)
    G().setStringLoadedCB(static_cast<VM::VMObject*>(nullptr));
  VM::ReturnNil(retSlot);
}

void DGetString(int nargs, int retSlot) {
  OverlayScript_SayStringNotOnDisc("overlay:getstring", OptionsGiven(nargs, 1));
  ReturnWide(retSlot, reinterpret_cast<const unsigned short*>(DB_GetString(OptionsGiven(nargs, 1))));
}

// The width of the mask. Shifting a 32-bit value by 32 or more is undefined in C++, so both
// natives below test the range before they shift.
enum : int { USER_BITS = 32 };

// Bits outside the 32 there are are refused.
void DEnableUserBit(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const int bit = Int(nargs, 1);
  if (bit < 0 || bit >= USER_BITS) {
    VM::Error("overlay:enableuserbit - no user bit %d.\n", bit);
  } else if (o) {
    const VM::VarType* on = OptionsArg(nargs, 2);
    // A missing second value means on; a given one clears the bit unless it is the boolean true.
    // So (5) and (5, true) set mask 0x20, while (5, false) clears it, and so does (5, 1), because
    // a number is not a boolean.
    if (nargs >= 3 && !(on->type == VM::TYPE_BOOL && on->payload != 0))
      o->mnUserBits &= ~(1u << bit);
    else
      o->mnUserBits |= 1u << bit;
  }
  VM::ReturnNil(retSlot);
}

void DIsUserBitSet(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  const int bit = Int(nargs, 1);
  // An out-of-range bit reads as false without the error that setting it raises.
  TarnikObject_ReturnBool(retSlot, o && bit >= 0 && bit < USER_BITS && (o->mnUserBits >> bit & 1u));
}

void DNumControllersConnected(int, int retSlot) {
  ControllerMgr* c = ControllerMgr::mpInstance;
  VM::ReturnNumber(retSlot, c ? float(c->GetNumConnectedControllers()) : 0.0f);
}

// The sticks act as direction buttons on every channel with a device, for
// one update.
void DEnableAtd(int, int retSlot) {
  if (ControllerMgr* c = ControllerMgr::mpInstance) {
    for (int i = 0; i < OVERLAY_CHANNELS; ++i) {
      // Channels may have no input object or no device, and both are passed over. The flags are
      // added with OR, so others already set are kept.
      Input* input = c->channelInput[i];
      if (input && input->deviceType) input->flags |= INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS;
    }
  }
  VM::ReturnNil(retSlot);
}

// The count in each row includes the receiver: setnewsave has 3 for itself and "ns". A count of -1
// allows a varying number, with the optional arguments after the bar in the signature. Keep count,
// signature and the slots the function reads in step when changing a row.
const DScriptMethod kOptionMethods[] = {
    {"useextendedmem", 2, DUseExtendedMem, "overlay_useextendedmem", "a"},
    {"enablesaving", 2, Nothing, "overlay_enablesaving", "a"},
    {"iswidescreen", 1, DIsWideScreen, "overlay_ispwidescreen", ""},
    {"setinteracttextyoffset", 2, DSetInteractTextYOffset, "overlay_setinteracttextyoffset", "n"},
    {"numsavegames", 1, DNumSaveGames, "overlay_numsavegames", ""},
    {"getsavename", 2, DGetSaveName, "overlay_getsavename", "n"},
    {"getsavedescstring", 2, DGetSaveDescString, "overlay_getsavedescstring", "n"},
    {"getsavedescid", 2, DGetSaveDescId, "overlay_getsavedescid", "n"},
    {"issaveused", 2, DIsSaveUsed, "overlay_issaveused", "n"},
    {"isgamesaved", 2, DIsGameSaved, "overlay_isgamesaved", "n"},
    {"isdefaultname", 2, DIsDefaultName, "overlay_isdefaultname", "s"},
    {"setnewsave", 3, DSetNewSave, "overlay_setnewsave", "ns"},
    {"setdefaultsavename", 2, DSetDefaultSaveName, "overlay_setdefaultsavename", "s"},
    {"setdefaultsavedesc", 2, DSetDefaultSaveDesc, "overlay_setdefaultsavedesc", "a"},
    {"setdefaultsaveindex", 2, DSetDefaultSaveIndex, "overlay_setdefaultsaveindex", "n"},
    {"iscurrentplayerinput", 2, DIsCurrentPlayerInput, "overlay_iscurrentplayerinput", "n"},
    {"numsgstatusindices", 1, Nothing, "overlay_numsgstatusindices", ""},
    {"setsgstatusindex", 2, Nothing, "overlay_setsgstatusindex", "a"},
    {"deletesave", 2, DDeleteSave, "overlay_deletesave", "[sn]"},
    {"isvibration", 1, DIsVibration, "overlay_isvibration", ""},
    {"setvibration", 2, DSetVibration, "overlay_setvibration", "a"},
    {"setvolumebg", 2, DSetVolumeBg, "overlay_setvolumebg", "n"},
    {"setvolumesfx", 2, DSetVolumeSfx, "overlay_setvolumesfx", "n"},
    {"setvolumevoice", 2, DSetVolumeVoice, "overlay_setvolumevoice", "n"},
    {"getvolumebg", 1, DGetVolumeBg, "overlay_getvolumebg", ""},
    {"getvolumesfx", 1, DGetVolumeSfx, "overlay_getvolumesfx", ""},
    {"getvolumevoice", 1, DGetVolumeVoice, "overlay_getvolumevoice", ""},
    {"getaudiotype", 1, DGetAudioType, "overlay_getaudiotype", ""},
    {"setaudiotype", 2, DSetAudioType, "overlay_setaudiotype", "n"},
    {"issubtitles", 1, DIsSubtitles, "overlay_issubtitles", ""},
    {"setsubtitles", 2, DSetSubtitles, "overlay_setsubtitles", "a"},
    {"restorecontrollerdefaults", 1, DRestoreControllerDefaults, "overlay_restorecontrollerdefaults", ""},
    {"restoreaudiodefaults", 1, DRestoreAudioDefaults, "overlay_restoreaudiodefaults", ""},
    {"setpitchinversion", 2, DSetPitchInversion, "overlay_setpitchinversion", "a"},
    {"getpitchinversion", 1, DGetPitchInversion, "overlay_getpitchinversion", ""},
    {"setyawinversion", 2, DSetYawInversion, "overlay_setyawinversion", "a"},
    {"getyawinversion", 1, DGetYawInversion, "overlay_getyawinversion", ""},
    {"getlanguage", 1, DGetLanguage, "overlay_getlanguage", ""},
    {"setlanguage", 2, DOptionsSetLanguage, "overlay_setlanguage", "n"},
    {"setstringloadedcb", -1, DSetStringLoadedCB, "overlay_setstringloadedcb", "|f"},
    {"getstring", 2, DGetString, "overlay_getstring", "u"},
    {"enableuserbit", -1, DEnableUserBit, "overlay_enableuserbit", "n|a"},
    {"isuserbitset", 2, DIsUserBitSet, "overlay_isuserbitset", "n"},
    {"numcontrollersconnected", 1, DNumControllersConnected, "overlay_numcontrollersconnected", ""},
    {"enable_atd", 1, DEnableAtd, "overlay_enableatd", ""},
};
DSCRIPT_NATIVES("overlay", kOptionMethods);

}  // namespace

// The natives go through G() at each call, so what is put here counts from the next call on.
void OverlayServices_SetGameState(const OverlayGameState* gameState) { Services_Copy(&gGameState, gameState); }

// A reference to the one shared state, not a snapshot. The subtitle and movie code reads the
// subtitle switch and voice volume through it.
const OverlayGameState& OverlayServices_GameState() { return gGameState; }

void Overlay_AddOptionMethods(VM::VMObject* classTable) {
  // The count is taken from the array, so a new row needs no other change here.
  OverlayScript_AddMethods(classTable, kOptionMethods, int(std::size(kOptionMethods)));
}
