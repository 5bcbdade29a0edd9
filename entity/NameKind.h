// What a field of a descriptor or archetype record names, declared in the
// field's own row: the reader keeps every name so declared as its file wrote
// it, the game's lookup of that kind says one it does not find, and the
// bakers read the field's names against what the disc holds of the kind.
#pragma once
#include "sdk/Types.h"

enum class NameKind : u8 {
  Undeclared = 0,  // no row may stay so: the walk of the tables fails on it
  NotAName,        // a number, a switch or a colour: the row holds no name
  Nothing,         // a word the game's code matches against its own: nothing on the disc
  Own,             // the record's own name
  Texture,         // a texture the game binds by identifier
  StringKey,       // a key of the string table
  CollisionLayer,  // a layer of the collision table
  Faction,         // a faction of the AI
  ObjectClass,     // a class of the AI's objects
  ScriptFunction,  // a function of the disc's scripts the game calls
  Mesh,            // a mesh of the world's or a dataset's files
  Sound,           // a sound of the "sounds" descriptors
  Sector,          // a sector of the AI map
  Instance,        // an instance or marker of the world
  Archetype,       // an archetype of the archetype files
  Descriptor,      // a record of the descriptor files
  Animation,       // an animation of the streamed or dataset animations
  Skeleton,        // a skeleton of a character's files
  Bone,            // a bone or marker of a body's skeleton
  Effect,          // an effect of the world's files
  File,            // a file of the disc, by its path
  Message,         // a message the entities send each other by name
  Component,       // a component of the same entity, by its name
  Count
};

// The kind's word for messages and tools ("texture", "string key"); "?" for
// none.
const char* NameKind_Word(NameKind kind);
// Whether a value of the kind names something the game looks up on the disc
// (neither undeclared, nor a number, nor a word of the code's own).
inline bool NameKind_Looked(NameKind kind) {
  return kind != NameKind::Undeclared && kind != NameKind::NotAName && kind != NameKind::Nothing;
}
