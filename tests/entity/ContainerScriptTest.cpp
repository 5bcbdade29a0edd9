// What scripts do with containers: names, messages, children, placement,
// and containers made by the script manager object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "entity/ComponentContainerMgr.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"

namespace container_script_test {

namespace {

// Runs one-line script functions against native containers and checks both sides: the value or
// error text the script gets, and the container's own fields, locks and lists. The fixture brings
// up the rig, registers one archetype whose component logs the messages it hears, and loads the
// script functions. A test then builds containers natively, wraps them as script values, and goes
// through Call, which looks a function up by its hashed name. The message log is shared by all
// containers of a test, so tests clear it before counting. Pointers to containers stay usable only
// while a lock, or a container kept when unlocked, keeps them alive.
const char* kXml = R"(<archetypes name="scripted">
  <archetype name="probe"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

// Functions whose method gives nothing back return 1. Several pass a surplus 99: some methods
// ignore extra arguments while message refuses them, and the tests pin down which does what.
const char* kScript =
    "function nm(c) return c:name() end\n"
    "function nmp(c) return c:name(true) end\n"
    "function msg(c, m) c:message(m) return 1 end\n"
    "function msgr(c, m) c:message(m, true) return 1 end\n"
    "function nmx(c, x) return c:name(x) end\n"
    "function badmsg(c) c:message(1.5) return 1 end\n"
    "function msg3(c, m) c:message(m, true, 1) return 1 end\n"
    "function msgnil(c, m) c:message(m, nil) return 1 end\n"
    "function add(p, c, own, loc) p:addchild(c, own, loc) return 1 end\n"
    "function add4(p, c, own, loc) p:addchild(c, own, loc, 99) return 1 end\n"
    "function rel(c) c:release() return 1 end\n"
    "function rem(p, c) p:removechild(c) return 1 end\n"
    "function rem2(p, c) p:removechild(c, 99) return 1 end\n"
    "function att(c) return c:isattached() end\n"
    "function getp(c) return c:getposition() end\n"
    "function setp(c) c:setposition({x = 4, y = 5, z = 6, angle = 90}) return 1 end\n"
    "function setpx(c) c:setposition({x = 7}, 99) return 1 end\n"
    "function copy(a, b) a:copymatrix(b) return 1 end\n"
    "function mk(a) return componentmgr:create(a, {x = 1, y = 2, z = 3, angle = 0}, true) end\n"
    "function mk4(a) return componentmgr:create(a, {x = 1, y = 2, z = 3, angle = 0}, true, 99) end\n"
    "function mkbad() return componentmgr:create(1, 2, 3) end\n"
    "function mkrom() return componentmgr:createfromrominstance('nowhere_inst', {x = 1, y = 2, z = 3}, true) end\n";

VM::VarType Table(VM::VMObject* t) {
  VM::VarType v;
  VM::SetTable(&v, t);
  return v;
}
// Hands a script the container's own script table, so methods called on it act on this very
// container.
VM::VarType Of(ComponentContainer* c) { return Table(c->GetTarnikTable()); }
VM::VarType Bool(bool b) {
  VM::VarType v;
  VM::SetBool(&v, b ? 1 : 0);
  return v;
}
// Names and message ids travel as userdata holding the 32-bit id, not as strings or numbers.
VM::VarType Id(u32 id) {
  VM::VarType v;
  VM::SetUserdata(&v, id);
  return v;
}

// Takes the value by copy because GetUserdata needs an address, and the result of Call is a
// temporary.
u32 Ud(VM::VarType v) { return VM::GetUserdata(&v); }

class ContainerScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    // Keeps the output of parsing and loading out of the test log until SetUp returns.
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "containers.ds"), 1);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so it also runs after a rig that
  // came up only in part.
  void TearDown() override { ComponentRig_Down(); }

  // The function's result; the last script error is in errors_.
  VM::VarType Call(const char* function, std::initializer_list<VM::VarType> args) {
    // errors_ is replaced by each call, so an empty string after an earlier failure shows that the
    // latest call had no error.
    return scriptcalls::Call(RigId(function), args, &errors_);
  }
  std::string errors_;
};

