// Flag lists: masks from lists of flag names or identifiers, and back.
#pragma once

// The mask of the names in text, separated by '|', ',' or ' ' and matched
// without regard to case; bit i for names[i] (i < 32). Unknown words, and
// words of 64 characters or more, set nothing.
int ParseBitField(const char* text, const char** names, int count);
// The mask of ids: bit i of the first of the (at most 32) table entries equal
// to each id; ids not in the table set nothing.
int ParseBitField(const int* ids, int n, const int* table, int count);
// out = the names of the set bits 0 .. count - 1 joined by '|'; "" for 0.
void BitField2String(int mask, char* out, const char** names, int count);
