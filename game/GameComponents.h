// Keeps the game's own component types, and so their factories, in the
// program: a file of the static library that nothing references is left out.
#pragma once

void GameComponents_ForceLink();
