// Every field of the game's descriptor tables and component tables that can
// hold a name says, in its own row, what it names: one left out fails here,
// naming the table and the field.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "entity/DescriptorEntry.h"
#include "game/GameDescTypes.h"
#include "tests/anim/DescRig.h"

namespace name_fields_test {

namespace {

// Collects each field reported by GameDesc_WalkNameFields, plus a printable line for those that
// declare no valid kind. One test fails on such lines; the other looks up single descriptor rows
// in the collection and asks NameFields_ComponentKind directly for component parameters. The walk
// depends on the descriptor types being registered, which the fixture does in SetUp before each
// test.
struct Walked {
  std::vector<NameField> fields;
  std::vector<std::string> undeclared;
};

// A component row is printed by its ids in hex, a descriptor row by its names. snprintf cuts a
// longer text at 160 bytes instead of running past the buffer.
std::string Shown(const NameField& f) {
  char text[160];
  if (f.component)
    std::snprintf(text, sizeof text, "component type 0x%08X, parameter 0x%08X (type %u)", f.table, f.key, f.valueType);
  else
    std::snprintf(text, sizeof text, "descriptor <%s>, <%s %s=...>", f.type, f.group ? f.group : "", f.field);
  return text;
}

Walked Walk() {
  Walked w;
  GameDesc_WalkNameFields(
      [](const NameField& f, void* context) {
        // The callback captures nothing and gets the outer w through the context pointer.
        auto* w = static_cast<Walked*>(context);
        w->fields.push_back(f);
        // A kind at or beyond Count is no member of the list, so it is reported like one left
        // undeclared.
        if (f.kind == NameKind::Undeclared || f.kind >= NameKind::Count) w->undeclared.push_back(Shown(f));
      },
      &w);
  return w;
}

// Returns the first match, or null. The pointer leads into w.fields, so w must outlive it.
// Component rows are skipped before their strings are read, and a null group matches "".
const NameField* Find(const Walked& w, const char* type, const char* group, const char* field) {
  for (const NameField& f : w.fields)
    if (!f.component && std::string(f.type) == type && std::string(f.group ? f.group : "") == group &&
        std::string(f.field) == field)
      return &f;
  return nullptr;
}

class NameFields : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    GameDesc_RegisterTypes();
  }
};

TEST_F(NameFields, EveryFieldThatCanHoldANameDeclaresWhatItNames) {
  const Walked w = Walk();
  std::string said;
  // Joins all the lines first, so that one failure names every field at fault.
  for (const std::string& u : w.undeclared) said += "  " + u + "\n";
  EXPECT_TRUE(w.undeclared.empty()) << w.undeclared.size() << " fields declare nothing:\n" << said;
  // A type its own parser reads has no table: it declares the names it reads.
  for (int i = 0; i < DynArray_NumElements(DescMgr::mpMgr->types); ++i) {
    const auto* type = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, i));
    // Such a type adds no rows to the walk, so its count of declared names is the only thing to
    // check here.
    if (type->parser) {
      EXPECT_GT(type->nameCount, 0) << "<" << type->name << "> is read by its own parser";
    }
  }
  // Sets, because a table turns up once for each of its fields and should count once.
  std::set<u32> descTypes, compTypes;
  for (const NameField& f : w.fields) (f.component ? compTypes : descTypes).insert(f.table);
  // Without these lower bounds a walk that visited nothing would pass the check above. They are
  // minimums, so adding types does not break them.
  EXPECT_GE(descTypes.size(), 20u) << "the walk reaches every registered descriptor type";
  EXPECT_GE(compTypes.size(), 80u) << "and every component type linked in";
}

// The rows the tools read a field's names by: each says the kind its
// lookup finds it as.
TEST_F(NameFields, EachNameFieldIsWalkedWithItsKind) {
  const Walked w = Walk();
  const struct {
    const char* type;
    const char* group;
    const char* field;
    NameKind kind;
  } cases[] = {
      {"overlay", "continueprompt", "text", NameKind::StringKey},
      {"overlay", "loadicon", "texture", NameKind::Texture},
      {"overlay", "cursortexture", "texture", NameKind::Texture},
      {"overlay", "titletextures", "top", NameKind::Texture},
      {"aiclass", "enemies", "faction", NameKind::Faction},
      {"aiclass", "enemies", "objects", NameKind::ObjectClass},
      {"aiclass", "goals", "function", NameKind::ScriptFunction},
      {"aiclass", "goals", "init", NameKind::ScriptFunction},
      {"mission", "main", "startup", NameKind::ScriptFunction},
      {"titlescreenworld", "settings", "music", NameKind::Sound},
      {"world", "settings", "startmarker", NameKind::Instance},
      {"character", "character", "mesh", NameKind::Mesh},
      {"animtable", "set", "anim", NameKind::Animation},
      {"sounds", "sound", "subtitle", NameKind::StringKey},
      {"person", "sound", "deathbottomlesspit", NameKind::Sound},
      {"person", "sound", "deathtemptation", NameKind::Sound},
      {"person", "sound", "2ddeathbottomlesspit", NameKind::Sound},
      {"person", "sound", "2ddeathtemptation", NameKind::Sound},
  };
  for (const auto& c : cases) {
    const NameField* f = Find(w, c.type, c.group, c.field);
    // Stops the test at a missing row, since the next line reads through the pointer.
    ASSERT_NE(f, nullptr) << c.type << " " << c.group << " " << c.field;
    EXPECT_EQ(f->kind, c.kind) << c.type << " " << c.group << " " << c.field << ": " << NameKind_Word(f->kind);
  }
  // Component tables are keyed by the Crc32 of the type's and the parameter's name, so these rows
  // are looked up by hash and not with Find.
  const struct {
    const char* type;
    const char* parameter;
    NameKind kind;
  } rows[] = {
      {"physicaldynamicshape", "collisionlayer", NameKind::CollisionLayer},
      {"tarnikcaller", "function", NameKind::ScriptFunction},
      {"fireandforget", "startmessage", NameKind::Message},
      {"mesh", "meshname", NameKind::Mesh},
  };
  for (const auto& r : rows)
    EXPECT_EQ(NameFields_ComponentKind(Ostvale::Crc32(r.type).GetValue(), Ostvale::Crc32(r.parameter).GetValue()),
              r.kind)
        << r.type << " " << r.parameter;
}

}  // namespace

}  // namespace name_fields_test
