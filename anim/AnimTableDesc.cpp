/*
 * Reads descriptor XML into fixed-size records whose fields are stored big-endian, and registers
 * the four descriptor types with DescMgr. Two types are described by entry tables alone; animation
 * tables and blend masks have parsers of their own. Both parsers go through ParseRows, which walks
 * the row elements and hands them to a reader that appends to the record until its array is full.
 * A table row's mask starts as an identifier, and the fix-up exchanges it once for the address of
 * the mask record. AnimTableDesc_Mask answers null until that has happened, so the order is parse,
 * fix up, then use.
 */
#include "anim/AnimTableDesc.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "anim/AnimTable.h"
#include "anim/SkelBone.h"
#include "core/Crc32.h"
#include "core/ReverseCrc32Mgr.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"

namespace {

enum : u32 { kRowKeyword = 0, kEndKeyword = 1 };

enum { kCapsules = CHARACTERCOLLISION_CAPSULES, kCapsuleBytes = sizeof(CharacterCapsule) };

const char* const kZones[] = {"none", "body", "head", "leg", "arm"};

u32 ParseBone(const char* text) { return u32(SkelBone_StringToType(text)); }
// A word outside the known bone types is written as a signed number, so 0xFFFFFFFF comes out as
// -1. The caller's buffer must hold 64 characters.
void FormatBone(const void* field, char* out) {
  const u32 type = BE_Read<u32>(field);
  if (type < SKELBONE_TYPES)
    SkelBone_TypeToString2(int(type), out, 64);
  else
    std::snprintf(out, 64, "%d", int(type));
}

using namespace DescEntry;

const DescriptorEntry kAnimTableMgrEntries[] = {
    {.type = DESC_GROUP, .attribute = "referance"},
    {.type = DESC_CRC, .offset = 0, .attribute = "skeleton", .named = NameKind::Skeleton},
};

// The count is at byte 0 and the capsules start at byte 4; the offsets of the entries after the
// group count from the start of one capsule. The radius of capsule 2 is therefore at 4 + 2 * 20 +
// 12 = 56. These offsets must follow CharacterCapsule whenever its layout changes.
const DescriptorEntry kCollisionEntries[] = {
    {.type = DESC_GROUP,
     .offset = 4,
     .attribute = "capsule",
     .count = kCapsules,
     .countOffset = 0,
     .size = kCapsuleBytes},
    {.type = DESC_CUSTOM,
     .offset = 0,
     .attribute = "bone",
     .parse = ParseBone,
     .format = FormatBone,
     .named = NameKind::Bone},
    {.type = DESC_ENUM, .offset = 4, .attribute = "zone", .names = const_cast<const char**>(kZones), .count = 5},
    Float("length", 8, 0, 0, 10, 0.02f),
    Float("radius", 12, 0, 0, 10, 0.02f),
    Float("offset", 16, 0, 0, 10, 0.02f),
};

u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// For types without a parser, fix-up or flip function. N comes from the array itself, so the entry
// count follows the table when entries are added.
template <size_t N>
void Register(const char* name, int size, const DescriptorEntry (&entries)[N]) {
  DescMgr::RegisterType(int(Id(name)), name, nullptr, nullptr, size, entries, int(N), nullptr);
}

// The index of text in names, 0 when it is not there.
int IndexOf(const char* text, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(text, names[i]) == 0) return i;
  // The caller cannot tell this from a match on the first name: a move or mood that is not in the
  // list is stored as index 0.
  return 0;
}

// The comparison is exact and relies on Text having lower-cased the value, so "Yes" in the file
// matches as well.
bool IsYes(const char* text) {
  return !std::strcmp(text, "yes") || !std::strcmp(text, "on") || !std::strcmp(text, "true") || !std::strcmp(text, "1");
}

// Lower-cased value of key; empty when the row lacks it.
bool Text(XML* xml, const char* key, char (&out)[XML_VALUE_SIZE]) {
  out[0] = 0;
  return XML_Tag1z(xml, key, out, true) != 0;
}

u32 NameId(XML* xml, const char* key) {
  char text[XML_VALUE_SIZE];
  Text(xml, key, text);
  return Id(text);
}

bool Flag(XML* xml, const char* key) {
  char text[XML_VALUE_SIZE];
  return Text(xml, key, text) && IsYes(text);
}

