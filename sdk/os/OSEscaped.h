// Bytes quoted from a file in a line of the log: a byte outside ' '..'~' and
// the backslash are written \xNN, so a NUL or a binary byte of a damaged file
// never reaches the terminal, and the line still shows which byte it was.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

std::string OS_Escaped(std::string_view bytes);

// The same in double quotes, as a file's name or a value read from a file is
// shown: a double quote within is escaped too (\x22), so that the quotes
// hold the whole of it. With a limit, what is past that many bytes is cut,
// shown by "..." before the closing quote.
std::string OS_Quoted(std::string_view bytes, size_t limit = 0);

// The same into a fixed buffer, for the console's C-string lines: cut, still
// terminated, where the escaped text does not fit. Returns `out`.
const char* OS_EscapedInto(const char* text, char* out, size_t size);
