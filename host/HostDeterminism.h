// Fixed-step runs repeat bit for bit only if the C library picks the same
// maths routines every time: glibc chooses fused multiply-add variants of
// its functions at run time on CPUs that have them, which the physics kit's
// results would follow. The choice is masked by a tunable read at start-up,
// so a fixed-step run that lacks it starts itself again with it set.
#pragma once

// The tunable's text.
const char* Host_FmaMaskTunable();
// True when the environment's GLIBC_TUNABLES already holds the mask.
bool Host_FmaMasked(char* const* envp);
// True when the arguments ask for a fixed-step run: "--fixed-step" itself, or
// "--record" and "--replay", which imply it. Read before the options are
// parsed, so that the restart comes ahead of everything else.
bool Host_ArgsAskFixedStep(int argc, const char* const* argv);
// For a run whose arguments ask for a fixed step and the mask missing from
// its environment: executes the program anew (Host_StartAgain, after
// Host_HoldImage) with the same arguments and the environment with the mask
// added (signals the caller blocked stay blocked, and pending, in the new
// image). Returns when there is nothing to do, or (with a message) when it
// cannot.
void Host_MaskFmaVariants(int argc, char** argv, char** envp);
