// Components that wire entities together without scripts: a message arriving
// at the container makes them send another (or the same) message up the
// hierarchy, down to the children, or to containers named by identifier.
//
// A route that leads back into the component that sent it (a loop in the
// data) would recurse until the stack ran out: a component entered again
// while it is already routing, deeper than kMaxRouteDepth, drops that
// message and reports it once, naming its container.
#pragma once
#include "core/BigEndian.h"
#include "entity/ComponentType.h"

struct MessagerParams {
  be_u32 startMessage;
  be_u32 sendMessage;
  be_u32 sendToChildren;
  be_u32 sendToParent;
  be_Ptr32<const ComponentListHeader> listeners;
};
static_assert(sizeof(MessagerParams) == 20 && offsetof(MessagerParams, listeners) == 16);

struct Messager2Params {
  be_Ptr32<const ComponentListHeader> startMessages;
  be_Ptr32<const ComponentListHeader> sendMessages;
  be_u32 forward;
  be_u32 sendToChildren;
  be_u32 sendToParent;
  be_u32 sendToTopParent;
  be_Ptr32<const ComponentListHeader> listeners;
};
static_assert(sizeof(Messager2Params) == 28 && offsetof(Messager2Params, listeners) == 24);

struct MessageInterpreterParams {
  be_u32 isActive;
  be_u32 startMessage;
  be_u32 stopMessage;
  be_u32 inputMessage;
  be_u32 outputMessage;
};
static_assert(sizeof(MessageInterpreterParams) == 20 && offsetof(MessageInterpreterParams, outputMessage) == 16);

struct MessagerLightParams {
  be_u32 startMessage;
  be_u32 sendMessage;
  be_u32 forward;
  be_u32 sendToChildren;
  be_u32 sendToParent;
};
static_assert(sizeof(MessagerLightParams) == 20 && offsetof(MessagerLightParams, sendToParent) == 16);

extern ComponentStructDescEntry aMessagerComponentStructDesc[5];
extern ComponentStructDescEntry aMessager2ComponentStructDesc[7];
extern ComponentStructDescEntry aMessageInterpreterComponentStructDesc[5];
extern ComponentStructDescEntry aMessagerLightComponentStructDesc[5];

// How deep one component may be re-entered by its own routing.
constexpr int kMaxRouteDepth = 8;

// The re-entry count of one routing component.
struct RouteGuard {
  int depth = 0;
  bool reported = false;
};
// False (and the message dropped, reported once per outermost message) when
// the component is already routing kMaxRouteDepth levels deep; else the depth
// is raised until RouteGuard_Leave.
bool RouteGuard_Enter(RouteGuard* guard, const ComponentContainer* owner, int msg);
void RouteGuard_Leave(RouteGuard* guard);

class MessagerComponent : public ComponentOf<MessagerComponent, MessagerParams> {
 public:
  COMPONENT_TYPE(0xAC052E00, 0, aMessagerComponentStructDesc)  // "messager"
  MessagerComponent(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  void Message(int msg) override;

 private:
  RouteGuard guard_;
};

class Messager2Component : public ComponentOf<Messager2Component, Messager2Params> {
 public:
  COMPONENT_TYPE(0x1A79BB23, 0, aMessager2ComponentStructDesc)  // "messager2"
  Messager2Component(int name, ComponentContainer* owner, const void* defaults) : ComponentOf(name, owner, defaults) {}
  void Message(int msg) override;

  ComponentContainer* GetMyTopLevelParent();
  void DispatchMessageToChildren(int msg);
  void DispatchMessageToListeners(int msg);
  // Send message index to the target, or to the children without one; then
  // to the listeners.
  void DispatchMessage(int index, ComponentContainer* target);
  void DispatchAllMessages(ComponentContainer* target);

 private:
  RouteGuard guard_;
};

class MessageInterpreterComponent : public ComponentOf<MessageInterpreterComponent, MessageInterpreterParams> {
 public:
  COMPONENT_TYPE(0x1CA9FA50, 0, aMessageInterpreterComponentStructDesc)  // "messageinterpreter"
  MessageInterpreterComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  void Init() override { on_ = 0; }
  void Message(int msg) override;
  void TurnOn() { on_ = 1; }
  void TurnOff() { on_ = 0; }
  bool IsOn() const { return on_ != 0; }
  u32 PersistenceSize() override;
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

 private:
  s32 on_ = 0;
  RouteGuard guard_;
};

class MessagerLightComponent : public ComponentOf<MessagerLightComponent, MessagerLightParams> {
 public:
  COMPONENT_TYPE(0x2F8EB5F4, 0, aMessagerLightComponentStructDesc)  // "messagerlight"
  MessagerLightComponent(int name, ComponentContainer* owner, const void* defaults)
      : ComponentOf(name, owner, defaults) {}
  void Message(int msg) override;

 private:
  RouteGuard guard_;
};
