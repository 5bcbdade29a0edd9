// The "overlay" script class: the class table built from the rows of the
// files that serve it, and the deferred registrations the overlay drains one
// a frame. Every method works on the overlay singleton.
#pragma once
#include "script/VM.h"

struct DScriptMethod;
class TarnikObject;

// The class table, locked while it exists; null before the first overlay.
extern VM::VMObject* Overlay_pClassTable;

// Argument slot of a method's call (0 the object); nil past the count, and
// a nil handed is one whose payload is 0.
const VM::VarType* OverlayScript_Arg(int nargs, int slot);
// A number truncated to an integer; absent when the value is no number, or
// one no int holds (infinite, NaN, past the range: said as a wrong argument).
int OverlayScript_Int(const VM::VarType* value, int absent);
// An 8-bit or wide string into out (units, at least 1, the terminator
// included), cut to fit; false, with out empty, for any other value.
bool OverlayScript_Wide(const VM::VarType* value, unsigned short* out, int units);
// The function a value holds; null for any other value.
VM::VMObject* OverlayScript_Function(const VM::VarType* value);
// Holds the function locked (null for none) in place of what the slot held.
void OverlayScript_Keep(VM::VMObject** slot, VM::VMObject* function);
// Calls the function (nothing for null) with copies of the values; it stays
// locked while it runs, so a script that lets go of it meanwhile does not
// free it under the call.
void OverlayScript_Call(VM::VMObject* function, const VM::VarType* args, int nargs);
// Says, at the script's place, a streamed texture the native ("overlay:addtexturestr")
// names that no stream file of the disc holds, by the name the script wrote
// ('t_menu', its identifier where none is kept): it is never drawn, and an
// element that waits for it waits in vain. Nothing for no name (0), nor while a
// stream file is still being read, which may hold it.
void OverlayScript_SayTextureNotOnDisc(const char* native, u32 id);
// A name as the script wrote it where its code gave it ('t_menu'), or its
// identifier (0x1EEB85F6).
struct OverlayScriptName {
  char text[272];
};
OverlayScriptName OverlayScript_NameOf(u32 id);
// The same for a texture an element binds by its name as it draws
// ("overlay:addtexture"): one no dataset the database holds and no stream file
// of the disc holds. Nothing while the database or the streams are still
// reading, which may bring it.
void OverlayScript_SayBoundTextureNotOnDisc(const char* native, u32 id);
// Says a string id no string file of the disc holds (its text is empty):
// nothing for no id (0), nor while no string file has been read whole.
void OverlayScript_SayStringNotOnDisc(const char* native, u32 id);
// Says a text size word that is none of the text printer's three ("small",
// "normal", "big"): the text is drawn at whatever size was set before it.
// Nothing for no word (0).
void OverlayScript_SayTextSizeNotKnown(const char* native, u32 id);
// The element of the running method, or null after the method's
// missing-object line ("*** TextElement::DSetColor - Error, could not find
// Tarnik Object ***"): an element released (by the script, or by the game
// past a wait it held) is no longer one.
TarnikObject* OverlayScript_This(int typeId, const char* className, const char* method);
template <class T>
T* OverlayScript_This(const char* className, const char* method) {
  return static_cast<T*>(OverlayScript_This(int(T::TYPE_ID), className, method));
}
// Adds the rows to the class table, each long name its own or "overlay_<name>".
void OverlayScript_AddMethods(VM::VMObject* classTable, const DScriptMethod* methods, int count);
// The rows of the menu and save/load states, and of the cursors.
void Overlay_AddMenuMethods(VM::VMObject* classTable);
void Overlay_AddCursorMethods(VM::VMObject* classTable);
// The element creators, and the option and save-slot rows.
void Overlay_AddCreatorMethods(VM::VMObject* classTable);
void Overlay_AddOptionMethods(VM::VMObject* classTable);
// Builds the class table from the rows, once.
void InitOverlayClassTable();
// Unlocks and forgets the class table.
void DestroyOverlayClassTable();
// Registers the newest deferred method, if any, and forgets it.
void Overlay_RegisterNextDFun();
