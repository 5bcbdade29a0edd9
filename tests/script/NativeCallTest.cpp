// What a script's call of a native says when it is wrong, and what the
// machine says as its stores run out: each with the script, function and
// line of the call, once a run for each place.
#include <string>

#include "tests/fixtures/OutputCapture.h"
#include "tests/script/ScriptMgrFixture.h"

namespace native_call_test {

namespace {

void DQuiet(int, int retSlot) { VM::ReturnNil(retSlot); }

// A native that says what is wrong with its argument in its own words.
void DOwnWords(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (nargs < 1 || !VM::IsNumber(0)) VM::Error("own_words() : %s is no number", nargs < 1 ? "nothing" : "that");
}

const DScriptMethod kThingMethods[] = {{"put", -1, DQuiet, nullptr, "u;ut;unnn"}};

class NativeCall : public ScriptMgrFixture {
 protected:
  void SetUp() override {
    ScriptMgrFixture::SetUp();
    DScriptMgr::AddFunction("two", 2, DQuiet, nullptr, "nu");
    DScriptMgr::AddFunction("own_words", 1, DOwnWords, nullptr, "n");
    DScriptMgr::AddFunction("anything", -1, DQuiet, nullptr, "*");
    VM::VMObject* thing = DScriptMgr::NewClassTable("thing", kThingMethods, 1);
    ASSERT_NE(thing, nullptr);
    VM::SetVarTable(Id("thing"), VM::NewTable(thing));
    VM::SetVarTable(Id("other"), VM::NewTable(nullptr));
  }

  // What calling the global says, once a frame for `frames` frames.
  static std::string Said(const char* function, int frames = 1) {
    OutputCapture out;
    for (int i = 0; i < frames; ++i) {
      CallG(function);
      VM::CollectGarbage();
    }
    return out.Take();
  }
};

// Each wrong call is said once however often it runs, with the place that
// makes it, counting the arguments as the author wrote them; a native's own
// words stand for the machine's; a call that is right says nothing.
TEST_F(NativeCall, AWrongCallIsSaidOnceWithItsPlace) {
  ASSERT_EQ(Load("function calls()\n"
                 "  two()\n"
                 "  two(1, 'a', 3)\n"
                 "  two(\"a\", \"b\")\n"
                 "  thing.put('x')\n"
                 "  thing:put({})\n"
                 "  thing:put('x', 1)\n"
                 "  thing:put('x', 1, 2)\n"
                 "  thing.put(other, 'x')\n"
                 "  own_words('a')\n"
                 "  own_words()\n"
                 "  two(1, 'a') thing:put('x') thing:put('x', {}) thing:put('x', 1, 2, 3) anything(nil, {}, 1)\n"
                 "end\n",
                 "global/scripts/calls.ds"),
            1);
  const unsigned before = VM::mnErrors;
  const std::string said = Said("calls", 3);
  const std::string at = "global/scripts/calls.ds:";
  EXPECT_EQ(said, at + "2: in function 'calls': two is handed no argument where it takes 2 arguments\n" + at +
                      "3: in function 'calls': two is handed 3 arguments where it takes 2 arguments\n" + at +
                      "4: in function 'calls': two is handed a value of type 'String' as argument 1 where it takes "
                      "'Number'\n" +
                      at +
                      "5: in function 'calls': thing:put is called without its object, as a dot in place of a colon "
                      "calls it (its first argument is a value of type 'Userdata')\n" +
                      at +
                      "6: in function 'calls': thing:put is handed a value of type 'Table' as argument 1 where it "
                      "takes 'Userdata'\n" +
                      at +
                      "7: in function 'calls': thing:put is handed a value of type 'Number' as argument 2 where it "
                      "takes 'Table'\n" +
                      at +
                      "8: in function 'calls': thing:put is handed 3 arguments where it takes 1, 2 or 4 arguments\n" +
                      at + "9: in function 'calls': thing:put is called on a table that is no object of its class\n" +
                      at + "10: in function 'calls': own_words() : that is no number\n" + at +
                      "11: in function 'calls': own_words() : nothing is no number\n");
  // Said once, counted each time.
  EXPECT_EQ(VM::mnErrors - before, 3u * 10u);
  // The game's own call of a native has no author to tell, and what the
  // native says then stands as it is, each time.
  const unsigned game = VM::mnErrors;
  OutputCapture out;
  CallG("two");
  EXPECT_EQ(VM::mnErrors, game);
  CallG("own_words", {Str("a")});
  CallG("own_words", {Str("a")});
  EXPECT_EQ(out.Take(), "own_words() : that is no number\nown_words() : that is no number\n");
}

// A store that runs out is said once for each place that fills it, with what
// ran out and how much there is; outside a script once a run.
TEST_F(NativeCall, AStoreThatRunsOutIsSaidOnceForEachPlace) {
  ASSERT_EQ(Load("function grow()\n"
                 "  local t = {}\n"
                 "  local i = 0\n"
                 "  while i < 2000 do\n"
                 "    t[i] = {}\n"
                 "    i = i + 1\n"
                 "  end\n"
                 "end\n",
                 "global/scripts/grow.ds"),
            1);
  const std::string at = "global/scripts/grow.ds:5: in function 'grow': ";
  EXPECT_EQ(Said("grow", 2), at + "Couldn't allocate memory for table: all 64 table pages are in use\n" + at +
                                 "Couldn't allocate memory for table key: all 1024 table entries are in use\n");
  OutputCapture out;
  while (VM::NewTable(nullptr)) {
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VM::NewTable(nullptr), nullptr);
  EXPECT_EQ(out.Take(), "Couldn't allocate memory for table: all 64 table pages are in use\n");
}

// A key that is no key (nil, a boolean, a table) is said where the code uses
// it, once at each place however often it runs, and reads and writes key 0.
TEST_F(NativeCall, AKeyThatIndexesNothingIsSaidWhereItIsUsed) {
  ASSERT_EQ(Load("function keys()\n"
                 "  local t = {}\n"
                 "  t[nil] = 5\n"
                 "  t[0] = 6\n"
                 "  return t[false]\n"
                 "end\n",
                 "global/scripts/keys.ds"),
            1);
  std::string said;
  for (int call = 0; call < 2; ++call) {
    OutputCapture out;
    const VM::VarType v = CallG("keys");
    EXPECT_EQ(v.type, VM::TYPE_NUMBER) << "t[false] reads key 0, which t[0] wrote";
    EXPECT_EQ(VM::GetNumber(&v), 6.0f);
    said += out.Take();
  }
  const std::string at = "global/scripts/keys.ds:";
  EXPECT_EQ(said, at + "3: in function 'keys': Don't know how to index a table using a type 'Nil'\n" + at +
                      "5: in function 'keys': Don't know how to index a table using a type 'Boolean'\n");
}

// Calls nested too deep name the function the script calls as the script
// names it.
TEST_F(NativeCall, CallsNestedTooDeepNameTheirCallee) {
  ASSERT_EQ(Load("function range_rec(n)\n  range_rec(n)\nend\n", "global/scripts/range.ds"), 1);
  EXPECT_EQ(Said("range_rec", 2),
            "global/scripts/range.ds:2: in function 'range_rec': Script calls nested deeper than 16 calling "
            "'range_rec'\n");
}

}  // namespace

}  // namespace native_call_test
