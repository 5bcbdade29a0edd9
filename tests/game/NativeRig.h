// The natives the game hands the scripts, over the mode machine's rig: those
// the game's managers publish (a global function, or a method of a global
// object's class), with the rows of every script class whose table the rig
// has not made, over a class table of the test's own; and a runner of the
// calls that a native's rules give a meaning to, each made from a script
// through the call wrapper, as a disc's script makes it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/AiWorldDbScript.h"
#include "ai/map/MapCellMgr.h"
#include "ai/plan/AiScriptActions.h"
#include "anim/SkelAnimCache.h"
#include "render/Fontset.h"
#include "render/GLTextMgrDesc.h"
#include "render/glTextMgr.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/IconFont.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/game/UTGameRig.h"

namespace native_rig {

using utgame_rig::Id;

// Numbers past what an integer holds, and those no integer is, as globals
// a script names (sweep_inf and its kin), whatever its literals and
// arithmetic would make of them.
const struct {
  const char* name;
  f32 value;
} kNumbers[] = {{"sweep_inf", __builtin_inff()},     {"sweep_minus_inf", -__builtin_inff()},
                {"sweep_nan", __builtin_nanf("")},   {"sweep_1e11", 1e11f},
                {"sweep_minus_1e11", -1e11f},        {"sweep_2p31", 2147483648.0f},
                {"sweep_minus_2p31", -2147483648.0f}};

// A native as a script reaches it: a global function, or a method of the
// object the global sweep_self holds.
struct Native {
  std::string shown;  // "overlay:pushfunction", "print"
  std::string name;   // what the script writes after the object
  bool method = false;
  std::string args;
  VM::VMObject* self = nullptr;  // a method's object
  bool ownClass = false;         // its class table is the test's own
};

class NativeRig : public utgame_rig::UTGameRig {
 protected:
  void SetUp() override {
    // Room for a class table and an object of every class.
    scripts_ = {4096, 512, 8192};
    UTGameRig::SetUp();
    textMgrBefore_ = glTextMgr::mpMgr != nullptr;
    OutputCapture quiet;
    // The global functions of the AI and the caches, which the game's
    // managers register as they come up.
    AiScriptActions::SetupScriptFunctions();
    AiWorldDbScript::SetupScriptFunctions();
    AiWorldDbEntryScript::SetupScriptFunctions();
    SkelAnimCache::Create();
    MapCellMgr::Create();
    static const u16 kWide[] = {'w', 0};
    if (VM::VMObject* wide = VM::NewUCString(kWide)) {
      VM::VarType v;
      VM::SetObject(&v, VM::TYPE_UCSTRING, wide);
      VM::SetVar(Id("sweep_wide"), &v);
    }
    for (const auto& n : kNumbers) {
      VM::VarType v;
      VM::SetNumber(&v, n.value);
      VM::SetVar(Id(n.name), &v);
    }
    ASSERT_EQ(DScriptMgr::LoadScript("function sweep_fn() end\n", 24, "global/scripts/sweepfn.ds"), 1);
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      MapCellMgr::Destroy();
      SkelAnimCache::Destroy();
      // A text element's first measure makes the text manager.
      if (!textMgrBefore_) glTextMgr::Destroy();
    }
    UTGameRig::TearDown();
  }
  bool textMgrBefore_ = false;
};

// The rig with what the overlay's elements draw up: the render manager over a
// GL context that draws no pixels, and the text manager over a TrueType font.
// A form run on it draws the overlay's elements once after its call.
class DrawnNativeRig : public NativeRig {
 protected:
  DrawnNativeRig() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    const std::string font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    disc.Add("mono.ttf", font);
    drawn_ = true;
    disc_ = &disc;
  }
  void SetUp() override {
    NativeRig::SetUp();
    OutputCapture quiet;
    // Texts are drawn in a TrueType font of the test's disc, beside a bitmap
    // font of the test's own (the text manager draws nothing without one).
    GLTextMgrDesc settings = {};
    std::snprintf(settings.file, sizeof settings.file, "mono");
    settings.bigSize = 20;
    settings.normalSize = settings.smallSize = 16;
    glTextMgr::Create(&settings);
    glTextMgr::Update(0);
    ASSERT_TRUE(glTextMgr::IsReady());
    set_ = Fontset_New2("icons", icons_.tex(), 77, icons_.glyphs);
    ASSERT_NE(set_, nullptr);
    glTextMgr::AddFont(set_);
  }
  void TearDown() override {
    NativeRig::TearDown();
    if (set_) Fontset_Delete(set_);
  }
  TempDisc disc;
  IconFont icons_;
  Fontset* set_ = nullptr;
};

