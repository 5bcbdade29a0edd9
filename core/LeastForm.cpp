#include "core/LeastForm.h"

#include <cstdio>

void LeastForm_Report(const char* name) { std::printf("least form: %s\n", name); }
