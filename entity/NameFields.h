// Every field of the registered descriptor types and component types that
// can hold a name, with what its row declares it names: the one account of
// the disc's name fields, which the game's readers and the bakers share.
#pragma once
#include "entity/NameKind.h"
#include "sdk/Types.h"

struct NameField {
  bool component;     // a component type's parameter, else a descriptor type's field
  u32 table;          // the descriptor type's or the component type's identifier
  const char* type;   // the descriptor type's element; null for a component type
  const char* group;  // the descriptor group's element the field is read in, or null
  const char* field;  // the descriptor field's attribute; null for a component parameter
  u32 key;            // the Crc32 of the lower-cased field name (a component parameter's key)
  u32 valueType;      // DESC_* or COMPTYPE_*
  NameKind kind;
};

// Whether a field of the type can hold a name, so its row must declare what
// it names.
bool NameFields_DescCanName(u32 descType);
bool NameFields_ComponentCanName(u32 compType);

// Calls `each` for every such field of every descriptor type registered with
// DescMgr (none without a registry) and of every component type whose
// factory is linked in, in registration order.
typedef void (*NameFieldsEach)(const NameField& field, void* context);
void NameFields_Walk(NameFieldsEach each, void* context);

// The kind the component type's parameter declares, NameKind::Undeclared for
// a row with none and for an unknown type or key.
NameKind NameFields_ComponentKind(u32 type, u32 key);
