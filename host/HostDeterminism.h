// Fixed-step runs repeat bit for bit only if the C library picks the same
// maths routines every time: glibc chooses fused multiply-add variants of
// its functions at run time on CPUs that have them, which the physics kit's
// results would follow. The choice is masked by a tunable read at start-up,
// so a fixed-step run that lacks it starts itself again with it set.
#pragma once

// The tunable's text.
const char* Host_FmaMaskTunable();
// True when GLIBC_TUNABLES already holds the mask.
bool Host_FmaMasked();
// When the mask is missing: sets it and re-executes the program with the
// same arguments. Returns only when it cannot (with a message), or when the
// mask was there.
void Host_MaskFmaVariants(char** argv);
