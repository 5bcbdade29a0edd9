// What scripts see of containers: the "componentcontainer" class and the
// global "componentmgr" that makes containers.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>

#include "core/Matrix.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "data/RomInstanceStr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "script/ScriptMgr.h"

// Both tables are built on first demand and kept here; while a pointer is null, the next call that
// needs the table tries to build it again.
VM::VMObject* ComponentContainer_pClassTable = nullptr;
VM::VMObject* ComponentMgr_pClassTable = nullptr;

namespace {

const u32 kComponentMgrGlobal = 0xAF1306DE;  // "componentmgr"

// The container a native runs on; the misuse is reported when there is none.
ComponentContainer* This(int retSlot, const char* method) {
  // Nil goes in first, so a native that leaves early on a bad receiver or bad arguments has
  // already set its result.
  VM::ReturnNil(retSlot);
  auto* self = static_cast<ComponentContainer*>(TarnikObject::GetThis(int(ComponentContainer::TYPE_ID)));
  if (!self) TarnikObject::ReportMissing("ComponentContainer", method);
  return self;
}

// Argument slot's container, or null when it holds anything else (another
// class's object included).
ComponentContainer* ContainerArg(int nargs, int slot) {
  // Slot 0 is the object before the colon and nargs counts it: container:addchild(c, true, false)
  // arrives with nargs 4 and c in slot 1.
  if (slot >= nargs) return nullptr;
  return static_cast<ComponentContainer*>(TarnikObject::GetThis(VM::GetStack(slot), int(ComponentContainer::TYPE_ID)));
}

// The count is tested first, so VM::IsBool is not asked about a slot past the arguments.
bool BoolArg(int nargs, int slot) { return slot < nargs && VM::IsBool(slot); }

void DName(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DName");
  if (!self) return;
  const bool ofParent = nargs == 2 && BoolArg(nargs, 1) && VM::GetBool(1);
  // With true as the argument the result is the parent's identifier; a container that has no
  // parent answers with its own even then.
  VM::ReturnUserdata(retSlot, ofParent && self->parent ? self->parent->id : self->id);
}

void DMessage(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DMessage");
  if (!self) return;
  // The short form passes 0 as the second value, the same as message('msg', false).
  if (nargs == 2 && VM::IsUserdata(1))
    self->SendMsg(int(VM::GetUserdata(1)), 0);
  else if (nargs == 3 && VM::IsUserdata(1) && VM::IsBool(2))
    self->SendMsg(int(VM::GetUserdata(1)), VM::GetBool(2));
  else
    VM::Error("Syntax is container:message('msg')");
}

// A script lets go of a lock it was given (the one componentmgr:create hands
// over); the world's objects it only borrows through world:obj.
void DRelease(int, int retSlot) {
  ComponentContainer* self = This(retSlot, "DRelease");
  if (!self) return;
  if (self->locks == 0) {
    VM::Error("container:release - Error, container 0x%08x holds no lock", self->id);
    return;
  }
  // The city's claim matters only for the last lock: with two locks a container placed by the city
  // still gets through to Release(), with one it is refused.
  if (self->locks == 1 && self->HeldByCity()) {
    VM::Error("container:release - Error, container 0x%08x is placed by the city, which holds its last lock; it stays",
              self->id);
    return;
  }
  // Nothing may read self after this call, because giving up the last lock can end the container's
  // life.
  self->Release();
}

void DAddChild(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DAddChild");
  if (!self) return;
  // Fetching the argument before the count is tested is fine, as ContainerArg gives null for a
  // slot that was not passed.
  ComponentContainer* child = ContainerArg(nargs, 1);
  if (nargs < 4 || !child || !BoolArg(nargs, 2) || !BoolArg(nargs, 3)) {
    VM::Error("Syntax is container:addchild(child, isownedbyparent, islocalspace)");
    return;
  }
  if (!self->AddChild(child, VM::GetBool(2), VM::GetBool(3)))
    VM::Error("container:addchild - Error, 0x%08x is this container, an ancestor of it or already its child",
              child->id);
}

void DRemoveChild(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DRemoveChild");
  if (!self) return;
  ComponentContainer* child = ContainerArg(nargs, 1);
  if (nargs < 2 || !child) {
    VM::Error("Syntax is container:removechild(child)");
    return;
  }
  // Detach takes no parent, so without this test a script could pull a child off some other
  // container. A child with no parent at all also ends up here, since null differs from self.
  if (child->parent != self) {
    VM::Error("container:removechild - Error, 0x%08x is not a child of 0x%08x", child->id, self->id);
    return;
  }
  child->Detach();
}

void DIsAttached(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  // The receiver is looked up as a plain argument instead of through This, so anything that is not
  // a container gives false and no report.
  const ComponentContainer* self = ContainerArg(nargs, 0);
  // A retSlot of -1 means there is no slot for a result, and it would index before the start of
  // the stack array.
  if (retSlot != -1) VM::SetBool(&VM::maFullStack[retSlot], self && self->parent ? 1 : 0);
}

void DGetPosition(int, int retSlot) {
  ComponentContainer* self = This(retSlot, "DGetPosition");
  if (!self) return;
  // The angle in the table is a constant 0, so a script cannot learn from it which way the
  // container faces.
  VM::ReturnTable(retSlot, DScriptMgr::PosAngle2Table(self->GetCompPos(), 0.0f));
}

// The matrix is a flat array of four rows of four, so row 3 starts at index 3 x 4 = 12 and holds
// the position. Elements 0 to 11, the rotation, are left as they were.
void SetRow3(Mtx_t* m, const V_t& p) {
  m->m[12] = p.x;
  m->m[13] = p.y;
  m->m[14] = p.z;
  m->m[15] = 1.0f;
}

void DSetPosition(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DSetPosition");
  if (!self || nargs < 2 || !VM::IsTable(1)) return;
  V_t position;
  float angle;
  DScriptMgr::Table2PosAngle(VM::GetTable(1), &position, &angle);
  // Only row 3 changes in either matrix, so the container keeps its rotation; the angle read from
  // the table is not used.
  SetRow3(&self->world, position);
  SetRow3(&self->local, position);
  self->flags |= CONTAINER_MOVABLE;
}

void DCopyMatrix(int nargs, int retSlot) {
  ComponentContainer* self = This(retSlot, "DCopyMatrix");
  if (!self) return;
  const ComponentContainer* other = ContainerArg(nargs, 1);
  if (!other) {
    VM::Error("container:copymatrix - Error, the argument is not a container");
    return;
  }
  // Unlike setposition this takes over the rotation too. Both matrices come from the other
  // container's world matrix, and its local matrix is not read.
  self->world = other->world;
  self->local = other->world;
  self->flags |= CONTAINER_MOVABLE;
}

void DReset(int, int retSlot) {
  if (ComponentContainer* self = This(retSlot, "DReset")) self->PersistenceReset();
}

// The second column counts the receiver as well, so the 4 of addchild stands for three script
// arguments. GetTarnikClass takes the row count from the array itself, so a new row needs no
// number changed elsewhere.
const DScriptMethod kContainerMethods[] = {
    // name and message tell their forms apart by count, and message says its
    // own words for any other form; addchild, removechild and the manager's
    // create say theirs for arguments of another kind.
    {"name", -1, DName, nullptr, "|a"},
    {"message", -1, DMessage, nullptr, "|aa"},
    {"release", 1, DRelease, nullptr, ""},
    {"addchild", 4, DAddChild, nullptr, "|aaa"},
    {"removechild", 2, DRemoveChild, nullptr, "|a"},
    {"isattached", 1, DIsAttached, nullptr, ""},
    {"getposition", 1, DGetPosition, nullptr, ""},
    {"setposition", 2, DSetPosition, nullptr, "t"},
    {"copymatrix", 2, DCopyMatrix, nullptr, "t"},
    {"reset", 1, DReset, nullptr, ""},
};
DSCRIPT_NATIVES("componentcontainer", kContainerMethods);

// ('name', position, instantdelete): the placement faces the table's angle
// about the vertical axis. False when the arguments have another form.
bool PlacementArgs(int nargs, Mtx_t* placement) {
  // On false the placement has not been written, and the callers' matrix is uninitialised, so they
  // must return without reading it.
  if (nargs < 4 || !VM::IsUserdata(1) || !VM::IsTable(2) || !VM::IsBool(3)) return false;
  V_t position;
  float angle;
  DScriptMgr::Table2PosAngle(VM::GetTable(2), &position, &angle);
  // The table's angle is turned into a rotation measured from a quarter turn: angle 0 gives pi/2,
  // and angle pi/2 gives 0. Row 3 is filled in afterwards by SetRow3.
  Mtx_EulerY(placement, float(M_PI / 2) - angle);
  SetRow3(placement, position);
  return true;
}

// The container is dereferenced here, so both callers deal with a failed creation before they come
// this far.
void ReturnContainer(int retSlot, ComponentContainer* c) { VM::ReturnTable(retSlot, c->GetTarnikTable()); }

void DCreate(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  Mtx_t placement;
  if (!PlacementArgs(nargs, &placement)) {
    VM::Error(
        "ComponentContainerMgr::DCreate - Error, Syntax is componentmgr:create('archetype', position, instantdelete) "
        "***\n");
    return;
  }
  const u32 archetype = VM::GetUserdata(1);
  ComponentContainer* c =
      ComponentContainerMgr::CreateContainer(&placement, int(archetype), VM::GetBool(3), 0, 0, nullptr);
  // The archetype is looked up only after a failure, to choose the message. Without an archetype
  // manager nothing can be looked up, and the pool message below is given.
  if (!c && ArchetypeMgr::mpMgr && !ArchetypeMgr::Find(int(archetype))) {
    // Not a full pool: the archetype the script names is nowhere.
    char files[ArchetypeMgr::FILE_NAMES_TEXT];
    ArchetypeMgr::FileNames(files, sizeof files);
    VM::Error(
        "ComponentContainerMgr::DCreate - Error, Couldn't create container: the archetype %s is in no archetype "
        "file read (%s)\n",
        NamesGiven_Show(archetype).text, files[0] ? files : "none");
    return;
  }
  if (!c) {
    VM::Error("ComponentContainerMgr::DCreate - Error, Couldn't create container, no space left in pool\n");
    return;
  }
  ReturnContainer(retSlot, c);
}

void DCreateFromRomInstance(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  Mtx_t placement;
  if (!PlacementArgs(nargs, &placement)) {
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Syntax is "
        "componentmgr:createfromrominstance('name', position, instantdelete) ***\n");
    return;
  }
  const u32 name = VM::GetUserdata(1);
  RomInstanceStr* entry = RomInstanceStr::Create(int(name), 0, 0);
  if (!entry) {
    // A name the reverse table knows is printed in single quotes; otherwise the text from
    // NamesGiven_Show is printed without them.
    const char* known = Ostvale::ReverseCrc32MgrSingleton::Instance()->Find(Ostvale::Crc32(int(name)));
    VM::Error("ComponentContainerMgr::DCreateFromRomInstance - Error, couldn't find rom instance %s%s%s",
              known ? "'" : "", known ? known : NamesGiven_Show(name).text, known ? "'" : "");
    return;
  }
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&placement, entry, VM::GetBool(3), 0, nullptr);
  // The entry is needed only while the container is being made. Letting it go before the null test
  // covers the failure path as well.
  entry->Delete(0);
  if (!c) {
    VM::Error(
        "ComponentContainerMgr::DCreateFromRomInstance - Error, Couldn't create container, no space left in pool\n");
    return;
  }
  ReturnContainer(retSlot, c);
}

