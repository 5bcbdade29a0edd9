// printf-style formatting into 16-bit character texts. Conversions: d i u x X
// o c s f g e p and %% with flags, width and precision; %s takes a char16_t
// text, %hs an 8-bit one, %c one 16-bit unit.
#pragma once
#include <cstdarg>

#include "sdk/Types.h"

// Writes at most max - 1 units and a terminator; the units written.
u32 WideFormat_V(char16_t* out, u32 max, const char16_t* format, va_list args);
u32 WideFormat(char16_t* out, u32 max, const char16_t* format, ...);
// The checked form for formats that come from data, with one number to show:
// the first floating conversion (f F g G e E, flags, width and precision
// written out, no length but l) takes the value; any other conversion, a
// second floating one, or one that would read a width or precision from the
// arguments, is written as it stands. %% is one %.
u32 WideFormat_OneFloat(char16_t* out, u32 max, const char16_t* format, double value);
// Widens each byte of an 8-bit text; the units written.
u32 Wide_FromBytes(char16_t* out, u32 max, const char* text);
u32 Wide_Length(const char16_t* text);
