// Objects, tables, globals and the collection of temporaries.
#include <gmock/gmock.h>

#include <functional>
#include <random>

#include "script/VMStore.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/script/VMAsm.h"

namespace vm_store_test {

namespace {

u32 Key(const char* name) { return VMStore::TextKey(name); }

class VMStoreTest : public VMFixture {};

TEST_F(VMStoreTest, NewObjectsAreTemporaryAndHighestSlotFirst) {
  VM::VMObject* a = VM::NewTable(nullptr);
  VM::VMObject* b = VM::NewTable(nullptr);
  EXPECT_EQ(a - VM::maObjects, kObjects - 1);
  EXPECT_EQ(b - VM::maObjects, kObjects - 2);
  EXPECT_EQ(VM::mnTempObjects, 2u);
  VM::LockObject(a);  // leaves the list: b moves into a's place
  EXPECT_EQ(VM::mnTempObjects, 1u);
  EXPECT_EQ(b->tempIndex, 0);
  EXPECT_EQ(a->tempIndex, VM::NOT_TEMPORARY);
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 1u);
  EXPECT_EQ(b->kind, VM::KIND_FREE);
  VM::UnlockObject(a);  // back on the list, still readable until the collection
  EXPECT_EQ(a->kind, VM::KIND_TABLE);
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 0u);
}

TEST_F(VMStoreTest, RegisterOnlyTableIsCollectedGlobalSurvives) {
  VMAsm code;
  code.NewTable(0).NewTable(1).SetG(1, Key("g")).RetNil();
  VM::VMObject* fn = code.Build();
  VM::LockObject(fn);
  Run(fn);
  const VM::VarType inRegister = VM::maFullStack[0];
  EXPECT_EQ(LiveObjects(), 3u);
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 2u);  // the function and the global's table
  EXPECT_NE(VM::GetTable(VM::GetVar(Key("g"))), nullptr);
  const unsigned errors = VM::mnErrors;
  EXPECT_EQ(VM::GetTable(&inRegister), nullptr);  // stale: reads as nil and reports
  EXPECT_EQ(VM::mnErrors, errors + 1);
}

TEST_F(VMStoreTest, LocalKeepsUsingTableAfterGlobalDropped) {
  // local t = g; g = nil; t.x = 1; return t.x
  VM::SetVarTable(Key("g"), VM::NewTable(nullptr));
  VMAsm code;
  code.GetG(0, Key("g")).Nil(1).SetG(1, Key("g")).Num(2, 1).SetF(0, 2, Key("x")).GetF(0, 3, Key("x")).Ret(3);
  VM::VMObject* fn = code.Build();
  const unsigned errors = VM::mnErrors;
  EXPECT_EQ(VM::GetNumber(Run(fn)), 1.0f);
  EXPECT_EQ(VM::mnErrors, errors);
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 0u);
}

TEST_F(VMStoreTest, StoringTheOnlyReferenceOverItselfKeepsIt) {
  VM::VMObject* outer = VM::NewTable(nullptr);
  VM::LockObject(outer);
  VM::VarType inner = Tab(VM::NewTable(nullptr));
  VM::SetTableVar(outer, Key("f"), &inner);
  VM::VarType same = *VM::GetTableVar(outer, Key("f"));
  VM::SetTableVar(outer, Key("f"), &same);
  VM::CollectGarbage();
  EXPECT_NE(VM::GetTable(VM::GetTableVar(outer, Key("f"))), nullptr);
  EXPECT_EQ(VM::GetTable(&inner)->refs, 1);
}

