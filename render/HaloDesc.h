// The halo descriptor: a glow drawn around a light.
#pragma once
#include "core/XML.h"

enum : int { HALODESC_SIZE = 56 };

// Reads one "halodesc" element; returns the record's identifier.
int HaloDesc_ParseXML(XML* xml, void* record);
void HaloDesc_FlipEndian(void* record);
