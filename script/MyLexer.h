// The scanner over one script file held in memory. The generated scanner pulls
// its input from here, so several files can be scanned at once, each with its
// own MyLexer.
#pragma once
#include "sdk/Types.h"

union DSYYSTYPE;
struct ScriptLocation;
typedef ScriptLocation DSYYLTYPE;  // as the grammar names it

// The longest name or literal text a token takes.
enum : int { MYLEXER_MAX_TEXT = 255 };

struct MyLexer {
  const char* buffer;  // the script text (not owned)
  int length;          // its length in bytes
  int pos;             // read position
  int mylineno;        // line of the next token, from 1
  int reads;           // the scanner's reads of the text: each scans the token it is in again from its start
  void* scanner;       // the generated scanner's state
  // Texts of names and string literals, MYLEXER_MAX_TEXT characters at most. A token's
  // value points here rather than holding the text, so the parser's value
  // stack stays a word wide; the parser reads a text before it has scanned
  // two tokens further, so two alternating buffers suffice.
  char texts[2][MYLEXER_MAX_TEXT + 1];
  int lastText;  // the buffer the last text went to
  // What the last ERROR_TOKEN was: an over-long name ('n'), string ('s') or
  // quoted name ('q') of overLength characters, or 0 for a character no
  // token begins with. The parser's message says the limit it broke.
  char overKind;
  int overLength;
};

// Sets up a scanner over length bytes of text; the text must outlive it.
// Returns false (and leaves nothing to destroy) when the scanner cannot be made.
bool MyLexer_Create(MyLexer* lexer, const char* text, int length);
void MyLexer_Destroy(MyLexer* lexer);

// Copies up to maxSize bytes of the script into buffer; 0 at the end.
int MyLexer_LexerInput(MyLexer* lexer, char* buffer, int maxSize);

// The next token: its code (0 at the end of the text), value and location.
// A name's or string's text stays valid until two more tokens are scanned.
int MyLexer_Lex(MyLexer* lexer, DSYYSTYPE* value, DSYYLTYPE* location);