TEST_F(ContainerScriptTest, NamesAndMessagesWithAndWithoutRecursion) {
  ComponentContainer* root = ComponentRig_Make("probe", 10);
  ComponentContainer* child = ComponentRig_Make("probe", 11, root);
  ASSERT_TRUE(root && child);
  EXPECT_EQ(Ud(Call("nm", {Of(root)})), 10u);
  EXPECT_EQ(Ud(Call("nmp", {Of(root)})), 10u) << "a root names itself";
  EXPECT_EQ(Ud(Call("nmp", {Of(child)})), 10u);
  // Only true asks for the parent; anything else names the container.
  for (VM::VarType x : {Bool(false), Id(1), Table(VM::NewTable(nullptr))}) {
    EXPECT_EQ(Ud(Call("nmx", {Of(child), x})), 11u);
    EXPECT_EQ(errors_, "");
  }

  ComponentRig_Messages().clear();
  Call("msg", {Of(root), Id(RigId("one"))});
  ASSERT_EQ(ComponentRig_Messages().size(), 1u) << "without recursion the child hears nothing";
  // Adds two entries to the one already logged, root first and then the child, so index 2 is the
  // child's.
  Call("msgr", {Of(root), Id(RigId("two"))});
  ASSERT_EQ(ComponentRig_Messages().size(), 3u);
  EXPECT_EQ(ComponentRig_Messages()[2].container, 11u);
  // Any other form is said in the method's own words, and sends nothing.
  Call("badmsg", {Of(root)});
  EXPECT_EQ(errors_, "Syntax is container:message('msg')");
  Call("msg3", {Of(root), Id(RigId("three"))});
  EXPECT_EQ(errors_, "Syntax is container:message('msg')");
  // A nil handed for the recursion is a second argument, and no boolean.
  Call("msgnil", {Of(root), Id(RigId("four"))});
  EXPECT_EQ(errors_, "Syntax is container:message('msg')");
  EXPECT_EQ(ComponentRig_Messages().size(), 3u);
}

