// The "mission" descriptor type: one playable scene's world, script
// functions, movies, files, locked objects and checkpoints. Records keep the
// binary layout whichever form they came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  MISSIONDESC_TYPE_ID = 0x9067F23C,  // "mission"
  MISSIONDESC_ENTRIES = 49,
  MISSIONDESC_FILES = 16,
  MISSIONDESC_LOCKOBJECTS = 100,
  MISSIONDESC_CHECKPOINTS = 32,
  MISSIONDESC_NAME_SIZE = 64,
};

struct MissionFileDesc {
  char name[MISSIONDESC_NAME_SIZE];
  u8 unused[64];
};
static_assert(sizeof(MissionFileDesc) == 128);

struct MissionCheckpointDesc {
  be_u32 marker;
  be_u32 carmarker;
  be_u32 airplanemarker;
  be_u32 spline;
  be_u32 savename;
};
static_assert(sizeof(MissionCheckpointDesc) == 20);

// Function fields name global script functions by identifier (0: none).
struct MissionDesc {
  be_u32 preload;
  be_u32 unload;
  be_u32 startup;
  be_u32 update;
  be_u32 cleanup;
  be_u32 camupdate;
  be_u32 prestartup;
  be_u32 prestartupdone;
  be_u32 player1create;
  be_u32 player2create;
  be_u32 specialscenesetup;
  be_u32 specialscenefinish;
  char citypath[MISSIONDESC_NAME_SIZE];
  char cityfile[MISSIONDESC_NAME_SIZE];
  char streamanimfile[MISSIONDESC_NAME_SIZE];
  char premovie[MISSIONDESC_NAME_SIZE];
  char premovieb[MISSIONDESC_NAME_SIZE];
  be_u32 premoviesubtitle;
  be_u32 premoviebsubtitle;
  char postmovie[MISSIONDESC_NAME_SIZE];
  be_u32 postmoviesubtitle;
  be_u32 PlayerDesc;
  be_u32 numFiles;
  MissionFileDesc file[MISSIONDESC_FILES];
  be_u32 numLockObjects;
  be_u32 lockobject[MISSIONDESC_LOCKOBJECTS];
  be_u32 numCheckpoints;
  MissionCheckpointDesc checkpoint[MISSIONDESC_CHECKPOINTS];
  be_u32 fadeatend;
  be_u32 ishub;
  be_f32 ambient[3];
  be_f32 shadow[4];
  be_u32 loadtopscreen;
  be_u32 loadbottomscreen;
  be_u32 globalsaveid;
};
static_assert(sizeof(MissionDesc) == 3596);
static_assert(offsetof(MissionDesc, citypath) == 0x30 && offsetof(MissionDesc, premoviesubtitle) == 0x170 &&
              offsetof(MissionDesc, postmovie) == 0x178 && offsetof(MissionDesc, PlayerDesc) == 0x1BC);
static_assert(offsetof(MissionDesc, numFiles) == 0x1C0 && offsetof(MissionDesc, numLockObjects) == 0x9C4 &&
              offsetof(MissionDesc, numCheckpoints) == 0xB58 && offsetof(MissionDesc, fadeatend) == 0xDDC);
static_assert(offsetof(MissionDesc, ambient) == 0xDE4 && offsetof(MissionDesc, shadow) == 0xDF0 &&
              offsetof(MissionDesc, globalsaveid) == 0xE08);

// Once, from the root job's descriptor registration.
void MissionDesc_Register();
// A record holding the defaults of every field.
void MissionDesc_Defaults(MissionDesc* desc);
// The record of the identifier, or null.
const MissionDesc* MissionDesc_Find(u32 id);

// The rows in use of each list, never more than the list holds.
int MissionDesc_NumFiles(const MissionDesc* desc);
int MissionDesc_NumLockObjects(const MissionDesc* desc);
int MissionDesc_NumCheckpoints(const MissionDesc* desc);
// A text field of the record; "" (with a message) when a binary record left
// it unterminated.
const char* MissionDesc_Text(const char (&field)[MISSIONDESC_NAME_SIZE]);
// The name of the record's file i when that file is a script (its name holds
// ".ds", as the database's script handler takes it), else null.
const char* MissionDesc_Script(const MissionDesc* desc, int i);
// The file a function the record names is to be in, for the line that says
// one the scripts lack: a file of the record that names the mission's script
// without its ".ds" (the disc lacks the file it names and holds it with ".ds"
// added), else one the disc lacks whose name ends as a script's but for its
// dot ("range_ds", "range.DS"), else its first script; null when it has none
// of these.
const char* MissionDesc_FunctionsFile(const MissionDesc* desc);
