// The message routing components: where a trigger's message goes up, down
// and to listed containers, the switchable translator, and the guard that
// ends a route leading back into the component that sent it.
#include <cstdio>
#include <string>

#include "components/MessagerComponents.h"
#include "tests/components/ComponentTestRig.h"

namespace messager_components_test {

namespace {

const char* kRoutingXml = R"(<archetypes name="routing">
  <archetype name="node"><component name="p" type="messageprobe"/></archetype>
  <archetype name="messager">
    <component name="m" type="messager"><crc32 name="startmessage" value="go"/><crc32 name="sendmessage" value="out"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="messager2"><component name="m" type="messager2"/><component name="p" type="messageprobe"/></archetype>
  <archetype name="interpreter">
    <component name="i" type="messageinterpreter">
      <crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/>
      <crc32 name="inputmessage" value="in"/><crc32 name="outputmessage" value="out"/>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="light">
    <component name="l" type="messagerlight"><bool name="forward" value="true"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
</archetypes>)";

// Keys known by identifier only.
enum : u32 { kListeners = 0x13A005CB, kToChildren = 0x1B519CA1, kToParent = 0xDED48995, kToTop = 0x5ADDECBE };

const u32 kGo = RigId("go"), kOut = RigId("out");

class MessagerTest : public ComponentTypeTest {
 protected:
  MessagerTest() : ComponentTypeTest(kRoutingXml) {}
  // Messager2's lists: trigger i sends out[i].
  static std::vector<ChainRecord> Pairs(std::initializer_list<u32> in, std::initializer_list<u32> out) {
    return {List(RigId("startmessages"), in), List(RigId("sendmessages"), out)};
  }
  static std::vector<ChainRecord> With(std::vector<ChainRecord> a, std::initializer_list<ChainRecord> b) {
    a.insert(a.end(), b);
    return a;
  }
};

TEST_F(MessagerTest, MessagerWithBothFlagsSendsToTheTopAndTheListenersRecursively) {
  ComponentContainer* root = ComponentRig_Make("node", 1);
  ComponentContainer* owner = ComponentRig_Make("messager", 2, root);
  ComponentContainer* child = ComponentRig_Make("node", 3, owner);
  ComponentContainer* listener = ComponentRig_Make("node", 4);
  ASSERT_TRUE(root && owner && child && listener);
  Set(Of<MessagerComponent>(owner), {List(kListeners, {4, 99}), Word(kToChildren, 1), Word(kToParent, 1)});
  owner->SendMsg(int(RigId("other")), 0);
  EXPECT_EQ(ComponentRig_Messages().size(), 1u) << "only the start message sends";
  owner->SendMsg(int(kGo), 0);
  // Through the top and down again: the owner's own subtree receives it too,
  // once; the identifier without a container is skipped.
  for (ComponentContainer* c : {root, owner, child, listener}) EXPECT_EQ(Count(c, kOut), 1) << c->id;
}

TEST_F(MessagerTest, Messager2OnARootFallsBackToTheChildrenAndForwardsNothingUp) {
  ComponentContainer* owner = ComponentRig_Make("messager2", 1);
  ComponentContainer* a = ComponentRig_Make("node", 2, owner);
  ComponentContainer* b = ComponentRig_Make("node", 3, owner);
  ASSERT_TRUE(owner && a && b);
  Set(Of<Messager2Component>(owner),
      With(Pairs({kGo}, {kOut}), {Word(RigId("forward"), 1), Word(kToChildren, 1), Word(kToParent, 1)}));
  owner->SendMsg(int(kGo), 0);
  for (ComponentContainer* c : {a, b}) EXPECT_EQ(Received(c), (std::vector<u32>{kOut, kGo})) << c->id;
  EXPECT_EQ(Received(owner), (std::vector<u32>{kGo}));
  EXPECT_EQ(Of<Messager2Component>(owner)->GetMyTopLevelParent(), owner);
}

// With a parent, a mapped message goes to the parent alone; the children get
// it once, through the parent's recursion.
TEST_F(MessagerTest, Messager2SendsAMappedMessageToTheParentInsteadOfTheChildren) {
  ComponentContainer* parent = ComponentRig_Make("node", 1);
  ComponentContainer* owner = ComponentRig_Make("messager2", 2, parent);
  ComponentContainer* child = ComponentRig_Make("node", 3, owner);
  ASSERT_TRUE(parent && owner && child);
  Set(Of<Messager2Component>(owner), With(Pairs({kGo}, {kOut}), {Word(kToChildren, 1), Word(kToParent, 1)}));
  owner->SendMsg(int(kGo), 0);
  EXPECT_EQ(Count(parent, kOut), 1);
  EXPECT_EQ(Count(child, kOut), 1);
}

TEST_F(MessagerTest, Messager2SendsEveryPartnerOfARepeatedTriggerInListOrder) {
  ComponentContainer* owner = ComponentRig_Make("messager2", 1);
  ComponentContainer* listener = ComponentRig_Make("node", 2);
  ASSERT_TRUE(owner && listener);
  const u32 a = RigId("a"), b = RigId("b"), c = RigId("c");
  // The last trigger has no partner: it sends nothing.
  Set(Of<Messager2Component>(owner), With(Pairs({kGo, RigId("x"), kGo, kGo}, {a, c, b}), {List(kListeners, {2})}));
  owner->SendMsg(int(kGo), 0);
  EXPECT_EQ(Received(listener), (std::vector<u32>{a, b}));
  Of<Messager2Component>(owner)->DispatchAllMessages(nullptr);
  EXPECT_EQ(Received(listener), (std::vector<u32>{a, b, a, c, b})) << "every index in turn";
}

// Forward, parent and children together make a route back into the owner:
// the parent's recursion reaches it with the forwarded message again.
TEST_F(MessagerTest, RoutesBackIntoTheOwnerEndWithOneReport) {
  const struct {
    const char* what;
    bool withParent;
    std::vector<ChainRecord> records;
  } kCases[] = {
      {"its own container as the top", false, {Word(RigId("forward"), 1), Word(kToTop, 1)}},
      {"forward to parent and children", true,
       With(Pairs({kGo}, {kOut}), {Word(RigId("forward"), 1), Word(kToChildren, 1), Word(kToParent, 1)})},
  };
  int id = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    id += 10;
    ComponentContainer* parent = c.withParent ? ComponentRig_Make("node", id + 1) : nullptr;
    ComponentContainer* owner = ComponentRig_Make("messager2", id + 2, parent);
    ComponentContainer* child = ComponentRig_Make("node", id + 3, owner);
    ASSERT_TRUE(owner && child);
    Set(Of<Messager2Component>(owner), c.records);
    std::string said;
    {
      OutputCapture out;
      owner->SendMsg(int(kGo), 0);
      said = out.Take();
    }
    char report[64];
    std::snprintf(report, sizeof report, "container 0x%08x routes message", unsigned(id + 2));
    ASSERT_NE(said.find(report), std::string::npos) << said;
    EXPECT_EQ(said.find(report, said.find(report) + 1), std::string::npos) << "once";
    if (parent) {
      EXPECT_GT(Count(parent, kOut), 0);
      EXPECT_GT(Count(parent, kGo), 0);
      EXPECT_GT(Count(child, kGo), 0);
    }
    // The guard is open again for the next message.
    ComponentRig_Messages().clear();
    {
      OutputCapture out;
      owner->SendMsg(int(kGo), 0);
      EXPECT_NE(out.Take().find(report), std::string::npos);
    }
    child->Release();
    owner->Release();
    if (parent) parent->Release();
  }
}

