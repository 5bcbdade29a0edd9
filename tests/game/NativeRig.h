// The natives the game hands the scripts, over the mode machine's rig: those
// the game's managers publish (a global function, or a method of a global
// object's class), with the rows of every script class whose table the rig
// has not made, over a class table of the test's own; and a runner of the
// calls that a native's rules give a meaning to, each made from a script
// through the call wrapper, as a disc's script makes it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/AiWorldDbScript.h"
#include "ai/map/MapCellMgr.h"
#include "ai/plan/AiScriptActions.h"
#include "anim/SkelAnimCache.h"
#include "render/glTextMgr.h"
#include "tests/fixtures/OutputCapture.h"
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
inline VM::RefusedCallFn gRefusedBefore = nullptr;

// Runs each form from a script, once, through the call wrapper, and gives
// those the wrapper refused, each with what was said of it (and a form whose
// native the scripts cannot reach). What the natives say of the values they
// are handed is theirs: only the wrapper's refusal fails a form.
inline std::vector<std::string> RefusedForms(const std::vector<Form>& forms) {
  const std::map<std::string, Native> natives = NativesByName();
  std::vector<std::string> refused;
  gRefusedBefore = VM::mpRefusedCallCB;
  VM::mpRefusedCallCB = [](const VM::FunctionRecord* r, int nargs) {
    ++gRefusals;
    if (gRefusedBefore) gRefusedBefore(r, nargs);
  };
  for (const Form& form : forms) {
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
    {
      OutputCapture out;
      if (DScriptMgr::LoadScript(script.data(), int(script.size()), "global/scripts/form.ds") == 1) {
        DScriptMgr::ForgetFaultsSaid();
        DScriptMgr::Call(Id("form_run"), 0, -1);
      } else {
        ++gRefusals;
      }
      said = out.Take();
      DScriptMgr::UnloadScript("global/scripts/form.ds", 1);
    }
    if (gRefusals) refused.push_back(call + ": " + said);
    if (Overlay* o = Overlay::mpOverlay) {
      OutputCapture quiet;
      o->RemoveAllElements();
      o->ClearFunctions();
    }
    VM::CollectGarbage();
  }
  VM::mpRefusedCallCB = gRefusedBefore;
  return refused;
}

}  // namespace native_rig
