// The game's answers to what the AI asks of the character bodies and the
// in-game cutscenes, as the record the AI is handed (ai/AiServices.h).
#pragma once
#include "ai/AiServices.h"

const AiServices* Game_AiServices();
