/*
 * Checks how archetypes are built from three sources (XML text, binary files and component
 * chains), using the two component types the probe header registers. The fixture makes a manager
 * before each test and destroys it after. Parse and Load feed it input and hand back what it
 * printed; Block then finds a component's parameter block, and F, U and Ptr read that block at
 * fixed byte offsets. Binary files are put together record by record in the order the loader reads
 * them: an archetype, its component, then that component's list entries. The tests that damage one
 * text in many ways rebuild the manager between cases, so that nothing from one case can satisfy
 * the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/ReverseCrc32Mgr.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/core/MemTestUtil.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/HeapFigures.h"

namespace archetype_test {

namespace {

// Offsets are in bytes from the start of the block, so word n of a list stands at 4 * n. The
// blocks hold big-endian words, which is why the readers go through BE_Read instead of casting the
// pointer.
f32 F(const u8* block, u32 at) { return BE_Read<f32>(block + at); }
u32 U(const u8* block, u32 at) { return BE_Read<u32>(block + at); }
// A list field holds a 32-bit console address, not a host pointer, and has to be converted before
// it is followed. Callers take a null result to mean that the field has no list.
const u8* Ptr(const u8* block, u32 at) { return static_cast<const u8*>(OS_FromConsole(U(block, at))); }

// Stands in for a real factory. The tests only compare its address with the one an archetype
// holds, so Create has nothing to build.
class TestFactory : public ComponentContainerFactory {
 public:
  ComponentContainer* Create(const Mtx_t*, Archetype*, RomInstanceStr*, CityGridInstance*, int, ComponentContainer*,
                             int, int, int, unsigned int) override {
    return nullptr;
  }
};
TestFactory gTrainFactory;
// The bool exists so that its initialiser runs the registration during static initialisation,
// before any test starts. gTrainFactory is defined above it in the same file and is therefore
// constructed first. The registration is made once, and the factory is still expected to be found
// after a test has destroyed and remade the archetype manager.
const bool gTrainRegistered = [] {
  ComponentContainerMgr::PreRegisterFactory(int(AtId("train")), &gTrainFactory);
  return true;
}();

// The binary form, written as the data tools lay it out.
void ArchetypeRecord(ImageBuilder& b, const char* name, u32 components, u32 factory = 0) {
  // One record is 88 bytes: the identifier (4), four single bytes (4), the component count (4), 64
  // zero bytes and three words (12), of which the first is the factory and the second the update
  // script. The count is written as given and not checked against what follows, so a test can make
  // it disagree with the file.
  b.U32(AtId(name)).U8(0).U8(1).U8(0).U8(0).U32(components).Zeros(64).U32(factory).U32(AtId("tick")).U32(0);
}
void ComponentRecord(ImageBuilder& b, const char* name, const char* type, const std::vector<u8>& block) {
  // A 16-byte header comes before the block, and its last word is the block's real size, so
  // passing a shorter vector gives a record whose size differs from the registered one. The list
  // entries are not written here. For a "probe" block the caller must add two right after it,
  // first for targets and then for grid, each either a NewList or a plain word that refers to an
  // earlier list.
  b.U32(AtId(name)).U32(AtId(type)).U32(0).U32(u32(block.size()));
  b.Bytes(block.data(), block.size());
}
// The first word is the list's own count and the rest are its items, so the header's item number
// is one less than the vector's size and the vector must not be empty. {2, a, b} gives the marker,
// 4, 2, then 2, a, b: an image of 4 + 2 * 4 = 12 bytes. The count word is not derived from the
// items, so {3, 1, 2} describes a list that claims more than its 12 bytes hold.
void NewList(ImageBuilder& b, const std::vector<u32>& words) {
  b.U32(ArchetypeMgr::NEW_LIST_BLOCK).U32(4).U32(u32(words.size() - 1));
  for (u32 w : words) b.U32(w);
}

class ArchetypeTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies may use the manager
  // without testing for it.
  void SetUp() override { ASSERT_TRUE(ArchetypeProbe_Create()); }
  // Destroys whatever manager is current. A test that destroys its own in the body makes another
  // before it returns.
  void TearDown() override {
    ArchetypeMgr::Destroy();
    EXPECT_EQ(ArchetypeMgr::mpMgr, nullptr);
  }
  // Returns what the parser printed, so an empty string means it had nothing to report. No file
  // name is passed, and messages then name the file "archetypes"; tests that check another name
  // call ParseFile themselves.
  static std::string Parse(const std::string& text) {
    OutputCapture out;
    ArchetypeMgr::ParseFile(text.data(), int(text.size()));
    return out.Take();
  }
  // The file's bytes are freed when this returns, so whatever a test reads afterwards has to come
  // from memory the manager holds and not from the loaded image.
  static std::string Load(const ImageBuilder& b) {
    GameBytes file(b);
    OutputCapture out;
    ArchetypeMgr::LoadFile(file.Text(), int(file.Size()));
    return out.Take();
  }
  // Looks up by the hash of the name. An archetype with a parent is filed under both names joined
  // by a bar, such as "a|b", and is not found under "b" alone.
  static Archetype* Find(const char* name) { return ArchetypeMgr::Find(int(AtId(name))); }
  // The parameter block of the archetype's component, or null.
  static const u8* Block(const char* archetype, const char* component) {
    // Null covers two cases, no such archetype and no such component in it. A test that needs to
    // tell them apart has to check Find as well.
    Archetype* a = Find(archetype);
    for (u32 i = 0; a && i < a->numComponents; ++i) {
      if (a->components[i]->name == AtId(component)) return a->components[i]->params;
    }
    return nullptr;
  }
};

// One archetype with a value of every parameter type, in XML.
const char* kFullXml = R"(<archetypes name="Probes">
  <archetype name="Full" persistent="no" globalsave="yes" factory="train" updatescript="tick">
    <component name="body" type="probe">
      <float name="speed" value="1.5"/>
      <int name="word" value="7"/>
      <vector name="dir" value="1 2 3"/>
      <markmtx name="place" pos="1 2 3" quat="0 0 0 1"/>
      <boundbox name="box" min="-1 -2 -3" max="1 2 3"/>
      <bool name="flags" value="true"/>
      <float name="turn" value="90"/>
      <float name="cone" value="60"/>
      <float name="half" value="60"/>
      <color name="tint" value="255 128 0 0"/>
      <color name="glow" value="0 64 255 128"/>
      <list name="targets"><item value="a"/><item value="b"/></list>
      <multilist name="grid" numlists="2" numitems="2">
        <mllist type="float"><mlitem value="1"/><mlitem value="2"/></mllist>
        <mllist type="crc32"><mlitem value="x"/><mlitem value="y"/></mllist>
      </multilist>
      <list name="kinds"><item value="three"/></list>
      <string32 name="label" value="Hello"/>
      <float name="raw" value="2"/>
      <float name="other" value="3"/>
      <crc32 name="extra" value="Thing"/>
      <float name="nosuch" value="4"/>
    </component>
  </archetype>
</archetypes>)";

// The same values as the probe block holds them; the list fields stay 0.
ImageBuilder FullBlock() {
  // Radians per degree. Angles are given in degrees and stored converted: turn holds 90 degrees in
  // radians, cone the cosine of 60 degrees (0.5), and half the cosine of half the angle, 30
  // degrees (about 0.866).
  const f32 d = 0.017453292f;
  ImageBuilder b;
  b.F32(1.5f).U32(7).F32(1).F32(2).F32(3).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(1);
  // The flags word is the row's whole mask, 0x6, and not 1: a true value sets every bit the row
  // names.
  b.F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3).U32(0x6);
  b.F32(90 * d).F32(std::cos(60 * d)).F32(std::cos(0.5f * 60 * d));
  // Colour parts run from 0 to 255 in the source and from 0 to 1 in the block. The three-part tint
  // drops its fourth number, so "255 128 0 0" becomes 1, 128/255, 0; glow keeps all four.
  b.F32(1).F32(128 / 255.0f).F32(0).F32(0).F32(64 / 255.0f).F32(1).F32(128 / 255.0f);
  // The two zeros are the targets and grid fields at 116 and 120. They hold addresses in a real
  // block, so comparisons leave those eight bytes out. The word after them is what ProbeMask makes
  // of a list with the one item "three": a single bit, chosen by the low five bits of its hash.
  b.U32(0).U32(0).U32(1u << (AtId("three") & 31)).FixedStr("hello", 16).F32(2).F32(3).U32(AtId("thing"));
  return b;
}

TEST_F(ArchetypeTest, XmlValuesAreConvertedByTheRowType) {
  std::string said;
  {
    OutputCapture out;
    // The parser returns the identifier of the root element's name, here "Probes", which matches
    // the hash of its lower-case form.
    EXPECT_EQ(u32(ArchetypeMgr::ParseFile(kFullXml, int(std::strlen(kFullXml)))), AtId("probes"));
    said = out.Take();
  }
  // The whole output is compared, so this also shows that none of the other rows caused a message.
  // The number is the line of the "nosuch" row, counting the <archetypes> line as 1.
  EXPECT_EQ(said,
            "ArchetypeMgr::ParseFile: archetypes:25: component \"body\" (type \"probe\") has no parameter "
            "\"nosuch\"; ignored\n");
  Archetype* a = Find("full");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, AtId("full"));
  EXPECT_EQ(Archetype_IsPersistent(a), 0);
  EXPECT_EQ(Archetype_IsGlobalSave(a), 1);
  EXPECT_EQ(a->factory, &gTrainFactory);
  EXPECT_EQ(a->updateScript, AtId("tick"));
  EXPECT_EQ(a->eventScript, 0u);
  ASSERT_EQ(a->numComponents, 1u);
  EXPECT_EQ(a->components[0]->type, AtId("probe"));
  const u8* block = Block("full", "body");
  ImageBuilder want = FullBlock();
  ASSERT_EQ(want.Size(), kProbeBlock);
  // Compared in two pieces around the list addresses: bytes 0 to 115, then the 32 bytes from 124
  // to 155. The lists behind those addresses are checked word by word below.
  EXPECT_EQ(std::memcmp(block, want.Data(), 116), 0);
  EXPECT_EQ(std::memcmp(block + 124, want.Data() + 124, kProbeBlock - 124), 0);
  const u8* targets = Ptr(block, 116);
  ASSERT_NE(targets, nullptr);
  // A plain list is a count followed by its items, so item i stands at byte 4 + 4 * i.
  EXPECT_EQ(U(targets, 0), 2u);
  EXPECT_EQ(U(targets, 4), AtId("a"));
  EXPECT_EQ(U(targets, 8), AtId("b"));
  // Item i of list l at word 1 + l + i x lists.
  const u8* grid = Ptr(block, 120);
  ASSERT_NE(grid, nullptr);
  // The leading word counts the items in each list, not the lists. The items are interleaved: "y",
  // item 1 of list 1, falls at word 1 + 1 + 1 * 2 = 4, which is byte 16.
  EXPECT_EQ(U(grid, 0), 2u);
  EXPECT_EQ(F(grid, 4), 1.0f);
  EXPECT_EQ(U(grid, 8), AtId("x"));
  EXPECT_EQ(F(grid, 12), 2.0f);
  EXPECT_EQ(U(grid, 16), AtId("y"));
  // The converted list's block went back; the other two stay.
  EXPECT_EQ(ArchetypeMgr::mpMgr->numListBlocks, 2u);
}

TEST_F(ArchetypeTest, AWordRowReadsByTheElement) {
  Parse(R"(<archetype name="w"><component name="c" type="probe">
    <int name="word" value="-5"/><bool name="extra" value="yes"/></component></archetype>
    <archetype name="w2"><component name="c" type="probe">
    <color name="word" value="1 2 3 4"/><texture name="extra" value="Wall"/></component></archetype>
    <archetype name="w3"><component name="c" type="probe"><bool name="word" value="7"/></component></archetype>)");
  // For a plain word row the element's name decides the conversion, not the row. <int> keeps the
  // bits of a negative number, <bool> gives 1 for "yes" and 0 for "7", and <texture> stores the
  // hash of the lower-cased name.
  EXPECT_EQ(U(Block("w", "c"), 4), u32(-5));
  EXPECT_EQ(U(Block("w", "c"), 152), 1u);
  // The four colour numbers are packed with the first in the lowest byte: 1 + 2 * 0x100 + 3 *
  // 0x10000 + 4 * 0x1000000 = 0x04030201.
  EXPECT_EQ(U(Block("w2", "c"), 4), 0x04030201u);
  EXPECT_EQ(U(Block("w2", "c"), 152), AtId("wall"));
  EXPECT_EQ(U(Block("w3", "c"), 4), 0u);
}

TEST_F(ArchetypeTest, AChildChangesOnlyWhatItLists) {
  Parse(R"(<archetypes>
    <archetype name="a" deprecated="1" globalsave="1" eventscript="onmsg" factory="train">
      <component name="c" type="probe"><float name="speed" value="1"/><int name="word" value="5"/></component>
      <component name="d" type="small"><int name="n" value="9"/></component>
    </archetype>
    <archetype name="b" parent="a" deprecated="0">
      <component name="c" type="probe"><float name="speed" value="2"/></component>
      <component name="e" type="small"/>
    </archetype>
    <archetype name="solo"/>
  </archetypes>)");
  Archetype* child = ArchetypeMgr::Find(int(AtId("a|b")));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Find("b"), nullptr);
  // The child overrides deprecated and takes globalsave and the event script from its parent. The
  // factory is the exception: the parent names "train", yet a child that names none has none.
  EXPECT_EQ(child->deprecated, 0);
  EXPECT_EQ(child->globalSave, 1);
  EXPECT_EQ(child->eventScript, AtId("onmsg"));
  EXPECT_EQ(child->factory, nullptr);
  // Two components come from the parent and "e" is the child's own. In "c" only speed was listed
  // again, so word keeps the parent's 5; "e" lists no values and its block stays zero.
  ASSERT_EQ(child->numComponents, 3u);
  EXPECT_EQ(F(Block("a|b", "c"), 0), 2.0f);
  EXPECT_EQ(U(Block("a|b", "c"), 4), 5u);
  EXPECT_EQ(U(Block("a|b", "d"), 0), 9u);
  EXPECT_EQ(U(Block("a|b", "e"), 0), 0u);
  // The parent keeps its own blocks.
  EXPECT_EQ(F(Block("a", "c"), 0), 1.0f);
  // The blocks must be separate memory. If the child shared its parent's block, writing its speed
  // would have changed the parent's 1 to 2.
  EXPECT_NE(Block("a", "c"), Block("a|b", "c"));
  // No "persistent" and no parent: persistent.
  ASSERT_NE(Find("solo"), nullptr);
  EXPECT_EQ(Archetype_IsPersistent(Find("solo")), 1);
}

TEST_F(ArchetypeTest, RenamesAreFollowedOnlyWithoutATargetAndLoopsEnd) {
  std::string text = "<renaming>";
  for (int i = 0; i < 33; ++i) text += "<rename from=\"r" + std::to_string(i) + "\" to=\"y\"/>";
  text += "</renaming><archetype name=\"y\"/>";
  Parse(text);
  // 33 renames are read and 32 kept, so "r0" to "r31" lead to "y" and "r32" leads nowhere.
  EXPECT_EQ(ArchetypeMgr::mpMgr->numRenames, 32u);
  ASSERT_NE(Find("y"), nullptr);
  EXPECT_EQ(Find("r0"), Find("y"));
  EXPECT_EQ(Find("r32"), nullptr);  // past the 32 kept

  // Starts again with no renames stored. The component types are not registered this time because
  // these archetypes have no components.
  ArchetypeMgr::Destroy();
  ArchetypeMgr::Create();
  Parse(R"(<rename from="x" to="y"/><rename from="p" to="q"/><rename from="q" to="p"/>
    <rename from="w" to="x"/><archetype name="x" persistent="0"/><archetype name="y"/>)");
  ASSERT_NE(Find("x"), nullptr);
  // "x" exists and is also renamed to "y". The archetype itself wins, and the search from "w"
  // stops at "x" for the same reason instead of going on to "y".
  EXPECT_EQ(Find("x")->id, AtId("x"));
  EXPECT_EQ(Find("w"), Find("x"));
  std::string said;
  {
    OutputCapture out;
    // "p" and "q" point at each other and neither is an archetype. The search has to notice this,
    // print a message and return null instead of going round for ever.
    EXPECT_EQ(Find("p"), nullptr);
    said = out.Take();
  }
  EXPECT_NE(said.find("loop"), std::string::npos);
}

TEST_F(ArchetypeTest, ComponentsOutsideTheLimitsAreRefused) {
  std::string text = "<archetype name=\"many\">";
  for (int i = 0; i < 17; ++i) text += "<component name=\"c" + std::to_string(i) + "\" type=\"small\"></component>";
  text += R"(<component name="u" type="nosuchtype"><int name="n" value="1"/></component>
    <component name="c0" type="small"><int name="n" value="3"/></component></archetype>)";
  std::string said = Parse(text);
  Archetype* a = Find("many");
  ASSERT_NE(a, nullptr);
  // Of the 17 components, "c0" to "c15" fill the 16 places and "c16" is refused. Naming "c0" again
  // takes no new place, so it still works in a full archetype.
  EXPECT_EQ(a->numComponents, 16u);
  EXPECT_EQ(Block("many", "c16"), nullptr);
  EXPECT_NE(said.find("already has 16 components"), std::string::npos);
  EXPECT_NE(said.find("not registered"), std::string::npos);
  EXPECT_EQ(U(Block("many", "c0"), 0), 3u);  // an existing component reopens; values need it open
}

// A malformed row refuses the archetype that holds it whole, said once with
// the file and the row's line; the archetypes around it load as they are.
TEST_F(ArchetypeTest, AMalformedRowRefusesItsArchetypeWhole) {
  // The cases quote line numbers of this text, so a line break added or removed here changes the
  // expected messages. "keep" stands before the damaged archetype and "after" behind it, to show
  // that neither is harmed.
  const std::string kText =
      "<archetypes name=\"p\"><archetype name=\"keep\"><component name=\"c\" type=\"small\"/></archetype>\n"
      "<archetype name=\"hurt\">\n"
      "  <component name=\"c\" type=\"small\"><int name=\"n\" value=\"5\"/></component>\n"
      "  <component name=\"push\" type=\"probe\">\n"
      "    <list name=\"targets\"><item value=\"a\"/></list><float name=\"speed\" value=\"2\"/>\n"
      "  </component>\n"
      "</archetype>\n"
      "<archetype name=\"after\"><component name=\"c\" type=\"small\"><int name=\"n\" value=\"6\"/></component>"
      "</archetype></archetypes>";
  // Each search string has to pick out the intended place, because only its first occurrence is
  // replaced. The last case includes the value 5 for that reason: "after" has the same component
  // tag with the value 6.
  const struct {
    const char* what;
    const char* find;  // replaced by `by` once
    const char* by;
    const char* line;
  } kCases[] = {
      {"'=' of the type to '<'", "push\" type=", "push\" type<", "test.at:4:"},
      {"'=' of the type to '?'", "push\" type=", "push\" type?", "test.at:4:"},
      {"'=' of the type to '}'", "push\" type=", "push\" type}", "test.at:4:"},
      {"'=' of the type to 0x1D", "push\" type=", "push\" type\x1d", "test.at:4:"},
      {"'=' of the type to a blank", "push\" type=", "push\" type ", "test.at:4:"},
      {"'=' of a value", "\"speed\" value=", "\"speed\" value\xbd", "test.at:5:"},
      {"'=' of the archetype's name", "<archetype name=\"hurt", "<archetype name:\"hurt", "test.at:2:"},
      {"'<' in a component's tag", "<component name=\"c\" type=\"small\"><int name=\"n\" value=\"5",
       "<component name=\"c\" type<\"small\"><int name=\"n\" value=\"5", "test.at:3:"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text = kText;
    text.replace(text.find(c.find), std::strlen(c.find), c.by);
    OutputCapture out;
    ArchetypeMgr::ParseFile(text.data(), int(text.size()), "test.at");
    const std::string said = out.Take();
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    // Equal first and last positions rule out a second "refused". They are equal too when the word
    // is absent, so it is the search for the line number above that shows something was said.
    EXPECT_EQ(said.find("refused"), said.rfind("refused")) << "said once: " << said;
    // The type name itself is undamaged in these cases, so the row has to be reported as malformed
    // and not as a type nobody registered.
    EXPECT_EQ(said.find("not registered"), std::string::npos) << said;
    EXPECT_EQ(Find("hurt"), nullptr);
    ASSERT_NE(Block("keep", "c"), nullptr);
    ASSERT_NE(Block("after", "c"), nullptr);
    EXPECT_EQ(U(Block("after", "c"), 0), 6u);
    // The next case uses the same archetype names, so without a new manager its checks could pass
    // on archetypes left from this one.
    ArchetypeMgr::Destroy();
    ASSERT_TRUE(ArchetypeProbe_Create());
  }
  EXPECT_EQ(Parse(kText), "") << "the file as written is well-formed";
  EXPECT_NE(Block("hurt", "push"), nullptr);
}

// A row where the file's nesting does not have it, or text between rows, is
// said once with the file and line, and the reader takes the row as its
// context has it: an item with no list open, a value with no component open,
// an archetype inside an open one and a closing row with nothing of its kind
// open are ignored; the archetype is made with what stands, and what it is
// made of is each case's.
TEST_F(ArchetypeTest, ARowOutOfItsPlaceIsSkippedAndItsArchetypeMadeWithWhatStands) {
  const std::string kText =
      "<archetypes name=\"p\"><archetype name=\"keep\"><component name=\"c\" type=\"small\"/></archetype>\n"
      "<archetype name=\"hurt\">\n"
      "  <component name=\"push\" type=\"probe\">\n"
      "    <crc32 name=\"extra\" value=\"x\"/>\n"
      "    <list name=\"targets\"><item value=\"a\"/></list>\n"
      "    <multilist name=\"grid\" numlists=\"2\" numitems=\"1\">\n"
      "      <mllist type=\"crc32\"><mlitem value=\"x\"/></mllist>\n"
      "      <mllist type=\"float\"><mlitem value=\"1\"/></mllist>\n"
      "    </multilist>\n"
      "  </component>\n"
      "</archetype>\n"
      "<archetype name=\"after\"><component name=\"c\" type=\"small\"><int name=\"n\" value=\"6\"/></component>"
      "</archetype></archetypes>";
  // What archetype "hurt" is made of: its components, and which of push's
  // rows reached its block.
  const auto made = [] {
    // Sums the archetype up as one string, so a case can state its whole result in a line. A
    // component other than "c" or "push" shows as "?", and a targets list is given with its count,
    // as in "push extra targets:1 grid".
    const Archetype* a = Find("hurt");
    if (!a) return std::string("nothing");
    std::string r;
    for (u32 i = 0; i < a->numComponents; ++i) {
      const ArchetypeComponent* c = a->components[i];
      r += r.empty() ? "" : " ";
      if (c->name != AtId("push")) {
        r += c->name == AtId("c") ? "c" : "?";
        continue;
      }
      r += "push";
      // 152, 116 and 120 are the offsets of extra, targets and grid in the probe block. A row that
      // was skipped leaves its field zero and its word out of the summary.
      if (U(c->params, 152) == AtId("x")) r += " extra";
      if (const u8* list = Ptr(c->params, 116)) r += " targets:" + std::to_string(U(list, 0));
      if (U(c->params, 120)) r += " grid";
    }
    return r;
  };
  const char* const kWhole = "push extra targets:1 grid";
  const struct {
    const char* what;
    const char* find;  // replaced by `by` once
    const char* by;
    // Each message in a case must end with a line feed, because the loop below looks for one to
    // find where a message stops. Text between rows is quoted only up to 16 characters, which is
    // why the damaged list row appears as =list name="targ and no further.
    const char* said;  // each line after "ArchetypeMgr::ParseFile: \"test.at\" line "
    // In the case of an inner archetype with rows, the inner start is skipped but its component
    // "c" still goes into "hurt", and the inner end closes "hurt". The 14 rows dropped after it
    // are the start of push, extra, three for the list, eight for the multilist with its two
    // lists, and the end of push.
    const char* made;
  } kCases[] = {
      {"an item outside a list (the list's start gone)", "<list name=\"targets\">", "",
       "5: <item> stands inside <component>; skipped\n5: </list> closes no <list> open; skipped\n", "push extra grid"},
      {"a multilist's items outside a multilist (its start gone)",
       "<multilist name=\"grid\" numlists=\"2\" numitems=\"1\">", "",
       "7: <mllist> stands inside <component>; skipped\n8: <mllist> stands inside <component>; skipped\n"
       "9: </multilist> closes no <multilist> open; skipped\n",
       "push extra targets:1"},
      {"a value outside a component", "  <component name=\"push\"",
       "  <int name=\"n\" value=\"4\"/><component name=\"push\"", "3: <int> stands inside <archetype>; skipped\n",
       kWhole},
      {"values outside a component (it closes where it opens)", "type=\"probe\">", "type=\"probe\"/>",
       "4: <crc32> stands inside <archetype>; skipped\n5: <list> stands inside <archetype>; skipped\n"
       "6: <multilist> stands inside <archetype>; skipped\n10: </component> closes no <component> open; skipped\n",
       "push"},
      {"an archetype inside an archetype", "  <component name=\"push\"",
       "  <archetype name=\"in\"/><component name=\"push\"", "3: <archetype> stands inside <archetype>; skipped\n",
       kWhole},
      {"an archetype inside an archetype, with rows", "  <component name=\"push\"",
       "  <archetype name=\"in\"><component name=\"c\" type=\"small\"/></archetype><component name=\"push\"",
       "3: <archetype> stands inside <archetype>; skipped: its end closes archetype \"hurt\"\n"
       "11: </archetype> ends archetype \"hurt\", which the end of an archetype inside it closed at line 3; the 14 "
       "rows after that end (lines 3 to 10) are dropped\n",
       "c"},
      {"an archetype inside an archetype, at its end", "  </component>\n</archetype>",
       "  </component>\n<archetype name=\"in\"></archetype></archetype>",
       "11: <archetype> stands inside <archetype>; skipped: its end closes archetype \"hurt\"\n"
       "11: </archetype> ends archetype \"hurt\", which the end of an archetype inside it closed at line 11; passed "
       "over\n",
       kWhole},

      {"text between rows", "  </component>", "  </component>x",
       "10: text \"x\" stands between elements; passed over\n", kWhole},
      {"the '<' of a list made text", "<list name", "=list name",
       "5: text \"=list name=\"targ\" stands between elements; passed over\n"
       "5: <item> stands inside <component>; skipped\n5: </list> closes no <list> open; skipped\n",
       "push extra grid"},
      {"a list closed twice", "</list>", "</list></list>", "5: </list> closes no <list> open; skipped\n", kWhole},
      {"a value row that does not close", "value=\"x\"/>", "value=\"x\">",
       "4: <crc32> does not close where it opens; read\n", kWhole},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text = kText;
    text.replace(text.find(c.find), std::strlen(c.find), c.by);
    OutputCapture out;
    ArchetypeMgr::ParseFile(text.data(), int(text.size()), "test.at");
    std::string expected;
    // Puts the common prefix before each message in turn, so the cases need to give only the line
    // number and the words after it.
    for (const char* line = c.said; *line;) {
      const char* end = std::strchr(line, '\n') + 1;
      expected += "ArchetypeMgr::ParseFile: \"test.at\" line " + std::string(line, end);
      line = end;
    }
    // An exact comparison: an extra message, a missing one or a different order fails the case.
    EXPECT_EQ(out.Take(), expected);
    EXPECT_EQ(made(), c.made);
    EXPECT_EQ(Find("in"), nullptr);
    ASSERT_NE(Block("keep", "c"), nullptr);
    ASSERT_NE(Block("after", "c"), nullptr);
    EXPECT_EQ(U(Block("after", "c"), 0), 6u);
    ArchetypeMgr::Destroy();
    ASSERT_TRUE(ArchetypeProbe_Create());
  }
  // The last case left a new manager, so the undamaged text is read with nothing before it.
  EXPECT_EQ(Parse(kText), "") << "the file as written nests as it should";
  EXPECT_EQ(made(), kWhole);

  // Outside an archetype likewise.
  const std::string outside = Parse(
      "<component name=\"c\" type=\"small\"/>\n<int name=\"n\" value=\"4\"/>\n"
      "<archetype name=\"x\"/>\n</list>");
  EXPECT_EQ(outside,
            "ArchetypeMgr::ParseFile: \"archetypes\" line 1: <component> stands outside every element it belongs in; "
            "skipped\n"
            "ArchetypeMgr::ParseFile: \"archetypes\" line 2: <int> stands outside every element it belongs in; "
            "skipped\n"
            "ArchetypeMgr::ParseFile: \"archetypes\" line 4: </list> closes no <list> open; skipped\n");
  EXPECT_NE(Find("x"), nullptr);

  // An archetype closed by the end of one inside it, whose own end never
  // comes: the rows after are dropped to the file's end.
  EXPECT_EQ(Parse("<archetypes>\n<archetype name=\"y\">\n<archetype name=\"in\">\n</archetype>\n"
                  "<component name=\"c\" type=\"small\"/>\n</archetypes>"),
            "ArchetypeMgr::ParseFile: \"archetypes\" line 3: <archetype> stands inside <archetype>; skipped: its end "
            "closes archetype \"y\"\n"
            "ArchetypeMgr::ParseFile: \"archetypes\" line 6: <archetype> is never closed before </archetypes>; read\n"
            "ArchetypeMgr::ParseFile: \"archetypes\" line 4: archetype \"y\", which the end of an archetype inside it "
            "closed here, has no end of its own; the row after that end (line 5) is dropped\n");
  EXPECT_EQ(Block("y", "c"), nullptr);
}

// A name in an archetype file that means nothing to the reader (a damaged
// element, parameter, component type, parent or multilist item type), or a
// value row that lacks its value, is said with the file and the row's line;
// the row is passed over as before, and the rest of the file is read.
TEST_F(ArchetypeTest, ANameThatMeansNothingToTheReaderIsSaidWithItsFileAndLine) {
  const std::string kText =
      "<archetypes name=\"p\">\n"
      "<archetype name=\"base\"><component name=\"c\" type=\"small\"/></archetype>\n"
      "<archetype name=\"kid\" parent=\"base\">\n"
      "  <component name=\"c\" type=\"small\"><int name=\"n\" value=\"5\"/></component>\n"
      "  <component name=\"push\" type=\"probe\">\n"
      "    <float name=\"speed\" value=\"2\"/>\n"
      "    <multilist name=\"grid\" numlists=\"1\" numitems=\"1\">\n"
      "      <mllist type=\"crc32\"><mlitem value=\"x\"/></mllist>\n"
      "    </multilist>\n"
      "  </component>\n"
      "</archetype>\n"
      "<archetype name=\"after\"><component name=\"c\" type=\"small\"><int name=\"n\" value=\"6\"/></component>"
      "</archetype>\n"
      "</archetypes>";
  // Each case makes one change and expects exactly one message. With the unknown component type,
  // for instance, the rows inside that component must add nothing of their own.
  const struct {
    const char* what;
    const char* find;  // replaced by `by` once
    const char* by;
    const char* said;  // after "ArchetypeMgr::ParseFile: "
  } kCases[] = {
      {"an element", "<float name", "<flaot name", "test.at:6: <flaot> is no element of an archetype file; skipped"},
      {"an element, a byte of it past ASCII", "<float name", "<fl\x9ct name",
       "test.at:6: <fl\\x9Ct> is no element of an archetype file; skipped"},
      {"a closing element", "  </component>", "  </componetn>",
       "test.at:10: </componetn> is no element of an archetype file; skipped"},
      {"a parameter", "\"speed\"", "\"spede\"",
       "test.at:6: component \"push\" (type \"probe\") has no parameter \"spede\"; ignored"},
      {"the name's attribute",
       "<float name=", "<float nmae=", "test.at:6: a row of component \"push\" names no parameter; ignored"},
      {"the value's attribute", "\"speed\" value=", "\"speed\" valeu=",
       "test.at:6: parameter \"speed\" of component \"push\" gives no value; left as it was"},
      {"a component type", "type=\"probe\"", "type=\"prbe\"",
       "test.at:5: component \"push\" of \"prbe\": type not registered; ignored"},
      {"a parent", "parent=\"base\"", "parent=\"bsae\"",
       "test.at:3: archetype \"kid\" names the parent \"bsae\", which no archetype read before it is; it has only "
       "its own components"},
      {"a multilist's item type", "type=\"crc32\"", "type=\"crc23\"",
       "test.at:8: a multilist's list of type \"crc23\" holds neither floats nor identifiers; its items are left 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text = kText;
    text.replace(text.find(c.find), std::strlen(c.find), c.by);
    OutputCapture out;
    ArchetypeMgr::ParseFile(text.data(), int(text.size()), "test.at");
    EXPECT_EQ(out.Take(), std::string("ArchetypeMgr::ParseFile: ") + c.said + "\n");
    // The key is made from the parent's name as written, whether or not such a parent exists. The
    // misspelt case is therefore found under "bsae|kid" and the others under "base|kid".
    EXPECT_NE(Find(std::strstr(c.by, "bsae") ? "bsae|kid" : "base|kid"), nullptr) << "read, not refused";
    ASSERT_NE(Block("after", "c"), nullptr);
    EXPECT_EQ(U(Block("after", "c"), 0), 6u);
    ArchetypeMgr::Destroy();
    ASSERT_TRUE(ArchetypeProbe_Create());
  }
  EXPECT_EQ(Parse(kText), "") << "the file as written means something in every name";
  ASSERT_NE(Block("base|kid", "push"), nullptr);
  EXPECT_EQ(F(Block("base|kid", "push"), 0), 2.0f);
}

TEST_F(ArchetypeTest, ListsAndMultilistsBoundTheirItems) {
  std::string text = R"(<archetype name="l"><component name="p" type="probe"><list name="targets">)";
  for (int i = 0; i < 21; ++i) text += "<item value=\"i" + std::to_string(i) + "\"/>";
  text += R"(</list><multilist name="grid" numlists="3" numitems="2">
      <mllist type="crc32"><mlitem value="a"/><mlitem value="b"/><mlitem value="c"/></mllist>
      <mllist type="float"><mlitem value="1"/></mllist>
      <mllist type="vector"><mlitem value="1"/></mllist>
      <mllist type="crc32"><mlitem value="d"/></mllist>
    </multilist>
    </component></archetype>)";
  std::string said = Parse(text);
  const u8* block = Block("l", "p");
  ASSERT_NE(block, nullptr);
  const u8* targets = Ptr(block, 116);
  // 21 items are offered and 20 kept. The last one kept, "i19", is word 20 of the list and so
  // stands at byte 80.
  EXPECT_EQ(U(targets, 0), 20u);
  EXPECT_EQ(U(targets, 80), AtId("i19"));
  const u8* grid = Ptr(block, 120);
  // [items, l0i0, l1i0, l2i0, l0i1, l1i1, l2i1]
  const u32 want[] = {2, AtId("a"), 0x3F800000, 0, AtId("b"), 0, 0};
  // Three lists of two items need 1 + 3 * 2 = 7 words. "b", item 1 of list 0, lands in word 1 + 0
  // + 1 * 3 = 4, and 0x3F800000 is the float 1.0. Places stay 0 where the float list gives no
  // second item and throughout the vector list, whose type is not accepted.
  for (int w = 0; w < 7; ++w) EXPECT_EQ(U(grid, 4 * w), want[w]) << "word " << w;
  EXPECT_NE(said.find("holds 20 items; item skipped"), std::string::npos) << said;
  // Messages count items and lists from 1: item 3 is "c" in a list of two, and list 4 is the
  // fourth <mllist> where three were declared.
  EXPECT_NE(said.find("item 3 skipped"), std::string::npos) << said;
  EXPECT_NE(said.find("list 4 skipped"), std::string::npos) << said;
}

// The names the game may call as script functions (an archetype's update and
// event scripts, the attribute a target's material names for its hit, a
// parameter its row marks as a script call, such as an AI post's creation
// callback) are kept under their identifiers, for the message that names one
// the scripts lack; other values are not, a material's kind and type, and the
// attribute of an archetype that is no target (a value its hits pass on),
// included.
TEST_F(ArchetypeTest, NamesTheGameMayCallAreKeptForMessages) {
  // Static, like the post rows below, so that the rows outlive the test body: TearDown destroys
  // the manager after the body's locals are gone.
  static ComponentStructDescEntry materialRows[] = {
      {AtId("materialproperties"), COMPTYPE_MULTILIST, 0, 0, nullptr, 8, false, NameKind::Nothing}};
  ArchetypeMgr::RegisterComponent(int(AtId("materialproperties")), 4, materialRows, 1);
  ArchetypeMgr::RegisterComponent(int(AtId("target")), 4, kSmallRows, 1);
  static ComponentStructDescEntry postRows[] = {
      {AtId("creationcb"), COMPTYPE_WORD, 0, 0, nullptr, 0, true, NameKind::ScriptFunction},
      {AtId("ainame"), COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Instance}};
  ArchetypeMgr::RegisterComponent(int(AtId("post")), 8, postRows, 2);
  // Builds a material of four lists with one item each; the attribute goes into the fourth.
  // "board" combines it with a target component and "shot" has it alone.
  auto material = [](const char* attribute) {
    return std::string(R"(<component name="m" type="materialproperties">
      <multilist name="materialproperties" numlists="4" numitems="1">
        <mllist type="crc32"><mlitem value="arch_kind"/></mllist>
        <mllist type="crc32"><mlitem value="arch_type"/></mllist>
        <mllist type="float"><mlitem value="0"/></mllist>
        <mllist type="crc32"><mlitem value=")") +
           attribute + R"("/></mllist></multilist></component>)";
  };
  Parse(R"(<archetypes name="all"><archetype name="calls" updatescript="Arch_Tick" eventscript="arch_event">
    <component name="p" type="probe">
      <multilist name="grid" numlists="2" numitems="1">
        <mllist type="float"><mlitem value="1"/></mllist>
        <mllist type="crc32"><mlitem value="arch_listed"/></mllist>
      </multilist>
      <crc32 name="extra" value="arch_message"/>
    </component>
    <component name="c" type="post"><crc32 name="creationcb" value="arch_created"/>
      <crc32 name="ainame" value="arch_guard"/></component></archetype>
    <archetype name="board">)" +
        material("arch_hit") + R"(<component name="t" type="target"/></archetype>
    <archetype name="shot">)" +
        material("arch_value") + "</archetype></archetypes>");
  const Archetype* a = Find("calls");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(Find("board"), nullptr);
  EXPECT_EQ(a->updateScript, AtId("arch_tick"));
  const Ostvale::ReverseCrc32Mgr* names = Ostvale::ReverseCrc32MgrSingleton::Instance();
  // Names are kept in lower case: the text gives "Arch_Tick" and the store returns "arch_tick".
  EXPECT_STREQ(names->Find(Ostvale::Crc32("arch_tick")), "arch_tick");
  EXPECT_STREQ(names->Find(Ostvale::Crc32("arch_event")), "arch_event");
  EXPECT_STREQ(names->Find(Ostvale::Crc32("arch_hit")), "arch_hit");
  EXPECT_STREQ(names->Find(Ostvale::Crc32("arch_created")), "arch_created");
  EXPECT_EQ(U(Block("calls", "c"), 0), AtId("arch_created"));
  // A name a component's field or a material's attribute list gives is kept
  // in the same store, whatever calls it.
  for (const char* given : {"arch_message", "arch_guard", "arch_value"})
    EXPECT_STREQ(names->Find(Ostvale::Crc32(given)), given);
  // None of these is kept: an archetype's own name, an identifier in an ordinary multilist, and a
  // material's kind and type. The check needs names that nothing else puts into the store, since
  // the store is a singleton and does not belong to this manager.
  for (const char* other : {"calls", "arch_listed", "arch_kind", "arch_type"})
    EXPECT_EQ(names->Find(Ostvale::Crc32(other)), nullptr) << other;
}

TEST_F(ArchetypeTest, ListBlocksStopAtTheirLimit) {
  std::string text;
  for (int i = 0; i < 257; ++i)
    text += "<archetype name=\"a" + std::to_string(i) +
            "\"><component name=\"p\" type=\"probe\"><list name=\"targets\"><item value=\"x\"/></list></component>"
            "</archetype>";
  std::string said = Parse(text);
  // Each archetype takes one block, so "a255" gets the 256th and last. "a256" is still made, but
  // its list field stays 0.
  EXPECT_EQ(ArchetypeMgr::mpMgr->numListBlocks, 256u);
  EXPECT_NE(Ptr(Block("a255", "p"), 116), nullptr);
  EXPECT_EQ(U(Block("a256", "p"), 116), 0u);
  EXPECT_NE(said.find("all 256 list blocks are taken"), std::string::npos);
}

// The full archetype as a binary file; `name` and the list references vary.
ImageBuilder FullBinary(const char* name) {
  ImageBuilder b;
  b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
  ArchetypeRecord(b, name, 1, AtId("train"));
  // FullBlock leaves both list fields 0, and the loader fills them from the two entries that
  // follow, in the order of the fields. The kinds mask is already in the block and has no entry.
  ComponentRecord(b, "body", "probe", FullBlock().Vector());
  NewList(b, {2, AtId("a"), AtId("b")});
  // Written by hand because the multilist mixes floats and identifiers. Four items of 4 bytes
  // follow the leading word, which is 2, the number of items in each list, and they are
  // interleaved as the XML reader leaves them: 1, x, 2, y.
  b.U32(ArchetypeMgr::NEW_LIST_BLOCK).U32(4).U32(4);
  b.U32(2).F32(1).U32(AtId("x")).F32(2).U32(AtId("y"));
  return b;
}

TEST_F(ArchetypeTest, XmlBinaryAndChainGiveTheSameBytes) {
  Parse(kFullXml);
  EXPECT_EQ(Load(FullBinary("fullbin")), "");
  const u8* x = Block("full", "body");
  const u8* b = Block("fullbin", "body");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(x, b, 116), 0);
  EXPECT_EQ(std::memcmp(x + 124, b + 124, kProbeBlock - 124), 0);
  // The addresses differ between the two archetypes, so the lists behind them are compared: 12
  // bytes for a count and two items, 20 for the leading word and four items.
  EXPECT_EQ(std::memcmp(Ptr(x, 116), Ptr(b, 116), 12), 0);
  EXPECT_EQ(std::memcmp(Ptr(x, 120), Ptr(b, 120), 20), 0);
  Archetype* a = Find("fullbin");
  EXPECT_EQ(a->factory, &gTrainFactory);
  EXPECT_EQ(a->updateScript, AtId("tick"));
  EXPECT_EQ(Archetype_IsPersistent(a), 1);

  ImageBuilder kinds;
  kinds.U32(1).U32(AtId("three"));
  // A chain holds source values, not block values: angles in degrees, a flag as 1, and colours
  // packed with the first part in the lowest byte. 0x80FF is 255, 128, 0 and 0x80FF4000 is 0, 64,
  // 255, 128. The last record carries the flag that ends the chain.
  GameBytes chain(Chain({{AtId("body"), 0, 0, Words({AtId("probe")})},
                         {AtId("speed"), 1, 0, Floats({1.5f})},
                         {AtId("word"), 1, 0, Words({7})},
                         {AtId("dir"), 1, 0, Floats({1, 2, 3})},
                         {AtId("place"), 1, 0, Floats({1, 2, 3, 0, 0, 0, 1})},
                         {AtId("box"), 1, 0, Floats({-1, -2, -3, 1, 2, 3})},
                         {AtId("flags"), 1, 0, Words({1})},
                         {AtId("turn"), 1, 0, Floats({90})},
                         {AtId("cone"), 1, 0, Floats({60})},
                         {AtId("half"), 1, 0, Floats({60})},
                         {AtId("tint"), 1, 0, Words({0x80FF})},
                         {AtId("glow"), 1, 0, Words({0x80FF4000})},
                         {AtId("kinds"), 1, 0, kinds.Vector()},
                         {AtId("label"), 1, 0, {'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
                         {AtId("raw"), 1, 0, Floats({2})},
                         {AtId("other"), 1, 0, Floats({3})},
                         {AtId("extra"), 1, COMPONENTHEADER_LAST, Words({AtId("thing")})}}));
  u8 zero[kProbeBlock] = {};
  // The first record names the component and its type, so reading starts at the one after it. The
  // chain has no targets or grid, which leaves those fields 0 and is one more reason to compare
  // around them.
  Component_InitStruct(zero, kProbeBlock, ComponentHeader_Next(chain.Chain()), kProbeRowCount, kProbeRows, 0, 0, 0);
  EXPECT_EQ(std::memcmp(x, zero, 116), 0);
  EXPECT_EQ(std::memcmp(x + 124, zero + 124, kProbeBlock - 124), 0);
}

TEST_F(ArchetypeTest, BinaryListReferencesCountEveryBlockLoaded) {
  ImageBuilder b;
  b.U32(ArchetypeMgr::BINARY_MAGIC).U32(2);
  std::vector<u8> block(kProbeBlock, 0);
  for (const char* name : {"one", "two"}) {
    ArchetypeRecord(b, name, 1);
    ComponentRecord(b, "p", "probe", block);
    // The lists are numbered in the order they are written: 0 and 1 belong to "one", 2 and 3 to
    // "two". The numbering runs on through archetypes and into the next group.
    NewList(b, {1, AtId(name)});
    NewList(b, {0});
  }
  b.U32(1);  // a second group
  ArchetypeRecord(b, "three", 1);
  ComponentRecord(b, "p", "probe", block);
  // Plain words refer to lists already loaded. 3 is the grid list of "two" and 0 the targets list
  // of "one", so "three" shares both blocks instead of having copies.
  b.U32(3).U32(0);
  EXPECT_EQ(Load(b), "");
  EXPECT_EQ(Ptr(Block("three", "p"), 116), Ptr(Block("two", "p"), 120));
  EXPECT_EQ(Ptr(Block("three", "p"), 120), Ptr(Block("one", "p"), 116));
  EXPECT_EQ(U(Ptr(Block("two", "p"), 116), 4), AtId("two"));
}

// A refused list leaves 0 in its field whatever word the file held there,
// and a later reference to the refused block is refused too; the blocks
// after it keep the numbers the file gives them.
TEST_F(ArchetypeTest, ARefusedBinaryListLeavesItsFieldNullForEveryReference) {
  std::vector<u8> block(kProbeBlock, 0);
  // Fills both list fields with a value that is no address, so a refusal that merely left the
  // field alone would show up in the checks below.
  for (u32 at : {116u, 120u}) BE_Write<u32>(block.data() + at, 0xDEADBEEF);
  ImageBuilder b;
  b.U32(ArchetypeMgr::BINARY_MAGIC).U32(3);
  ArchetypeRecord(b, "bad", 1);
  ComponentRecord(b, "p", "probe", block);
  NewList(b, {3, 1, 2});  // block 0: three items counted, two held
  b.U32(900);
  ArchetypeRecord(b, "later", 1);
  ComponentRecord(b, "p", "probe", block);
  b.U32(0);
  // A grid row is 8 bytes, so one row and the leading word fill the 12 bytes exactly.
  NewList(b, {1, 5, 6});  // block 1: one row of the multilist
  ArchetypeRecord(b, "third", 1);
  ComponentRecord(b, "p", "probe", block);
  // Both fields refer to block 1. That number is right only if the refused block 0 was counted.
  b.U32(1).U32(1);
  const std::string said = Load(b);
  EXPECT_NE(said.find("counts 3 items but its block has 12 bytes; field left null"), std::string::npos) << said;
  EXPECT_NE(said.find("list reference 900"), std::string::npos) << said;
  EXPECT_NE(said.find("list reference 0 at"), std::string::npos) << said;
  EXPECT_EQ(U(Block("bad", "p"), 116), 0u);
  EXPECT_EQ(U(Block("bad", "p"), 120), 0u);
  EXPECT_EQ(U(Block("later", "p"), 116), 0u) << "the refused block is never reached";
  ASSERT_NE(Ptr(Block("later", "p"), 120), nullptr);
  EXPECT_EQ(U(Ptr(Block("later", "p"), 120), 4), 5u);
  EXPECT_EQ(Ptr(Block("third", "p"), 116), Ptr(Block("later", "p"), 120));
  EXPECT_EQ(Ptr(Block("third", "p"), 120), Ptr(Block("later", "p"), 120));
  // Two lists were written and both are counted, although only one can be reached.
  EXPECT_EQ(ArchetypeMgr::mpMgr->numListBlocks, 2u);
}

// One damaged file and what it should lead to. All cases are loaded into the same manager, so
// their archetype names have to differ, and the checks after the loop can look at the archetypes
// of several cases.
struct BadBinary {
  const char* what;
  ImageBuilder file;
  const char* said;
  const char* kept;     // an archetype that must exist afterwards, or null
  const char* notKept;  // one that must not
};

TEST_F(ArchetypeTest, BadBinaryFilesAreRefusedWithAMessage) {
  std::vector<u8> probe(kProbeBlock, 0);
  std::vector<BadBinary> cases;
  {
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(2);
    ArchetypeRecord(b, "good", 0);
    ArchetypeRecord(b, "bad", 1);
    ComponentRecord(b, "p", "nosuchtype", {0, 0, 0, 0});
    cases.push_back({"unregistered type", b, "not registered", "good", "bad"});
  }
  {
    // The probe block is 152 bytes where 156 are registered. Its component is skipped, but its two
    // list entries must still be read past, or the "small" record after them would be taken from
    // the wrong place.
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "sized", 2);
    ComponentRecord(b, "p", "probe", std::vector<u8>(kProbeBlock - 4, 0));
    NewList(b, {0});
    NewList(b, {0});
    ComponentRecord(b, "s", "small", {0, 0, 0, 5});
    cases.push_back({"block size differs", b, "its type registers 156; skipped", "sized", nullptr});
  }
  {
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "outofrange", 1);
    ComponentRecord(b, "p", "probe", probe);
    b.U32(700).U32(900);
    cases.push_back({"list index out of range", b, "list reference 900 at", "outofrange", nullptr});
  }
  {
    // Three items counted, two held; a multilist of 2 rows of 8 bytes in 12.
    ImageBuilder b;
    // The list needs 4 + 3 * 4 = 16 bytes and the multilist 4 + 2 * 8 = 20, against 12 in each
    // block. Both fields are left 0, and the archetype is kept.
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "overcount", 1);
    ComponentRecord(b, "p", "probe", probe);
    NewList(b, {3, 1, 2});
    NewList(b, {2, 1, 2});
    cases.push_back(
        {"list count past its block", b, "counts 3 items but its block has 12 bytes", "overcount", nullptr});
  }
  {
    // 0x40000000 x 4 + 4 is 4 in 32 bits.
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "wrap", 1);
    ComponentRecord(b, "p", "probe", probe);
    b.U32(ArchetypeMgr::NEW_LIST_BLOCK).U32(0x40000000).U32(4).U32(0).U32(0).U32(0);
    cases.push_back({"list image size wraps", b, "runs past the end", nullptr, "wrap"});
  }
  {
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "cut", 1);
    // The record claims a block of 400 bytes where only 4 are left in the file.
    b.U32(AtId("p")).U32(AtId("small")).U32(0).U32(400).U32(0);
    cases.push_back({"block past the end", b, "runs past the end", nullptr, "cut"});
  }
  {
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    ArchetypeRecord(b, "crowd", 17);
    for (int i = 0; i < 17; ++i) ComponentRecord(b, ("c" + std::to_string(i)).c_str(), "small", {0, 0, 0, 1});
    cases.push_back({"17 components", b, "already has 16 components", "crowd", nullptr});
  }
  {
    ImageBuilder b;
    // The 88 zero bytes have room for a single archetype record, far fewer than the group claims.
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(0xFFFFFFFF).Zeros(88);
    cases.push_back({"group count", b, "runs past the end", nullptr, nullptr});
  }
  {
    ImageBuilder b;
    b.U32(ArchetypeMgr::BINARY_MAGIC).U32(1);
    // With at least 16 bytes for each component header, this count needs 0x10000000 * 16 bytes,
    // which is 0 in 32 bits. A check that multiplies in 32 bits would let it through.
    ArchetypeRecord(b, "many", 0x10000000);
    cases.push_back({"component count", b, "more than the file holds", nullptr, "many"});
  }
  for (BadBinary& c : cases) {
    SCOPED_TRACE(c.what);
    std::string said = Load(c.file);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.kept) {
      EXPECT_NE(Find(c.kept), nullptr);
    }
    if (c.notKept) {
      EXPECT_EQ(Find(c.notKept), nullptr);
    }
  }
  EXPECT_EQ(Find("sized")->numComponents, 1u);
  EXPECT_EQ(Find("crowd")->numComponents, 16u);
  EXPECT_EQ(U(Block("overcount", "p"), 116), 0u);
  EXPECT_EQ(U(Block("overcount", "p"), 120), 0u);
  EXPECT_EQ(U(Block("outofrange", "p"), 116), 0u);
  EXPECT_EQ(U(Block("outofrange", "p"), 120), 0u);
}

TEST_F(ArchetypeTest, DestroyGivesEveryBlockBack) {
  // The fixture's manager is removed first, so that the heap is measured with none in place and
  // the figures before and after can be equal.
  ArchetypeMgr::Destroy();
  HeapFigures before;
  ArchetypeMgr::Create();
  ArchetypeProbe_Register();
  Parse(kFullXml);
  Parse(kFullXml);  // the same identifier again: the later one is found
  Load(FullBinary("fullbin"));
  Archetype* later = Find("full");
  EXPECT_NE(later, nullptr);
  ArchetypeMgr::Destroy();
  EXPECT_EQ(HeapFigures().Used(), before.Used());
  // Leaves a manager with its types registered, as SetUp did, for TearDown to destroy.
  ArchetypeMgr::Create();
  ArchetypeProbe_Register();
}

// A file read again (a mission's, at each visit) keeps no second copy of an
// archetype that is the same to the byte; one that changed is found in place
// of the earlier, which stays for the containers made from it.
TEST_F(ArchetypeTest, ReadingAFileAgainKeepsOneCopyOfWhatDidNotChange) {
  const std::string post = R"(<archetypes name="Posts">
  <archetype name="Post" persistent="yes">
    <component name="body" type="probe"><float name="speed" value="1.5"/><crc32 name="extra" value="Guard"/></component>
  </archetype>
</archetypes>)";
  std::string moved = post;
  moved.replace(moved.find("1.5"), 3, "2.5");
  struct Case {
    const char* name;
    const std::string* again;
    bool kept;  // the first read's archetype is still the one found
  } cases[] = {{"the same file", &post, true}, {"a changed value", &moved, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchetypeMgr::Destroy();
    ArchetypeMgr::Create();
    ArchetypeProbe_Register();
    EXPECT_EQ(Parse(post), "");
    Archetype* first = Find("post");
    ASSERT_NE(first, nullptr);
    // Measured after the first read, so that only what the repeated reads add can make a
    // difference.
    const HeapFigures read;
    for (int visit = 0; visit < 3; ++visit) EXPECT_EQ(Parse(*c.again), "");
    // Comparing the pointers shows whether the first archetype is still the one in use; equal
    // contents alone would not tell it from an identical copy.
    EXPECT_EQ(Find("post") == first, c.kept);
    EXPECT_EQ(HeapFigures().Used() == read.Used(), c.kept);
    EXPECT_EQ(F(Block("post", "body"), 0), c.kept ? 1.5f : 2.5f);
  }
}

TEST_F(ArchetypeTest, FactoriesAreFoundByName) {
  EXPECT_EQ(ComponentContainerMgr::FindFactory(int(AtId("train"))), &gTrainFactory);
  EXPECT_EQ(ComponentContainerMgr::FindFactory(int(AtId("plane"))), nullptr);
  // TestFactory does not override this, so the answer comes from the base class.
  EXPECT_TRUE(gTrainFactory.IsModificationAllowed());
  EXPECT_TRUE(gTrainRegistered);
}

}  // namespace

}  // namespace archetype_test
