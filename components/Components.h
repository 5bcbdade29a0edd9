// The engine's component types as one unit of the link.
#pragma once

// References every engine component type's link stub, so that each type's
// file, and with it its static factory, stays in a program linked from the
// static library. The composition root and the rigs that make components call
// it; it does nothing.
void Components_ForceLink();