TEST_F(VMStoreTest, KeysShareOneSpace) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType zero = Num(0.0f), negZero = Num(-0.0f), one = Num(1.0f), a = Num(10), b = Num(20);
  VM::SetTableVar(t, VM::MakeTableKey(&zero), &a);
  VM::SetTableVar(t, VM::MakeTableKey(&negZero), &b);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, VM::MakeTableKey(&zero))), 10.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, VM::MakeTableKey(&negZero))), 20.0f);

  VM::SetTableVar(t, Key("abc"), &a);
  VM::VarType upper = Str("ABC");
  EXPECT_EQ(VM::MakeTableKey(&upper), Key("abc"));
  EXPECT_EQ(Key("abc"), 0x352441C2u);

  VM::VarType user = User(0x3F800000u);
  EXPECT_EQ(VM::MakeTableKey(&one), VM::MakeTableKey(&user));

  static const unsigned short wide[] = {'A', 'b', 'C', 0};
  VM::VarType w;
  VM::SetObject(&w, VM::TYPE_UCSTRING, VM::NewUCString(wide));
  EXPECT_EQ(VM::MakeTableKey(&w), Key("abc"));
}

TEST_F(VMStoreTest, BadKeyTypesReportAndUseKeyZero) {
  VM::VMObject* t = VM::NewTable(nullptr);
  const struct {
    VM::VarType key;
    const char* message;
  } cases[] = {
      {Nil(), "Don't know how to index a table using a type 'Nil'"},
      {Bool(1), "Don't know how to index a table using a type 'Boolean'"},
      {Tab(t), "Don't know how to index a table using a type 'Table'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VM::MakeTableKey(&c.key), 0u);
    EXPECT_EQ(LastError(), c.message);
  }
  // Through the interpreter such a key is key 0, for reads and writes:
  // t[nil] = 5 is read back by t[nil] and by t[0 as userdata], and t[false]
  // reads what t[0 as userdata] stored.
  struct Through {
    const char* what;
    std::function<void(VMAsm&)> key;  // into register 1
    int store;                        // register stored under the key; -1 for none
    int read;                         // register of the key read
  };
  const Through through[] = {
      {"t[nil] = 5, t[nil]", [](VMAsm& c) { c.Nil(1); }, 2, 1},
      {"t[nil] = 5, t[0 as userdata]", [](VMAsm& c) { c.Nil(1).User(3, 0); }, 2, 3},
      {"t[0 as userdata] = 5, t[false]", [](VMAsm& c) { c.User(3, 0).Bool(1, 0); }, -1, 1},
  };
  for (const Through& c : through) {
    SCOPED_TRACE(c.what);
    VMAsm code;
    code.NewTable(0).Num(2, 5);
    c.key(code);
    if (c.store >= 0)
      code.ABC(VMOP_SETINDEX, 0, 1, c.store);
    else
      code.ABC(VMOP_SETINDEX, 0, 3, 2);
    code.ABC(VMOP_GETINDEX, 0, c.read, 4).Ret(4);
    const unsigned errors = VM::mnErrors;
    const VM::VarType* v = Run(code.Build());
    ASSERT_EQ(v->type, VM::TYPE_NUMBER);
    EXPECT_EQ(VM::GetNumber(v), 5.0f);
    EXPECT_GT(VM::mnErrors, errors);
  }
}

TEST_F(VMStoreTest, ClassTableIsSearchedFirstAndWrittenThrough) {
  VM::VMObject* cls = VM::NewTable(nullptr);
  VM::LockObject(cls);
  VM::VMObject* a = VM::NewTable(cls);
  VM::VMObject* b = VM::NewTable(cls);
  VM::VarType one = Num(1), two = Num(2);
  VM::SetTableVar(cls, Key("m"), &one);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(a, Key("m"))), 1.0f);
  VM::SetTableVar(a, Key("m"), &two);  // replaces the shared method
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(b, Key("m"))), 2.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(cls, Key("m"))), 2.0f);
}

TEST_F(VMStoreTest, EntryPoolExhaustedReportsAndSkips) {
  VM::Destroy();
  VM::Create(8, 2, 1);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType v = Num(1);
  VM::SetTableVar(t, 1, &v);
  VM::SetTableVar(t, 2, &v);
  EXPECT_EQ(LastError(), "Couldn't allocate memory for table key: all 1 table entries are in use");
  EXPECT_EQ(VM::GetTableVar(t, 2), nullptr);
  EXPECT_NE(VM::NewTable(nullptr), nullptr);
  EXPECT_EQ(VM::NewTable(nullptr), nullptr);  // pages out: reported, not a crash
}

