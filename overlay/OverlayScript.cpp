/*
 * Builds and serves the class table behind the "overlay" script object, and holds the helpers its
 * natives share for arguments, callbacks and messages. A native reads its arguments through
 * OverlayScriptArg, acts on Overlay::mpOverlay if there is one, and writes its result to retSlot
 * either way. InitOverlayClassTable gathers the rows into one locked table. Functions queued with
 * AddDFun wait in gDeferred until Overlay_RegisterNextDFun moves them into that table, one per
 * call.
 */
#include "overlay/OverlayScript.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/Crc32.h"
#include "data/DB.h"
#include "data/StreamMgr.h"
#include "overlay/Overlay.h"
#include "overlay/OverlayScreen.h"
#include "render/TexRomStr.h"
#include "script/ScriptMgr.h"
#include "script/ScriptSites.h"
#include "script/TarnikObject.h"
#include "script/VMNativeArgs.h"
#include "sdk/os/OS.h"

VM::VMObject* Overlay_pClassTable = nullptr;

namespace {

const VM::VarType kScriptNil = {VM::TYPE_NIL, 0, 0};
// A nil keeps the payload its slot last held: it is handed as the nil that
// is 0, so that no value taken as given is an earlier one.
const VM::VarType* OverlayScriptArg(int nargs, int slot) {
  // The count is tested before the stack is read, so a slot past the arguments is never looked up.
  return slot < nargs && VM::GetStack(slot)->type != VM::TYPE_NIL ? VM::GetStack(slot) : &kScriptNil;
}

void DEnable(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->mnElementsVisible = 1;
  VM::ReturnNil(retSlot);
}

void DDisable(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->mnElementsVisible = 0;
  VM::ReturnNil(retSlot);
}

void DEnablePause(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->mnPauseEnabled = u8(VMNativeArgs_Flag(OverlayScriptArg(nargs, 1)));
  VM::ReturnNil(retSlot);
}

void DIsPaused(int, int retSlot) {
  TarnikObject_ReturnBool(retSlot, Overlay::mpOverlay && Overlay::mpOverlay->IsPaused());
}

void DIsGameLock(int, int retSlot) {
  TarnikObject_ReturnBool(retSlot, Overlay::mpOverlay && Overlay::mpOverlay->IsGameLock());
}

void DIsStreamedLoading(int, int retSlot) {
  // Without an overlay this answers false, the same as when preloading is done.
  TarnikObject_ReturnBool(retSlot, Overlay::mpOverlay && !Overlay::mpOverlay->IsPreloadFinished());
}

// The overlay keeps the function locked for as long as it holds it.
void DRegisterTextureStrReadyCB(int nargs, int retSlot) {
  Overlay* o = Overlay::mpOverlay;
  if (o) {
    const VM::VarType* v = OverlayScriptArg(nargs, 1);
    VM::VMObject* function = VM::IsFunction(v) ? VM::GetFunction(v) : nullptr;
    // The new function is locked before the old one is let go, so registering the same function
    // again leaves no moment without a lock on it. An argument that is no function stores null and
    // so clears the callback.
    if (function) VM::LockObject(function);
    if (o->mpTextureReadyCB) VM::UnlockObject(o->mpTextureReadyCB);
    o->mpTextureReadyCB = function;
  }
  VM::ReturnNil(retSlot);
}

void DSetSystemCondition(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) {
    o->SetSystemCondition(VMNativeArgs_Flag(OverlayScriptArg(nargs, 1)) ? 1 : 0);
    // Set on each call, even when the condition keeps its value.
    o->mnSystemConditionChanged = 1;
  }
  VM::ReturnNil(retSlot);
}

void DSetSaveState(int nargs, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->mnSaveState = u8(VMNativeArgs_Flag(OverlayScriptArg(nargs, 1)));
  VM::ReturnNil(retSlot);
}

void DRemoveAllElement(int, int retSlot) {
  if (Overlay* o = Overlay::mpOverlay) o->RemoveAllElements();
  VM::ReturnNil(retSlot);
}

