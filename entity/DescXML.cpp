// Descriptor files in XML form. Each record is written field by field through
// its type's entry table into the binary layout (big-endian), so an XML
// record and the same record from a binary file hold the same bytes.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "core/BigEndian.h"
#include "core/BitField.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "entity/DescMgr.h"
#include "entity/FieldText.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

namespace {

const Align_t kRecordAlign = 4;
const f32 kDescDegToRad = 0.017453292f;

typedef char Text[XML_VALUE_SIZE];

// The file AddXML reads, for the messages of its records; null when its
// caller gave none.
const char* gReadingFile = nullptr;

// "\"file\" line n" where the reader knows the file, else "line n".
std::string Place(const XML* xml) {
  char line[32];
  std::snprintf(line, sizeof line, "line %u", xml->rowLine);
  if (!gReadingFile) return line;
  return "\"" + OS_Escaped(gReadingFile) + "\" " + line;
}

// The lookup service may allocate: never from the registry's heap. The name
// as the file wrote it is kept apart, with its place (KeepDescName).
void RememberName(const char* text) {
  bool ours = DescMgr::mpMgr && Mem_pCore1Heap == DescMgr::mpMgr->heap;
  if (ours) Mem_SetHeap(nullptr);
  Ostvale::ReverseCrc32MgrSingleton::Instance()->Add(text);
  if (ours) Mem_SetHeap(DescMgr::mpMgr->heap);
}

u32 DescNameId(const char* text) {
  if (!*text) return 0;
  RememberName(text);
  return Ostvale::Crc32(text).GetValue();
}

u64 FieldBytes(const DescriptorEntry& e) {
  switch (e.type) {
    case DESC_VECTOR:
      return 12;
    case DESC_CRC_LOD:
      return 4 * u64(e.size);
    case DESC_STRING:
      return e.size;
    case DESC_COLOUR:
      return 16;
    case DESC_GROUP:
      return 0;
    default:
      return e.type < DESC_TYPE_COUNT ? 4 : 0;
  }
}

// The field's bytes inside the record, or null (with a message) when the
// entry table would place it past the record's end.
u8* FieldAt(u8* record, u32 recordSize, u64 at, u64 bytes, const DescriptorEntry& e) {
  if (at + bytes > recordSize) {
    OSReport("DescMgr: field \"%s\" at %llu (%llu bytes) lies outside the %u-byte record; not written\n",
             e.attribute ? e.attribute : "?", (unsigned long long)at, (unsigned long long)bytes, recordSize);
    return nullptr;
  }
  return record + at;
}

void PutDescF32s(u8* p, const f32* v, int n) {
  for (int i = 0; i < n; ++i) BE_Write<f32>(p + 4 * i, v[i]);
}

void PutColour(u8* p, const int* rgba) {
  for (int i = 0; i < 4; ++i) {
    int c = rgba[i] < 0 ? 0 : rgba[i] > 255 ? 255 : rgba[i];
    BE_Write<f32>(p + 4 * i, f32(c) / 255.0f);
  }
}

void WriteDefault(u8* p, const DescriptorEntry& e) {
  switch (e.type) {
    case DESC_FLOAT:
    case DESC_ANGLE:
      BE_Write<f32>(p, e.defaultFloat);
      break;
    case DESC_COS:
      BE_Write<f32>(p, std::cos(e.defaultFloat * kDescDegToRad));
      break;
    case DESC_COS_HALF:
      BE_Write<f32>(p, std::cos(0.5f * e.defaultFloat * kDescDegToRad));
      break;
    case DESC_VECTOR:
      PutDescF32s(p, e.defaultVector, 3);
      break;
    case DESC_INT:
    case DESC_BOOL:
    case DESC_CRC:
    case DESC_ENUM:
    case DESC_BITFIELD:
    case DESC_CUSTOM:
      BE_Write<u32>(p, e.defaultWord);
      break;
    case DESC_STRING:
      std::memset(p, 0, e.size);
      break;
    case DESC_COLOUR: {
      u32 w = e.defaultWord;
      int rgba[4] = {int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255), int(w >> 24)};
      PutColour(p, rgba);
      break;
    }
    default:
      break;  // groups, DESC_FLOAT_RAW and DESC_CRC_LOD have none
  }
}

