/*
 * Turns the XML form of a character into its fixed-size record and answers questions about the
 * finished record. The parser reads the opening element's attributes, lets CharacterDesc_Init
 * derive the mesh, limb and skeleton ids of each level, then adds the nested rows for skins,
 * skeleton offset, damage variants and ragdoll. Names are stored as CRC-32 ids; the fix-up later
 * replaces the damage ids with the addresses of loaded character records, which
 * CharacterDesc_Damage depends on. A second record type, the character palette, is read from a
 * field table alone and searched by GetPaletteSection.
 */
#include "anim/character/CharacterDesc.h"

#include <cstdio>
#include <cstring>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/XML.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

namespace {

// Texts of the XML form are read up to 127 characters.
enum { kTextSize = 128, kSuffixed = kTextSize + 16 };

enum : u32 { kRowSkin = 1, kRowSkeleton = 2, kRowDamage = 3, kRowRagdoll = 4, kRowEnd = 5 };

const XMLKeyword kRows[] = {{0, "character"},          {kRowSkin, "skin"},       {kRowSkeleton, "skeleton"},
                            {kRowDamage, "damage"},    {kRowRagdoll, "ragdoll"}, {kRowEnd, "/character"},
                            {XML_KEYWORD_END, nullptr}};

// The record starts with the number of sections, and the sections follow from byte 4. Offsets in
// the later entries count from the start of a section. A section without "num" gets 256 entries,
// the largest allowed.
const DescriptorEntry kPaletteSections[] = {
    {.type = DESC_GROUP,
     .offset = 4,
     .attribute = "palsection",
     .count = CHARACTERPALETTE_SECTIONS,
     .countOffset = 0,
     .size = sizeof(CharacterPaletteSection)},
    {.type = DESC_CRC, .offset = 0, .attribute = "name", .named = NameKind::Own},
    {.type = DESC_INT, .offset = 4, .attribute = "first", .maximum = 255, .step = 1},
    {.type = DESC_INT, .offset = 8, .attribute = "num", .defaultWord = 256, .minimum = 1, .maximum = 256, .step = 1},
};

u32 CharacterId(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// Records the text so that a CRC can later be turned back into a name; empty texts are not worth
// an entry.
void Remember(const char* text) {
  if (text[0]) Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(text);
}

// The level's name "<name>_lod<n>", or empty for an empty name unless the
// suffix is always formed.
u32 LevelId(const char* name, int level, bool always) {
  // For "guard" and level 1 this forms "guard_lod1". The buffer has 16 characters more than the
  // longest name that Text returns, so the suffix is not cut off.
  char text[kSuffixed];
  text[0] = 0;
  if (name[0] || always) std::snprintf(text, sizeof text, "%s_lod%d", name, level);
  Remember(text);
  return CharacterId(text);
}

// Lower-cased value of key; empty when the row lacks it.
void Text(XML* xml, const char* key, char (&out)[kTextSize]) {
  out[0] = 0;
  XML_Tag1z(xml, key, out, true);
}

// The comparison is exact and relies on Text having lower-cased the value. Any other word, or a
// missing attribute, counts as no.
bool IsYesWord(const char* text) {
  return !std::strcmp(text, "yes") || !std::strcmp(text, "on") || !std::strcmp(text, "true") || !std::strcmp(text, "1");
}

void ReadSkin(XML* xml, CharacterDesc* desc) {
  char name[kTextSize], billboard[kTextSize];
  Text(xml, "name", name);
  Text(xml, "billboard", billboard);
  Remember(name);
  Remember(billboard);
  DescMgr::KeepGivenName(xml, "name");
  DescMgr::KeepGivenName(xml, "billboard");
  int group = 0;
  // A missing or unreadable group becomes 0, whatever the failed read left in the variable.
  if (!XML_Tag1i(xml, "group", &group)) group = 0;
  CharacterDesc_AddSkin(desc, int(CharacterId(name)), group, int(CharacterId(billboard)));
}

// The attributes each row of a character reads.
const char* const kCharacterAttributes[] = {"name",
                                            "mesh",
                                            "limbs",
                                            "skeleton",
                                            "uselod",
                                            "shadowmaplimbs",
                                            "shadowmapskeleton",
                                            "alphatype",
                                            "defaultanimtable",
                                            "collision"};
const char* const kSkinAttributes[] = {"name", "billboard", "group"};
const char* const kSkeletonAttributes[] = {"offset"};
const char* const kDamageAttributes[] = {"character"};
const char* const kRagdollAttributes[] = {"name"};

template <size_t N>
void SayUnknown(const XML* xml, const char* const (&names)[N], const char* record) {
  DescMgr::SayUnknownAttributes(xml, names, int(N), record);
}

void ReadRow(XML* xml, CharacterDesc* desc) {
  char text[kTextSize];
  switch (xml->keyword) {
    case kRowSkin:
      SayUnknown(xml, kSkinAttributes, desc->name);
      ReadSkin(xml, desc);
      break;
    case kRowSkeleton: {
      SayUnknown(xml, kSkeletonAttributes, desc->name);
      float offset = 0.0f;
      if (!XML_Tag1f(xml, "offset", &offset)) offset = 0.0f;
      desc->skeletonOffset = offset;
      break;
    }
    case kRowDamage: {
      SayUnknown(xml, kDamageAttributes, desc->name);
      Text(xml, "character", text);
      const int n = desc->numDamage;
      // Variants beyond the array's size are ignored. Until CharacterDesc_Fixup has run, the entry
      // holds an identifier and not an address.
      if (n >= 0 && n < CHARACTERDESC_DAMAGE) {
        desc->damage[n].setId(CharacterId(text));
        desc->numDamage = n + 1;
      }
      break;
    }
    case kRowRagdoll:
      SayUnknown(xml, kRagdollAttributes, desc->name);
      Text(xml, "name", text);
      desc->ragdollId = CharacterId(text);
      break;
    default:
      DescMgr::SayUnknownElement(xml, "character", desc->name);
      break;
  }
}

bool IsCharacterRecord(u32 word, void* const* records, int count) {
  // The stored word is in the console's address form, so each record's address is converted before
  // comparing.
  for (int i = 0; i < count; ++i)
    if (OS_ToConsole(records[i]) == word) return true;
  return false;
}

// The names a character's rows give, which its own parser reads.
constexpr DescriptorEntry kCharacterNames[] = {
    DescEntry::Group("character"),
    DescEntry::Crc(NameKind::Own, "name", 0),
    DescEntry::Crc(NameKind::Mesh, "mesh", 0),
    DescEntry::Crc(NameKind::Mesh, "limbs", 0),
    DescEntry::Crc(NameKind::Skeleton, "skeleton", 0),
    DescEntry::Crc(NameKind::Nothing, "uselod", 0),
    DescEntry::Crc(NameKind::Mesh, "shadowmaplimbs", 0),
    DescEntry::Crc(NameKind::Skeleton, "shadowmapskeleton", 0),
    DescEntry::Crc(NameKind::Nothing, "alphatype", 0),
    DescEntry::Crc(NameKind::Descriptor, "defaultanimtable", 0),
    DescEntry::Crc(NameKind::Descriptor, "collision", 0),
    DescEntry::Group("skin"),
    DescEntry::Crc(NameKind::Texture, "name", 0),
    DescEntry::Crc(NameKind::Texture, "billboard", 0),
    DescEntry::Group("damage"),
    DescEntry::Crc(NameKind::Descriptor, "character", 0),
    DescEntry::Group("ragdoll"),
    DescEntry::Crc(NameKind::Descriptor, "name", 0),
};

}  // namespace

void CharacterDesc_Register() {
  // Characters have their own parser and therefore no field table, which is why the names they
  // refer to are declared separately below. The palette type is the reverse: a field table and no
  // parser or fix-up.
  DescMgr::RegisterType(int(CHARACTERDESC_TYPE_ID), "character", CharacterDesc_XML, CharacterDesc_Fixup,
                        int(sizeof(CharacterDesc)), nullptr, 0, CharacterDesc_FlipEndian);
  DescMgr::DeclareNames(int(CHARACTERDESC_TYPE_ID), kCharacterNames,
                        int(sizeof kCharacterNames / sizeof kCharacterNames[0]));
  DescMgr::RegisterType(int(CharacterId("characterpalette")), "characterpalette", nullptr, nullptr,
                        int(sizeof(CharacterPaletteDesc)), kPaletteSections,
                        int(sizeof kPaletteSections / sizeof kPaletteSections[0]), nullptr);
}

int CharacterDesc_XML(XML* xml, void* record) {
  auto* desc = static_cast<CharacterDesc*>(record);
  std::memset(desc, 0, sizeof *desc);
  char name[kTextSize], mesh[kTextSize], limbs[kTextSize], skeleton[kTextSize], uselod[kTextSize];
  char shadowLimbs[kTextSize], shadowSkeleton[kTextSize], alphaType[kTextSize], animTable[kTextSize];
  char collision[kTextSize];
  // The attributes must all be read before the loop below, because XML_GetRow moves on to the next
  // row.
  Text(xml, "name", name);
  Text(xml, "mesh", mesh);
  Text(xml, "limbs", limbs);
  Text(xml, "skeleton", skeleton);
  Text(xml, "uselod", uselod);
  Text(xml, "shadowmaplimbs", shadowLimbs);
  Text(xml, "shadowmapskeleton", shadowSkeleton);
  Text(xml, "alphatype", alphaType);
  Text(xml, "defaultanimtable", animTable);
  Text(xml, "collision", collision);
  DescMgr::KeepGivenName(xml, "mesh", "_lod0");
  DescMgr::KeepGivenName(xml, "skeleton", "_lod0");
  DescMgr::KeepGivenName(xml, "defaultanimtable");
  SayUnknown(xml, kCharacterAttributes, name);
  // Has to come before the fields and rows that follow: it clears the name, collision id, skeleton
  // offset, ragdoll id and the skin and damage counts, and would wipe them if called later.
  CharacterDesc_Init(desc, mesh, limbs, skeleton, shadowLimbs, shadowSkeleton, IsYesWord(uselod) ? 1 : 0);
  // The record's name field holds 31 characters and its terminator.
  std::memcpy(desc->name, name, strnlen(name, CHARACTERDESC_NAME - 1));
  Remember(name);
  // Only the first character is looked at, so an animation table given as "0" selects the default
  // table.
  desc->defaultAnimTable = animTable[0] == '0' ? u32(CHARACTERDESC_DEFAULT_ANIMTABLE) : CharacterId(animTable);
  desc->collisionId = CharacterId(collision);
  desc->alphaType = CharacterId(alphaType);
  // More opens than closes means the element is still open and has rows inside. The same test
  // after each row skips whatever that row contains, so nested elements are not taken for rows of
  // the character.
  if (xml->opens > xml->closes) {
    while (!xml->atEnd) {
      XML_GetRow(xml, kRows);
      if (xml->keyword == kRowEnd) break;
      ReadRow(xml, desc);
      if (xml->opens > xml->closes) XML_SkipSection(xml);
    }
  }
  return int(CharacterId(name));
}

// The registry runs every fix-up after each file it loads, so a word that
// already holds the address of a loaded "character" record is not looked up
// again as an identifier; a word left 0 (not found) stays 0.
void CharacterDesc_Fixup(void* record) {
  auto* desc = static_cast<CharacterDesc*>(record);
  const int type = int(CHARACTERDESC_TYPE_ID);
  const int count = DescMgr::CountByType(type);
  // A temporary list of the loaded character records, used to tell an address from an identifier.
  // On the first run a word holds a CRC, matches no record and is looked up; on later runs it
  // holds a record's address and is left alone.
  void** records = count ? static_cast<void**>(_Mem_Alloc(u32(sizeof(void*) * u32(count)))) : nullptr;
  const int found = records ? DescMgr::FindAllByType(type, records, count) : 0;
  for (int i = 0; i < CharacterDesc_NumDamage(desc); ++i) {
    const u32 word = desc->damage[i].id();
    if (!word || IsCharacterRecord(word, records, found)) continue;
    desc->damage[i].setPtr(DescMgr::FindID(int(word), type));
  }
  if (records) Mem_Free(records);
}

void CharacterDesc_FlipEndian(void*) {}

void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod) {
  desc->name[0] = 0;
  desc->useLod = useLod;
  desc->collisionId = 0;
  for (int n = 0; n < CHARACTERDESC_LODS; ++n) {
    desc->skeletonId[n] = 0;
    // Without levels of detail only level 0 gets ids, and its names still carry the "_lod0"
    // suffix. The ids of the other levels are 0.
    if (useLod || n == 0) {
      desc->meshId[n] = LevelId(mesh, n, false);
      desc->skeletonId[n] = LevelId(skeleton, n, true);
      desc->limbsId[n] = LevelId(limbs, n, false);
    } else {
      desc->meshId[n] = 0;
      desc->limbsId[n] = 0;
    }
  }
  // The shadow limbs depend on the shadow skeleton: without a skeleton name the limbs are dropped
  // too, even if named. Neither name gets a level suffix.
  const bool shadow = shadowMapSkeleton[0] != 0;
  desc->shadowMapSkeletonId = shadow ? CharacterId(shadowMapSkeleton) : 0;
  desc->shadowMapLimbsId = shadow ? CharacterId(shadowMapLimbs) : 0;
  desc->one = 1.0f;
  desc->numSkins = 0;
  desc->numDamage = 0;
  desc->skeletonOffset = 0.0f;
  desc->ragdollId = 0;
}

