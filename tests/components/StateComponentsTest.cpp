// State control, timed state control, timers and random creation: the
// messages they send on their own clock or count, their saved records, and a
// damaged record that resets them.
#include <set>

#include "components/StateComponents.h"
#include "core/BigEndian.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/components/ComponentTestRig.h"

// On "make", deletes every other child of its container's parent.
struct CullerParams {
  // The culler reads nothing from this block. It is there because the component template takes a
  // parameter struct.
  be_u32 unused;
};
// The one word entry in the descriptor below covers this struct, so its size has to stay at four
// bytes.
static_assert(sizeof(CullerParams) == 4);

ComponentStructDescEntry aCullerComponentStructDesc[1] = {
    {RigId("unused"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

class CullerComponent : public ComponentOf<CullerComponent, CullerParams> {
 public:
  COMPONENT_TYPE(0x982C46E5, 0, aCullerComponentStructDesc)  // "culler"
  CullerComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  // Reacts to "make" alone. The id arrives as an int and is compared as u32, the type RigId gives.
  // A container without a parent has no siblings, so the message is then ignored.
  void Message(int msg) override {
    if (u32(msg) != RigId("make") || !container_ || !container_->parent) return;
    // The walk skips the culler's own container. The chosen child therefore survives its own
    // message, which the last test in this file counts on.
    for (ComponentContainer* c = container_->parent->firstChild; c; c = c->nextSibling)
      if (c != container_) ComponentContainerMgr::DeleteContainer(c);
  }
};
COMPONENT_FACTORY(CullerComponent)

namespace {

// In "cycle" and "rapid" the two lists run in parallel: entry i of the float list is the duration
// before entry i of the crc32 list is sent. "cycle" needs its start message, while "rapid" sets
// isactive and has zero durations. The probe follows the component under test, so its word comes
// last in a saved record.
const char* kStatesXml = R"(<archetypes name="states">
  <archetype name="node"><component name="p" type="messageprobe"/></archetype>
  <archetype name="stepper">
    <component name="s" type="statecontrol">
      <crc32 name="switchmessage" value="sw"/><list name="statelist"><item value="a"/><item value="b"/></list>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="cycle">
    <component name="t" type="timedstatecontrol">
      <crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>
      <multilist name="states" numlists="2" numitems="2">
        <mllist type="float"><mlitem value="1"/><mlitem value="2"/></mllist>
        <mllist type="crc32"><mlitem value="a"/><mlitem value="b"/></mllist>
      </multilist>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="rapid">
    <component name="t" type="timedstatecontrol">
      <bool name="isactive" value="true"/>
      <multilist name="states" numlists="2" numitems="2">
        <mllist type="float"><mlitem value="0"/><mlitem value="0"/></mllist>
        <mllist type="crc32"><mlitem value="a"/><mlitem value="b"/></mllist>
      </multilist>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="timer">
    <component name="t" type="timer">
      <crc32 name="startmessage" value="go"/><float name="duration" value="1"/><crc32 name="sendmessage" value="ring"/>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="activetimer">
    <component name="t" type="timer">
      <bool name="isactive" value="true"/><float name="duration" value="0.5"/><crc32 name="sendmessage" value="ring"/>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="rival"><component name="k" type="culler"/><component name="p" type="messageprobe"/></archetype>
  <archetype name="spawner">
    <component name="r" type="randomcreation"><crc32 name="createmessage" value="make"/></component>
  </archetype>
</archetypes>)";

// The ids of the two state messages, matching the values "a" and "b" in the lists above.
const u32 kA = RigId("a"), kB = RigId("b");

class StateComponentsTest : public ComponentTypeTest {
 protected:
  StateComponentsTest() : ComponentTypeTest(kStatesXml) {}
  // The messages sent to the container from `from` on, without the ones the
  // test sent itself.
  static std::vector<u32> Sent(const ComponentContainer* c, size_t from = 0) {
    // The probe also logs "sw", "go" and "halt", which the tests send themselves. Only the listed
    // outputs pass, so an archetype that sends some other message needs its id added to the
    // condition below, or the checks will not see it.
    std::vector<u32> out;
    for (u32 m : Received(c, from))
      if (m == kA || m == kB || m == RigId("ring")) out.push_back(m);
    return out;
  }
  // Steps of dt until seconds have passed.
  static void Run(float seconds, float dt = 0.25f) {
    // The default step of 0.25 is exact in binary, so the sum has no rounding error: Run(0.75f)
    // takes three steps and Run(1.75f) seven. A step such as 0.1 could run one step more or fewer
    // than expected.
    for (float t = 0; t < seconds; t += dt) ComponentRig_Step(dt);
  }
};

TEST_F(StateComponentsTest, StateControlCyclesAndResetsOrARecordOutsideTheListStartsOver) {
  ComponentContainer* c = ComponentRig_Make("stepper", 1);
  ASSERT_NE(c, nullptr);
  const int sw = int(RigId("sw"));
  // Three switches over a list of two entries give a, b and then a again, so the index wraps from
  // 1 to 0.
  for (int i = 0; i < 3; ++i) c->SendMsg(sw, 0);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA, kB, kA}));
  // The index is the record's first big-endian word, and byte 3 is its low byte. After a, b, a it
  // is 0.
  EXPECT_EQ(ComponentRig_Save(c)[3], 0) << "index 0 saved";
  // Without this reset the next switch would go from index 0 to 1 and send b. The a that follows
  // shows the index went back to before the first entry.
  ComponentRig_Reset(c);
  c->SendMsg(sw, 0);
  EXPECT_EQ(Sent(c).back(), kA);

  // The record: the index, then the probe's word.
  for (s32 bad : {-2, 2, 0x7FFFFFFF}) {
    // The values tried lie just below the start value of -1, just past the last index of a
    // two-entry list, and at the largest s32, where adding one before a range check would
    // overflow.
    std::vector<u8> record(8, 0);
    // The cast keeps the bit pattern, so -2 is stored as FF FF FF FE.
    BE_Write<u32>(record.data(), u32(bad));
    ComponentRig_Load(c, record);
    // An index of -1 means that nothing has been sent yet, so the next switch moves to 0 and sends
    // a.
    EXPECT_EQ(Of<StateCtrlComponent>(c)->Index(), -1) << bad;
    // The log is shared and keeps growing through the test. The mark limits the check to what
    // arrives after this load.
    const size_t mark = ComponentRig_Messages().size();
    c->SendMsg(sw, 0);
    EXPECT_EQ(Sent(c, mark), (std::vector<u32>{kA})) << bad;
  }
  // Index 0 is inside the list, so it is kept and the next switch moves on to 1 and sends b. Had
  // the record been refused, a would have come instead.
  ComponentRig_Load(c, {0, 0, 0, 0, 0, 0, 0, 0});
  size_t mark = ComponentRig_Messages().size();
  c->SendMsg(sw, 0);
  EXPECT_EQ(Sent(c, mark), (std::vector<u32>{kB})) << "a sound record is kept";
}

