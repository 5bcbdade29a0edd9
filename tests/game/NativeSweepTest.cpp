// Every native the game hands the scripts, called from a script with no
// argument, one too many, each argument of each kind it may be handed (nil,
// a number, a string, a table, a function; infinities, NaN, ±1e11, ±2^31,
// numbers just past a fraction, a byte and 16 bits, and the empty string,
// which a native must not turn into a narrower number unchecked nor read
// past) and, for a method, with a dot for
// a colon: a wrong call is said with its place and said once however often it
// runs, and no call crashes or holds. The natives are those the game's
// managers publish over the mode machine's rig, with the rows of every script
// class (DScriptNatives) whose table the rig has not made, over a class table
// of the test's own. A sample plays in a run; BRASH_WHOLE=1 plays them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "script/VMNativeArgs.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/game/NativeRig.h"

namespace native_sweep_test {

namespace {

using namespace utgame_rig;
using native_rig::Native;
using native_rig::Natives;
using NativeSweep = native_rig::NativeRig;

const char kFile[] = "global/scripts/sweep.ds";

// The mode machine's rig's own natives, which take whatever it hands them.
const std::set<std::string> kRigNatives = {"utgame_rec", "utgame_native_discerror"};

// The kinds a script hands in the sweep, and how it writes each.
struct Kind {
  int type;
  const char* text;
};
// The numbers past what an integer holds, and those no integer is, are
// globals the fixture sets (sweep_inf and its kin), whatever the scripts'
// literals and arithmetic make of them.
const Kind kKinds[] = {{VM::TYPE_NIL, "nil"},
                       {VM::TYPE_NUMBER, "1"},
                       {VM::TYPE_STRING, "\"x\""},
                       {VM::TYPE_TABLE, "{}"},
                       {VM::TYPE_FUNCTION, "sweep_fn"},
                       {VM::TYPE_NUMBER, "sweep_inf"},
                       {VM::TYPE_NUMBER, "sweep_minus_inf"},
                       {VM::TYPE_NUMBER, "sweep_nan"},
                       {VM::TYPE_NUMBER, "sweep_1e11"},
                       {VM::TYPE_NUMBER, "sweep_minus_1e11"},
                       {VM::TYPE_NUMBER, "sweep_2p31"},
                       {VM::TYPE_NUMBER, "sweep_minus_2p31"},
                       {VM::TYPE_NUMBER, "2"},
                       {VM::TYPE_NUMBER, "-1"},
                       {VM::TYPE_NUMBER, "257"},
                       {VM::TYPE_NUMBER, "65536"},
                       {VM::TYPE_STRING, "\"\""}};

// One list of what a native takes, read from its text (the test's own
// reading of VMNativeArgs.cpp's form): each argument's kinds as a set of
// letters, how many must be given, and whether any more may follow.
struct ArgList {
  std::vector<std::string> kinds;
  size_t required = 0;
  bool star = false;
};

std::vector<ArgList> ReadLists(const std::string& args) {
  std::vector<ArgList> lists(1);
  bool optional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    ArgList& l = lists.back();
    const char c = args[i];
    if (c == ';') {
      if (!optional) l.required = l.kinds.size();
      lists.emplace_back();
      optional = false;
    } else if (c == '|') {
      optional = true;
      l.required = l.kinds.size();
    } else if (c == '*') {
      l.star = true;
    } else if (c == '[') {
      const size_t end = args.find(']', i);
      l.kinds.push_back(args.substr(i + 1, end - i - 1));
      i = end;
    } else {
      l.kinds.push_back(std::string(1, c));
    }
  }
  if (!optional) lists.back().required = lists.back().kinds.size();
  return lists;
}

bool LetterTakes(char letter, int type) {
  switch (letter) {
    case 'n':
      return type == VM::TYPE_NUMBER;
    case 's':
      return type == VM::TYPE_STRING || type == VM::TYPE_UCSTRING;
    case 'w':
      return type == VM::TYPE_UCSTRING;
    case 'b':
      return type == VM::TYPE_BOOL;
    case 'u':
      return type == VM::TYPE_USERDATA;
    case 't':
      return type == VM::TYPE_TABLE;
    case 'f':
      return type == VM::TYPE_FUNCTION;
    case 'l':
      return type == VM::TYPE_NIL;
    default:
      return letter == 'a';
  }
}

// Whether a call handing these types is one the native takes.
bool Takes(const std::vector<ArgList>& lists, const std::vector<int>& types) {
  size_t widest = 0;
  for (const ArgList& l : lists) widest = std::max(widest, l.kinds.size());
  for (const ArgList& l : lists) {
    // A count another list names is that list's; past every list's last
    // argument, what follows is ignored.
    if (types.size() < l.required || (!l.star && types.size() > l.kinds.size() && types.size() <= widest)) continue;
    bool fits = true;
    for (size_t i = 0; i < types.size() && i < l.kinds.size() && fits; ++i) {
      if (i >= l.required && types[i] == VM::TYPE_NIL) continue;
      bool any = false;
      for (char letter : l.kinds[i]) any = any || LetterTakes(letter, types[i]);
      fits = any;
    }
    if (fits) return true;
  }
  return false;
}

// How a script writes a value of a kind the argument takes.
std::pair<std::string, int> ValueOf(const std::string& kinds) {
  switch (kinds.empty() ? 'a' : kinds[0]) {
    case 'n':
    case 'a':
      return {"1", VM::TYPE_NUMBER};
    case 's':
      return {"\"s\"", VM::TYPE_STRING};
    case 'w':
      return {"sweep_wide", VM::TYPE_UCSTRING};
    case 'b':
      return {"true", VM::TYPE_BOOL};
    case 'u':
      return {"'sweep'", VM::TYPE_USERDATA};
    case 't':
      return {"{}", VM::TYPE_TABLE};
    case 'f':
      return {"sweep_fn", VM::TYPE_FUNCTION};
    default:
      return {"nil", VM::TYPE_NIL};
  }
}

// One line of the sweep's script: a call, and whether it is wrong.
struct Case {
  std::string text;
  bool wrong;
};

std::vector<Case> CasesOf(const Native& n) {
  const std::vector<ArgList> lists = ReadLists(n.args);
  const std::string callee = n.method ? "sweep_self:" + n.name : n.name;
  auto call = [&](const std::string& head, const std::vector<std::string>& values) {
    std::string text = head + "(";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i];
    return text + ")";
  };
  std::vector<Case> cases;
  cases.push_back({call(callee, {}), !Takes(lists, {})});
  // The longest list, each argument given.
  const ArgList* longest = &lists[0];
  size_t most = 0;
  for (const ArgList& l : lists) {
    if (l.kinds.size() >= longest->kinds.size()) longest = &l;
    most = std::max(most, l.kinds.size());
  }
  // A script's call hands 17 values at most, a method's object among them.
  const size_t room = n.method ? 16 : 17;
  std::vector<std::string> values;
  std::vector<int> types;
  for (const std::string& k : longest->kinds) {
    if (values.size() == room) break;
    values.push_back(ValueOf(k).first);
    types.push_back(ValueOf(k).second);
  }
  bool star = false;
  for (const ArgList& l : lists) star = star || l.star;
  if (!star && most + 1 <= room) {
    std::vector<std::string> more(most + 1, "1");
    for (size_t i = 0; i < longest->kinds.size(); ++i) more[i] = values[i];
    std::vector<int> moreTypes(most + 1, VM::TYPE_NUMBER);
    for (size_t i = 0; i < types.size(); ++i) moreTypes[i] = types[i];
    cases.push_back({call(callee, more), !Takes(lists, moreTypes)});
  }
  for (size_t i = 0; i < values.size(); ++i) {
    for (const Kind& k : kKinds) {
      std::vector<std::string> v = values;
      std::vector<int> t = types;
      v[i] = k.text;
      t[i] = k.type;
      cases.push_back({call(callee, v), !Takes(lists, t)});
    }
  }
  if (n.method) cases.push_back({call("sweep_self." + n.name, values), true});
  return cases;
}

