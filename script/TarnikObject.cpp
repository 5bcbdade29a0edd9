/*
 * Ties a native object to the table scripts hold, by way of a registry handle kept in the table's
 * hidden field. Table and handle are both made on demand, and the handle is written by
 * InitTarnikFields and again by TarnikActivate. The other way, GetThis goes from value to table to
 * handle to object, and gives null where a step fails.
 */
#include "script/TarnikObject.h"

#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"
#include "script/VMStore.h"

TarnikObject::TarnikObject() : mpTarnikTable(nullptr), mvTarnikHandle(0) {}

TarnikObject::~TarnikObject() {
  ClrTarnikTable();
  NativeRegistry_Unregister(mvTarnikHandle);
  mvTarnikHandle = 0;
}

// Registered the first time a script can see the object, once for its life.
NativeHandle TarnikObject::Handle() {
  if (!mvTarnikHandle) mvTarnikHandle = NativeRegistry_Register(this, TYPE_ID);
  return mvTarnikHandle;
}

void TarnikObject::SetHiddenField(u32 value) {
  if (mpTarnikTable) VM::SetTableUserdata(mpTarnikTable, HIDDEN_KEY, value);
}

void TarnikObject::InitTarnikFields(VM::VMObject* table) { VM::SetTableUserdata(table, HIDDEN_KEY, Handle()); }

bool TarnikObject::IsTarnikType(int typeId) { return static_cast<u32>(typeId) == TYPE_ID; }

VM::VMObject* TarnikObject::GetTarnikClass() { return nullptr; }

VM::VMObject* TarnikObject::GetTarnikTable() {
  if (!mpTarnikTable) {
    VM::VMObject* table = VM::NewTable(GetTarnikClass());
    if (!table) return nullptr;
    VM::LockObject(table);
    // Set before the virtual InitTarnikFields, so an override that calls GetTarnikTable gets this
    // table instead of making another.
    mpTarnikTable = table;
    InitTarnikFields(table);
  }
  return mpTarnikTable;
}

void TarnikObject::ClrTarnikTable() {
  if (!mpTarnikTable) return;
  // Scripts may keep the table after this lock goes, so its field is zeroed while the pointer is
  // still set; SetHiddenField does nothing without it.
  SetHiddenField(0);
  VM::UnlockObject(mpTarnikTable);
  mpTarnikTable = nullptr;
}

void TarnikObject::TarnikActivate() {
  GetTarnikTable();
  SetHiddenField(Handle());
}

void TarnikObject::TarnikDeactivate() {
  // Makes the table even here: one first made later would get the live handle from
  // InitTarnikFields and undo the deactivation.
  GetTarnikTable();
  SetHiddenField(0);
}

TarnikObject* TarnikObject::GetThis(const VM::VarType* value, int typeId) {
  if (!value || !VM::IsTable(value)) return nullptr;
  // Every method call reads its object: a live table is resolved here, a
  // stale handle said by VM::GetTable.
  const VM::VMObject* table = VMStore::Resolve(value->payload);
  if (!table || table->kind != VM::KIND_TABLE) table = VM::GetTable(value);
  const VM::VarType* hidden = nullptr;
  if (table && table->classTable == 0) {  // a plain table: its own entries alone
    const VM::TableEntry* e = VMStore::FindEntry(table, HIDDEN_KEY);
    hidden = e ? &e->value : nullptr;
  } else if (table) {
    hidden = VM::GetTableVar(table, HIDDEN_KEY);
  }
  if (!hidden || !VM::IsUserdata(hidden)) return nullptr;
  // Handle registers under the base TYPE_ID whatever the class, so IsTarnikType must tell classes
  // apart: asked for 0x1D953005, a TimerFunction passes and a plain TarnikObject gives null.
  TarnikObject* object = static_cast<TarnikObject*>(NativeRegistry_Resolve(VM::GetUserdata(hidden), TYPE_ID));
  return object && object->IsTarnikType(typeId) ? object : nullptr;
}

TarnikObject* TarnikObject::GetThis(int typeId) {
  // Argument 0 exists only when the running native function was given one.
  if (!VM::IsScriptContext() || VM::GetSafeStackIndex() < 1) return nullptr;
  return GetThis(VM::GetStack(0), typeId);
}

bool TarnikObject::IsCreated(const VM::VarType* value) { return GetThis(value, TYPE_ID) != nullptr; }

void TarnikObject::ReportMissing(const char* className, const char* methodName) {
  VM::Error("*** %s::%s - Error, could not find Tarnik Object ***\n", className, methodName);
}

void TarnikObject_ReturnBool(int retSlot, bool value) {
  // retSlot counts from the start of the whole stack, where SetBool(int) would count from the
  // running frame.
  if (retSlot != -1) VM::SetBool(&VM::maFullStack[retSlot], value ? 1 : 0);
}

// Built-ins: a missing argument reads as nil.
namespace {
const VM::VarType* Arg0(int nargs) {
  static const VM::VarType kNil = {VM::TYPE_NIL, 0, 0};
  return nargs >= 1 ? VM::GetStack(0) : &kNil;
}
}  // namespace

void TarnikObject::DIsCreated(int nargs, int retSlot) { TarnikObject_ReturnBool(retSlot, IsCreated(Arg0(nargs))); }

// Tests the value's type alone, so a deactivated object's table still gives true here but false
// from DIsCreated.
void TarnikObject::DIsTable(int nargs, int retSlot) { TarnikObject_ReturnBool(retSlot, VM::IsTable(Arg0(nargs))); }

void TarnikObject::DIsUserdata(int nargs, int retSlot) {
  TarnikObject_ReturnBool(retSlot, VM::IsUserdata(Arg0(nargs)));
}

void TarnikObject::DPauseScriptTimer(int nargs, int) { DScriptMgr::Pause(VMNativeArgs_Flag(Arg0(nargs))); }