TEST_F(StateComponentsTest, TimedControlFiresEachEntryAfterItsDurationOnePerUpdate) {
  ComponentContainer* c = ComponentRig_Make("cycle", 1);
  ASSERT_NE(c, nullptr);
  auto* timed = Of<TimedStateControlComponent>(c);
  EXPECT_TRUE(timed->IsDead()) << "off without isactive";
  c->SendMsg(int(RigId("go")), 0);
  // Three steps end at 0.75 s, one short of the first duration. The fourth lands on 1.0 s and
  // sends a.
  Run(0.75f);
  EXPECT_TRUE(Sent(c).empty());
  Run(0.25f);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA})) << "A at 1.0 s";
  // The second duration of 2.0 s counts from the moment a was sent, not from the start message.
  // Seven steps stay silent and the eighth sends b.
  Run(1.75f);
  EXPECT_EQ(Sent(c).size(), 1u);
  Run(0.25f);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA, kB})) << "B 2.0 s later";
  // After the last entry the list begins again, with the first entry's full 1.0 s.
  Run(1.0f);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA, kB, kA}));

  // A long step fires one entry; the next one's duration counts from there.
  ComponentRig_Step(10.0f);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA, kB, kA, kB}));
  Run(0.75f);
  EXPECT_EQ(Sent(c).size(), 4u);
  Run(0.25f);
  EXPECT_EQ(Sent(c).size(), 5u);

  // The last entry sent was a. If the control kept running, the next five seconds would send b at
  // 2.0 s, a at 3.0 s and b at 5.0 s, so an unchanged count proves the stop.
  c->SendMsg(int(RigId("halt")), 0);
  Run(5.0f);
  EXPECT_EQ(Sent(c).size(), 5u);
  EXPECT_TRUE(timed->IsDead());
}