// What the sweep found, for its closing line.
struct Figures {
  int natives = 0, cases = 0, wrong = 0, wrongSaid = 0, taken = 0, takenSaid = 0, unplaced = 0;
};

// The lines said for each line of the script: "file:line: in function
// 'sweep_run': " and what follows, in the order said.
std::map<int, std::vector<std::string>> SaidByLine(const std::string& text, std::vector<std::string>* unplaced) {
  std::map<int, std::vector<std::string>> said;
  const std::string head = std::string(kFile) + ":";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    int number = 0;
    char rest[8];
    if (line.rfind(head, 0) == 0 && std::sscanf(line.c_str() + head.size(), "%d%7s", &number, rest) == 2)
      said[number].push_back(line);
    else if (!line.empty())
      unplaced->push_back(line);
  }
  return said;
}

// The rows of every script class the game writes say what their natives
// take, in words that read, and so does every native the game publishes.
TEST_F(NativeSweep, EveryNativeSaysWhatItTakes) {
  int rows = 0;
  for (const DScriptNatives* list = DScriptNatives::spFirst; list; list = list->next) {
    for (int i = 0; i < list->count; ++i, ++rows) {
      const char* args = list->rows[i].args;
      EXPECT_NE(args, nullptr) << list->word << ":" << list->rows[i].name;
      char why[64] = "";
      EXPECT_TRUE(!args || VMNativeArgs_Readable(args, why, sizeof why))
          << list->word << ":" << list->rows[i].name << " \"" << args << "\": " << why;
    }
  }
  EXPECT_GT(rows, 300) << "the classes' rows were not all found";
  for (const Native& n : Natives()) {
    if (kRigNatives.count(n.shown)) continue;
    EXPECT_NE(n.args, "?") << n.shown;
  }
}