// Unlike CharacterDesc_Init, this takes the names exactly as given, without adding "_lod<n>". The
// level's skeleton id is left as it was.
void CharacterDesc_SetMesh(CharacterDesc* desc, unsigned level, const char* mesh, const char* limbs) {
  if (level >= unsigned(CHARACTERDESC_LODS)) return;
  desc->meshId[level] = CharacterId(mesh);
  desc->limbsId[level] = CharacterId(limbs);
}

void CharacterDesc_AddSkin(CharacterDesc* desc, int texture, int group, int billboard) {
  const int n = desc->numSkins;
  // A skin's texture, group and billboard share one index across three arrays. Skins that do not
  // fit are ignored, and a negative count is refused rather than used as an index.
  if (n < 0 || n >= CHARACTERDESC_SKINS) return;
  desc->skinTexture[n] = u32(texture);
  desc->skinGroup[n] = group;
  desc->skinBillboard[n] = u32(billboard);
  desc->numSkins = n + 1;
}

const CharacterDesc* CharacterDesc_Damage(const CharacterDesc* desc, int i) {
  if (i < 0 || i >= CharacterDesc_NumDamage(desc)) return nullptr;
  // The word is read as an address, so this is meaningful only after CharacterDesc_Fixup. A
  // variant that was not found holds 0.
  return static_cast<const CharacterDesc*>(OS_TryFromConsole(desc->damage[i].id()));
}

