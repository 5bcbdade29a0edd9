#include "game/VoUtil.h"

#include "core/LeastForm.h"

void VoUtil::RegisterTarnikFunctions() { LEAST_FORM("VoUtil::RegisterTarnikFunctions"); }
