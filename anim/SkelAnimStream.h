// A skeletal animation read from a stream file: its track words hold byte
// offsets from the record's start (-1 for none), turned into addresses once
// the bytes are in.
#pragma once
#include "anim/SkelAnim.h"

// Whether the record's header and slots fit its bytes. Then every reference
// becomes the address of its track, or none (with a message) for a track that
// does not lie whole inside the bytes or fails its check. A record that does
// not fit is left as it is.
bool SkelAnim_ResolveStream(SkelAnim* sa, u32 bytes);
