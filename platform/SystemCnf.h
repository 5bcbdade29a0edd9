// The disc's "system.cnf": the boot line naming the executable as
// cdrom0:\CCCC_NNN.NN gives the product number and country, and the "vmode"
// line the video mode. The game state receives the parsed record.
#pragma once

#include "sdk/Types.h"

struct SystemCnf {
  s32 number;            // product number
  char numberText[6];    // the number as five digits
  char country[5];       // four-letter country code, lower case
  char productCode[14];  // country prefix and number, "BISLPS-99999" by default
  char videoMode[6];     // "ntsc" or "pal"
};

void SystemCnf_Init(SystemCnf* cnf);

// Parses the loaded text, lower-casing it in place. Nothing past `length` is
// read or written: the loaded buffer has no room for a terminator when the
// file fills it.
void SystemCnf_Parse(SystemCnf* cnf, char* text, unsigned int length);
