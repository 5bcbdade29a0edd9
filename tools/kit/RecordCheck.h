// Reads a baked record another baker made as the game will read it, before a
// packer (streambake, `fontbake icons`) packs it: a file of another kind, a
// cut or a damaged one is refused with what is wrong, so that the game never
// meets a record it would refuse at load.
//
// A record passes its kind's own check (the one the game runs when the record
// is loaded, whole and alone) and is its padded extent exactly: the fewest
// bytes that pass that check, rounded up to the boundary the kind's baker pads
// it to. The game reads nothing of the padding, so a record cut inside it
// would load; the rule refuses it all the same, as every cut is a slip. And
// the game reads nothing past the extent either, so a file of another kind
// whose first bytes happen to pass (a texture named where a mesh goes) shows
// by its length; where a header's length matches another's, by the marks of
// its kind the game's check leaves open (a texture's sides, a lit mesh's
// lights, a geometry's format bits).
#pragma once
#include <string>

#include "data/StreamKinds.h"
#include "sdk/Types.h"

// The kinds, numbered as the game's stream types: those a world's files pack
// (data/StreamKinds.h).
enum : int { RECORDCHECK_KINDS = STREAM_PACKED_KINDS };

// The kind's word ("texture") for messages.
const char* RecordCheck_KindName(int kind);
// True when the bytes are a whole record of the kind; else false with why
// ("is no texture record whole: ..."), to follow the file's name.
bool RecordCheck_Read(int kind, const std::string& bytes, std::string* why);
// The same, of a record packed as the identifier id: a kind whose record holds
// the identifier it streams as (an instance, an AI map cell) holds that one, so
// that another's record, or zeroes, named in its place is refused.
bool RecordCheck_ReadAs(int kind, u32 id, const std::string& bytes, std::string* why);
// A mesh with the geometry it names (a whole geometry record), as the game
// links them: its colour sets, one a combination of its lights, hold a colour
// for each of the geometry's vertices. Without the geometry a lit mesh's end
// is not known, and RecordCheck_Read takes its length as it stands.
bool RecordCheck_ReadMesh(const std::string& mesh, const std::string& geometry, std::string* why);