// The interpreter adds a key its lookup did not find without asking the
// store again: a plain value is copied, an object is locked, and an
// exhausted entry pool is reported as the store reports it.
TEST_F(VMStoreTest, NewKeysThroughTheInterpreterHoldTheirValues) {
  VM::SetVarTable(Key("g"), VM::NewTable(nullptr));
  VMAsm code;
  code.GetG(0, Key("g")).Num(1, 7).SetF(0, 1, Key("a")).Str(2, "kept").SetF(0, 2, Key("b"));
  code.Str(3, "dropped").SetF(0, 3, Key("c")).Num(4, 1).SetF(0, 4, Key("c"));
  code.SetF(0, 4, Key("d")).Str(6, "over a number").SetF(0, 6, Key("d")).GetF(0, 5, Key("a")).Ret(5);
  VM::VMObject* fn = code.Build();
  VM::LockObject(fn);
  EXPECT_EQ(VM::GetNumber(Run(fn)), 7.0f);
  VM::CollectGarbage();
  const VM::VMObject* t = VM::GetTable(VM::GetVar(Key("g")));
  ASSERT_NE(t, nullptr);
  const VM::VarType* b = VM::GetTableVar(t, Key("b"));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->type, VM::TYPE_STRING);
  EXPECT_STREQ(VM::StringText(VM::ValueObject(b)), "kept");
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, Key("c"))), 1.0f);
  const VM::VarType* d = VM::GetTableVar(t, Key("d"));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->type, VM::TYPE_STRING);
  EXPECT_STREQ(VM::StringText(VM::ValueObject(d)), "over a number");
  EXPECT_EQ(LiveObjects(), 4u);  // the function, the table, "kept" and "over a number"

  VM::Destroy();
  VM::Create(kObjects, 2, 1);
  VMAsm full;
  full.NewTable(0).Num(1, 1).SetF(0, 1, Key("a")).SetF(0, 1, Key("b")).GetF(0, 2, Key("b")).Ret(2);
  EXPECT_EQ(Run(full.Build())->type, VM::TYPE_NIL);
  EXPECT_EQ(LastError(), "Couldn't allocate memory for table key: all 1 table entries are in use");
}

TEST_F(VMStoreTest, ObjectArrayExhaustedReportsAndGivesNil) {
  for (int i = 0; i < kObjects; ++i) ASSERT_NE(VM::NewIterator(), nullptr);
  EXPECT_EQ(VM::NewIterator(), nullptr);
  VMAsm code;
  code.NewTable(0).Ret(0);
  VM::CollectGarbage();
  VM::VMObject* fn = code.Build();
  for (int i = 0; i < kObjects - 1; ++i) VM::NewIterator();
  EXPECT_EQ(Run(fn)->type, VM::TYPE_NIL);
}

// Walks a table in script: concatenates every value into one string.
VM::VMObject* BuildWalk() {
  VMAsm code;
  code.GetG(0, Key("t")).Str(3, "");
  code.ABC(VMOP_FOREACH, 1, 0, 2);
  const int loop = code.Here();
  code.AB16(VMOP_JUMPIFNOT, 1, loop + 4);
  code.ABC(VMOP_CONCAT, 3, 2, 3).AB16(VMOP_NEXT, 1, 2).A24(VMOP_JUMP, loop);
  code.Ret(3);
  return code.Build();
}

TEST_F(VMStoreTest, WalkVisitsBucketsInOrderNewestFirst) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetVarTable(Key("t"), t);
  const struct {
    u32 key;
    const char* value;
  } entries[] = {{9, "c"}, {3, "b"}, {20, "a"}};  // 20 lands in bucket 3 after 3
  for (const auto& e : entries) {
    VM::VarType v = Str(e.value);
    VM::SetTableVar(t, e.key, &v);
  }
  EXPECT_EQ(Text(Run(BuildWalk())), "abc");
}

