// The script caller: when it calls (at once or at the end of the frame), what
// it passes, and how the function's answer picks the message it sends.
#include <cstring>

#include "components/TarnikCallerComponent.h"
#include "script/ScriptMgr.h"
#include "tests/components/ComponentTestRig.h"

namespace {

const char* kCallerXml = R"(<archetypes name="callers">
  <archetype name="caller">
    <component name="c" type="tarnikcaller"><crc32 name="message" value="go"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
</archetypes>)";

// note(x) records what it was given: a number, or a userdata's word.
std::vector<u32> gNotes;
// A number is stored as the bits of its float, so note(3) shows up as VM::FloatBits(3), while the
// name of a container's table shows up as the container's id. A call without arguments leaves no
// note.
void Note(int nargs, int retSlot) {
  if (nargs > 0) gNotes.push_back(VM::GetUserdata(0));
  VM::ReturnNil(retSlot);
}

// "giveszero" and "givesfalse" are kept apart on purpose: in this script language 0 counts as
// true, and only nil and false count as false.
const char kScript[] =
    "function givesnil() note(1) end\n"
    "function giveszero() note(2) return 0 end\n"
    "function givesfalse() return false end\n"
    "function givestrue() note(3) return true end\n"
    "function named(c) note(c:name()) end\n";

enum : u32 { kPassContainer = 0xB2B98F0B };

class TarnikCallerTest : public ComponentTypeTest {
 protected:
  TarnikCallerTest() : ComponentTypeTest(kCallerXml) {}
  // The notes are global and outlive a test, so they are cleared here. The function "note" is
  // registered before the script that calls it is loaded.
  void SetUp() override {
    ComponentTypeTest::SetUp();
    gNotes.clear();
    DScriptMgr::AddFunction("note", -1, Note, nullptr);
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "caller.ds"), 1);
  }
  // The records are applied after the container has been made, so creation itself runs with the
  // archetype's plain parameters. A failed creation is passed on as null for the test to assert.
  ComponentContainer* Caller(int id, std::vector<ChainRecord> records) {
    ComponentContainer* c = ComponentRig_Make("caller", id);
    if (c) Set(Of<TarnikCallerComponent>(c), std::move(records));
    return c;
  }
  static ChainRecord Function(const char* name) { return Word(RigId("function"), RigId(name)); }
};

const u32 kYes = RigId("yes"), kNo = RigId("no"), kGo = RigId("go");

TEST_F(TarnikCallerTest, TheAnswersTruthPicksTheMessage) {
  // The last column is the message expected, with 0 for none. "giveszero" with no true message
  // sends nothing, because its answer is true and the false message must not step in. A function
  // that does not exist counts as a false answer.
  const struct {
    const char* function;
    u32 trueMessage, falseMessage, sent;
  } kCases[] = {
      {"givesnil", 0, kNo, kNo},      {"giveszero", 0, kNo, 0},       {"givesfalse", kYes, kNo, kNo},
      {"givestrue", kYes, kNo, kYes}, {"giveszero", kYes, kNo, kYes}, {"nosuchfunction", kYes, kNo, kNo},
      {"givesnil", kYes, 0, 0},
  };
  // Each case gets a container with an id of its own, so its counts start at zero.
  int id = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    ComponentContainer* caller = Caller(++id, {Function(c.function), Word(RigId("truemessage"), c.trueMessage),
                                               Word(RigId("falsemessage"), c.falseMessage)});
    ASSERT_NE(caller, nullptr);
    caller->SendMsg(int(kGo), 0);
    // Adding both counts also catches a caller that sends the right message and the other one too.
    EXPECT_EQ(Count(caller, kYes) + Count(caller, kNo), c.sent ? 1 : 0);
    if (c.sent) {
      EXPECT_EQ(Count(caller, c.sent), 1);
    }
  }
}

TEST_F(TarnikCallerTest, WithAResultMessageTheCallRunsInsideTheDeliveryWhateverNoDelaySays) {
  // The answer has to be known before a message can be chosen, so the call cannot wait for the end
  // of the frame even though nodelay is 0.
  ComponentContainer* caller =
      Caller(1, {Function("givestrue"), Word(RigId("truemessage"), kYes), Word(RigId("nodelay"), 0)});
  ASSERT_NE(caller, nullptr);
  caller->SendMsg(int(kGo), 0);
  EXPECT_EQ(gNotes, (std::vector<u32>{VM::FloatBits(3)})) << "before the frame's end";
  EXPECT_EQ(Count(caller, kYes), 1);
}

TEST_F(TarnikCallerTest, WithoutResultMessagesCallsQueueForTheEndOfTheFrameOrRunNow) {
  ComponentContainer* a = Caller(1, {Function("named"), Word(kPassContainer, 1)});
  ComponentContainer* b = Caller(2, {Function("named"), Word(kPassContainer, 1)});
  ASSERT_TRUE(a && b);
  // Sending to a, b and a again checks two things: the queue keeps the order across callers, and a
  // caller queued twice is run twice.
  a->SendMsg(int(kGo), 0);
  b->SendMsg(int(kGo), 0);
  a->SendMsg(int(kGo), 0);
  EXPECT_TRUE(gNotes.empty());
  // Does by hand what the end of the frame would do. Until this call the notes are empty.
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNotes, (std::vector<u32>{1, 2, 1})) << "in order, each given its container's table";

  gNotes.clear();
  ComponentContainer* now = Caller(3, {Function("named"), Word(kPassContainer, 1), Word(RigId("nodelay"), 1)});
  ASSERT_NE(now, nullptr);
  now->SendMsg(int(kGo), 0);
  EXPECT_EQ(gNotes, (std::vector<u32>{3}));
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(gNotes, (std::vector<u32>{3})) << "nothing was queued";

  // A caller without a function ignores its message.
  ComponentContainer* none = Caller(4, {Word(RigId("function"), 0), Word(RigId("nodelay"), 1)});
  ASSERT_NE(none, nullptr);
  none->SendMsg(int(kGo), 0);
  // The one note left is from the previous caller, so the missing function added nothing.
  EXPECT_EQ(gNotes.size(), 1u);
}

TEST_F(TarnikCallerTest, AnActiveCallerFiresOnEveryCreationResetOrLoaded) {
  // The trigger message is set to an id this test does not send, so each "yes" must come from
  // isactive.
  ComponentContainer* caller = Caller(1, {Function("givestrue"), Word(RigId("truemessage"), kYes),
                                          Word(RigId("isactive"), 1), Word(RigId("message"), RigId("never"))});
  ASSERT_NE(caller, nullptr);
  // Creation ran before isactive was set and sent nothing, so the first "yes" belongs to this
  // reset.
  ComponentRig_Reset(caller);
  EXPECT_EQ(Count(caller, kYes), 1);
  const std::vector<u8> saved = ComponentRig_Save(caller);
  EXPECT_EQ(saved.size(), 4u) << "the caller saves nothing; the probe its word";
  ComponentRig_Load(caller, saved);
  EXPECT_EQ(Count(caller, kYes), 2) << "reloaded from a save, it fires again";
}

}  // namespace
