// Names whose CRC-32 is a given value. The game calls some script functions
// only by the CRC-32 of their names; a script on the sample disc must define
// them under names that hash to those values.
#pragma once
#include <string>

#include "sdk/Types.h"

// The prefix followed by letters chosen so that the standard CRC-32 of the
// whole name is `target`; the result is a valid script identifier when the
// prefix is. Empty when no such suffix exists within the length tried.
std::string CrcName_Find(const std::string& prefix, u32 target);
