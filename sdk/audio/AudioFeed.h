// A voice that another kit feeds with PCM as it decodes (the movie kit's
// sound tracks). The feed plays on one of the 32 voices; its channel takes
// the usual volume, pause and channel-group calls. Frames the voice reaches
// before they are written play as silence.
#pragma once
#include "sdk/audio/FMOD.h"

// A feed of `channels` (1 or 2) interleaved 16-bit frames at `rate`, holding
// at most capacityFrames unplayed frames (from the kit's block).
FMOD_RESULT AudioFeed_Open(s32 rate, s32 channels, u32 capacityFrames, FMOD::Channel** channel);
// Appends what fits; *accepted says how many frames were taken.
FMOD_RESULT AudioFeed_Write(FMOD::Channel* channel, const s16* frames, u32 count, u32* accepted);
// Frames written and not yet played.
FMOD_RESULT AudioFeed_Queued(FMOD::Channel* channel, u32* frames);
FMOD_RESULT AudioFeed_Close(FMOD::Channel* channel);
