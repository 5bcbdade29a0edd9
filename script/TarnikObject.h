// The base of every native object that scripts can see. Scripts hold the
// object's script table: a table whose class table holds the class's native
// methods and whose hidden field "_tarnikobject" holds the object's handle in
// the native-object registry (never its address). A method turns argument 0
// back into the object with GetThis, which gives null for a destroyed or
// deactivated object and for an object of another class.
//
// A scripted class keeps one static class-table pointer and two statics:
// GetTarnikClass() builds the table on first use (DScriptMgr::AddClassFunction
// for every method) and DestroyTarnikClass() releases it. Its IsTarnikType is
// true for its own type id and otherwise returns TarnikObject::IsTarnikType.
// Main thread only.
#pragma once
#include "core/Mem.h"
#include "script/NativeRegistry.h"
#include "script/VM.h"

class TarnikObject {
 public:
  MEM_CLASS_ALLOC
  static constexpr u32 TYPE_ID = 0xF4A4934F;     // identifier of "tarnikobject"
  static constexpr u32 HIDDEN_KEY = 0xAEFFF1E6;  // identifier of "_tarnikobject"

  TarnikObject();
  virtual ~TarnikObject();
  TarnikObject(const TarnikObject&) = delete;
  TarnikObject& operator=(const TarnikObject&) = delete;

  // Fills a new script table; the base stores this object's handle under the
  // hidden key. Subclasses may add fields and call the base.
  virtual void InitTarnikFields(VM::VMObject* table);
  virtual bool IsTarnikType(int typeId);
  // The class table of new script tables; the base has none.
  virtual VM::VMObject* GetTarnikClass();

  // The script table, made and locked on first use.
  VM::VMObject* GetTarnikTable();
  // Cuts the script table off this object and drops the object's lock.
  void ClrTarnikTable();
  void TarnikActivate();
  void TarnikDeactivate();

  // Whether the value is a table whose hidden field names a live object.
  static bool IsCreated(const VM::VarType* value);
  static TarnikObject* GetThis(const VM::VarType* value, int typeId);
  // GetThis of argument 0 of the running native function.
  static TarnikObject* GetThis(int typeId);
  // "*** Class::Method - Error, could not find Tarnik Object ***"
  static void ReportMissing(const char* className, const char* methodName);

  // The object's handle in the native-object registry, registered on first
  // use; it goes stale when the object is destroyed, so a holder that may
  // outlive the object resolves it before each use.
  NativeHandle Handle();

  static void DIsCreated(int nargs, int retSlot);
  static void DIsTable(int nargs, int retSlot);
  static void DIsUserdata(int nargs, int retSlot);
  static void DPauseScriptTimer(int nargs, int retSlot);

 protected:
  VM::VMObject* mpTarnikTable;

 private:
  void SetHiddenField(u32 value);
  NativeHandle mvTarnikHandle;
};

// Writes a boolean result (nothing when the caller wants none).
void TarnikObject_ReturnBool(int retSlot, bool value);
