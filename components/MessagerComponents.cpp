/*
 * Turns a message that reaches a container into further sends: up the parent chain, to the
 * children, or to containers listed by identifier. A routing component compares the message with
 * its parameters, enters its own RouteGuard, sends through the small helpers at the top and leaves
 * the guard. A send can come back into the same Message before it returns, so the guard's depth is
 * what ends a loop. The interpreter adds an on/off switch that is saved, loaded and reset.
 */
#include "components/MessagerComponents.h"

#include "entity/ComponentContainerMgr.h"
#include "sdk/os/OS.h"

// clang-format off
ComponentStructDescEntry aMessagerComponentStructDesc[5] = {
    {0x8541406C, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xD058515C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "sendmessage"
    {0x13A005CB, COMPTYPE_LIST, 16, 0, nullptr, 0, false, NameKind::Component},  // listener list
    {0x1B519CA1, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::NotAName},  // send to children
    {0xDED48995, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::NotAName},  // send to parent
};

// The number after each type is a byte offset into Messager2Params, so the rows may stand in any
// order, but a field that moves in the struct needs its offset changed here.
ComponentStructDescEntry aMessager2ComponentStructDesc[7] = {
    {0x5F8FA338, COMPTYPE_LIST, 0,  0, nullptr, 0, false, NameKind::Message},  // "startmessages"
    {0x79038A85, COMPTYPE_LIST, 4,  0, nullptr, 0, false, NameKind::Message},  // "sendmessages"
    {0xE7912F86, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::NotAName},  // "forward"
    {0x13A005CB, COMPTYPE_LIST, 24, 0, nullptr, 0, false, NameKind::Component},  // listener list
    {0x1B519CA1, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::NotAName},  // send to children
    {0xDED48995, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::NotAName},  // send to parent
    {0x5ADDECBE, COMPTYPE_WORD, 20, 0, nullptr, 0, false, NameKind::NotAName},  // send to top-level parent
};

ComponentStructDescEntry aMessageInterpreterComponentStructDesc[5] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x833A5EA1, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::Message},  // "inputmessage"
    {0x9B53ED15, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::Message},  // "outputmessage"
};

