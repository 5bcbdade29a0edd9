// Formatted debug output to the program's standard output.
#pragma once

void DbgPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