// The natives the scripts can reach: the published ones first (a global
// function, or a method of a global object's class), then the rows of each
// class none of whose tables is published, over a table of the test's own.
struct Walk {
  std::vector<Native>* found;
  std::set<VM::NativeFn>* published;
  VM::VMObject* self;
};

inline void WalkMethod(int, VM::VarType* m, void* ctx) {
  Walk* w = static_cast<Walk*>(ctx);
  const VM::VMObject* f = VM::IsFunction(m) ? VM::GetFunction(m) : nullptr;
  if (!f || !f->func->native || !f->func->shown) return;
  const std::string shown = f->func->shown;
  w->found->push_back({shown, shown.substr(shown.find(':') + 1), true, f->func->args ? f->func->args : "?", w->self});
  w->published->insert(f->func->native);
}

inline void WalkGlobal(int, VM::VarType* v, void* ctx) {
  Walk* w = static_cast<Walk*>(ctx);
  if (VM::IsFunction(v)) {
    const VM::VMObject* f = VM::GetFunction(v);
    if (!f || !f->func->native || !f->func->shown) return;
    w->found->push_back({f->func->shown, f->func->shown, false, f->func->args ? f->func->args : "?"});
    w->published->insert(f->func->native);
    return;
  }
  VM::VMObject* object = VM::IsTable(v) ? VM::GetTable(v) : nullptr;
  VM::VMObject* cls = object ? VM::GetClassTable(object) : nullptr;
  if (!cls) return;
  Walk inner{w->found, w->published, object};
  VM::TableCall(cls, WalkMethod, &inner);
}

inline std::vector<Native> Natives() {
  std::vector<Native> found;
  std::set<VM::NativeFn> published;
  Walk walk{&found, &published, nullptr};
  VM::VarCall(WalkGlobal, &walk);
  for (const DScriptNatives* list = DScriptNatives::spFirst; list; list = list->next) {
    bool unpublished = false;
    for (int i = 0; i < list->count; ++i) unpublished = unpublished || !published.count(list->rows[i].native);
    if (!unpublished) continue;
    VM::VMObject* cls = DScriptMgr::NewClassTable(list->word, list->rows, list->count);
    VM::VMObject* self = cls ? VM::NewTable(cls) : nullptr;
    if (!self) {
      ADD_FAILURE() << "no room for the class " << list->word;
      continue;
    }
    VM::LockObject(self);
    for (int i = 0; i < list->count; ++i) {
      const DScriptMethod& m = list->rows[i];
      found.push_back({std::string(list->word) + ":" + m.name, m.name, true, m.args ? m.args : "?", self, true});
    }
  }
  return found;
}

// A call a native's rules give a meaning to: the native as the scripts name
// it ("overlay:irisclose", "mod") and what the script writes between the
// call's parentheses ("2.0, 0, sweep_fn"). A method is called on the object
// the rig holds for its class.
struct Form {
  const char* native;
  const char* args;
};

// The natives by the names the scripts see.
inline std::map<std::string, Native> NativesByName() {
  std::map<std::string, Native> byName;
  for (Native& n : Natives()) byName.emplace(n.shown, n);
  return byName;
}

inline int gRefusals = 0;
inline int gStops = 0;
inline VM::RefusedCallFn gRefusedBefore = nullptr;

// The arguments of a form as the script writes them, split at the commas
// between them (not those inside a string, a table or a call).
inline std::vector<std::string> FormArgs(const std::string& args) {
  std::vector<std::string> out;
  std::string piece;
  int depth = 0;
  char quote = 0;
  for (char c : args) {
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == ')' || c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(piece);
      piece.clear();
      continue;
    }
    piece += c;
  }
  if (!piece.empty() || !out.empty()) out.push_back(piece);
  for (std::string& a : out) {
    const size_t from = a.find_first_not_of(' ');
    a = from == std::string::npos ? std::string() : a.substr(from, a.find_last_not_of(' ') - from + 1);
  }
  return out;
}

inline std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : ", ") + a;
  return out;
}

// A list of a native's declaration: the arguments a call must hand, those
// it names, and whether any count past them is its own ('*').
struct ArgList {
  int required = 0, count = 0;
  bool star = false;
};