// The counts above 0 include the object in slot 0: "enablepause" takes one argument and says 2,
// and its native reads slot 1.
const DScriptMethod kOverlayMethods[] = {
    {"enable", 1, DEnable, "overlay_enable", ""},
    {"disable", 1, DDisable, "overlay_disable", ""},
    {"enablepause", 2, DEnablePause, "overlay_enablepause", "a"},
    {"ispaused", -1, DIsPaused, "overlay_ispaused", ""},
    {"isgamelock", 1, DIsGameLock, "overlay_isgamelock", ""},
    {"isstreamedloading", 1, DIsStreamedLoading, "overlay_isstreamedloading", ""},
    {"registertexturestrreadycb", 2, DRegisterTextureStrReadyCB, "overlay_registertexturestrreadycb", "|a"},
    {"setsystemcondition", 2, DSetSystemCondition, "overlay_setsystemcondition", "a"},
    {"setsavestate", 2, DSetSaveState, "overlay_setsavestate", "a"},
    {"removeallelement", 1, DRemoveAllElement, "overlay_removeallelement", ""},
};
DSCRIPT_NATIVES("overlay", kOverlayMethods);

// A registration waiting for the class table. The name pointers are kept as given, so the strings
// must live until the entry is registered.
struct DFun {
  const char* name;
  const char* longName;
  int nargs;
  VM::NativeFn native;
  void* userData;
};

enum : int { DEFERRED_FUNCTIONS = 4 };
DFun gDeferred[DEFERRED_FUNCTIONS];
// Both the number waiting and the index of the next free entry; gDeferred is filled and emptied
// from this end.
int gDeferredCount = 0;

}  // namespace

const VM::VarType* OverlayScript_Arg(int nargs, int slot) { return OverlayScriptArg(nargs, slot); }

int OverlayScript_Int(const VM::VarType* value, int absent) {
  s32 n = 0;
  // IsNumber is asked first, so a value of another type gives absent without reaching
  // VMNativeArgs_Int.
  return VM::IsNumber(value) && VMNativeArgs_Int(value, &n) ? n : absent;
}

bool OverlayScript_Wide(const VM::VarType* value, unsigned short* out, int units) {
  int n = 0;
  out[0] = 0;  // a caller that reads past a false reads an empty name, not what it never wrote
  if (value->type == VM::TYPE_UCSTRING) {
    const VM::VMObject* text = VM::ValueObject(value);  // null for a string gone (said)
    const u16* s = text ? text->wtext : nullptr;
    // Stops one unit short to leave room for the terminator: with units 4, "menu" becomes "men"
    // and the 0 goes to out[3]. A null text copies nothing, and the call still answers true with
    // an empty name.
    for (; s && s[n] && n < units - 1; ++n) out[n] = s[n];
  } else if (value->type == VM::TYPE_STRING) {
    const char* s = VM::StringText(VM::ValueObject(value));
    // The u8 cast stops a signed char from spreading its sign: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9. Bytes are widened one for one, with no decoding.
    for (; s && s[n] && n < units - 1; ++n) out[n] = u8(s[n]);
  } else {
    return false;
  }
  out[n] = 0;
  return true;
}

VM::VMObject* OverlayScript_Function(const VM::VarType* value) {
  return VM::IsFunction(value) ? VM::GetFunction(value) : nullptr;
}

void OverlayScript_Keep(VM::VMObject** slot, VM::VMObject* function) { VM::HoldObject(slot, function); }

void OverlayScript_Call(VM::VMObject* function, const VM::VarType* args, int nargs) {
  if (!function) return;
  VM::LockObject(function);
  DScriptMgr::CallWith(function, args, nargs);
  VM::UnlockObject(function);
}

namespace {

// Whether the stream files hold the texture: 1, 0, or -1 while they cannot
// tell (none up, or their tables still being read).
int StreamsHoldTexture(u32 id) {
  if (!StreamMgr::mpMgr || !StreamMgr::isReady()) return -1;
  return StreamMgr::Holds(id, STREAM_TYPE_TEXTURE) ? 1 : 0;
}

void SayNoTexture(const char* native, u32 id) {
  VM::Error("%s - texture %s is on no disc file; it is never drawn.\n", native, OverlayScript_NameOf(id).text);
}

}  // namespace

// The text sits inside the returned struct, so a caller may pass .text straight to a message: the
// temporary lives until that full expression ends. A longer name is cut to fit the buffer.
OverlayScriptName OverlayScript_NameOf(u32 id) {
  OverlayScriptName out;
  if (const char* name = ScriptSites_QuotedName(id))
    std::snprintf(out.text, sizeof out.text, "'%s'", name);
  else
    std::snprintf(out.text, sizeof out.text, "0x%08X", id);
  return out;
}