// A name a record gives as a value is kept as the file wrote it (its case
// too), so that one the game then looks up and does not find is said so.
void KeepDescName(XML* xml, const char* attribute, const char* suffix = "") {
  Text written;
  if (!XML_Tag1z(xml, attribute, written, false) || !written[0]) return;
  char text[XML_VALUE_SIZE + 16];
  std::snprintf(text, sizeof text, "%s%s", written, suffix);
  NamesGiven_Keep(Ostvale::Crc32(text).GetValue(), text, gReadingFile, xml->rowLine);
}

void PutLodIds(u8* p, const char* name, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    char lod[XML_VALUE_SIZE + 16];
    if (i == 0)
      std::snprintf(lod, sizeof lod, "%s", name);
    else
      std::snprintf(lod, sizeof lod, "%s_lod%u", name, i);
    BE_Write<u32>(p + 4 * i, DescNameId(lod));
  }
}

void PutEnum(u8* p, const char* text, const DescriptorEntry& e) {
  for (int i = 0; e.names && i < e.count; ++i) {
    if (e.names[i] && strcasecmp(text, e.names[i]) == 0) {
      BE_Write<s32>(p, i);
      return;
    }
  }
}

// A word list whose words name what the field's kind says (factions, object
// classes, collision layers): a word the field's own reading does not know
// would be dropped unseen, and what it was to match is then never matched.
void SayUnknownWords(XML* xml, const DescriptorEntry& e) {
  Text text;
  if (!e.parse || !NameKind_Looked(e.named) || !XML_Tag1z(xml, e.attribute, text, false)) return;
  const auto separator = [](char c) { return c == '|' || c == ',' || c == ' '; };
  for (const char* p = text; *p;) {
    if (separator(*p)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p && !separator(*p)) ++p;
    const std::string word(start, size_t(p - start));
    if (e.parse(word.c_str()) != 0) continue;
    OSReport("DescMgr: %s: <%s %s=...> names the %s \"%s\", which is none the game knows; it is left out\n",
             Place(xml).c_str(), OS_Escaped(xml->tag).c_str(), e.attribute, NameKind_Word(e.named),
             OS_Escaped(word).c_str());
  }
}

// Fields whose XML value is a text.
void ReadTextField(XML* xml, u8* p, const DescriptorEntry& e) {
  Text text;
  bool keepCase = e.type == DESC_STRING;
  if (!XML_Tag1z(xml, e.attribute, text, !keepCase)) return;
  switch (e.type) {
    case DESC_CRC:
      BE_Write<u32>(p, DescNameId(text));
      KeepDescName(xml, e.attribute);
      break;
    case DESC_CRC_LOD:
      PutLodIds(p, text, e.size);
      KeepDescName(xml, e.attribute);
      break;
    case DESC_STRING:
      FieldText_Put(p, e.size, text);
      break;
    case DESC_ENUM:
      PutEnum(p, text, e);
      break;
    case DESC_BITFIELD:
      BE_Write<u32>(p, u32(ParseBitField(text, e.names, e.count)));
      break;
    case DESC_CUSTOM:
      if (e.parse) BE_Write<u32>(p, e.parse(text));
      SayUnknownWords(xml, e);
      break;
    default:
      break;
  }
}

void ReadField(XML* xml, u8* p, const DescriptorEntry& e) {
  f32 f[4] = {};
  int n[4] = {};
  switch (e.type) {
    case DESC_FLOAT:
    case DESC_FLOAT_RAW:
      if (XML_Tag1f(xml, e.attribute, &f[0])) BE_Write<f32>(p, f[0]);
      break;
    case DESC_ANGLE:
      if (XML_Tag1f(xml, e.attribute, &f[0])) BE_Write<f32>(p, f[0] * kDescDegToRad);
      break;
    case DESC_COS:
      if (XML_Tag1f(xml, e.attribute, &f[0])) BE_Write<f32>(p, std::cos(f[0] * kDescDegToRad));
      break;
    case DESC_COS_HALF:
      if (XML_Tag1f(xml, e.attribute, &f[0])) BE_Write<f32>(p, std::cos(0.5f * f[0] * kDescDegToRad));
      break;
    case DESC_VECTOR:
      if (XML_Tag3f(xml, e.attribute, &f[0], &f[1], &f[2])) PutDescF32s(p, f, 3);
      break;
    case DESC_INT:
      if (XML_Tag1i(xml, e.attribute, &n[0])) BE_Write<s32>(p, n[0]);
      break;
    case DESC_BOOL:
      if (XML_Tag1b(xml, e.attribute, &n[0])) BE_Write<u32>(p, u32(n[0]));
      break;
    case DESC_COLOUR:
      if (XML_Tag4i(xml, e.attribute, &n[0], &n[1], &n[2], &n[3])) PutColour(p, n);
      break;
    default:
      ReadTextField(xml, p, e);
      break;
  }
}

