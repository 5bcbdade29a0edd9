// Keeps the game's own component types, and so their factories, in the
// program: a file of the static library that nothing references is left out.
// Called before the component factory manager is created; it does nothing.
#pragma once

void GameComponents_ForceLink();
