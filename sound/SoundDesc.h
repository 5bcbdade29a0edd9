// The sound layer's descriptor types.
#pragma once

namespace Ostvale::Sound {

// Once, from the root job's descriptor registration.
void SoundDesc_Register();

}  // namespace Ostvale::Sound
