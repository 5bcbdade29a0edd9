// Forward-only reader of the game's XML description texts (descriptors,
// archetypes, sounds, fonts, halos). It is not a general XML parser: it cuts
// the text into rows -- one element start, element end or self-contained
// element each -- and names every row through a keyword table the caller
// supplies. Callers loop on XML_GetRow and switch on `keyword`, then read
// named values with the XML_Tag* functions.
//
// The reader works in one pass over text already in memory, with fixed
// buffers inside the record and no allocation; it never reads past the
// length it was given, so the text needs no terminator.
#pragma once

#include <cstddef>

#include "sdk/Types.h"

// Keyword table entry; a table ends with an XML_KEYWORD_END entry.
struct XMLKeyword {
  u32 id;
  const char* name;
};

enum : u32 {
  XML_KEYWORD_END = 0x8000DEADu,   // ends a table
  XML_KEYWORD_NONE = 0x8001DEADu,  // the row's tag matched no entry
  XML_KEYWORD_ANY = 0x8002DEADu,   // catch-all entry: every tag reaching it
};

enum : u32 {
  XML_FLAG_LOWERCASE = 1u << 0,  // lower-case every row before it is parsed
  XML_FLAG_QUIET = 1u << 1,      // a cut row or value is not reported: the caller says it (see `cut`)
};

// Stopper sets for XML_CopyToIdentifier.
enum XMLIdent {
  Ident_WS = 0,      // " ", tab
  Ident_EOL = 1,     // carriage return, line feed
  Ident_TAGEND = 2,  // "</", "/>", ">"
};

enum : u32 {
  XML_ROW_SIZE = 4096,    // row, tag, attribute and content buffers
  XML_VALUE_SIZE = 1024,  // one value read through the XML_Tag* functions
};

struct XML {
  u32 flags;
  f32 version;
  const char* text;
  const char* cursor;  // where the next row starts
  u32 length;
  u32 keyword;  // id of the current row's tag in the caller's table
  u32 line;     // line feeds passed so far, for messages
  u32 rowLine;  // the line the current row starts on, from 1
  char row[XML_ROW_SIZE];
  s32 opens;                      // opening tags in the current row
  s32 closes;                     // "</" and "/>" in the current row
  s32 depth;                      // running sum of opens - closes
  s32 declaration;                // the row holds "<?" or "<!"
  s32 atEnd;                      // the text is used up
  char tag[XML_ROW_SIZE];         // for a closing row, the name after "</"
  char attributes[XML_ROW_SIZE];  // text after the tag name to the end of the start tag
  char content[XML_ROW_SIZE];     // text after the start tag up to the next '<'
  char fault[128];                // what is malformed in the row's start tag; empty when nothing
  s32 rowCut;                     // the current row was longer than `row` holds and was cut
  s32 valueCut;                   // the last value an XML_Tag* function read was cut to fit
};

int XML_Init(XML* xml, float version, const char* text, int length);

// Reads the next row. A closing row keeps the bare name as its tag but is
// looked up in `table` as "/" + name, the form every table gives its closing
// entries. `table` may be null. A start tag whose attributes are not a list
// of name="value" pairs (a name without '=', a value whose quote is never
// closed, a '<' among them) is still read as it can be, and `fault` says
// what is wrong, for a caller that refuses such a row.
void XML_GetRow(XML* xml, const XMLKeyword* table);

// Skips the rest of the element whose start is the current row.
void XML_SkipSection(XML* xml);

// Text the reader passes over, which a file of rows does not hold, said into
// `what` (bytes quoted escaped, cut short) with the line it stands on; false,
// `what` empty, when there is none. Before the next row: text that is no tag, or a comment
// that holds "--" before its end or is never closed (both run on over rows).
bool XML_StrayBeforeRow(const XML* xml, char* what, size_t size, u32* line);
// In the current row: text after its start tag, up to the next tag.
bool XML_StrayInRow(const XML* xml, char* what, size_t size, u32* line);
// A start tag whose name is gone (the byte after its '<' made a '>', or a NUL,
// at which the row ends): what stands in the name's place, said into `what` as
// text between elements is, with its line; false for a row that names what it
// opens, or opens nothing.
bool XML_NamelessRow(const XML* xml, char* what, size_t size, u32* line);

// Hears a fault of a text's markup: the line it stands on, what it is, and
// what a reader makes of it.
using XMLMarkupSay = void (*)(void* context, u32 line, const char* what, const char* done);
// Walks a whole text's markup, as rows are cut from it, before its records are
// read: text between rows, a declaration that runs on over the rows after it,
// a closing row with nothing of its kind open and an element left open before
// an outer one closes are each handed to `say` (when given). Returns the line
// the text ends on when it ends inside a row or before an element it opened
// closes (what a reader of its rows cannot see: they stop where the text
// does), else 0.
u32 XML_CheckMarkup(const char* text, int size, XMLMarkupSay say, void* context);

// Copies text from `*in` (bounded by `inEnd`) to `*out` (bounded by `outEnd`,
// which receives the terminator) until a stopper of `mode` or a NUL. Quoted
// runs are copied whole. Line feeds passed are added to `*lines` when given.
// Returns false when the output had to be cut.
bool XML_CopyToIdentifier(const char** in, const char* inEnd, char** out, char* outEnd, XMLIdent mode, bool keepQuotes,
                          u32* lines);

// Named values: looked up first among the attributes, then as the content of
// a row whose tag is the name, then among name=value pairs in the content.
// Each returns 1 when the value was found, else 0.
int XML_Tag1b(XML* xml, const char* name, int* out);
int XML_Tag1z(XML* xml, const char* name, char* out, size_t outSize, bool lower);
int XML_Tag1i(XML* xml, const char* name, int* out);
int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d);
int XML_Tag1f(XML* xml, const char* name, float* out);
int XML_Tag3f(XML* xml, const char* name, float* a, float* b, float* c);
int XML_Tag4f(XML* xml, const char* name, float* a, float* b, float* c, float* d);
int XML_Tag3s(XML* xml, const char* name, short* a, short* b, short* c);

// The usual call with a character array: its size bounds the copy.
template <size_t N>
int XML_Tag1z(XML* xml, const char* name, char (&out)[N], bool lower) {
  return XML_Tag1z(xml, name, out, N, lower);
}