void OverlayScript_SayTextureNotOnDisc(const char* native, u32 id) {
  // Compares with 0 and not with "not 1", so the -1 of streams that cannot tell yet stays quiet.
  if (id != 0 && StreamsHoldTexture(id) == 0) SayNoTexture(native, id);
}

void OverlayScript_SayBoundTextureNotOnDisc(const char* native, u32 id) {
  // A texture binds by its name from a dataset loaded, or from a stream
  // entry once its file's bytes are in; with no stream manager up the
  // datasets alone tell.
  if (id == 0 || !DB_pDB || DB_Pending() != 0 || DB_GetTex(id)) return;
  const int streams = StreamsHoldTexture(id);
  // Streams answering 0 go on to the message and 1 ends here. The -1 splits: with a manager up its
  // tables are still being read, so nothing is said; with none, the datasets have already answered
  // no and the message stands.
  if (streams == 1 || (streams == -1 && StreamMgr::mpMgr)) return;
  SayNoTexture(native, id);
}

void OverlayScript_SayStringNotOnDisc(const char* native, u32 id) {
  if (id != 0 && DB_HoldsString(id) == 0)
    VM::Error("%s - string %s is in no string file of the disc; its text is empty.\n", native,
              OverlayScript_NameOf(id).text);
}

void OverlayScript_SayTextSizeNotKnown(const char* native, u32 id) {
  static const char* const kSizes[] = {"small", "normal", "big"};
  // The 3 is the length of kSizes and must change with it.
  VMNativeArgs_Word(native, "text size", id, kSizes, 3, "the text takes the size set before it");
}

TarnikObject* OverlayScript_This(int typeId, const char* className, const char* method) {
  TarnikObject* o = TarnikObject::GetThis(typeId);
  if (!o) TarnikObject::ReportMissing(className, method);
  return o;
}

void OverlayScript_AddMethods(VM::VMObject* classTable, const DScriptMethod* methods, int count) {
  DScriptMgr::AddClassMethods(classTable, "overlay", methods, count);
}

// Callers may ask again at no cost, since a built table returns at once. The global is set last,
// so a failed NewTable leaves it null and the next call tries again. The lock taken here is the
// one DestroyOverlayClassTable gives back.
void InitOverlayClassTable() {
  if (Overlay_pClassTable) return;
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return;
  VM::LockObject(table);
  OverlayScript_AddMethods(table, kOverlayMethods, int(std::size(kOverlayMethods)));
  Overlay_AddScreenMethods(table);
  Overlay_AddMenuMethods(table);
  Overlay_AddCursorMethods(table);
  Overlay_AddCreatorMethods(table);
  Overlay_AddOptionMethods(table);
  Overlay_pClassTable = table;
}

void DestroyOverlayClassTable() {
  if (Overlay_pClassTable) VM::UnlockObject(Overlay_pClassTable);
  // Cleared so that the next InitOverlayClassTable builds a fresh table and does not take the
  // released one for its own.
  Overlay_pClassTable = nullptr;
}

// Queues a function for later registration; answers 1 when it was queued, 0 when the four entries
// are taken. An entry becomes free again as Overlay_RegisterNextDFun takes it out.
int Overlay::AddDFun(const char* shortName, const char* longName, int nargs, VM::NativeFn fn, void* userData) {
  if (gDeferredCount >= DEFERRED_FUNCTIONS) {
    OSReport("Overlay::AddDFun: no room for \"%s\"\n", shortName ? shortName : "");
    return 0;
  }
  gDeferred[gDeferredCount++] = {shortName, longName, nargs, fn, userData};
  return 1;
}

void Overlay::RegisterDFun(const char* shortName, const char* longName, int nargs, VM::NativeFn fn, void* userData) {
  // Builds the table on demand, so this may be called before anything else has built it; if that
  // fails, nothing is registered.
  InitOverlayClassTable();
  if (Overlay_pClassTable) DScriptMgr::AddClassFunction(Overlay_pClassTable, shortName, longName, nargs, fn, userData);
}

void Overlay_RegisterNextDFun() {
  if (gDeferredCount == 0) return;
  // Takes from the end: after adding A, B and C, three calls register C, B, then A. The entry is
  // copied out and the count lowered before the registration runs.
  const DFun f = gDeferred[--gDeferredCount];
  Overlay::RegisterDFun(f.name, f.longName, f.nargs, f.native, f.userData);
}