ComponentStructDescEntry aMessagerLightComponentStructDesc[5] = {
    {0x8541406C, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xD058515C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "sendmessage"
    {0xE7912F86, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::NotAName},  // "forward"
    {0x1B519CA1, COMPTYPE_WORD, 12, 0, nullptr, 0, false, NameKind::NotAName},  // send to children
    {0xDED48995, COMPTYPE_WORD, 16, 0, nullptr, 0, false, NameKind::NotAName},  // send to parent
};
// clang-format on

COMPONENT_FACTORY(MessagerComponent)
COMPONENT_FACTORY(Messager2Component)
COMPONENT_FACTORY(MessageInterpreterComponent)
COMPONENT_FACTORY(MessagerLightComponent)

namespace {

// A container without a parent is its own top level, so a send upwards from a root goes back to
// that root. Null in gives null out, which SendTo skips.
ComponentContainer* TopLevel(ComponentContainer* c) {
  while (c && c->parent) c = c->parent;
  return c;
}

void SendTo(ComponentContainer* target, int msg, bool recurse) {
  if (target) target->SendMsg(msg, recurse ? 1 : 0);
}

// A child's message may detach that child, so the next one is taken first.
void SendToChildren(ComponentContainer* owner, int msg, bool recurse) {
  for (ComponentContainer* child = owner ? owner->firstChild : nullptr; child;) {
    ComponentContainer* next = child->nextSibling;
    child->SendMsg(msg, recurse ? 1 : 0);
    child = next;
  }
}

// Identifiers are resolved at each send; one that names no live container
// is skipped.
void SendToListeners(const be_Ptr32<const ComponentListHeader>& listeners, int msg, bool recurse) {
  const ComponentListHeader* list = listeners ? listeners.get() : nullptr;
  const u32 count = list ? list->numItems.get() : 0;
  for (u32 i = 0; i < count; ++i)
    SendTo(ComponentContainerMgr::FindContainer(int(ComponentList_Items(list)[i].get())), msg, recurse);
}

u32 ListCount(const be_Ptr32<const ComponentListHeader>& p) {
  const ComponentListHeader* list = p ? p.get() : nullptr;
  return list ? list->numItems.get() : 0;
}

// Past the end this gives 0, the same as a stored 0; a caller that must tell the two apart
// compares the index with ListCount first, as Messager2Component::Message does.
u32 ListItem(const be_Ptr32<const ComponentListHeader>& p, u32 i) {
  return i < ListCount(p) ? ComponentList_Items(p.get())[i].get() : 0;
}

}  // namespace

// Depth counts the entries still open on this component: eight nested ones pass and the ninth is
// refused. A refused entry leaves the depth alone, so its caller must return without calling
// RouteGuard_Leave, or the count would fall below the entries that are open.
bool RouteGuard_Enter(RouteGuard* guard, const ComponentContainer* owner, int msg) {
  if (guard->depth >= kMaxRouteDepth) {
    if (!guard->reported)
      OSReport("Message routing: container 0x%08x routes message 0x%08x back into itself more than %d deep; dropped\n",
               owner ? owner->id : 0u, u32(msg), kMaxRouteDepth);
    guard->reported = true;
    return false;
  }
  ++guard->depth;
  return true;
}

// Pairs with an Enter that returned true. The report is armed again when the outermost entry ends,
// so a loop that hits the limit several times on the way prints one line.
void RouteGuard_Leave(RouteGuard* guard) {
  if (--guard->depth == 0) guard->reported = false;
}

// ---- MessagerComponent --------------------------------------------------------------

void MessagerComponent::Message(int msg) {
  if (u32(msg) != mParams.startMessage.get() || !RouteGuard_Enter(&guard_, container_, msg)) return;
  const int out = int(mParams.sendMessage.get());
  const bool recurse = mParams.sendToChildren.get() != 0;
  // This route goes to the topmost ancestor, not the direct parent, and replaces the walk over the
  // children; sendToChildren then only sets the recurse argument. Listeners are served either way.
  if (mParams.sendToParent.get())
    SendTo(TopLevel(container_), out, recurse);
  else if (recurse)
    SendToChildren(container_, out, recurse);
  SendToListeners(mParams.listeners, out, recurse);
  RouteGuard_Leave(&guard_);
}

// ---- Messager2Component ---------------------------------------------------------------

ComponentContainer* Messager2Component::GetMyTopLevelParent() { return TopLevel(container_); }

void Messager2Component::DispatchMessageToChildren(int msg) {
  SendToChildren(container_, msg, mParams.sendToChildren.get() != 0);
}

void Messager2Component::DispatchMessageToListeners(int msg) {
  SendToListeners(mParams.listeners, msg, mParams.sendToChildren.get() != 0);
}

void Messager2Component::DispatchMessage(int index, ComponentContainer* target) {
  const int out = int(ListItem(mParams.sendMessages, u32(index)));
  if (target)
    SendTo(target, out, mParams.sendToChildren.get() != 0);
  else if (mParams.sendToChildren.get())
    DispatchMessageToChildren(out);
  DispatchMessageToListeners(out);
}

void Messager2Component::DispatchAllMessages(ComponentContainer* target) {
  for (u32 i = 0; i < ListCount(mParams.startMessages); ++i) DispatchMessage(int(i), target);
}

// Parent and children are alternatives for mapped messages; a forwarded one
// reaches both.
void Messager2Component::Message(int msg) {
  // The guard is entered before any comparison, because with forward set even a message missing
  // from the start list is sent on.
  if (!RouteGuard_Enter(&guard_, container_, msg)) return;
  ComponentContainer* target = nullptr;
  // Here the parent is the direct one, and it wins over the top-level parent when both are set. At
  // a root it is null, so a mapped message goes to the children instead if sendToChildren is set.
  if (mParams.sendToParent.get())
    target = container_ ? container_->parent : nullptr;
  else if (mParams.sendToTopParent.get())
    target = GetMyTopLevelParent();
  // Entries past the send list's end have no partner: they send nothing.
  const u32 pairs = ListCount(mParams.startMessages);
  // The loop does not end at the first match: with start messages A, B, A and send messages X, Y,
  // Z, an incoming A sends X and then Z.
  for (u32 i = 0; i < pairs; ++i) {
    if (ListItem(mParams.startMessages, i) == u32(msg) && i < ListCount(mParams.sendMessages))
      DispatchMessage(int(i), target);
  }
  if (mParams.forward.get()) {
    SendTo(target, msg, mParams.sendToChildren.get() != 0);
    if (mParams.sendToChildren.get()) DispatchMessageToChildren(msg);
    DispatchMessageToListeners(msg);
  }
  RouteGuard_Leave(&guard_);
}

// ---- MessageInterpreterComponent ------------------------------------------------------

// The switch comes first, so a start message that is also the input is
// translated at once, and a stop message that is also the input is not.
void MessageInterpreterComponent::Message(int msg) {
  // When start and stop are the same message, the start test wins and the switch goes on.
  if (u32(msg) == mParams.startMessage.get())
    on_ = 1;
  else if (u32(msg) == mParams.stopMessage.get())
    on_ = 0;
  if (!on_ || u32(msg) != mParams.inputMessage.get()) return;
  if (!RouteGuard_Enter(&guard_, container_, msg)) return;
  // The translation goes into the component's own container, so an output equal to the input can
  // come straight back here; the guard ends that.
  SendTo(container_, int(mParams.outputMessage.get()), false);
  RouteGuard_Leave(&guard_);
}

u32 MessageInterpreterComponent::PersistenceSize() { return sizeof(OnRecord); }

void* MessageInterpreterComponent::PersistenceSave(void* p) { return OnRecord_Save(p, u32(on_)); }

void* MessageInterpreterComponent::PersistenceLoad(void* p) {
  OnRecord r;
  p = ComponentRecord_Load(p, &r);
  on_ = s32(r.on.get());
  return p;
}

// Init leaves the switch off; the authored isActive takes hold here, with any nonzero value stored
// as 1.
void MessageInterpreterComponent::PersistenceReset() { on_ = mParams.isActive.get() ? 1 : 0; }

// ---- MessagerLightComponent -------------------------------------------------------------

void MessagerLightComponent::Message(int msg) {
  // With forward set, the message passes unchanged and startMessage and sendMessage play no part;
  // without it, only the start message is taken, and sendMessage replaces it.
  int out = msg;
  if (!mParams.forward.get()) {
    if (u32(msg) != mParams.startMessage.get()) return;
    out = int(mParams.sendMessage.get());
  }
  if (!RouteGuard_Enter(&guard_, container_, msg)) return;
  const bool recurse = mParams.sendToChildren.get() != 0;
  // Unlike in MessagerComponent, the two routes are not alternatives: with both flags set, the
  // top-level container is served first and the children after it.
  if (mParams.sendToParent.get()) SendTo(TopLevel(container_), out, recurse);
  if (recurse) SendToChildren(container_, out, recurse);
  RouteGuard_Leave(&guard_);
}
