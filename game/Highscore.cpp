#include "game/Highscore.h"

#include "core/LeastForm.h"

void Highscore::Create() { LEAST_FORM("Highscore::Create"); }
