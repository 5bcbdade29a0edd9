// Numbers in the bakers' sources and command lines, read one way by every
// baker: the whole value is the number (blanks around it aside), in C's
// notation whatever the host's locale. Nothing at all, a word, text after the
// number, nan, inf and what the type cannot hold are refused, each with a
// reason that follows the field's name in a message ("floor" + " is \"zero\",
// not a number"), so that the baker says the file and line before them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/Types.h"

// A finite 32-bit float: an optional sign, digits with an optional fraction
// and exponent.
bool ToolNumber_F32(std::string_view text, f32* out, std::string* why);
// A whole number from lo to hi, decimal or 0x hexadecimal.
bool ToolNumber_U32(std::string_view text, u32* out, std::string* why, u32 lo = 0, u32 hi = UINT32_MAX);
// A whole number from lo to hi, decimal, with an optional sign.
bool ToolNumber_S32(std::string_view text, s32* out, std::string* why, s32 lo = INT32_MIN, s32 hi = INT32_MAX);
// Exactly `count` floats apart by blanks ("0 1.5 -2").
bool ToolNumber_F32s(std::string_view text, f32* out, int count, std::string* why);
// The value as a message quotes it, on one line: a byte that is not printable
// as \xNN, a long value cut.
std::string ToolNumber_Quote(std::string_view text);
// 32 bits in hexadecimal digits, 0x before them or not ("46D63F85"), as crcname takes them.
bool ToolNumber_Hex32(std::string_view text, u32* out, std::string* why);
