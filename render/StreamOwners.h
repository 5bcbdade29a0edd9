// The renderer's managers that live and die with the stream manager: the
// texture animations and the external lights, whose records come in
// streamed meshes. Whoever makes the stream manager hands it these hooks.
#pragma once
#include "data/StreamMgr.h"

const StreamMgrHooks* RenderStreamHooks();
