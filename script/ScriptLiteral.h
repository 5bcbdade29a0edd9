// Values of the literals in script source, converted as the scanner reads them.
#pragma once
#include "sdk/Types.h"

// A number literal: optional sign, digits, optional point and digits. Reads
// the same in every locale; out-of-range texts give an infinity or zero.
f32 ScriptLiteral_Number(const char* text, int length);

// Hexadecimal digits (after the "0x"); longer texts keep their low 32 bits.
u32 ScriptLiteral_Hex(const char* digits, int length);

// A quoted identifier: the identifier of the lower-cased text.
u32 ScriptLiteral_QuotedId(const char* text, int length);