TEST_F(ContainerScriptTest, AChildAddedOutsideLocalSpaceKeepsItsPlaceAndItsParentsLock) {
  ComponentContainer* parent = ComponentRig_Make("probe", 20);
  ComponentContainer* c = ComponentRig_Make("probe", 21);
  ASSERT_TRUE(parent && c);
  // The parent is both turned and moved, so the child can only stay at (1, 2, 3) if its local
  // matrix is rebased on the parent's. The parent has no parent itself, so its world equals its
  // local.
  Mtx_EulerY(&parent->local, 0.7f);
  parent->local.m[12] = 5.0f;
  parent->world = parent->local;
  Mtx_Identity(&c->local);
  c->local.m[12] = 1.0f;
  c->local.m[13] = 2.0f;
  c->local.m[14] = 3.0f;
  c->world = c->local;

  EXPECT_EQ(Call("att", {Of(c)}).payload, 0u);
  Call("add", {Of(parent), Of(c), Bool(true), Bool(false)});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(c->parent, parent);
  EXPECT_EQ(parent->firstChild, c);
  EXPECT_EQ(Call("att", {Of(c)}).payload, 1u);
  // Rebuilds world from the new local matrix. Had local been left at (1, 2, 3), x and z would come
  // out wrong; y would still be 2, as the parent only turns about y and moves along x.
  c->UpdateCompMtx();
  EXPECT_NEAR(c->world.m[12], 1.0f, 1e-5f);
  EXPECT_NEAR(c->world.m[13], 2.0f, 1e-5f);
  EXPECT_NEAR(c->world.m[14], 3.0f, 1e-5f);

  // The script's release drops the creation lock; the parent's keeps it.
  Call("rel", {Of(c)});
  EXPECT_EQ(ComponentContainerMgr::FindContainer(21), c);
  EXPECT_EQ(c->locks, 1);

  // No loops: itself, an ancestor, or a child already listed.
  for (auto [p, k] : {std::pair{parent, parent}, {c, parent}, {parent, c}}) {
    Call("add", {Of(p), Of(k), Bool(false), Bool(true)});
    EXPECT_NE(errors_.find("ancestor"), std::string::npos);
  }
  // Linking c a second time at the head would make it its own next sibling, and a walk of the list
  // would never end.
  EXPECT_EQ(parent->firstChild, c);
  EXPECT_EQ(c->nextSibling, nullptr);
  EXPECT_EQ(parent->parent, nullptr);

  // Anything but a container, or flags of another kind, is reported in the
  // method's own words, not taken for one.
  for (VM::VarType wrong : {Table(VM::NewTable(nullptr)), Id(21), VM::VarType{VM::TYPE_NIL, 0, 0}}) {
    Call("add", {Of(parent), wrong, Bool(false), Bool(true)});
    EXPECT_EQ(errors_, "Syntax is container:addchild(child, isownedbyparent, islocalspace)");
    Call("rem", {Of(parent), wrong});
    EXPECT_EQ(errors_, "Syntax is container:removechild(child)");
  }
  // Userdata 1 is no boolean, so it is refused as the ownership flag.
  Call("add", {Of(parent), Of(c), Id(1), Bool(true)});
  EXPECT_EQ(errors_, "Syntax is container:addchild(child, isownedbyparent, islocalspace)");
  Call("copy", {Of(parent), Table(VM::NewTable(nullptr))});
  EXPECT_NE(errors_, "");

  // Removed, the child keeps its world placement as its local; without its
  // parent's lock and unlocked, it is deleted. An argument past the method's
  // is ignored.
  ComponentContainer* kept = ComponentRig_Make("probe", 22);
  // Local space this time: the child's offset of 0 counts from the parent, which puts it at x = 5
  // in the world. It is not owned, so its creation lock alone keeps it alive after removal.
  Call("add4", {Of(parent), Of(kept), Bool(false), Bool(true)});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(kept->parent, parent);
  Call("rem2", {Of(parent), Of(kept)});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_NEAR(kept->local.m[12], 5.0f, 1e-5f);
  EXPECT_EQ(parent->firstChild, c);
  // c has only its parent's lock left, so removal deletes it and the pointer must not be used
  // afterwards.
  Call("rem", {Of(parent), Of(c)});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(parent->firstChild, nullptr);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(21), nullptr);
}

// A script's release of a container that holds no lock (one kept when
// unlocked, its last lock let go) is refused at the script's line, and the
// count stays at none.
TEST_F(ContainerScriptTest, ReleasingAContainerThatHoldsNoLockIsRefusedAtTheScriptsLine) {
  Mtx_t at;
  Mtx_Identity(&at);
  // The 0 after the archetype keeps the container alive when its last lock goes; otherwise the
  // Release below would leave a dangling pointer.
  ComponentContainer* kept = ComponentContainerMgr::CreateContainer(&at, int(RigId("probe")), 0, 50, 1, nullptr);
  ASSERT_NE(kept, nullptr);
  kept->Release();
  ASSERT_EQ(kept->locks, 0);
  Call("rel", {Of(kept)});
  // 0x00000032 is the id 50 in hex.
  EXPECT_EQ(errors_, "container:release - Error, container 0x00000032 holds no lock");
  EXPECT_EQ(kept->locks, 0);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(50), kept);
}

TEST_F(ContainerScriptTest, AChildMovedToAnotherParentLeavesTheOldList) {
  ComponentContainer* a = ComponentRig_Make("probe", 40);
  ComponentContainer* b = ComponentRig_Make("probe", 41);
  // Children are listed newest first, so moved heads the list of a with first behind it, and
  // taking it out has to change a->firstChild.
  ComponentContainer* first = ComponentRig_Make("probe", 42, a);
  ComponentContainer* moved = ComponentRig_Make("probe", 43, a);
  ASSERT_TRUE(a && b && first && moved);
  ASSERT_EQ(moved->parent, a);
  Call("add", {Of(b), Of(moved), Bool(false), Bool(true)});
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(moved->parent, b);
  EXPECT_EQ(b->firstChild, moved);
  int inA = 0;
  for (ComponentContainer* c = a->firstChild; c; c = c->nextSibling) inA += c == moved;
  EXPECT_EQ(inA, 0);
  EXPECT_EQ(a->firstChild, first);
  ComponentRig_Messages().clear();
  a->SendMsg(int(RigId("ping")), 1);
  // Three messages would mean that moved still hears its old parent.
  EXPECT_EQ(ComponentRig_Messages().size(), 2u) << "a and its one remaining child";
}

