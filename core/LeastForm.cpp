/*
 * Prints on every call; the once-per-place guard is in the macro.
 */
#include "core/LeastForm.h"

#include "sdk/os/OS.h"

void LeastForm_Report(const char* name) { OSReport("least form: %s\n", name); }
