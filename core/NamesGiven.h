// The names the disc's descriptor and archetype files give, kept as each file
// wrote them with the file and the line, so that a name the game then looks
// up and does not find is said as the author wrote it, not as its identifier.
// Only names a record gives as a value are kept (a record's own name is found
// whenever it is looked up), and the names the game's messages must show
// (ReverseCrc32Mgr::Keep); the first place a name is written is the one
// kept, a file's place taking that of a name kept with none. Fixed tables: past their room a name is said by its
// identifier. Main thread only.
#pragma once
#include <cstddef>

#include "sdk/Types.h"

// Keeps the text under its identifier with its file (null: none known) and
// line (0: none known); nothing for identifier 0 or an empty text.
void NamesGiven_Keep(u32 id, const char* text, const char* file, u32 line);
// The kept text of the identifier, or null.
const char* NamesGiven_Text(u32 id);
// Whether the identifier's text is kept with the file that wrote it.
bool NamesGiven_Placed(u32 id);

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

// A lookup's word that it did not find the name: the first time the site
// asks about the identifier (NamesGiven_FirstSaid), says
//   "<site>: <what> names the <kind> <name shown>, which <where>; <outcome>"
// and answers true; nothing for identifier 0.
bool NamesGiven_SayNotFound(const char* site, u32 id, const char* what, const char* kind, const char* where,
                            const char* outcome);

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
