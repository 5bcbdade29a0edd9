// The binding base: script tables, class tables, methods and missing objects.
#include "script/TarnikObject.h"
#include "script/TimerFunction.h"
#include "tests/script/ScriptMgrFixture.h"

namespace {

// One class table serves all widgets of a test. It is null until the first GetTarnikClass call and
// null again after DestroyTarnikClass.
VM::VMObject* Widget_pClassTable = nullptr;

class Widget : public TarnikObject {
 public:
  static constexpr u32 TYPE_ID = 0x5A5A0001;
  explicit Widget(float health) : health(health) {}
  // Falling back to the base's answer lets GetThis find a Widget under the base's TYPE_ID as well
  // as its own, while a timer's identifier is turned down.
  bool IsTarnikType(int typeId) override {
    return static_cast<u32>(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId);
  }
  VM::VMObject* GetTarnikClass() override {
    if (!Widget_pClassTable) {
      Widget_pClassTable = VM::NewTable(nullptr);
      // The static pointer is not a reference the script holds, so the lock keeps the table
      // through collections. DestroyTarnikClass gives it back.
      VM::LockObject(Widget_pClassTable);
      DScriptMgr::AddClassFunction(Widget_pClassTable, "gethealth", "widget_gethealth", 1, DGetHealth, nullptr);
      DScriptMgr::AddClassFunction(Widget_pClassTable, "addhealth", "widget_addhealth", 2, DAddHealth, nullptr);
    }
    return Widget_pClassTable;
  }
  // Does nothing when the test made no widget. The null it leaves makes the next GetTarnikClass
  // build a new table instead of using one from an earlier machine.
  static void DestroyTarnikClass() {
    if (Widget_pClassTable) VM::UnlockObject(Widget_pClassTable);
    Widget_pClassTable = nullptr;
  }

  static void DGetHealth(int, int retSlot) {
    Widget* w = static_cast<Widget*>(GetThis(TYPE_ID));
    if (!w) {
      // The method returns without writing retSlot, so the caller's slot keeps what it held.
      // DestroyedObjectReportsAndLeavesTheResultAlone depends on this.
      ReportMissing("Widget", "DGetHealth");
      return;
    }
    VM::ReturnNumber(retSlot, w->health);
  }
  static void DAddHealth(int nargs, int retSlot) {
    Widget* w = static_cast<Widget*>(GetThis(TYPE_ID));
    if (!w) {
      ReportMissing("Widget", "DAddHealth");
      return;
    }
    // The count includes the object: w:addhealth(5) arrives with nargs 2, the table in slot 0 and
    // the 5 in slot 1.
    seenArgs = nargs;
    seenSelf = *VM::GetStack(0);
    w->health += VM::GetNumber(1);
    VM::ReturnNumber(retSlot, w->health);
  }

  float health;
  static int seenArgs;
  static VM::VarType seenSelf;
};
int Widget::seenArgs = 0;
VM::VarType Widget::seenSelf;

class TarnikObjectTest : public ScriptMgrFixture {
 protected:
  // The unlock works on an object of the script machine, so it comes before the base fixture's own
  // tear-down.
  void TearDown() override {
    Widget::DestroyTarnikClass();
    ScriptMgrFixture::TearDown();
  }
  static void Expose(const char* name, TarnikObject* o) { VM::SetVarTable(Id(name), o->GetTarnikTable()); }
};

}  // namespace

// Compares the constants with what Id computes at run time, so a change to the hash or to one
// constant alone fails here.
TEST_F(TarnikObjectTest, TypeIdentifiersAreTheLowerCasedClassNames) {
  EXPECT_EQ(TarnikObject::TYPE_ID, Id("TarnikObject"));
  EXPECT_EQ(TarnikObject::HIDDEN_KEY, Id("_tarnikobject"));
  EXPECT_EQ(TimerFunction::TYPE_ID, Id("TimerFunction"));
}

TEST_F(TarnikObjectTest, MethodGetsTheTableAsArgumentZero) {
  ASSERT_EQ(Load("function heal(w, x) return w:addhealth(x) end"), 1);
  Widget w(10.0f);
  Expose("w", &w);
  EXPECT_EQ(NumberOf(CallG("heal", {Tab(w.GetTarnikTable()), Num(5.0f)})), 15.0f);
  EXPECT_EQ(Widget::seenArgs, 2);
  EXPECT_EQ(ObjectOf(Widget::seenSelf), w.GetTarnikTable());
  EXPECT_EQ(w.health, 15.0f);
}

