// The game's answers to what the overlay's states ask of it, as the record
// the overlay is handed (overlay/OverlayServices.h).
#pragma once
#include "overlay/OverlayServices.h"

const OverlayServices* Game_OverlayServices();
const OverlayGameState* Game_OverlayGameState();
