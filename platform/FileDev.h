// Normalisation of the game's file paths before they reach the disc.
#pragma once

// Size of the buffer every caller of FileDev_Remap gives.
enum { FILEDEV_PATH_MAX = 1024 };

// Writes the normalised form of in (lower case, forward slashes) into out,
// which holds FILEDEV_PATH_MAX bytes. A path that does not fit gives "" and a
// message, so it can never name another file by being cut short.
void FileDev_Remap(const char* in, char* out);