TEST_F(MessagerTest, InterpreterTranslatesOnlyWhileOn) {
  ComponentContainer* c = ComponentRig_Make("interpreter", 1);
  ASSERT_NE(c, nullptr);
  auto* interpreter = Of<MessageInterpreterComponent>(c);
  const u32 in = RigId("in"), on = RigId("on"), off = RigId("off");
  c->SendMsg(int(in), 0);
  EXPECT_EQ(Received(c), (std::vector<u32>{in})) << "off: ignored";
  c->SendMsg(int(on), 0);
  c->SendMsg(int(in), 0);
  EXPECT_EQ(Count(c, kOut), 1);
  c->SendMsg(int(off), 0);
  c->SendMsg(int(in), 0);
  EXPECT_EQ(Count(c, kOut), 1);

  // A start message that is also the input is translated at once; a stop
  // message that is also the input switches off and sends nothing.
  Set(interpreter, {Word(RigId("inputmessage"), on)});
  c->SendMsg(int(on), 0);
  EXPECT_EQ(Count(c, kOut), 2);
  Set(interpreter, {Word(RigId("inputmessage"), off)});
  c->SendMsg(int(off), 0);
  EXPECT_EQ(Count(c, kOut), 2);
  EXPECT_FALSE(interpreter->IsOn());

  interpreter->TurnOn();
  EXPECT_EQ(ComponentRig_Save(c)[3], 1) << "the record is the on word";
  ComponentRig_Load(c, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(interpreter->IsOn());
  Set(interpreter, {Word(RigId("isactive"), 1)});
  ComponentRig_Reset(c);
  EXPECT_TRUE(interpreter->IsOn());
}

TEST_F(MessagerTest, LightWithForwardPassesEveryMessageOn) {
  ComponentContainer* owner = ComponentRig_Make("light", 1);
  ComponentContainer* child = ComponentRig_Make("node", 2, owner);
  ASSERT_TRUE(owner && child);
  Set(Of<MessagerLightComponent>(owner), {Word(kToChildren, 1)});
  for (const char* m : {"a", "b", "start"}) owner->SendMsg(int(RigId(m)), 0);
  EXPECT_EQ(Received(child), (std::vector<u32>{RigId("a"), RigId("b"), RigId("start")}));

  // Without forward only the trigger sends, its partner in its place.
  Set(Of<MessagerLightComponent>(owner),
      {Word(RigId("forward"), 0), Word(RigId("startmessage"), kGo), Word(RigId("sendmessage"), kOut)});
  owner->SendMsg(int(RigId("a")), 0);
  owner->SendMsg(int(kGo), 0);
  EXPECT_EQ(Received(child).back(), kOut);
  EXPECT_EQ(Received(child).size(), 4u);
}

}  // namespace

}  // namespace messager_components_test
