// The names the disc's descriptor and archetype files give, kept as each file
// wrote them with the file and the line, so that a name the game then looks
// up and does not find is said as the author wrote it, not as its identifier.
// Only names a record gives as a value are kept (a record's own name is found
// whenever it is looked up); the first place a name is written is the one
// kept. Fixed tables: past their room a name is said by its identifier.
// Main thread only.
#pragma once
#include <cstddef>

#include "sdk/Types.h"

// Keeps the text under its identifier with its file (null: none known) and
// line (0: none known); nothing for identifier 0 or an empty text.
void NamesGiven_Keep(u32 id, const char* text, const char* file, u32 line);
// The kept text of the identifier, or null.
const char* NamesGiven_Text(u32 id);

// The name for a message: `"sky_dya" ("global/scripts/universe.ddf" line 12)`
// where it is kept, `'name'` as a script wrote it where only a script gives
// it, else the identifier `0x%08X`. Always terminated.
struct NamesGivenShown {
  char text[384];
};
NamesGivenShown NamesGiven_Show(u32 id);

// True the first time a lookup site (its message's text, a string literal)
// asks about the identifier: what was not found is said once a run, never
// every frame. Past the table's room nothing more is said.
bool NamesGiven_FirstSaid(const char* site, u32 id);

// The lookup of the names the scripts quote ('hero_start'), which the script
// floor hands down as it starts: null for none.
typedef const char* (*NamesGivenQuoted)(u32 id);
void NamesGiven_SetQuoted(NamesGivenQuoted quoted);

// Forgets the lines said: the stream manager's end, as what its lookups
// said went with it.
void NamesGiven_ForgetSaid();
// Forgets every kept name and every line said: the descriptor registry's
// end, as the names its files gave go with it.
void NamesGiven_Reset();