TEST_F(NativeSweep, EveryWrongCallIsSaidOnceWithItsPlaceAndNoneCrashes) {
  std::vector<Native> swept;
  for (const Native& n : Natives())
    if (!kRigNatives.count(n.shown) && n.args != "?") swept.push_back(n);
  Figures figures;
  for (size_t index : CaseSample_Pick(swept.size(), 24, "natives")) {
    const Native& n = swept[index];
    SCOPED_TRACE(n.shown + " (" + n.args + ")");
    const std::vector<Case> cases = CasesOf(n);
    // A function of each 16 cases, one a line: a run names 64 places, and a
    // call may say more than one thing.
    enum { CHUNK = 16 };
    std::string script;
    std::vector<int> lineOf;
    int line = 1;
    for (size_t i = 0; i < cases.size(); ++i) {
      if (i % CHUNK == 0) {
        if (i) script += "end\n", ++line;
        script += "function sweep_run_" + std::to_string(i / CHUNK) + "()\n";
        ++line;
      }
      script += "  " + cases[i].text + "\n";
      lineOf.push_back(line++);
    }
    script += "end\n";
    if (n.method) VM::SetVarTable(Id("sweep_self"), n.self);
    std::string said;
    {
      OutputCapture out;
      ASSERT_EQ(DScriptMgr::LoadScript(script.data(), int(script.size()), kFile), 1) << script;
      for (size_t chunk = 0; chunk * CHUNK < cases.size(); ++chunk) {
        DScriptMgr::ForgetFaultsSaid();
        // Twice, from the same places: a wrong call is said the first time only.
        const u32 run = Id(("sweep_run_" + std::to_string(chunk)).c_str());
        DScriptMgr::Call(run, 0, -1);
        DScriptMgr::Call(run, 0, -1);
      }
      said = out.Take();
      DScriptMgr::UnloadScript(kFile, 1);
    }
    std::vector<std::string> unplaced;
    const std::map<int, std::vector<std::string>> byLine = SaidByLine(said, &unplaced);
    figures.unplaced += int(unplaced.size());
    ++figures.natives;
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto it = byLine.find(lineOf[i]);
      const std::vector<std::string> lines = it == byLine.end() ? std::vector<std::string>{} : it->second;
      const std::set<std::string> distinct(lines.begin(), lines.end());
      ++figures.cases;
      if (cases[i].wrong) {
        ++figures.wrong;
        figures.wrongSaid += lines.empty() ? 0 : 1;
        EXPECT_FALSE(lines.empty()) << "not said: " << cases[i].text << "\n" << said;
      } else {
        ++figures.taken;
        figures.takenSaid += lines.empty() ? 0 : 1;
      }
      EXPECT_EQ(distinct.size(), lines.size()) << "said again at its second call: " << cases[i].text << "\n" << said;
    }
    // What the calls made goes before the next native's.
    if (Overlay* o = Overlay::mpOverlay) {
      OutputCapture quiet;
      o->RemoveAllElements();
      o->ClearFunctions();
    }
    VM::CollectGarbage();
  }
  std::printf(
      "natives sweep: %d natives, %d calls: %d wrong, %d of them said; %d taken, %d of them said something; %d lines "
      "said with no place (the game's own, of what the calls asked for)\n",
      figures.natives, figures.cases, figures.wrong, figures.wrongSaid, figures.taken, figures.takenSaid,
      figures.unplaced);
}

}  // namespace

}  // namespace native_sweep_test
