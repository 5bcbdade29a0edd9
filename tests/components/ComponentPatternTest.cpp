// The component type pattern on small test types: the factory's update order,
// parameter blocks through the archetype and the records, and a script class.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity/ComponentContainerMgr.h"
#include "entity/ComponentType.h"
#include "script/ScriptMgr.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace {
// Log shared by the tests: an OrderComponent's Update appends "priority@container id". It is
// global, so SetUp clears it; otherwise one test's entries would be counted in the next.
std::vector<std::string> gUpdates;
}  // namespace

// One block for both the order types and the script class, which is why the descriptor table with
// its single word at offset 0 can serve both.
struct WordParams {
  be_u32 word;
};
static_assert(sizeof(WordParams) == 4);

// ---- Update order: one type per priority ---------------------------------------------

ComponentStructDescEntry aOrderComponentStructDesc[1] = {
    {RigId("word"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

// Each pair of identifier and priority makes a separate component type with its own factory, while
// block and table stay the same. The base depends on the template arguments, so its members have
// to be reached through this->.
template <u32 kId, int kPriority>
class OrderComponent : public ComponentOf<OrderComponent<kId, kPriority>, WordParams> {
 public:
  COMPONENT_TYPE(kId, kPriority, aOrderComponentStructDesc)

  OrderComponent(int name, ComponentContainer* owner, void* defaults)
      : ComponentOf<OrderComponent, WordParams>(name, owner, defaults) {}
  // A component made without a container logs id 0 instead of following a null pointer; the
  // small-heap test makes its components that way.
  void Update(float dt) override {
    Component::Update(dt);
    gUpdates.push_back(std::to_string(kPriority) + "@" + std::to_string(this->container_ ? this->container_->id : 0));
  }
};

using Order20 = OrderComponent<0x5AEE41E7, 20>;  // "order20"
using Order19 = OrderComponent<0x081FAA80, 19>;
using Order10 = OrderComponent<0x71C31224, 10>;
using Order5 = OrderComponent<0x7A90194B, 5>;
using Order0 = OrderComponent<0x0AFAEDC4, 0>;
// The archetype "stack" lists these types shuffled (5, 20, 0, 19, 10), so a sorted log can't come
// from the order in which the components were made.
COMPONENT_FACTORY(Order20)
COMPONENT_FACTORY(Order19)
COMPONENT_FACTORY(Order10)
COMPONENT_FACTORY(Order5)
COMPONENT_FACTORY(Order0)

// ---- Parameters: a word, a float and a flag word --------------------------------------

struct ParamTestParams {
  be_u32 count;
  be_f32 speed;
  // The "loud" flag owns the bits 0x6 here: true in the archetype gives 0x6, and a record with the
  // value 0 clears both bits again.
  be_u32 flags;
};
static_assert(sizeof(ParamTestParams) == 12);
// The descriptor table below gives the offsets 4 and 8 as plain numbers. Moving a field must stop
// the build, or a record would be written into the wrong field.
static_assert(offsetof(ParamTestParams, speed) == 4 && offsetof(ParamTestParams, flags) == 8);

ComponentStructDescEntry aParamTestComponentStructDesc[3] = {
    {RigId("count"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},
    {RigId("speed"), COMPTYPE_FLOAT1, 4, 0, nullptr, 0},
    {RigId("loud"), COMPTYPE_FLAG, 8, 0x6, nullptr, 0},
};

// Adds nothing of its own, so what the tests see in the block comes from the base alone: the copy
// of the defaults, the zeros without defaults, and the records applied later.
class ParamTestComponent : public ComponentOf<ParamTestComponent, ParamTestParams> {
 public:
  COMPONENT_TYPE(0x2A2D784F, 0, aParamTestComponentStructDesc)  // "paramtest"

  ParamTestComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
};
COMPONENT_FACTORY(ParamTestComponent)

// ---- A script class -------------------------------------------------------------------

VM::VMObject* ScriptedComponent_pClassTable = nullptr;

class ScriptedComponent : public ScriptedComponentOf<ScriptedComponent, WordParams> {
 public:
  COMPONENT_TYPE(0x45F9FC27, 0, aOrderComponentStructDesc)  // "scripted"

  ScriptedComponent(int name, ComponentContainer* owner, void* defaults) : ScriptedComponentOf(name, owner, defaults) {}

  // Both arrays are static, so the pointers in the returned description stay valid after the call.
  // It also holds the address of the global table pointer, through which the test can see the
  // class being built and destroyed.
  static const ComponentScriptClass& ScriptClass() {
    static const ComponentMethod kMethods[] = {{"setword", 2, DSetWord}, {"getword", 1, DGetWord}};
    // The second name becomes the prefix of the function names, as in "scripted_setword". The last
    // number must follow the count of entries in kMethods.
    static const ComponentScriptClass kClass = {"ScriptedComponent", "scripted", &ScriptedComponent_pClassTable,
                                                kMethods, 2};
    return kClass;
  }
  // This looks up the object from the call's arguments and gives null when the table holds none of
  // this class; the word is then left as it was. The value is argument 1, as the object itself
  // comes first.
  static void DSetWord(int, int retSlot) {
    if (ScriptedComponent* self = This(retSlot, "DSetWord")) self->mParams.word = u32(VM::GetNumber(1));
  }
  // Without an object no number is returned, and the script gets nil. Script numbers are 32-bit
  // floats, so a word above 16777216 may come back rounded.
  static void DGetWord(int, int retSlot) {
    if (ScriptedComponent* self = This(retSlot, "DGetWord")) VM::ReturnNumber(retSlot, f32(self->mParams.word.get()));
  }
  u32 Word() const { return mParams.word; }
};
COMPONENT_FACTORY(ScriptedComponent)

// ---- On or off, saved in one word ------------------------------------------------------

struct SwitchParams {
  // The state a reset puts the component in: 0 is off, nonzero is on.
  be_u32 isActive;
};
static_assert(sizeof(SwitchParams) == 4);

ComponentStructDescEntry aSwitchTestComponentStructDesc[1] = {
    {RigId("isactive"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

// Keeps its on state in a flag bit of a wider word, and counts its switches.
class SwitchTestComponent : public OnOffComponentOf<SwitchTestComponent, SwitchParams> {
 public:
  COMPONENT_TYPE(0x61E2F2A1, 0, aSwitchTestComponentStructDesc)

  SwitchTestComponent(int name, ComponentContainer* owner, void* defaults) : OnOffComponentOf(name, owner, defaults) {}
  // Only the one bit is set, so 0x5 becomes 0x85. The counter goes up even when the component is
  // on already, which lets the test count calls and not just changes.
  void TurnOn() {
    flags_ |= 0x80;
    ++ons_;
  }
  void TurnOff() {
    flags_ &= ~0x80u;
    ++offs_;
  }
  // Turns the bit into a plain bool, so that a save can write 1 and not 0x80.
  bool IsOn() const { return (flags_ & 0x80) != 0; }

  // Starts with bits that have nothing to do with the switch, so a TurnOff that wiped the whole
  // word would show: 0x85 has to go back to 0x5.
  u32 flags_ = 0x5;
  int ons_ = 0;
  int offs_ = 0;
};

namespace {

const char* kPatternXml = R"(<archetypes name="pattern">
  <archetype name="stack">
    <component name="a" type="order5"/>
    <component name="b" type="order20"/>
    <component name="c" type="order0"/>
    <component name="d" type="order19"/>
    <component name="e" type="order10"/>
  </archetype>
  <archetype name="tuned">
    <component name="p" type="paramtest">
      <int name="count" value="7"/><float name="speed" value="2.5"/><bool name="loud" value="true"/>
    </component>
  </archetype>
  <archetype name="voiced"><component name="s" type="scripted"><int name="word" value="3"/></component></archetype>
</archetypes>)";

class ComponentPatternTest : public testing::Test {
 protected:
  // The rig has to be up before the archetypes are read. If it fails to come up, the assertion
  // leaves SetUp and gtest skips the test body, but TearDown still runs.
  void SetUp() override {
    gUpdates.clear();
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kPatternXml);
  }
  // The class pointer is a program-wide global, so it is cleared while the rig is still up; the
  // next test must not start with a table from this one. This also runs after tests that built no
  // class or have destroyed it themselves, so the call has to cope with a null pointer.
  void TearDown() override {
    ScriptedComponent::DestroyTarnikClass();
    ComponentRig_Down();
  }

  // A null from the lookup passes through the cast unchanged. Callers that use the result directly
  // must pass a container of the archetype "tuned".
  static ParamTestComponent* ParamsOf(ComponentContainer* c) {
    return static_cast<ParamTestComponent*>(c->GetComponentByType(int(ParamTestComponent::TYPE_ID)));
  }
  static ScriptedComponent* ScriptedOf(ComponentContainer* c) {
    return static_cast<ScriptedComponent*>(c->GetComponentByType(int(ScriptedComponent::TYPE_ID)));
  }
};

// Depth outranks priority, and priority outranks age. Container 3 is the newest, but as a child it
// has depth 1, so its 20@3 comes after 0@1. At equal depth and priority the newer container goes
// first: 20@2 before 20@1.
TEST_F(ComponentPatternTest, DepthsRunInOrderThenPrioritiesThenNewestFirst) {
  ComponentContainer* older = ComponentRig_Make("stack", 1);
  ComponentContainer* newer = ComponentRig_Make("stack", 2);
  ComponentContainer* child = ComponentRig_Make("stack", 3, older);
  ASSERT_TRUE(older && newer && child);
  ASSERT_EQ(child->depth, 1);
  ComponentRig_Step(0.1f);
  std::string order;
  for (const std::string& u : gUpdates) order += u + " ";
  EXPECT_EQ(order,
            "20@2 20@1 19@2 19@1 10@2 10@1 5@2 5@1 0@2 0@1 "
            "20@3 19@3 10@3 5@3 0@3 ");
  for (ComponentContainer* c : {older, newer, child})
    for (u32 i = 0; i < c->GetNumComponents(); ++i)
      EXPECT_TRUE(c->GetComponent(i)->IsTarnikType(int(Component::TYPE_ID)));
  // The child goes before its parent.
  for (ComponentContainer* c : {child, newer, older}) c->Release();
}

TEST_F(ComponentPatternTest, BlocksStartAsTheArchetypesOrAsZeros) {
  ComponentContainer* a = ComponentRig_Make("tuned", 0);
  ComponentContainer* b = ComponentRig_Make("tuned", 0);
  ASSERT_TRUE(a && b);
  // Without records a component holds the archetype's block byte for byte.
  const ArchetypeComponent* block = ArchetypeMgr::Find(int(RigId("tuned")))->components[0];
  // The size has to agree first, because the next line compares block->size bytes and would read
  // past the component's block if the archetype's were larger.
  ASSERT_EQ(block->size, sizeof(ParamTestParams));
  EXPECT_EQ(std::memcmp(&ParamsOf(a)->GetParams(), block->params, block->size), 0);
  EXPECT_EQ(ParamsOf(a)->GetParams().count.get(), 7u);
  EXPECT_EQ(ParamsOf(a)->GetParams().speed.get(), 2.5f);
  EXPECT_EQ(ParamsOf(a)->GetParams().flags.get(), 0x6u);

  // Records change the component's own copy: not the archetype, not a sibling.
  GameBytes chain(Chain({{RigId("count"), 2, 0, Words({40})}, {RigId("loud"), 2, COMPONENTHEADER_LAST, Words({0})}}));
  // Changes a's count from 7 to 40 and its flags from 0x6 to 0; the lines after it check that the
  // archetype's block and b still hold 7.
  ParamsOf(a)->LoadParams(chain.Chain(), 1);
  EXPECT_EQ(ParamsOf(a)->GetParams().count.get(), 40u);
  EXPECT_EQ(ParamsOf(a)->GetParams().flags.get(), 0u);
  // The archetype's block is raw big-endian bytes, with count in the first four.
  EXPECT_EQ(BE_Read<u32>(block->params), 7u);
  EXPECT_EQ(ParamsOf(b)->GetParams().count.get(), 7u);

  // A component made without defaults starts zeroed.
  Component* bare = ComponentFactoryMgr::CreateComponent(1, int(ParamTestComponent::TYPE_ID), nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  const ParamTestParams zeros = {};
  EXPECT_EQ(std::memcmp(&static_cast<ParamTestComponent*>(bare)->GetParams(), &zeros, sizeof zeros), 0);
  EXPECT_EQ(bare->GetType(), ParamTestComponent::TYPE_ID);
  // No container owns this one, so the test deletes it itself.
  delete bare;
  a->Release();
  b->Release();
}

TEST_F(ComponentPatternTest, AComponentTheHeapCannotHoldIsNotMadeNorLinked) {
  // Room for at least one component but not for eight. The test fixes only the first and the last
  // result, so a change in the size of a component need not break it.
  Heap* tiny = Heap_NewInMem2(256, "Tiny Heap", 4);
  ASSERT_NE(tiny, nullptr);
  Mem_SetHeap(tiny);
  Component* made[8] = {};
  {
    OutputCapture out;
    for (Component*& c : made) c = ComponentFactoryMgr::CreateComponent(1, int(Order5::TYPE_ID), nullptr, nullptr);
    EXPECT_NE(out.Take().find("NO MEMORY"), std::string::npos);
  }
  // The small heap is put aside before the checks and the step, so that they don't run with a heap
  // that is full.
  Mem_SetHeap(nullptr);
  EXPECT_NE(made[0], nullptr);
  EXPECT_EQ(made[7], nullptr);
  // Only the components that were made run.
  int live = 0;
  // Counts what was really made, since the number that fits isn't fixed.
  for (Component* c : made) live += c != nullptr;
  ComponentRig_Step(0.1f);
  // One log entry per live component: one that failed but was still linked would add an entry or
  // crash the step.
  EXPECT_EQ(int(gUpdates.size()), live);
  // The components lie in the small heap, so they must go before it does. Deleting the null
  // entries does nothing.
  for (Component* c : made) delete c;
  Heap_Delete(tiny);
}

TEST_F(ComponentPatternTest, RecordsApplyInOrderUpToTheNextComponent) {
  ComponentContainer* c = ComponentRig_Make("tuned", 0);
  ASSERT_NE(c, nullptr);
  // Two records of one key: the later one wins. A kind-0 record opens the
  // next component, so the speed after it is not this component's.
  GameBytes chain(Chain({{RigId("count"), 2, 0, Words({1})},
                         {RigId("count"), 2, 0, Words({2})},
                         {RigId("next"), 0, 0, Words({ParamTestComponent::TYPE_ID})},
                         {RigId("speed"), 1, COMPONENTHEADER_LAST, Floats({9.0f})}}));
  // Traced: count goes from 7 to 1 to 2, then the kind-0 record ends the walk. The 9.0 isn't
  // applied, and speed keeps the archetype's 2.5.
  ParamsOf(c)->LoadParams(chain.Chain(), 1);
  EXPECT_EQ(ParamsOf(c)->GetParams().count.get(), 2u);
  EXPECT_EQ(ParamsOf(c)->GetParams().speed.get(), 2.5f);
  c->Release();
}

// Runs a global script function with the values as its arguments; the result
// slot starts as a marker, so a native that leaves it alone shows.
VM::VarType CallScript(const char* function, std::initializer_list<VM::VarType> args) {
  // Well above the arguments, which fill the stack from slot 0, so the marker and the result don't
  // overwrite them.
  const int kResult = 100;
  int i = 0;
  for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
  VM::SetUserdata(&VM::maFullStack[kResult], 0xC0FFEE);
  // After the loop i is the number of arguments: a table and a number give 2.
  DScriptMgr::Call(RigId(function), i, kResult);
  return VM::maFullStack[kResult];
}

VM::VarType TableValue(VM::VMObject* t) {
  VM::VarType v;
  VM::SetTable(&v, t);
  return v;
}

TEST_F(ComponentPatternTest, AScriptClassIsBuiltOnceAndItsNativesCheckTheirObject) {
  // getvia takes the method from one object but hands it another as its target, which is how a
  // native gets called on the wrong table. setto uses the colon call, which passes obj itself.
  const char* source =
      "function getvia(obj, target) return obj.getword(target) end\n"
      "function setto(obj, n) obj:setword(n) return 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "pattern.ds"), 1);
  ComponentContainer* c = ComponentRig_Make("voiced", 0);
  ASSERT_NE(c, nullptr);
  ScriptedComponent* s = ScriptedOf(c);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsTarnikObject());
  EXPECT_TRUE(s->IsTarnikType(int(ScriptedComponent::TYPE_ID)));
  EXPECT_TRUE(s->IsTarnikType(int(TarnikObject::TYPE_ID)));
  EXPECT_FALSE(s->IsTarnikType(int(ParamTestComponent::TYPE_ID)));

  // Built once, locked, each method a function object named "word_method".
  VM::VMObject* table = s->GetTarnikClass();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(s->GetTarnikClass(), table);
  EXPECT_EQ(ScriptedComponent_pClassTable, table);
  // The class table must hold a reference of its own, because the collection on the next line
  // would otherwise be free to take it. Finding the method afterwards shows that it survived.
  EXPECT_GE(table->refs, 1);
  VM::CollectGarbage();
  const VM::VarType* method = VM::GetTableVar(table, RigId("setword"));
  ASSERT_NE(method, nullptr);
  ASSERT_TRUE(VM::IsFunction(method));
  // Function names are compared as hashed identifiers: the prefix "scripted", an underscore and
  // the method's name.
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(method)), RigId("scripted_setword"));
  EXPECT_EQ(VM::GetClassTable(s->GetTarnikTable()), table);

  // Through the component's own table the natives work.
  VM::VarType n;
  VM::SetNumber(&n, 12.0f);
  CallScript("setto", {TableValue(s->GetTarnikTable()), n});
  EXPECT_EQ(s->Word(), 12u);
  VM::VarType got = CallScript("getvia", {TableValue(s->GetTarnikTable()), TableValue(s->GetTarnikTable())});
  ASSERT_TRUE(VM::IsNumber(&got));
  EXPECT_EQ(VM::GetNumber(&got), 12.0f);

  // Another class's table (the container's), or a table without an object:
  // the method finds no object of its class in it, so nothing happens, the
  // result is nil, and the method says its missing object in its own words
  // (once for the script's place that makes the call).
  VM::VMObject* empty = VM::NewTable(nullptr);
  std::string said;
  const char* missing = "*** ScriptedComponent::DGetWord - Error, could not find Tarnik Object ***";
  for (VM::VMObject* wrong : {c->GetTarnikTable(), empty}) {
    OutputCapture out;
    // Emptied on each pass, so the second wrong table has to produce the error itself and can't
    // pass on the text left by the first.
    VM::macError[0] = 0;
    VM::VarType r = CallScript("getvia", {TableValue(s->GetTarnikTable()), TableValue(wrong)});
    EXPECT_EQ(r.type, VM::TYPE_NIL);
    EXPECT_NE(std::string(VM::macError).find(missing), std::string::npos) << VM::macError;
    // Both passes call from the same place in the script, so the message may be printed only in
    // the first. The output is therefore gathered and searched after the loop, while macError is
    // checked in each pass.
    said += out.Take();
  }
  EXPECT_NE(said.find(missing), std::string::npos) << said;
  // Still the 12 set earlier: the failed calls left the component alone.
  EXPECT_EQ(s->Word(), 12u);

  // Destroyed, the class is built afresh on the next request.
  ScriptedComponent::DestroyTarnikClass();
  EXPECT_EQ(ScriptedComponent_pClassTable, nullptr);
  c->Release();
}

TEST_F(ComponentPatternTest, TheRigsProbeRecordsMessagesAndRoundTripsItsRecord) {
  const char* xml = R"(<archetypes name="rigged">
    <archetype name="listener"><component name="p" type="messageprobe"><int name="tag" value="4"/></component>
    </archetype></archetypes>)";
  ComponentRig_Archetypes(xml);
  ComponentContainer* parent = ComponentRig_Make("listener", 10);
  ComponentContainer* child = ComponentRig_Make("listener", 11, parent);
  ASSERT_TRUE(parent && child);
  EXPECT_EQ(MessageProbe_Seen(parent), 4u);  // reset to its tag: no saved record
  // With 1 as the second argument the message also goes down to the child, so "one" is recorded
  // for 10 and then 11. The child's "two" is sent with 0 and is recorded for 11 alone.
  parent->SendMsg(int(RigId("one")), 1);
  parent->SendMsg(0, 1);  // message 0 reaches nobody
  child->SendMsg(int(RigId("two")), 0);
  const std::vector<RigMessage> expected = {{10, RigId("one")}, {11, RigId("one")}, {11, RigId("two")}};
  // The sizes must match before the loop, which indexes the received messages by the expected
  // count.
  ASSERT_EQ(ComponentRig_Messages().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ComponentRig_Messages()[i].container, expected[i].container) << i;
    EXPECT_EQ(ComponentRig_Messages()[i].msg, expected[i].msg) << i;
  }
  const std::vector<u8> saved = ComponentRig_Save(parent);
  // The probe started at its tag 4 and counted one message; message 0 didn't count. The record is
  // that 5 as a big-endian word.
  EXPECT_EQ(saved, (std::vector<u8>{0, 0, 0, 5}));
  ComponentRig_Reset(parent);
  EXPECT_EQ(MessageProbe_Seen(parent), 4u);
  ComponentRig_Load(parent, saved);
  EXPECT_EQ(MessageProbe_Seen(parent), 5u);
  child->Release();
  parent->Release();
}

TEST_F(ComponentPatternTest, AnOnOffTypeSavesOneWordAndSwitchesThroughItsOwnCalls) {
  for (const u32 isActive : {0u, 1u}) {
    SCOPED_TRACE(isActive);
    SwitchParams params;
    params.isActive = isActive;
    // Built directly on the stack without a container, so the save calls are tested without the
    // factory or an update.
    SwitchTestComponent c(int(RigId("s")), nullptr, &params);
    EXPECT_EQ(c.PersistenceSize(), 4u);

    c.PersistenceReset();
    EXPECT_EQ(c.IsOn(), isActive != 0) << "a reset starts it as its block says";
    // The reset makes exactly one switch call, TurnOn or TurnOff, even when the component is
    // already in that state.
    EXPECT_EQ(c.ons_ + c.offs_, 1);

    // Filled with 9s so that a byte the save leaves out would show.
    u8 saved[4] = {9, 9, 9, 9};
    EXPECT_EQ(c.PersistenceSave(saved), saved + 4);
    EXPECT_EQ(std::vector<u8>(saved, saved + 4), (std::vector<u8>{0, 0, 0, u8(isActive)})) << "0 or 1, not the flag";

    // Any nonzero word is on; the load goes through TurnOn and TurnOff, so
    // whatever else they do is done.
    u8 on[4] = {0, 2, 0, 0};
    // The bytes are 0x00020000, nonzero only outside the lowest byte, so a load that looked at the
    // last byte alone would take it for off.
    EXPECT_EQ(c.PersistenceLoad(on), on + 4);
    EXPECT_TRUE(c.IsOn());
    u8 off[4] = {0, 0, 0, 0};
    c.PersistenceLoad(off);
    EXPECT_FALSE(c.IsOn());
    // Started on, the reset and the first load give two TurnOn calls and the second load one
    // TurnOff. Started off, it is one and two.
    EXPECT_EQ(c.ons_, 1 + int(isActive != 0));
    EXPECT_EQ(c.offs_, 1 + int(isActive == 0));
    EXPECT_EQ(c.flags_, 0x5u) << "the other bits stay";
  }
}

}  // namespace