const DScriptMethod kMgrMethods[] = {
    {"create", 4, DCreate, nullptr, "|aaa"},
    {"createfromrominstance", 4, DCreateFromRomInstance, nullptr, "|aaa"},
};
DSCRIPT_NATIVES("componentmgr", kMgrMethods);

}  // namespace

VM::VMObject* ComponentContainer::GetTarnikClass() {
  if (!ComponentContainer_pClassTable)
    ComponentContainer_pClassTable =
        DScriptMgr::NewClassTable("componentcontainer", kContainerMethods, int(std::size(kContainerMethods)));
  return ComponentContainer_pClassTable;
}

void ComponentContainerMgr::RegisterScriptClasses() {
  if (!ComponentMgr_pClassTable)
    ComponentMgr_pClassTable = DScriptMgr::NewClassTable("componentmgr", kMgrMethods, int(std::size(kMgrMethods)));
  // The global is set on each call, so a repeated call binds the same table again. If the table
  // could not be made, the global is left alone.
  if (ComponentMgr_pClassTable) VM::SetVarTable(kComponentMgrGlobal, ComponentMgr_pClassTable);
}

void ComponentContainerMgr::ReleaseScriptClasses() {
  // The addresses of the pointers are passed, not the tables, so that they can be cleared: the
  // functions above build a new table only when they find null, and a pointer left set would hand
  // out a released one.
  for (VM::VMObject** table : {&ComponentContainer_pClassTable, &ComponentMgr_pClassTable}) VM::ReleaseObject(table);
}
