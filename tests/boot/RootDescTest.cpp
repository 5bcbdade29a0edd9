/*
 * Checks the descriptor types that Game_RegisterDesc adds to DescMgr: their defaults, sizes, order
 * and entry tables, and how records reach them from XML and from binary files. SetUp runs before
 * each test and its order matters: memory first, then the types, then a small XML text whose
 * records are made by those types. The registration's printed lines are kept in log, which the
 * size test searches, while the other tests look records up by name or read the type list
 * directly. TearDown destroys the DescMgr, so no test sees another's records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boot/RootJob.h"
#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/Mem.h"
#include "data/TexRom.h"
#include "entity/DescMgr.h"
#include "platform/ControllerMgr.h"
#include "render/MFFontDesc.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"

namespace {

// The root's own types read from records that give no attribute: every field
// holds its default.
class RootDesc : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    DebugLinesOn debug;  // each type's size, read by the tests
    // The capture spans the registration alone, so log holds no line from the XML read below. The
    // debug lines must already be on here, or the sizes would never be printed.
    StartCapture(STDOUT_FILENO);
    Game_RegisterDesc();
    log = TakeCapture(STDOUT_FILENO);
    // Only the credits record carries a value, the mission of its settings; the others are bare so
    // that whatever they hold came from the defaults.
    const std::string xml =
        "<descriptors><WiiInput name=\"r\"/><world name=\"w\"/><titlescreenworld name=\"t\"/>"
        "<creditsscreenworld name=\"c\"><settings endmission=\"Finale\"/></creditsscreenworld></descriptors>";
    DescMgr::AddXML(xml.c_str(), int(xml.size()), 0);
  }
  void TearDown() override { DescMgr::Destroy(); }
  // Reads a big-endian float at a byte offset, for records looked at as raw bytes instead of
  // through a struct. The memcpy puts no alignment demand on the offset, but the four bytes from
  // it must lie inside the record: for a world of 44 bytes the last usable offset is 40.
  static f32 F(const void* record, u32 offset) {
    be_f32 v;
    std::memcpy(&v, static_cast<const u8*>(record) + offset, 4);
    return v;
  }
  static u32 U(const void* record, u32 offset) {
    be_u32 v;
    std::memcpy(&v, static_cast<const u8*>(record) + offset, 4);
    return v;
  }
  std::string log;
};

TEST_F(RootDesc, RecordsWithoutAttributesHoldTheDefaults) {
  auto* remote = static_cast<ControllerMgr::WiiInputDesc*>(DescMgr::FindName("r", -1));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(f32(remote->cursor.playRadius), 0.0f);
  EXPECT_EQ(f32(remote->distance.sensitivity), 1.0f);
  EXPECT_EQ(f32(remote->emitterDistance), 0.05f);

  const void* world = DescMgr::FindName("w", int(Ostvale::Crc32("world").GetValue()));
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(F(world, 4), 1000.0f);   // sequence
  EXPECT_EQ(F(world, 12), 5000.0f);  // world size
  EXPECT_EQ(F(world, 16), -9.8f);    // gravity
  EXPECT_EQ(U(world, 40), 1u);       // zoomed in on a wide screen
  EXPECT_EQ(U(world, 36), 0u);       // not selectable

  const u32 player = Ostvale::Crc32("player").GetValue();
  const void* title = DescMgr::FindName("t", -1);
  const void* credits = DescMgr::FindName("c", -1);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(credits, nullptr);
  // Neither record names a player, yet both hold the identifier of "player", so the default here
  // is a hash and not zero.
  EXPECT_EQ(U(title, 264), player);
  EXPECT_EQ(U(credits, 264), player);
  // The XML spells it "Finale", and the stored identifier equals that of "finale": capitals in the
  // data make no difference to the lookup.
  EXPECT_EQ(U(credits, 272), Ostvale::Crc32("finale").GetValue());
  EXPECT_EQ(static_cast<const char*>(title)[0], 0);
}

TEST_F(RootDesc, TypesRegisterInTheirOrderWithTheirSizes) {
  // The sizes agree with the offsets in TablesAsRegistered: the last titlescreenworld entry is a
  // four-byte float at 288, which ends at 292, and the last WiiInput one at 48 ends at 52.
  const char* const order[] = {"PlayerInput: 36",
                               "WiiInput: 52",
                               "world: 44",
                               "titlescreenworld: 292",
                               "creditsscreenworld: 292",
                               "mcmgr_wii: 28",
                               "character: 384",
                               "characterpalette: 100",
                               "animtablemgr: 4",
                               "charactercollision: 324",
                               "animtable: 1964",
                               "characterblendmask: 452",
                               "person: 576",
                               "personhair: 588",
                               "seekerfume: 104",
                               "mission: 3596",
                               "aiclass: 60",
                               "effect: 44",
                               "gammaramp: 24",
                               "overlay: 364",
                               "attackdefinition: 136",
                               "virtualkeyboardelement: 204",
                               "freetype: 32",
                               "scrollcredits: 144",
                               "halodesc: 56",
                               "font: 6672",
                               "soundsettings: 1448",
                               "sfxbanks: 1",
                               "sounds: 1",
                               "sfxeventgroups: 1284"};
  size_t at = 0;
  for (const char* entry : order) {
    // Searching from the previous match is what checks the order: a type registered too early is
    // not found again. The closing " bytes" stops "sounds: 1" from matching a longer number that
    // begins with 1.
    size_t found = log.find(std::string("descriptor type ") + entry + " bytes", at);
    ASSERT_NE(found, std::string::npos) << entry << "\n" << log;
    at = found;
  }
}

// The registered tables: their identifiers, entry counts, editing ranges, and
// the two types that read their own XML.
TEST_F(RootDesc, TablesAsRegistered) {
  // Gives null for a name that is not registered; the comparison is case-sensitive.
  auto find = [](const char* name) -> const DescMgr::DescType* {
    const int count = DynArray_NumElements(DescMgr::mpMgr->types);
    for (int i = 0; i < count; ++i) {
      const auto* type = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, i));
      if (std::strcmp(type->name, name) == 0) return type;
    }
    return nullptr;
  };
  const struct {
    const char* name;
    s32 entries;
  } tables[] = {{"WiiInput", 18},          {"world", 13},   {"titlescreenworld", 12},
                {"creditsscreenworld", 9}, {"halodesc", 0}, {"font", 0}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const DescMgr::DescType* type = find(t.name);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->id, Ostvale::Crc32(t.name).GetValue());
    EXPECT_EQ(type->entryCount, t.entries);
    // An entry count of zero doubles as the mark of a type that reads its own XML: such a type
    // must have both a parser and a flip function, and a type with a table must have neither.
    EXPECT_EQ(type->parser != nullptr, t.entries == 0);
    EXPECT_EQ(type->flip != nullptr, t.entries == 0);
    EXPECT_EQ(type->fixup, nullptr);
  }
  const struct {
    const char* type;
    int entry;
    u32 fieldType, offset;
    // In the float rows the step is a five-hundredth of the range: (10000 - 1) / 500 = 19.998 for
    // the world size, and 4 / 500 = 0.008 for the first row.
    f32 min, max, step;
  } rows[] = {
      {"WiiInput", 13, DESC_FLOAT, 36, 0, 4, 0.008f},
      {"WiiInput", 11, DESC_INT, 32, 0, 1, 1},
      {"WiiInput", 17, DESC_FLOAT, 48, 0, 0.5f, 0.001f},
      {"world", 3, DESC_FLOAT, 12, 1, 10000, 19.998f},
      {"world", 4, DESC_FLOAT, 16, -500, 0, 1},
      {"world", 8, DESC_BOOL, 40, 0, 1, 0},
      {"titlescreenworld", 11, DESC_FLOAT, 288, 0, 1, 0.002f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.entry));
    // Each type in rows must also stand in tables, since the loop above ends the test on a null
    // type before one is dereferenced here. The entry index must stay below that type's count, as
    // 17 does of WiiInput's 18.
    const DescriptorEntry& e = find(r.type)->entries[r.entry];
    EXPECT_EQ(e.type, r.fieldType);
    EXPECT_EQ(e.offset, r.offset);
    EXPECT_EQ(e.minimum, r.min);
    EXPECT_EQ(e.maximum, r.max);
    EXPECT_EQ(e.step, r.step);
  }
}

// A font read from a binary file whose texture word is set: the word is the
// running game's, so the record is fixed up over its texture like any other.
TEST_F(RootDesc, AFontFromABinaryFileIsFixedUpOverItsTexture) {
  MFFontDesc font{};
  std::strcpy(font.name, "bin");
  font.textureId = 0x77;
  font.texture.addr = 0x80001000;  // an address inside the banks
  font.glyphs[0].s1 = 15.0f;
  // The file is a header of seven four-byte words, 28 bytes, followed directly by the record.
  std::string file(28 + sizeof font, '\0');
  const u32 header[7] = {
      DescMgr::BINARY_MAGIC, Ostvale::Crc32("bin").GetValue(), Ostvale::Crc32("font").GetValue(), 0, 0, 0,
      u32(sizeof font)};
  // The header words are written big-endian whatever the host's byte order, while the record is
  // copied as it lies in memory.
  for (u32 i = 0; i < 7; ++i) BE_Write<u32>(&file[4 * i], header[i]);
  std::memcpy(&file[28], &font, sizeof font);
  DescMgr::LoadFile(file.data(), int(file.size()));
  auto* read = static_cast<MFFontDesc*>(DescMgr::FindName("bin", int(Ostvale::Crc32("font").GetValue())));
  ASSERT_NE(read, nullptr);
  auto* texture = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
  ASSERT_NE(texture, nullptr);
  *texture = {};
  texture->width = 16;
  texture->height = 16;
  MFFontDesc_FixupWith(read, texture);
  EXPECT_EQ(read->texture.get(), texture);
  // The coordinate went in as 15 and comes back as 1 over a 16-wide texture. A plain division by
  // the width would give 0.9375, and a record left alone would still hold 15.
  EXPECT_FLOAT_EQ(read->glyphs[0].s1, 1.0f);
  Mem_Free(texture);
}

// The disc's descriptor files read as the boot reads them: whole, none says a
// word; with a byte one higher where a group's attribute or element is named,
// the lost value or element is said once with the file and its line (the
// world that lost its mission, the mission that lost its checkpoint).
TEST_F(RootDesc, TheDiscsDescriptorFilesAreQuietWholeAndNamedWhereAValueIsLost) {
  const char* const kFiles[] = {"ai_descs.ddf", "char.ddf",   "effects.ddf", "halo.ddf",     "player.ddf",
                                "sndbnk.ddf",   "sounds.ddf", "wii.ddf",     "universe.ddf", "wissions.ddf"};
  for (const char* name : kFiles) {
    const std::string path = std::string("global/scripts/") + name;
    const std::string text = ReadSourceFile("disc/" + path);
    ASSERT_FALSE(text.empty()) << path;
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0, path.c_str());
    const std::string said = out.Take();
    EXPECT_EQ(said.find("DescMgr"), std::string::npos) << path << ": " << said;
  }
  // The offsets count bytes into the sample disc's files, so an edit ahead of one of them moves
  // the damage elsewhere and changes the expected message.
  const struct {
    const char* file;
    size_t at;
    const char* said;
  } kDamage[] = {
      {"global/scripts/universe.ddf", 379,
       "DescMgr: \"global/scripts/universe.ddf\" line 7: <settings> of \"range\" is malformed (attribute \"!\" has no "
       "'='); what it holds is read as it can be\n"},
      {"global/scripts/wissions.ddf", 707,
       "DescMgr: \"global/scripts/wissions.ddf\" line 14: <checkpojnt> is no part of a <mission> record (\"range\"); "
       "it is skipped\n"},
  };
  for (const auto& d : kDamage) {
    SCOPED_TRACE(d.file + std::string(" byte ") + std::to_string(d.at));
    std::string text = ReadSourceFile(std::string("disc/") + d.file);
    ASSERT_LT(d.at, text.size());
    // At 379 a space becomes "!", which then reads as an attribute with no value; at 707 the "i"
    // of checkpoint becomes "j", an element the mission type does not know.
    ++text[d.at];
    OutputCapture out;
    DescMgr::AddXML(text.data(), int(text.size()), 0, d.file);
    const std::string said = out.Take();
    // The whole output is compared, so a second message, or the same one said twice, fails the
    // test too.
    EXPECT_EQ(said, d.said);
  }
}

}  // namespace
