// The game's answers to what the character bodies ask of it, as the record
// the bodies are handed (person/BodyServices.h).
#pragma once
#include "person/BodyServices.h"

const BodyServices* Game_BodyServices();
