// The way every engine component type is built, written once.
//
// A type is a class over ComponentOf<Type, Params>, where Params is its
// parameter block: a struct of be_ fields (list fields be_Ptr32) whose size
// and row offsets are static_asserted, because archetype files hold the
// block's bytes in exactly that layout. The class says
//
//   COMPONENT_TYPE(id, priority, a<Type>StructDesc)
//
// (its identifier, Crc32 of the type word; its factory's order within a
// depth; its parameter table, an array declared with its bound) and has its
// constructor (int name, ComponentContainer* owner, void* defaults),
// which passes the three on to ComponentOf and then starts its runtime
// fields. Its source file then says COMPONENT_FACTORY(Type): the factory
// class <Type>Factory and its one static instance, which registers the type
// (the floor libraries link whole, so nothing needs to name it).
//
// A type that scripts can see derives from ScriptedComponentOf instead and
// supplies static const ComponentScriptClass& ScriptClass(), its methods.
//
// Types draw their random numbers from SysRand_Next, never the C library, so
// that a recorded run repeats.
#pragma once
#include <cstring>
#include <iterator>

#include "entity/ArchetypeMgr.h"
#include "entity/Component.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentFactory.h"
#include "script/ScriptMgr.h"
#include "script/TarnikObject.h"

#define COMPONENT_TYPE(typeId, priority, structDesc)                   \
  static constexpr u32 TYPE_ID = typeId;                               \
  static constexpr int PRIORITY = priority;                            \
  static constexpr ComponentStructDescEntry* STRUCT_DESC = structDesc; \
  static constexpr int STRUCT_DESC_COUNT = int(std::size(structDesc));

// Base is Component, or a base of a family of types built on it.
template <class T, class Params, class Base = Component>
class ComponentOf : public Base {
 public:
  using ParamBlock = Params;

  u32 GetType() override { return T::TYPE_ID; }
  // Applies the component's own records over its block; the name, the
  // owner's identifier and arg only label diagnostics.
  void LoadParams(const ComponentHeader* records, int arg) override {
    const int name = int(this->GetName());
    Component_InitStruct(&mParams, sizeof(Params), records, unsigned(T::STRUCT_DESC_COUNT), T::STRUCT_DESC, name,
                         this->container_ ? int(this->container_->id) : 0, arg);
  }
  const Params& GetParams() const { return mParams; }

 protected:
  // The archetype's block is exactly the registered size, sizeof(Params).
  ComponentOf(int name, ComponentContainer* owner, const void* defaults) : Base(name, owner) {
    if (defaults)
      std::memcpy(&mParams, defaults, sizeof(Params));
    else
      std::memset(&mParams, 0, sizeof(Params));
  }

  Params mParams;
};

template <class T>
class ComponentFactoryOf : public ComponentFactory {
 public:
  static inline ComponentFactoryOf* mpFactory = nullptr;

  // Static initialisation: allocates nothing.
  ComponentFactoryOf() {
    mpFactory = this;
    ComponentFactoryMgr::PreRegister(this);
  }
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register(int(T::TYPE_ID), this);
    ArchetypeMgr::RegisterComponent(int(T::TYPE_ID), int(sizeof(typename T::ParamBlock)), T::STRUCT_DESC,
                                    T::STRUCT_DESC_COUNT);
  }
  // Null when the heap is out: the class-level operator new skips the
  // constructor then.
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new T(name, owner, defaults);
  }
  int GetPriority() override { return T::PRIORITY; }
  u32 TypeId() const override { return T::TYPE_ID; }
  const ComponentStructDescEntry* Fields(int* count) const override {
    *count = T::STRUCT_DESC_COUNT;
    return T::STRUCT_DESC;
  }
};

#define COMPONENT_FACTORY(Type)                                   \
  class Type##Factory final : public ComponentFactoryOf<Type> {}; \
  Type##Factory g##Type##Factory;

// ---- Script classes -------------------------------------------------------------

using ComponentMethod = DScriptMethod;

struct ComponentScriptClass {
  const char* className;  // names the class in misuse reports
  const char* word;       // the type word: long names are word_name
  VM::VMObject** table;   // the type's <Type>_pClassTable
  const ComponentMethod* methods;
  int count;
};

