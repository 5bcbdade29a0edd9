// The game's component types as one unit of the link.
#pragma once

// References every game component type's link stub, so that each type's
// file, and with it its static factory, stays in a program linked from the
// static library. Called before the component factory manager is created;
// it does nothing.
void GameComponents_ForceLink();