TEST_F(ContainerScriptTest, PositionsMatricesAndCreation) {
  ComponentContainer* a = ComponentRig_Make("probe", 30);
  ComponentContainer* b = ComponentRig_Make("probe", 31);
  ASSERT_TRUE(a && b);
  Call("setp", {Of(a)});
  EXPECT_EQ(a->world.m[12], 4.0f);
  EXPECT_EQ(a->local.m[14], 6.0f);
  // A turn of 90 degrees about y would make m[0] the cosine, 0.
  EXPECT_EQ(a->world.m[0], 1.0f) << "the angle is not applied";
  EXPECT_TRUE(a->flags & CONTAINER_MOVABLE);
  VM::VarType got = Call("getp", {Of(a)});
  ASSERT_TRUE(VM::IsTable(&got));
  V_t p;
  // Starts at 1 so that the 0 checked below must have been written by the conversion.
  float angle = 1;
  DScriptMgr::Table2PosAngle(VM::GetTable(&got), &p, &angle);
  EXPECT_EQ(p.y, 5.0f);
  EXPECT_EQ(angle, 0.0f);
  Call("setpx", {Of(b)});
  EXPECT_EQ(b->world.m[12], 7.0f) << "an argument past the method's is ignored";

  Call("copy", {Of(b), Of(a)});
  EXPECT_EQ(std::memcmp(&b->world, &a->world, sizeof(Mtx_t)), 0);
  // Both matrices of b take the world matrix of a, compared byte for byte.
  EXPECT_EQ(std::memcmp(&b->local, &a->world, sizeof(Mtx_t)), 0);

  VM::VarType made = Call("mk", {Id(RigId("probe"))});
  ASSERT_TRUE(VM::IsTable(&made));
  // Turns the script's table back into the native pointer, checked against the container type.
  auto* c = static_cast<ComponentContainer*>(TarnikObject::GetThis(&made, int(ComponentContainer::TYPE_ID)));
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->world.m[13], 2.0f, 1e-6f);
  // The container comes back holding its creation lock, which the caller has to drop; made with
  // instant delete, it goes here.
  c->Release();

  made = Call("mk", {Id(RigId("nosuchthing"))});
  EXPECT_EQ(made.type, VM::TYPE_NIL);
  char hex[16];
  // The expected text is built from the same hash the script was given. The list of files reads
  // "none" because the archetypes came from a string without a path.
  std::snprintf(hex, sizeof hex, "0x%08X", RigId("nosuchthing"));
  EXPECT_EQ(errors_, "ComponentContainerMgr::DCreate - Error, Couldn't create container: the archetype " +
                         std::string(hex) + " is in no archetype file read (none)\n")
      << "an archetype not found is said so, not as a full pool";
  made = Call("mk4", {Id(RigId("probe"))});
  EXPECT_EQ(errors_, "") << "an argument past the method's is ignored";
  c = static_cast<ComponentContainer*>(TarnikObject::GetThis(&made, int(ComponentContainer::TYPE_ID)));
  ASSERT_NE(c, nullptr);
  c->Release();
  made = Call("mkrom", {});
  EXPECT_EQ(made.type, VM::TYPE_NIL);
  EXPECT_EQ(errors_, "ComponentContainerMgr::DCreateFromRomInstance - Error, couldn't find rom instance 'nowhere_inst'")
      << "named as the script wrote it";
  // The position and the delete flag are numbers here, not a table and a boolean.
  Call("mkbad", {});
  EXPECT_EQ(
      errors_,
      "ComponentContainerMgr::DCreate - Error, Syntax is componentmgr:create('archetype', position, instantdelete) "
      "***\n");
}

}  // namespace

}  // namespace container_script_test