inline std::vector<ArgList> ArgLists(const std::string& declaration) {
  std::vector<ArgList> lists;
  ArgList list;
  int required = -1;
  bool inKinds = false;
  for (size_t i = 0; i <= declaration.size(); ++i) {
    const char c = i < declaration.size() ? declaration[i] : ';';
    if (c == ';') {
      list.required = required < 0 ? list.count : required;
      lists.push_back(list);
      list = {};
      required = -1;
    } else if (c == '|') {
      required = list.count;
    } else if (c == '*') {
      list.star = true;
    } else if (c == '[') {
      inKinds = true;
    } else if (c == ']') {
      inKinds = false;
      ++list.count;
    } else if (!inKinds) {
      ++list.count;
    }
  }
  return lists;
}

// Whether a call of that many arguments is the list's, as the wrapper counts
// them: a count a longer list names is that list's, one past every list's
// last is any list's.
inline bool IsListsCount(const std::vector<ArgList>& lists, const ArgList& list, int given) {
  int widest = 0;
  for (const ArgList& l : lists) widest = std::max(widest, l.count);
  return given >= list.required && (given <= list.count || list.star || given > widest);
}

// The most arguments a script's call writes after the object: the language's
// own limit.
constexpr int kMostArgs = 16;

// A form to run: its native, what the script writes between the call's
// parentheses, and whether it puts nil where the call may leave one out.
struct FormRun {
  const char* native;
  std::string args;
  bool nil = false;
};

// Numbers past the range of each narrower type a native keeps or draws a
// number in: a fraction past 1 (a colour's 2 is 510 of a byte) and below 0,
// past a byte, past 16 bits each way, past an int, and none at all.
inline const char* const kPastRange[] = {"2",          "-1",         "257",       "65536",          "-65537",
                                         "sweep_1e11", "sweep_2p31", "sweep_nan", "sweep_minus_inf"};

// Whether a form's argument is a number the script writes as such.
inline bool IsNumberLiteral(const std::string& arg) {
  if (arg.empty()) return false;
  char* end = nullptr;
  std::strtod(arg.c_str(), &end);
  return *end == '\0' && arg.find_first_of("xXnN") == std::string::npos;
}

// The kinds any list of a native's declaration takes at a place (each
// list's letters, "[us]" as both).
inline std::string KindsAt(const std::string& declaration, size_t place) {
  std::string kinds;
  size_t at = 0;
  for (size_t i = 0; i < declaration.size(); ++i) {
    const char c = declaration[i];
    if (c == ';') {
      at = 0;
    } else if (c == '[') {
      const size_t end = declaration.find(']', i);
      if (at++ == place) kinds += declaration.substr(i + 1, end - i - 1);
      i = end;
    } else if (c != '|' && c != '*') {
      if (at++ == place) kinds += c;
    }
  }
  return kinds;
}

// The forms of a table with each number a form writes where its native takes
// a number as one (not a value taken as given) made each past-range number in
// turn, once each.
inline std::vector<FormRun> PastRangeForms(const std::vector<Form>& forms,
                                           const std::map<std::string, Native>& natives) {
  std::set<std::string> seen;
  std::vector<FormRun> out;
  for (const Form& form : forms) {
    const auto it = natives.find(form.native);
    if (it == natives.end()) continue;
    const std::vector<std::string> args = FormArgs(form.args);
    for (size_t place = 0; place < args.size(); ++place) {
      const std::string kinds = KindsAt(it->second.args, place);
      if (!IsNumberLiteral(args[place]) || kinds.find('a') != std::string::npos) continue;
      for (const char* past : kPastRange) {
        std::vector<std::string> with = args;
        with[place] = past;
        if (seen.insert(std::string(form.native) + "(" + JoinArgs(with) + ")").second)
          out.push_back({form.native, JoinArgs(with)});
      }
    }
  }
  return out;
}

// The forms that put nil in each place a native's declaration lets a call
// leave out, made from the table's own: nil after a form that ends before
// the place, nil for the value a form hands there, each in a form of a list
// that lets the place be left out. A place of a native of the table that
// none reaches is said in *unreached.
inline std::vector<FormRun> NilForms(const std::vector<Form>& forms, const std::map<std::string, Native>& natives,
                                     std::vector<std::string>* unreached) {
  std::set<std::string> seen;
  std::map<std::string, std::set<int>> reached;
  std::vector<FormRun> out;
  for (const Form& form : forms) {
    const auto it = natives.find(form.native);
    if (it == natives.end()) continue;
    const std::vector<std::string> args = FormArgs(form.args);
    const int given = int(args.size());
    const std::vector<ArgList> lists = ArgLists(it->second.args);
    std::set<int>& at = reached[form.native];
    for (const ArgList& list : lists) {
      for (int place = list.required; place < list.count && place <= given; ++place) {
        const int count = place == given ? given + 1 : given;
        if (count > kMostArgs || !IsListsCount(lists, list, count)) continue;
        std::vector<std::string> with = args;
        if (place == given)
          with.push_back("nil");
        else
          with[size_t(place)] = "nil";
        at.insert(place);
        if (seen.insert(std::string(form.native) + "(" + JoinArgs(with) + ")").second)
          out.push_back({form.native, JoinArgs(with), true});
      }
    }
  }
  for (const auto& [name, at] : reached)
    for (const ArgList& list : ArgLists(natives.at(name).args))
      for (int place = list.required; place < list.count && place < kMostArgs; ++place)
        if (!at.count(place)) unreached->push_back(name + ": no form reaches argument " + std::to_string(place + 1));
  return out;
}

