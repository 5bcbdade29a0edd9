// Drawing helpers the overlay's full-screen pictures share, and the rows of
// the overlay's script methods for fades, iris, screen effects, prompts and
// movies.
#pragma once
#include "script/VM.h"
#include "sdk/Types.h"

class TexRomStr;

// A texture across the whole width from y0 to y1 (screen units), texture v
// from v0 to v1, u 0 to 1.
void Overlay_TexturedBand(u32 texture, float y0, float y1, float v0, float v1);
// The entry exists and its texture can be bound.
bool Overlay_TextureReady(const TexRomStr* texture);
// The graphics layer's effect number of an effect record's type; 0 for none.
u32 Overlay_ScreenEffectId(int type);
// The string of an id; "" for one the string table does not have.
const char16_t* Overlay_String(u32 id);
// The string of a key a descriptor gives (`what` names the field, for the
// message): one the string file read lacks is said once, as its file wrote it,
// and nothing is shown in its place.
const char16_t* Overlay_GivenString(u32 key, const char* what);
// The text as the printer shows it letter for letter: its escapes start with
// a backslash, so each backslash is doubled. Cut to fit max units (max > 0),
// never inside a pair; always terminated.
void Overlay_LiteralText(char16_t* out, u32 max, const char16_t* text);
// The text printer's "normal" size.
u32 Overlay_TextSize();

// Adds the methods of fades, iris, screen effects, prompts and movies to the
// overlay's class table.
void Overlay_AddScreenMethods(VM::VMObject* classTable);
// The anchor mode of an anchor word's identifier; "none" for any other.
int Overlay_AnchorOfWord(u32 wordId);
// Says, at the script's call, an anchor word that is none of those above.
void Overlay_SayAnchorWord(const char* native, u32 wordId);
