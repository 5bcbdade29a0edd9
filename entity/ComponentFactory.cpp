/*
 * Keeps the live components of each type in circular lists, one per container depth, and drives
 * their updates. Factories enter a fixed array during static initialisation;
 * ComponentFactoryMgr::Create later builds a hash table for lookup by type and an array for update
 * order, then runs the factories' own Create, from which they register. CreateComponent finds the
 * factory by type and links the new component behind a sentinel, where Update reaches it. Register
 * and CreateComponent do nothing until the manager exists.
 */
#include "entity/ComponentFactory.h"

#include "core/DynArray.h"
#include "core/HashTab.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

ComponentFactoryMgr* ComponentFactoryMgr::mpInstance = nullptr;
ComponentFactory* ComponentFactoryMgr::mPreRegistered[ComponentFactoryMgr::MAX_FACTORIES];
// Zero before any constructor runs, so factories in other source files can pre-register in
// whatever order they are constructed.
u32 ComponentFactoryMgr::mNumPreRegistered;

namespace {

ComponentFactory* FactoryAt(int i) {
  return *static_cast<ComponentFactory**>(DynArray_Element(ComponentFactoryMgr::mpInstance->sorted, i));
}

// FactorySortCB never answers "equal"; two factories that each sort first
// against the other have equal priorities and keep their order.
int StableOrder(const void* a, const void* b) {
  const int ab = ComponentFactoryMgr::FactorySortCB(a, b);
  // Priorities 5 and 5 give -1 both ways round, hence 0; priorities 5 and 3 give -1 and 1, hence
  // -1.
  return ab == ComponentFactoryMgr::FactorySortCB(b, a) ? 0 : ab;
}

}  // namespace

ComponentFactory::ComponentFactory() {
  for (Component*& head : mpLists) head = nullptr;
}

ComponentFactory::~ComponentFactory() = default;

void ComponentFactory::Create() {
  for (Component*& head : mpLists) {
    // A sentinel that exists is kept, so a second call does not lose the components linked to it.
    if (head) continue;
    head = new Component(0, nullptr);
    if (!head) continue;
    MakeSentinel(head);
  }
}

int ComponentFactory::GetPriority() { return 0; }

void ComponentFactory::Update(float dt, int depth) {
  Component* sentinel = List(depth);
  if (!sentinel) return;
  for (Component* c = sentinel->next_; c != sentinel;) {
    c->Update(dt);
    // The component must still be linked when its Update returns, or there is no next one to read.
    c = c->next_;
  }
}

Component* ComponentFactory::List(int depth) const {
  // A component whose container is at depth 16 or deeper gets no list, so CreateComponent returns
  // it unlinked and Update does not reach it.
  return depth >= 0 && depth < COMPONENT_DEPTHS ? mpLists[depth] : nullptr;
}

void ComponentFactory::DeleteLists() {
  for (Component*& head : mpLists) FreeList(head);
}

void ComponentFactory::FreeList(Component*& head) {
  if (!head) return;
  // Only the sentinel is deleted; the components belong to others and merely lose their links.
  for (Component* c = head->next_; c != head;) {
    Component* next = c->next_;
    c->previous_ = c->next_ = nullptr;
    c = next;
  }
  head->previous_ = head->next_ = nullptr;
  delete head;
  head = nullptr;
}

void ComponentFactory::Unlink(Component* c) {
  if (c->previous_) c->previous_->next_ = c->next_;
  if (c->next_) c->next_->previous_ = c->previous_;
  c->previous_ = c->next_ = nullptr;
}

void ComponentFactory::LinkFirst(Component* sentinel, Component* c) {
  c->previous_ = sentinel;
  c->next_ = sentinel->next_;
  sentinel->next_->previous_ = c;
  sentinel->next_ = c;
}

void ComponentFactoryMgr::PreRegister(ComponentFactory* factory) {
  if (mNumPreRegistered >= MAX_FACTORIES) return;
  mPreRegistered[mNumPreRegistered++] = factory;
}

void ComponentFactoryMgr::Create() {
  if (mpInstance) return;
  auto* mgr = new ComponentFactoryMgr;
  if (!mgr) return;
  mgr->factories = HashTab_New(BUCKETS);
  mgr->sorted = DynArray_New(sizeof(ComponentFactory*));
  if (!mgr->factories || !mgr->sorted || !DynArray_Grow(mgr->sorted, int(MAX_FACTORIES))) {
    if (mgr->factories) HashTab_Delete(mgr->factories);
    if (mgr->sorted) DynArray_Delete(mgr->sorted);
    delete mgr;
    OSReport("ComponentFactoryMgr::Create - Error, no memory for the factory tables\n");
    return;
  }
  // Must be set before the loop, because Register returns at once while mpInstance is null.
  mpInstance = mgr;
  for (u32 i = 0; i < mNumPreRegistered; ++i) mPreRegistered[i]->Create();
  // The only sort: a factory registered after this stays at the end, whatever its priority.
  DynArray_Sort(mgr->sorted, StableOrder);
}

void ComponentFactoryMgr::Destroy() {
  if (!mpInstance) return;
  for (u32 i = 0; i < mNumPreRegistered; ++i) mPreRegistered[i]->DeleteLists();
  HashTab_Delete(mpInstance->factories);
  DynArray_Delete(mpInstance->sorted);
  delete mpInstance;
  mpInstance = nullptr;
}

void ComponentFactoryMgr::Register(int type, ComponentFactory* factory) {
  if (!mpInstance || !factory) return;
  HashTab_Insert(mpInstance->factories, u32(type), factory);
  DynArray_Add(mpInstance->sorted, &factory);
}

Component* ComponentFactoryMgr::CreateComponent(int name, int type, ComponentContainer* container, void* parameters) {
  if (!mpInstance) return nullptr;
  auto* factory = static_cast<ComponentFactory*>(HashTab_Find(mpInstance->factories, u32(type)));
  if (!factory) return nullptr;
  Component* c = factory->CreateComponent(name, container, parameters);
  Component* sentinel = factory->List(container ? container->depth : 0);
  // A component that already has a next link was put in a list by its own factory and stays there.
  if (c && sentinel && !c->next_) {
    c->previous_ = sentinel;
    c->next_ = sentinel->next_;
    sentinel->next_->previous_ = c;
    sentinel->next_ = c;
  }
  return c;
}

void ComponentFactoryMgr::Update(float dt) {
  if (!mpInstance) return;
  // A container released by a component is freed once the pass is over.
  ContainerWalk walk;
  for (int depth = 0; depth < COMPONENT_DEPTHS; ++depth) {
    for (int i = 0; i < DynArray_NumElements(mpInstance->sorted); ++i) FactoryAt(i)->Update(dt, depth);
  }
}

int ComponentFactoryMgr::FactorySortCB(const void* a, const void* b) {
  ComponentFactory* fa = *static_cast<ComponentFactory* const*>(a);
  ComponentFactory* fb = *static_cast<ComponentFactory* const*>(b);
  return fa->GetPriority() >= fb->GetPriority() ? -1 : 1;
}
