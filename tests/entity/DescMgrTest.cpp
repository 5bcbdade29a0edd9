/*
 * Checks the descriptor registry from both of its inputs, XML text and big-endian binary files, by
 * loading records and reading fields back at fixed byte offsets. The fixture builds a fresh
 * registry with the probe and tiny types for a test and tears it down after, so registrations and
 * records do not leak between tests. Helpers capture what the registry prints while it loads,
 * since refused or damaged input is judged by its message as well as by the records left behind.
 * Offsets in the expectations follow the layout of the probe record, so a change to that layout
 * has to be carried through here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/XML.h"
#include "entity/DescMgr.h"
#include "tests/core/MemTestUtil.h"
#include "tests/entity/DescProbe.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace desc_mgr_test {

namespace {

// Records are big-endian in memory whatever the host is, so fields are read through BE_Read at a
// byte offset. Nothing checks the offset against the record's size; the caller must stay inside
// it.
f32 F(const void* rec, u32 at) { return BE_Read<f32>(static_cast<const u8*>(rec) + at); }
u32 U(const void* rec, u32 at) { return BE_Read<u32>(static_cast<const u8*>(rec) + at); }
s32 I(const void* rec, u32 at) { return BE_Read<s32>(static_cast<const u8*>(rec) + at); }

// Memory is set up once for the program: the name lookup service is a
// singleton that lives until exit, so the heaps are never reset under it.
class DescMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    // The heap must exist before the registry, which takes a heap of this size;
    // CreateTwiceKeepsTheFirstRegistry compares against the same number.
    DescMgr::Create(0x50000);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
    // The two types registered here take the first two of the 64 type slots, which
    // SixtyFifthTypeIsRefused counts on.
    ASSERT_EQ(DescProbe_Register(), 2);
  }
  void TearDown() override {
    DescMgr::Destroy();
    // A heap pushed by a test or by the registry and not popped would stay current for the tests
    // that follow. The imbalance fails this test, and the loop then pops what is left so the next
    // one starts level.
    EXPECT_EQ(Mem_iPushed, 0);
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }

  // Reads XML text; returns what the registry printed.
  static std::string AddXML(const std::string& text, int set = 0) {
    // Capture starts before the call and is taken after it, so the returned text holds just what
    // this one load printed.
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), set);
    return out.Take();
  }
  static std::string Load(const ImageBuilder& b) {
    OutputCapture out;
    // No set is passed for a binary file: each record carries its own set number in its header.
    DescMgr::LoadFile(reinterpret_cast<const char*>(b.Data()), int(b.Size()));
    return out.Take();
  }
  // The lookup is limited to the probe type, so a record of the same name but another type gives
  // null here.
  static const void* Probe(const char* name) { return DescMgr::FindName(name, int(Id("probe"))); }
};

// A binary file: the magic word, then {id, type, set, data} records.
struct BinRecord {
  // The three words are written in this order at the start of a record's header; set is the number
  // that Flush later removes by.
  u32 id, type, set;
  std::vector<u8> data;
};
// Lays out the magic word and then, for each record, a 24-byte header whose last word is the data
// size, followed by the data with no padding. The size is taken from the vector, so a file with a
// false size has to be built by hand or truncated afterwards.
ImageBuilder BinaryFile(const std::vector<BinRecord>& records) {
  ImageBuilder b;
  b.U32(DescMgr::BINARY_MAGIC);
  for (const BinRecord& r : records) {
    b.U32(r.id).U32(r.type).U32(r.set).U16(1).U16(0).U32(0).U32(u32(r.data.size()));
    b.Bytes(r.data.data(), r.data.size());
  }
  return b;
}
// A tiny record is one big-endian int, so these four bytes are its whole data.
std::vector<u8> TinyData(s32 n) {
  u8 raw[4];
  BE_Write<s32>(raw, n);
  return {raw, raw + 4};
}

TEST_F(DescMgrTest, FindsByIdentifierNameAndType) {
  // The first record has identifier 0. It is loaded and counted by type, yet a lookup by
  // identifier 0 must not return it.
  ImageBuilder file = BinaryFile({{0, Id("tiny"), 1, TinyData(10)},
                                  {Id("one"), Id("tiny"), 1, TinyData(11)},
                                  {Id("two"), Id("tiny"), 1, TinyData(12)}});
  Load(file);
  AddXML("<descriptors><probe name=\"Three\"></probe></descriptors>");

  // A type of -1 means any type; identifier 0 finds nothing with or without a type given.
  EXPECT_EQ(DescMgr::FindID(0, -1), nullptr);
  EXPECT_EQ(DescMgr::FindID(0, int(Id("tiny"))), nullptr);
  const void* one = DescMgr::FindID(int(Id("one")), -1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(I(one, 0), 11);
  // Names are matched without regard to case: "ONE" has to reach the record stored under the
  // identifier of "one".
  EXPECT_EQ(DescMgr::FindName("ONE", int(Id("tiny"))), one);
  EXPECT_EQ(DescMgr::FindID(int(Id("one")), int(Id("probe"))), nullptr);
  EXPECT_NE(DescMgr::FindName("three", int(Id("probe"))), nullptr);
  EXPECT_EQ(DescMgr::FindName("three", int(Id("tiny"))), nullptr);
  EXPECT_EQ(DescMgr::FindName("four", -1), nullptr);

  EXPECT_EQ(DescMgr::CountByType(int(Id("tiny"))), 3);
  EXPECT_EQ(DescMgr::CountByType(int(Id("probe"))), 1);
  void* found[8] = {};
  // Three records match but the limit is 2, so two pointers are written and the return value is
  // the number written, not the number that exist. The slot after them must stay null.
  EXPECT_EQ(DescMgr::FindAllByType(int(Id("tiny")), found, 2), 2);
  EXPECT_EQ(found[2], nullptr);
  EXPECT_EQ(DescMgr::FindAllByType(int(Id("tiny")), found, 8), 3);
  std::vector<s32> values;
  for (int i = 0; i < 3; ++i) values.push_back(I(found[i], 0));
  // Sorted first, so the test does not depend on the order in which records of a type are
  // returned.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<s32>{10, 11, 12}));
}

TEST_F(DescMgrTest, AbsentFieldsTakeTheirDefaults) {
  // The element holds no body, layer or slot at all, so what the record contains comes from the
  // defaults in the field table.
  AddXML("<probe name=\"plain\"></probe>");
  const void* r = Probe("plain");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(F(r, 0), 2.5f);
  EXPECT_EQ(I(r, 4), 7);
  EXPECT_EQ(F(r, 8), 1.0f);  // already radians
  // Cone and halfcone defaults are given in degrees and stored as cosines: 60 gives cos 60 = 0.5,
  // and 120 is halved first, giving 0.5 again.
  EXPECT_NEAR(F(r, 12), 0.5f, 1e-6);
  EXPECT_NEAR(F(r, 16), 0.5f, 1e-6);
  EXPECT_EQ(F(r, 20), 1.0f);
  EXPECT_EQ(F(r, 28), 3.0f);
  EXPECT_EQ(U(r, 32), 1u);
  EXPECT_EQ(U(r, 40), 0u);  // no default for identifier lists
  EXPECT_EQ(static_cast<const u8*>(r)[52], 0);
  EXPECT_EQ(F(r, 60), 1.0f);
  EXPECT_EQ(F(r, 64), 0.0f);
  // The default colour word 0x80FF0000 is read as alpha, red, green, blue but stored as four
  // floats in the order red, green, blue, alpha. Its top byte 0x80 therefore ends up last, at
  // offset 72, as 128/255.
  EXPECT_EQ(F(r, 72), 128.0f / 255.0f);
  EXPECT_EQ(I(r, 76), 1);
  // The default of a custom field is stored as it is and does not go through ParseCode, whose
  // results are multiples of ten.
  EXPECT_EQ(U(r, 84), 5u);
  EXPECT_EQ(U(r, 120), 0u);
  // Rows of a list get their defaults even when none is given, while the row count at 120 stays 0.
  // The gains sit at 92, 100, 108 and 116.
  for (u32 row = 0; row < 4; ++row) EXPECT_EQ(F(r, 88 + 8 * row + 4), 1.0f);
  EXPECT_EQ(I(r, 124), -1);
  EXPECT_EQ(I(r, 128), -1);
}

TEST_F(DescMgrTest, ReadsEveryFieldKind) {
  AddXML(R"(<?xml version="1.0"?>
<descriptors>
  <!-- every kind once -->
  <probe name="Full">
    <body speed="4.5" count="-3" turn="90" cone="120" halfcone="60" offset="4 5 6" visible="no"
          mesh="Rock" model="Tree" label="ABCDEFGHIJ" tint="300 -5 128 255" mode="HIGH" flags="c|A"
          code="abcd"/>
    <unknown a="1"><deeper/></unknown>
  </probe>
</descriptors>)");
  const void* r = Probe("full");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(F(r, 0), 4.5f);
  EXPECT_EQ(I(r, 4), -3);
  EXPECT_FLOAT_EQ(F(r, 8), 1.5707963f);
  // The cosine of the full 120 degrees is -0.5, while halfcone="60" is halved to 30 degrees, or
  // 0.5235988 radians, before its cosine is taken.
  EXPECT_NEAR(F(r, 12), -0.5f, 1e-6);
  EXPECT_NEAR(F(r, 16), std::cos(0.5235988f), 1e-6);
  EXPECT_EQ(F(r, 24), 5.0f);
  EXPECT_EQ(U(r, 32), 0u);
  EXPECT_EQ(U(r, 36), Id("rock"));
  EXPECT_EQ(U(r, 40), Id("tree"));
  // One model name fills three words: the identifier of the name itself, then those of the name
  // with _lod1 and _lod2 appended.
  EXPECT_EQ(U(r, 44), Id("tree_lod1"));
  EXPECT_EQ(U(r, 48), Id("tree_lod2"));
  // The label field has 8 bytes, so the ten letters are cut to seven and the last byte stays zero
  // as the terminator.
  EXPECT_EQ(std::memcmp(static_cast<const u8*>(r) + 52, "ABCDEFG\0", 8), 0);
  // Colour parts are clamped to 0..255 before they are divided by 255: 300 becomes 1.0 and -5
  // becomes 0.0.
  EXPECT_EQ(F(r, 60), 1.0f);
  EXPECT_EQ(F(r, 64), 0.0f);
  EXPECT_EQ(F(r, 68), 128.0f / 255.0f);
  EXPECT_EQ(F(r, 72), 1.0f);
  // Enumeration and flag names ignore case. HIGH is index 2 of its names; c|A sets bits 2 and 0,
  // which is 4 + 1 = 5.
  EXPECT_EQ(I(r, 76), 2);
  EXPECT_EQ(U(r, 80), 5u);
  // ParseCode gives ten times the text's length, so "abcd" is 40.
  EXPECT_EQ(U(r, 84), 40u);
}

TEST_F(DescMgrTest, EnumerationWithoutMatchKeepsItsDefault) {
  AddXML("<probe name=\"e\"><body mode=\"sideways\"/></probe>");
  // "sideways" is none of the three mode names, so the field keeps its default index 1 instead of
  // falling to 0.
  EXPECT_EQ(I(Probe("e"), 76), 1);
}

TEST_F(DescMgrTest, ListGroupFillsRowsInOrder) {
  AddXML(R"(<probe name="layers">
    <layer file="a" gain="0.25"/><layer file="b"/><layer file="c" gain="3"/>
  </probe>)");
  const void* r = Probe("layers");
  ASSERT_NE(r, nullptr);
  // The count reflects the rows that were given, three here. Row n starts at 88 + 8n, with the
  // file identifier first and the gain four bytes later.
  EXPECT_EQ(U(r, 120), 3u);
  EXPECT_EQ(U(r, 88), Id("a"));
  EXPECT_EQ(F(r, 92), 0.25f);
  EXPECT_EQ(U(r, 96), Id("b"));
  // The second row has no gain and keeps the default 1.0; a value must not carry over from the row
  // before it.
  EXPECT_EQ(F(r, 100), 1.0f);
  EXPECT_EQ(F(r, 108), 3.0f);
  EXPECT_EQ(U(r, 112), 0u);  // fourth row untouched
  EXPECT_EQ(F(r, 116), 1.0f);
}

TEST_F(DescMgrTest, ListGroupRefusesRowsPastItsCount) {
  // A fifth row would land on the row count itself.
  std::string text = "<probe name=\"many\">";
  // Six rows with gains 10 to 15 go into a list of four. A fifth would cover bytes 120 to 127, the
  // count and the left slot, and a sixth would run past the 132-byte record.
  for (int i = 0; i < 6; ++i) text += "<layer gain=\"" + std::to_string(i + 10) + "\"/>";
  text += "<slot which=\"right\" value=\"9\"/></probe>";
  std::string out = AddXML(text);
  const void* r = Probe("many");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(U(r, 120), 4u);
  // 13 is the gain of the fourth row, the last one accepted. The slot after the refused rows must
  // still be read, and the left slot must still hold its default.
  EXPECT_EQ(F(r, 116), 13.0f);
  EXPECT_EQ(I(r, 124), -1);
  EXPECT_EQ(I(r, 128), 9);
  EXPECT_NE(out.find("more than 4 <layer> rows"), std::string::npos) << out;
}

TEST_F(DescMgrTest, SelectorPicksItsRow) {
  std::string out = AddXML(R"(<probe name="slots">
    <slot which="RIGHT" value="4"/>
    <slot which="middle" value="8"/>
    <slot value="16"/>
  </probe>)");
  const void* r = Probe("slots");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(I(r, 124), -1);
  // The selector's position among its names picks the row: "right" is index 1, so its value goes
  // to 124 + 1 * 4 = 128. A row with an unknown or absent selector is dropped and reported, and
  // "left" keeps -1.
  EXPECT_EQ(I(r, 128), 4);
  EXPECT_EQ(F(r, 0), 2.5f);  // an unmatched row never lands on the record's own fields
  EXPECT_EQ(U(r, 120), 0u);
  EXPECT_NE(out.find("named \"middle\""), std::string::npos) << out;
  EXPECT_NE(out.find("named \"\""), std::string::npos) << out;
}

// A descriptor file cut inside an element keeps the records before the cut
// and is named with the line it ends on; a whole one says nothing.
TEST_F(DescMgrTest, AFileCutInsideAnElementIsNamed) {
  const std::string whole = "<descriptors>\n<probe name=\"one\"></probe>\n<probe name=\"two\"></probe>\n</descriptors>";
  // Cuts after "tw", in the middle of the second record's name attribute, which lies on the third
  // line of the text.
  const std::string cut = whole.substr(0, whole.find("two") + 2);
  std::string said[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& text = i ? cut : whole;
    OutputCapture out;
    // The last argument is the name that messages use for the file; without it they give the line
    // alone.
    DescMgr::AddXML(text.data(), int(text.size()), 0, "global/scripts/one.ddf");
    said[i] = out.Take();
  }
  EXPECT_EQ(said[0], "");
  EXPECT_NE(said[1].find("\"global/scripts/one.ddf\" ends inside an element at line 3"), std::string::npos) << said[1];
  EXPECT_NE(DescMgr::FindName("one", -1), nullptr);
}

// A group row's attribute that none of its fields reads, a row whose
// attributes do not read as pairs, and an element that is no group of the
// record lose what they held: each is said once with the
// file and the row's line, the file's bytes escaped; what the record reads
// (a selector among them) and comments say nothing.
TEST_F(DescMgrTest, WhatNoFieldReadsIsSaidWithItsFileAndLine) {
  // Bytes outside ASCII are spelled with care in these rows. A hex escape in C++ takes every hex
  // digit after it, so the letters e, e and d are escapes themselves, and the literal is split
  // before "dy".
  const struct {
    const char* rows;
    const char* said;  // null: nothing
  } kCases[] = {
      {"<body speed=\"4\" count=\"3\"/><slot which=\"left\" value=\"1\"/><!-- a note -->", nullptr},
      {"<body speed=\"4\"\n !count=\"3\"/>",
       "DescMgr: \"global/scripts/p.ddf\" line 2: <body> of \"r\" has no attribute \"!count\"; its value is not "
       "read\n"},
      {"<layer file=\"a\" gian=\"2\"/>", "line 2: <layer> of \"r\" has no attribute \"gian\";"},
      {"<body speed=\"4\" ! count=\"3\"/>",
       "line 2: <body> of \"r\" is malformed (attribute \"!\" has no '='); what it holds is read as it can be\n"},
      {"<body sp\x9C\x65\x65\x64=\"4\"/>", "<body> of \"r\" has no attribute \"sp\\x9Ceed\";"},
      {"<bodj speed=\"4\"/>",
       "DescMgr: \"global/scripts/p.ddf\" line 2: <bodj> is no part of a <probe> record (\"r\"); it is skipped\n"},
      {"<b\xFF"
       "dy speed=\"4\"><body speed=\"5\"/></b\xFF"
       "dy>",
       "<b\\xFFdy> is no part of a <probe> record"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rows);
    const std::string text = std::string("<descriptors>\n<probe name=\"r\">") + c.rows + "</probe>\n</descriptors>";
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0, "global/scripts/p.ddf");
    const std::string said = out.Take();
    // Damage inside a row does not cost the record: it must exist in every case, whether or not
    // something was said.
    ASSERT_NE(Probe("r"), nullptr);
    if (!c.said) {
      EXPECT_EQ(said, "");
      continue;
    }
    // Counting newlines proves there is a single message, so a damaged row is not reported a
    // second time by another check.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("\"global/scripts/p.ddf\""), std::string::npos) << said;
  }
  // Without a file's name the line still says where.
  EXPECT_NE(AddXML("<probe name=\"q\"><body !count=\"3\"/></probe>").find("DescMgr: line 1: <body> of \"q\""),
            std::string::npos);
}

// A type with a parser of its own, as the sound layer's are: a count and
// its ticks, read until its end row.
int TallyParse(XML* xml, void* record) {
  static const char* const kTallyNames[] = {"name", "count"};
  static const char* const kTickNames[] = {"n"};
  char name[64];
  XML_Tag1z(xml, "name", name, true);
  // A type with its own parser has no field table to check names against, so it hands over the
  // attribute names it reads.
  DescMgr::SayUnknownAttributes(xml, kTallyNames, 2, name);
  int count = 0;
  XML_Tag1i(xml, "count", &count);
  s32 ticks = 0;
  // The identifiers are local to this parser: 1 for a tick and 2 for the closing row. A row that
  // matches neither falls to the last branch and is reported.
  const XMLKeyword rows[] = {{1, "tick"}, {2, "/tally"}, {XML_KEYWORD_END, nullptr}};
  // Whether the element is open is decided once, from its own tag: a self-closed one has no rows,
  // and reading on would consume its siblings. The test of atEnd ends the loop when the closing
  // row is damaged or cut away.
  for (bool open = xml->opens > xml->closes; open && !xml->atEnd;) {
    XML_GetRow(xml, rows);
    if (xml->keyword == 2) break;
    if (xml->keyword == 1) {
      DescMgr::SayUnknownAttributes(xml, kTickNames, 1, name);
      ++ticks;
    } else {
      DescMgr::SayUnknownElement(xml, "tally", name);
    }
    // A row that was left open is skipped with what it holds, so the next XML_GetRow starts at a
    // sibling and not at a child.
    if (xml->opens > xml->closes) XML_SkipSection(xml);
  }
  // Packs both results into one word so a test can tell which was lost: count 2 with one tick
  // gives 201, a count not read gives 1, and a tick not read gives 200.
  BE_Write<s32>(record, count * 100 + ticks);
  // The returned identifier is what the record is later found by, here that of its name.
  return int(Id(name));
}

// Damaged markup in a descriptor file loses what a record held, or a record
// whole, with no record's reader seeing it: a file that ends inside a row or
// before its closing row, a closing row with nothing of its kind open (a
// type's own parser then reads on past its end), an attribute whose name no
// field knows (a record's own, a row of a type's own parser, or one given
// twice), text between rows and an element that names no type. Each is said
// once with the file in double quotes and the line; the file is read as it
// stands, and what it makes is each case's.
TEST_F(DescMgrTest, DamagedMarkupIsSaidWithItsFileAndLine) {
  ASSERT_EQ(DescMgr::RegisterType(int(Id("tally")), "tally", TallyParse, nullptr, 4, nullptr, 0, nullptr), 1);
  const std::string kText =
      "<?xml version=\"1.0\"?>\n<descriptors>\n<probe name=\"a\">\n<body speed=\"4\"/>\n</probe>\n"
      "<tally name=\"t\" count=\"2\">\n<tick n=\"1\"/>\n</tally>\n<probe name=\"b\"/>\n</descriptors>\n";
  const struct {
    const char* what;
    const char* find;  // replaced by `by` once; null: the file cut to `by`'s length
    const char* by;
    const char* said;  // each line after "DescMgr", the file named ":" with "{f}"
    // With the closing row of the tally broken, its parser reads on and takes probe b for one of
    // its own rows, so b is missing from the list. With its name attribute misspelled, probe a
    // becomes a record with an empty name and is not found as "a".
    const char* made;  // the records found: a, t and b, and t's word
  } kCases[] = {
      {"cut to 2 bytes", nullptr, "<?", "::AddXML: {f} ends inside an element at line 1; it is cut short\n", ""},
      {"cut before its closing row", "</descriptors>\n", "",
       "::AddXML: {f} ends inside an element at line 9; it is cut short\n", "a t201 b"},
      {"cut inside a row", "/>\n</descriptors>\n", "",
       "::AddXML: {f} ends inside an element at line 9; it is cut short\n", "a t201 b"},
      {"a closing row with nothing open", "</probe>\n", "</probe></probe>\n",
       ": {f} line 5: </probe> closes no <probe> open; passed over\n", "a t201 b"},
      {"a parser's end row broken", "</tally>", "</tallx>",
       ": {f} line 8: </tallx> closes no <tallx> open; passed over\n"
       ": {f} line 9: <probe> is no part of a <tally> record (\"t\"); it is skipped\n",
       "a t201"},
      {"a record's attribute name", "probe name=\"a\"", "probe nbme=\"a\"",
       ": {f} line 3: <probe> of \"\" has no attribute \"nbme\"; its value is not read\n", "t201 b"},
      {"a parser's attribute name", "count=", "cuont=",
       ": {f} line 6: <tally> of \"t\" has no attribute \"cuont\"; its value is not read\n", "a t1 b"},
      {"a parser's row's attribute name", "tick n=", "tick m=",
       ": {f} line 7: <tick> of \"t\" has no attribute \"m\"; its value is not read\n", "a t201 b"},
      {"an attribute given twice", "<body speed=\"4\"", "<body speed=\"4\" speed=\"5\"",
       ": {f} line 4: <body> of \"a\" gives attribute \"speed\" twice; its second value is not read\n", "a t201 b"},
      {"text between rows", "<tick", "=tick",
       ": {f} line 7: text \"=tick n=\"1\"/>\" stands between elements; passed over\n"
       ": {f} line 8: </tally> closes no <tally> open; passed over\n",
       "a t200 b"},
      {"text after the declaration", "?>\n", "?>\nnotes\n",
       ": {f} line 2: text \"notes\" stands between elements; passed over\n", "a t201 b"},
      {"an element of no type", "<probe name=\"b\"/>", "<prboe name=\"b\"/>",
       ": {f} line 9: <prboe> is no descriptor type; skipped with what it holds\n", "a t201"},
  };
  // Sums up the registry as one string, such as "a t201 b", looking names up under any type; a
  // missing record simply leaves its part out.
  const auto made = [] {
    std::string r;
    for (const char* name : {"a", "t", "b"}) {
      const void* record = DescMgr::FindName(name, -1);
      if (!record) continue;
      r += (r.empty() ? "" : " ") + std::string(name);
      if (*name == 't') r += std::to_string(I(record, 0));
    }
    return r;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string text = kText;
    if (c.find)
      text.replace(text.find(c.find), std::strlen(c.find), c.by);
    else
      text = c.by;
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 7, "global/scripts/d.ddf");
    std::string expected;
    // Splits the text into lines, puts "DescMgr" before each and fills in the quoted file name.
    // Each line must end in a newline and contain {f}, since neither search is checked for
    // failure.
    for (const char* line = c.said; *line;) {
      const char* end = std::strchr(line, '\n') + 1;
      std::string said = "DescMgr" + std::string(line, end);
      said.replace(said.find("{f}"), 3, "\"global/scripts/d.ddf\"");
      expected += said;
      line = end;
    }
    EXPECT_EQ(out.Take(), expected);
    EXPECT_EQ(made(), c.made);
    // The cases reuse the same three names, so the set is emptied before the next one; otherwise
    // made() would find records left from an earlier case.
    DescMgr::Flush(7);
  }
  // The control run: the undamaged text must load completely and silently, which shows that the
  // messages above come from the damage alone.
  OutputCapture out;
  DescMgr::AddXML(kText.data(), int(kText.size()), 7, "global/scripts/d.ddf");
  EXPECT_EQ(out.Take(), "") << "the file as written says nothing";
  EXPECT_EQ(made(), "a t201 b");
}

TEST_F(DescMgrTest, SelfClosedRecordsAndUnknownElements) {
  // A self-closed record is still a record. An element of no known type is skipped with its
  // children, so the probe inside it is not registered, and reading goes on with the next sibling.
  AddXML(R"(<descriptors>
    <probe name="first"/>
    <stranger name="x"><probe name="hidden"></probe></stranger>
    <probe name="second"><body speed="9"/></probe>
    <tiny name="t"><v n="42"/></tiny>
  </descriptors>)");
  EXPECT_NE(Probe("first"), nullptr);
  EXPECT_EQ(Probe("hidden"), nullptr);
  ASSERT_NE(Probe("second"), nullptr);
  EXPECT_EQ(F(Probe("second"), 0), 9.0f);
  EXPECT_EQ(I(DescMgr::FindName("t", -1), 0), 42);
}

TEST_F(DescMgrTest, BinaryAndXmlFormsGiveTheSameBytes) {
  AddXML(R"(<probe name="fromxml">
    <body speed="4.5" count="-3" turn="90" visible="yes" mesh="rock" model="tree" label="Hi"
          tint="10 20 30 40" mode="low" flags="b" code="xy"/>
    <layer file="a" gain="0.5"/><layer file="b"/>
    <slot which="left" value="3"/>
  </probe>)");
  const void* xml = Probe("fromxml");
  ASSERT_NE(xml, nullptr);

  ImageBuilder data;
  // The fields follow in offset order. The XML leaves out cone, halfcone and offset, so their
  // defaults are written out: cos 60 twice, since 120 is halved, and then 1, 2, 3.
  data.F32(4.5f).I32(-3).F32(90 * 0.017453292f).F32(std::cos(60 * 0.017453292f)).F32(std::cos(60 * 0.017453292f));
  data.F32(1).F32(2).F32(3).U32(1).U32(Id("rock"));
  data.U32(Id("tree")).U32(Id("tree_lod1")).U32(Id("tree_lod2")).FixedStr("Hi", 8);
  data.F32(10 / 255.0f).F32(20 / 255.0f).F32(30 / 255.0f).F32(40 / 255.0f);
  // The mode "low" is index 0, flag b is bit 1 and so 2, and the code "xy" has two letters and so
  // 20.
  data.I32(0).U32(2).U32(20);
  // Two rows are used. The other two still hold their defaults, identifier 0 and gain 1, and the
  // word after them is the row count.
  data.U32(Id("a")).F32(0.5f).U32(Id("b")).F32(1).U32(0).F32(1).U32(0).F32(1).U32(2);
  data.I32(3).I32(-1);
  // Guards the hand-built data: a field left out or added would shift those after it and make the
  // comparison below misleading.
  ASSERT_EQ(data.Size(), kProbeSize);
  Load(BinaryFile({{Id("frombin"), Id("probe"), 0, data.Vector()}}));
  const void* bin = Probe("frombin");
  ASSERT_NE(bin, nullptr);
  // Compares the records as 33 words, so floats must agree bit for bit and not just nearly.
  for (u32 at = 0; at < kProbeSize; at += 4) EXPECT_EQ(U(xml, at), U(bin, at)) << "at " << at;
  // The data in the file has no alignment of its own, but the loaded record must start on a
  // 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bin) % 16, 0u);
}

TEST_F(DescMgrTest, BinaryFileChecksEveryRecordAgainstItsBytes) {
  std::vector<u8> full(kProbeSize, 0);
  // One word short of what the probe type needs: 128 bytes against 132.
  std::vector<u8> shortData(kProbeSize - 4, 0);
  struct Case {
    const char* what;
    ImageBuilder file;
    int cut;  // bytes removed from the end
    const char* message;
    // How many records remain. The short probe is refused by itself, so the full one after it
    // still loads, whereas in the truncated files the damage is in the last record.
    int records;
  } cases[] = {
      {"magic only", BinaryFile({}), 0, "", 0},
      {"data past the end", BinaryFile({{Id("a"), Id("tiny"), 0, TinyData(1)}, {Id("b"), Id("tiny"), 0, TinyData(2)}}),
       1, "holds 4 bytes but the file has 3 left", 1},
      {"header past the end", BinaryFile({{Id("a"), Id("tiny"), 0, TinyData(1)}, {Id("b"), Id("tiny"), 0, {}}}), 10,
       "runs past the end", 1},
      {"data smaller than its type",
       BinaryFile({{Id("a"), Id("probe"), 0, shortData}, {Id("b"), Id("probe"), 0, full}}), 0,
       "has 128 bytes, its type needs 132", 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records in these files belong to set 0; emptying it keeps the count of one case out of the
    // next.
    DescMgr::Flush(0);
    if (c.cut) c.file.Truncate(c.file.Size() - size_t(c.cut));
    std::string out = Load(c.file);
    // An empty message is found in any text, so the file with only the magic word is judged by its
    // record count.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(DescMgr::CountByType(int(Id("tiny"))) + DescMgr::CountByType(int(Id("probe"))), c.records);
  }
  // A data size past the end is caught before any copy.
  ImageBuilder huge;
  // The data would start at byte 28, and 28 + 0xFFFFFFF0 wraps to 12 in 32 bits, which would pass
  // a check on the end position. The size has to be compared with the bytes that are left, here 0.
  huge.U32(DescMgr::BINARY_MAGIC).U32(Id("h")).U32(Id("tiny")).U32(0).U16(1).U16(0).U32(0).U32(0xFFFFFFF0u);
  EXPECT_NE(Load(huge).find("file has 0 left"), std::string::npos);
  EXPECT_EQ(DescMgr::FindName("h", -1), nullptr);
}

TEST_F(DescMgrTest, FlushRemovesOnlyItsSet) {
  // XML records take the set given to AddXML, while binary ones take it from their headers. Both
  // kinds are mixed in sets 10 and 20, so the flush has to work the same for each.
  AddXML("<tiny name=\"keep\"><v n=\"1\"/></tiny>", 10);
  AddXML("<tiny name=\"gone\"><v n=\"2\"/></tiny><probe name=\"gone2\"/>", 20);
  Load(BinaryFile({{Id("gone3"), Id("tiny"), 20, TinyData(3)}, {Id("keep2"), Id("tiny"), 10, TinyData(4)}}));
  DescMgr::Flush(20);
  EXPECT_NE(DescMgr::FindName("keep", -1), nullptr);
  EXPECT_NE(DescMgr::FindName("keep2", -1), nullptr);
  EXPECT_EQ(DescMgr::FindName("gone", -1), nullptr);
  EXPECT_EQ(DescMgr::FindName("gone2", -1), nullptr);
  EXPECT_EQ(DescMgr::FindName("gone3", -1), nullptr);
  // Headers and data went back: a full pool's worth can be loaded again.
  u32 used = DescMgr::mpMgr->heap->used;
  // The heap's use is noted after the first flush. Loading one more record and flushing it must
  // return to exactly that figure, or each load would lose some memory.
  AddXML("<tiny name=\"again\"/>", 20);
  DescMgr::Flush(20);
  EXPECT_EQ(DescMgr::mpMgr->heap->used, used);
}

TEST_F(DescMgrTest, LaterRecordOfTheSameNameWins) {
  AddXML("<tiny name=\"dup\"><v n=\"1\"/></tiny>");
  // This pointer is kept across the second load to show that the newer record gets memory of its
  // own and does not overwrite the older one.
  const void* first = DescMgr::FindName("dup", -1);
  AddXML("<tiny name=\"dup\"><v n=\"2\"/></tiny>");
  EXPECT_EQ(I(DescMgr::FindName("dup", -1), 0), 2);
  EXPECT_EQ(I(first, 0), 1);  // still allocated for whoever holds it
}

TEST_F(DescMgrTest, RecordsOfTwoTypesWithOneNameAreEachFoundByTheirType) {
  DebugLinesOn debug;  // the note on the shared name is a debug line
  EXPECT_EQ(AddXML("<tiny name=\"twin\"><v n=\"7\"/></tiny>", 10), "");
  // "Twin" and "twin" are the same name once case is ignored, so this second type brings on the
  // note about the shared name.
  const std::string said = AddXML("<probe name=\"Twin\"/>", 20);
  const std::string clash = "is both a probe and a tiny";
  ASSERT_NE(said.find(clash), std::string::npos) << said;
  // Searches again from just past the first match; finding nothing proves the note was not
  // repeated.
  EXPECT_EQ(said.find(clash, said.find(clash) + 1), std::string::npos) << "said once";
  const void* tiny = DescMgr::FindName("twin", int(Id("tiny")));
  const void* probe = Probe("twin");
  ASSERT_NE(tiny, nullptr);
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(tiny, probe);
  EXPECT_EQ(I(tiny, 0), 7);
  // Without a type either record may answer, so the test asks just that something is found.
  EXPECT_NE(DescMgr::FindName("twin", -1), nullptr);

  // A later record of one of the types replaces only its own, unreported;
  // each leaves with its own set.
  EXPECT_EQ(AddXML("<tiny name=\"twin\"><v n=\"8\"/></tiny>", 10), "");
  EXPECT_EQ(I(DescMgr::FindName("twin", int(Id("tiny"))), 0), 8);
  EXPECT_EQ(Probe("twin"), probe);
  // The replaced tiny no longer counts among its type, although two have been loaded under the
  // name.
  EXPECT_EQ(DescMgr::CountByType(int(Id("tiny"))), 1);
  DescMgr::Flush(20);
  EXPECT_EQ(Probe("twin"), nullptr);
  EXPECT_EQ(I(DescMgr::FindName("twin", int(Id("tiny"))), 0), 8);
}

int gFixups;
void CountFixup(void* record) {
  ++gFixups;
  // Doubling makes a repeated fixup visible in the value: 21 becomes 42 after one call and would
  // be 84 after two.
  BE_Write<s32>(record, BE_Read<s32>(record) * 2);
}
int ParseOwn(XML* xml, void* record) {
  int v = 0;
  XML_Tag1i(xml, "v", &v);
  BE_Write<s32>(record, v);
  // Returns the same identifier whatever the element holds, so the record is found by the
  // identifier of "own" and needs no name attribute.
  return int(Id("own"));
}

TEST_F(DescMgrTest, CustomParserAndFixup) {
  ASSERT_EQ(DescMgr::RegisterType(int(Id("own")), "own", ParseOwn, CountFixup, 4, nullptr, 0, nullptr), 1);
  AddXML("<own v=\"21\"/><tiny name=\"t\"><v n=\"5\"/></tiny>");
  // The counter is a global, so it is cleared right before the call that is measured. The tiny
  // type was registered without a fixup, and its record must keep its 5.
  gFixups = 0;
  DescMgr::Fixup();
  EXPECT_EQ(gFixups, 1);
  EXPECT_EQ(I(DescMgr::FindID(int(Id("own")), int(Id("own"))), 0), 42);
  EXPECT_EQ(I(DescMgr::FindName("t", -1), 0), 5);
}

TEST_F(DescMgrTest, SixtyFifthTypeIsRefused) {
  char names[64][16];
  // Starts at 2 because SetUp has already registered two types; these 62 fill the table to 64.
  for (int i = 2; i < 64; ++i) {
    std::snprintf(names[i], sizeof names[i], "type%d", i);
    ASSERT_EQ(DescMgr::RegisterType(i, names[i], nullptr, nullptr, 4, kTiny, 2, nullptr), 1);
  }
  OutputCapture out;
  EXPECT_EQ(DescMgr::RegisterType(64, "onetoomany", nullptr, nullptr, 4, kTiny, 2, nullptr), 0);
  EXPECT_NE(out.Take().find("\"onetoomany\" not registered"), std::string::npos);
  // The keyword table holds the 64 types in the order they were registered, then the two
  // descriptors rows and the end mark. The refused type must not have overwritten any of these, as
  // the XML reader needs the end mark to stop at.
  const XMLKeyword* k = DescMgr::mpMgr->keywords;
  EXPECT_EQ(k[63].id, 63u);
  EXPECT_STREQ(k[64].name, "descriptors");
  EXPECT_STREQ(k[65].name, "/descriptors");
  EXPECT_EQ(k[66].id, XML_KEYWORD_END);
  AddXML("<type63 name=\"last\"><v n=\"3\"/></type63>");
  EXPECT_EQ(I(DescMgr::FindName("last", 63), 0), 3);
}

TEST_F(DescMgrTest, CreateTwiceKeepsTheFirstRegistry) {
  DescMgr* first = DescMgr::mpMgr;
  DescMgr::Create(0x1000);
  EXPECT_EQ(DescMgr::mpMgr, first);
  // The size is still the one from SetUp, so the second call neither replaced nor resized the
  // registry.
  EXPECT_EQ(DescMgr::mpMgr->heapSize, 0x50000u);
}

}  // namespace

namespace {

TEST_F(DescMgrTest, FieldsPlacedPastTheRecordAreNotWritten) {
  static const DescriptorEntry kBad[] = {
      {.type = DESC_GROUP, .attribute = "v"},
      {.type = DESC_INT, .offset = 0, .attribute = "n", .defaultWord = 1},
      {.type = DESC_VECTOR, .offset = 4, .attribute = "p"},
      {.type = DESC_GROUP, .offset = 8, .attribute = "row", .count = 3, .countOffset = 4, .size = 4},
      {.type = DESC_INT, .offset = 0, .attribute = "x", .defaultWord = 7},
  };
  // The record is 12 bytes long. The list starts at 8 with rows of 4 bytes, so its second row
  // would begin at 12, just past the end, although the table allows three.
  ASSERT_EQ(DescMgr::RegisterType(int(Id("bad")), "bad", nullptr, nullptr, 12, kBad, 5, nullptr), 1);
  OutputCapture out;
  // The vector at 4 needs 12 bytes of a 12-byte record; only the first row
  // of the list fits.
  std::string text = "<bad name=\"b\"><v n=\"5\" p=\"1 2 3\"/><row x=\"1\"/><row x=\"2\"/></bad>";
  DescMgr::AddXML(text.data(), int(text.size()), 0);
  EXPECT_NE(out.Take().find("outside the 12-byte record"), std::string::npos);
  const void* r = DescMgr::FindName("b", -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(I(r, 0), 5);
  // The first row's value must survive, both from the vector, whose third part would land at 12,
  // and from the second row.
  EXPECT_EQ(I(r, 8), 1);
}

TEST_F(DescMgrTest, DestroyGivesEveryByteBack) {
  // The registry made by SetUp goes first, so the figure noted next is the heap's use with no
  // registry at all.
  DescMgr::Destroy();
  u32 before = Mem_pCore2Heap->used;
  DescMgr::Create(0x50000);
  DescMgr::RegisterType(int(Id("tiny")), "tiny", nullptr, nullptr, 4, kTiny, 2, nullptr);
  std::string text = "<tiny name=\"a\"><v n=\"1\"/></tiny>";
  DescMgr::AddXML(text.data(), int(text.size()), 3);
  // Makes sure the registry really draws on this heap; otherwise the equality after Destroy would
  // prove nothing.
  EXPECT_GT(Mem_pCore2Heap->used, before);
  DescMgr::Destroy();
  EXPECT_EQ(Mem_pCore2Heap->used, before);
  // A lookup with no registry in place must give null and not fail.
  EXPECT_EQ(DescMgr::FindName("a", -1), nullptr);
  // Puts a registry back so that TearDown has one to destroy.
  DescMgr::Create(0x50000);
}

}  // namespace

}  // namespace desc_mgr_test