TEST_F(StateComponentsTest, ZeroDurationsFireOnEveryUpdate) {
  ComponentContainer* c = ComponentRig_Make("rapid", 1);
  ASSERT_NE(c, nullptr);
  // No start message is sent, because isactive turns this control on. Three updates give three
  // messages, so a zero duration neither stalls the list nor empties it within a single update.
  ComponentRig_Step(0.01f, 3);
  EXPECT_EQ(Sent(c), (std::vector<u32>{kA, kB, kA}));
}

TEST_F(StateComponentsTest, TimedControlRecordOutsideItsListResetsByIsActive) {
  ComponentContainer* off = ComponentRig_Make("cycle", 1);
  ComponentContainer* on = ComponentRig_Make("rapid", 2);
  ASSERT_TRUE(off && on);
  // on, time left 5, index 7; then the probe's word.
  std::vector<u8> record = {0, 0, 0, 1, 0x40, 0xA0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0};
  // The index 7 is outside the two entries, so the whole record is refused. Its on word of 1 is
  // dropped with it, and the state comes from isactive, which "cycle" leaves unset.
  ComponentRig_Load(off, record);
  EXPECT_FALSE(Of<TimedStateControlComponent>(off)->IsOn()) << "without isactive it stays off";
  // The same record in an archetype with isactive set also resets, but to a running control at the
  // first entry.
  ComponentRig_Load(on, record);
  EXPECT_TRUE(Of<TimedStateControlComponent>(on)->IsOn());
  EXPECT_EQ(Of<TimedStateControlComponent>(on)->Index(), 0) << "started over";

  // A sound record round-trips.
  record[11] = 1;
  // Bytes 8 to 11 hold the index, so changing byte 11 from 7 to 1 names the last entry of the
  // list. The saved on word now wins over the missing isactive, and the 5 seconds left come back
  // unchanged in the save.
  ComponentRig_Load(off, record);
  EXPECT_TRUE(Of<TimedStateControlComponent>(off)->IsOn());
  EXPECT_EQ(ComponentRig_Save(off), record);
}

TEST_F(StateComponentsTest, TimerRestartedFiresOnceAfterTheLastStart) {
  ComponentContainer* c = ComponentRig_Make("timer", 1);
  ComponentContainer* active = ComponentRig_Make("activetimer", 2);
  ASSERT_TRUE(c && active);
  c->SendMsg(int(RigId("go")), 0);
  Run(0.5f);
  // The second start comes halfway through the first one's second. At 1.25 s overall the first
  // deadline of 1.0 s has passed in silence, and the ring comes at 1.5 s, one second after the
  // restart.
  c->SendMsg(int(RigId("go")), 0);
  Run(0.75f);
  EXPECT_TRUE(Sent(c).empty());
  EXPECT_FALSE(Of<TimerComponent>(c)->IsDead());
  Run(0.25f);
  EXPECT_EQ(Sent(c), (std::vector<u32>{RigId("ring")}));
  // Two more seconds would be time for two further rings if the timer repeated itself.
  Run(2.0f);
  EXPECT_EQ(Sent(c).size(), 1u);
  EXPECT_TRUE(Of<TimerComponent>(c)->IsDead());
  // This timer was stepped by the same Run calls. Its half second ended during the first of them,
  // and it stayed at one ring afterwards.
  EXPECT_EQ(Sent(active), (std::vector<u32>{RigId("ring")})) << "isactive runs it from creation";
}

