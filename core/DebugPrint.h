// Formatted debug output to the program's standard output: the game's notes on
// its own progress (types registered, files queued, modes entered), which a
// normal run keeps out of its log. What a player needs to read (where things
// go, what went wrong, a file refused) is an OSReport, which always prints.
#pragma once

// Prints only while debug output is on.
void DbgPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Turns debug output on or off (off when the program starts: the program's
// --verbose turns it on).
void DebugPrint_SetOn(bool on);
bool DebugPrint_IsOn();