// The index after the last member of the group opened at entries[g].
int GroupEnd(const DescriptorEntry* entries, int count, int g) {
  int i = g + 1;
  while (i < count && entries[i].type != DESC_GROUP) ++i;
  return i;
}

int FindGroup(const DescriptorEntry* entries, int count, int k) {
  for (int i = 0; i < count; ++i) {
    if (entries[i].type == DESC_GROUP && k-- == 0) return i;
  }
  return -1;
}

int FindRowName(const char* text, const DescriptorEntry& g) {
  for (int i = 0; g.names && i < g.count; ++i) {
    if (g.names[i] && std::strcmp(text, g.names[i]) == 0) return i;
  }
  return -1;
}

bool NameIs(const char* name, size_t len, const char* field) {
  return field && std::strlen(field) == len && strncasecmp(name, field, len) == 0;
}

// Whether the attribute names the group's selector or one of its members.
bool GroupReads(const DescriptorEntry* entries, int g, int end, const char* name, size_t len) {
  if (NameIs(name, len, entries[g].selector)) return true;
  for (int j = g + 1; j < end; ++j) {
    if (NameIs(name, len, entries[j].attribute)) return true;
  }
  return false;
}

// The fault the reader found in the row's start tag, said with the file; false
// when there is none.
bool SayMalformedRow(const XML* xml, const char* record) {
  if (!xml->fault[0]) return false;
  OSReport("DescMgr: %s: <%s> of \"%s\" is malformed (%s); what it holds is read as it can be\n", Place(xml).c_str(),
           OS_Escaped(xml->tag).c_str(), OS_Escaped(record).c_str(), OS_Escaped(xml->fault).c_str());
  return true;
}