// Rows of a record's element until its end; each row element is handed to
// read, anything else is skipped. Returns the record's identifier.
// `rowNames` are the attributes a row reads; what else the file gives, or an
// element that is no row, is said with the file and line.
template <typename ReadRow, size_t N>
int ParseRows(XML* xml, const char* type, const char* row, const char* end, const char* const (&rowNames)[N],
              ReadRow read) {
  char name[XML_VALUE_SIZE];
  Text(xml, "name", name);
  static const char* const kRecordNames[] = {"name"};
  DescMgr::SayUnknownAttributes(xml, kRecordNames, 1, name);
  const u32 id = Id(name);
  // An element that closed itself has no rows; reading on would take the elements that follow it
  // as its own.
  const bool open = xml->opens > xml->closes;
  const XMLKeyword keywords[] = {{kRowKeyword, row}, {kEndKeyword, end}, {XML_KEYWORD_END, nullptr}};
  while (open && !xml->atEnd) {
    XML_GetRow(xml, keywords);
    if (xml->keyword == kEndKeyword) break;
    if (xml->keyword == kRowKeyword) {
      DescMgr::SayUnknownAttributes(xml, rowNames, int(N), name);
      read(xml);
    } else {
      DescMgr::SayUnknownElement(xml, type, name);
    }
    // A row or unknown element that is still open has contents of its own. They are skipped here
    // so that nothing nested in it is taken for a row of this record.
    if (xml->opens > xml->closes) XML_SkipSection(xml);
  }
  return int(id);
}

// The names the animation tables' and blend masks' rows give, which their
// own parsers read.
const DescriptorEntry kAnimTableNames[] = {
    Group("animtable"),
    Crc(NameKind::Own, "name", 0),
    Group("set"),
    Crc(NameKind::Nothing, "move", 0),
    Crc(NameKind::Nothing, "mood", 0),
    Crc(NameKind::Animation, "anim", 0),
    Crc(NameKind::Animation, "maskanim", 0),
    Crc(NameKind::Descriptor, "mask", 0),
};
const DescriptorEntry kBlendMaskNames[] = {
    Group("characterblendmask"),
    Crc(NameKind::Own, "name", 0),
    Group("mask"),
    Crc(NameKind::Bone, "bone", 0),
};

// Must list every attribute ReadTableRow asks for: one that is read there but absent here would
// take effect and still be reported as unknown.
const char* const kTableRowNames[] = {"move",     "mood",      "anim",         "maskanim",  "mask",
                                      "velocity", "blendtime", "randomrekick", "maskaiming"};
const char* const kMaskRowNames[] = {"bone", "value"};

// Appends one row. The move and mood belong to the caller and carry over: after a row that names
// both, a row with only an anim is stored under the same move and mood, which is how alternatives
// can be listed briefly.
void ReadTableRow(XML* xml, AnimTableDesc* desc, u8* move, u8* mood) {
  char text[XML_VALUE_SIZE];
  if (Text(xml, "move", text)) *move = u8(IndexOf(text, AnimTable::mazMoves, ANIMTABLE_MOVES));
  if (Text(xml, "mood", text)) *mood = u8(IndexOf(text, AnimTable::mazMoods, ANIMTABLE_MOODS));
  char anim[XML_VALUE_SIZE];
  // A row without an animation stores nothing, but the move and mood it gave have already been
  // taken over for the rows after it.
  if (!Text(xml, "anim", anim) || !anim[0]) return;
  const u32 n = desc->count;
  // Indices 0 to 69 are filled; from the 71st animation row on, each is reported and dropped while
  // parsing continues.
  if (n >= ANIMTABLEDESC_ROWS) {
    OSReport("AnimTableDesc_ParseXML: more than %d rows; row skipped (line %u)\n", ANIMTABLEDESC_ROWS, xml->line + 1);
    return;
  }
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(anim);
  DescMgr::KeepGivenName(xml, "anim");
  AnimTableDescRow& r = desc->rows[n];
  r.move = *move;
  r.mood = *mood;
  r.anim = Id(anim);
  r.maskAnim = NameId(xml, "maskanim");
  r.mask.setId(NameId(xml, "mask"));
  float velocity = 0.0f, blendTime = 0.0f;
  if (!XML_Tag1f(xml, "velocity", &velocity)) velocity = 1.0f;
  if (!XML_Tag1f(xml, "blendtime", &blendTime)) blendTime = 0.0f;
  r.velocity = velocity;
  // A blend time of 15 gives a rate of 2. A time of zero, or none, is stored as rate 0 instead of
  // dividing by zero.
  r.blendRate = blendTime != 0.0f ? 30.0f / blendTime : 0.0f;
  r.randomRekick = Flag(xml, "randomrekick");
  r.maskAiming = Flag(xml, "maskaiming");
  // Raised last, once the row is filled in, so the count covers complete rows only.
  desc->count = n + 1;
}

// Appends a bone type and its weight at the same index of two parallel arrays. A row with an
// unknown bone, or one past the 64th, is dropped without a message; a row without a value gets
// weight 0.
void ReadMaskRow(XML* xml, CharacterBlendMaskDesc* desc) {
  char bone[XML_VALUE_SIZE];
  Text(xml, "bone", bone);
  const int type = SkelBone_StringToType(bone);
  const u32 n = desc->count;
  if (type < 0 || n >= BLENDMASKDESC_ROWS) return;
  float value = 0.0f;
  if (!XML_Tag1f(xml, "value", &value)) value = 0.0f;
  desc->boneType[n] = u16(type);
  desc->weight[n] = value;
  desc->count = n + 1;
}

}  // namespace