// A row's long name of its own names its function; the others are
// "<word>_<name>". Every native finds the userdata the table was built with,
// and rows added to a table made elsewhere follow the same rules.
TEST_F(TarnikObjectTest, ClassTableRowsNameTheirFunctionsAndCarryTheUserdata) {
  // Static storage lets the lambda below write it without a capture, and a lambda with captures
  // would not convert to a plain native function.
  static void* seen = nullptr;
  const VM::NativeFn note = [](int, int retSlot) {
    seen = VM::GetCurrentFunctionUserdata();
    VM::ReturnNil(retSlot);
  };
  const DScriptMethod rows[] = {{"grow", 1, note, "gizmo_start"}, {"shrink", 1, note}};
  int owner = 0;
  VM::VMObject* table = DScriptMgr::NewClassTable("gizmo", rows, 2, &owner);
  ASSERT_NE(table, nullptr);
  const DScriptMethod more[] = {{"spin", 2, note}, {"stop", 1, note, "halt"}};
  // These rows are added without a userdata, so their natives must see null even though the table
  // was built with &owner.
  DScriptMgr::AddClassMethods(table, "gizmo", more, 2);
  const struct {
    const char* method;
    const char* longName;
    void* userdata;
  } kCases[] = {{"grow", "gizmo_start", &owner},
                {"shrink", "gizmo_shrink", &owner},
                {"spin", "gizmo_spin", nullptr},
                {"stop", "halt", nullptr}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    const VM::VarType* method = VM::GetTableVar(table, Id(c.method));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(method)), Id(c.longName));
    EXPECT_EQ(GlobalType(c.longName), -1);
    // No case expects the address of seen itself, so a native that did not run cannot pass for one
    // that found the null userdata of spin or stop.
    seen = &seen;
    DScriptMgr::Call(VM::GetFunction(method), 0, kResult);
    EXPECT_EQ(seen, c.userdata);
  }
  // The test took no lock of its own; this gives up the one the table came with from
  // NewClassTable.
  VM::UnlockObject(table);
}

// The objects differ only in their own tables. The one shared gethealth tells them apart by
// argument zero, so h answers 1 for a and 2 for b.
TEST_F(TarnikObjectTest, InstancesShareTheClassTable) {
  Widget a(1.0f), b(2.0f);
  EXPECT_NE(a.GetTarnikTable(), b.GetTarnikTable());
  EXPECT_EQ(VM::GetClassTable(a.GetTarnikTable()), Widget_pClassTable);
  EXPECT_EQ(VM::GetClassTable(b.GetTarnikTable()), Widget_pClassTable);
  // The short name is in the class table; the long name is no global.
  EXPECT_NE(VM::GetTableVar(Widget_pClassTable, Id("gethealth")), nullptr);
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(VM::GetTableVar(Widget_pClassTable, Id("gethealth")))),
            Id("widget_gethealth"));
  EXPECT_EQ(GlobalType("widget_gethealth"), -1);
  ASSERT_EQ(Load("function h(o) return o:gethealth() end"), 1);
  EXPECT_EQ(NumberOf(CallG("h", {Tab(a.GetTarnikTable())})), 1.0f);
  EXPECT_EQ(NumberOf(CallG("h", {Tab(b.GetTarnikTable())})), 2.0f);
}

// Reaches the orphaned table in two ways: a direct call, where the result slot can be marked
// beforehand, and then the script function h, which finds the table through the global w. Each
// adds one error.
TEST_F(TarnikObjectTest, DestroyedObjectReportsAndLeavesTheResultAlone) {
  ASSERT_EQ(Load("function h() return w:gethealth() end\n"
                 "function probe(o) return o:gethealth() end"),
            1);
  Widget* w = new Widget(3.0f);
  Expose("w", w);
  VM::VMObject* table = w->GetTarnikTable();
  delete w;
  // The script still holds the table; the method finds no object.
  ASSERT_EQ(table->kind, VM::KIND_TABLE);
  const unsigned errors = VM::mnErrors;
  VM::maFullStack[0] = Tab(table);
  // The marker shows whether the slot was written at all; a nil placed here could not be told from
  // a nil returned by the method.
  VM::SetUserdata(&VM::maFullStack[kResult], kUnwritten);
  DScriptMgr::Call(VM::GetFunction(VM::GetTableVar(table, Id("gethealth"))), 1, kResult);
  EXPECT_TRUE(Unwritten(VM::maFullStack[kResult]));
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_EQ(LastError(), "*** Widget::DGetHealth - Error, could not find Tarnik Object ***\n");
  CallG("h");
  EXPECT_EQ(VM::mnErrors, errors + 2);
}

TEST_F(TarnikObjectTest, IsCreatedFollowsTheObjectsLife) {
  ASSERT_EQ(Load("function c(v) return iscreated(v) end function plain() return iscreated({a = 1}) end"), 1);
  Widget* w = new Widget(1.0f);
  const VM::VarType t = Tab(w->GetTarnikTable());
  // The global holds the table, so it still exists for the last check after the object is deleted.
  VM::SetVar(Id("keep"), &t);
  auto created = [&](VM::VarType v) { return CallG("c", {v}).payload != 0; };
  EXPECT_FALSE(created(Nil()));
  EXPECT_FALSE(created(Num(1.0f)));
  EXPECT_EQ(CallG("plain").type, VM::TYPE_BOOL);
  EXPECT_FALSE(CallG("plain").payload);
  EXPECT_TRUE(created(t));
  // Deactivating hides a living object: iscreated and GetThis both miss it until TarnikActivate,
  // which brings back the same pointer under the same table.
  w->TarnikDeactivate();
  EXPECT_FALSE(created(t));
  EXPECT_EQ(TarnikObject::GetThis(&t, Widget::TYPE_ID), nullptr);
  w->TarnikActivate();
  EXPECT_TRUE(created(t));
  EXPECT_EQ(TarnikObject::GetThis(&t, Widget::TYPE_ID), w);
  EXPECT_EQ(TarnikObject::GetThis(&t, TarnikObject::TYPE_ID), w);
  delete w;
  EXPECT_FALSE(created(t));
}