TEST_F(VMStoreTest, EmptyWalkEndsAtOnce) {
  VM::SetVarTable(Key("t"), VM::NewTable(nullptr));
  VMAsm code;
  code.GetG(0, Key("t")).Num(2, 7).ABC(VMOP_FOREACH, 1, 0, 2).RetNil();
  Run(code.Build());
  EXPECT_EQ(VM::maFullStack[1].type, VM::TYPE_NIL);
  EXPECT_EQ(VM::maFullStack[2].type, VM::TYPE_NIL);
}

TEST_F(VMStoreTest, WalkSeesChangesAheadOfItOnly) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetVarTable(Key("t"), t);
  VM::VarType b = Str("b"), c = Str("c");
  VM::SetTableVar(t, 3, &b);
  VM::SetTableVar(t, 9, &c);
  // The walk starts in script and leaves its iterator in slot 1, value in 2.
  VMAsm code;
  code.GetG(0, Key("t")).ABC(VMOP_FOREACH, 1, 0, 2).RetNil();
  Run(code.Build());
  EXPECT_EQ(Text(&VM::maFullStack[2]), "b");
  const struct {
    u32 key;
    const char* value;
  } changes[] = {{2, "early"}, {20, "head"}, {9, "C"}, {12, "d"}};  // 20 joins bucket 3 at its head
  for (const auto& ch : changes) {
    VM::VarType v = Str(ch.value);
    VM::SetTableVar(t, ch.key, &v);
  }
  std::string seen;
  for (VM::TableGetNext(1, 2); VM::maFullStack[1].type == VM::TYPE_ITERATOR; VM::TableGetNext(1, 2))
    seen += Text(&VM::maFullStack[2]) + ",";
  EXPECT_EQ(seen, "C,d,");
  EXPECT_EQ(VM::maFullStack[2].type, VM::TYPE_NIL);
}

TEST_F(VMStoreTest, IteratorKeepsItsTableAlive) {
  // The walk drops the only global reference to its table midway.
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetVarTable(Key("t"), t);
  for (u32 k = 0; k < 3; ++k) {
    VM::VarType v = Str("x");
    VM::SetTableVar(t, k, &v);
  }
  VMAsm code;
  code.GetG(0, Key("t")).Str(3, "").ABC(VMOP_FOREACH, 1, 0, 2).Nil(0).SetG(0, Key("t"));
  const int loop = code.Here();
  code.AB16(VMOP_JUMPIFNOT, 1, loop + 4).ABC(VMOP_CONCAT, 3, 2, 3).AB16(VMOP_NEXT, 1, 2).A24(VMOP_JUMP, loop);
  code.Ret(3);
  VM::VMObject* fn = code.Build();
  VM::LockObject(fn);
  EXPECT_EQ(Text(Run(fn)), "xxx");
  EXPECT_EQ(t->refs, 1);  // the iterator's lock
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 1u);  // only the function
}

TEST_F(VMStoreTest, LockedLiteralOutlivesItsFunction) {
  VMAsm code;
  code.Str(0, "hello").SetG(0, Key("s")).RetNil();
  VM::SetVarFunction(Key("f"), code.Build());
  VM::Call(Key("f"), 0, 0, -1);
  VM::VarType nil = Nil();
  VM::SetVar(Key("f"), &nil);  // the function and its code go
  VM::CollectGarbage();
  EXPECT_EQ(Text(VM::GetVar(Key("s"))), "hello");
}

