#include "sdk/nand/NAND.h"

s32 NANDInit() { return NAND_RESULT_OK; }