// Lists the type's methods with the scripts' natives (DScriptNatives), in
// the type's source file.
#define COMPONENT_SCRIPT_NATIVES(Type) \
  DSCRIPT_NATIVES_COUNTED(Type::ScriptClass().word, Type::ScriptClass().methods, Type::ScriptClass().count)

// The class table, made and locked on the first call; null when the script
// store is out (the next call tries again).
VM::VMObject* ComponentScriptClass_Get(const ComponentScriptClass& c);
// Unlocks the table and forgets it.
void ComponentScriptClass_Destroy(const ComponentScriptClass& c);

template <class T, class Params>
class ScriptedComponentOf : public ComponentOf<T, Params> {
 public:
  bool IsTarnikType(int typeId) override { return u32(typeId) == T::TYPE_ID || Component::IsTarnikType(typeId); }
  VM::VMObject* GetTarnikClass() override { return ComponentScriptClass_Get(T::ScriptClass()); }
  bool IsTarnikObject() override { return true; }
  static void DestroyTarnikClass() { ComponentScriptClass_Destroy(T::ScriptClass()); }

 protected:
  using ComponentOf<T, Params>::ComponentOf;

  // The component a native runs on: argument 0's object when it is a T. Else
  // the misuse is reported and null comes back. Either way the result slot
  // holds nil until the native sets it.
  static T* This(int retSlot, const char* method) {
    VM::ReturnNil(retSlot);
    auto* self = static_cast<T*>(TarnikObject::GetThis(int(T::TYPE_ID)));
    if (!self) TarnikObject::ReportMissing(T::ScriptClass().className, method);
    return self;
  }
};

// ---- Saved records --------------------------------------------------------------

// A type's saved record is a struct of be_ fields, every byte set; these move
// it whole and hand back the address just past it.
template <class Record>
void* ComponentRecord_Save(void* p, const Record& record) {
  std::memcpy(p, &record, sizeof(Record));
  return static_cast<u8*>(p) + sizeof(Record);
}
template <class Record>
void* ComponentRecord_Load(void* p, Record* record) {
  std::memcpy(record, p, sizeof(Record));
  return static_cast<u8*>(p) + sizeof(Record);
}

// The record of a type whose only saved state is whether it is on.
struct OnRecord {
  be_u32 on;
};
static_assert(sizeof(OnRecord) == 4);

// Turns a component on or off with TurnOn and TurnOff, or with the pair of
// members a type names them by (Start and Stop).
template <class C>
void Component_Switch(C* c, bool on, void (C::*turnOn)() = &C::TurnOn, void (C::*turnOff)() = &C::TurnOff) {
  (c->*(on ? turnOn : turnOff))();
}
// Saves the word of an on record.
inline void* OnRecord_Save(void* p, u32 on) {
  OnRecord r;
  r.on = on;
  return ComponentRecord_Save(p, r);
}
// Loads an on record and switches the component to match.
template <class C>
void* OnRecord_Load(void* p, C* c, void (C::*turnOn)() = &C::TurnOn, void (C::*turnOff)() = &C::TurnOff) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  Component_Switch(c, r.on.get() != 0, turnOn, turnOff);
  return p;
}

// A type whose only saved state is whether it is on: T has IsOn, TurnOn and
// TurnOff, and its block an isActive word, the state a container without a
// save starts in. A type that starts from another word overrides
// PersistenceReset.
template <class T, class Params, class Base = Component>
class OnOffComponentOf : public ComponentOf<T, Params, Base> {
 public:
  u32 PersistenceSize() override { return sizeof(OnRecord); }
  void* PersistenceSave(void* p) override { return OnRecord_Save(p, Self()->IsOn() ? 1u : 0u); }
  void* PersistenceLoad(void* p) override { return OnRecord_Load(p, Self()); }
  void PersistenceReset() override { Component_Switch(Self(), this->mParams.isActive.get() != 0); }

 protected:
  using ComponentOf<T, Params, Base>::ComponentOf;

 private:
  T* Self() { return static_cast<T*>(this); }
};