// Finding an object takes more than a live pointer in the hidden field; the object must also
// answer to the type asked for. The timer is found as a TimerFunction but is missing as a Widget.
TEST_F(TarnikObjectTest, AnotherClassesTableIsAMissingObject) {
  ASSERT_EQ(Load("function tick() end function make() return createtimer(tick, 1, 1) end\n"
                 "function steal(o) return o:gethealth() end"),
            1);
  Widget w(4.0f);
  const VM::VarType timer = CallG("make");
  ASSERT_EQ(timer.type, VM::TYPE_TABLE);
  EXPECT_EQ(TarnikObject::GetThis(&timer, Widget::TYPE_ID), nullptr);
  EXPECT_NE(TarnikObject::GetThis(&timer, TimerFunction::TYPE_ID), nullptr);
  // A Widget method handed a timer's table.
  VM::VarType method;
  // The lookup starts at the widget's own table and reaches gethealth through its class table, so
  // the method is Widget's although argument zero will be the timer.
  VM::SetObject(&method, VM::TYPE_FUNCTION, VM::GetFunction(VM::GetTableVar(w.GetTarnikTable(), Id("gethealth"))));
  VM::maFullStack[0] = timer;
  VM::SetUserdata(&VM::maFullStack[kResult], kUnwritten);
  DScriptMgr::Call(VM::GetFunction(&method), 1, kResult);
  EXPECT_TRUE(Unwritten(VM::maFullStack[kResult]));
  EXPECT_EQ(LastError(), "*** Widget::DGetHealth - Error, could not find Tarnik Object ***\n");
  // A forged hidden field naming a live object of another class gets nowhere either.
  VM::VMObject* forged = VM::NewTable(nullptr);
  // Copies the timer's hidden pointer into a new table. The object it names is real, so it is the
  // type check that turns it down.
  VM::SetTableUserdata(forged, TarnikObject::HIDDEN_KEY,
                       VM::GetUserdata(VM::GetTableVar(VM::GetTable(&timer), TarnikObject::HIDDEN_KEY)));
  const VM::VarType f = Tab(forged);
  EXPECT_EQ(TarnikObject::GetThis(&f, Widget::TYPE_ID), nullptr);
}

// An object's table may be a plain one (the base class makes no class
// table): its own hidden field names the object as a class table's does.
TEST_F(TarnikObjectTest, APlainTablesHiddenFieldNamesItsObject) {
  Widget w(2.0f);
  TarnikObject* base = new TarnikObject;
  VM::VMObject* plain = VM::NewTable(nullptr);
  VM::SetTableUserdata(plain, TarnikObject::HIDDEN_KEY,
                       VM::GetUserdata(VM::GetTableVar(w.GetTarnikTable(), TarnikObject::HIDDEN_KEY)));
  // The three tables cover a plain copy of a widget's hidden field, the widget's own table with
  // its class table, and a base object's table that has no class table.
  const VM::VarType copy = Tab(plain), own = Tab(w.GetTarnikTable()), bare = Tab(base->GetTarnikTable());
  ASSERT_EQ(VM::GetClassTable(base->GetTarnikTable()), nullptr);
  const struct {
    const VM::VarType* table;
    u32 type;
    const TarnikObject* found;
  } kCases[] = {
      {&copy, Widget::TYPE_ID, &w},         {&own, Widget::TYPE_ID, &w},       {&copy, TimerFunction::TYPE_ID, nullptr},
      {&bare, TarnikObject::TYPE_ID, base}, {&bare, Widget::TYPE_ID, nullptr},
  };
  for (const auto& c : kCases) EXPECT_EQ(TarnikObject::GetThis(c.table, int(c.type)), c.found);
  ASSERT_EQ(Load("function c(v) return iscreated(v) end"), 1);
  EXPECT_EQ(CallG("c", {bare}).payload, 1u);
  EXPECT_EQ(CallG("c", {copy}).payload, 1u);
  // The value bare still names the same table, so the change from 1 to 0 comes from the object's
  // end and not from the table's.
  delete base;
  EXPECT_EQ(CallG("c", {bare}).payload, 0u);
}

TEST_F(TarnikObjectTest, TableOutlivesItsObjectOnlyWhileHeld) {
  Widget* w = new Widget(1.0f);
  VM::VMObject* table = w->GetTarnikTable();
  delete w;
  VM::CollectGarbage();
  // A collected object's record stays in the machine's store marked free, which is why its kind
  // can still be read here. In the tests above a global kept the table in use.
  EXPECT_EQ(table->kind, VM::KIND_FREE);  // no script held it
}