TEST_F(VMStoreTest, FlushDropsOneFilesFunctionsAndPlainGlobals) {
  VMAsm code;
  code.RetNil();
  VM::SetVarFunction(Key("mine"), code.Build(1, 0, 77));
  VM::SetVarFunction(Key("theirs"), code.Build(2, 0, 78));
  VM::SetVarFunction(Key("native"), VM::NewFunction(
                                        3, -1, [](int, int) {}, nullptr));
  VM::VarType n = Num(4), kept = Num(5), b = Bool(0), s = Str("s");
  kept.flags = VM::FLAG_KEEP;
  VM::SetVar(Key("n"), &n);
  VM::SetVar(Key("kept"), &kept);
  VM::SetVar(Key("b"), &b);
  VM::SetVar(Key("str"), &s);

  VM::FlushVars(77, 1);
  EXPECT_EQ(VM::GetVar(Key("mine"))->type, VM::TYPE_NIL);
  EXPECT_EQ(VM::GetVar(Key("theirs"))->type, VM::TYPE_FUNCTION);
  EXPECT_NE(VM::GetVar(Key("n")), nullptr);

  VM::FlushVars(78, 0);
  EXPECT_EQ(VM::GetVar(Key("theirs"))->type, VM::TYPE_NIL);
  EXPECT_EQ(VM::GetVar(Key("mine")), nullptr);  // nil from the first flush: removed
  EXPECT_EQ(VM::GetVar(Key("n")), nullptr);
  EXPECT_EQ(VM::GetVar(Key("b")), nullptr);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Key("kept"))), 5.0f);
  EXPECT_EQ(VM::GetVar(Key("native"))->type, VM::TYPE_FUNCTION);
  EXPECT_EQ(Text(VM::GetVar(Key("str"))), "s");
  VM::CollectGarbage();
  EXPECT_EQ(LiveObjects(), 2u);  // the native function and the string
}

// Global lookups are remembered; a removed or re-created global, and a new
// machine, must never be answered from an old slot.
TEST_F(VMStoreTest, RememberedGlobalsFollowRemovalAndANewMachine) {
  VMAsm read;
  read.GetG(0, Key("g")).Ret(0);
  VM::VMObject* fn = read.Build();
  VM::SetVarFunction(Key("read"), fn);
  VM::VarType one = Num(1), two = Num(2);
  VM::SetVar(Key("g"), &one);
  EXPECT_EQ(VM::GetNumber(Run(fn)), 1.0f);
  VM::FlushVars(0, 0);  // removes the plain number global
  EXPECT_EQ(VM::GetVar(Key("g")), nullptr);
  EXPECT_EQ(Run(fn)->type, VM::TYPE_NIL);
  VM::SetVar(Key("g"), &two);
  EXPECT_EQ(VM::GetNumber(Run(fn)), 2.0f);
  ASSERT_NE(VM::GetVar(Key("g")), nullptr);

  VM::Destroy();
  VM::Create(kObjects, 16, 64);
  EXPECT_EQ(VM::GetVar(Key("g")), nullptr);
  EXPECT_EQ(VM::GetVar(Key("read")), nullptr);
  VM::SetVar(Key("g"), &one);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Key("g"))), 1.0f);
}

// Field lookups are remembered per table handle; a table that comes back
// with the very same handle (its slot's generation wrapped round) must not be
// answered from the old table's entries.
TEST_F(VMStoreTest, RememberedFieldsDieWithTheirTable) {
  VMAsm read;
  read.GetF(0, 1, Key("a")).Ret(1);
  VM::VMObject* fn = read.Build();
  VM::LockObject(fn);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType seven = Num(7);
  VM::SetTableVar(t, Key("a"), &seven);
  const VM::VarType old = Tab(t);
  EXPECT_EQ(VM::GetNumber(Run(fn, {old})), 7.0f);
  const u16 generation = t->generation;
  VM::CollectGarbage();
  t->generation = generation;  // as after 65,535 reuses of the slot
  VM::VMObject* again = VM::NewTable(nullptr);
  ASSERT_EQ(again, t);
  ASSERT_EQ(Tab(again).payload, old.payload);
  EXPECT_EQ(Run(fn, {old})->type, VM::TYPE_NIL);
}