// Calls `say` with the name of each attribute of the row's start tag that
// `reads` does not take.
template <typename Reads>
void ForUnreadAttributes(const XML* xml, Reads reads, const char* record) {
  const char* s = xml->attributes;
  // The names seen before: a name given twice is read once, its first value.
  std::string_view seen[32];
  size_t seenCount = 0;
  for (;;) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    if (!*s) return;
    const char* name = s;
    while (*s && *s != '=' && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') ++s;
    const size_t len = size_t(s - name);
    while (*s == '=' || *s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    if (*s == '"' || *s == '\'') {
      const char* close = std::strchr(s + 1, *s);
      s = close ? close + 1 : s + std::strlen(s);
    } else {
      while (*s && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') ++s;
    }
    if (len == 0) continue;
    const std::string_view given(name, len);
    bool again = false;
    for (size_t i = 0; i < seenCount; ++i)
      again |= seen[i].size() == len && strncasecmp(seen[i].data(), name, len) == 0;
    if (seenCount < std::size(seen)) seen[seenCount++] = given;
    if (again) {
      OSReport("DescMgr: %s: <%s> of \"%s\" gives attribute \"%s\" twice; its second value is not read\n",
               Place(xml).c_str(), OS_Escaped(xml->tag).c_str(), OS_Escaped(record).c_str(), OS_Escaped(given).c_str());
      continue;
    }
    if (reads(name, len)) continue;
    OSReport("DescMgr: %s: <%s> of \"%s\" has no attribute \"%s\"; its value is not read\n", Place(xml).c_str(),
             OS_Escaped(xml->tag).c_str(), OS_Escaped(record).c_str(), OS_Escaped(std::string_view(name, len)).c_str());
  }
}

// A value no member reads is lost, and what the record then lacks shows far
// from the file (a world without its mission): each such attribute is said
// with its file and line.
void SayUnreadAttributes(const XML* xml, const DescriptorEntry* entries, int g, int end, const char* record) {
  ForUnreadAttributes(
      xml, [&](const char* name, size_t len) { return GroupReads(entries, g, end, name, len); }, record);
}

void SayMisplaced(u32 line, const char* what, const char* done) {
  OSReport("DescMgr: \"%s\" line %u: %s; %s\n", OS_Escaped(gReadingFile).c_str(), unsigned(line), what, done);
}

// The file's markup as a whole, before its records are read: text between
// elements, a closing row with nothing of its kind open, and a file that ends
// inside a row or before an element's end lose what a record held with no
// record's reader seeing it (a type's own parser reads on past its end). Each
// is said once with the file and line; the records are read as they stand.
void CheckMarkup(const char* text, int size) {
  const XMLMarkupSay say = [](void*, u32 line, const char* what, const char* done) { SayMisplaced(line, what, done); };
  if (const u32 end = XML_CheckMarkup(text, size, say, nullptr))
    OSReport("DescMgr::AddXML: \"%s\" ends inside an element at line %u; it is cut short\n",
             OS_Escaped(gReadingFile).c_str(), unsigned(end));
}

}  // namespace

void DescMgr::SayUnknownAttributes(const XML* xml, const char* const* names, int count, const char* record) {
  if (SayMalformedRow(xml, record)) return;
  ForUnreadAttributes(
      xml,
      [&](const char* name, size_t len) {
        for (int i = 0; i < count; ++i)
          if (NameIs(name, len, names[i])) return true;
        return false;
      },
      record);
}

void DescMgr::KeepGivenName(XML* xml, const char* attribute, const char* suffix) {
  KeepDescName(xml, attribute, suffix ? suffix : "");
}

void DescMgr::SayUnknownElement(const XML* xml, const char* type, const char* record) {
  // A comment among the groups is no fault; an element of no group is. One
  // whose name is gone the file's markup check has said, as the file's own
  // rows say it.
  if (gReadingFile && !xml->tag[0]) return;
  if (xml->opens > 0 && !xml->declaration)
    OSReport("DescMgr: %s: <%s> is no part of a <%s> record (\"%s\"); it is skipped\n", Place(xml).c_str(),
             OS_Escaped(xml->tag).c_str(), type, OS_Escaped(record).c_str());
}

void DescMgr::SetDefaults(void* record, u32 recordSize, const DescriptorEntry* entries, int count, int base) {
  u8* rec = static_cast<u8*>(record);
  for (int i = 0; i < count;) {
    const DescriptorEntry& e = entries[i];
    u64 at = u64(s64(base)) + e.offset;
    if (e.type != DESC_GROUP || e.size == 0) {
      u64 bytes = FieldBytes(e);
      if (bytes) {
        if (u8* p = FieldAt(rec, recordSize, at, bytes, e)) WriteDefault(p, e);
      }
      ++i;
      continue;
    }
    int end = GroupEnd(entries, count, i);
    for (s32 row = 0; row < e.count && at + u64(e.size) * u64(row) < recordSize; ++row)
      SetDefaults(record, recordSize, entries + i + 1, end - i - 1, int(at + u64(e.size) * u64(row)));
    if (!e.selector) {
      u64 countAt = u64(s64(base)) + e.countOffset;
      if (u8* p = FieldAt(rec, recordSize, countAt, 4, e)) BE_Write<u32>(p, 0);
    }
    i = end;
  }
}

void DescMgr::ReadGroup(XML* xml, u8* record, DescType* type, const char* name, int group) {
  const DescriptorEntry* entries = type->entries;
  int g = FindGroup(entries, type->entryCount, group);
  if (g < 0) return;
  const DescriptorEntry& e = entries[g];
  u64 base = 0;
  if (e.selector) {
    Text row;
    XML_Tag1z(xml, e.selector, row, true);
    int i = FindRowName(row, e);
    if (i < 0) {
      OSReport("DescMgr: \"%s\": no <%s> row is named \"%s\"; element skipped (line %u)\n", name, e.attribute, row,
               xml->line + 1);
      return;
    }
    base = e.offset + u64(e.size) * u64(i);
  } else if (e.size != 0) {
    u8* countField = FieldAt(record, type->size, e.countOffset, 4, e);
    if (!countField) return;
    u32 n = BE_Read<u32>(countField);
    if (n >= u32(e.count < 0 ? 0 : e.count)) {
      OSReport("DescMgr: \"%s\": more than %d <%s> rows; element skipped (line %u)\n", name, e.count, e.attribute,
               xml->line + 1);
      return;
    }
    base = e.offset + u64(e.size) * n;
    BE_Write<u32>(countField, n + 1);
  }
  const int end = GroupEnd(entries, type->entryCount, g);
  // A malformed start tag is said once: its pairs are read as they can be,
  // and naming each of them as unread would say the same fault again.
  if (!SayMalformedRow(xml, name)) SayUnreadAttributes(xml, entries, g, end, name);
  for (int j = g + 1; j < end; ++j) {
    const DescriptorEntry& m = entries[j];
    if (!m.attribute) continue;
    if (u8* p = FieldAt(record, type->size, base + m.offset, FieldBytes(m), m)) ReadField(xml, p, m);
  }
}

void DescMgr::ParseXMLDescriptor(XML* xml, void* record, DescType* type, const char* name) {
  SetDefaults(record, type->size, type->entries, type->entryCount, 0);
  // A record element that closes itself has no groups to read.
  if (xml->opens <= xml->closes) return;
  if (!type->groupKeywords) {
    XML_SkipSection(xml);
    return;
  }
  while (!xml->atEnd) {
    XML_GetRow(xml, type->groupKeywords);
    if (xml->keyword == GROUP_END) return;
    if (xml->keyword < u32(type->groupCount)) {
      ReadGroup(xml, static_cast<u8*>(record), type, name, int(xml->keyword));
      continue;
    }
    SayUnknownElement(xml, type->name, name);
    XML_SkipSection(xml);
  }
}

int DescMgr::AddXMLRecord(XML* xml, DescType* type, int set) {
  u32 bytes = type->size ? type->size : 1;
  void* record = _Mem_AllocAlign(bytes, kRecordAlign);
  if (!record) {
    OSReport("DescMgr::AddXML: no memory for a \"%s\" record of %u bytes; rest of file dropped\n", type->name, bytes);
    return 0;
  }
  std::memset(record, 0, bytes);
  u32 id = 0;
  if (type->parser) {
    Mem_SetHeap(nullptr);
    id = u32(type->parser(xml, record));
    Mem_SetHeap(mpMgr->heap);
  } else if (type->entries) {
    Text name;
    XML_Tag1z(xml, "name", name, true);
    id = DescNameId(name);
    // A record's own row gives its name alone.
    static const char* const kRecordAttributes[] = {"name"};
    SayUnknownAttributes(xml, kRecordAttributes, 1, name);
    ParseXMLDescriptor(xml, record, type, name);
  } else if (xml->opens > xml->closes) {
    XML_SkipSection(xml);
  }
  if (!AddRecord(id, type->id, u32(set), record)) {
    Mem_Free(record);
    return 0;
  }
  return 1;
}

const char* DescMgr::ReadingFile() { return gReadingFile; }

void DescMgr::AddXML(const char* text, int size, int set, const char* file) {
  if (!mpMgr || !text || size <= 0) return;
  XML xml;
  XML_Init(&xml, 1.0f, text, size);
  gReadingFile = file;
  // What a damaged file lost cannot be known here: it is named, so that the
  // descriptors found missing later can be traced to it.
  if (file) CheckMarkup(text, size);
  Mem_SetHeap(mpMgr->heap);
  u32 typeCount = u32(DynArray_NumElements(mpMgr->types));
  while (!xml.atEnd) {
    XML_GetRow(&xml, mpMgr->keywords);
    u32 k = xml.keyword;
    if (k == KEYWORD_DESCRIPTORS || k == KEYWORD_DESCRIPTORS_END) continue;
    if (k >= typeCount) {
      if (file && xml.opens > 0 && !xml.declaration && xml.tag[0])
        OSReport("DescMgr: %s: <%s> is no descriptor type; skipped with what it holds\n", Place(&xml).c_str(),
                 OS_Escaped(xml.tag).c_str());
      XML_SkipSection(&xml);
      continue;
    }
    if (!AddXMLRecord(&xml, TypeAt(int(k)), set)) break;
  }
  Mem_SetHeap(nullptr);
  gReadingFile = nullptr;
}
