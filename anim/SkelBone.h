// Bone types and marker kinds. A bone type names a bone's role ("l hand"),
// so that skeletons and animations listing their bones in different orders
// can be matched bone by bone; scripts and descriptors name attachment
// points by identifier, which maps to a marker kind.
#pragma once
#include "sdk/Types.h"

enum { SKELBONE_TYPES = 239 };

extern const char* const apzSkelBoneNames[SKELBONE_TYPES];

// The type of an exactly matching name; -1 when there is none.
int SkelBone_StringToType(const char* name);
// The name of type (below SKELBONE_TYPES) into out, cut to fit outSize.
void SkelBone_TypeToString2(int type, char* out, int outSize);
// The marker kind of an attachment identifier; 0 for an unknown one.
int SkelMarker_GetSkelMarker(int id);
