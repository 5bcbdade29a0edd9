// The root job: the game job that start-up creates. Its update function is its
// state: set-up in the first frame, loading steps, then the running game.
#pragma once
#include "core/Job.h"

void Game_New(Job* job, void* user);
