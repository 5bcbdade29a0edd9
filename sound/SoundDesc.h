// The sound layer's descriptor types.
#pragma once
#include "core/XML.h"

namespace Ostvale::Sound {

// Once, from the root job's descriptor registration.
void SoundDesc_Register();

// The flip function of the two types whose one-byte record nothing fills.
void DummyFunc(void* record);
// Parsers of "sfxbanks" and "sounds": they feed the sound manager while the
// file is read and return the identifier of the root's name.
int SfxBankDesc_ParseXML(XML* xml, void* record);
int SoundDesc_ParseXML(XML* xml, void* record);

}  // namespace Ostvale::Sound