// Runs each form from a script, once, through the call wrapper, and gives
// those the wrapper refused, each with what was said of it (and a form whose
// native the scripts cannot reach). What the natives say of the values they
// are handed is theirs: only the wrapper's refusal fails a form, or a stop of
// the run (a function the game waits for that the form does not hand).
// Each form is run again with nil in each place its native lets a call leave
// out (NilForms), which is the argument left out: no such form is refused,
// stops the run, or has its nil said as a value of a kind the native does
// not take. And with each number it writes past each range (PastRangeForms,
// a sample; BRASH_WHOLE=1 runs them all), which a native holds to the range
// of what keeps it or says: the sanitizers' build stops at a conversion of
// one that none holds.
inline std::vector<std::string> RefusedForms(const std::vector<Form>& tableForms) {
  const std::map<std::string, Native> natives = NativesByName();
  std::vector<std::string> refused;
  std::vector<FormRun> forms;
  for (const Form& f : tableForms) forms.push_back({f.native, f.args});
  for (FormRun& f : NilForms(tableForms, natives, &refused)) forms.push_back(std::move(f));
  const std::vector<FormRun> past = PastRangeForms(tableForms, natives);
  for (size_t i : CaseSample_Pick(past.size(), 400, std::string("past-range ") + tableForms.front().native))
    forms.push_back(past[i]);
  gRefusedBefore = VM::mpRefusedCallCB;
  VM::mpRefusedCallCB = [](const VM::FunctionRecord* r, int nargs) {
    ++gRefusals;
    if (gRefusedBefore) gRefusedBefore(r, nargs);
  };
  int handedCount = 0;
  const DScriptHanded* handed = UTGame_HandedScriptFunctions(&handedCount);
  DScriptMgr::SetHandedFunctions(handed, handedCount);
  DScriptMgr::SetLoadFailedCB([](const DScriptFailure&) { ++gStops; });
  for (const FormRun& form : forms) {
    const auto it = natives.find(form.native);
    if (it == natives.end()) {
      refused.push_back(std::string(form.native) + ": no such native");
      continue;
    }
    const Native& n = it->second;
    if (n.method) VM::SetVarTable(Id("sweep_self"), n.self);
    const std::string call = (n.method ? "sweep_self:" + n.name : n.name) + "(" + form.args + ")";
    const std::string script = "function form_run()\n  " + call + "\nend\n";
    std::string said;
    gRefusals = 0;
    gStops = 0;
    {
      OutputCapture out;
      if (DScriptMgr::LoadScript(script.data(), int(script.size()), "global/scripts/form.ds") == 1) {
        DScriptMgr::ForgetFaultsSaid();
        DScriptMgr::Call(Id("form_run"), 0, -1);
        // What the call made drawn, with the numbers it was handed.
        if (Overlay* o = Overlay::mpOverlay; o && glTextMgr::IsReady()) {
          Overlay::RenderElementsCB(o);
          Overlay::RenderSystemElementsCB(o);
          glTextMgr::Render(nullptr);
        }
      } else {
        ++gRefusals;
      }
      said = out.Take();
      DScriptMgr::UnloadScript("global/scripts/form.ds", 1);
    }
    // A nil said as a value of its kind is one not taken as left out.
    const bool nilSaid = form.nil && (said.find("'Nil'") != std::string::npos ||
                                      said.find("where it waits for one") != std::string::npos);
    if (gRefusals || gStops || nilSaid) refused.push_back(call + (gStops ? " stops the run: " : ": ") + said);
    if (Overlay* o = Overlay::mpOverlay) {
      OutputCapture quiet;
      o->RemoveAllElements();
      o->ClearFunctions();
    }
    VM::CollectGarbage();
  }
  DScriptMgr::SetLoadFailedCB(nullptr);
  DScriptMgr::SetHandedFunctions(nullptr, 0);
  VM::mpRefusedCallCB = gRefusedBefore;
  return refused;
}

}  // namespace native_rig