int CharacterDesc_NumSkins(const CharacterDesc* desc) {
  const int n = desc->numSkins;
  return n < 0 ? 0 : n > CHARACTERDESC_SKINS ? CHARACTERDESC_SKINS : n;
}

// The stored count is clamped to the array's size, so loops over it stay inside the array even
// when the record's count is out of range.
int CharacterDesc_NumDamage(const CharacterDesc* desc) {
  const int n = desc->numDamage;
  return n < 0 ? 0 : n > CHARACTERDESC_DAMAGE ? CHARACTERDESC_DAMAGE : n;
}

int GetPaletteSection(unsigned section, int& first, int& num) {
  // Both outputs are cleared first, so a missing palette or an unknown section gives 0 for each
  // along with the result 0.
  first = num = 0;
  const auto* palette = static_cast<const CharacterPaletteDesc*>(
      DescMgr::FindName("defaultpalettesection", int(CHARACTERPALETTEDESC_TYPE_ID)));
  if (!palette || s32(palette->numSections) < 1) return 0;
  // The count is capped at the array's size before the search. If two sections share a name, the
  // first one is used.
  const u32 count = palette->numSections < u32(CHARACTERPALETTE_SECTIONS) ? u32(palette->numSections)
                                                                          : u32(CHARACTERPALETTE_SECTIONS);
  for (u32 i = 0; i < count; ++i) {
    const CharacterPaletteSection& s = palette->sections[i];
    if (s.name != section) continue;
    first = s.first;
    num = s.num;
    return 1;
  }
  return 0;
}
