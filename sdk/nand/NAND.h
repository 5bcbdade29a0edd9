// The console's flash memory file system. Only its start-up call is here so
// far; the remote library brings it up with the remotes.
#pragma once
#include "sdk/Types.h"

enum : s32 { NAND_RESULT_OK = 0 };

// Idempotent; the flash folder itself is opened by its first use.
s32 NANDInit();
