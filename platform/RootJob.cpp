/*
 * Reduces the job function to one LEAST_FORM invocation, ignoring both arguments.
 */
#include "platform/RootJob.h"

#include "core/LeastForm.h"

void Game_New(Job*, void*) { LEAST_FORM("Game_New"); }