// The count in the record may exceed the array, so readers loop to this result instead. The
// comparison is made unsigned, before the cast: 1000 gives 70, and 0xFFFFFFFF gives 70 as well,
// not a negative number.
int AnimTableDesc_NumRows(const AnimTableDesc* desc) {
  return desc->count < u32(ANIMTABLEDESC_ROWS) ? int(desc->count) : ANIMTABLEDESC_ROWS;
}

int CharacterBlendMaskDesc_NumRows(const CharacterBlendMaskDesc* desc) {
  return desc->count < u32(BLENDMASKDESC_ROWS) ? int(desc->count) : BLENDMASKDESC_ROWS;
}

int CharacterCollisionDesc_NumCapsules(const CharacterCollisionDesc* desc) {
  return desc->count < u32(CHARACTERCOLLISION_CAPSULES) ? int(desc->count) : CHARACTERCOLLISION_CAPSULES;
}

// Until the fix-up has run the word is an identifier, and converting it would give a pointer to
// nowhere; the flag tells the two apart.
const CharacterBlendMaskDesc* AnimTableDesc_Mask(const AnimTableDescRow* row) {
  if (!row->maskResolved) return nullptr;
  return static_cast<const CharacterBlendMaskDesc*>(OS_TryFromConsole(row->mask.id()));
}

void AnimTableDesc_Register() {
  Register("animtablemgr", 4, kAnimTableMgrEntries);
  Register("charactercollision", int(sizeof(CharacterCollisionDesc)), kCollisionEntries);
  DescMgr::RegisterType(int(Id("animtable")), "animtable", AnimTableDesc_ParseXML, AnimTableDesc_Fixup,
                        int(sizeof(AnimTableDesc)), nullptr, 0, AnimTableDesc_FlipEndian);
  DescMgr::RegisterType(int(Id("characterblendmask")), "characterblendmask", CharacterBlendMaskDesc_XML, nullptr,
                        int(sizeof(CharacterBlendMaskDesc)), nullptr, 0, nullptr);
  // These two types are registered without entry tables, so the names their rows mention are
  // declared separately. The lists are for names only; the parsers do not read them.
  DescMgr::DeclareNames(int(Id("animtable")), kAnimTableNames, int(std::size(kAnimTableNames)));
  DescMgr::DeclareNames(int(Id("characterblendmask")), kBlendMaskNames, int(std::size(kBlendMaskNames)));
}

int AnimTableDesc_ParseXML(XML* xml, void* record) {
  auto* desc = static_cast<AnimTableDesc*>(record);
  std::memset(desc, 0, sizeof *desc);
  // Kept outside the row reader and captured by reference, so that they last from row to row but
  // start again at 0 for the next table.
  u8 move = 0, mood = 0;
  return ParseRows(xml, "animtable", "set", "/animtable", kTableRowNames,
                   [&](XML* x) { ReadTableRow(x, desc, &move, &mood); });
}

// The registry runs every fix-up after each file it loads: a row already
// resolved holds an address, which must not be looked up again as an
// identifier. Its flag says so, set here and nowhere else (a record read from
// a binary file has it cleared).
void AnimTableDesc_Fixup(void* record) {
  auto* desc = static_cast<AnimTableDesc*>(record);
  const int maskType = int(Id("characterblendmask"));
  for (int i = 0; i < AnimTableDesc_NumRows(desc); ++i) {
    AnimTableDescRow& r = desc->rows[i];
    if (r.maskResolved) continue;
    const u32 word = r.mask.id();
    // An identifier of 0 means no mask and is not looked up. The row is marked resolved whether or
    // not the mask was found, so the mask's descriptor has to be loaded by the time of the table's
    // first fix-up.
    r.mask.setPtr(word ? DescMgr::FindID(int(word), maskType) : nullptr);
    r.maskResolved = 1;
  }
}

// No bytes are swapped, since the fields are read in place as big-endian. The loop covers all 70
// rows, not only those counted, so it does not depend on the count in the file.
void AnimTableDesc_FlipEndian(void* record) {
  auto* desc = static_cast<AnimTableDesc*>(record);
  for (AnimTableDescRow& r : desc->rows) r.maskResolved = 0;
}

int CharacterBlendMaskDesc_XML(XML* xml, void* record) {
  auto* desc = static_cast<CharacterBlendMaskDesc*>(record);
  std::memset(desc, 0, sizeof *desc);
  char name[XML_VALUE_SIZE];
  Text(xml, "name", name);
  // At most 63 characters are copied, and the zero left by the memset ends the name. The record's
  // identifier is not affected by the cut: ParseRows reads the attribute again and hashes the
  // whole value.
  std::memcpy(desc->name, name, strnlen(name, BLENDMASKDESC_NAME - 1));
  return ParseRows(xml, "characterblendmask", "mask", "/characterblendmask", kMaskRowNames,
                   [&](XML* x) { ReadMaskRow(x, desc); });
}
