// The root job: the game job that start-up creates. Its update function is its
// state: set-up in the first frame, loading steps, then the running game.
#pragma once
#include "core/Job.h"
#include "platform/SystemCnf.h"

struct Scene;
struct CamCtrl;
class UnittestRoot;
struct Database;
struct DScriptFailure;

// The root job's record.
struct GameRoot {
  Job* job;
  Scene* scene;
  CamCtrl* camCtrl;
  SystemCnf cnf;
  JobFunc savedUpdate;      // where the disc-error screen returns to
  u32 discUnreadable;       // 1: the disc-error screen stays until reset
  const char* discMessage;  // the disc-error screen's last message, null before the first
  u32 state;                // 0-2 loading, 2-6 running
  s32 counter;              // frames left in a wait state
  u32 selected;             // the root menu's entry
  UnittestRoot* root;       // the running root, or null
  u32 titleSaid;            // 1 once the log has the start-up's title line
};

enum : s32 { GAME_GROUP = 10000 };  // database group of the start-up files

void Game_New(Job* job, void* user);
void Game_Load(Job* job, void* root);
void Game_Run(Job* job, void* root);
void Game_DvdError(Job* job, void* root);
void Game_Clean(Job* job, void* root);
void Game_OnDvdError(int status, void* root);
// Data the game needs could not be read or was refused (each file already
// named): the disc-error screen says the disc cannot be read, whatever the
// drive's status, until the player resets.
void Game_DiscUnreadable();
// The game modes' disc error: the disc-error screen comes up, as for a read
// that waits during loading, and gives the frame back once the drive reads.
void Game_ShowDiscError(int status);
// The disc-error screen's message in the console's language: for no disc or
// a wrong disc, or for a disc that cannot be read.
const char* Game_DiscMessage(bool unreadable);
// A script of the disc that does not load (its messages said why), that
// lacks a function the game cannot go on without, that hands a native
// waiting for a function none, or whose code faults where the game waits for
// its answer, leaves a game that would wait for its functions for ever: one
// line, then the program ends as on a disc it cannot play (exit status 2).
[[noreturn]] void Game_OnScriptLoadFailed(const DScriptFailure& failure);
void Game_LoadSystemCnfCB(Database* db, void* buffer, unsigned int size, void* root, int status);
void Game_RegisterDesc();
void Game_InitFonts();

// The pad delay of load state 2.
extern s32 Game_iPadDelay;
