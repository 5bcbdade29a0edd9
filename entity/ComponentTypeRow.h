// A component type's row in its floor's one table of types (the engine's in
// components/ComponentTypes.h, the AI's in ai/AiComponentTypes.h, the game's
// in game/types/GameComponentTypes.h): the type's class, its type word, its
// identifier (Crc32 of the word), the size of its parameter block, the number
// of rows of its parameter table and its factory's priority. A type that is
// built registers exactly its row; the tests of the table's folder hold every
// registered type to it and every factory of the folder to a row.
#pragma once
#include "sdk/Types.h"

struct ComponentTypeRow {
  const char* className;
  const char* word;
  u32 id;
  u32 blockSize;
  u32 entries;
  int priority;
};