TEST_F(StateComponentsTest, RandomCreationChoosesDistinctChildrenOncePerReset) {
  ComponentContainer* spawner = ComponentRig_Make("spawner", 1);
  ASSERT_NE(spawner, nullptr);
  std::vector<ComponentContainer*> children;
  // The third argument makes the spawner the parent, and its children are what it chooses from.
  for (int id = 2; id <= 4; ++id) children.push_back(ComponentRig_Make("node", id, spawner));
  // Two out of three leaves room for the same child to be picked twice. The set below would then
  // hold one id instead of two.
  std::vector<ChainRecord> count = {Word(0x541CB7DD, 2)};
  Set(Of<RandomCreationComponent>(spawner), count);
  ComponentRig_Reset(spawner);
  for (int round = 0; round < 2; ++round) {
    const size_t mark = ComponentRig_Messages().size();
    // Three updates are run where the first already does the work. A spawner that chose again on
    // each update would log more than two messages.
    ComponentRig_Step(0.1f, 3);
    std::set<u32> chosen;
    for (size_t i = mark; i < ComponentRig_Messages().size(); ++i) {
      EXPECT_EQ(ComponentRig_Messages()[i].msg, RigId("make"));
      chosen.insert(ComponentRig_Messages()[i].container);
    }
    EXPECT_EQ(ComponentRig_Messages().size() - mark, 2u) << "once, in the first update";
    EXPECT_EQ(chosen.size(), 2u) << "two distinct children";
    // The reset makes the choice pending again, so the second round must send its two messages
    // afresh.
    ComponentRig_Reset(spawner);
  }
  // The spawner has a single component, so these four bytes are its whole record. The word 1 means
  // that the choice is still to be made.
  EXPECT_EQ(ComponentRig_Save(spawner), (std::vector<u8>{0, 0, 0, 1})) << "pending again after the reset";
}

// A chosen child whose creation message deletes its siblings leaves the
// spawner nothing more to choose, inside a frame's walk or outside any.
TEST_F(StateComponentsTest, RandomCreationNeverChoosesAChildDeletedByAnEarlierChoice) {
  for (bool inFrame : {true, false}) {
    SCOPED_TRACE(inFrame ? "in a frame" : "updated alone");
    // The spawner of the first pass is not removed before the second, so each pass takes its own
    // range of ids, 10 to 13 and 20 to 23.
    const int base = inFrame ? 10 : 20;
    ComponentContainer* spawner = ComponentRig_Make("spawner", base);
    ASSERT_NE(spawner, nullptr);
    for (int id = base + 1; id <= base + 3; ++id) ASSERT_NE(ComponentRig_Make("rival", id, spawner), nullptr);
    // Three are asked for and there are three children. Without the deletions each child would be
    // chosen, so a single "make" can only come from the choices stopping early.
    std::vector<ChainRecord> count = {Word(0x541CB7DD, 3)};
    Set(Of<RandomCreationComponent>(spawner), count);
    ComponentRig_Reset(spawner);
    const size_t mark = ComponentRig_Messages().size();
    if (inFrame)
      ComponentRig_Step(0.1f);
    else
      Of<RandomCreationComponent>(spawner)->Update(0.1f);
    std::vector<u32> made;
    for (size_t i = mark; i < ComponentRig_Messages().size(); ++i)
      if (ComponentRig_Messages()[i].msg == RigId("make")) made.push_back(ComponentRig_Messages()[i].container);
    ASSERT_EQ(made.size(), 1u) << "the first choice deleted the other two";
    int left = 0;
    // FindContainer gives null for a deleted id, so each child still present adds one.
    for (int id = base + 1; id <= base + 3; ++id) left += ComponentContainerMgr::FindContainer(id) != nullptr;
    EXPECT_EQ(left, 1);
    EXPECT_NE(ComponentContainerMgr::FindContainer(int(made[0])), nullptr) << "the chosen one stays";
  }
}

}  // namespace
