/*
 * Finds the fields of descriptor tables and component structures whose values can name something,
 * and hands each to a callback with its declared kind. A walk takes the descriptor types first,
 * then the pre-registered component factories, so it sees just what is registered when it runs. A
 * separate lookup gives the declared kind of a single component field from the same factory
 * tables.
 */
#include "entity/NameFields.h"

#include <cctype>
#include <utility>

#include "core/Crc32.h"
#include "entity/ComponentFactory.h"
#include "entity/DescMgr.h"

const char* NameKind_Word(NameKind kind) {
  static const char* const kWords[] = {"undeclared",
                                       "not a name",
                                       "nothing on the disc",
                                       "the record's own name",
                                       "texture",
                                       "string key",
                                       "collision layer",
                                       "faction",
                                       "object class",
                                       "script function",
                                       "mesh",
                                       "sound",
                                       "sector",
                                       "instance",
                                       "archetype",
                                       "descriptor",
                                       "animation",
                                       "skeleton",
                                       "bone",
                                       "effect",
                                       "file",
                                       "message",
                                       "component"};
  // Catches a kind added without its word, but not words out of order: they must follow the
  // enumeration.
  static_assert(sizeof kWords / sizeof kWords[0] == size_t(NameKind::Count), "a word a kind");
  return kind < NameKind::Count ? kWords[size_t(kind)] : "?";
}

bool NameFields_DescCanName(u32 descType) {
  return descType == DESC_CRC || descType == DESC_CRC_LOD || descType == DESC_STRING || descType == DESC_CUSTOM;
}

bool NameFields_ComponentCanName(u32 compType) {
  return compType == COMPTYPE_WORD || compType == COMPTYPE_LIST || compType == COMPTYPE_MULTILIST ||
         compType == COMPTYPE_STRING || compType == COMPTYPE_CONVERTED_LIST;
}

namespace {

// Hashes at most 127 characters, so longer names that differ only after that share an identifier.
// The cast to unsigned char matters because tolower is undefined for negative values other than
// EOF.
u32 LowerId(const char* name) {
  char text[128];
  size_t i = 0;
  for (; name[i] && i + 1 < sizeof text; ++i) text[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
  text[i] = 0;
  return Ostvale::Crc32(text).GetValue();
}

void WalkDescriptors(NameFieldsEach each, void* context) {
  if (!DescMgr::mpMgr || !DescMgr::mpMgr->types) return;
  const int types = DynArray_NumElements(DescMgr::mpMgr->types);
  for (int t = 0; t < types; ++t) {
    const auto* type = static_cast<const DescMgr::DescType*>(DynArray_Element(DescMgr::mpMgr->types, t));
    // Both tables of a type take the same path; a null one is passed over by the loop's test.
    for (const auto& [rows, count] :
         {std::pair{type->entries, type->entryCount}, std::pair{type->names, type->nameCount}}) {
      // Starts afresh for each table, so rows ahead of the first group entry report a null group.
      const char* group = nullptr;
      for (int i = 0; rows && i < count; ++i) {
        const DescriptorEntry& e = rows[i];
        if (e.type == DESC_GROUP) {
          // A group entry is not reported itself but labels the rows after it: group A, field b,
          // group C, field d gives b under A and d under C.
          group = e.attribute;
          continue;
        }
        if (!NameFields_DescCanName(e.type) || !e.attribute) continue;
        each({false, type->id, type->name, group, e.attribute, LowerId(e.attribute), e.type, e.named}, context);
      }
    }
  }
}

void WalkComponents(NameFieldsEach each, void* context) {
  for (u32 f = 0; f < ComponentFactoryMgr::PreRegisteredCount(); ++f) {
    const ComponentFactory* factory = ComponentFactoryMgr::PreRegisteredAt(f);
    int count = 0;
    const ComponentStructDescEntry* rows = factory->Fields(&count);
    for (int i = 0; rows && i < count; ++i) {
      if (!NameFields_ComponentCanName(rows[i].type)) continue;
      // Component rows carry a key and no text, so the three name fields are null.
      each({true, factory->TypeId(), nullptr, nullptr, nullptr, rows[i].key, rows[i].type, rows[i].named}, context);
    }
  }
}

}  // namespace

void NameFields_Walk(NameFieldsEach each, void* context) {
  WalkDescriptors(each, context);
  WalkComponents(each, context);
}

// The first factory with the type id decides. An unknown type, a missing table and an absent key
// all give Undeclared, just as a row left undeclared does. Unlike the walk, this does not filter
// by field type.
NameKind NameFields_ComponentKind(u32 type, u32 key) {
  for (u32 f = 0; f < ComponentFactoryMgr::PreRegisteredCount(); ++f) {
    const ComponentFactory* factory = ComponentFactoryMgr::PreRegisteredAt(f);
    if (factory->TypeId() != type) continue;
    int count = 0;
    const ComponentStructDescEntry* rows = factory->Fields(&count);
    const ComponentStructDescEntry* row = rows ? Component_FindEntry(rows, u32(count), key) : nullptr;
    return row ? row->named : NameKind::Undeclared;
  }
  return NameKind::Undeclared;
}