// Random steps of what scripts and native code do to the store: new
// objects, stores into globals and table fields (tables inside tables,
// cycles), flushes and collections, with the store walked after every step.
TEST_F(VMStoreTest, RandomStepsKeepTheStoreSound) {
  std::mt19937 rng(11);
  std::vector<VM::VarType> fresh;  // made since the last collection, so still live
  auto global = [&]() { return VM::GetVar(rng() % 16); };
  auto pick = [&]() {
    const VM::VarType* g = global();
    switch (rng() % 4) {
      case 0:
        return Num(static_cast<float>(rng() % 100));
      case 1:
        return g ? *g : Nil();
      default:
        return fresh.empty() ? Nil() : fresh[rng() % fresh.size()];
    }
  };
  StartCapture(STDOUT_FILENO);  // the store runs out of objects and entries now and then
  for (int step = 0; step < 4000; ++step) {
    switch (rng() % 9) {
      case 0:
      case 7:
        if (VM::VMObject* t = VM::NewTable(nullptr)) fresh.push_back(Tab(t));
        break;
      case 1:
        if (VM::VMObject* str = VM::NewString(2)) {
          std::memcpy(str->text, "s", 2);
          VM::VarType v;
          VM::SetObject(&v, VM::TYPE_STRING, str);
          fresh.push_back(v);
        }
        break;
      case 2:
      case 3: {
        const VM::VarType v = pick();
        VM::SetVar(rng() % 16, &v);
        break;
      }
      case 4:
      case 5: {
        const VM::VarType* g = global();
        if (g && g->type == VM::TYPE_TABLE) {
          const VM::VarType v = pick();
          VM::SetTableVar(VM::GetTable(g), rng() % 40, &v);
        }
        break;
      }
      case 6:
        if (rng() % 4 == 0) VM::FlushVars(0, 0);
        break;
      default:
        VM::CollectGarbage();
        fresh.clear();
        break;
    }
    if (!VM::CheckStore()) FAIL() << "step " << step << ":\n" << TakeCapture(STDOUT_FILENO);
  }
  TakeCapture(STDOUT_FILENO);
}

// Damage to the store's own records, each reported naming the slot (or the
// pool) at fault, and gone once undone.
TEST_F(VMStoreTest, CheckNamesTheSlotAtFault) {
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::SetVarTable(Key("a"), t);
  VM::SetVarTable(Key("b"), t);  // two locks
  VM::VMObject* temp = VM::NewTable(nullptr);
  VM::NewTable(nullptr);
  const unsigned ts = static_cast<unsigned>(t - VM::maObjects);
  const unsigned tmp = static_cast<unsigned>(temp - VM::maObjects);
  const unsigned top = VM::mnFreeObjects - 1;
  ASSERT_TRUE(VM::CheckStore());
  u16 saved = 0;
  struct Case {
    std::function<void(bool undo)> damage;
    std::string expected;
  } cases[] = {
      {[&](bool undo) { t->refs = undo ? 2 : 1; }, "slot " + std::to_string(ts) + " has 1 locks but 2 holders"},
      {[&](bool undo) { temp->tempIndex = undo ? 0 : 1; },
       "slot " + std::to_string(tmp) + " at 0 on the temporary list has kind 4, 0 locks and position 1"},
      {[&](bool undo) {
         if (!undo) saved = VM::mavFreeObjects[top];
         VM::mavFreeObjects[top] = undo ? saved : VM::mavFreeObjects[top - 1];
       },
       "free stack entry " + std::to_string(top) + " is slot " + std::to_string(top - 1) + ", on the stack twice"},
      {[&](bool undo) { VM::maObjects[0].generation = undo ? 1 : 0; }, "slot 0 has generation 0"},
      {[&](bool undo) { VM::mpTablePool->freeCount += undo ? 1 : -1; }, "4 table pages in use for 3 tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    c.damage(false);
    StartCapture(STDOUT_FILENO);
    EXPECT_FALSE(VM::CheckStore());
    EXPECT_THAT(TakeCapture(STDOUT_FILENO), testing::HasSubstr("VM::CheckStore - Error: " + c.expected));
    c.damage(true);
    EXPECT_TRUE(VM::CheckStore());
  }
}

}  // namespace

}  // namespace vm_store_test
