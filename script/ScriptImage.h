// Precompiled script images: the functions of one script file, compiled
// ahead of time, in the console's byte order.
//
//   u32 magic 0x1BADBABE
//   u32 function count n
//   n records: u32 name (identifier of the function's name), i32 parameter
//              count, i32 length L in words, L instruction words
//
// Instruction and inline words are big-endian; the text of a string literal
// that follows its load word is a byte string and keeps its byte order.
#pragma once
#include "sdk/Types.h"

// Checks the whole image against its length, then installs every function as
// a global of its name, defined by the given file. Nothing is installed when
// any part of the image is refused; the message says what was wrong.
bool ScriptImage_Install(const u8* image, int length, u32 file);

// Copies words instruction words of an image function into host order; text
// words of string literals are copied byte for byte. The code must have
// passed the image check.
void ScriptImage_CopyCode(const u8* code, int words, s32* out);
